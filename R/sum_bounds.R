#' Bounds on the distribution of a weighted sum of two risks (deprecated)
#'
#' Deprecated: write `distribution_bounds(s, margins, grid, weights)` (see
#' [risk_bounds]), which gives these numbers; `resolution` and
#' `rectangle_resolution` become `resolution = c(sharp = , rectangle = )`.
#' This page describes the two-risk engine that [distribution_bounds()]
#' calls with a value grid.
#'
#' For two risks \eqn{X} and \eqn{Y} with known margins whose copula is known
#' only on a grid, `sum_bounds()` gives a lower and an upper bound on
#' \eqn{P(aX + bY \le s)}{P(aX + bY <= s)} for each total `s`, with weights
#' `weights = c(a, b)`: the sum \eqn{X + Y} by default, a portfolio, or a
#' spread \eqn{X - Y}.
#'
#' A negative weight reverses a margin: the copula of \eqn{(X, -Y)} is
#' \eqn{u - C(u, 1 - v)}, known at the reflected grid points \eqn{1 - v}, and
#' that of \eqn{(-X, Y)} is \eqn{v - C(1 - u, v)}; a positive weight scales
#' a margin. So the bounds below, stated for \eqn{X + Y}, serve every pair of
#' non-zero weights.
#'
#' Write \eqn{q_X}{qX} and \eqn{q_Y}{qY} for the quantile functions of the
#' margins and \eqn{p_Y}{pY} for \eqn{Y}'s distribution function (the
#' arguments `qx` and `py` of the older form). With
#' \eqn{(X, Y) = (q_X(U), q_Y(V))}{(X, Y) = (qX(U), qY(V))} for a pair
#' \eqn{(U, V)} distributed by the copula, the event \eqn{X + Y \le s}{X + Y <= s}
#' is the region of the unit square below the non-increasing curve
#' \eqn{v = h(u) = p_Y(s - q_X(u))}{v = h(u) = pY(s - qX(u))}.
#'
#' @section The fast method:
#' Two bounds are computed and the tighter of each kind is returned:
#'
#' * Cell masses. Values of a copula on the grid fix the probability mass of
#'   every cell between neighbouring grid points, the borders of the unit
#'   square included. The cells that lie wholly below the curve (their top
#'   at most \eqn{h} at their right edge) give a lower bound, the cells that
#'   reach below it (their bottom below \eqn{h} at their left edge) an upper
#'   bound.
#' * Rectangles. For every \eqn{u} in (0, 1), with \eqn{x = q_X(u)}{x = qx(u)}
#'   and \eqn{w = h(u)}, the event holds \eqn{\{X \le x, Y \le s - x\}}{{X <= x, Y <= s - x}}
#'   and misses \eqn{\{X \ge x, Y > s - x\}}{{X >= x, Y > s - x}}, so
#'   \deqn{\sup_u L(u, w) \le P(X + Y \le s) \le \inf_u \left(u + w - L(u, w)\right),}{sup L(u, w) <= P(X + Y <= s) <= inf (u + w - L(u, w)),}
#'   with \eqn{L} the pointwise lower bound of [lower_limit()]. With \eqn{L}
#'   replaced by \eqn{\max(u + v - 1, 0)}{max(u + v - 1, 0)} these are the
#'   classical dependency bounds of Makarov (1981), Frank, Nelsen and
#'   Schweizer (1987) and Williamson and Downs (1990). The supremum and
#'   infimum are taken over a finite set of \eqn{u}, which keeps both bounds
#'   valid: the grid points, the multiples of `1 / n` and the points
#'   \eqn{2^{-k}}{2^-k} and \eqn{1 - 2^{-k}}{1 - 2^-k} for \eqn{k = 1, \dots, 40}{k = 1, ..., 40},
#'   for the tails. In the tails these bounds beat the cell masses.
#'
#' Both hold for every copula that takes the known values, with any margins,
#' continuous or not, but they are not the best possible: on a grid of
#' deciles they can be a quarter wider than the sharp bounds, and wider
#' still where the curve runs through grid points.
#'
#' @section The sharp method:
#' The sharp bounds are the least and the most probability of the event
#' over all copulas that take the known values. `method = "sharp"`
#' brackets them with linear programs over the masses of the cells of a
#' lattice: the grid points, the multiples of `1 / resolution`, and a few
#' points closing in on each grid point, in each coordinate. The masses are
#' non-negative, each lattice row and column holds its width, and the cells
#' between neighbouring grid points hold the mass that the known values fix.
#'
#' * `lower` and `upper` (outer form): the least mass of the cells wholly
#'   inside the event and the most mass of the cells that reach into it.
#'   Every copula that takes the known values gives the cells such masses,
#'   so these bound its probability of the event; each is combined with the
#'   fast method's bound (the tighter is kept), so they are never wider than
#'   the fast bounds.
#' * `lower_attained` and `upper_attained` (inner form): the least and the
#'   most probability of the event among the lattice's checkerboard copulas
#'   (each cell's mass spread evenly over it) that take the known values,
#'   with the curve taken over eighths of a lattice column as a step
#'   function on the side that keeps them on the safe side: some copula that
#'   takes the known values has a probability of at most `lower_attained`
#'   and one of at least `upper_attained`.
#'
#' So the sharp lower bound lies in `[lower, lower_attained]` and the sharp
#' upper bound in `[upper_attained, upper]`; both brackets close as
#' `resolution` grows (at the default, for normal margins and grids of
#' deciles or quintiles, they are below 0.005 wide). Only the cells between
#' grid points that the curve crosses enter the programs: the others add
#' their mass, or nothing, whatever their cells hold. The programs are
#' solved with GLPK through the package 'Rglpk' (in Debian,
#' `r-cran-rglpk`), four for each total. A program that GLPK cannot solve,
#' with and without its presolver, counts at its widest value (none of the
#' crossed cells' mass in the event, or all of it), so the result stays a
#' bound, no tighter there than the fast one. Time grows about as the square of
#' `resolution` divided by the number of grid points. Bounds on the
#' distribution of a sum as the values of optimisation problems over joint
#' distributions, with their dual, go back to Rüschendorf (1982); Embrechts
#' and Puccetti (2006) treat functions of dependent risks in this way.
#'
#' @section Margins:
#' `margins` takes one margin for both risks or a list of two, each a
#' sample, the name of a distribution or its functions, as [margin()]
#' describes; a sample's quantile and distribution functions agree, so no
#' quantile type needs choosing. The older form, `qx` and `py` given by
#' name, is deprecated and still taken for this version, with a warning: X's
#' quantile function and Y's distribution function. A distribution
#' function given as `qx` (an [ecdf()], or `pnorm`) or a quantile function as
#' `py` is refused. With a negative weight on \eqn{Y} given by functions
#' (other than a continuous distribution named, such as `"norm"`),
#' \eqn{P(Y < y)} is taken as the distribution function a few units in the
#' last place below \eqn{y}; for a sample it is exact.
#'
#' For a grid from [empirical_grid()], `margins` may be left out: the grid's
#' own sample gives them, and each bootstrap replicate uses the margins of
#' its own resample (the same draw as its grid), so that the intervals
#' include the margins' sampling error. Margins given explicitly, even the
#' sample itself, are held fixed across the replicates, and only the grid
#' varies: in a tail, where the bounds depend on the margins alone, such an
#' interval has no width there. Grids without a sample ([table_grid()],
#' [value_grid()]) need `margins`.
#'
#' When the grid is estimated from a sample ([empirical_grid()]), the bounds
#' are estimates of the bounds for the population's copula, not bounds that
#' hold with certainty.
#'
#' @section Coverage with the sample's margins:
#' How often the 95% intervals (`interval = "points"`) reached past the ends
#' of the population's identified set (that of the true margins and the
#' population copula's values at the same grid points) in a simulation
#' (`bench/coverage-margins.R` in the sources: Student t(4) margins, a
#' Clayton(2) copula, 250, 1000 and 5000 pairs, 150 samples of each with
#' 100 replicates, the deciles and the deciles with tail points 0.01, 0.025,
#' 0.05, 0.95, 0.975, 0.99). With the grid's own margins, resampled with it,
#' each end was held in 87% to 100% of samples for the VaR at 0.95 and for
#' \eqn{P(X + Y \le s)}{P(X + Y <= s)} at \eqn{s = \pm 4}{s = -4, 4}, and
#' both ends together in 83% to 99%; with the sample given as `margins`,
#' held fixed, each end was held in as few as 23% of samples (both ends
#' together: 6% to 89%). The bootstrap does not reach 95% everywhere: the
#' upper end of the VaR at 0.95 with the deciles was held in 87% to 89% of
#' samples, and the upper end of the VaR at 0.99, which depends on the
#' margins' quantiles beyond 0.99, in 57% of samples of 250 pairs, 81% of
#' 1000 and 87% of 5000 with the tail points (85%, 77% and 87% with the
#' deciles; 19% to 41% with margins held fixed). Treat the intervals of
#' extreme quantiles from a few thousand pairs or fewer as too short.
#'
#' @section Grid points and the tails:
#' In the tails of the sum the bounds depend on the copula near the corner
#' where both risks are small (or large, for the upper tail), which a grid
#' whose first point is 0.1 leaves open: see [tail_points()] for grid points
#' that resolve a tail and a measured example.
#'
#' @param s Totals, a numeric vector.
#' @param grid A value grid whose values a copula can take (see
#'   [value_grid()]), with margins strictly ascending in \[0, 1\] and a corner
#'   of at least 1, as [value_grid()] and [empirical_grid()] return it.
#' @param qx,py Deprecated, the older form of the margins, when `margins`
#'   is not given: the quantile function of \eqn{X} (a vectorised function
#'   that maps probabilities in \[0, 1\] to non-decreasing numbers, such as
#'   `qnorm`) and the distribution function of \eqn{Y} (such as `pnorm` or
#'   `ecdf(y)`), given by name, with a warning. Before version 0.3.0 they
#'   came third and fourth; since 0.4.0 two functions in those positions are
#'   refused with an error that says what to write.
#' @param margins The margins of \eqn{X} and \eqn{Y}: one margin for both or
#'   a list of two, each a numeric sample, the name of a distribution
#'   (`"norm"`, or `list("norm", list(mean = 0, sd = 2))`) or
#'   `list(p = , q = )`; see [margin()]. Held fixed across bootstrap
#'   replicates. Not needed for a grid from [empirical_grid()], whose own
#'   sample, resampled with each replicate, gives them (see "Margins").
#' @param rectangle_resolution The rectangle bound's resolution: the
#'   multiples of `1 / rectangle_resolution` are among its points.
#' @param n Deprecated: the former name of `rectangle_resolution`, accepted
#'   with a warning.
#' @param weights The weights `c(a, b)` of \eqn{X} and \eqn{Y}, two finite
#'   non-zero numbers; or a matrix of two columns of them, one row per
#'   portfolio, for several portfolios in one call: the result then has one
#'   block of rows per portfolio, named after its row (or its number), each
#'   equal to the call with that row alone, and the attribute `"weights"`.
#' @param loss `FALSE` (the default) bounds the weighted sum
#'   \eqn{aX + bY}{a X + b Y} itself; `TRUE` bounds the loss of the
#'   position, \eqn{L = -(aX + bY)}{L = -(a X + b Y)}, so that for returns
#'   held long (positive weights) the Value-at-Risk and the expected
#'   shortfall at levels such as 0.99 are the loss's upper-tail measures,
#'   positive numbers as they are reported. The result then carries the
#'   attribute `"loss"`, which says so in its print.
#' @param method `"fast"` (the default) for the cell-mass and rectangle
#'   bounds, `"sharp"` for the linear programs, which need 'Rglpk'.
#' @param resolution The sharp method's lattice: the multiples of
#'   `1 / resolution` are among its points. A whole number from 2 to 10000;
#'   the default, 400, is that of [sum_quantile_bounds()] too
#'   ([sum_shortfall_bounds()] takes 100, for the reason its page gives).
#' @inheritParams interval_arguments
#' @return A `length(s)` x 3 matrix (one such block per portfolio for a
#'   matrix of `weights`) with columns `"s"`, `"lower"` and
#'   `"upper"`; with `method = "sharp"` two more, `"lower_attained"` and
#'   `"upper_attained"`, as described above; for a grid with bootstrap
#'   replicates two more, `"ci_lower"` and `"ci_upper"`, a confidence
#'   interval for the points of the range (`"cs_lower"` and `"cs_upper"`
#'   with `interval = "set"`, a confidence set for the whole range) of the probability over the copulas that take
#'   the population's values at the grid points (see
#'   [bootstrap_intervals]).
#' @references
#' Makarov, G. D. (1981). Estimates for the distribution function of a sum of
#' two random variables when the marginal distributions are fixed. *Theory
#' of Probability and its Applications* 26(4), 803–806.
#'
#' Frank, M. J., Nelsen, R. B. and Schweizer, B. (1987). Best-possible bounds
#' for the distribution of a sum — a problem of Kolmogorov. *Probability
#' Theory and Related Fields* 74(2), 199–211.
#'
#' Williamson, R. C. and Downs, T. (1990). Probabilistic arithmetic I:
#' numerical methods for calculating convolutions and dependency bounds.
#' *International Journal of Approximate Reasoning* 4(2), 89–158.
#'
#' Embrechts, P. and Puccetti, G. (2006). Bounds for functions of dependent
#' risks. *Finance and Stochastics* 10(3), 341–352.
#'
#' Rüschendorf, L. (1982). Random variables with maximum sums. *Advances in
#' Applied Probability* 14(3), 623–632.
#' @seealso [sum_quantile_bounds()] for the quantiles of the sum.
#' @examples
#' # Two standard normal risks, independent, with the copula known at the
#' # deciles: P(X + Y <= s) is pnorm(s / sqrt(2)).
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' s <- c(-2, 0, 2)
#' cbind(sum_bounds(s, grid, margins = "norm"), true = pnorm(s / sqrt(2)))
#'
#' # The spread X - Y, normal with variance 2.
#' cbind(sum_bounds(s, grid, margins = "norm", weights = c(1, -1)),
#'       true = pnorm(s / sqrt(2)))
#'
#' # The loss of a long position in both, P(-(X + Y) <= s), for two
#' # portfolios at once.
#' sum_bounds(2, grid, margins = "norm", weights = rbind(even = c(1, 1), tilted = c(1, 3)),
#'            loss = TRUE)
#'
#' # Bracketing the sharp bounds (needs 'Rglpk').
#' if (requireNamespace("Rglpk", quietly = TRUE)) {
#'   sum_bounds(0, grid, margins = "norm", method = "sharp", resolution = 100)
#' }
#' @export
sum_bounds <- function(s, grid, margins = NULL, weights = c(1, 1), loss = FALSE,
                       method = c("fast", "sharp"), resolution = 400,
                       rectangle_resolution = 1000, level = 0.95,
                       interval = c("points", "set", "none"), qx = NULL, py = NULL, n = NULL) {
  warn_retired("sum_bounds", "distribution_bounds(s, margins, grid, ...)")
  older <- older_sum_form("sum_bounds", margins, weights, qx, py, n, rectangle_resolution)
  sum_bounds_fit(s, grid, margins, weights, loss, method, resolution, older$value, level,
                 interval, qx = qx, py = py, rectangle_arg = older$arg, env = parent.frame())
}

# The engine of the distribution bounds of two risks over a value grid,
# which distribution_bounds() calls: the totals `s`, the grid, the margins
# (NULL for a sample grid's own) and the weights (a matrix for several
# portfolios), in the positive-weight form of each portfolio, with the
# bootstrap replicates of the grid when it carries them. Returns the bare
# matrix of the help page of sum_bounds().
sum_bounds_fit <- function(s, grid, margins, weights, loss, method, resolution,
                           rectangle_resolution, level, interval, qx = NULL, py = NULL,
                           rectangle_arg = "rectangle_resolution", env = parent.frame()) {
  check_totals(s)
  method <- check_method(method)
  checks <- function() {
    check_rectangle_resolution(rectangle_resolution, rectangle_arg)
    check_resolution(resolution, method)
  }
  estimate <- function(grid, margins, b) {
    ordered <- canonical_pair(grid, margins)
    margins <- ordered$problem
    sum_bounds_estimate(as.double(s), ordered$grid, margins$qx, margins$py, rectangle_resolution,
                        method, resolution)
  }
  sum_portfolios(grid, margins, weights, loss, env, checks, estimate, level, interval,
                 range = c(0, 1), qx = qx, py = py)
}

# The bounds of sum_bounds() from one grid, in the positive-weight form.
sum_bounds_estimate <- function(s, grid, qx, py, n, method, resolution) {
  setting <- sum_setting(grid, qx, py, n)
  bounds <- sum_distribution_bounds(s, setting)
  fast <- cbind(s = s, lower = bounds$lower, upper = bounds$upper)
  if (method == "fast") return(fast)
  sharp <- sharp_bounds(s, sharp_setting(grid, qx, py, resolution))
  combine_sharp(fast, sharp)
}

# The tighter of the fast and the outer bounds, and the attained values,
# which lie between them.
combine_sharp <- function(fast, sharp) {
  lower <- pmax(fast[, "lower"], sharp[, "lower"])
  # The two may cross by a rounding error where both are exact.
  upper <- pmax(pmin(fast[, "upper"], sharp[, "upper"]), lower)
  cbind(fast[, "s", drop = FALSE], lower = lower, upper = upper,
        lower_attained = pmin(pmax(sharp[, "lower_attained"], lower), upper),
        upper_attained = pmax(pmin(sharp[, "upper_attained"], upper), lower))
}

# The sharp method at each total, the totals through run_over().
sharp_bounds <- function(s, setting, which = c("lower", "upper", "lower_attained", "upper_attained")) {
  out <- matrix(NA_real_, length(s), length(which), dimnames = list(NULL, which))
  if (length(s) == 0L) return(out)
  values <- run_over(as.list(s), function(total, k) {
    sharp_at_total(total, setting, which)
  }, label = "linear programs at the totals")
  out[] <- matrix(unlist(values, use.names = FALSE), length(s), length(which), byrow = TRUE)
  out
}
