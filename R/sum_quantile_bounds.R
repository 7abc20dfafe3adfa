#' Bounds on the quantiles of a sum of two risks (deprecated)
#'
#' Deprecated: write `quantile_bounds(alpha, margins, grid, weights)` (see
#' [risk_bounds]), which gives these numbers. This page describes the
#' two-risk engine that [quantile_bounds()] calls with a value grid.
#'
#' Bounds on the `alpha`-quantile \eqn{\inf\{s : P(aX + bY \le s) \ge \alpha\}}{inf{s : P(aX + bY <= s) >= alpha}}
#' of a weighted sum of two risks whose margins are known and whose copula
#' is known on a grid (its Value-at-Risk at level `alpha`): the
#' `alpha`-quantile of the upper bound of [sum_bounds()] is a lower bound,
#' that of its lower bound an upper bound.
#'
#' Each is found by bisection over `s`, after doubling a bracket outwards
#' from the middle of the sum's range, until the bracket is no wider than
#' `tol` times the larger of \eqn{|s|} and the interquartile range of
#' \eqn{aX}{a X} (so that margins of any scale are resolved alike), or
#' until its ends are neighbouring doubles. The
#' end of the bracket on the safe side is returned: for the lower bound, a
#' total at which the upper distribution bound is still below `alpha`; for
#' the upper bound, one at which the lower distribution bound has reached
#' it. When no finite total is found on the safe side (`alpha` beyond what
#' the bounds can certify), the bound is `-Inf` or `Inf`.
#'
#' The distribution bounds are sums of cell masses, flat wherever the curve
#' of the event moves inside cells without crossing a grid point, and at a
#' level that is itself a sum of cell masses the quantile is the start of
#' such a plateau. Computed sums carry rounding errors of a few units in the
#' last place, which would put the plateau a hair above or below `alpha`
#' depending on the order of the sums, and move the result to its other end:
#' so a bound short of `alpha` by no more than `64 * .Machine$double.eps`
#' times `alpha` counts as reaching it. The same problem in its mirrored
#' forms (weights of either sign, where the margins and the copula are
#' symmetric) then gives the same bounds, and the quantile bounds are
#' left-continuous in `alpha`, as quantiles are.
#'
#' With `method = "sharp"` the search starts from the fast method's
#' quantile bounds, which bracket the sharp ones, and solves one linear
#' program per total it tries (see [sum_bounds()]). The columns
#' `lower_attained` and `upper_attained` are the quantiles of the attained
#' distribution values, found the same way: the sharp bounds on the quantile
#' lie in `[lower, lower_attained]` and `[upper_attained, upper]`.
#'
#' @inheritParams sum_bounds
#' @param alpha Levels, numbers strictly between 0 and 1.
#' @param tol The relative width of the bracket that holds each end's exact
#'   value at which computing stops (the end on its safe side is returned),
#'   as in [sum_shortfall_bounds()]: here the search's bracket of totals,
#'   relative to the larger of \eqn{|s|} and the interquartile range of
#'   \eqn{aX}{a X}. A number from `2 * .Machine$double.eps` (about 4.4e-16,
#'   below which doubles cannot narrow a bracket: smaller values are
#'   refused) up to 1.
#' @return A `length(alpha)` x 3 matrix (one such block per portfolio for a
#'   matrix of `weights`, and the attribute `"loss"` with `loss = TRUE`) with
#'   columns `"alpha"`, `"lower"` and
#'   `"upper"`; with `method = "sharp"` two more, `"lower_attained"` and
#'   `"upper_attained"`; for a grid with bootstrap replicates, `"ci_lower"`
#'   and `"ci_upper"`, as in [sum_bounds()].
#' @section Coverage with the sample's margins:
#' The intervals of extreme quantiles fall short of their level: in the
#' simulation described in [sum_bounds()] (t(4) margins, a Clayton(2)
#' copula, the grid's own margins resampled with it), the 95% interval held
#' the upper end of the VaR at 0.99 in only 57% of samples of 250 pairs, 81%
#' of 1000 and 87% of 5000 (with tail points in the grid), and the ends of
#' the VaR at 0.95 in 87% to 100% of samples; with the sample given as
#' `margins`, held fixed across the replicates, in as few as 27% (VaR at
#' 0.95) and 19% (at 0.99).
#'
#' @inheritSection sum_bounds Grid points and the tails
#' @seealso [sum_bounds()], which states the bounds and their references.
#' @examples
#' # Value-at-Risk of the sum of two standard normal risks whose copula is
#' # known at the percentiles to be an equal mixture of the comonotone and
#' # the independence copula.
#' p <- (1:99) / 100
#' mixture <- function(u, v) 0.5 * pmin(u, v) + 0.5 * u * v
#' grid <- value_grid(p, p, mixture)
#' sum_quantile_bounds(c(0.9, 0.99), grid, margins = "norm")
#'
#' # The 99% Value-at-Risk of the loss of an equal-weighted long position.
#' sum_quantile_bounds(0.99, grid, margins = "norm", weights = c(0.5, 0.5), loss = TRUE)
#' @export
sum_quantile_bounds <- function(alpha, grid, margins = NULL, weights = c(1, 1), loss = FALSE,
                                method = c("fast", "sharp"), resolution = 400,
                                rectangle_resolution = 1000, tol = 1e-8, level = 0.95,
                                interval = c("points", "set", "none"), qx = NULL, py = NULL,
                                n = NULL) {
  warn_retired("sum_quantile_bounds", "quantile_bounds(alpha, margins, grid, ...)")
  older <- older_sum_form("sum_quantile_bounds", margins, weights, qx, py, n,
                          rectangle_resolution)
  sum_quantile_fit(alpha, grid, margins, weights, loss, method, resolution, older$value, tol,
                   level, interval, qx = qx, py = py, rectangle_arg = older$arg,
                   env = parent.frame())
}

# The engine of the VaR bounds of two risks over a value grid, which
# quantile_bounds() calls, as sum_bounds_fit() is that of the distribution
# bounds. Each level's search is its own, so a level's numbers do not
# depend on the other levels asked.
sum_quantile_fit <- function(alpha, grid, margins, weights, loss, method, resolution,
                             rectangle_resolution, tol, level, interval, qx = NULL, py = NULL,
                             rectangle_arg = "rectangle_resolution", env = parent.frame()) {
  check_levels(alpha)
  check_tolerance(tol, smallest = smallest_tol)
  method <- check_method(method)
  checks <- function() {
    check_rectangle_resolution(rectangle_resolution, rectangle_arg)
    check_resolution(resolution, method)
  }
  warned <- FALSE
  estimate <- function(grid, margins, b) {
    # A sample grid's own empirical margins, once per call: warned at the
    # levels with too few of the sample's values beyond them.
    if (b == 0L && !warned && isTRUE(margins$unseen_tails)) {
      where <- unseen_quantile_levels(alpha, sum(margins$margins$x$mass))
      if (!is.null(where)) warn_unseen_tails("Value-at-Risk", where)
      warned <<- TRUE
    }
    ordered <- canonical_pair(grid, margins)
    margins <- ordered$problem
    sum_quantiles_estimate(as.double(alpha), ordered$grid, margins$qx, margins$py,
                           rectangle_resolution, tol, method, resolution, sum_atoms(margins))
  }
  sum_portfolios(grid, margins, weights, loss, env, checks, estimate, level, interval,
                 qx = qx, py = py,
                 possible = function(problem) sum_quantile_possible(as.double(alpha), problem))
}

# What the margins of a problem (see sum_problem()) allow the VaR of the sum
# S = X' + Y' of its weighted risks at each level whatever the dependence,
# as rows of two columns: below, the best of the bounds that hold for every
# copula, a risk's quantile plus the other's least value (S >= X' + min Y')
# and the sum of the lower-tail means (the mean of S's quantiles below
# alpha, at most its alpha-quantile, is at least theirs); nothing above (a
# resample's sample margins hold no value beyond the sample's largest). NA
# for the older form, which gives no quantile function of Y.
sum_quantile_possible <- function(alpha, problem) {
  out <- cbind(rep(NA_real_, length(alpha)), NA_real_, deparse.level = 0)
  pair <- list(problem$margins$x, problem$margins$y)
  whole <- function(m) inherits(m, "vantrelo_sample_margin") || is.function(m$q)
  if (!whole(pair[[1L]]) || !whole(pair[[2L]])) return(out)
  w <- problem$weights
  least <- sum_least_values(problem)
  at <- lapply(1:2, function(j) quantiles_of_x(weighted_quantiles(pair[[j]], w[j]), alpha))
  # The integral of a quantile function over (0, alpha) is minus that of
  # the reflected risk's over (1 - alpha, 1), which keeps an infinite upper
  # tail out of a lower tail's mean.
  lower_tail <- (-tail_integral(pair[[1L]], -w[1L], 1 - alpha) -
                   tail_integral(pair[[2L]], -w[2L], 1 - alpha)) / alpha
  candidates <- cbind(at[[1L]] + least[2L], least[1L] + at[[2L]], lower_tail)
  candidates[is.nan(candidates)] <- -Inf
  low <- apply(candidates, 1L, max)
  out[, 1L] <- low
  out
}

# The bounds of sum_quantile_bounds() from one grid, in the positive-weight
# form.
#
# With `atoms`, the values the sum can take (both margins samples; see
# sum_atoms()), an end is moved to the value it stands for: every copula's
# quantile is one of them, above a total where the upper distribution bound
# is below the level and at most one where the lower bound reaches it.
sum_quantiles_estimate <- function(alpha, grid, qx, py, n, tol, method, resolution,
                                   atoms = NULL) {
  setting <- sum_setting(grid, qx, py, n)
  centre <- setting$at_points[which.min(abs(setting$points - 0.5))]
  spread <- margin_spread(setting)
  fast_bound <- function(side) function(s) sum_distribution_bounds(s, setting)[[side]]
  lower <- first_total_reaching(alpha, fast_bound("upper"), centre, spread, tol)
  upper <- first_total_reaching(alpha, fast_bound("lower"), centre, spread, tol)
  # The upper distribution bound is never below the lower one, so its
  # quantile is never above; the two searches' ends can cross only where
  # both have narrowed to neighbouring totals.
  up <- function(b) atom_above(b, atoms)
  down <- function(b) atom_at_most(b, atoms)
  fast <- cbind(alpha = alpha, lower = pmin(up(lower$below), down(upper$above)),
                upper = down(upper$above))
  if (method == "fast") return(fast)
  sharp <- sharp_setting(grid, qx, py, resolution)
  bound <- function(side) {
    function(s) {
      value <- vapply(s, function(t) sharp_at_total(t, sharp, side), numeric(1))
      if (side == "upper") pmin(value, fast_bound("upper")(s))
      else if (side == "lower") pmax(value, fast_bound("lower")(s)) else value
    }
  }
  # The sharp quantile bounds lie between the fast ones.
  start <- list(below = lower$below, above = upper$above)
  sides <- c("upper", "lower", "upper_attained", "lower_attained")
  found <- run_over(as.list(sides), function(side, k) {
    first_total_reaching(alpha, bound(side), centre, spread, tol, start)
  }, label = "searches of the sharp quantile bounds")
  # Both searches stop within `tol`: the tighter end of each is kept.
  upper <- pmin(down(found[[2L]]$above), fast[, "upper"])
  lower <- pmin(pmax(up(found[[1L]]$below), fast[, "lower"]), upper)
  cbind(fast[, "alpha", drop = FALSE], lower = lower, upper = upper,
        lower_attained = pmax(down(found[[3L]]$above), lower),
        upper_attained = pmin(up(found[[4L]]$below), upper))
}
