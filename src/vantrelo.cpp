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
#include <cstdint>
#include <limits>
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
void fail_no_match() {
  arma::arma_stop_bounds_error("Mat::operator(): index out of bounds");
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

// std::max(a, b) and std::min(a, b) on doubles: a unless b is greater
// (less), so a on a tie and whenever either is NaN. Written as the
// comparison that SSE2's maxsd and minsd make, which compilers then use
// instead of a branch on the data.
double max_keep_first(const double a, const double b) { return b > a ? b : a; }

double min_keep_first(const double a, const double b) { return b < a ? b : a; }

// Against the constant 0.0 compilers tend to branch after all, so there the
// instruction is spelt out where it is available.

// max_keep_first(d, 0.0): d unless d < 0, so a NaN or a -0.0 d stays.
double positive_part(const double d) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_setzero_pd(), _mm_set_sd(d)));
#else
  return max_keep_first(d, 0.0);
#endif
}

// max_keep_first(0.0, d): d if d > 0, else +0.0, also for a NaN or -0.0 d.
double at_least_zero(const double d) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(d), _mm_setzero_pd()));
#else
  return max_keep_first(0.0, d);
#endif
}

// The known value g at grid point (x, y) implies the bound
// (g - pos(x - u)) - pos(y - v) below and (g + pos(u - x)) + pos(v - y)
// above at (u, v): a copula grows by at most the growth of each coordinate.

// How far a grid point lies beyond the query coordinate, towards the side's
// bound: above it for the lower bound, below it for the upper one.
template <side S>
double gap(const double grid_point, const double query) {
  return S == side::lower ? positive_part(grid_point - query)
                          : positive_part(query - grid_point);
}

template <side S>
double moved(const double value, const double by) {
  return S == side::lower ? value - by : value + by;
}

// The candidate comes first, so a NaN candidate replaces the running value
// and a NaN running value is replaced by the next candidate.
template <side S>
double tighter(const double c, const double running) {
  return S == side::lower ? max_keep_first(c, running)
                          : min_keep_first(c, running);
}

// The bound from the four cells of a neighbourhood: rows r0, r1 and columns
// c0, c1, scanned rows first as (r0, c0), (r0, c1), (r1, c0), (r1, c1), with
// g the cells' known values in that order, x the margin column at r0 and r1
// and y the margin row at c0 and c1. A neighbourhood of one row or column
// repeats it: the fold keeps the last of the candidates equal to the
// largest (smallest) one, or NaN when the last candidate is NaN, so a,b,a,b
// and a,a,b,b fold to what a,b does, and four cells keep the scan free of
// data-dependent branches.
template <side S>
inline double fold_neighbourhood(const double u, const double v,
                                 const double (&g)[4],
                                 const std::array<double, 2>& x,
                                 const std::array<double, 2>& y) {
  const double gap_u[2] = {gap<S>(x[0], u), gap<S>(x[1], u)};
  const double gap_v[2] = {gap<S>(y[0], v), gap<S>(y[1], v)};
  // The first candidate would replace any starting infinity.
  double running = moved<S>(moved<S>(g[0], gap_u[0]), gap_v[0]);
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
  std::array<double, 2> x;
  std::array<double, 2> y;
  for (int k = 0; k < 4; ++k) {
    const arma::uword i = row_at[k / 2];
    const arma::uword j = col_at[k % 2];
    g[k] = grid(i, j);
    x[k / 2] = grid(i, column_of_u);
    y[k % 2] = grid(row_of_v, j);
  }
  return fold_neighbourhood<S>(u, v, g, x, y);
}

// The operand order decides which operand a NaN or a tie gives: the lower
// bound is never NaN and its zero is always +0.0.
template <side S>
double with_classical_limit(const double u, const double v, const double p) {
  return S == side::lower ? at_least_zero(max_keep_first((u + v) - 1.0, p))
                          : min_keep_first(u, min_keep_first(v, p));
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
// The index also keeps, for each first match, its neighbourhood: the two
// positions scanned, multiplied by stride (the distance between neighbouring
// positions in the grid's storage), and the margin's entries there.
//
// Returns the search as a function locate(x, at, points) that writes the
// neighbourhood of x's first match, or returns false where the scan of the
// whole margin would find nothing.
template <typename Margin>
auto margin_index(const Margin& margin, const int count_of_grid,
                  const arma::uword stride) {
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
  const double last_bucket = static_cast<double>(buckets - 1u);
  // Clamped to the table; NaN from an infinite x on a zero scale, or from
  // a margin without finite entries, goes to bucket 0 (0.0 comes first).
  const auto bucket_of = [low, scale, last_bucket](const double x) {
    return static_cast<arma::uword>(
        min_keep_first(last_bucket, at_least_zero((x - low) * scale)));
  };

  // bucket_start[k]: the first position whose running maximum lies in
  // bucket k or above; the first match of an x in bucket k lies between it
  // and bucket_start[k + 1].
  std::vector<arma::uword> bucket_start(buckets + 1u, count);
  arma::uword next = 0;
  for (arma::uword p = first_valid; p < count; ++p) {
    const arma::uword b = bucket_of(reach[p]);
    while (next <= b) bucket_start[next++] = p;
  }
  // Most buckets leave one candidate, or a step to the next position when x
  // passes its threshold; the rest, marked NaN, are searched. Each bucket
  // keeps its threshold with its candidate, and each position its
  // neighbourhood with the entries there, so that a search reads two
  // records.
  std::vector<std::pair<double, arma::uword>> candidates(buckets);
  for (arma::uword k = 0; k < buckets; ++k) {
    const arma::uword p = bucket_start[k];
    const arma::uword end = std::min(bucket_start[k + 1u], count - 1u);
    candidates[k] = {end == p ? arma::Datum<double>::inf
                     : end == p + 1u ? reach[p]
                     : arma::Datum<double>::nan,
                     p};
  }
  using neighbours = std::pair<std::array<arma::uword, 2>, std::array<double, 2>>;
  std::vector<neighbours> neighbourhoods(count);
  for (arma::uword p = 0; p < count; ++p) {
    const std::pair<arma::uword, arma::uword> scanned =
        neighbourhood(p, count_of_grid);
    neighbourhoods[p] = {{scanned.first * stride, scanned.second * stride},
                         {margin[scanned.first], margin[scanned.second]}};
  }

  return [reach = std::move(reach), bucket_start = std::move(bucket_start),
          candidates = std::move(candidates),
          neighbourhoods = std::move(neighbourhoods), bucket_of, highest,
          count](const double x, std::array<arma::uword, 2>& at,
                 std::array<double, 2>& grid_points) {
    if (!(x <= highest)) return false;  // above every entry, or NaN
    const arma::uword k = bucket_of(x);
    const std::pair<double, arma::uword> candidate = candidates[k];
    arma::uword p = candidate.second;
    if (std::isnan(candidate.first)) {
      const arma::uword end = std::min(bucket_start[k + 1u], count - 1u);
      p = static_cast<arma::uword>(
          std::lower_bound(reach.begin() + p, reach.begin() + end, x) -
          reach.begin());
    } else {
      p += static_cast<arma::uword>(candidate.first < x);
    }
    at = neighbourhoods[p].first;
    grid_points = neighbourhoods[p].second;
    return true;
  };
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
  arma::Col<double> bound(n, arma::fill::zeros);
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
  const arma::uword n_rows = grid.n_rows;
  const auto locate_row = margin_index(grid.col(grid.n_cols - 1u), nrow, 1u);
  const auto locate_column = margin_index(grid.row(n_rows - 1u), ncol, n_rows);
  const double* const cells = grid.memptr();
  const double* const first = u.memptr();
  const double* const second = v.memptr();
  double* const out = bound.memptr();
  const arma::uword paired = std::min(n, v.n_elem);
  // Points go in blocks: first every search of the block, which on a large
  // grid also asks for the cells' cache lines, then every fold, whose reads
  // are then independent of one another and mostly cached.
  constexpr arma::uword block = 32;
  // A grid that fits the caches gains nothing from the hints.
  const bool beyond_cache = grid.n_elem > (1u << 17);
  std::array<std::array<arma::uword, 4>, block> cell_at;
  std::array<std::array<double, 2>, block> x;
  std::array<std::array<double, 2>, block> y;
  for (arma::uword start = 0; start < paired; start += block) {
    const arma::uword size = std::min(block, paired - start);
    for (arma::uword k = 0; k < size; ++k) {
      std::array<arma::uword, 2> row;
      std::array<arma::uword, 2> column;
      const bool found_row = locate_row(first[start + k], row, x[k]);
      const bool found_column = locate_column(second[start + k], column, y[k]);
      if (!found_row || !found_column) fail_no_match();
      cell_at[k] = {row[0] + column[0], row[0] + column[1], row[1] + column[0],
                    row[1] + column[1]};
      // Rows r0 and r1 share a cache line but now and then do not.
      if (beyond_cache) {
        for (const arma::uword at : cell_at[k]) prefetch(cells + at);
      }
    }
    for (arma::uword k = 0; k < size; ++k) {
      const double ui = first[start + k];
      const double vi = second[start + k];
      const double g[4] = {cells[cell_at[k][0]], cells[cell_at[k][1]],
                           cells[cell_at[k][2]], cells[cell_at[k][3]]};
      out[start + k] =
          with_classical_limit<S>(ui, vi, fold_neighbourhood<S>(ui, vi, g, x[k], y[k]));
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
