# The portfolio functions of version 0.4.0, kept for one version: each gives
# the numbers of the front that replaces it, with a warning.

#' Bounds on the VaR and expected shortfall of a portfolio of d risks (deprecated)
#'
#' Deprecated: write [quantile_bounds()], [shortfall_bounds()] and
#' [distribution_bounds()] instead, which take `margins` and `dependence`
#' second and third and one `resolution`, and give these numbers (for two
#' risks from the margins alone, the sharp bounds of the grid that knows
#' nothing). This page describes the engines the fronts use for more than
#' two risks: the rearrangement and the lattice programs.
#'
#' For a weighted sum \eqn{S = c_1 X_1 + \dots + c_d X_d}{S = c1 X1 + ... + cd Xd}
#' of risks with known margins and unknown (or partly known) dependence,
#' `portfolio_quantile_bounds()` bounds its Value-at-Risk, the
#' `alpha`-quantile \eqn{\inf\{s : P(S \le s) \ge \alpha\}}{inf{s : P(S <= s) >= alpha}},
#' and `portfolio_shortfall_bounds()` its expected shortfall, the mean of
#' its quantiles over (`alpha`, 1), over every dependence the information
#' allows. With `loss = TRUE` the bounded quantity is the loss of the
#' position, \eqn{-S}, so that VaR and ES at levels such as 0.99 are its
#' upper-tail measures, reported as positive numbers. A negative weight
#' reflects a margin.
#'
#' @section Margins alone: certified ends and the rearrangement algorithm:
#' With `dependence = NULL` (or `method = "rearrangement"`) only the margins
#' are used. The outer ends `lower` and `upper` hold for every dependence.
#' The worst VaR is at most the least total s at which the dual bound of
#' Embrechts and Puccetti (2006) in its form for unequal margins,
#' \eqn{P(S \ge s) \le \sum_j \int_{t_j}^{t_j + s - T} (1 - F_j(x))\,dx / (s - T)}{P(S >= s) <= sum_j integral of (1 - Fj) over (tj, tj + s - T) / (s - T)}
#' for thresholds \eqn{t_j}{tj} of sum \eqn{T < s}{T < s} (here
#' \eqn{t_j = q_j(\beta)}{tj = qj(beta)}, the best common level; for risks
#' of one distribution the bound of the paper's Theorem 4.2, the worst VaR
#' itself for a decreasing density in the upper tail, Puccetti and
#' Rüschendorf, 2013), or each margin with the others at their largest
#' values, falls to `1 - alpha`, and at most the sum of the risks' expected
#' shortfalls. The best VaR is at least the largest total below which the
#' same bound on the reflected risks, or each margin with the others at
#' their least values, keeps \eqn{P(S \le s)}{P(S <= s)} below `alpha`, and
#' at least the sum of the lower-tail means and
#' \eqn{\max_j q_j(\alpha) + \sum_{k \ne j} q_k(0)}{max_j qj(alpha) + sum of the other risks' least values}.
#' The attribute `outer` says which of these each end is.
#'
#' The attained values come from the rearrangement algorithm of Embrechts,
#' Puccetti and Rüschendorf (2013): an N x d matrix of the weighted risks'
#' quantiles at N levels, each column in turn ordered oppositely to the sum
#' of the others until a sweep changes nothing (or the objective moves by
#' less than `tol` of itself), from the comonotone start and three fixed
#' shuffles (drawn from no random stream), the best of them kept. For the
#' worst VaR the levels fill (`alpha`, 1) at the left ends of the cells, so
#' that the least row sum is reached by a dependence of the true risks
#' (`upper_attained`); for the best VaR they fill (0, `alpha`) at the right
#' ends, and the largest row sum is minimised (`lower_attained`). The risks
#' are put in one order by their quantiles first, so that no number depends
#' on the order in which they are given.
#'
#' The worst expected shortfall over all dependence is that of the
#' comonotone sum, the sum of the risks' expected shortfalls, exact. The best
#' one is at least the mean of the sum and at least the mean over (`alpha`,
#' 1) of the best VaR's lower ends (a lower sum over three levels); the
#' rearrangement of the whole range (0, 1), which makes the sum as flat as
#' the margins allow (Puccetti, 2013), gives `lower_attained`. An infinite
#' quantile at an end of the range is replaced by the mean of the quantile
#' function over its cell. Where a risk's upper tail has an infinite mean,
#' every expected shortfall end is infinite, with a warning of class
#' `vantrelo_warning_infinite_mean`. Where two attained values cross, the
#' attribute `notes` says why.
#'
#' @section Pairwise grids:
#' With `dependence` a collection of value grids of pairs of the risks (from
#' [pairwise_grids()], or a list of [value_grid()]s named `"1-2"`, `"1-3"`,
#' ...), for d = 3 or 4, the bounds hold for every d-dimensional copula
#' whose pairwise margins take the grid values. They are linear programs
#' over the masses of the cells of a lattice of \eqn{[0, 1]^d}{[0, 1]^d}
#' whose points are each coordinate's grid points, the multiples of
#' 1 / `resolutions["lattice"]` and points closing in on 0 and 1 (where the
#' quantiles of the weighted risks are steep): the masses are non-negative,
#' each slab of each coordinate holds its width and each block of each pair's
#' grid the mass its values fix. `lower` and `upper` (outer) come from the
#' cells wholly inside the event \eqn{S \le s}{S <= s} and the cells that
#' reach into it, and hold for every such copula; `lower_attained` and
#' `upper_attained` from the lattice's checkerboard copulas (each cell's mass
#' spread evenly over it, the event's share of a cell counted over
#' `resolutions["subcells"]`^d sub-cells on the safe side), values that such
#' copulas reach. The sharp bounds lie in `[lower, lower_attained]` and
#' `[upper_attained, upper]`; the pairwise margins do not determine a
#' d-copula, and the bounds are not sharp in general. The search over totals
#' solves one program per total tried, the four searches at each level
#' through the package's engine (see "Large jobs" in the README), so a
#' [future::plan()] spreads them over workers with the same numbers. The
#' grids are checked for joint feasibility by one program and refused when
#' no copula takes all their values. With d > 4 the lattice is too coarse to
#' resolve a tail: use the margins alone.
#'
#' The expected shortfall from pairwise grids is bounded through the same
#' programs. Its upper end is the most mean of the sum over a tail of mass
#' `1 - alpha` placed on the cells, each cell at its upper corner (the last
#' slab of a coordinate at its start plus the mean excess of the quantile
#' function over it), never above the comonotone value; attained, each cell
#' at its mean under the checkerboard copula. Its lower end uses
#' \eqn{ES_\alpha(S) = \min_t \{t + E[(S - t)^+] / (1 - \alpha)\}}{ES = min over t of t + E[(S - t)^+] / (1 - alpha)},
#' whose minimiser, the VaR, lies between the ends that hold for every
#' dependence: at 7 totals there, and up to 8 more where the least may lie,
#' the least \eqn{E[(S - t)^+]}{E[(S - t)^+]} over the masses with each cell
#' at its lower corner gives an outer lower end (between two totals the
#' function is at least the left total plus the excess at the right one), and
#' an upper bound on it over each cell an attained one.
#'
#' @section Intervals:
#' A [pairwise_grids()] collection built with `replicates = B` carries B
#' resamples of the data's rows (drawn once, with [sample.int()], so that
#' [set.seed()] makes them reproducible; the d columns resampled together).
#' Each replicate's bounds use the grids and, unless `margins` is given, the
#' sample margins of its resample (with its tails refitted, after
#' [with_fitted_tails()] of the collection), computed through the package's
#' engine; the intervals are those of [bootstrap_intervals] with `level` and
#' `interval`, with its warning for too few replicates. An interval for a
#' probability stays in \[0, 1\]; one for a VaR or an ES never reaches
#' below the lower bounds that hold for every dependence (see "Margins
#' alone"; for the ES the mean of the sum), with sample margins the least of
#' the replicates' own.
#'
#' @param alpha Levels, numbers strictly between 0 and 1.
#' @param margins The risks' margins: a list of d margins, each in any form
#'   [margin()] takes (a sample, a distribution's name, `list(p = , q = )`),
#'   one margin for all risks (then `weights` gives d), or a data frame or
#'   matrix of d columns whose sample margins are used. May be left out when
#'   `dependence` carries the data.
#' @param weights The coefficients of the sum, d finite non-zero numbers (a
#'   negative one reflects a margin); all 1 by default.
#' @param loss `TRUE` to bound the loss of the position, minus the weighted
#'   sum, reported as positive numbers at levels such as 0.99.
#' @param dependence `NULL` for the margins alone, or a collection of
#'   pairwise value grids (see "Pairwise grids").
#' @param method `"auto"` (the rearrangement without grids, the lattice
#'   programs with them), `"rearrangement"` or `"lattice"`.
#' @param resolutions A named numeric vector of what to change from the
#'   defaults `c(rearrangement = 10000, lattice = 10, tail = 1, subcells = 4)`:
#'   the rows of the rearrangement's matrix; the body multiples of the
#'   lattice; the points per halving of the tail probability the lattice adds
#'   towards 0 and 1 (down to a sixteenth of the smallest tail of the levels);
#'   the sub-intervals per lattice interval of the attained values.
#' @param tol The rearrangement stops when a sweep moves its objective by at
#'   most `tol` of itself; the lattice's searches over totals stop at a
#'   bracket of `tol` (at least 1e-3) of the range between the VaR ends that
#'   hold for every dependence.
#' @param level,interval The confidence level and which statement, as in
#'   [distribution_bounds()], for a `dependence` that carries replicates.
#' @return The fronts' result, of class `"vantrelo_risk_bounds"` (see
#'   [risk_bounds]): a numeric matrix with columns `alpha`, `lower`, `upper`, `lower_attained`,
#'   `upper_attained` (and `ci_lower`, `ci_upper` or `cs_lower`, `cs_upper`
#'   with replicates), with attributes `measure` (`"VaR"` or `"ES"`), `loss`,
#'   `method`, `outer` (what each outer end is) and `details`; it has print,
#'   summary, as.data.frame and plot methods.
#' @references
#' Embrechts, P. and Puccetti, G. (2006). Bounds for functions of dependent
#' risks. *Finance and Stochastics* 10(3), 341–352.
#'
#' Embrechts, P., Puccetti, G. and Rüschendorf, L. (2013). Model uncertainty
#' and VaR aggregation. *Journal of Banking & Finance* 37(8), 2750–2764.
#'
#' Puccetti, G. (2013). Sharp bounds on the expected shortfall for a sum of
#' dependent random variables. *Statistics & Probability Letters* 83(4),
#' 1227–1232.
#'
#' Puccetti, G. and Rüschendorf, L. (2013). Sharp bounds for sums of
#' dependent risks. *Journal of Applied Probability* 50(1), 42–53.
#' @seealso [quantile_bounds()], [shortfall_bounds()] and
#'   [distribution_bounds()], which replace these; [pairwise_grids()].
#' @examples
#' # Three Pareto(2) risks: the worst VaR at 99% is the dual bound 45.99.
#' pareto <- list(p = function(x) 1 - (1 + pmax(x, 0))^-2,
#'                q = function(p) (1 - p)^-0.5 - 1)
#' portfolio_quantile_bounds(0.99, pareto, weights = c(1, 1, 1),
#'                           resolutions = c(rearrangement = 2000))
#' portfolio_shortfall_bounds(0.99, list("lnorm", "lnorm", "exp"),
#'                            resolutions = c(rearrangement = 2000))
#'
#' # The loss of an equally weighted book of three indices.
#' returns <- apply(EuStockMarkets[, 1:3], 2, function(x) diff(log(x)))
#' portfolio_quantile_bounds(c(0.975, 0.99), as.data.frame(returns),
#'                           weights = rep(1 / 3, 3), loss = TRUE,
#'                           resolutions = c(rearrangement = 1000))
#' @export
portfolio_quantile_bounds <- function(alpha, margins = NULL, weights = NULL, loss = FALSE,
                                      dependence = NULL,
                                      method = c("auto", "rearrangement", "lattice"),
                                      resolutions = NULL, tol = 1e-6, level = 0.95,
                                      interval = c("points", "set", "none")) {
  warn_retired("portfolio_quantile_bounds",
               "quantile_bounds(alpha, margins, dependence, weights, ...)")
  retired_portfolio_front(quantile_bounds, alpha, margins, weights, loss, dependence, method,
                          resolutions, tol, level, interval, parent.frame())
}

#' @rdname portfolio_quantile_bounds
#' @export
portfolio_shortfall_bounds <- function(alpha, margins = NULL, weights = NULL, loss = FALSE,
                                       dependence = NULL,
                                      method = c("auto", "rearrangement", "lattice"),
                                       resolutions = NULL, tol = 1e-6, level = 0.95,
                                       interval = c("points", "set", "none")) {
  warn_retired("portfolio_shortfall_bounds",
               "shortfall_bounds(alpha, margins, dependence, weights, ...)")
  retired_portfolio_front(shortfall_bounds, alpha, margins, weights, loss, dependence, method,
                          resolutions, tol, level, interval, parent.frame())
}

#' @rdname portfolio_quantile_bounds
#' @param s Totals at which `portfolio_bounds()` bounds the distribution
#'   function \eqn{P(S \le s)}{P(S <= s)} (of the loss, with `loss = TRUE`).
#' @section The distribution function:
#' `portfolio_bounds()` bounds \eqn{P(S \le s)}{P(S <= s)}. From the
#' margins alone: below by one minus the dual bound at `s` and each margin
#' with the others at their largest values, above by the dual bound of the
#' reflected risks and each margin with the others at their least values;
#' the attained values are read off the rearrangement's attained VaR at a
#' fixed set of levels (steps of 0.04 and points closing in on 0 and 1). From
#' pairwise grids: the four programs at each total, intersected with the
#' margins-only ends, each a probability.
#' @export
portfolio_bounds <- function(s, margins = NULL, weights = NULL, loss = FALSE,
                             dependence = NULL,
                             method = c("auto", "rearrangement", "lattice"),
                             resolutions = NULL, tol = 1e-6, level = 0.95,
                             interval = c("points", "set", "none")) {
  warn_retired("portfolio_bounds", "distribution_bounds(s, margins, dependence, weights, ...)")
  retired_portfolio_front(distribution_bounds, s, margins, weights, loss, dependence, method,
                          resolutions, tol, level, interval, parent.frame())
}

# The older portfolio functions in the fronts' terms: `resolutions` is the
# front's named `resolution`, and `method = "rearrangement"` with grids
# bounds from their sample's margins alone, as before.
retired_portfolio_front <- function(front, at, margins, weights, loss, dependence, method,
                                    resolutions, tol, level, interval, env) {
  method <- check_choice(method, "method", c("auto", "rearrangement", "lattice"))
  grids <- !is.null(dependence) && length(as_pairwise_grids(dependence, "dependence")$grids) > 0L
  if (method == "lattice" && !grids) {
    abort("`method = \"lattice\"` needs pairwise grids in `dependence`; see pairwise_grids().")
  }
  if (!is.null(resolutions) && (!is.numeric(resolutions) || is.null(names(resolutions)))) {
    abort("`resolutions` must be a named numeric vector.")
  }
  call <- quote(front(at, margins, dependence, weights = weights, loss = loss, method = method,
                      resolution = resolutions, tol = tol, level = level, interval = interval))
  eval(call, list(front = front, at = at, margins = margins, dependence = dependence,
                  weights = weights, loss = loss, method = method, resolutions = resolutions,
                  tol = tol, level = level, interval = interval), env)
}
