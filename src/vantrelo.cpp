// Lower and upper bounds for a copula known on a rectangular grid.
//
// [[Rcpp::depends(RcppArmadillo)]]
#include "vantrelo.h"

// Every failure of the bound computation is one of Armadillo's bounds checks.
#if defined(ARMA_NO_DEBUG)
#error "vantrelo needs Armadillo's bounds checks: build without ARMA_NO_DEBUG"
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class side { lower, upper };

constexpr arma::uword no_match = std::numeric_limits<arma::uword>::max();

// Where a search finds nothing the bound is undefined: report and raise it
// as the failed read of the first entry of an empty list of matches.
[[noreturn]] void fail_no_match() {
  arma::arma_stop_bounds_error("Mat::operator(): index out of bounds");
  // Not reached: Armadillo's function always throws.
  std::terminate();
}

// First position, in storage order, whose entry is not below x. The IEEE
// comparison is false for NaN, so NaN entries never match and a NaN x
// matches nothing.
template <typename Margin>
arma::uword first_match(const Margin& margin, const double x) {
  for (arma::uword p = 0; p < margin.n_elem; ++p) {
    if (margin[p] >= x) return p;
  }
  return no_match;
}

// condition ? if_true : if_false, computed with a mask: the conditions of
// the neighbourhood rule follow the query points, which no branch predictor
// can guess.
arma::uword pick(const bool condition, const arma::uword if_true,
                 const arma::uword if_false) {
  const arma::uword mask = 0u - static_cast<arma::uword>(condition);
  return if_false ^ ((if_true ^ if_false) & mask);
}

// The one or two rows (or columns) around a first match, as the first and
// the last position scanned. Positions follow 32-bit signed arithmetic; doing
// it on the unsigned form keeps the wrap-around defined near the integer
// limits, and a position of -1 becomes a count that every bounds check
// refuses.
std::pair<arma::uword, arma::uword> neighbourhood(const arma::uword first,
                                                  const int count) {
  const arma::uword last = static_cast<arma::uword>(count) - 1u;
  const bool inner = static_cast<std::int32_t>(first) > 0;
  const arma::uword upper = pick(inner, first, 0u);
  const arma::uword lower = pick(inner, first - 1u, 0u);
  // The corner test comes first: with a count of 1 a match at position 0
  // scans position -1.
  const bool at_corner = first == last;
  return {pick(at_corner, last - 1u, lower), pick(at_corner, last - 1u, upper)};
}

// Two query points at a time: a pair of doubles, one for each point, in an
// SSE2 register where there is one. Each operation below does in each lane
// what its scalar namesake does, so a fold over pairs gives, point by point,
// exactly what the same fold over doubles gives.
//
// max_keep_first(a, b) and min_keep_first(a, b) are std::max(a, b) and
// std::min(a, b): a unless b is greater (less), so a on a tie and whenever
// either is NaN. SSE2's maxpd and minpd compare that way, without a branch
// on the data.
#if defined(__SSE2__)
using lanes = __m128d;

lanes lanes_of(const double first, const double second) {
  return _mm_set_pd(second, first);
}
lanes both(const double x) { return _mm_set1_pd(x); }
lanes load_two(const double* const at) { return _mm_loadu_pd(at); }
void store_two(double* const at, const lanes x) { _mm_storeu_pd(at, x); }
double first_of(const lanes x) { return _mm_cvtsd_f64(x); }
// The first entries of a and b, and their second entries.
lanes firsts(const lanes a, const lanes b) { return _mm_unpacklo_pd(a, b); }
lanes seconds(const lanes a, const lanes b) { return _mm_unpackhi_pd(a, b); }
lanes add(const lanes a, const lanes b) { return _mm_add_pd(a, b); }
lanes subtract(const lanes a, const lanes b) { return _mm_sub_pd(a, b); }
lanes multiply(const lanes a, const lanes b) { return _mm_mul_pd(a, b); }
// maxpd and minpd give their second operand unless the first is greater
// (less).
lanes max_keep_first(const lanes a, const lanes b) { return _mm_max_pd(b, a); }
lanes min_keep_first(const lanes a, const lanes b) { return _mm_min_pd(b, a); }
// Comparisons as two bits, bit i for lane i: where a < b, where a <= b
// (both false where either is NaN), and where a is NaN.
unsigned below(const lanes a, const lanes b) {
  return static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(a, b)));
}
unsigned at_most(const lanes a, const lanes b) {
  return static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(a, b)));
}
unsigned not_a_number(const lanes a) {
  return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpunord_pd(a, a)));
}
// Both lanes truncated to counts; each must lie in [0, 2^31).
std::array<arma::uword, 2> truncated(const lanes x) {
  const __m128i counts = _mm_cvttpd_epi32(x);
  return {static_cast<arma::uword>(_mm_cvtsi128_si32(counts)),
          static_cast<arma::uword>(_mm_cvtsi128_si32(_mm_shuffle_epi32(counts, 1)))};
}
#else
using lanes = std::array<double, 2>;

double max_keep_first(const double a, const double b) { return b > a ? b : a; }
double min_keep_first(const double a, const double b) { return b < a ? b : a; }

lanes lanes_of(const double first, const double second) { return {first, second}; }
lanes both(const double x) { return {x, x}; }
lanes load_two(const double* const at) { return {at[0], at[1]}; }
void store_two(double* const at, const lanes& x) {
  at[0] = x[0];
  at[1] = x[1];
}
double first_of(const lanes& x) { return x[0]; }
lanes firsts(const lanes& a, const lanes& b) { return {a[0], b[0]}; }
lanes seconds(const lanes& a, const lanes& b) { return {a[1], b[1]}; }
lanes add(const lanes& a, const lanes& b) { return {a[0] + b[0], a[1] + b[1]}; }
lanes subtract(const lanes& a, const lanes& b) {
  return {a[0] - b[0], a[1] - b[1]};
}
lanes multiply(const lanes& a, const lanes& b) {
  return {a[0] * b[0], a[1] * b[1]};
}
lanes max_keep_first(const lanes& a, const lanes& b) {
  return {max_keep_first(a[0], b[0]), max_keep_first(a[1], b[1])};
}
lanes min_keep_first(const lanes& a, const lanes& b) {
  return {min_keep_first(a[0], b[0]), min_keep_first(a[1], b[1])};
}
unsigned below(const lanes& a, const lanes& b) {
  return (a[0] < b[0] ? 1u : 0u) | (a[1] < b[1] ? 2u : 0u);
}
unsigned at_most(const lanes& a, const lanes& b) {
  return (a[0] <= b[0] ? 1u : 0u) | (a[1] <= b[1] ? 2u : 0u);
}
unsigned not_a_number(const lanes& a) {
  return (std::isnan(a[0]) ? 1u : 0u) | (std::isnan(a[1]) ? 2u : 0u);
}
std::array<arma::uword, 2> truncated(const lanes& x) {
  return {static_cast<arma::uword>(x[0]), static_cast<arma::uword>(x[1])};
}
#endif

// The known value g at grid point (x, y) implies the bound
// (g - pos(x - u)) - pos(y - v) below and (g + pos(u - x)) + pos(v - y)
// above at (u, v): a copula grows by at most the growth of each coordinate.

// How far a grid point lies beyond the query coordinate, towards the side's
// bound: above it for the lower bound, below it for the upper one. pos(d) is
// d unless d < 0, so a NaN or a -0.0 d stays.
template <side S>
lanes gap(const lanes grid_point, const lanes query) {
  const lanes d = S == side::lower ? subtract(grid_point, query)
                                  : subtract(query, grid_point);
  return max_keep_first(d, both(0.0));
}

template <side S>
lanes moved(const lanes value, const lanes by) {
  return S == side::lower ? subtract(value, by) : add(value, by);
}

// The candidate comes first, so a NaN candidate replaces the running value
// and a NaN running value is replaced by the next candidate.
template <side S>
lanes tighter(const lanes c, const lanes running) {
  return S == side::lower ? max_keep_first(c, running)
                          : min_keep_first(c, running);
}

// The bound from the four cells of each point's neighbourhood, rows r0 and
// r1 and columns c0 and c1, scanned rows first as (r0, c0), (r0, c1),
// (r1, c0), (r1, c1), with g the cells' known values in that order, x the
// margin column at r0 and r1 and y the margin row at c0 and c1. A
// neighbourhood of one row or column repeats it: the fold keeps the last of
// the candidates equal to the largest (smallest) one, or NaN when the last
// candidate is NaN, so a,b,a,b and a,a,b,b fold to what a,b does, and four
// cells keep the scan free of data-dependent branches.
template <side S>
inline lanes fold_neighbourhood(const lanes u, const lanes v,
                                const lanes (&g)[4], const lanes (&x)[2],
                                const lanes (&y)[2]) {
  const lanes gap_u[2] = {gap<S>(x[0], u), gap<S>(x[1], u)};
  const lanes gap_v[2] = {gap<S>(y[0], v), gap<S>(y[1], v)};
  // The first candidate would replace any starting infinity.
  lanes running = moved<S>(moved<S>(g[0], gap_u[0]), gap_v[0]);
  running = tighter<S>(moved<S>(moved<S>(g[1], gap_u[0]), gap_v[1]), running);
  running = tighter<S>(moved<S>(moved<S>(g[2], gap_u[1]), gap_v[0]), running);
  running = tighter<S>(moved<S>(moved<S>(g[3], gap_u[1]), gap_v[1]), running);
  return running;
}

template <side S>
double point_wise(const double u, const double v,
                  const arma::Mat<double>& grid, const int nrow,
                  const int ncol) {
  // Taking the margins as views checks the counts, the column before the
  // row, with Armadillo's own messages.
  const arma::subview_col<double> margin_column =
      grid.col(static_cast<arma::uword>(ncol) - 1u);
  const arma::uword i0 = first_match(margin_column, u);
  const arma::subview_row<double> margin_row =
      grid.row(static_cast<arma::uword>(nrow) - 1u);
  const arma::uword j0 = first_match(margin_row, v);
  if (i0 == no_match || j0 == no_match) fail_no_match();

  // Checked reads: with counts of the caller's choosing a neighbourhood can
  // start at position -1 or lie outside the matrix.
  const std::pair<arma::uword, arma::uword> rows = neighbourhood(i0, nrow);
  const std::pair<arma::uword, arma::uword> cols = neighbourhood(j0, ncol);
  const arma::uword row_at[2] = {rows.first, rows.second};
  const arma::uword col_at[2] = {cols.first, cols.second};
  const arma::uword column_of_u = static_cast<arma::uword>(ncol) - 1u;
  const arma::uword row_of_v = static_cast<arma::uword>(nrow) - 1u;
  double g[4];
  double x[2];
  double y[2];
  for (int k = 0; k < 4; ++k) {
    const arma::uword i = row_at[k / 2];
    const arma::uword j = col_at[k % 2];
    g[k] = grid(i, j);
    x[k / 2] = grid(i, column_of_u);
    y[k % 2] = grid(row_of_v, j);
  }
  // The same point in both lanes.
  return first_of(fold_neighbourhood<S>(
      both(u), both(v), {both(g[0]), both(g[1]), both(g[2]), both(g[3])},
      {both(x[0]), both(x[1])}, {both(y[0]), both(y[1])}));
}

// The operand order decides which operand a NaN or a tie gives: the lower
// bound is never NaN and its zero is always +0.0.
template <side S>
lanes with_classical_limit(const lanes u, const lanes v, const lanes p) {
  return S == side::lower
             ? max_keep_first(both(0.0),
                              max_keep_first(subtract(add(u, v), both(1.0)), p))
             : min_keep_first(u, min_keep_first(v, p));
}

template <side S>
double with_classical_limit(const double u, const double v, const double p) {
  return first_of(with_classical_limit<S>(both(u), both(v), both(p)));
}

// The buckets of two numbers x, each in a table of its own: (x - low) * scale
// clamped to [0, last], truncated. NaN, as from an infinite x on a zero
// scale, goes to bucket 0.
std::array<arma::uword, 2> buckets_of(const lanes x, const lanes low,
                                      const lanes scale, const lanes last) {
  return truncated(min_keep_first(
      last, max_keep_first(both(0.0), multiply(subtract(x, low), scale))));
}

// A search index over one margin, built once per call of the vector bound
// functions so that each point finds its first match in near-constant time.
//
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

// For each position of a margin, the neighbourhood a first match there
// scans: the margin's entries at its two positions, and the positions
// multiplied by stride (the distance between neighbouring positions in the
// grid's storage).
template <typename Margin>
std::vector<std::pair<std::array<double, 2>, std::array<arma::uword, 2>>>
neighbourhoods(const Margin& margin, const arma::uword stride) {
  const arma::uword count = margin.n_elem;
  std::vector<std::pair<std::array<double, 2>, std::array<arma::uword, 2>>>
      scanned(count);
  for (arma::uword p = 0; p < count; ++p) {
    const std::pair<arma::uword, arma::uword> at =
        neighbourhood(p, static_cast<int>(count));
    scanned[p] = {{margin[at.first], margin[at.second]},
                  {at.first * stride, at.second * stride}};
  }
  return scanned;
}

// A hint that the cache line holding *p will be read soon.
void prefetch(const double* const p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  static_cast<void>(p);
#endif
}

// Below this many points, searching each point's margins directly costs
// less than building the indexes.
constexpr arma::uword indexed_from = 8;

template <side S>
arma::Col<double> vector_bound(const arma::Col<double>& u,
                               const arma::Col<double>& v,
                               const arma::Mat<double>& grid) {
  const arma::uword n = u.n_elem;
  // Every element is written or the call fails.
  arma::Col<double> bound(n, arma::fill::none);
  const int nrow = static_cast<int>(grid.n_rows);
  const int ncol = static_cast<int>(grid.n_cols);
  // With fewer than two rows or columns every point fails, in the kernel's
  // own order of checks.
  if (n < indexed_from || nrow < 2 || ncol < 2) {
    for (arma::uword i = 0; i < n; ++i) {
      // A v shorter than u fails here, before the point is looked at.
      const double vi = v(i);
      const double ui = u(i);
      bound(i) = with_classical_limit<S>(
          ui, vi, point_wise<S>(ui, vi, grid, nrow, ncol));
    }
    return bound;
  }

  // The grid's own counts pass the kernel's checks of the counts and put
  // every neighbourhood inside the matrix, so a point can fail only where a
  // search finds nothing or v has run out, and the cells are read directly.
  const arma::subview_col<double> margin_column = grid.col(grid.n_cols - 1u);
  const arma::subview_row<double> margin_row = grid.row(grid.n_rows - 1u);
  const search_index row_index = margin_index(margin_column);
  const search_index column_index = margin_index(margin_row);
  // The two tables side by side, u's in lane 0 and v's in lane 1.
  const auto shape = [&row_index, &column_index](const std::size_t k) {
    return lanes_of(std::get<shape_of>(row_index)[k],
                    std::get<shape_of>(column_index)[k]);
  };
  const lanes low = shape(0);
  const lanes scale = shape(1);
  const lanes last = shape(2);
  const lanes highest = shape(3);
  const arma::uword* const row_start = std::get<start_of>(row_index).data();
  const arma::uword* const column_start = std::get<start_of>(column_index).data();
  const double* const row_threshold = std::get<threshold_of>(row_index).data();
  const double* const column_threshold = std::get<threshold_of>(column_index).data();
  const auto rows = neighbourhoods(margin_column, 1u);
  const auto columns = neighbourhoods(margin_row, grid.n_rows);
  const double* const cells = grid.memptr();
  const double* const first = u.memptr();
  const double* const second = v.memptr();
  double* const out = bound.memptr();
  const arma::uword paired = std::min(n, v.n_elem);
  // Points go in blocks: first every search of the block, which on a large
  // grid also asks for the cells' cache lines, then the folds, two points at
  // a time, whose reads are then independent of one another and mostly
  // cached.
  constexpr arma::uword block = 32;
  // A grid that fits the caches gains nothing from the hints.
  const bool beyond_cache = grid.n_elem > (1u << 17);
  std::array<std::pair<arma::uword, arma::uword>, block> found;
  arma::uword size = 0;
  // Stepping by the block's own size keeps start from wrapping past 2^32 - 1.
  for (arma::uword start = 0; start < paired; start += size) {
    size = std::min(block, paired - start);
    // The searches take every bucket to have at most two candidates and
    // every point to have a match, and check both once for the block.
    unsigned in_range = 3u;
    unsigned crowded = 0u;
    for (arma::uword k = 0; k < size; ++k) {
      const lanes x = lanes_of(first[start + k], second[start + k]);
      in_range &= at_most(x, highest);
      const std::array<arma::uword, 2> bucket = buckets_of(x, low, scale, last);
      const lanes threshold =
          lanes_of(row_threshold[bucket[0]], column_threshold[bucket[1]]);
      crowded |= not_a_number(threshold);
      const unsigned passed = below(threshold, x);
      found[k] = {row_start[bucket[0]] + (passed & 1u),
                  column_start[bucket[1]] + (passed >> 1u)};
    }
    if (in_range != 3u) fail_no_match();
    if (crowded != 0u) {
      for (arma::uword k = 0; k < size; ++k) {
        const lanes x = lanes_of(first[start + k], second[start + k]);
        const std::array<arma::uword, 2> bucket = buckets_of(x, low, scale, last);
        found[k] = {indexed_first_match(row_index, first[start + k], bucket[0]),
                    indexed_first_match(column_index, second[start + k], bucket[1])};
      }
    }
    // Rows r0 and r1 share a cache line but now and then do not.
    if (beyond_cache) {
      for (arma::uword k = 0; k < size; ++k) {
        for (const arma::uword c : columns[found[k].second].second) {
          prefetch(cells + c + rows[found[k].first].second[0]);
          prefetch(cells + c + rows[found[k].first].second[1]);
        }
      }
    }
    // The neighbourhoods of the points at k and l in lanes 0 and 1.
    const auto bounds_at = [&](const arma::uword k, const arma::uword l) {
      const auto& row_k = rows[found[k].first];
      const auto& row_l = rows[found[l].first];
      const auto& column_k = columns[found[k].second];
      const auto& column_l = columns[found[l].second];
      const double* const k0 = cells + column_k.second[0];
      const double* const k1 = cells + column_k.second[1];
      const double* const l0 = cells + column_l.second[0];
      const double* const l1 = cells + column_l.second[1];
      const arma::uword r0 = row_k.second[0];
      const arma::uword r1 = row_k.second[1];
      const arma::uword s0 = row_l.second[0];
      const arma::uword s1 = row_l.second[1];
      const lanes x_k = load_two(row_k.first.data());
      const lanes x_l = load_two(row_l.first.data());
      const lanes y_k = load_two(column_k.first.data());
      const lanes y_l = load_two(column_l.first.data());
      const lanes ui = lanes_of(first[start + k], first[start + l]);
      const lanes vi = lanes_of(second[start + k], second[start + l]);
      return with_classical_limit<S>(
          ui, vi,
          fold_neighbourhood<S>(
              ui, vi,
              {lanes_of(k0[r0], l0[s0]), lanes_of(k1[r0], l1[s0]),
               lanes_of(k0[r1], l0[s1]), lanes_of(k1[r1], l1[s1])},
              {firsts(x_k, x_l), seconds(x_k, x_l)},
              {firsts(y_k, y_l), seconds(y_k, y_l)}));
    };
    for (arma::uword k = 0; k < size; k += 2u) {
      // An odd point out takes both lanes.
      const arma::uword l = std::min(k + 1u, size - 1u);
      const lanes b = bounds_at(k, l);
      if (l > k) {
        store_two(out + start + k, b);
      } else {
        out[start + k] = first_of(b);
      }
    }
  }
  // The checked read past the end of v fails as the point-wise loop would.
  if (paired < n) {
    const double& past_end = v(paired);
    static_cast<void>(past_end);
  }
  return bound;
}

}  // namespace

double lower_limit_cpp_point_wise(double const& u, double const& v,
                                  arma::Mat<double> const& grid,
                                  int const& nrow, int const& ncol) {
  return point_wise<side::lower>(u, v, grid, nrow, ncol);
}

double upper_limit_cpp_point_wise(double const& u, double const& v,
                                  arma::Mat<double> const& grid,
                                  int const& nrow, int const& ncol) {
  return point_wise<side::upper>(u, v, grid, nrow, ncol);
}

// [[Rcpp::export]]
arma::Col<double> lower_limit_cpp(const arma::Col<double>& u,
                                  const arma::Col<double>& v,
                                  const arma::Mat<double>& grid) {
  return vector_bound<side::lower>(u, v, grid);
}

// [[Rcpp::export]]
arma::Col<double> upper_limit_cpp(const arma::Col<double>& u,
                                  const arma::Col<double>& v,
                                  const arma::Mat<double>& grid) {
  return vector_bound<side::upper>(u, v, grid);
}
