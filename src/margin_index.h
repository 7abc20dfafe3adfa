// The margin index: a search index over one margin of a value grid, built
// once per call of the vector bound functions, so that each query point
// finds the first grid point not below its coordinate in near-constant time,
// whatever the grid's size. It gives the same position as a scan of the
// margin in storage order would (NaN entries never match), for any margin,
// sorted or not.
//
// It offers margin_index(), which builds the index; buckets_of(), the
// bucket of two numbers at once (one per lane, each in its own table); and
// indexed_first_match(), the exact search within a bucket. It assumes what
// the two-lane arithmetic assumes, and that the margin has fewer than
// 2^31 entries, as a value grid with 32-bit counts has.
#ifndef VANTRELO_MARGIN_INDEX_H
#define VANTRELO_MARGIN_INDEX_H

#include "lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The buckets of two numbers x, each in a table of its own: (x - low) * scale
// clamped to [0, last], truncated. NaN, as from an infinite x on a zero
// scale, goes to bucket 0.
std::array<arma::uword, 2> buckets_of(const lanes x, const lanes low,
                                      const lanes scale, const lanes last) {
  return truncated(min_keep_first(
      last, max_keep_first(both(0.0), multiply(subtract(x, low), scale))));
}

// The first entry not below x is the first position where the running
// maximum of the entries reaches x. Running maxima (over the entries that are
// not NaN, which never match) do not decrease, so a table of buckets over
// their range narrows the search to a position or two. The bucket of a
// number is a non-decreasing function of it; hence no entry before the first
// one in x's bucket reaches x, and the first one in the next bucket does.
//
// The index: the shape of the bucket table, for buckets_of(); for each
// bucket k, start[k], the first position whose running maximum lies in
// bucket k or above, so that the first match of an x in bucket k lies
// between it and start[k + 1]; the bucket's threshold; and the running
// maxima.
using search_index = std::tuple<std::array<double, 4>, std::vector<arma::uword>,
                                std::vector<double>, std::vector<double>>;
constexpr std::size_t shape_of = 0;
constexpr std::size_t start_of = 1;
constexpr std::size_t threshold_of = 2;
constexpr std::size_t reach_of = 3;

template <typename Margin>
search_index margin_index(const Margin& margin) {
  const arma::uword count = margin.n_elem;
  std::vector<double> reach(count, arma::Datum<double>::nan);
  arma::uword first_valid = count;
  double running = arma::Datum<double>::nan;
  for (arma::uword p = 0; p < count; ++p) {
    const double e = margin[p];
    if (!std::isnan(e) && (first_valid == count || e > running)) {
      if (first_valid == count) first_valid = p;
      running = e;
    }
    reach[p] = running;
  }
  // NaN when no entry is a number, so that nothing is reached.
  const double highest = running;

  // Buckets span the finite running maxima; infinite ones fall into the
  // first or the last bucket.
  double low = arma::Datum<double>::inf;
  double high = arma::Datum<double>::inf;
  for (arma::uword p = first_valid; p < count; ++p) {
    if (std::isfinite(reach[p])) {
      if (low == arma::Datum<double>::inf) low = reach[p];
      high = reach[p];
    }
  }
  const arma::uword valid = count - first_valid;
  const arma::uword buckets =
      std::max<arma::uword>(1u, std::min<arma::uword>(valid, 1u << 20) * 4u);
  const double width = high - low;
  const double scale =
      std::isfinite(width) && width > 0.0 ? buckets / width : 0.0;
  // Where the table starts, buckets per unit, its last bucket, and the
  // highest entry.
  const std::array<double, 4> shape = {low, scale,
                                       static_cast<double>(buckets - 1u), highest};

  std::vector<arma::uword> start(buckets + 1u, count);
  arma::uword next = 0;
  for (arma::uword p = first_valid; p < count; ++p) {
    const arma::uword b = buckets_of(both(reach[p]), both(shape[0]),
                                     both(shape[1]), both(shape[2]))[0];
    while (next <= b) start[next++] = p;
  }
  // Most buckets leave one candidate, start[k], or a step to the next
  // position when x passes the bucket's threshold; the rest, marked NaN, are
  // searched.
  std::vector<double> threshold(buckets);
  for (arma::uword k = 0; k < buckets; ++k) {
    const arma::uword p = start[k];
    const arma::uword end = std::min(start[k + 1u], count - 1u);
    threshold[k] = end == p ? arma::Datum<double>::inf
                   : end == p + 1u ? reach[p]
                   : arma::Datum<double>::nan;
  }
  return search_index{shape, std::move(start), std::move(threshold), std::move(reach)};
}

// The position of the first match of x, whose bucket is k. The scan of the
// whole margin finds nothing, and this must not be asked, where x is NaN or
// above the highest entry.
arma::uword indexed_first_match(const search_index& index, const double x,
                                const arma::uword k) {
  const arma::uword p = std::get<start_of>(index)[k];
  const double threshold = std::get<threshold_of>(index)[k];
  if (std::isnan(threshold)) {
    const std::vector<double>& reach = std::get<reach_of>(index);
    const arma::uword end = std::min(std::get<start_of>(index)[k + 1u],
                                     static_cast<arma::uword>(reach.size()) - 1u);
    return static_cast<arma::uword>(
        std::lower_bound(reach.begin() + p, reach.begin() + end, x) -
        reach.begin());
  }
  return p + static_cast<arma::uword>(threshold < x);
}

}  // namespace

#endif
