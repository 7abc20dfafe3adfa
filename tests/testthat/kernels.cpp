// Calls the bound functions of the installed vantrelo library from native
// code, the way another package would, to reach the kernels with counts of
// the caller's choosing.
// [[Rcpp::depends(RcppArmadillo)]]

// The point-by-point loop below reads v itself, and its failed read must be
// reported as the library reports its own.
#define ARMA_PRINT_EXCEPTIONS
#include <vantrelo.h>

// [[Rcpp::export]]
double native_point_wise(const double u, const double v,
                         const arma::Mat<double>& grid, const int nrow,
                         const int ncol, const bool upper) {
  return upper ? upper_limit_cpp_point_wise(u, v, grid, nrow, ncol)
               : lower_limit_cpp_point_wise(u, v, grid, nrow, ncol);
}

// The vector bound, point by point through the kernel: what the vector
// functions must agree with.
// [[Rcpp::export]]
arma::Col<double> native_point_by_point(const arma::Col<double>& u,
                                        const arma::Col<double>& v,
                                        const arma::Mat<double>& grid,
                                        const bool upper) {
  arma::Col<double> bound(u.n_elem, arma::fill::zeros);
  const int nrow = static_cast<int>(grid.n_rows);
  const int ncol = static_cast<int>(grid.n_cols);
  for (arma::uword i = 0; i < u.n_elem; ++i) {
    const double vi = v(i);
    const double p = upper ? upper_limit_cpp_point_wise(u(i), vi, grid, nrow, ncol)
                           : lower_limit_cpp_point_wise(u(i), vi, grid, nrow, ncol);
    bound(i) = upper ? std::min(u(i), std::min(vi, p))
                     : std::max(0.0, std::max((u(i) + vi) - 1.0, p));
  }
  return bound;
}

// [[Rcpp::export]]
arma::Col<double> native_vector(const arma::Col<double>& u,
                                const arma::Col<double>& v,
                                const arma::Mat<double>& grid,
                                const bool upper) {
  return upper ? upper_limit_cpp(u, v, grid) : lower_limit_cpp(u, v, grid);
}

// A uniform draw inside Rcpp's random-number scope, which keeps R's stored
// state in step only while every scope that was entered has been left.
// [[Rcpp::export]]
double rcpp_uniform_draw() { return R::runif(0.0, 1.0); }
