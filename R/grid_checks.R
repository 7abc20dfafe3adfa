# Whether a grid is one the package can read, and what each caller needs of
# it: check_grid() is the one entry point, and the functions below it are
# its parts. value_grid_from() is the one builder of a checked value grid
# object, for value_grid() and the other grid builders. These stand on the
# layout (R/grid_layout.R) alone.

# The grid a function was given, checked for what that function needs of it,
# and returned as a value grid object:
# * "layout": a grid the compiled routines can read (copula_bounds(), which
#   refuses query points beyond a corner below 1 by check_within_corner());
# * "full": one that bounds the whole unit square, grid points in [0, 1] and
#   a corner of at least 1 (association_bounds(), correlation_bounds(),
#   plot_bounds());
# * "copula": values that a copula takes, checked again for a value grid
#   object, as the masses of its cells are used (sum_bounds()).
# A value grid object carries its own check, so for the first two only its
# layout is checked again; a plain matrix is checked in full whatever the
# need, as value_grid() checks its input.
check_grid <- function(grid, arg = "grid", needs = "layout") {
  if (!inherits(grid, "value_grid")) return(checked_plain_grid(grid, arg))
  check_object_layout(grid, arg)
  if (needs == "layout") return(grid)
  known <- check_covers_square(grid, arg)
  if (needs == "copula") {
    check_frechet_limits(known$values, known$u, known$v, arg)
    check_rectangle_masses(known$values, known$u, known$v, arg)
  }
  grid
}

# A plain matrix, checked as value_grid() checks its input: margins strictly
# ascending in [0, 1], a corner of at least 1, finite values, the
# Frechet-Hoeffding limits and non-negative rectangle masses.
checked_plain_grid <- function(grid, arg) {
  if (is.table(grid)) {
    abort(sprintf(paste0("`%s` must be a value grid, not a table of counts; ",
                         "table_grid(%s) gives the grid of a table."),
                  arg, user_expression(arg)), kind = "grid")
  }
  layout <- split_grid(grid, arg)
  full <- function(x) !anyNA(x) && all(x >= 0 & x <= 1) && !is.unsorted(x, strictly = TRUE)
  if (!full(layout$u) || !full(layout$v)) {
    abort(paste0(sprintf(paste0("`%s` must have grid points (its last column and last row) ",
                                "strictly ascending in [0, 1]."), arg),
                 builder_hint(grid, arg)), kind = "grid")
  }
  if (is.na(layout$corner) || layout$corner < 1) {
    abort(sprintf("`%s` must have a corner (its bottom-right element) of at least 1.", arg),
          kind = "grid")
  }
  if (!all(is.finite(layout$values))) {
    first <- first_cell(!is.finite(layout$values))
    abort(sprintf("`%s` must hold finite known values; [%d, %d] is %s.", arg, first[1L],
                  first[2L], format(layout$values[first[1L], first[2L]])), kind = "grid")
  }
  check_frechet_limits(layout$values, layout$u, layout$v, arg)
  check_rectangle_masses(layout$values, layout$u, layout$v, arg)
  new_value_grid(as.matrix(unclass(grid)) + 0, "a plain matrix", TRUE)
}

# What a value grid object may have lost since it was built: margins
# strictly ascending, values not missing, a corner not below the last grid
# point.
check_object_layout <- function(grid, arg) {
  layout <- split_grid(grid, arg)
  ascending <- function(x) !anyNA(x) && !is.unsorted(x, strictly = TRUE)
  if (!ascending(layout$u) || !ascending(layout$v) || anyNA(layout$values) ||
      is.na(layout$corner) || layout$corner < max(layout$u, layout$v)) {
    abort(sprintf(paste0("`%s` is no longer a value grid: its grid points must be strictly ",
                        "ascending, its values not missing and its corner not below ",
                        "the last grid point."), arg), kind = "grid")
  }
}

# A value grid object that bounds the whole unit square: grid points in
# [0, 1], a corner of at least 1 and finite known values. Returns its parts.
check_covers_square <- function(grid, arg) {
  known <- split_grid(grid, arg)
  in_square <- function(x) all(x >= 0 & x <= 1)
  if (!in_square(known$u) || !in_square(known$v) || known$corner < 1) {
    abort(sprintf(paste0("`%s` must have grid points strictly ascending in [0, 1] and ",
                        "a corner of at least 1, so that every point of the unit ",
                        "square has bounds."), arg), kind = "grid")
  }
  if (!all(is.finite(known$values))) {
    abort(sprintf("`%s` must hold finite known values.", arg), kind = "grid")
  }
  known
}

# A grid closed by a corner below 1 bounds nothing beyond it.
check_within_corner <- function(points, grid) {
  corner <- grid[nrow(grid), ncol(grid)]
  if (corner >= 1) return(invisible())
  for (arg in c("u", "v")) {
    beyond <- which(points[[arg]] > corner)
    if (length(beyond) > 0L) {
      abort(sprintf("`%s[%d]` = %s lies beyond the grid's corner %s, where it bounds nothing.",
                   arg, beyond[1L], format(points[[arg]][beyond[1L]]), format(corner)))
    }
  }
}

# Whether the grid's values were checked to be a copula's: a plain matrix
# has just been, by grid_cells(); a value grid says.
holds_copula_values <- function(grid) {
  !inherits(grid, "value_grid") || isTRUE(attr(grid, "checked", exact = TRUE))
}

check_grid_points <- function(x, arg) {
  if (!is.numeric(x) || length(x) == 0L) {
    abort(sprintf("`%s` must be a non-empty numeric vector.", arg))
  }
  if (anyNA(x)) {
    abort(sprintf("`%s` must not contain missing values.", arg))
  }
  if (any(x < 0 | x > 1)) {
    abort(sprintf("`%s` must lie in [0, 1].", arg))
  }
  if (is.unsorted(x, strictly = TRUE)) {
    abort(sprintf("`%s` must be strictly ascending.", arg))
  }
}

# Copula values computed in floating point may stray from the limits by a
# few units in the last place.
rounding <- 1e-10

check_frechet_limits <- function(values, u, v, arg = "values") {
  outside <- outside_limits(values, matrix(u), matrix(v))
  if (any(outside)) {
    first <- first_cell(matrix(outside, length(u)))
    i <- first[1L]
    j <- first[2L]
    abort(sprintf(paste0("`%s[%d, %d]` = %s lies outside the ",
                        "Frechet-Hoeffding limits [%s, %s] at (%s, %s)."),
                 arg, i, j, format(values[i, j]), format(max(u[i] + v[j] - 1, 0)),
                 format(min(u[i], v[j])), format(u[i]), format(v[j])), kind = "grid")
  }
}

# Which known values lie outside the Frechet-Hoeffding limits
# max(u + v - 1, 0) and min(u, v) at their grid points, by more than
# `rounding`, for grids of one shape at once: `u` and `v` with a column per
# grid, `values` a grid points x grid points x grids array (or one grid's
# matrix).
outside_limits <- function(values, u, v) {
  m <- nrow(u)
  n <- nrow(v)
  uu <- array(u[rep(seq_len(m), n), ], c(m, n, ncol(u)))
  vv <- array(v[rep(seq_len(n), each = m), ], c(m, n, ncol(u)))
  dim(values) <- c(m, n, ncol(u))
  values < pmax(uu + vv - 1, 0) - rounding | values > pmin(uu, vv) + rounding
}

check_rectangle_masses <- function(values, u, v, arg = "values") {
  extended <- extended_grid(values, u, v)
  negative <- extended$masses < -rounding
  if (any(negative)) {
    first <- first_cell(negative)
    i <- first[1L]
    j <- first[2L]
    abort(sprintf(paste0("No copula takes the values in `%s`: the rectangle ",
                        "[%s, %s] x [%s, %s] would have mass %s."),
                 arg, format(extended$u[i]), format(extended$u[i + 1L]),
                 format(extended$v[j]), format(extended$v[j + 1L]),
                 format(extended$masses[i, j])), kind = "grid")
  }
}

# The value grid object of known values at u x v, checked first when
# `check` is TRUE.
value_grid_from <- function(u, v, values, corner, check, source, ...) {
  if (check) {
    check_frechet_limits(values, u, v)
    check_rectangle_masses(values, u, v)
  }
  new_value_grid(bind_grid(values, u, v, corner), source, check, ...)
}
