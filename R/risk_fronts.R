#' Bounds on the distribution, VaR and expected shortfall of a sum of risks
#'
#' One front per risk measure, over whatever is known of the dependence:
#' `distribution_bounds()` bounds \eqn{P(S \le s)}{P(S <= s)},
#' `quantile_bounds()` the Value-at-Risk, the `alpha`-quantile
#' \eqn{\inf\{s : P(S \le s) \ge \alpha\}}{inf{s : P(S <= s) >= alpha}}, and
#' `shortfall_bounds()` the expected shortfall, the mean of the quantiles over
#' (`alpha`, 1), of a weighted sum \eqn{S = c_1 X_1 + \dots + c_d X_d}{S = c1 X1 + ... + cd Xd}
#' of risks with known margins, over every dependence the information allows.
#' With `loss = TRUE` the bounded quantity is the loss of the position,
#' \eqn{-S}, so that VaR and ES at levels such as 0.99 are its upper-tail
#' measures, positive numbers as they are reported.
#'
#' @section What is known of the dependence:
#' The engine is chosen by `dependence` (each front is generic over it):
#'
#' * a value grid of two risks ([value_grid()], [table_grid()]): the fast
#'   bounds of cell masses and rectangles, or with `method = "sharp"` linear
#'   programs that bracket the sharp bounds; the engines and their theory
#'   are described in [sum_bounds()], [sum_quantile_bounds()] and
#'   [sum_shortfall_bounds()], whose numbers these are;
#' * a sample grid ([empirical_grid()]): the same, with the grid's own
#'   margins when `margins` is left out, resampled with each bootstrap
#'   replicate for the intervals;
#' * pairwise grids ([pairwise_grids()], or a list of value grids named by
#'   their pairs `"1-2"`, `"1-3"`, ...): for 3 or 4 risks linear programs
#'   over a lattice of the unit cube (`method = "lattice"`; see
#'   [portfolio_quantile_bounds()]); for two risks the grid's own engine;
#' * a known set of two risks ([known_values()], or [value_grid()] and
#'   [table_grid()] with missing, interval or suppressed values): the fast
#'   bounds, with the set's fast pointwise bounds \eqn{L} and \eqn{U} (see
#'   [copula_bounds()]) where a grid's values are read. On the lattice of the
#'   set's coordinates the mass of each column strip
#'   \eqn{[x_i, x_{i+1}] \times [0, y_k]}{[x[i], x[i+1]] x [0, y[k]]} lies
#'   between \eqn{L(x_{i+1}, y_k) - U(x_i, y_k)}{L(x[i+1], y[k]) - U(x[i], y[k])}
#'   and \eqn{U(x_{i+1}, y_k) - L(x_i, y_k)}{U(x[i+1], y[k]) - L(x[i], y[k])}
#'   (and grows with \eqn{k}), and the rectangle bounds take \eqn{L}: both
#'   hold for every copula that takes the values, so `lower` and `upper` are
#'   proven outer bounds, within the margins' alone, for the distribution,
#'   the VaR and the ES (which follow from the distribution bounds as they
#'   do for a grid). They are not sharp, and nothing is attained beside them:
#'   the sharp programs of two risks fix each grid block's mass, and
#'   `method = "sharp"` is refused for such a set (class
#'   `"vantrelo_error_known_sharp"`). A known set that is a full grid of
#'   exact values is its value grid, with the grid's numbers to the bit and
#'   both methods;
#' * nothing (`NULL`, the default): the margins alone. For two risks the
#'   grid that knows nothing but the Fréchet–Hoeffding limits, whose
#'   rectangle bounds are the classical sharp bounds of Makarov (1981); for
#'   more the rearrangement algorithm with the dual and moment bounds (see
#'   [portfolio_quantile_bounds()]).
#'
#' Each method reduces its input to one engine call; `lower` and `upper` are
#' bounds that hold for every dependence the information allows, and where
#' the engine reaches values some dependence attains they are beside them as
#' `lower_attained` and `upper_attained`. A level's numbers do not depend on
#' the other levels asked.
#'
#' @section Input:
#' A sample in `margins` (a vector, a list of them, or a data frame or matrix
#' of one column per risk) with missing values is refused, saying how many;
#' `na.rm = TRUE` drops them (the rows of a table, all columns together) and
#' the result says how many went. A sample that looks like prices (every value
#' positive, each close to the one before) is warned of: the margins are
#' those of returns or losses. A level below 0.5 warns for the ES, and for the
#' VaR of a loss, where it is no tail level.
#'
#' @param s Totals at which `distribution_bounds()` bounds
#'   \eqn{P(S \le s)}{P(S <= s)} (of the loss, with `loss = TRUE`).
#' @param alpha Levels, numbers strictly between 0 and 1.
#' @param margins The risks' margins: a list of margins, each in any form
#'   [margin()] takes (a sample, a distribution's name, `list(p = , q = )`),
#'   named for the result's labels; one margin for all risks (then `weights`
#'   gives their number); or a data frame or matrix of one column per risk,
#'   whose sample margins are used. May be left out when `dependence` carries
#'   a sample.
#' @param dependence What is known of the dependence: a value grid of two
#'   risks, a sample grid, a known set of two risks, pairwise grids, or
#'   `NULL` for nothing (see "What is known of the dependence").
#' @param weights The coefficients of the sum, one finite non-zero number per
#'   risk (a negative one reflects a margin); all 1 by default. For two risks
#'   over a grid, a matrix of two columns gives one block of rows per
#'   portfolio.
#' @param loss `TRUE` to bound the loss of the position, minus the weighted
#'   sum.
#' @param method `"auto"` (the engine's own: `"fast"` for two risks,
#'   `"rearrangement"` from the margins alone, `"lattice"` from pairwise
#'   grids), or `"sharp"` for two risks (needs 'Rglpk'), `"rearrangement"`
#'   with pairwise grids to use their sample's margins alone.
#' @param resolution `NULL` for the engine's defaults, a single number for
#'   its main resolution (the sharp method's lattice for two risks, default
#'   400, 100 for the ES; the rearrangement's rows, 10000; the lattice's body
#'   multiples, 10), or a named vector of any of its settings: `sharp` and
#'   `rectangle` (1000) for two risks; `rearrangement`, `lattice`, `tail` and
#'   `subcells` for more (see [portfolio_quantile_bounds()]).
#' @param tol The relative tolerance at which the searches stop, `NULL` for
#'   the engine's default (1e-8 for the VaR of two risks, 2e-3 for their ES,
#'   1e-6 for more risks); unused by `distribution_bounds()` of two risks.
#' @param level,interval The confidence level and which statement, for a
#'   dependence that carries bootstrap replicates (see [bootstrap_intervals]).
#' @param na.rm Whether to drop missing values of the samples in `margins`.
#' @return An object of class `"vantrelo_risk_bounds"`: a numeric matrix with
#'   columns `s` or `alpha`, `lower`, `upper` and, where the engine gives
#'   them, `lower_attained` and `upper_attained` (and the interval's columns
#'   with replicates), with attributes that say what it bounds (`measure`,
#'   `loss`, `method`, `dependence`, `risks`, `sum`). It has `print()` (one
#'   header line, then the numbers), `summary()` (for a sample, with its
#'   historical VaR and ES and the comonotone ones beside the bounds),
#'   `as.data.frame()` and `plot()` methods.
#' @references
#' Makarov, G. D. (1981). Estimates for the distribution function of a sum of
#' two random variables when the marginal distributions are fixed. *Theory
#' of Probability and its Applications* 26(4), 803–806.
#'
#' Embrechts, P., Puccetti, G. and Rüschendorf, L. (2013). Model uncertainty
#' and VaR aggregation. *Journal of Banking & Finance* 37(8), 2750–2764.
#' @seealso [pairwise_grids()], [empirical_grid()], [margin()].
#' @examples
#' # Two standard normal risks, the independence copula known at the deciles.
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' distribution_bounds(c(-2, 0, 2), "norm", grid, weights = c(1, 1))
#' quantile_bounds(c(0.95, 0.99), list(X = "norm", Y = "norm"), grid, loss = TRUE)
#'
#' # The margins alone: Makarov's bounds for two risks, the rearrangement
#' # for three.
#' distribution_bounds(2, list("norm", "norm"))
#' quantile_bounds(0.99, list("norm", "exp", "lnorm"),
#'                 resolution = c(rearrangement = 1000))
#'
#' # The loss of an equally weighted book of three indices, from the returns.
#' returns <- apply(EuStockMarkets[, 1:3], 2, function(x) diff(log(x)))
#' b <- shortfall_bounds(0.975, as.data.frame(returns), weights = rep(1 / 3, 3),
#'                       loss = TRUE, resolution = 1000)
#' b
#' summary(b)
#' @name risk_bounds
NULL

#' @rdname risk_bounds
#' @export
distribution_bounds <- function(s, margins = NULL, dependence = NULL, weights = NULL,
                                loss = FALSE, method = "auto", resolution = NULL, tol = NULL,
                                level = 0.95, interval = c("points", "set", "none"),
                                na.rm = FALSE) {
  UseMethod("distribution_bounds", dependence)
}

#' @rdname risk_bounds
#' @export
quantile_bounds <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                            loss = FALSE, method = "auto", resolution = NULL, tol = NULL,
                            level = 0.95, interval = c("points", "set", "none"),
                            na.rm = FALSE) {
  UseMethod("quantile_bounds", dependence)
}

#' @rdname risk_bounds
#' @export
shortfall_bounds <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                             loss = FALSE, method = "auto", resolution = NULL, tol = NULL,
                             level = 0.95, interval = c("points", "set", "none"),
                             na.rm = FALSE) {
  UseMethod("shortfall_bounds", dependence)
}

# Every method reads the front's arguments from its own frame and builds
# the problem of its kind of dependence; the result is one engine's.
risk_front <- function(measure, kind, frame, env) {
  args <- as.list(frame)
  args$at <- if (measure == "distribution") args$s else args$alpha
  risk_fit(risk_problem(measure, kind, args, env))
}

# What a `dependence` of no known kind gets.
unknown_dependence <- function(dependence) {
  abort(sprintf(paste0("`dependence` must be a value grid of two risks, pairwise_grids(), a ",
                       "list of value grids named by their pairs (\"1-2\", ...), or NULL for ",
                       "the margins alone, not %s."), describe_value(dependence)))
}

#' @export
distribution_bounds.default <- function(s, margins = NULL, dependence = NULL, weights = NULL,
                                        loss = FALSE, method = "auto", resolution = NULL,
                                        tol = NULL, level = 0.95,
                                        interval = c("points", "set", "none"), na.rm = FALSE) {
  risk_front("distribution", dependence_kind(dependence), environment(), parent.frame())
}

#' @export
quantile_bounds.default <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                                    loss = FALSE, method = "auto", resolution = NULL,
                                    tol = NULL, level = 0.95,
                                    interval = c("points", "set", "none"), na.rm = FALSE) {
  risk_front("VaR", dependence_kind(dependence), environment(), parent.frame())
}

#' @export
shortfall_bounds.default <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                                     loss = FALSE, method = "auto", resolution = NULL,
                                     tol = NULL, level = 0.95,
                                     interval = c("points", "set", "none"), na.rm = FALSE) {
  risk_front("ES", dependence_kind(dependence), environment(), parent.frame())
}

#' @export
distribution_bounds.value_grid <- function(s, margins = NULL, dependence = NULL, weights = NULL,
                                           loss = FALSE, method = "auto", resolution = NULL,
                                           tol = NULL, level = 0.95,
                                           interval = c("points", "set", "none"),
                                           na.rm = FALSE) {
  risk_front("distribution", "grid", environment(), parent.frame())
}

#' @export
quantile_bounds.value_grid <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                                       loss = FALSE, method = "auto", resolution = NULL,
                                       tol = NULL, level = 0.95,
                                       interval = c("points", "set", "none"), na.rm = FALSE) {
  risk_front("VaR", "grid", environment(), parent.frame())
}

#' @export
shortfall_bounds.value_grid <- function(alpha, margins = NULL, dependence = NULL, weights = NULL,
                                        loss = FALSE, method = "auto", resolution = NULL,
                                        tol = NULL, level = 0.95,
                                        interval = c("points", "set", "none"), na.rm = FALSE) {
  risk_front("ES", "grid", environment(), parent.frame())
}

#' @export
distribution_bounds.vantrelo_pairwise_grids <- function(s, margins = NULL, dependence = NULL,
                                                        weights = NULL, loss = FALSE,
                                                        method = "auto", resolution = NULL,
                                                        tol = NULL, level = 0.95,
                                                        interval = c("points", "set", "none"),
                                                        na.rm = FALSE) {
  risk_front("distribution", "pairwise", environment(), parent.frame())
}

#' @export
quantile_bounds.vantrelo_pairwise_grids <- function(alpha, margins = NULL, dependence = NULL,
                                                    weights = NULL, loss = FALSE,
                                                    method = "auto", resolution = NULL,
                                                    tol = NULL, level = 0.95,
                                                    interval = c("points", "set", "none"),
                                                    na.rm = FALSE) {
  risk_front("VaR", "pairwise", environment(), parent.frame())
}

#' @export
shortfall_bounds.vantrelo_pairwise_grids <- function(alpha, margins = NULL, dependence = NULL,
                                                     weights = NULL, loss = FALSE,
                                                     method = "auto", resolution = NULL,
                                                     tol = NULL, level = 0.95,
                                                     interval = c("points", "set", "none"),
                                                     na.rm = FALSE) {
  risk_front("ES", "pairwise", environment(), parent.frame())
}

# The kind of what the default methods get: nothing, a list of grids, a
# plain matrix in a value grid's layout, or something else (refused).
dependence_kind <- function(dependence) {
  if (is.null(dependence)) return("margins")
  if (inherits(dependence, "known_values")) return("known")
  if (inherits(dependence, "value_grid_list")) {
    abort(paste0("`dependence` holds one grid per group; bound each group on its own, ",
                 "lapply(dependence, function(grid) quantile_bounds(alpha, margins, grid))."))
  }
  if (is.list(dependence) && !is.data.frame(dependence)) return("pairwise")
  if (is.matrix(dependence) && is.numeric(dependence)) return("grid")
  unknown_dependence(dependence)
}
