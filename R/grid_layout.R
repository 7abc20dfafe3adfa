# The layout of a value grid, a (m + 1) x (n + 1) matrix: the known values in
# the data cells, the first-coordinate grid points in the last column, the
# second-coordinate grid points in the last row and the corner where the two
# meet. bind_grid() lays the parts out, split_grid() takes a grid apart into
# them, new_value_grid() puts the class around the bare matrix,
# bordered_layouts() adds the borders of the unit square and
# rectangle_masses() gives the masses of the rectangles between the points,
# for many grids at once (extended_grid() for one). This is the bottom of
# the value grid class: it calls nothing of the package but the checks'
# helpers in R/checks.R; the validation (R/grid_checks.R), the object's
# methods (R/grid_object.R) and the builders stand on it.

# The parts of a matrix in the value grid's layout.
split_grid <- function(grid, arg) {
  if (!is.matrix(grid) || !is.numeric(grid) || nrow(grid) < 2L || ncol(grid) < 2L) {
    abort(paste0(sprintf(paste0("`%s` must be a value grid: a numeric matrix with at least ",
                                "two rows and two columns."), arg),
                 builder_hint(grid, arg)), kind = "grid")
  }
  m <- nrow(grid) - 1L
  n <- ncol(grid) - 1L
  values <- unclass(grid)[seq_len(m), seq_len(n), drop = FALSE]
  attributes(values) <- list(dim = c(m, n))
  storage.mode(values) <- "double"
  list(u = as.double(grid[seq_len(m), n + 1L]), v = as.double(grid[m + 1L, seq_len(n)]),
       corner = as.double(grid[m + 1L, n + 1L]), values = values)
}

# The bare matrix of the layout, from the known values at u x v.
bind_grid <- function(values, u, v, corner = 1) {
  rbind(cbind(values, u, deparse.level = 0), c(v, corner), deparse.level = 0)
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

# A value grid object around the bare matrix of the layout. `source`
# describes where the values came from; `checked` whether the copula check
# ran and passed.
new_value_grid <- function(grid, source, checked, ...) {
  dimnames(grid) <- NULL
  structure(grid, class = c("value_grid", "matrix", "array"), source = source, checked = checked, ...)
}

# The layouts of grids of one shape with the borders of the unit square
# added: `u` and `v` with a column per grid, `values` a grid points x grid
# points x grids array. A border is added unless every grid has it as a grid
# point already (whose values are then the border's own). On an added border
# the values are those every copula takes there (0 on the lower and left
# ones, the margins on the upper and right ones), or NA with `known = FALSE`,
# for bounds that take the borders from the Frechet-Hoeffding limits.
bordered_layouts <- function(u, v, values, known = TRUE) {
  m <- nrow(u)
  n <- nrow(v)
  full <- array(if (known) 0 else NA_real_, c(m + 2L, n + 2L, ncol(u)))
  full[1L + seq_len(m), 1L + seq_len(n), ] <- values
  if (known) {
    full[1L + seq_len(m), n + 2L, ] <- u
    full[m + 2L, 1L + seq_len(n), ] <- v
    full[m + 2L, n + 2L, ] <- 1
  }
  rows <- with_borders(u)
  cols <- with_borders(v)
  list(u = rbind(0, u, 1, deparse.level = 0)[rows, , drop = FALSE],
       v = rbind(0, v, 1, deparse.level = 0)[cols, , drop = FALSE],
       values = full[rows, cols, , drop = FALSE])
}

# Which of c(0, x, 1) to keep for ascending grid points x in [0, 1], a column
# per grid: a border that every grid has as a grid point is not added again.
with_borders <- function(x) {
  c(any(x[1L, ] > 0), rep(TRUE, nrow(x)), any(x[nrow(x), ] < 1))
}

# The masses of the rectangles between neighbouring points of bordered
# layouts, for every grid at once: element [i, j, k] is the mass of
# [u[i], u[i + 1]] x [v[j], v[j + 1]] under grid k's values. The two
# differences in v come first, as diff(t(diff(t(values)))) takes them.
rectangle_masses <- function(values) {
  rows <- seq_len(dim(values)[1L] - 1L)
  cols <- seq_len(dim(values)[2L] - 1L)
  (values[rows + 1L, cols + 1L, , drop = FALSE] - values[rows + 1L, cols, , drop = FALSE]) -
    (values[rows, cols + 1L, , drop = FALSE] - values[rows, cols, , drop = FALSE])
}

# One grid's points with the borders of the unit square added, the values
# there, and the masses of the rectangles between neighbouring points:
# element [i, j] of `masses` is the mass of [u[i], u[i + 1]] x [v[j], v[j + 1]].
extended_grid <- function(values, u, v) {
  bordered <- bordered_layouts(matrix(u), matrix(v),
                               array(values, c(length(u), length(v), 1L)))
  size <- c(nrow(bordered$u), nrow(bordered$v))
  list(u = bordered$u[, 1L], v = bordered$v[, 1L], values = matrix(bordered$values, size[1L]),
       masses = matrix(rectangle_masses(bordered$values), size[1L] - 1L))
}
