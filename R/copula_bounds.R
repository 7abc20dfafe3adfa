#' Bounds for a copula known on a grid
#'
#' `copula_bounds()` gives, at each query point `(u[i], v[i])`, the tightest
#' lower and upper bound on the value there of a copula whose values are
#' known at the points of a rectangular grid: every copula that takes the
#' known values lies between them, and each bound is attained by one of
#' those copulas.
#'
#' For a query point the known values at the (up to four) neighbouring grid
#' points each imply a lower and an upper bound, since a copula is
#' non-decreasing in each coordinate and grows by at most the growth of
#' either coordinate: the value at a grid point `(x, y)` gives
#' `value - pos(x - u) - pos(y - v)` below and `value + pos(u - x) +
#' pos(v - y)` above, with `pos(d) = max(d, 0)`. The tightest of these is
#' combined with the Fréchet–Hoeffding limits `max(u + v - 1, 0)` and
#' `min(u, v)`. See [vantrelo-package] for why these are the best possible.
#'
#' The computation is that of [lower_limit()] and [upper_limit()], the
#' low-level form, which returns exactly what the compiled routines return
#' and checks nothing. `copula_bounds()` checks its input first, recycles a
#' single coordinate, and gives `NA` bounds at a point with an `NA` or `NaN`
#' coordinate. At points where the two bounds meet (the grid points, the
#' border of the unit square), rounding can leave the computed lower bound a
#' few units in the last place above the upper one; there the lower bound is
#' set to the upper bound, so that `lower <= upper` always holds.
#'
#' @section Bounds from a sample:
#' For a grid computed from a sample ([empirical_grid()], `table_grid()`), the
#' bounds are those of the sample's checkerboard copula: they hold for the
#' sample, not for the population it came from, whose copula's values at the
#' grid points are only estimated. Built with `replicates = B`, such a grid
#' carries bootstrap replicates, and the result then has two more columns,
#' `ci_lower` and `ci_upper`: at each point a confidence interval at level
#' `level` for the points of the range of the population copula's value
#' there over the copulas that take the population's values at the grid
#' points. Each value in that range, its ends included, lies in the interval
#' with probability at least `level`; the whole range need not. With
#' `interval = "set"` the columns are `cs_lower` and `cs_upper` instead, a
#' confidence set that holds the whole range with probability at least
#' `level` (see [bootstrap_intervals]).
#'
#' @param u First coordinates of the query points, numbers in \[0, 1\]; or,
#'   with `v` missing, a matrix or data frame with two numeric columns, one
#'   point per row.
#' @param v Second coordinates, numbers in \[0, 1\]. `u` and `v` of length 1
#'   are recycled; other lengths must agree.
#' @param grid A value grid: a `"value_grid"` object, as [value_grid()],
#'   [empirical_grid()] and the other grid builders return it, whose check it
#'   carries, or a numeric matrix in the same layout, which is checked as
#'   [value_grid()] checks its values (margins strictly ascending in
#'   \[0, 1\], a corner of at least 1, finite values that some copula can
#'   take).
#'   A known set ([known_values()], or [value_grid()] with missing or
#'   interval values, or [table_grid()] with suppressed cells) is taken too:
#'   see "Known values on any set".
#' @inheritParams interval_arguments
#' @param method `"fast"` (the default), the closed form; or `"sharp"`, for
#'   a known set the bounds among copulas by linear programs (needs the
#'   package 'Rglpk'), with the values attained beside them. On a value grid
#'   both give the same bounds, which the pointwise bounds themselves
#'   attain.
#' @return A numeric matrix with one row per query point and columns
#'   `lower` and `upper` (and `ci_lower` and `ci_upper` for a grid with
#'   replicates, or `cs_lower` and `cs_upper` with `interval = "set"`);
#'   with `method = "sharp"`, `lower_attained` and `upper_attained` follow
#'   `lower` and `upper`.
#' @section Known values on any set:
#' For a known set that is no full grid of exact values, the fast bounds
#' are the tightest of the bounds that each known point puts on the query
#' point (the formula above, with a point's lower value in the lower bound
#' and its upper value in the upper one) and the Fréchet–Hoeffding limits,
#' one vectorised pass over the query points per known point. They are the
#' best possible among quasi-copulas (Nelsen et al., 2004; Tankov, 2011) but
#' not, in general, among copulas. A known set that is a full grid of exact
#' values is bounded by the compiled routines, as its value grid is.
#'
#' `method = "sharp"` solves, for each query point, the two linear programs
#' (largest and smallest value at the point) over the values of a copula at
#' the lattice that the known coordinates and the query's induce (see
#' [known_values()]): exact among copulas. `lower` and `upper` are proven
#' bounds from the programs' duals (any dual gives one; the sum is widened
#' by a bound on its rounding, about 1e-12, and kept within the fast
#' bounds), and each known value is widened by a rounding error (1e-10), so
#' that values computed in floating point stay feasible; `lower_attained`
#' and `upper_attained` are the values at the point of the programs' primal
#' solutions, copulas' values up to the solver's feasibility tolerance
#' (about 1e-9). The two programs of a query point cost about 0.003 s for
#' 10 scattered known points, 0.008 s for 25 and 0.04 s for 50
#' (`bench/known-values.R`); the programs grow with the square of the
#' number of distinct known coordinates.
#' @seealso [plot_bounds()] for pictures of the bounds; [lower_limit()] for
#'   the low-level form.
#' @references
#' Nelsen, R. B., Quesada-Molina, J. J., Rodríguez-Lallena, J. A. and
#' Úbeda-Flores, M. (2004). Best-possible bounds on sets of bivariate
#' distribution functions. *Journal of Multivariate Analysis* 90(2), 348–358.
#' \doi{10.1016/j.jmva.2003.09.002}
#' @examples
#' # The independence copula known at the quartiles.
#' q <- c(0.25, 0.5, 0.75)
#' grid <- value_grid(q, q, function(u, v) u * v)
#' u <- c(0.1, 0.4, 0.9)
#' v <- c(0.3, 0.6, 0.8)
#' cbind(copula_bounds(u, v, grid), true = u * v)
#'
#' # A section C(t, 0.5), and points given as the rows of a matrix.
#' copula_bounds(seq(0, 1, 0.25), 0.5, grid)
#' copula_bounds(cbind(u, v), grid = grid)
#'
#' # NA in, NA out.
#' copula_bounds(c(0.3, NA), 0.3, grid)
#'
#' # Values known at scattered points: the closed form, and the bounds
#' # among copulas, lower at (0.55, 0.47).
#' known <- known_values(c(0.64, 0.56, 0.63, 0.61), c(0.19, 0.20, 0.61, 0.65),
#'                       c(0.094199, 0.073874, 0.330216, 0.339202))
#' copula_bounds(c(0.55, 0.3), c(0.47, 0.8), known)
#' if (requireNamespace("Rglpk", quietly = TRUE)) {
#'   copula_bounds(c(0.55, 0.3), c(0.47, 0.8), known, method = "sharp")
#' }
#' @export
copula_bounds <- function(u, v, grid, level = 0.95, interval = c("points", "set", "none"),
                          method = c("fast", "sharp")) {
  points <- query_points(u, v, missing(v))
  method <- check_choice(method, "method", c("fast", "sharp"))
  if (inherits(grid, "known_values")) {
    # A full grid of exact values is bounded as its value grid is.
    full <- known_as_grid(grid)
    if (is.null(full)) return(known_bounds(points, grid, method))
    grid <- full
  }
  if (method == "sharp") {
    # On a value grid the pointwise bounds are attained: by themselves.
    bounds <- copula_bounds(points$u, points$v, grid, level, interval, "fast")
    attained <- if (holds_copula_values(grid)) bounds[, 1:2, drop = FALSE] else NA_real_ + bounds[, 1:2, drop = FALSE]
    return(with_attained(bounds, attained[, 1L], attained[, 2L]))
  }
  grid <- check_grid(grid, "grid", "layout")
  check_within_corner(points, grid)
  bounds_with_replicates(points, grid, level, interval)
}

# The bounds at the points, with the interval from the grid's replicates;
# many points are split over the workers, each bounding its share with
# all the replicates (see with_replicates()).
bounds_with_replicates <- function(points, grid, level, interval) {
  # A worker is sent the grid's values and replicates, not its sample.
  lean <- grid
  if (!is.null(attr(lean, "sample", exact = TRUE))) attr(lean, "sample") <- NULL
  if (!is.null(attr(lean, "plan", exact = TRUE))) attr(lean, "plan") <- NULL
  args <- points_share(points, lean)
  with_replicates(args$grid, args$estimate, level, interval, range = args$range,
                  all_at_once = args$all_at_once, chunk = args$chunk,
                  split = list(count = length(points$u), share = points_share_at,
                               data = list(points = points, grid = lean)))
}

# points_share() for the points `at` of data$points; a function of the
# namespace, so that a worker is sent the points and the grid alone with it.
points_share_at <- function(at, data) {
  points_share(list(u = data$points$u[at], v = data$points$v[at]), data$grid)
}

# What with_replicates() needs for the bounds at `points`.
points_share <- function(points, grid) {
  u <- points$u
  v <- points$v
  # The range only where there is an interval to keep in it.
  list(grid = grid, estimate = function(g, b) bounds_at(u, v, g),
       range = function() frechet_range(u, v),
       all_at_once = bounds_at_points(u, v),
       # At most about twenty million points' bounds in a chunk's memory.
       chunk = max(1L, floor(2e7 / max(1L, length(u)))))
}

# replicate_bounds_at() at the points u, v, made here so that a worker is
# sent the points alone with it.
bounds_at_points <- function(u, v) {
  force(u)
  force(v)
  function(grids, b) replicate_bounds_at(u, v, grids)
}

# The bounds of bounds_at() at the same points for many replicate grids, as
# list(lower = , upper = ), a column per grid, each written in place.
replicate_bounds_at <- function(u, v, grids) {
  lower <- upper <- matrix(NA_real_, length(u), length(grids))
  known <- !(is.na(u) | is.na(v))
  all_known <- all(known)
  if (!all_known) {
    u <- u[known]
    v <- v[known]
  }
  for (k in seq_along(grids)) {
    high <- upper_limit(u, v, grids[[k]])
    if (all_known) {
      lower[, k] <- pmin(lower_limit(u, v, grids[[k]]), high)
      upper[, k] <- high
    } else {
      lower[known, k] <- pmin(lower_limit(u, v, grids[[k]]), high)
      upper[known, k] <- high
    }
  }
  list(lower = lower, upper = upper)
}

# The query points as two double vectors of equal length, with the
# coordinates checked to be numbers in [0, 1] or missing.
query_points <- function(u, v, v_missing) {
  if (v_missing) {
    if (!(is.matrix(u) || is.data.frame(u)) || ncol(u) != 2L) {
      abort("`u` must be a matrix or data frame with two columns when `v` is missing.")
    }
    if (is.data.frame(u)) {
      first <- coordinates(u[[1L]], "u[[1]]", function(i) sprintf("u[[1]][%d]", i))
      second <- coordinates(u[[2L]], "u[[2]]", function(i) sprintf("u[[2]][%d]", i))
    } else {
      first <- coordinates(u[, 1L], "u[, 1]", function(i) sprintf("u[%d, 1]", i))
      second <- coordinates(u[, 2L], "u[, 2]", function(i) sprintf("u[%d, 2]", i))
    }
    return(list(u = first, v = second))
  }
  points <- list(u = coordinates(u, "u"), v = coordinates(v, "v"))
  n <- c(length(points$u), length(points$v))
  if (n[1L] != n[2L]) {
    if (n[1L] == 1L) {
      points$u <- rep_len(points$u, n[2L])
    } else if (n[2L] == 1L) {
      points$v <- rep_len(points$v, n[1L])
    } else {
      abort(sprintf("`u` and `v` must have the same length, or length 1, not %d and %d.",
                   n[1L], n[2L]))
    }
  }
  points
}

# One coordinate of the query points as a plain double vector; `arg` names
# it in errors, and `element` names a point outside [0, 1] by its position.
coordinates <- function(x, arg, element = function(i) sprintf("%s[%d]", arg, i)) {
  if (is.factor(x)) {
    abort(sprintf("`%s` must be numeric, not a factor.", arg))
  }
  # A bare NA is logical.
  if (!is.numeric(x) && !(is.logical(x) && all(is.na(x)))) {
    abort(sprintf("`%s` must be numeric, not %s.", arg, describe_type(x)))
  }
  if (is.complex(x) || !is.null(dim(x)) && length(dim(x)) != 2L) {
    abort(sprintf("`%s` must be a numeric vector.", arg))
  }
  if (!is.double(x) || !is.null(attributes(x))) {
    x <- as.double(x)
  }
  if (length(x) > 0L) {
    # min() and max() without na.rm are the fast path of a check on
    # millions of points; they are NA when a coordinate is.
    range <- c(min(x), max(x))
    if (anyNA(range)) range <- suppressWarnings(range(x, na.rm = TRUE))
    if (range[1L] < 0 || range[2L] > 1) {
      at <- which(x < 0 | x > 1)[1L]
      abort(sprintf("`%s` must lie in [0, 1]; `%s` is %s.", arg, element(at),
                   format(x[at], digits = 17L)))
    }
  }
  x
}

# Both bounds at points whose coordinates are in [0, 1] or missing.
bounds_at <- function(u, v, grid) {
  n <- length(u)
  if (!anyNA(u) && !anyNA(v)) {
    lower <- lower_limit(u, v, grid)
    upper <- upper_limit(u, v, grid)
  } else {
    known <- !(is.na(u) | is.na(v))
    lower <- upper <- rep(NA_real_, n)
    lower[known] <- lower_limit(u[known], v[known], grid)
    upper[known] <- upper_limit(u[known], v[known], grid)
  }
  if (isFALSE(attr(grid, "checked", exact = TRUE)) &&
      any(lower > upper + rounding, na.rm = TRUE)) {
    warn("The known values are no copula's: at some points the lower bound is above the upper bound.",
         kind = "grid")
  }
  bounds <- cbind(pmin(lower, upper), upper, deparse.level = 0)
  dimnames(bounds) <- list(NULL, c("lower", "upper"))
  bounds
}
