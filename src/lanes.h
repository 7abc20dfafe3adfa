// Two-lane arithmetic: a pair of doubles, one for each of two query points,
// in an SSE2 register where the processor has one and in a plain array
// where it has not (or where the build leaves SSE2 out, as the
// UndefinedBehaviorSanitizer build does). Each operation does in each lane
// what its scalar namesake does, so a computation over pairs gives, point by
// point, exactly what the same computation over doubles gives.
//
// It assumes Armadillo's 32-bit counts (truncated() returns arma::uword)
// and is included by the bound computation alone: everything here has
// internal linkage.
#ifndef VANTRELO_LANES_H
#define VANTRELO_LANES_H

#include <RcppArmadillo.h>

#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

}  // namespace

#endif
