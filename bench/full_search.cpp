// The reference for the benchmark: lower bounds with a full search per
// point, as the bound computation was first written. For every point it
// lists each entry of the whole margin column and margin row that is not
// below the coordinate (arma::find), takes the first of each and folds the
// neighbourhood, so a call costs n x (rows + columns).
// [[Rcpp::depends(RcppArmadillo)]]
#include <RcppArmadillo.h>

#include <algorithm>

namespace {

double full_search_point(const double u, const double v,
                         const arma::Mat<double>& grid) {
  const int nrow = static_cast<int>(grid.n_rows);
  const int ncol = static_cast<int>(grid.n_cols);
  const arma::uvec rows = arma::find(grid.col(ncol - 1) >= u);
  const arma::uvec cols = arma::find(grid.row(nrow - 1) >= v);
  const int i0 = static_cast<int>(rows(0));
  const int j0 = static_cast<int>(cols(0));
  const int i_lo = i0 == nrow - 1 ? nrow - 2 : (i0 > 0 ? i0 - 1 : 0);
  const int i_hi = i0 == nrow - 1 ? nrow - 2 : i0;
  const int j_lo = j0 == ncol - 1 ? ncol - 2 : (j0 > 0 ? j0 - 1 : 0);
  const int j_hi = j0 == ncol - 1 ? ncol - 2 : j0;
  double running = -arma::Datum<double>::inf;
  for (int i = i_lo; i <= i_hi; ++i) {
    for (int j = j_lo; j <= j_hi; ++j) {
      const double c = (grid(i, j) - std::max(grid(i, ncol - 1) - u, 0.0)) -
                       std::max(grid(nrow - 1, j) - v, 0.0);
      running = std::max(c, running);
    }
  }
  return running;
}

}  // namespace

// [[Rcpp::export]]
arma::Col<double> full_search_lower(const arma::Col<double>& u,
                                    const arma::Col<double>& v,
                                    const arma::Mat<double>& grid) {
  arma::Col<double> bound(u.n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < u.n_elem; ++i) {
    const double p = full_search_point(u(i), v(i), grid);
    bound(i) = std::max(0.0, std::max((u(i) + v(i)) - 1.0, p));
  }
  return bound;
}
