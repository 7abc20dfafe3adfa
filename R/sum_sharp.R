# The sharp method of sum_bounds(): linear programs over the masses of the
# cells of a fine lattice, solved with GLPK through 'Rglpk'.
#
# In the unit square of (U, V) the event is {v <= h(u)}, with h
# non-increasing. The lattice's points are the grid points and the
# multiples of 1 / resolution in each coordinate. A copula that takes the
# known values gives each lattice cell a mass; the masses are non-negative,
# every lattice column and row holds its width, and the cells of each grid
# block (the rectangle between neighbouring grid points) hold the block's
# mass, fixed by the known values. Over all such masses:
# * outer form: the mass of the cells wholly inside the event is at most
#   the event's probability, the mass of the cells that reach into it at
#   least; the least of the first and the most of the second bound the
#   probability for every copula that takes the known values;
# * inner form: the checkerboard copula of the masses (each cell's mass
#   spread evenly over it) takes the known values, and the event's
#   probability under it is the sum of the masses times the share of each
#   cell's area below the curve; its least and most are probabilities that
#   copulas taking the known values reach, so the sharp bounds lie between
#   the two forms.
#
# The lattice, its constraints and the solver are those of R/lp_programs.R.

# What the programs need that does not depend on the total: the blocks and
# their masses, the lattice, and the quantiles of X along the lattice's
# columns.
sharp_setting <- function(grid, qx, py, resolution) {
  setting <- lattice_setting(grid, function(points) lattice_points(points, resolution))
  # The curve is taken over the sub-columns as a step function in the inner
  # form: above it for the least probability, below it for the most, so
  # that both stay on the safe side.
  along <- sub_points(setting$x)
  quantiles <- quantiles_of_x(qx, along)
  # The least values of X beyond each point, for what lies to its right (see
  # sum_setting()).
  c(setting, list(along = along, quantiles = quantiles, py = py,
                  beyond = right_limits(qx, along, quantiles),
                  edge_index = match(setting$u, setting$x)))
}

# The four programs at one total: the outer lower and upper bounds and the
# inner (attained) ones.
sharp_at_total <- function(s, setting,
                           which = c("lower", "upper", "lower_attained", "upper_attained")) {
  if (!is.finite(s)) return(stats::setNames(rep(as.double(s == Inf), length(which)), which))
  h <- probabilities_of_y(setting$py, s - setting$quantiles)
  # h just right of each point: where X has an atom ending there, lower.
  after <- if (identical(setting$beyond, setting$quantiles)) h else
    probabilities_of_y(setting$py, s - setting$beyond)
  at_edges <- h[(setting$edge_index - 1L) * sub_columns + 1L]
  after_edges <- after[(setting$edge_index - 1L) * sub_columns + 1L]
  u <- setting$u
  v <- setting$v
  top <- v[-1L]
  bottom <- v[-length(v)]
  # Block [I, J] lies wholly inside when its top is at most h at its right
  # edge, wholly outside when its bottom is at least h just right of its
  # left edge.
  inside <- outer(at_edges[-1L], top, `>=`)
  outside <- outer(after_edges[-length(after_edges)], bottom, `<=`)
  base <- sum(setting$masses[inside])
  crossed <- which(!inside & !outside & setting$masses > 0, arr.ind = TRUE)
  if (nrow(crossed) == 0L) {
    return(stats::setNames(rep(base, length(which)), which))
  }
  cells <- block_cells(crossed, setting)
  k <- cells$column
  l <- cells$row
  x <- setting$x
  y <- setting$y
  h_at <- function(column, step) h[(column - 1L) * sub_columns + 1L + step]
  objective <- function(name) {
    switch(name,
           lower = as.double(y[l + 1L] <= h_at(k + 1L, 0L)),
           upper = as.double(y[l] < after[(k - 1L) * sub_columns + 1L]),
           lower_attained = area_below(h, k, y[l], y[l + 1L], 0L),
           upper_attained = area_below(h, k, y[l], y[l + 1L], 1L))
  }
  constraints <- mass_constraints(cells, crossed, setting)
  senses <- c(lower = FALSE, upper = TRUE, lower_attained = FALSE, upper_attained = TRUE)
  # Where a solve fails, the widest value of each: no mass of the crossed
  # blocks inside the event for a lower bound, all of it for an upper one
  # (an attained value is a bound on the other side of the sharp one).
  crossed_mass <- sum(setting$masses[crossed])
  fallback <- c(lower = 0, upper = crossed_mass, lower_attained = crossed_mass,
                upper_attained = 0)
  values <- vapply(which, function(name) {
    solve_program(objective(name), constraints, length(k), senses[[name]],
                  fallback = fallback[[name]])
  }, numeric(1))
  base + values
}

# The share of each cell's area below the curve, with the curve over each
# sub-column at its value at the left end (step 0, above the curve) or the
# right end (step 1, below it).
area_below <- function(h, column, bottom, top, step) {
  share <- 0
  for (j in seq_len(sub_columns)) {
    at <- h[(column - 1L) * sub_columns + j + step]
    share <- share + pmin(pmax((at - bottom) / (top - bottom), 0), 1)
  }
  share / sub_columns
}
