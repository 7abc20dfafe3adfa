// Lower and upper bounds for a copula known on a rectangular grid.
//
// [[Rcpp::depends(RcppArmadillo)]]
#include "vantrelo.h"

// Every failure of the bound computation is one of Armadillo's bounds checks.
#if defined(ARMA_NO_DEBUG)
#error "vantrelo needs Armadillo's bounds checks: build without ARMA_NO_DEBUG"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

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

// The one or two rows (or columns) around a first match, as the first and
// the last position scanned. Positions follow 32-bit signed arithmetic; doing
// it on the unsigned form keeps the wrap-around defined near the integer
// limits, and a position of -1 becomes a count that every bounds check
// refuses.
std::pair<arma::uword, arma::uword> neighbourhood(const arma::uword first,
                                                  const int count) {
  const arma::uword last = static_cast<arma::uword>(count) - 1u;
  // The corner test comes first: with a count of 1 a match at position 0
  // scans position -1.
  if (first == last) return {last - 1u, last - 1u};
  if (static_cast<std::int32_t>(first) > 0) return {first - 1u, first};
  return {0u, 0u};
}

// max with d first keeps a NaN d.
double positive_part(const double d) { return std::max(d, 0.0); }

// The bound that the known value g at grid point (x, y) implies at (u, v).
template <side S>
double candidate(const double g, const double x, const double y,
                 const double u, const double v) {
  return S == side::lower ? (g - positive_part(x - u)) - positive_part(y - v)
                          : (g + positive_part(u - x)) + positive_part(v - y);
}

// The candidate comes first, so a NaN candidate replaces the running value
// and a NaN running value is replaced by the next candidate.
template <side S>
double tighter(const double c, const double running) {
  return S == side::lower ? std::max(c, running) : std::min(c, running);
}

template <side S>
double neighbourhood_bound(const double u, const double v,
                           const arma::Mat<double>& grid, const int nrow,
                           const int ncol, const arma::uword i0,
                           const arma::uword j0) {
  const std::pair<arma::uword, arma::uword> rows = neighbourhood(i0, nrow);
  const std::pair<arma::uword, arma::uword> cols = neighbourhood(j0, ncol);
  const arma::uword margin_column = static_cast<arma::uword>(ncol) - 1u;
  const arma::uword margin_row = static_cast<arma::uword>(nrow) - 1u;
  double running = S == side::lower ? -arma::Datum<double>::inf
                                    : arma::Datum<double>::inf;
  // A neighbourhood spans one or two positions, so each loop ends on
  // reaching its last position rather than on a comparison that -1 would
  // confuse.
  for (arma::uword i = rows.first;; ++i) {
    for (arma::uword j = cols.first;; ++j) {
      const double g = grid(i, j);
      const double x = grid(i, margin_column);
      const double y = grid(margin_row, j);
      running = tighter<S>(candidate<S>(g, x, y, u, v), running);
      if (j == cols.second) break;
    }
    if (i == rows.second) break;
  }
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
  return neighbourhood_bound<S>(u, v, grid, nrow, ncol, i0, j0);
}

// The operand order decides which operand a NaN or a tie gives: the lower
// bound is never NaN and its zero is always +0.0.
template <side S>
double with_classical_limit(const double u, const double v, const double p) {
  return S == side::lower ? std::max(0.0, std::max((u + v) - 1.0, p))
                          : std::min(u, std::min(v, p));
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
// Returns the search as a function of x, giving no_match where the scan of
// the whole margin would find nothing.
template <typename Margin>
auto margin_index(const Margin& margin) {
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
  const double lowest = first_valid < count ? reach[first_valid] : running;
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
  const auto bucket_of = [low, high, scale, buckets](const double x) {
    if (!(x > low)) return arma::uword(0);
    if (!(x < high) || scale == 0.0) return buckets - 1u;
    const arma::uword k = static_cast<arma::uword>((x - low) * scale);
    return std::min(k, buckets - 1u);
  };

  // bucket_start[k]: the first position whose running maximum lies in
  // bucket k or above.
  std::vector<arma::uword> bucket_start(buckets + 1u, count);
  arma::uword next = 0;
  for (arma::uword p = first_valid; p < count; ++p) {
    const arma::uword b = bucket_of(reach[p]);
    while (next <= b) bucket_start[next++] = p;
  }

  return [reach = std::move(reach), bucket_start = std::move(bucket_start),
          bucket_of, first_valid, lowest, highest, count](const double x) {
    if (!(x <= highest)) return no_match;  // above every entry, or NaN
    if (x <= lowest) return first_valid;
    const arma::uword k = bucket_of(x);
    arma::uword p = bucket_start[k];
    const arma::uword end = std::min(bucket_start[k + 1u], count - 1u);
    if (end - p > 8u) {
      return static_cast<arma::uword>(
          std::lower_bound(reach.begin() + p, reach.begin() + end, x) -
          reach.begin());
    }
    while (p < end && reach[p] < x) ++p;
    return p;
  };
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

  // The grid's own counts pass the kernel's checks of the counts, so a point
  // can fail only where a search finds nothing or v has run out.
  const auto row_of = margin_index(grid.col(grid.n_cols - 1u));
  const auto column_of = margin_index(grid.row(grid.n_rows - 1u));
  const arma::uword paired = std::min(n, v.n_elem);
  const double* const first = u.memptr();
  const double* const second = v.memptr();
  for (arma::uword i = 0; i < paired; ++i) {
    const double ui = first[i];
    const double vi = second[i];
    const arma::uword i0 = row_of(ui);
    const arma::uword j0 = column_of(vi);
    if (i0 == no_match || j0 == no_match) fail_no_match();
    bound[i] = with_classical_limit<S>(
        ui, vi, neighbourhood_bound<S>(ui, vi, grid, nrow, ncol, i0, j0));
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
