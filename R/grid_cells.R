# The cells between neighbouring grid points with the affine pieces of both
# bounds in each, for the measures of association and the correlation, which
# integrate the bounds cell by cell: grid_cells() for one grid and
# stacked_cells() for many at once, as the replicates of a bootstrap, stacked
# grid by grid, so that the bounds of all grids are computed in vectorised
# passes over all their cells rather than in a loop over the grids, whose
# cost would be R's overhead.

# The cells between neighbouring grid points, the borders of the unit square
# included, with the constants of the affine pieces of both bounds in each
# cell. A cell is bounded from the known values at those of its corners that
# are grid points, exactly as lower_limit() and upper_limit() bound its
# interior. The lower bound is
#   max(lower[, 1], lower[, 2] + s, lower[, 3] + r, lower[, 4] + s + r)
# and the upper bound min(...) of the same form in `upper`, with s and r the
# distances from the cell's left and bottom edges. Cells are in column-major
# order of `u` x `v`.
grid_cells <- function(grid, arg) {
  known <- split_grid(check_grid(grid, arg, "full"), arg)
  cells <- cells_of_layouts(matrix(known$u), matrix(known$v),
                            array(known$values, c(dim(known$values), 1L)))
  cells$u <- cells$u[[1L]]
  cells$v <- cells$v[[1L]]
  cells
}

# The cells of grid_cells() for layouts of one shape whose borders are grid
# points alike: `u` and `v` with a column per grid, `values` a grid points x
# grid points x grids array. The cells of each grid are consecutive, with
# `grid` saying whose they are and `first` where each grid's start; `u` and
# `v` come back as lists of each grid's points, the borders included.
cells_of_layouts <- function(u, v, values) {
  count <- ncol(u)
  # Known values, with NA where a corner is on the border but no grid point.
  bordered <- bordered_layouts(u, v, values, known = FALSE)
  u <- bordered$u
  v <- bordered$v
  values <- bordered$values

  per_grid <- (nrow(u) - 1L) * (nrow(v) - 1L)
  i <- rep(seq_len(nrow(u) - 1L), (nrow(v) - 1L) * count)
  j <- rep(rep(seq_len(nrow(v) - 1L), each = nrow(u) - 1L), count)
  g <- rep(seq_len(count), each = per_grid)
  left <- u[cbind(i, g)]
  right <- u[cbind(i + 1L, g)]
  bottom <- v[cbind(j, g)]
  top <- v[cbind(j + 1L, g)]
  missing_as <- function(x, fill) replace(x, is.na(x), fill)
  lower_left <- values[cbind(i, j, g)]
  lower_right <- values[cbind(i + 1L, j, g)]
  upper_left <- values[cbind(i, j + 1L, g)]
  upper_right <- values[cbind(i + 1L, j + 1L, g)]

  # Lower: a known value above and to the right lowers by the distance;
  # W(u, v) = max(u + v - 1, 0) adds the constant 0 and the piece u + v - 1.
  lower <- cbind(pmax(missing_as(lower_left, -Inf), 0),
                 missing_as(lower_right - right, -Inf) + left,
                 missing_as(upper_left - top, -Inf) + bottom,
                 pmax(missing_as(upper_right - right - top, -Inf), -1) + left + bottom)
  # Upper: a known value below and to the left grows by the distance;
  # M(u, v) = min(u, v) adds the pieces u and v.
  upper <- cbind(missing_as(upper_right, Inf),
                 pmin(missing_as(upper_left - left, Inf), 0) + left,
                 pmin(missing_as(lower_right - bottom, Inf), 0) + bottom,
                 missing_as(lower_left - left - bottom, Inf) + left + bottom)
  list(u = lapply(seq_len(count), function(k) u[, k]),
       v = lapply(seq_len(count), function(k) v[, k]), left = left, bottom = bottom,
       width = right - left, height = top - bottom, lower = lower, upper = upper,
       grid = g, first = (seq_len(count) - 1L) * per_grid + 1L)
}

# The cells of grid_cells() of each of `grids`, stacked, with `grid`, the
# grid each cell belongs to, and `first`, the first cell of each grid (each
# grid's cells are consecutive and in grid_cells()' order); `u` and `v`
# become lists of each grid's points. Plain matrices of one shape (as
# bootstrap replicates are) are checked together; a grid that fails is then
# checked alone, for the error that names its fault.
stacked_cells <- function(grids) {
  shapes <- vapply(grids, function(g) {
    if (is.matrix(g) && is.numeric(g) && !inherits(g, "value_grid")) {
      paste(dim(g), collapse = "x")
    } else {
      ""
    }
  }, character(1))
  groups <- split(seq_along(grids), ifelse(shapes == "" | length(grids) == 1L,
                                           paste0("-", seq_along(grids)), shapes))
  parts <- lapply(groups, function(members) {
    if (length(members) == 1L) {
      known <- split_grid(check_grid(grids[[members]], "grid", "full"), "grid")
      layouts <- list(u = matrix(known$u), v = matrix(known$v),
                      values = array(known$values, c(dim(known$values), 1L)))
    } else {
      layouts <- stacked_layouts(grids[members])
    }
    # Grids whose borders are grid points have fewer cells: bounded apart.
    borders <- paste(layouts$u[1L, ] > 0, layouts$u[nrow(layouts$u), ] < 1,
                     layouts$v[1L, ] > 0, layouts$v[nrow(layouts$v), ] < 1)
    lapply(split(seq_along(members), borders), function(k) {
      cells <- cells_of_layouts(layouts$u[, k, drop = FALSE], layouts$v[, k, drop = FALSE],
                                layouts$values[, , k, drop = FALSE])
      cells$grid <- members[k][cells$grid]
      cells
    })
  })
  parts <- unlist(parts, recursive = FALSE, use.names = FALSE)
  if (length(parts) == 1L) {
    return(parts[[1L]])
  }
  stack <- function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  pieces <- function(name) do.call(rbind, lapply(parts, `[[`, name))
  grid <- stack("grid")
  u <- v <- vector("list", length(grids))
  u[stack_index(parts)] <- unlist(lapply(parts, `[[`, "u"), recursive = FALSE)
  v[stack_index(parts)] <- unlist(lapply(parts, `[[`, "v"), recursive = FALSE)
  list(u = u, v = v, left = stack("left"), bottom = stack("bottom"),
       width = stack("width"), height = stack("height"), lower = pieces("lower"),
       upper = pieces("upper"), grid = grid, first = match(seq_along(grids), grid))
}

# The grids of the parts, in the order of their `u`.
stack_index <- function(parts) {
  unlist(lapply(parts, function(part) unique(part$grid)), use.names = FALSE)
}

# The layouts of plain matrices of one shape: `u` and `v` with a column per
# grid and `values` a grid-points x grid-points x grids array, checked as
# check_grid() checks one plain matrix, all at once.
stacked_layouts <- function(grids) {
  m <- nrow(grids[[1L]]) - 1L
  n <- ncol(grids[[1L]]) - 1L
  all <- array(unlist(grids, use.names = FALSE), c(m + 1L, n + 1L, length(grids)))
  u <- matrix(all[seq_len(m), n + 1L, ], m)
  v <- matrix(all[m + 1L, seq_len(n), ], n)
  values <- all[seq_len(m), seq_len(n), , drop = FALSE]
  if (!stacked_layouts_hold(u, v, all[m + 1L, n + 1L, ], values)) {
    # The error of the first grid at fault.
    for (grid in grids) check_grid(grid, "grid", "full")
  }
  list(u = u, v = v, values = values)
}

# Whether every layout has margins strictly ascending in [0, 1], a corner of
# at least 1, finite values within the Frechet-Hoeffding limits and
# non-negative rectangle masses (each up to `rounding`).
stacked_layouts_hold <- function(u, v, corners, values) {
  ascending <- function(x) {
    !anyNA(x) && all(x >= 0 & x <= 1) && (nrow(x) == 1L || all(x[-1L, ] > x[-nrow(x), ]))
  }
  if (!ascending(u) || !ascending(v) || anyNA(corners) || any(corners < 1) ||
      !all(is.finite(values))) {
    return(FALSE)
  }
  if (any(outside_limits(values, u, v))) return(FALSE)
  all(rectangle_masses(bordered_layouts(u, v, values)$values) >= -rounding)
}
