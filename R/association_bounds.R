#' Bounds on measures of association from a value grid
#'
#' Gives the lower and upper bounds that the known values of a copula imply
#' for four measures of concordance: Spearman's rho, Gini's gamma,
#' Blomqvist's beta and Kendall's tau.
#'
#' Each measure is an increasing linear function of the copula:
#' \deqn{\rho_S = 12 \int_0^1\int_0^1 C(u, v)\,du\,dv - 3,}{rho = 12 int int C(u, v) du dv - 3,}
#' \deqn{\gamma = 4 \left[\int_0^1 C(t, t)\,dt + \int_0^1 C(t, 1 - t)\,dt\right] - 2,}{gamma = 4 [int C(t, t) dt + int C(t, 1 - t) dt] - 2,}
#' \deqn{\beta = 4 C(1/2, 1/2) - 1.}{beta = 4 C(1/2, 1/2) - 1.}
#' Every copula that takes the known values lies between the pointwise
#' bounds [lower_limit()] and [upper_limit()], so the same functional of the
#' lower and of the upper bound bounds the measure.
#'
#' The integrals are exact up to rounding, with no numerical quadrature:
#' inside each cell between neighbouring grid points (the borders of the unit
#' square included) each pointwise bound is the maximum (for the lower bound)
#' or the minimum (for the upper bound) of four affine functions of
#' \eqn{(u, v)}, with gradients \eqn{(0, 0)}, \eqn{(1, 0)}, \eqn{(0, 1)} and
#' \eqn{(1, 1)}, formed from the known values at the cell's corners and from
#' the Frechet-Hoeffding limits. Integrated over one coordinate in closed
#' form, such a function leaves a piecewise quadratic function of the other,
#' whose pieces are integrated exactly; along the two diagonals the bounds
#' are piecewise linear. The work is linear in the number of cells.
#'
#' @section Kendall's tau:
#' Kendall's tau is not linear in the copula,
#' \deqn{\tau = 1 - 4 \int_0^1\int_0^1 \frac{\partial C}{\partial u}\frac{\partial C}{\partial v}\,du\,dv,}{tau = 1 - 4 int int dC/du dC/dv du dv,}
#' but it is increasing in the pointwise (concordance) order of copulas
#' (Nelsen, 2006, Theorem 5.1.9), so when the two pointwise bounds are
#' themselves copulas, the tau of the lower bound and the tau of the upper
#' bound bound the tau of every copula that takes the known values, and are
#' attained by the bounds themselves. The pieces of the bounds have gradients
#' in \eqn{\{0, 1\}^2}{{0, 1}^2}, so the integrand is 1 where the piece with
#' gradient (1, 1) is the active one and 0 elsewhere; in each cell that
#' region is a rectangle with one corner cut off along a line of slope -1,
#' and its area is computed exactly.
#'
#' The row is given for grids whose values a copula takes: a value grid
#' that was checked (as [value_grid()], [empirical_grid()] and
#' [table_grid()] check their values), or a plain matrix, which is checked
#' here. For a value grid built with `check = FALSE` the bounds need not be
#' copulas, and the row is `NA`.
#'
#' @section Grids that are no copula's:
#' On a value grid built with `check = FALSE`, the pointwise bounds may
#' cross, as [copula_bounds()] warns: then no copula takes the values, there
#' is nothing to bound, and all the rows are `NA` with the same warning.
#' (The difference of the two bounds is convex in each cell, so the cells'
#' corners decide whether they cross anywhere.) Where they do not cross, the
#' bounds lie between the Fréchet–Hoeffding limits and the measures within
#' \[-1, 1\]; every result is kept within \[-1, 1\] and in order, to
#' rounding, on any grid.
#'
#' @section How sharp the bounds are:
#' On a full grid (grid points in \[0, 1\] and corner 1, as every grid the
#' builders make) whose known values are a copula's, the two pointwise
#' bounds are copulas themselves: they are 2-increasing, have uniform
#' margins and take the known values. (The package's tests check this on
#' fine lattices, to rounding, for random grids of samples' checkerboard
#' copulas and of ordinal tables, with and without ties; for a single known
#' point it is the result of Nelsen et al. (2004).) Spearman's rho and Gini's
#' gamma are linear and increasing in the copula, Blomqvist's beta is its
#' value at one point, and Kendall's tau is increasing in the pointwise
#' (concordance) order, so each bound is the measure of one of the pointwise
#' bounds: the bounds on all four measures are attained, the exact range of
#' the measure over the copulas that take the known values. They narrow as
#' the grid gets finer.
#'
#' @section From a sample:
#' For a grid from a sample ([empirical_grid()]) the bounds are those of the
#' sample's checkerboard copula, and estimates of the ends of the range the
#' population copula's values at the grid points leave open. A grid built
#' with bootstrap replicates adds the columns `ci_lower` and `ci_upper`: a
#' confidence interval at level `level` for the points of that range (with
#' `interval = "set"`, `cs_lower` and `cs_upper` for the whole range), from the
#' replicates' bounds (see [bootstrap_intervals] for the interval and its
#' coverage).
#'
#' @section With ties:
#' With ties in a sample, the bounds are on the measures of the sample's
#' checkerboard copula, which are not the tie-corrected coefficients that
#' `cor()` gives. The checkerboard copula's Spearman's rho is the mid-rank
#' coefficient `cor(x, y, method = "spearman")` shrunk by the factor
#' \eqn{\sqrt{(1 - \sum_i p_i^3)(1 - \sum_j q_j^3)}}{sqrt((1 - sum(p^3)) (1 - sum(q^3)))}
#' of the shares \eqn{p_i}{p}, \eqn{q_j}{q} of the distinct values, and its
#' Kendall's tau is \eqn{2 (n_c - n_d) / n^2}{2 (nc - nd) / n^2}, not tau-b
#' (Nešlehová, 2007). For `mtcars`' cylinders and gears, the checkerboard
#' copula's rho is -0.481 and its tau -0.322, while the mid-rank rho is
#' -0.564 and tau-b -0.513: a bound that holds the first pair need not hold
#' the second. To compare the bounds with a sample, compare them with the
#' checkerboard copula's own measures, which its grid at the cumulative
#' shares of all distinct values gives exactly (see [empirical_grid()] and
#' `vignette("sample", package = "vantrelo")`).
#'
#' @section Several variables:
#' Given a data frame of several variables, the bounds on one measure
#' (`measure`) of every pair of columns come as an `"item_bounds"` object
#' (see [item_bounds]), each column read by the rule of
#' [correlation_bounds()]'s data-frame form (ordered factors, logical
#' columns and whole numbers with at most `max_categories` distinct values
#' as categories, other numeric columns cut at `numeric_as`, moved out of
#' tie blocks), with the same resamples of the rows, the same treatment of
#' missing values and of unusable columns: the measures of the latent pair's
#' copula, each pair's bounds resting only on the copula's values at points
#' its sample identifies.
#'
#' On a grid from [empirical_grid()] whose grid points fall inside tie blocks
#' of its sample, the bounds rest on the checkerboard copula's values inside
#' them, its own way of breaking the ties, and a warning (class
#' `"vantrelo_inside_ties"`) says so; `empirical_grid(x, y, snap = TRUE)`
#' gives the grid at the cumulative shares instead, and
#' `options(vantrelo.warn_ties = FALSE)` silences the warning once its point
#' is taken (the measures are then those of the checkerboard copula).
#'
#' @param x A value grid, as [value_grid()] or [empirical_grid()] return
#'   it, whose margins are strictly ascending in \[0, 1\] and whose corner is
#'   at least 1, so that every point of the unit square has bounds (called
#'   `grid` in the messages about it, and `grid = ` in a call still works);
#'   or a data frame of several variables (see "Several variables").
#' @param replicates,numeric_as,na.rm,max_categories For a data frame: as in
#'   [correlation_bounds()].
#' @param measure For a data frame: which measure, `"spearman_rho"` (the
#'   default), `"gini_gamma"`, `"blomqvist_beta"` or `"kendall_tau"`.
#' @param ... For a grid, nothing: the data-frame arguments are refused.
#' @inheritParams interval_arguments
#' @return A 4 x 2 matrix with rows `"spearman_rho"`, `"gini_gamma"`,
#'   `"blomqvist_beta"` and `"kendall_tau"` and columns `"lower"` and
#'   `"upper"`; for a grid with replicates, columns `"ci_lower"` and
#'   `"ci_upper"` follow, the confidence interval for the points of the set
#'   of values between the population's bounds (or `"cs_lower"` and
#'   `"cs_upper"`, the confidence set for that whole set, with
#'   `interval = "set"`). For a data frame: an `"item_bounds"` object.
#' @references
#' Nešlehová, J. (2007). On rank correlation measures for non-continuous
#' random variables. *Journal of Multivariate Analysis* 98(3), 544–567.
#' \doi{10.1016/j.jmva.2005.11.007}
#'
#' Nelsen, R. B. (2006). *An Introduction to Copulas*, 2nd edition. Springer,
#' New York. Sections 5.1.2 (Spearman's rho) and 5.2 (Gini's gamma and
#' Blomqvist's beta), 5.1.1 (Kendall's tau).
#'
#' Nelsen, R. B., Quesada-Molina, J. J., Rodríguez-Lallena, J. A. and
#' Úbeda-Flores, M. (2004). Best-possible bounds on sets of bivariate
#' distribution functions. *Journal of Multivariate Analysis* 90(2), 348–358.
#' \doi{10.1016/j.jmva.2003.09.002}
#' @examples
#' q <- (1:9) / 10
#' grid <- value_grid(q, q, function(u, v) u * v)
#' # The independence copula, whose four measures are all 0: the deciles
#' # pin beta down, and leave rho, gamma and tau about +-0.2 around 0.
#' association_bounds(grid)
#'
#' # A sample's checkerboard copula, beside the sample's own rho.
#' association_bounds(empirical_grid(faithful))
#' cor(faithful, method = "spearman")[1, 2]
#'
#' # What the sample says about the geyser's dependence.
#' set.seed(1)
#' association_bounds(empirical_grid(faithful, replicates = 200))
#' @export
association_bounds <- function(x, ...) {
  if (missing(x) && "grid" %in% names(match.call())) {
    return(with_grid_as_x(match.call(), parent.frame()))
  }
  UseMethod("association_bounds")
}

#' @rdname association_bounds
#' @export
association_bounds.default <- function(x, level = 0.95, interval = c("points", "set", "none"),
                                       ...) {
  grid <- x
  data_only(...)
  warn_ties(grid)
  with_replicates(grid, function(g, b) association_of_grid(g), level, interval,
                  range = c(-1, 1), all_at_once = function(grids, b) association_of_grids(grids))
}

# The bounds of association_bounds() from one grid.
association_of_grid <- function(grid) {
  if (!holds_copula_values(grid) && warn_crossing(grid_cells(grid, "grid"), grid)) {
    return(matrix(NA_real_, 4L, 2L,
                  dimnames = list(c("spearman_rho", "gini_gamma", "blomqvist_beta", "kendall_tau"),
                                  c("lower", "upper"))))
  }
  bounds <- association_of_grids(list(grid))
  matrix(c(bounds$lower, bounds$upper), 4L, 2L,
         dimnames = list(rownames(bounds$lower), c("lower", "upper")))
}

# The same for many grids at once, as list(lower = , upper = ): a 4 x
# length(grids) matrix of each, a column per grid. The cells of all grids are
# stacked, so that each step is one vectorised pass over all of them.
association_of_grids <- function(grids) {
  cells <- stacked_cells(grids)
  count <- length(grids)
  by_grid <- function(values) tabulate_sums(cells$grid, values, count)
  rho_lower <- 12 * by_grid(cell_integrals(cells$lower, cells$width, cells$height)) - 3
  rho_upper <- -12 * by_grid(cell_integrals(flip_upper(cells$upper, cells$width, cells$height),
                                            cells$width, cells$height)) - 3
  gamma <- 4 * (path_integrals(cells, diagonal = TRUE) +
                  path_integrals(cells, diagonal = FALSE)) - 2
  beta_lower <- 4 * vapply(grids, function(g) lower_limit(0.5, 0.5, g), numeric(1)) - 1
  beta_upper <- 4 * vapply(grids, function(g) upper_limit(0.5, 0.5, g), numeric(1)) - 1
  tau <- kendall_tau_bounds(cells)
  checked <- vapply(grids, holds_copula_values, logical(1))
  tau[, !checked] <- NA_real_
  names <- c("spearman_rho", "gini_gamma", "blomqvist_beta", "kendall_tau")
  lower <- rbind(rho_lower, gamma[1L, ], beta_lower, tau[1L, ], deparse.level = 0)
  upper <- rbind(rho_upper, gamma[2L, ], beta_upper, tau[2L, ], deparse.level = 0)
  # Every measure lies in [-1, 1]; rounding may carry an integral a few
  # units in the last place past it, or one end past the other.
  clamped <- vapply(seq_along(lower), function(k) {
    bounds_in_range(c(lower[k], upper[k]), -1, 1)
  }, numeric(2))
  lower[] <- clamped[1L, ]
  upper[] <- clamped[2L, ]
  dimnames(lower) <- dimnames(upper) <- list(names, NULL)
  list(lower = lower, upper = upper)
}

# Kendall's tau of both pointwise bounds, 1 - 4 times the integral of the
# product of their partial derivatives. Every piece has a gradient in
# {0, 1}^2, so the product is 1 where the piece D + s + r is the extreme one
# and 0 elsewhere: the integral is that region's area. In a cell of width w
# and height h it is, for the lower bound (the maximum),
#   {s >= C - D, r >= B - D, s + r >= A - D},
# and for the upper bound (the minimum) the same with the inequalities
# reversed: a rectangle with a corner cut off along a line of slope -1.
kendall_tau_bounds <- function(cells) {
  w <- cells$width
  h <- cells$height
  clamp <- function(x, top) {
    x <- pmin(pmax(x, 0), top)
    replace(x, is.na(x), 0)
  }
  # The area of {x + y < t} within [0, W] x [0, H].
  below_line <- function(t, W, H) {
    t <- clamp(t, W + H)
    p <- function(x) pmax(x, 0)^2
    (p(t) - p(t - W) - p(t - H) + p(t - W - H)) / 2
  }
  lower <- cells$lower
  s0 <- clamp(lower[, 3L] - lower[, 4L], w)
  r0 <- clamp(lower[, 2L] - lower[, 4L], h)
  lower_area <- (w - s0) * (h - r0) -
    below_line(lower[, 1L] - lower[, 4L] - s0 - r0, w - s0, h - r0)
  upper <- cells$upper
  upper_area <- below_line(upper[, 1L] - upper[, 4L], clamp(upper[, 3L] - upper[, 4L], w),
                           clamp(upper[, 2L] - upper[, 4L], h))
  # A row per bound, a column per grid.
  count <- length(cells$first)
  1 - 4 * rbind(tabulate_sums(cells$grid, lower_area, count),
                tabulate_sums(cells$grid, upper_area, count))
}

# The upper bound's pieces, min(A, B + s, C + r, D + s + r) over
# [0, w] x [0, h], as minus the maximum of pieces of the lower bound's form
# in the flipped coordinates w - s and h - r.
flip_upper <- function(pieces, width, height) {
  cbind(-pieces[, 1L], -pieces[, 2L] - width, -pieces[, 3L] - height,
        -pieces[, 4L] - width - height)
}

# The integrals of max(A, B + s, C + r, D + s + r) over [0, w] x [0, h], one
# per row of `pieces`. For fixed s the integrand is max(P, Q + r) with
# P = max(A, B + s) and Q = max(C, D + s), whose integral over r is closed
# form; as a function of s that is quadratic between the points where P or Q
# changes piece or where P - Q crosses 0 or h, so Simpson's rule on those
# pieces is exact. A is finite and so is D, since the Frechet-Hoeffding
# pieces are always there.
cell_integrals <- function(pieces, width, height) {
  A <- pieces[, 1L]
  B <- pieces[, 2L]
  C <- pieces[, 3L]
  D <- pieces[, 4L]
  inner <- function(s) {
    P <- pmax(A, B + s)
    Q <- pmax(C, D + s)
    cut <- pmin(pmax(P - Q, 0), height)
    P * cut + Q * (height - cut) + (height^2 - cut^2) / 2
  }
  breaks <- cbind(A - B, C - D, A - D, A - D - height, C - B, C - B + height)
  breaks[is.na(breaks)] <- 0
  breaks <- sort_rows(pmin(pmax(breaks, 0), width))
  breaks <- cbind(0, breaks, width)
  total <- 0
  # Each break ends one piece and starts the next: its value is reused.
  at_start <- inner(breaks[, 1L])
  for (k in seq_len(ncol(breaks) - 1L)) {
    s0 <- breaks[, k]
    s1 <- breaks[, k + 1L]
    at_end <- inner(s1)
    total <- total + (s1 - s0) * (at_start + 4 * inner((s0 + s1) / 2) + at_end) / 6
    at_start <- at_end
  }
  total
}

# The integrals of both bounds along the diagonal (t, t) or the antidiagonal
# (t, 1 - t), t in [0, 1]. On the piece of the path inside one cell each
# bound is the maximum (minimum) of four lines in t; between the points where
# two of them cross, it is one of them, so the trapezoidal rule on those
# points is exact.
path_integrals <- function(cells, diagonal) {
  # The path's pieces, grid by grid: the knots, and the cell of each piece;
  # grids with the points of the one before them (as the replicates of a
  # sample's grid) share its pieces.
  path <- function(u, v) {
    knots <- sort(unique(c(u, if (diagonal) v else 1 - v)))
    t0 <- knots[-length(knots)]
    t1 <- knots[-1L]
    mid <- (t0 + t1) / 2
    # Within a unit in the last place of 0 or 1, 1 - mid may round onto a
    # border: the cell beside it then serves, for a piece no longer than
    # rounding.
    cell_of <- function(t, points) {
      pmin(pmax(findInterval(t, points), 1L), length(points) - 1L)
    }
    i <- cell_of(mid, u)
    j <- cell_of(if (diagonal) mid else 1 - mid, v)
    list(t0 = t0, t1 = t1, cell = i + (length(u) - 1L) * (j - 1L))
  }
  paths <- vector("list", length(cells$u))
  for (g in seq_along(cells$u)) {
    same <- g > 1L && identical(cells$u[[g]], cells$u[[g - 1L]]) &&
      identical(cells$v[[g]], cells$v[[g - 1L]])
    paths[[g]] <- if (same) paths[[g - 1L]] else path(cells$u[[g]], cells$v[[g]])
  }
  paths <- lapply(seq_along(paths), function(g) {
    list(t0 = paths[[g]]$t0, t1 = paths[[g]]$t1, cell = cells$first[g] - 1L + paths[[g]]$cell)
  })
  t0 <- unlist(lapply(paths, `[[`, "t0"), use.names = FALSE)
  t1 <- unlist(lapply(paths, `[[`, "t1"), use.names = FALSE)
  cell <- unlist(lapply(paths, `[[`, "cell"), use.names = FALSE)
  grid <- cells$grid[cell]
  left <- cells$left[cell]
  bottom <- cells$bottom[cell]
  # The pieces as lines intercept + slope * t: s = t - left, and r = t - bottom
  # on the diagonal, r = 1 - t - bottom on the antidiagonal.
  slopes <- if (diagonal) c(0, 1, 1, 2) else c(0, 1, -1, 0)
  intercepts <- function(p) {
    if (diagonal) {
      cbind(p[cell, 1L], p[cell, 2L] - left, p[cell, 3L] - bottom,
            p[cell, 4L] - left - bottom)
    } else {
      cbind(p[cell, 1L], p[cell, 2L] - left, p[cell, 3L] + 1 - bottom,
            p[cell, 4L] + 1 - left - bottom)
    }
  }
  count <- length(cells$u)
  # A row per bound, a column per grid.
  rbind(lines_integral(intercepts(cells$lower), slopes, t0, t1, TRUE, grid, count),
        lines_integral(intercepts(cells$upper), slopes, t0, t1, FALSE, grid, count))
}

# The integral over [t0, t1] (one interval per row) of the maximum (largest =
# TRUE) or minimum of the lines intercept[, k] + slopes[k] * t, summed over
# rows of each group (1 to `groups`). A missing piece has an infinite
# intercept and never crosses another.
lines_integral <- function(intercept, slopes, t0, t1, largest, group = rep(1L, length(t0)),
                           groups = 1L) {
  crossings <- list(t0, t1)
  for (p in 1:3) for (q in (p + 1L):4) {
    if (slopes[p] != slopes[q]) {
      x <- (intercept[, q] - intercept[, p]) / (slopes[p] - slopes[q])
      x[!is.finite(x)] <- t0[!is.finite(x)]
      crossings[[length(crossings) + 1L]] <- pmin(pmax(x, t0), t1)
    }
  }
  points <- do.call(cbind, crossings)
  # Each row sorted, by one radix sort of all rows by row and then by value.
  points <- matrix(points[order(row(points), points, method = "radix")], nrow(points),
                   ncol(points), byrow = TRUE)
  extreme <- if (largest) pmax else pmin
  value <- function(t) do.call(extreme, asplit(intercept + outer(t, slopes), 2L))
  total <- 0
  for (k in seq_len(ncol(points) - 1L)) {
    total <- total + (points[, k + 1L] - points[, k]) *
      (value(points[, k]) + value(points[, k + 1L])) / 2
  }
  tabulate_sums(group, total, groups)
}
