// A standalone run of the bound computation for bench/count-instructions:
// ROUNDS rounds of lower_limit_cpp() and upper_limit_cpp() at 2e5 points on
// a SIZE x SIZE value grid of the Clayton copula (theta = 2).
//
//   instructions ROUNDS [SIZE]
#include "vantrelo.h"
#include <cmath>
#include <cstdlib>
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const int calls = std::atoi(argv[1]);
  const arma::uword size = argc > 2 ? std::atoi(argv[2]) : 101;
  const arma::uword points = 200000;
  arma::Mat<double> grid(size, size);
  for (arma::uword i = 0; i + 1 < size; ++i)
    for (arma::uword j = 0; j + 1 < size; ++j) {
      const double u = (i + 1.0) / size, v = (j + 1.0) / size;
      grid(i, j) = std::pow(std::pow(u, -2.0) + std::pow(v, -2.0) - 1.0, -0.5);
    }
  for (arma::uword i = 0; i + 1 < size; ++i) grid(i, size - 1) = (i + 1.0) / size;
  for (arma::uword j = 0; j + 1 < size; ++j) grid(size - 1, j) = (j + 1.0) / size;
  grid(size - 1, size - 1) = 1.0;
  arma::Col<double> u(points), v(points);
  // The same points in every run: a linear congruential generator.
  unsigned long long state = 12345;
  const auto uniform = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 11) * 0x1.0p-53;
  };
  for (arma::uword i = 0; i < points; ++i) {
    u(i) = uniform();
    v(i) = uniform();
  }
  double total = 0;
  for (int c = 0; c < calls; ++c) {
    total += arma::accu(lower_limit_cpp(u, v, grid));
    total += arma::accu(upper_limit_cpp(u, v, grid));
  }
  std::printf("%.17g\n", total);
}
