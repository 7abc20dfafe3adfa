# The linear programs of the sharp methods (the distribution, quantile and
# expected-shortfall bounds of the sums of two risks): a lattice refining the
# grid, its bands and the points inside its columns, the constraints every
# program shares, the sparse matrix that GLPK reads and the one driver that
# solves a program.
#
# A copula that takes the known values gives each lattice cell a mass; the
# masses are non-negative, every lattice column and row holds its width, and
# the cells of each grid block (the rectangle between neighbouring grid
# points) hold the block's mass, fixed by the known values. Blocks wholly
# inside or wholly outside an event add their mass whatever the cells
# inside them hold, and given the share of each lattice column and row that
# they hold, any masses with those sums will do. So only the blocks a program
# looks into need variables, with each lattice column and row holding at
# most its width in them (the rest goes to the other blocks of its band,
# which can always take it). That leaves a few thousand variables and one
# constraint per block, lattice column and lattice row.

# Sub-columns per lattice column: the points inside each lattice interval at
# which the margins are taken.
sub_columns <- 8L

# Points closing in on each grid point in the lattice.
closing <- 4L

# The grid's blocks and their masses, and the lattice whose points in each
# coordinate `axis` gives from the grid points (borders included), with the
# grid band of each lattice column and row.
lattice_setting <- function(grid, axis) {
  known <- split_grid(grid, "grid")
  extended <- extended_grid(known$values, known$u, known$v)
  x <- axis(extended$u)
  y <- axis(extended$v)
  list(u = extended$u, v = extended$v, masses = pmax(extended$masses, 0), x = x, y = y,
       column_band = findInterval(x[-length(x)], extended$u, rightmost.closed = TRUE),
       row_band = findInterval(y[-length(y)], extended$v, rightmost.closed = TRUE))
}

# The ends of the `sub_columns` equal sub-intervals of each interval between
# the ascending `points`, in order: the points themselves at every
# `sub_columns`-th place.
sub_points <- function(points) {
  count <- length(points) - 1L
  steps <- rep(diff(points), each = sub_columns) / sub_columns
  along <- c(rep(points[-length(points)], each = sub_columns) +
               rep(seq_len(sub_columns) - 1L, count) * steps, 1)
  along[seq(1L, length(along), by = sub_columns)] <- points
  along
}

# The grid points, the multiples of 1 / resolution, and points closing in
# on each grid point (at 2^-j / resolution from it), where a curve passing
# near a grid point crosses cells whose mass the known values do not pin
# down; without points that are another point but for rounding.
lattice_points <- function(points, resolution) {
  near <- c(outer(points, c(-1, 1) %o% 2^-(1:closing) / resolution, `+`))
  extra <- c(seq(0, resolution) / resolution, near)
  extra <- extra[extra > 0 & extra < 1]
  # Grid points stay as they are; other points within rounding of a grid
  # point or of the point before them go.
  extra <- sort(extra[abs(extra - nearest(points, extra)) > 1e-9])
  extra <- extra[c(TRUE, diff(extra) > 1e-9)]
  sort(c(points, extra))
}

# The element of ascending `points` nearest to each x.
nearest <- function(points, x) {
  below <- pmax(findInterval(x, points), 1L)
  above <- pmin(below + 1L, length(points))
  ifelse(abs(x - points[below]) <= abs(points[above] - x), points[below], points[above])
}

# The lattice cells of the given blocks (rows of block column and row), each
# with its lattice column, row and block.
block_cells <- function(blocks, setting) {
  column_sets <- split(seq_along(setting$column_band), setting$column_band)
  row_sets <- split(seq_along(setting$row_band), setting$row_band)
  pieces <- lapply(seq_len(nrow(blocks)), function(b) {
    columns <- column_sets[[as.character(blocks[b, 1L])]]
    rows <- row_sets[[as.character(blocks[b, 2L])]]
    cbind(rep(columns, length(rows)), rep(rows, each = length(columns)), b)
  })
  all <- do.call(rbind, pieces)
  list(column = all[, 1L], row = all[, 2L], block = all[, 3L])
}

# The constraints every program shares: the cells of the blocks given hold
# their blocks' masses, and each lattice column and row holds at most its
# width in them, as triplets (i, j, v) with their right-hand sides and
# directions.
mass_constraints <- function(cells, blocks, setting) {
  k <- cells$column
  l <- cells$row
  columns <- sort(unique(k))
  rows <- sort(unique(l))
  count <- nrow(blocks)
  list(i = c(cells$block, count + match(k, columns), count + length(columns) + match(l, rows)),
       j = rep(seq_along(k), 3L), v = rep(1, 3L * length(k)),
       rhs = c(setting$masses[blocks], diff(setting$x)[columns], diff(setting$y)[rows]),
       dir = c(rep("==", count), rep("<=", length(columns) + length(rows))))
}

# More rows of constraints below those given.
append_rows <- function(constraints, pieces) {
  list(i = c(constraints$i, pieces$i), j = c(constraints$j, pieces$j),
       v = c(constraints$v, pieces$v), rhs = c(constraints$rhs, pieces$rhs),
       dir = c(constraints$dir, pieces$dir))
}

# A sparse matrix in the triplet form that 'Rglpk' reads (that of 'slam',
# built directly: each (i, j) occurs once).
general_triplet <- function(i, j, v, nrow, ncol) {
  structure(list(i = as.integer(i), j = as.integer(j), v = as.double(v),
                 nrow = as.integer(nrow), ncol = as.integer(ncol), dimnames = NULL),
            class = "simple_triplet_matrix")
}

rglpk_available <- function() requireNamespace("Rglpk", quietly = TRUE)

# Refuses the sharp method, before any work, where 'Rglpk' is missing.
require_solver <- function() {
  if (!rglpk_available()) {
    abort(paste0("`method = \"sharp\"` needs the package 'Rglpk'; on Debian or Ubuntu ",
                 "install it with `apt-get install r-cran-rglpk`."), kind = "solver")
  }
  invisible()
}

# The optimum of the objective over the variables, non-negative but for
# those in `free`, under the constraints. Every program of the package is
# solved here, with one policy for a failed solve: the programs are feasible
# (the grid was checked to be a copula's), but on tiny cells the simplex may
# stop short of showing it, so each is tried with and without the
# presolver, and where both fail `fallback` is returned, a value on the
# safe side of the bound the program stands for (its widest), so that the
# result stays a bound, only a looser one.
solve_program <- function(objective, constraints, ncol, maximum, free = integer(), fallback) {
  rows <- length(constraints$rhs)
  matrix <- general_triplet(constraints$i, constraints$j, constraints$v, rows, ncol)
  bounds <- if (length(free) > 0L) {
    list(lower = list(ind = as.integer(free), val = rep(-Inf, length(free))))
  }
  solution <- glpk_solution(objective, matrix, constraints$dir, constraints$rhs, bounds, maximum)
  if (is.null(solution)) fallback else solution$optimum
}

# GLPK's solution of one program, or NULL when it finds none. The simplex
# may stop short on the tiny cells next to the grid points, where the
# presolver may not, and the other way round: each is tried.
glpk_solution <- function(objective, matrix, dir, rhs, bounds, maximum) {
  solve <- function(presolve) {
    Rglpk::Rglpk_solve_LP(objective, matrix, dir, rhs, bounds = bounds, max = maximum,
                          control = list(presolve = presolve))
  }
  solution <- solve(FALSE)
  if (solution$status != 0L) solution <- solve(TRUE)
  if (solution$status != 0L) NULL else solution
}
