# margin(), the one front of a margin's forms: those of margins.R, or a
# sample with fitted tails (margin_tail.R).

#' Margins of a pair of random variables
#'
#' Several functions turn bounds on a copula into bounds on a quantity of
#' \eqn{(X, Y) = (F^{-1}(U), G^{-1}(V))}{(X, Y) = (qF(U), qG(V))}, which
#' needs the margins \eqn{F} and \eqn{G}. Each of them takes a margin in any
#' of the forms that `margin()` takes:
#'
#' * a numeric sample, for its empirical distribution: the distribution
#'   function is that of [stats::ecdf()] and the quantile function its
#'   left-continuous inverse, \eqn{F^{-1}(p) = \inf\{x : F(x) \ge p\}}{qF(p) = inf{x : F(x) >= p}},
#'   `quantile(x, p, type = 1)`, so that the two agree and no quantile type
#'   needs choosing;
#' * the name of one of R's distributions, such as `"norm"`, `"exp"` or
#'   `"pois"`, whose functions `p<name>()` and `q<name>()` are found from the
#'   calling environment, with its parameters given to `margin()` or, in the
#'   other functions, as a list after the name: `list("norm", list(mean = 1,
#'   sd = 2))`;
#' * a list of the distribution function `p` and the quantile function `q`,
#'   both vectorised: `list(p = pnorm, q = qnorm)`.
#'
#' A distribution's parameters must be single values (one distribution, not
#' a vector of them), and the distribution and quantile functions must be
#' each other's inverse: at the probabilities 0.1, 0.5 and 0.9 the
#' distribution function must reach the probability at the quantile and be
#' below it a millionth of the quantiles' spread to the left, as for the
#' left-continuous inverse of any distribution function. A margin that fails
#' either, or whose functions warn on those probabilities (parameters
#' outside a family's range), is refused, naming the argument.
#'
#' With `tails`, a sample's margin keeps the sample's own empirical
#' distribution in the body and replaces each tail asked for, beyond a
#' threshold, by a generalised Pareto distribution fitted to the exceedances
#' by maximum likelihood (the peaks-over-threshold model of Coles, 2001,
#' ch. 4): beyond its largest values a sample says nothing about a margin,
#' and resampling it cannot show what it never saw, so that a Value-at-Risk
#' or an expected shortfall from a sample's empirical margins is too short
#' in the tail.
#'
#' Where a function needs both margins, one margin in any of these forms
#' serves for both, and a list of two gives \eqn{X}'s and \eqn{Y}'s:
#' `list(x_sample, "exp")`. A margin given is held fixed across a grid's
#' bootstrap replicates. For a grid from [empirical_grid()] the margins can
#' be left out: the grid's own sample gives them, resampled with each
#' replicate.
#'
#' @section Fitted tails:
#' For the upper tail, with threshold \eqn{u} the sample's quantile at
#' `1 - share` (`quantile(x, 1 - share, type = 1)`), \eqn{\zeta}{zeta} the
#' share of the sample above it, and \eqn{\sigma}{sigma} and \eqn{\xi}{xi}
#' the fitted scale and shape of the excesses \eqn{x - u},
#' \deqn{F(x) = 1 - \zeta (1 + \xi (x - u) / \sigma)^{-1/\xi}, \quad x > u,}{F(x) = 1 - zeta (1 + xi (x - u) / sigma)^(-1 / xi), x > u,}
#' and the empirical distribution function at and below \eqn{u}, which is
#' \eqn{1 - \zeta}{1 - zeta} at \eqn{u}. The lower tail is the same for the
#' sample's negatives. A shape of 1 or more leaves the tail's mean
#' infinite, which [margin_mean()] says and every expected shortfall that
#' the tail enters then is (see [margin_methods]); a shape of 1/2 or more
#' leaves the variance infinite.
#'
#' The fit does not depend on the units: the excesses are divided by their
#' mean before [evd::fpot()] fits them, and the fit is then carried to the
#' maximum of the likelihood by solving its score equation in
#' \eqn{\xi / \sigma}{xi / sigma} (Grimshaw, 1993), so that the sample
#' `c * x` gets the same shapes and \eqn{c} times the thresholds and
#' scales, to rounding (within \eqn{10^{-15}}{1e-15} relative for `c` from
#' \eqn{10^{-4}}{1e-4} to \eqn{10^4}{1e4} on the daily returns of
#' [datasets::EuStockMarkets]). What the optimiser of evd says of its stop
#' ("optimization may not have succeeded") is kept in the margin's `notes`
#' rather than passed on, since the score equation finishes its work.
#'
#' The functions that bound sums and correlations compute with such a
#' margin as a set of values and their masses (the `sample` and `mass` of
#' the object): the body's values and, for each tail, 2000 values that
#' split its mass into strata, finer towards the end (the \eqn{j}-th beyond
#' the threshold ending where the tail's remaining probability is
#' \eqn{\zeta (1 - j / 2000)^2}{zeta (1 - j / 2000)^2}, the last at about
#' \eqn{2.5 \cdot 10^{-7}\zeta}{2.5e-7 zeta}), each value the stratum's
#' conditional mean (its middle quantile when the shape is 1 or more). The
#' integrals of the quantile function over the strata, and so every
#' expected shortfall at a stratum's end, are those of the fitted
#' distribution; a quantile is off by less than the width of its stratum,
#' under 0.1% of the Value-at-Risk at 0.99 for the Student t(4) margin of
#' the examples.
#'
#' @param x A numeric sample, the name of a distribution, or a list of the
#'   functions `p` and `q`, as described above.
#' @param ... The distribution's parameters, when `x` is its name, such as
#'   `mean = 1, sd = 2`.
#' @param tails For a sample, `"none"` (the default) for its empirical
#'   distribution, or `"both"`, `"upper"` or `"lower"` for the tails to
#'   replace by fitted generalised Pareto distributions: see "Fitted tails".
#' @param share With `tails`, the share of the sample beyond each threshold,
#'   strictly between 0 and 1/2 (the top and bottom 10% by default). Each
#'   tail needs at least 20 values beyond its threshold.
#' @return An object of class `"vantrelo_margin"`, with a class before it
#'   for its kind (`"vantrelo_sample_margin"`, `"vantrelo_named_margin"`,
#'   `"vantrelo_function_margin"`, `"vantrelo_tail_margin"`), whose methods
#'   are described in [margin_methods]: a list with the distribution
#'   function `p`, the quantile function `q`, a `label` that says what the
#'   margin is, and, for a sample, its distinct values `sample`, ascending,
#'   and their counts `mass`. With fitted tails it also holds `fits`, one
#'   row per tail fitted: the threshold, the number of values beyond it
#'   (`exceedances`), their share `zeta`, and the fitted `scale` and
#'   `shape`.
#' @references
#' Coles, S. (2001). *An Introduction to Statistical Modeling of Extreme
#' Values*. Springer, London, ch. 4. \doi{10.1007/978-1-4471-3675-0}
#'
#' Grimshaw, S. D. (1993). Computing maximum likelihood estimates for the
#' generalized Pareto distribution. *Technometrics* 35(2), 185–191.
#' \doi{10.1080/00401706.1993.10485040}
#'
#' McNeil, A. J. and Frey, R. (2000). Estimation of tail-related risk
#' measures for heteroscedastic financial time series: an extreme value
#' approach. *Journal of Empirical Finance* 7, 271–300.
#' \doi{10.1016/S0927-5398(00)00012-8}
#' @seealso [with_fitted_tails()] for a sample grid whose margins and
#'   replicates carry fitted tails.
#' @examples
#' margin("norm", mean = 1, sd = 2)
#' m <- margin(c(3, 1, 2, 2))
#' m$p(2)        # the empirical distribution function
#' m$q(c(0.25, 0.5, 0.51, 1))  # its inverse
#' margin(list(p = pexp, q = qexp))
#' set.seed(1)
#' x <- rt(1000, df = 4)
#' m <- margin(x, tails = "upper")
#' m
#' # The sample's 0.999 quantile against the fitted tail's and the truth.
#' c(sample = quantile(x, 0.999, type = 1, names = FALSE), fitted = m$q(0.999),
#'   true = qt(0.999, 4))
#' @export
margin <- function(x, ..., tails = "none", share = 0.1) {
  if (!identical(tails, "none")) {
    if (length(list(...)) > 0L) {
      abort("A sample with fitted `tails` takes no distribution parameters.")
    }
    return(fitted_margin(x, tails, share))
  }
  as_margin(x, list(...), "x", parent.frame())
}
