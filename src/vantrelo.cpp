// Lower and upper bounds for a copula known on a rectangular grid.
//
// [[Rcpp::depends(RcppArmadillo)]]
#include "vantrelo.h"

#include "lanes.h"
#include "margin_index.h"

// Every failure of the bound computation is one of Armadillo's bounds checks.
#if defined(ARMA_NO_DEBUG)
#error "vantrelo needs Armadillo's bounds checks: build without ARMA_NO_DEBUG"
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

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

// For each position of a margin, the neighbourhood a first match there
// scans: the margin's entries at its two positions, and the positions
// multiplied by stride (the distance between neighbouring positions in the
// grid's storage).
using neighbourhood_table =
    std::vector<std::pair<std::array<double, 2>, std::array<arma::uword, 2>>>;

template <typename Margin>
neighbourhood_table neighbourhoods(const Margin& margin, const arma::uword stride) {
  const arma::uword count = margin.n_elem;
  neighbourhood_table scanned(count);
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

// Points go in blocks: first every search of the block, which on a large
// grid also asks for the cells' cache lines, then the folds, two points at a
// time, whose reads are then independent of one another and mostly cached.
constexpr arma::uword block = 32;

// The steps of a block are compiled into the loop that runs them: called
// out of line, they made a call on a 1001 x 1001 grid take about 1.4 times
// as long, although they ran fewer instructions.
#if defined(__GNUC__)
#define BLOCK_STEP __attribute__((always_inline)) inline
#else
#define BLOCK_STEP inline
#endif

// For each point of a block, the positions of its first matches in the
// margin column and in the margin row.
using block_matches = std::array<std::pair<arma::uword, arma::uword>, block>;

// Entry k of both margins' index shapes side by side, the margin column's in
// lane 0 and the margin row's in lane 1: for k = 0 to 3, where the tables
// start, buckets per unit, their last buckets, and the highest entries.
lanes paired_shape(const search_index& row_index, const search_index& column_index,
                   const std::size_t k) {
  return lanes_of(std::get<shape_of>(row_index)[k], std::get<shape_of>(column_index)[k]);
}

// Each point on its own, through the kernel: for calls with so few points
// that the indexes would cost more than they save, and for grids with fewer
// than two rows or columns, on which every point fails in the kernel's own
// order of checks.
template <side S>
arma::Col<double> point_by_point(const arma::Col<double>& u,
                                 const arma::Col<double>& v,
                                 const arma::Mat<double>& grid) {
  const arma::uword n = u.n_elem;
  const int nrow = static_cast<int>(grid.n_rows);
  const int ncol = static_cast<int>(grid.n_cols);
  // Every element is written or the call fails.
  arma::Col<double> bound(n, arma::fill::none);
  for (arma::uword i = 0; i < n; ++i) {
    // A v shorter than u fails here, before the point is looked at.
    const double vi = v(i);
    const double ui = u(i);
    bound(i) = with_classical_limit<S>(ui, vi, point_wise<S>(ui, vi, grid, nrow, ncol));
  }
  return bound;
}

// The searches of a block, without a branch on the data: they take every
// bucket to have at most two candidates and every point to have a match,
// and return what checks both, the points whose coordinates are both in
// range (a bit per lane, 3 when all are) and whether any bucket was crowded.
BLOCK_STEP std::pair<unsigned, unsigned> search_block(
    const lanes (&shapes)[4], const search_index& row_index,
    const search_index& column_index, const double* const u, const double* const v,
    const arma::uword size, block_matches& found) {
  const arma::uword* const row_start = std::get<start_of>(row_index).data();
  const arma::uword* const column_start = std::get<start_of>(column_index).data();
  const double* const row_threshold = std::get<threshold_of>(row_index).data();
  const double* const column_threshold = std::get<threshold_of>(column_index).data();
  unsigned in_range = 3u;
  unsigned crowded = 0u;
  for (arma::uword k = 0; k < size; ++k) {
    const lanes x = lanes_of(u[k], v[k]);
    in_range &= at_most(x, shapes[3]);
    const std::array<arma::uword, 2> bucket = buckets_of(x, shapes[0], shapes[1], shapes[2]);
    const lanes threshold = lanes_of(row_threshold[bucket[0]], column_threshold[bucket[1]]);
    crowded |= not_a_number(threshold);
    const unsigned passed = below(threshold, x);
    found[k] = {row_start[bucket[0]] + (passed & 1u),
                column_start[bucket[1]] + (passed >> 1u)};
  }
  return {in_range, crowded};
}

// Acts on what search_block() found: a block with a point outside the
// margins fails, and a block with a crowded bucket is searched again
// exactly.
BLOCK_STEP void check_block(const std::pair<unsigned, unsigned>& checks,
                            const lanes (&shapes)[4], const search_index& row_index,
                            const search_index& column_index, const double* const u,
                            const double* const v, const arma::uword size,
                            block_matches& found) {
  if (checks.first != 3u) fail_no_match();
  if (checks.second == 0u) return;
  for (arma::uword k = 0; k < size; ++k) {
    const std::array<arma::uword, 2> bucket =
        buckets_of(lanes_of(u[k], v[k]), shapes[0], shapes[1], shapes[2]);
    found[k] = {indexed_first_match(row_index, u[k], bucket[0]),
                indexed_first_match(column_index, v[k], bucket[1])};
  }
}

// Asks for the cache lines of the block's cells. Rows r0 and r1 share a
// cache line but now and then do not.
BLOCK_STEP void prefetch_block(const neighbourhood_table& rows,
                               const neighbourhood_table& columns,
                               const double* const cells, const arma::uword size,
                               const block_matches& found) {
  for (arma::uword k = 0; k < size; ++k) {
    for (const arma::uword c : columns[found[k].second].second) {
      prefetch(cells + c + rows[found[k].first].second[0]);
      prefetch(cells + c + rows[found[k].first].second[1]);
    }
  }
}

// The bounds at two points of a block, with first matches k and l, in lanes
// 0 and 1.
template <side S>
BLOCK_STEP lanes bounds_of_pair(const neighbourhood_table& rows,
                                const neighbourhood_table& columns,
                                const double* const cells, const lanes u, const lanes v,
                                const std::pair<arma::uword, arma::uword>& k,
                                const std::pair<arma::uword, arma::uword>& l) {
  const auto& row_k = rows[k.first];
  const auto& row_l = rows[l.first];
  const auto& column_k = columns[k.second];
  const auto& column_l = columns[l.second];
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
  return with_classical_limit<S>(
      u, v,
      fold_neighbourhood<S>(u, v,
                            {lanes_of(k0[r0], l0[s0]), lanes_of(k1[r0], l1[s0]),
                             lanes_of(k0[r1], l0[s1]), lanes_of(k1[r1], l1[s1])},
                            {firsts(x_k, x_l), seconds(x_k, x_l)},
                            {firsts(y_k, y_l), seconds(y_k, y_l)}));
}

// The folds of a block, two points at a time; an odd point out takes both
// lanes.
template <side S>
BLOCK_STEP void fold_block(const neighbourhood_table& rows,
                           const neighbourhood_table& columns, const double* const cells,
                           const double* const u, const double* const v,
                           const arma::uword size, const block_matches& found,
                           double* const out) {
  for (arma::uword k = 0; k < size; k += 2u) {
    const arma::uword l = std::min(k + 1u, size - 1u);
    const lanes b = bounds_of_pair<S>(rows, columns, cells, lanes_of(u[k], u[l]),
                                      lanes_of(v[k], v[l]), found[k], found[l]);
    if (l > k) {
      store_two(out + k, b);
    } else {
      out[k] = first_of(b);
    }
  }
}

template <side S>
arma::Col<double> vector_bound(const arma::Col<double>& u,
                               const arma::Col<double>& v,
                               const arma::Mat<double>& grid) {
  const arma::uword n = u.n_elem;
  if (n < indexed_from || static_cast<int>(grid.n_rows) < 2 ||
      static_cast<int>(grid.n_cols) < 2) {
    return point_by_point<S>(u, v, grid);
  }
  // From here on the grid's own counts pass the kernel's checks of the counts
  // and put every neighbourhood inside the matrix, so a point can fail only
  // where a search finds nothing or v has run out, and the cells are read
  // directly. Every element of the bounds is written or the call fails.
  arma::Col<double> bound(n, arma::fill::none);
  const arma::subview_col<double> margin_column = grid.col(grid.n_cols - 1u);
  const arma::subview_row<double> margin_row = grid.row(grid.n_rows - 1u);
  const search_index row_index = margin_index(margin_column);
  const search_index column_index = margin_index(margin_row);
  const lanes shapes[4] = {paired_shape(row_index, column_index, 0),
                           paired_shape(row_index, column_index, 1),
                           paired_shape(row_index, column_index, 2),
                           paired_shape(row_index, column_index, 3)};
  const neighbourhood_table rows = neighbourhoods(margin_column, 1u);
  const neighbourhood_table columns = neighbourhoods(margin_row, grid.n_rows);
  const double* const cells = grid.memptr();
  // A grid that fits the caches gains nothing from the hints.
  const bool beyond_cache = grid.n_elem > (1u << 17);
  const arma::uword paired = std::min(n, v.n_elem);
  block_matches found;
  arma::uword size = 0;
  // Stepping by the block's own size keeps start from wrapping past 2^32 - 1.
  for (arma::uword start = 0; start < paired; start += size) {
    size = std::min(block, paired - start);
    const double* const u_at = u.memptr() + start;
    const double* const v_at = v.memptr() + start;
    const std::pair<unsigned, unsigned> checks =
        search_block(shapes, row_index, column_index, u_at, v_at, size, found);
    check_block(checks, shapes, row_index, column_index, u_at, v_at, size, found);
    if (beyond_cache) prefetch_block(rows, columns, cells, size, found);
    fold_block<S>(rows, columns, cells, u_at, v_at, size, found, bound.memptr() + start);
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
