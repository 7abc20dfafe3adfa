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
#' @return A value grid (see [value_grid_object]): the `(length(u) + 1)` x
#'   `(length(v) + 1)` double matrix of the layout, with class
#'   `"value_grid"`.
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
#' @export
value_grid <- function(u, v, values, corner = 1, check = TRUE) {
  check_grid_points(u, "u")
  check_grid_points(v, "v")
  check_number(corner, "corner")
  check_flag(check, "check")
  # Grid points given with dimensions or names are read as plain vectors.
  u <- as.double(u)
  v <- as.double(v)
  if (corner < max(u, v)) {
    stop(sprintf("`corner` must not be below the last grid point of either margin (%s).",
                 format(max(u, v))), call. = FALSE)
  }
  source <- if (is.function(values)) "values from a function" else "values given"
  values <- known_values(values, u, v)
  layout_grid(u, v, values, corner, check, source)
}

# The value grid object of known values at u x v, checked first when
# `check` is TRUE.
layout_grid <- function(u, v, values, corner, check, source, ...) {
  if (check) {
    check_frechet_limits(values, u, v)
    check_rectangle_masses(values, u, v)
  }
  grid <- rbind(cbind(values, u, deparse.level = 0),
                c(v, corner), deparse.level = 0)
  new_value_grid(grid, source, check, ...)
}

check_grid_points <- function(x, arg) {
  if (!is.numeric(x) || length(x) == 0L) {
    stop(sprintf("`%s` must be a non-empty numeric vector.", arg), call. = FALSE)
  }
  if (anyNA(x)) {
    stop(sprintf("`%s` must not contain missing values.", arg), call. = FALSE)
  }
  if (any(x < 0 | x > 1)) {
    stop(sprintf("`%s` must lie in [0, 1].", arg), call. = FALSE)
  }
  if (is.unsorted(x, strictly = TRUE)) {
    stop(sprintf("`%s` must be strictly ascending.", arg), call. = FALSE)
  }
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE.", arg), call. = FALSE)
  }
}

# A single number for which `ok` holds; the error says it must be `expected`.
check_scalar <- function(x, arg, expected, ok = function(x) TRUE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !ok(x)) {
    stop(sprintf("`%s` must be %s.", arg, expected), call. = FALSE)
  }
}

check_number <- function(x, arg) check_scalar(x, arg, "a single number")

# The row and column of the first TRUE cell of a logical matrix, in storage
# order.
first_cell <- function(cells) {
  unname(which(cells, arr.ind = TRUE)[1L, ])
}

known_values <- function(values, u, v) {
  if (is.function(values)) {
    points <- expand.grid(u = u, v = v)
    computed <- call_copula(values, points$u, points$v, "values")
    if (!is.numeric(computed) || length(computed) != nrow(points)) {
      stop(sprintf("`values` must return %d numbers for the %d grid points.",
                   nrow(points), nrow(points)), call. = FALSE)
    }
    values <- matrix(computed, length(u), length(v))
  }
  if (is.numeric(values) && is.null(dim(values)) && length(values) == 1L &&
      length(u) == 1L && length(v) == 1L) {
    values <- matrix(values, 1L, 1L)
  }
  if (!is.matrix(values) || !is.numeric(values)) {
    stop("`values` must be a numeric matrix or a function.", call. = FALSE)
  }
  if (!identical(dim(values), c(length(u), length(v)))) {
    stop(sprintf("`values` must be a %d x %d matrix, not %d x %d.",
                 length(u), length(v), nrow(values), ncol(values)),
         call. = FALSE)
  }
  if (anyNA(values)) {
    first <- first_cell(is.na(values))
    stop(sprintf("`values` must not contain missing values; [%d, %d] is missing.",
                 first[1L], first[2L]), call. = FALSE)
  }
  storage.mode(values) <- "double"
  values
}

# Evaluates a call of a user's function, naming the function (`what`, as
# the error's subject) and what it was called on when it fails.
failing_as <- function(call, what, on = "") {
  tryCatch(call, error = function(e) {
    stop(sprintf("%s failed%s: %s", what, on, conditionMessage(e)), call. = FALSE)
  })
}

# A user's copula C(u, v) at the points (u, v).
call_copula <- function(f, u, v, arg) {
  failing_as(f(u, v), sprintf("`%s`", arg), " on the points")
}

# Copula values computed in floating point may stray from the limits by a
# few units in the last place.
rounding <- 1e-10

check_frechet_limits <- function(values, u, v, arg = "values") {
  lower <- pmax(outer(u, v, `+`) - 1, 0)
  upper <- outer(u, v, pmin)
  outside <- values < lower - rounding | values > upper + rounding
  if (any(outside)) {
    first <- first_cell(outside)
    i <- first[1L]
    j <- first[2L]
    stop(sprintf(paste0("`%s[%d, %d]` = %s lies outside the ",
                        "Frechet-Hoeffding limits [%s, %s] at (%s, %s)."),
                 arg, i, j, format(values[i, j]), format(lower[i, j]),
                 format(upper[i, j]), format(u[i]), format(v[j])),
         call. = FALSE)
  }
}

# The grid points with the borders of the unit square added (once: a grid
# point on the border already holds the border's values), the values there,
# and the masses of the rectangles between neighbouring points: element
# [i, j] of `masses` is the mass of [u[i], u[i + 1]] x [v[j], v[j + 1]].
extended_grid <- function(values, u, v) {
  rows <- with_borders(u)
  cols <- with_borders(v)
  full <- rbind(0, cbind(0, values, u, deparse.level = 0),
                c(0, v, 1), deparse.level = 0)[rows, cols, drop = FALSE]
  u <- c(0, u, 1)[rows]
  v <- c(0, v, 1)[cols]
  list(u = u, v = v, values = full, masses = diff(t(diff(t(full)))))
}

# Which of c(0, x, 1) to keep for ascending grid points x in [0, 1]: a border
# that is a grid point already is not added again.
with_borders <- function(x) {
  c(x[1L] > 0, rep(TRUE, length(x)), x[length(x)] < 1)
}

check_rectangle_masses <- function(values, u, v, arg = "values") {
  extended <- extended_grid(values, u, v)
  negative <- extended$masses < -rounding
  if (any(negative)) {
    first <- first_cell(negative)
    i <- first[1L]
    j <- first[2L]
    stop(sprintf(paste0("No copula takes the values in `%s`: the rectangle ",
                        "[%s, %s] x [%s, %s] would have mass %s."),
                 arg, format(extended$u[i]), format(extended$u[i + 1L]),
                 format(extended$v[j]), format(extended$v[j + 1L]),
                 format(extended$masses[i, j])),
         call. = FALSE)
  }
}
