#' Grid points that resolve a tail
#'
#' The grid points of a value grid decide what the bounds can say in the
#' tails. A copula known at the deciles is known nowhere below 0.1 or above
#' 0.9: the mass of the corner \eqn{[0, 0.1]^2} is fixed, but how it spreads
#' inside is not, and in that corner the bounds fall back to the
#' Fréchet–Hoeffding limits. Bounds on the 1% quantile of a sum (its 1%
#' Value-at-Risk) or on its expected shortfall at 97.5% depend on the copula
#' where the sum is that small, which for a portfolio of two assets is near
#' the corner where both are small: grid points there, at and around the
#' tail's probability, pin down the masses that decide it.
#'
#' `tail_points()` adds to the points of the body (the deciles by default)
#' the points `p / 4`, `p / 2`, `p`, `2.5 p` and `5 p` for each tail
#' probability `p` in the lower tail (`side = "lower"`), their reflections
#' `1 - ...` in the upper tail (`"upper"`), or both. The tail probability of
#' a level `alpha` is `min(alpha, 1 - alpha)`, so that the level of a VaR or
#' an ES can be given as the sums take it: `tail_points(0.99)` serves the
#' loss of a long position at 99% (`loss = TRUE`), which lies where both
#' returns are in their lower 1%, as `tail_points(0.01)` does. Give the result as `u`
#' (and `v`) to [empirical_grid()], or to [value_grid()].
#'
#' @section A measured example:
#' The loss of the equal-weighted long position in the DAX and the FTSE in
#' [datasets::EuStockMarkets] (1859 daily log returns): with the deciles, the
#' bounds on its 99% Value-at-Risk are 0.0123 and 0.0272, 0.0149 apart; with
#' the grid points of `tail_points(0.99)` they are 0.0202 and 0.0246,
#' 0.0044 apart, and the 99% quantile of the sample's loss, 0.0220,
#' lies between them. The example below computes both.
#' The points do not need to go below `1 / n` for a sample of `n` pairs,
#' whose checkerboard copula is known only in steps of `1 / n`.
#'
#' @param alpha Levels, numbers strictly between 0 and 1 other than 1/2: a
#'   level below 1/2 is its own tail probability, one above it names the
#'   tail of probability `1 - alpha`.
#' @param p Deprecated: the former name of `alpha`, accepted with a warning.
#' @param side `"lower"`, `"upper"` or `"both"`: which tail.
#' @param body The points kept in the body, strictly between 0 and 1.
#' @return The sorted grid points, strictly inside (0, 1).
#' @seealso [quantile_bounds()] and [shortfall_bounds()], whose
#'   bounds in the tails these points narrow.
#' @examples
#' tail_points(0.99)
#' tail_points(c(0.99, 0.975), side = "both")
#'
#' # The 99% Value-at-Risk of the loss of an equal-weighted long position in
#' # two indices.
#' returns <- apply(EuStockMarkets[, c("DAX", "FTSE")], 2, function(x) diff(log(x)))
#' margins <- list(returns[, 1], returns[, 2])
#' deciles <- empirical_grid(returns)
#' tails <- empirical_grid(returns, u = tail_points(0.99))
#' quantile_bounds(0.99, margins, deciles, weights = c(0.5, 0.5), loss = TRUE)
#' quantile_bounds(0.99, margins, tails, weights = c(0.5, 0.5), loss = TRUE)
#' @export
tail_points <- function(alpha, side = c("lower", "upper", "both"), body = (1:9) / 10, p) {
  if (!missing(p)) {
    warn_deprecated("p", "alpha", "tail_points")
    alpha <- p
  }
  check_levels(alpha, "alpha", what = "levels")
  if (any(alpha == 0.5)) {
    abort(paste0("`alpha` must be levels other than 1/2, each naming a tail of probability ",
                 "min(alpha, 1 - alpha)."))
  }
  side <- check_choice(side, "side", c("lower", "upper", "both"))
  if (!is.numeric(body) || anyNA(body) || any(body <= 0 | body >= 1)) {
    abort("`body` must be numbers strictly between 0 and 1.")
  }
  # A level of a loss's VaR or ES above 1/2 names the tail of probability
  # 1 - alpha, as a level below 1/2 names its own.
  tail <- pmin(alpha, 1 - alpha)
  lower <- c(outer(tail, c(0.25, 0.5, 1, 2.5, 5)))
  lower <- lower[lower < 0.5]
  points <- c(body, if (side != "upper") lower, if (side != "lower") 1 - lower)
  # Points that are the same but for rounding count once.
  points <- sort(unique(round(points, 12)))
  points
}
