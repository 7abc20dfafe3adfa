# Whether a grid is one the package can read, and what each caller needs of
# it: check_grid() is the one entry point, and the functions below it are
# its parts.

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
check_grid <- function(grid, arg = "grid", needs = c("layout", "full", "copula")) {
  needs <- match.arg(needs)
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
                  arg, user_expression(arg)))
  }
  layout <- split_grid(grid, arg)
  full <- function(x) !anyNA(x) && all(x >= 0 & x <= 1) && !is.unsorted(x, strictly = TRUE)
  if (!full(layout$u) || !full(layout$v)) {
    abort(paste0(sprintf(paste0("`%s` must have grid points (its last column and last row) ",
                                "strictly ascending in [0, 1]."), arg),
                 builder_hint(grid, arg)))
  }
  if (is.na(layout$corner) || layout$corner < 1) {
    abort(sprintf("`%s` must have a corner (its bottom-right element) of at least 1.", arg))
  }
  if (!all(is.finite(layout$values))) {
    first <- first_cell(!is.finite(layout$values))
    abort(sprintf("`%s` must hold finite known values; [%d, %d] is %s.", arg, first[1L],
                 first[2L], format(layout$values[first[1L], first[2L]])))
  }
  check_frechet_limits(layout$values, layout$u, layout$v, arg)
  check_rectangle_masses(layout$values, layout$u, layout$v, arg)
  new_value_grid(as.matrix(unclass(grid)) + 0, "a plain matrix", TRUE)
}

# A matrix that is no value grid may be what a grid is built from: counts,
# or a sample of pairs. Says which builder to use, with the user's words.
builder_hint <- function(x, arg) {
  expr <- user_expression(arg)
  if (is.matrix(x) && ncol(x) > 2L && nrow(x) > 2L * ncol(x)) {
    return(sprintf(paste0(" For items in columns, correlation_bounds(as.data.frame(%s)) or ",
                          "association_bounds(as.data.frame(%s)) bounds every pair."), expr, expr))
  }
  if (is.data.frame(x) || is.matrix(x) && ncol(x) == 2L && nrow(x) > 2L) {
    return(sprintf(" For a sample of pairs, empirical_grid(%s) gives its value grid.", expr))
  }
  if (is.numeric(x) && length(x) > 0L && !anyNA(x) && all(x >= 0) && all(x == round(x)) &&
      max(x) > 1) {
    return(sprintf(" For a table of counts, table_grid(%s) gives its value grid.", expr))
  }
  ""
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
                        "the last grid point."), arg))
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
                        "square has bounds."), arg))
  }
  if (!all(is.finite(known$values))) {
    abort(sprintf("`%s` must hold finite known values.", arg))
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
  lower <- pmax(outer(u, v, `+`) - 1, 0)
  upper <- outer(u, v, pmin)
  outside <- values < lower - rounding | values > upper + rounding
  if (any(outside)) {
    first <- first_cell(outside)
    i <- first[1L]
    j <- first[2L]
    abort(sprintf(paste0("`%s[%d, %d]` = %s lies outside the ",
                        "Frechet-Hoeffding limits [%s, %s] at (%s, %s)."),
                 arg, i, j, format(values[i, j]), format(lower[i, j]),
                 format(upper[i, j]), format(u[i]), format(v[j])))
  }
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
                 format(extended$masses[i, j])))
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
