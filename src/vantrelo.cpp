// Lower and upper bounds for a copula known on a rectangular grid.
//
// [[Rcpp::depends(RcppArmadillo)]]
#include "vantrelo.h"

// Every failure of the bound computation is one of Armadillo's bounds checks.
#if defined(ARMA_NO_DEBUG)
#error "vantrelo needs Armadillo's bounds checks: build without ARMA_NO_DEBUG"
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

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

template <side S>
arma::Col<double> vector_bound(const arma::Col<double>& u,
                               const arma::Col<double>& v,
                               const arma::Mat<double>& grid) {
  arma::Col<double> bound(u.n_elem, arma::fill::zeros);
  const int nrow = static_cast<int>(grid.n_rows);
  const int ncol = static_cast<int>(grid.n_cols);
  for (arma::uword i = 0; i < u.n_elem; ++i) {
    // A v shorter than u fails here, before the point is looked at.
    const double vi = v(i);
    const double ui = u(i);
    bound(i) = with_classical_limit<S>(
        ui, vi, point_wise<S>(ui, vi, grid, nrow, ncol));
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
