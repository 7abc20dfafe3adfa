#' vantrelo: sharp bounds for a copula known on a grid
#'
#' A copula is known only at the points of a rectangular grid, for example at
#' the quantiles of both margins. Its value elsewhere is not determined, but it
#' is bounded, and [copula_bounds()] computes the bounds at any query points
#' ([lower_limit()] and [upper_limit()] are its low-level form).
#'
#' @section The value grid:
#' A value grid is a numeric matrix. Its last column holds the
#' first-coordinate grid points \eqn{u_1, \dots, u_m}{u[1], ..., u[m]}, its
#' last row the second-coordinate grid points
#' \eqn{v_1, \dots, v_n}{v[1], ..., v[n]}, its bottom-right element (the
#' corner) closes both margins, and element \eqn{(i, j)} of the others holds
#' the known value \eqn{C(u_i, v_j)}{C(u[i], v[j])}. [value_grid()] builds one
#' from the grid points and the values.
#'
#' @section The bounds:
#' Write \eqn{(d)^+ = \max(d, 0)}{pos(d) = max(d, 0)} for the positive part.
#' A copula \eqn{C} is non-decreasing in each argument and grows by at most
#' the growth of each argument: \eqn{|C(u, v) - C(x, y)| \le |u - x| + |v -
#' y|}{|C(u, v) - C(x, y)| <= |u - x| + |v - y|}. A known value at a grid
#' point \eqn{(x, y)} therefore implies
#' \deqn{C(u, v) \ge C(x, y) - (x - u)^+ - (y - v)^+}{C(u, v) >= C(x, y) - pos(x - u) - pos(y - v)}
#' and
#' \deqn{C(u, v) \le C(x, y) + (u - x)^+ + (v - y)^+.}{C(u, v) <= C(x, y) + pos(u - x) + pos(v - y).}
#' For a query point the bounds from the grid points of its cell (the one or
#' two grid rows and columns around it) are folded into the tightest one and
#' combined with the Fréchet–Hoeffding limits
#' \eqn{W(u, v) = \max(u + v - 1, 0)}{W(u, v) = max(u + v - 1, 0)} and
#' \eqn{M(u, v) = \min(u, v)}{M(u, v) = min(u, v)}, which hold for every
#' copula.
#'
#' @section When the bounds are sharp:
#' When the known values are those of a genuine copula and the grid points are
#' ascending, the bounds are the best possible: at every query point some
#' copula that takes the known values attains the lower bound, and some other
#' one the upper bound. They are the improved Fréchet–Hoeffding bounds of
#' Nelsen et al. (2004) and Tankov (2011) for a copula prescribed on a grid.
#' At the grid points both bounds equal the known value; in between they are
#' piecewise linear. Further grid points can only tighten them.
#'
#' On a full grid (grid points in \[0, 1\], corner 1: every grid the builders
#' make) the two pointwise bounds are themselves copulas that take the known
#' values. So the bounds on every quantity that is increasing in the
#' pointwise order of copulas are attained too: Spearman's rho and Gini's
#' gamma (linear in the copula), Blomqvist's beta (its value at one point)
#' and Kendall's tau (increasing in the concordance order) in
#' [association_bounds()], and Pearson's correlation for fixed margins in
#' [correlation_bounds()] (by Hoeffding's identity). The distribution of a
#' sum is not such a quantity: [distribution_bounds()] says how near its bounds are.
#'
#' @section Argument names:
#' Across the package `u` and `v` are coordinates in the unit square: in the
#' grid builders ([value_grid()], [empirical_grid()]) the grid points, in
#' [copula_bounds()] and [lower_limit()] the query points, where the bounds
#' are wanted. `grid` is always a value grid, `margins` always the
#' distributions of the two variables (see [margin()]), never the grid
#' points. `n` is a number of points (along each side of the picture, or
#' along the path, in [plot_bounds()]), and `resolution` or
#' `rectangle_resolution` a lattice: the multiples of `1 / resolution` are
#' among its points. `weights` are always the coefficients of a sum of
#' risks, `case_weights` the weights of the cases of a sample, and `loss`
#' says whether a sum's bounds are those of the position or of its loss.
#' `level` and `interval` choose the confidence statement of every function
#' that reports bounds for a grid with bootstrap replicates (see
#' [bootstrap_intervals]). An argument renamed in version 0.3.0 (`n` of
#' [sum_bounds()], now `rectangle_resolution`) is still accepted under its
#' old name, with a warning.
#'
#' @section Errors:
#' Errors name the argument as it was written, come from the function that
#' was called (not from a helper inside it) and, where the mistake is a
#' common one, say what to write instead: a table where a grid is wanted
#' suggests [table_grid()], a sample [empirical_grid()].
#'
#' Every error of the package's R functions has the class
#' `"vantrelo_error"` and, before it, one saying its kind:
#' `"vantrelo_error_argument"` (an argument of the wrong type, length,
#' range or choice), `"vantrelo_error_data"` (data that cannot be read as
#' asked), `"vantrelo_error_grid"` (a layout that is no value grid, or
#' known values that no copula takes), `"vantrelo_error_margin"` (a margin
#' that cannot be evaluated or is no distribution), `"vantrelo_error_solver"`
#' (a linear program the solver cannot solve) and
#' `"vantrelo_error_too_long"` (an argument longer than the compiled code
#' can count). Warnings have the class `"vantrelo_warning"` and one of
#' their kind in the same way, such as `"vantrelo_warning_deprecated"`. So
#' a caller can catch one kind with
#' `tryCatch(..., vantrelo_error_grid = function(e) ...)` whatever the
#' wording of its message. The failures of [lower_limit()] and
#' [upper_limit()] are those of the compiled routines, as their page says.
#'
#' @section What a user does, and with which function:
#' Know a copula at some points, and bound it elsewhere:
#' * [value_grid()]: a value grid from known values or a copula function,
#'   checked to hold values that a copula can take; [value_grid_object]
#'   for its printing, accessors ([grid_points()], [grid_values()]) and
#'   `plot()`.
#' * [known_values()]: a copula known at scattered points, on a grid with
#'   missing cells, or within intervals (also from [value_grid()] with `NA`
#'   cells and [table_grid()] with suppressed cells), checked by a program
#'   that some copula takes the values.
#' * [copula_bounds()]: the bounds at any query points, closed-form or sharp
#'   among copulas; [lower_limit()] and [upper_limit()], the compiled
#'   routines themselves.
#' * [plot_bounds()]: pictures of the bounds over the unit square and along
#'   a path.
#'
#' Start from data:
#' * [empirical_grid()]: the value grid of a sample's empirical checkerboard
#'   copula, with `replicates` for confidence intervals (see
#'   [bootstrap_intervals]); [tail_points()] for grid points that resolve a
#'   tail; [with_fitted_tails()] and [grid_tail_fits()] for generalised
#'   Pareto tails of its margins.
#' * [table_grid()]: the value grid of a two-way table of ordinal data,
#'   where the latent pair's copula is known exactly on a grid.
#' * [pairwise_grids()]: the grids of every pair of a sample's columns.
#' * [resampling_plan()]: the bootstrap resamples of a sample's rows (or a
#'   table's multinomial draws), drawn once and given as `replicates` to
#'   the grid builders, so that several grids of one sample share them.
#'
#' Bound measures of association:
#' * [association_bounds()]: Spearman's rho, Gini's gamma, Blomqvist's beta
#'   and Kendall's tau, of a grid or of every pair of a data frame's items.
#' * [correlation_bounds()]: Pearson's correlation for given margins, such
#'   as the latent correlation of two ordinal variables.
#' * [reliability_bounds()]: a scale's mean inter-item latent correlation
#'   and standardised alpha, from an item set's pairwise bounds.
#'
#' Bound the risk of a sum of risks, whatever is known of their dependence
#' (a value grid of two, pairwise grids of three or four, or nothing):
#' * [distribution_bounds()], [quantile_bounds()] (Value-at-Risk) and
#'   [shortfall_bounds()] (expected shortfall), one result class with
#'   `print()`, `summary()`, `as.data.frame()` and `plot()`
#'   ([plot.vantrelo_risk_bounds()]); the margins in any form [margin()]
#'   takes (`margin(x, tails = )` for generalised Pareto tails fitted to a
#'   sample; [tail_margin()], its older form, is deprecated), with the
#'   methods the engines use, [margin_quantile()], [margin_distribution()],
#'   [margin_tail_integral()] and [margin_mean()].
#' * Deprecated, for one version: [sum_bounds()], [sum_quantile_bounds()],
#'   [sum_shortfall_bounds()], [portfolio_bounds()],
#'   [portfolio_quantile_bounds()], [portfolio_shortfall_bounds()],
#'   [plot_sum_bounds()] and [plot_portfolio_bounds()], which give the
#'   fronts' numbers with a warning (`options(vantrelo.warn_deprecated =
#'   FALSE)` silences it while code is moved over); their pages describe the
#'   engines the fronts call.
#'
#' `vignette("sample")` walks the road from a sample to these on a real
#' data set, with confidence intervals for its population;
#' `vignette("ordinal")` bounds the latent correlation of a cross-table of
#' two ordinal variables; `vignette("returns")` the risk of a book of
#' stock indices.
#'
#' @references
#' Nelsen, R. B., Quesada-Molina, J. J., Rodríguez-Lallena, J. A. and
#' Úbeda-Flores, M. (2004). Best-possible bounds on sets of bivariate
#' distribution functions. *Journal of Multivariate Analysis* 90(2), 348–358.
#' \doi{10.1016/j.jmva.2003.09.002}
#'
#' Tankov, P. (2011). Improved Fréchet bounds and model-free pricing of
#' multi-asset options. *Journal of Applied Probability* 48(2), 389–403.
#' \doi{10.1239/jap/1308662634}
#'
#' Nelsen, R. B. (2006). *An Introduction to Copulas*, 2nd edition. Springer,
#' New York.
#'
#' @examples
#' # The Clayton copula known at the quintiles.
#' clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
#' q <- c(0.2, 0.4, 0.6, 0.8)
#' grid <- value_grid(q, q, clayton)
#' t <- c(0.1, 0.3, 0.5, 0.7, 0.9)
#' cbind(copula_bounds(t, t, grid), copula = clayton(t, t))
#' @keywords internal
#' @useDynLib vantrelo, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
