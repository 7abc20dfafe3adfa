#' Build a value grid
#'
#' Lays out the known values of a copula at the grid points
#' `(u[i], v[j])` as the value grid that [copula_bounds()] and the other
#' functions read: the values in the data cells, `u` in the margin column (the last
#' column), `v` in the margin row (the last row) and `corner` where the two
#' margins meet.
#'
#' @param u First-coordinate grid points, strictly ascending in \[0, 1\].
#' @param v Second-coordinate grid points, strictly ascending in \[0, 1\].
#' @param values The known values: a `length(u)` x `length(v)` numeric matrix
#'   with the value at `(u[i], v[j])` in row `i`, column `j` (a single
#'   number for a 1 x 1 grid), or a vectorised function `C(u, v)` that is
#'   evaluated on the grid.
#' @param corner The number that closes both margins. Query coordinates above
#'   every grid point but not above `corner` are bounded from the last grid
#'   row or column; with the default 1 the whole unit square can be queried.
#'   It must not be below the last grid point of either margin.
#' @param check If `TRUE` (the default), the values are checked to be values
#'   a copula can take, as described below. `FALSE` skips that check, for
#'   bounds from values known to be no copula's; the layout of the grid is
#'   checked all the same.
#' @param lower,upper Instead of `values`: matrices like `values` of the
#'   lower and upper values, the copula's value at each grid point lying
#'   between them (`NA` for a side not known).
#' @return A value grid (see [value_grid_object]): the `(length(u) + 1)` x
#'   `(length(v) + 1)` double matrix of the layout, with class
#'   `"value_grid"`. Values with missing cells (`NA`), or `lower` and
#'   `upper`, give a known set instead (see [known_values()]), which
#'   [copula_bounds()] and the measures take as well; its grid points must
#'   then span the unit square (`corner` 1).
#'
#' @section Values a copula can take:
#'   Some copula takes the known values exactly when, with the border values
#'   \eqn{C(0, v) = C(u, 0) = 0}, \eqn{C(u, 1) = u} and \eqn{C(1, v) = v}
#'   added, every rectangle between neighbouring grid points has non-negative
#'   mass:
#'   \deqn{C(u_{i+1}, v_{j+1}) - C(u_i, v_{j+1}) - C(u_{i+1}, v_j) + C(u_i, v_j) \ge 0.}{C(u[i+1], v[j+1]) - C(u[i], v[j+1]) - C(u[i+1], v[j]) + C(u[i], v[j]) >= 0.}
#'   Then the bilinear interpolation of the values is such a copula. The check
#'   first asks every value to lie within the Frechet-Hoeffding limits
#'   `max(u + v - 1, 0)` and `min(u, v)` at its grid point (so grid points at
#'   0 or 1 must hold the border values), then asks every rectangle for a
#'   non-negative mass; the error names the first value or rectangle at
#'   fault. Values off by no more than a rounding error (`1e-10`), as a
#'   numerically evaluated copula gives them, are kept as they are.
#' @examples
#' # The independence copula known at the quartiles.
#' q <- c(0.25, 0.5, 0.75)
#' grid <- value_grid(q, q, function(u, v) u * v)
#' grid
#' copula_bounds(c(0.1, 0.6), c(0.3, 0.9), grid)
#'
#' # A single known value, and the same values as a matrix.
#' value_grid(0.5, 0.5, 0.3)
#' value_grid(q, q, outer(q, q))
#'
#' # No copula takes these values: the square around (0.5, 0.5) would
#' # have negative mass.
#' d <- (1:9) / 10
#' values <- outer(d, d)
#' values[5, 5] <- values[5, 5] + 0.02
#' try(value_grid(d, d, values))
#' grid <- value_grid(d, d, values, check = FALSE)
#'
#' # A missing cell, and values known within intervals: known sets.
#' values <- outer(q, q)
#' values[2, 2] <- NA
#' value_grid(q, q, values)
#' value_grid(q, q, lower = outer(q, q) - 0.02, upper = outer(q, q) + 0.02)
#' @export
value_grid <- function(u, v, values, corner = 1, check = TRUE, lower = NULL, upper = NULL) {
  check_grid_points(u, "u")
  check_grid_points(v, "v")
  check_number(corner, "corner")
  check_flag(check, "check")
  # Grid points given with dimensions or names are read as plain vectors.
  u <- as.double(u)
  v <- as.double(v)
  if (corner < max(u, v)) {
    abort(sprintf("`corner` must not be below the last grid point of either margin (%s).",
                  format(max(u, v))), kind = "grid")
  }
  if (!is.null(lower) || !is.null(upper) ||
      !missing(values) && is.numeric(values) && anyNA(values)) {
    return(grid_known_set(u, v, if (!missing(values)) values, lower, upper, corner, check))
  }
  source <- if (is.function(values)) "values from a function" else "values given"
  values <- given_values(values, u, v)
  value_grid_from(u, v, values, corner, check, source)
}

given_values <- function(values, u, v) {
  if (is.function(values)) {
    points <- expand.grid(u = u, v = v)
    computed <- call_copula(values, points$u, points$v, "values")
    if (!is.numeric(computed) || length(computed) != nrow(points)) {
      abort(sprintf("`values` must return %d numbers for the %d grid points.",
                   nrow(points), nrow(points)))
    }
    values <- matrix(computed, length(u), length(v))
  }
  if (is.numeric(values) && is.null(dim(values)) && length(values) == 1L &&
      length(u) == 1L && length(v) == 1L) {
    values <- matrix(values, 1L, 1L)
  }
  if (!is.matrix(values) || !is.numeric(values)) {
    abort("`values` must be a numeric matrix or a function.")
  }
  if (!identical(dim(values), c(length(u), length(v)))) {
    abort(sprintf("`values` must be a %d x %d matrix, not %d x %d.",
                 length(u), length(v), nrow(values), ncol(values)))
  }
  if (anyNA(values)) {
    first <- first_cell(is.na(values))
    abort(sprintf("`values` must not contain missing values; [%d, %d] is missing.",
                 first[1L], first[2L]))
  }
  storage.mode(values) <- "double"
  values
}

# A user's copula C(u, v) at the points (u, v).
call_copula <- function(f, u, v, arg) {
  failing_as(f(u, v), sprintf("`%s`", arg), " on the points")
}

# The known set of a grid with missing cells or interval values.
grid_known_set <- function(u, v, values, lower, upper, corner, check) {
  if (corner != 1) {
    abort("`corner` must be 1 for a grid with missing or interval values.", kind = "grid")
  }
  if (!is.null(values) && (!is.null(lower) || !is.null(upper))) {
    abort("Give either `values` or `lower` and `upper`, not both.")
  }
  shaped <- function(x, arg) {
    if (is.null(x)) return(matrix(NA_real_, length(u), length(v)))
    if (is.numeric(x) && length(x) == 1L && length(u) * length(v) == 1L) x <- matrix(x, 1L, 1L)
    if (!is.matrix(x) || !(is.numeric(x) || all(is.na(x))) ||
        !identical(dim(x), c(length(u), length(v)))) {
      abort(sprintf("`%s` must be a %d x %d numeric matrix.", arg, length(u), length(v)))
    }
    x
  }
  if (!is.null(values)) lower <- upper <- shaped(values, "values") else {
    lower <- shaped(lower, "lower")
    upper <- shaped(upper, "upper")
  }
  uu <- rep(u, length(v))
  vv <- rep(v, each = length(u))
  points <- known_points(uu, vv, c(lower), c(upper),
                         names = c("u", "v", if (is.null(values)) c("lower", "upper") else
                           c("values", "values")))
  missing_cells <- sum(is.na(lower) & is.na(upper))
  source <- sprintf("a %d x %d grid%s%s", length(u), length(v),
                    if (missing_cells > 0L) sprintf(", %d cell%s missing", missing_cells,
                                                    if (missing_cells == 1L) "" else "s") else "",
                    if (is.null(values)) ", values within intervals" else "")
  known_set_from(points, NULL, source, check)
}
