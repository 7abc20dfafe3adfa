#' Bounds on Pearson's correlation from a value grid and the margins
#'
#' Gives the lower and upper bound on Pearson's correlation of
#' \eqn{(X, Y) = (F^{-1}(U), G^{-1}(V))}{(X, Y) = (qF(U), qG(V))} over all
#' copulas of \eqn{(U, V)} that take the known values of the grid, with the
#' margins \eqn{F} and \eqn{G} given. With the default standard normal
#' margins and the grid of a cross-table of two ordinal variables
#' ([table_grid()]), this is the range of the latent correlation that the
#' table allows when the latent pair is not assumed to be bivariate normal,
#' beside the polychoric correlation, which assumes it.
#'
#' By Hoeffding's identity,
#' \deqn{\mathrm{Cov}(X, Y) = \int\int \left(C(F(x), G(y)) - F(x) G(y)\right) dx\,dy,}{Cov(X, Y) = int int (C(F(x), G(y)) - F(x) G(y)) dx dy,}
#' which is increasing in \eqn{C} point by point, and the margins fix the
#' standard deviations; so the same integral of the pointwise lower and
#' upper bounds ([lower_limit()], [upper_limit()]) bounds the correlation.
#'
#' @section Computation:
#' After the change of variables \eqn{u = F(x)}, \eqn{v = G(y)} and an
#' integration by parts in each variable, the integral of a bound \eqn{B}
#' becomes \eqn{\int\int F^{-1}(u) G^{-1}(v)\,dB(u, v)}{int int qF(u) qG(v) dB(u, v)}
#' minus the product of the means. Inside each cell between neighbouring
#' grid points each bound is the maximum (lower) or minimum (upper) of four
#' affine pieces with gradients in \eqn{\{0, 1\}^2}{{0, 1}^2}, so the measure
#' \eqn{dB} has no density: it lies on the segments of slope 1 and -1 where
#' the piece with gradient (1, 0) meets the piece with gradient (0, 1) or
#' the constant one meets the piece with gradient (1, 1), with weight 1 per
#' unit of \eqn{v} (negative for segments of the wrong direction). The
#' segments are found exactly, and the integral along each is computed by
#' Gauss-Legendre quadrature of order 10 on pieces graded towards the
#' borders of the unit square (each piece no longer than its distance to
#' the nearest point where a quantile function is infinite), split at the
#' jumps of a sample's quantile function, where it is exact; the pieces
#' that reach a border where a quantile function is infinite are integrated
#' by [stats::integrate()]. Raising the order of the rule changes the result
#' by no more than rounding; against a brute-force integration of the
#' pointwise bounds (nested adaptive quadrature of Hoeffding's integral) it
#' agrees to better than 1e-6, the brute force's own accuracy (see
#' `bench/ordinal.R`). For sample margins the result is exact up to
#' rounding.
#'
#' The means and standard deviations are those of the margins: exact for a
#' sample (its empirical distribution, with divisor \eqn{n}), from the
#' quantile function by [stats::integrate()] otherwise. A margin whose
#' quantile function grows in a tail like \eqn{p^{-a}} with
#' \eqn{a \ge 1/2}{a >= 1/2} (the Cauchy distribution, Student's t with at
#' most 2 degrees of freedom) has no finite variance and is refused, and so
#' is a discrete distribution given by name or functions (give a sample of
#' it instead).
#'
#' Every integral is taken in standard units: a margin's quantile function
#' is centred on its mean and divided by its standard deviation before the
#' products are formed, so the bounds come out as correlations directly,
#' with no difference of large products to cancel; and a distribution's
#' moments are integrated in its own scale (centred on its median, divided
#' by its interquartile range, over \eqn{p = \Phi(z)}{p = pnorm(z)}, which
#' tames tails such as a lognormal's), a sample's after dividing by its
#' largest magnitude. So the bounds do not change, to rounding, when a
#' margin \eqn{X} is replaced by \eqn{a + bX}{a + b X} with \eqn{b > 0}, for
#' any location and scale within the doubles' range (the digits a location
#' far from 0 leaves to the sample's spread are all that is lost). On a
#' value grid built with `check = FALSE` whose pointwise bounds cross (see
#' [association_bounds()]), both ends are `NA` with a warning; otherwise they
#' lie in \[-1, 1\] and in order.
#'
#' @section What the interval is:
#' The bounds are valid whatever the grid. When the pointwise bounds are
#' themselves copulas, they are attained: the lower end is the correlation
#' under the lower pointwise bound, which takes the known values, and the
#' upper end likewise, and since the correlations of the copulas that take
#' the known values form an interval (the set of those copulas is convex and
#' the correlation is linear in the copula), the interval is exactly the set
#' of correlations compatible with the grid. The pointwise bounds have been
#' checked to be 2-increasing, hence copulas, on full grids of a copula's
#' values (grid points strictly inside (0, 1) in both margins and corner 1,
#' as [table_grid()] builds them) in the package's tests. For a grid
#' estimated from a sample, the interval is an estimate of the population's
#' interval; `replicates` on the grid give a confidence interval for it.
#'
#' @section Margins:
#' For a grid from [empirical_grid()], `margins = NULL` (the default) takes
#' the margins of the grid's own sample: the bounds are then on the Pearson
#' correlation of the pairs' values, and each bootstrap replicate uses the
#' margins of its own resample, so that the interval includes their sampling
#' error. Margins given explicitly are held fixed across the replicates:
#' only the grid varies. For a grid without a sample ([table_grid()],
#' [value_grid()]) the default is standard normal margins, the latent
#' correlation.
#'
#' @section Several variables:
#' Given a data frame of several variables instead of a grid (the
#' data-frame method), the bounds of every pair of columns come as an
#' object of class `"item_bounds"` (see [item_bounds]) whose matrices
#' `lower` and `upper` are named by the columns, as polychoric correlation
#' matrices are. Each column is read by one rule, and `columns` says which
#' and why: an ordered factor by its levels' order and logical values as
#' FALSE < TRUE, both as categories; a numeric column of whole numbers with
#' at most `max_categories` distinct values (10 by default: item codes, up
#' to the ten points of the widest rating scales in common use) as
#' categories too, as the codes of ordinal items are; any other numeric
#' column is cut at the quantile levels `numeric_as` (the deciles by
#' default), each level that falls inside a tie block moved to the nearer
#' cumulative share of the column's distinct values, so that without ties
#' nothing moves. `numeric_as = "categories"` makes every numeric column
#' categories. So every grid point is one where the sample identifies the
#' copula: a bound never rests on how a checkerboard copula breaks ties. A
#' pair of two category columns gets the grid of [table_grid()], any other
#' pair the grid of [empirical_grid()] at those levels and at the cumulative
#' shares of a category column's classes (each replicate at its own
#' resample's). An unordered factor or text is an error naming the column.
#' `margins` serves for every column: standard normal by default (the
#' latent correlations), or `"sample"`, each column's own sample (the
#' values in the pair's complete rows, resampled with the rows in each
#' replicate): bounds on the Pearson correlation of the scores themselves.
#'
#' A column with no values or a single one, or a pair of columns with no
#' complete pair or with a single value in the complete pairs, leaves its
#' entries `NA`, with the reason in `problems` (and in `columns$problem`)
#' and one warning (class `"vantrelo_bad_items"`) naming them; every other
#' entry is as without it. Other missing values are an error naming the
#' columns that hold them unless `na.rm = TRUE`, which drops them pair by
#' pair: each entry uses the rows complete in its two columns, and the
#' result's `pairs` says how many.
#'
#' With `estimate = TRUE` the polychoric correlation of every pair of
#' columns read as categories, `psych::polychoric(x, smooth = FALSE, global = FALSE)$rho`
#' on their codes (Olsson, 1979; tetrachoric for two binary items), comes
#' beside the bounds as `estimate`, with `outside` flagging the pairs where
#' it falls outside them (`NA` for other pairs). The estimate assumes the
#' latent pair bivariate normal and picks one point; the bounds hold for
#' every latent pair with these margins whose copula takes the table's
#' values. An estimate outside the bounds says that the bivariate normal
#' pair the estimate describes does not take the table's copula values
#' (the bounds are sharp); the intervals, with replicates, show how far
#' sampling error alone may carry the bounds.
#'
#' With `replicates = B`, the rows are resampled `B` times before the loop
#' over pairs: the `b`-th resample is the `b`-th column of
#' `matrix(sample.int(n, n * B, replace = TRUE), n)`, `n` the number of
#' rows, and every pair takes from it its rows complete in both columns.
#' So with the same seed (`set.seed()` before each call), the entries for
#' columns `i` and `j` are those of `correlation_bounds(data[c(i, j)], ...)`
#' with the same other arguments; all pairs share the same resamples of
#' the rows. The pairs run through the package's loop engine (see
#' [bootstrap_intervals]). The matrices bound each correlation separately;
#' not every matrix between them is a correlation matrix.
#'
#' @section Ties in a sample grid:
#' On a grid from [empirical_grid()] whose points fall inside tie blocks of
#' its sample, margins given explicitly make the bounds rest on the
#' checkerboard copula's values inside those blocks, which are its own way
#' of breaking the ties; a warning (class `"vantrelo_inside_ties"`) says so
#' (`options(vantrelo.warn_ties = FALSE)` silences it).
#' `empirical_grid(x, y, snap = TRUE)` gives the grid at the levels moved to
#' the cumulative shares, where the sample identifies the copula. With the
#' grid's own sample margins (the default) only those shares matter.
#'
#' @param x A value grid whose margins are strictly ascending in
#'   \[0, 1\] and whose corner is at least 1, as [table_grid()],
#'   [empirical_grid()] and [value_grid()] return it (called `grid` in the
#'   messages about it, and `grid = ` in a call still works); or a data
#'   frame of several variables (see "Several variables").
#' @param margins The margins of \eqn{X} and \eqn{Y}, in any of the forms
#'   described in [margin()]; one for both, or a list of two; held fixed
#'   across bootstrap replicates; or `"sample"`, the sample's own margins,
#'   resampled with each replicate. For a grid, `NULL` (the default) is the
#'   grid's own sample for a grid from [empirical_grid()] and standard
#'   normal margins otherwise (see "Margins"). For a data frame the default
#'   is `"norm"` (`NULL` means the same), the latent correlations.
#' @param level The confidence level, a number strictly between 0 and 1, for
#'   a grid that carries bootstrap replicates (or a data frame with
#'   `replicates`); without replicates the bounds come alone, whatever the
#'   level, so a default passed on never fails.
#' @param interval For a grid with replicates, which confidence statement:
#'   `"points"` (the default), an interval `ci_lower`, `ci_upper` that holds
#'   each point of the population's identified set, its ends included, with
#'   probability `level`; `"set"`, a confidence set `cs_lower`, `cs_upper`
#'   that holds the whole identified set with probability `level`; `"none"`,
#'   the estimated bounds alone. See [bootstrap_intervals]. For a data frame
#'   it chooses the matrices alike.
#' @param replicates For a data frame: the number of bootstrap resamples of
#'   its rows, 0 (the default) for none or at least 2, or a
#'   [resampling_plan()] of its rows, which every pair's grid shares.
#' @param numeric_as For a data frame: the quantile levels, strictly
#'   between 0 and 1, at which numeric columns that are not read as
#'   categories are cut (the deciles by default), each moved out of a tie
#'   block; or `"categories"`, every numeric column's distinct values its
#'   classes. Ordered factors and logical columns are always categories.
#' @param na.rm For a data frame: `TRUE` drops missing values pair by pair;
#'   `FALSE` (the default) makes them an error.
#' @param max_categories For a data frame: a numeric column of whole numbers
#'   with at most this many distinct values is read as categories; 0 cuts
#'   every numeric column at `numeric_as`.
#' @param estimate For a data frame: `TRUE` adds the polychoric estimate of
#'   every pair of category columns (needs the package 'psych'), each from
#'   its own two columns alone, as
#'   `psych::polychoric(pair, smooth = FALSE, global = FALSE, max.cat = )`
#'   with the cap from the pair's codes. A pair the routine fails on gets
#'   `NA` and its reason in `$problems`, with one warning; the bounds stand.
#'   The routine's warnings are kept in `$notes` and said in one warning.
#' @param ... For a grid, nothing: the data-frame arguments are refused.
#' @return For a grid: a 1 x 2 matrix with row `"pearson"` and columns
#'   `"lower"` and `"upper"`; for a grid with replicates, columns
#'   `"ci_lower"` and `"ci_upper"` follow (`"cs_lower"` and `"cs_upper"`
#'   with `interval = "set"`). For a data frame: an `"item_bounds"` object
#'   (see [item_bounds]), a list of the correlation matrices `lower` and
#'   `upper` (and, with replicates, `ci_lower` and `ci_upper`, or
#'   `cs_lower` and `cs_upper`), named by the columns; `pairs`, the integer
#'   matrix of the number of complete pairs each entry used (on the
#'   diagonal, each column's non-missing values); `columns`, a data frame
#'   saying how each column was read (`type`), by which rule (`rule`) and
#'   why (`why`), which grid it got (`grid`) and what makes it unusable
#'   (`problem`); with `estimate = TRUE`, `estimate` and `outside`; and
#'   `problems`, the pairs without bounds and why.
#' @references
#' Hoeffding, W. (1940). Masstabinvariante Korrelationstheorie. *Schriften
#' des Mathematischen Instituts und des Instituts für Angewandte Mathematik
#' der Universität Berlin* 5, 181–233.
#'
#' Olsson, U. (1979). Maximum likelihood estimation of the polychoric
#' correlation coefficient. *Psychometrika* 44(4), 443–460.
#'
#' Nelsen, R. B. (2006). *An Introduction to Copulas*, 2nd edition.
#' Springer, New York. Section 5.1.
#' @examples
#' # The latent correlation of fathers' and sons' occupational status.
#' grid <- table_grid(occupationalStatus)
#' correlation_bounds(grid)
#'
#' # With exponential margins instead.
#' correlation_bounds(grid, "exp")
#'
#' # A margin's location and scale do not change the bounds.
#' z <- qnorm(ppoints(50))
#' rbind(correlation_bounds(grid, z), correlation_bounds(grid, 1e8 + 1e-3 * z))
#'
#' # Several ordinal items at once, with intervals from 50 resamples.
#' set.seed(1)
#' latent <- matrix(rnorm(300), 100) %*% chol(matrix(c(1, 0.5, 0.3, 0.5, 1, 0.4,
#'                                                      0.3, 0.4, 1), 3))
#' items <- as.data.frame(apply(latent, 2, cut, c(-Inf, -1, 0, 1, Inf), labels = FALSE))
#' items$V1[2] <- NA
#' set.seed(2)
#' bounds <- correlation_bounds(items, replicates = 50, na.rm = TRUE)
#' bounds
#' bounds$columns
#' head(as.data.frame(bounds))
#'
#' # Integer codes of two binary items read as categories: the bounds hold
#' # the latent correlation 0.7.
#' set.seed(1)
#' z <- matrix(rnorm(4000), 2000) %*% chol(matrix(c(1, 0.7, 0.7, 1), 2))
#' correlation_bounds(data.frame(a = as.integer(z[, 1] > 0), b = as.integer(z[, 2] > 0.5)))
#'
#' # The sample's own margins: bounds on the Pearson correlation of the data.
#' correlation_bounds(empirical_grid(faithful))
#' @export
correlation_bounds <- function(x, margins, ...) {
  # The margins named in the generic, so that an error can name what the
  # user wrote for them.
  if (missing(x) && "grid" %in% names(match.call())) {
    return(with_grid_as_x(match.call(), parent.frame()))
  }
  UseMethod("correlation_bounds")
}

#' @rdname correlation_bounds
#' @export
correlation_bounds.default <- function(x, margins = NULL, level = 0.95,
                                       interval = c("points", "set", "none"), ...) {
  grid <- x
  env <- parent.frame()
  data_only(...)
  if (identical(margins, "sample")) {
    if (is.null(grid_sample_margins(grid))) {
      abort("`margins = \"sample\"` needs a grid from a sample (empirical_grid()).")
    }
    margins <- NULL
  }
  # A sample grid's own margins, resampled with it, unless margins are
  # given: those are held fixed for every replicate, whose grids can then be
  # bounded many at once.
  own <- is.null(margins) && !is.null(grid_sample_margins(grid))
  if (own) {
    return(with_replicates(grid, function(one, b) {
      correlation_of_grid(one, correlation_margins(grid_sample_margins(grid, b), env,
                                                   check = FALSE))
    }, level, interval, range = c(-1, 1)))
  }
  margins <- correlation_margins(if (is.null(margins)) "norm" else margins, env)
  if (any(vapply(margins$margins, function(m) is.null(m$sample), logical(1)))) warn_ties(grid)
  with_replicates(grid, function(one, b) correlation_of_grid(one, margins), level, interval,
                  range = c(-1, 1),
                  all_at_once = function(grids, b) correlation_of_grids(grids, margins))
}

# Both margins with their means and standard deviations.
correlation_margins <- function(margins, env, check = TRUE) {
  margins <- as_margins(margins, "margins", env)
  args <- if (identical(margins[[1L]], margins[[2L]])) c("margins", "margins") else
    c("margins[[1]]", "margins[[2]]")
  moments <- lapply(1:2, function(k) margin_moments(margins[[k]], args[k]))
  for (k in 1:2) {
    if (check && moments[[k]]$sd == 0) {
      abort(sprintf("`%s` must vary: a sample of one value has no correlation with anything.",
                    args[k]), "margin")
    }
  }
  standard <- lapply(1:2, function(k) standard_margin(margins[[k]], moments[[k]]))
  list(margins = margins, moments = moments, standard = standard)
}

# A margin in standard units, (X - mean) / sd, as the integrals below use
# it: E[X'Y'] of the standardised pair is the correlation itself, with no
# difference of large products left to cancel and no product of tiny or
# huge values to underflow or overflow.
standard_margin <- function(m, moments) {
  if (!is.null(m$sample)) {
    standard <- discrete_margin(moments$standard_sample, m$mass)
    standard$upper <- upper_tail_quantile(standard)
    return(standard)
  }
  list(q = moments$standard_q, upper = moments$standard_upper)
}

# The bounds on the correlation from one grid.
correlation_of_grid <- function(grid, margins) {
  if (!holds_copula_values(grid) && warn_crossing(grid_cells(grid, "grid"), grid)) {
    return(matrix(NA_real_, 1L, 2L, dimnames = list("pearson", c("lower", "upper"))))
  }
  bounds <- correlation_of_grids(list(grid), margins)
  matrix(c(bounds$lower, bounds$upper), 1L, 2L, dimnames = list("pearson", c("lower", "upper")))
}

# The same for many grids with the same margins, as list(lower = , upper =
# ), 1 x length(grids) matrices: the cells of all grids stacked, each step one
# vectorised pass over all of them. The margins are in standard units, so
# that E[XY] is the correlation.
correlation_of_grids <- function(grids, margins) {
  cells <- stacked_cells(grids)
  x <- margins$standard[[1L]]
  y <- margins$standard[[2L]]
  lower <- product_moment(cells, cells$lower, TRUE, x, y)
  upper <- product_moment(cells, cells$upper, FALSE, x, y)
  # Within [-1, 1] and in order, to rounding.
  r <- vapply(seq_along(lower), function(k) bounds_in_range(c(lower[k], upper[k]), -1, 1),
              numeric(2))
  list(lower = matrix(r[1L, ], 1L, dimnames = list("pearson", NULL)),
       upper = matrix(r[2L, ], 1L, dimnames = list("pearson", NULL)))
}

# E[XY] under a bound B, the integral of qF(u) qG(v) against the measure
# dB. In a cell, with s and r the distances from its left and bottom edges,
# B = ext(P(r), Q(r) + s), P = ext(A, C + r), Q = ext(B, D + r), and the
# piece of slope 1 in u starts (for the maximum) or ends (for the minimum)
# at s*(r) = min(max(P - Q, 0), w). Integrating by parts in u and then in v,
#   E[XY] = -/+ sum over cells of int qG(v) qF(left + s*(r)) ds*(r),
# the minus for the maximum. s* is piecewise linear in r with slopes in
# {-1, 0, 1}, changing only where P or Q changes piece or P - Q crosses 0
# or w. One value per grid of the stacked cells (see stacked_cells()).
product_moment <- function(cells, pieces, largest, x, y) {
  ext <- if (largest) pmax else pmin
  A <- pieces[, 1L]
  B <- pieces[, 2L]
  C <- pieces[, 3L]
  D <- pieces[, 4L]
  w <- cells$width
  h <- cells$height
  start <- function(r) pmin(pmax(ext(A, C + r) - ext(B, D + r), 0), w)
  breaks <- cbind(A - C, B - D, A - D, A - D - w, B - C, B - C + w)
  breaks[is.na(breaks)] <- 0
  breaks <- cbind(0, sort_rows(pmin(pmax(breaks, 0), h)), h)
  segments <- NULL
  for (k in seq_len(ncol(breaks) - 1L)) {
    r0 <- breaks[, k]
    r1 <- breaks[, k + 1L]
    s0 <- start(r0)
    s1 <- start(r1)
    sloped <- r1 > r0 & abs(s1 - s0) > (r1 - r0) / 2
    if (any(sloped)) {
      segments <- rbind(segments, cbind(grid = cells$grid[sloped],
                                        u = cells$left[sloped] + s0[sloped],
                                        v = cells$bottom[sloped] + r0[sloped],
                                        slope = sign(s1 - s0)[sloped],
                                        length = (r1 - r0)[sloped]))
    }
  }
  count <- length(cells$first)
  if (is.null(segments)) return(numeric(count))
  # Rounding may carry a segment a hair past the unit square, where a
  # quantile function is infinite.
  segments[, "u"] <- pmin(pmax(segments[, "u"], 0), 1)
  segments[, "v"] <- pmin(pmax(segments[, "v"], 0), 1)
  segments[, "length"] <- pmin(segments[, "length"], 1 - segments[, "v"],
                               ifelse(segments[, "slope"] < 0, segments[, "u"],
                                      1 - segments[, "u"]))
  along <- segment_integrals(segments, x, y)
  (if (largest) -1 else 1) * tabulate_sums(segments[, "grid"], segments[, "slope"] * along,
                                           count)
}

# The integrals over t in [0, length] of qF(u + slope t) qG(v + t), one per
# segment.
segment_integrals <- function(segments, x, y) {
  pieces <- segment_pieces(segments, x, y)
  total <- numeric(nrow(segments))
  integrand <- function(which, t) {
    # Rounding can carry a point onto or past a border, where a quantile
    # function is infinite or undefined; such points lie in a sliver no
    # wider than rounding, which the integral neglects.
    u <- segments[which, "u"] + segments[which, "slope"] * t
    v <- segments[which, "v"] + t
    out <- u > 0 & u < 1 & v > 0 & v < 1
    value <- numeric(length(t))
    value[out] <- x$q(u[out]) * y$q(v[out])
    value
  }
  # Closer to a border than rounding resolves counts as touching it.
  smooth <- pieces$left_distance > 1e-14 & pieces$right_distance > 1e-14
  if (any(smooth)) {
    graded <- graded_pieces(pieces[smooth, , drop = FALSE])
    rule <- gauss_legendre(10L)
    half <- (graded$b - graded$a) / 2
    t <- outer(graded$a + half, rep(1, length(rule$nodes))) + outer(half, rule$nodes)
    values <- integrand(rep(graded$segment, length(rule$nodes)), c(t))
    sums <- half * c(matrix(values, nrow(graded)) %*% rule$weights)
    total <- total + tabulate_sums(graded$segment, sums, nrow(segments))
  }
  if (any(!smooth)) {
    rough <- pieces[!smooth, , drop = FALSE]
    left <- rough$left_distance <= 1e-14
    right <- rough$right_distance <= 1e-14
    middle <- ifelse(left & right, (rough$a + rough$b) / 2, ifelse(left, rough$b, rough$a))
    from <- c(rough$a[left], rough$b[right])
    span <- c(middle[left] - rough$a[left], middle[right] - rough$b[right])
    which <- c(rough$segment[left], rough$segment[right])
    ends <- list(x = list(q = x$q, upper = x$upper), y = list(q = y$q, upper = y$upper))
    values <- end_integrals(segments[which, , drop = FALSE], from, span, ends)
    total <- total + tabulate_sums(which, values, nrow(segments))
  }
  total
}

# The integrals along segments from their ends `from`, where a quantile
# function may be infinite, over lengths `span` (negative: towards the
# left), one per row of `segments`, with t = end + span w^3 taming the
# singularity: q(p) ~ p^-a becomes w^(2 - 3a), bounded for the a < 2/3 of a
# finite variance, and a product of two such quantile functions is no worse
# than constant. A coordinate that reaches a border at its end is taken at
# its distance from the border, |span| w^3, which rounding near 1 would
# lose: through the upper-tail quantile function where it reaches 1. The
# rule is Gauss-Legendre's on pieces of w halving towards 0, where what
# remains of a singularity sits, down to 2^-32, beyond which the integrand's
# weight w^2 leaves less than rounding; all ends are taken together.
end_integrals <- function(segments, from, span, ends) {
  rule <- end_rule()
  cube <- rule$nodes^3
  # A row per end, a column per node.
  coordinate <- function(start, slope, margin) {
    at_end <- start + slope * from
    out <- matrix(0, length(from), length(cube))
    low <- at_end <= 1e-14
    high <- at_end >= 1 - 1e-14
    inside <- !low & !high
    if (any(low)) out[low, ] <- margin$q(outer(abs(span[low]), cube))
    if (any(high)) out[high, ] <- margin$upper(outer(abs(span[high]), cube))
    if (any(inside)) {
      out[inside, ] <- margin$q(pmin(pmax(at_end[inside] +
                                            outer(slope[inside] * span[inside], cube), 0), 1))
    }
    out
  }
  qx <- coordinate(segments[, "u"], segments[, "slope"], ends$x)
  qy <- coordinate(segments[, "v"], rep(1, length(from)), ends$y)
  product <- qx * qy
  # A quantile function is infinite only where its argument is 0 or 1,
  # which a span below the doubles' resolution reaches at every w: a point,
  # or a sliver of no measure.
  product[is.infinite(product) | is.nan(product)] <- 0
  out <- 3 * abs(span) * rowSums(product * rep(rule$weights * rule$nodes^2, each = length(from)))
  if (any(!is.finite(out))) {
    abort("The margins are too heavy-tailed for the integral of the bounds.", kind = "margin")
  }
  out
}

# The nodes and weights of end_integrals()' rule on [0, 1].
end_rule <- function() {
  rule <- gauss_legendre(8L)
  edges <- c(0, 2^-(32:1), 1)
  low <- edges[-length(edges)]
  half <- diff(edges) / 2
  list(nodes = c(outer(rule$nodes, half) + rep(low + half, each = length(rule$nodes))),
       weights = c(outer(rule$weights, half)))
}

# Each segment cut at the jumps of sample quantile functions along it, with
# each piece's distance (in t) to the nearest point outside it where a
# continuous margin's quantile function is infinite.
segment_pieces <- function(segments, x, y) {
  u <- segments[, "u"]
  v <- segments[, "v"]
  slope <- segments[, "slope"]
  len <- segments[, "length"]
  cuts <- list(cbind(seq_along(len), 0), cbind(seq_along(len), len))
  for (margin in list(list(m = x, start = u, slope = slope), list(m = y, start = v, slope = rep(1, length(len))))) {
    jumps <- margin$m$jumps
    if (length(jumps) == 0L) next
    ends <- cbind(margin$start, margin$start + margin$slope * len)
    low <- findInterval(pmin(ends[, 1L], ends[, 2L]), jumps) + 1L
    high <- findInterval(pmax(ends[, 1L], ends[, 2L]), jumps, left.open = TRUE)
    count <- pmax(high - low + 1L, 0L)
    if (sum(count) == 0) next
    which <- rep(seq_along(len), count)
    index <- sequence(count, low)
    t <- (jumps[index] - margin$start[which]) / margin$slope[which]
    cuts[[length(cuts) + 1L]] <- cbind(which, pmin(pmax(t, 0), len[which]))
  }
  cuts <- do.call(rbind, cuts)
  cuts <- cuts[order(cuts[, 1L], cuts[, 2L]), , drop = FALSE]
  same <- c(cuts[-1L, 1L] == cuts[-nrow(cuts), 1L], FALSE)
  segment <- cuts[same, 1L]
  a <- cuts[same, 2L]
  b <- cuts[which(same) + 1L, 2L]
  keep <- b > a
  segment <- segment[keep]
  a <- a[keep]
  b <- b[keep]
  # The values of t at which u or v reaches 0 or 1, for continuous margins.
  singular <- c(if (is.null(x$sample)) list(-u / slope, (1 - u) / slope),
                if (is.null(y$sample)) list(-v, 1 - v))
  nearest <- function(side) {
    distances <- lapply(singular, function(t) {
      t <- t[segment]
      if (side == "left") ifelse(t <= a, a - t, Inf) else ifelse(t >= b, t - b, Inf)
    })
    do.call(pmin, c(list(rep(Inf, length(segment))), distances))
  }
  data.frame(segment = segment, a = a, b = b, left_distance = nearest("left"),
             right_distance = nearest("right"))
}

# Pieces [a, b] graded towards both ends, so that no sub-piece is longer
# than its distance to the nearest singular point beyond the piece's ends:
# from an end at distance d, the points d (2^k - 1).
graded_pieces <- function(pieces) {
  len <- pieces$b - pieces$a
  grade <- function(distance) pmin(ceiling(log2(len / distance + 1)), 60)
  left <- grade(pieces$left_distance)
  right <- grade(pieces$right_distance)
  id <- seq_len(nrow(pieces))
  from_left <- rep(id, left)
  k <- sequence(left)
  points_left <- pieces$a[from_left] + pieces$left_distance[from_left] * (2^k - 1)
  from_right <- rep(id, right)
  k <- sequence(right)
  points_right <- pieces$b[from_right] - pieces$right_distance[from_right] * (2^k - 1)
  piece <- c(id, id, from_left, from_right)
  t <- c(pieces$a, pieces$b, points_left, points_right)
  t <- pmin(pmax(t, pieces$a[piece]), pieces$b[piece])
  order <- order(piece, t)
  piece <- piece[order]
  t <- t[order]
  next_same <- c(piece[-1L] == piece[-length(piece)], FALSE)
  a <- t[next_same]
  b <- t[which(next_same) + 1L]
  keep <- b > a
  data.frame(segment = pieces$segment[piece[next_same]][keep], a = a[keep], b = b[keep])
}


# Gauss-Legendre nodes and weights on [-1, 1], by the Golub-Welsch
# eigenvalue method.
gauss_legendre <- function(order) {
  k <- seq_len(order - 1L)
  off <- k / sqrt(4 * k^2 - 1)
  jacobi <- matrix(0, order, order)
  jacobi[cbind(k, k + 1L)] <- off
  jacobi[cbind(k + 1L, k)] <- off
  e <- eigen(jacobi, symmetric = TRUE)
  list(nodes = e$values, weights = 2 * e$vectors[1L, ]^2)
}
