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
#' Where a function needs both margins, one margin in any of these forms
#' serves for both, and a list of two gives \eqn{X}'s and \eqn{Y}'s:
#' `list(x_sample, "exp")`. A margin given is held fixed across a grid's
#' bootstrap replicates. For a grid from [empirical_grid()] the margins can
#' be left out: the grid's own sample gives them, resampled with each
#' replicate.
#'
#' @param x A numeric sample, the name of a distribution, or a list of the
#'   functions `p` and `q`, as described above.
#' @param ... The distribution's parameters, when `x` is its name, such as
#'   `mean = 1, sd = 2`.
#' @param tails For a sample, `"none"` (the default) for its empirical
#'   distribution, or `"both"`, `"upper"` or `"lower"` for the tails to
#'   replace by fitted generalised Pareto distributions: see [tail_margin()].
#' @param share With `tails`, the share of the sample beyond each threshold.
#' @return An object of class `"vantrelo_margin"`: a list with the
#'   distribution function `p`, the quantile function `q`, a `label` that
#'   says what the margin is, and, for a sample, its distinct values
#'   `sample`, ascending, and their counts `mass`.
#' @examples
#' margin("norm", mean = 1, sd = 2)
#' m <- margin(c(3, 1, 2, 2))
#' m$p(2)        # the empirical distribution function
#' m$q(c(0.25, 0.5, 0.51, 1))  # its inverse
#' margin(list(p = pexp, q = qexp))
#' set.seed(1)
#' margin(rt(500, 4), tails = "upper")
#' @export
margin <- function(x, ..., tails = "none", share = 0.1) {
  if (!identical(tails, "none")) {
    if (length(list(...)) > 0L) {
      abort("A sample with fitted `tails` takes no distribution parameters.")
    }
    return(tail_margin(x, tails, share))
  }
  as_margin(x, list(...), "x", parent.frame())
}
