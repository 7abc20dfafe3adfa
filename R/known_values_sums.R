# The sums of two risks over a known set that is no full grid: the fast
# engine of R/sum_fast.R with the set's pointwise bounds where it reads a
# grid's values. The set rides on the grid that knows nothing as its
# attribute "known_set", so that the engines' reflections, transpositions
# and checks of the grid carry it unchanged; sum_setting() reads it.

# The grid that knows nothing, carrying the points of `known` (a table's
# cells are left behind: the fast bounds read the points, which hold what
# the cells imply at the grid points).
known_carrier <- function(known) {
  grid <- value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v))
  attr(grid, "known_set") <- new_known_values(known$points, NULL,
                                              attr(known, "source", exact = TRUE),
                                              attr(known, "checked", exact = TRUE))
  grid
}

# A carried set in the orientation of (X', Y') (see reflect_grid()): the
# copula of (-X, Y) is v - C(1 - u, v), that of (X, -Y) u - C(u, 1 - v).
reflect_known <- function(known, weights) {
  p <- known$points
  u <- p$u
  v <- p$v
  lower <- p$lower
  upper <- p$upper
  if (weights[1L] < 0) {
    flipped <- c(v - upper, v - lower)
    lower <- flipped[seq_along(u)]
    upper <- flipped[-seq_along(u)]
    u <- round(1 - u, 15)
  }
  if (weights[2L] < 0) {
    flipped <- c(u - upper, u - lower)
    lower <- flipped[seq_along(u)]
    upper <- flipped[-seq_along(u)]
    v <- round(1 - v, 15)
  }
  carried_points(known, u, v, lower, upper)
}

# A carried set with its coordinates swapped: the copula of (Y, X).
transpose_known <- function(known) {
  p <- known$points
  carried_points(known, p$v, p$u, p$lower, p$upper)
}

# The carried set of these points, clipped to the Frechet-Hoeffding limits
# (rounding may carry a moved value past them) and sorted again.
carried_points <- function(known, u, v, lower, upper) {
  low <- pmax(u + v - 1, 0)
  high <- pmin(u, v)
  lower <- pmin(pmax(lower, low), high)
  upper <- pmax(pmin(upper, high), lower)
  new_known_values(merged_points(u, v, lower, upper), NULL,
                   attr(known, "source", exact = TRUE), attr(known, "checked", exact = TRUE))
}

# The column strips of sum_setting() from a known set: on the lattice of
# its coordinates (borders included), strip[i, k], the mass of
# [x[i], x[i + 1]] x [0, y[k]], lies between L(x[i + 1], y[k]) - U(x[i], y[k])
# and U(x[i + 1], y[k]) - L(x[i], y[k]) for the pointwise bounds L and U,
# between 0 and the column's width, and grows with k: the lower ends are
# raised to their running maximum up each column, the upper ones lowered to
# the running minimum down it. Every copula that takes the values has its
# strips between the two.
known_strips <- function(known) {
  lattice <- known_lattice(known)
  xs <- lattice$xs
  ys <- lattice$ys
  at <- expand.grid(x = xs, y = ys)
  bounds <- known_fast_bounds(at$x, at$y, known)
  low <- matrix(bounds$lower, length(xs))
  high <- matrix(bounds$upper, length(xs))
  m <- length(xs)
  width <- diff(xs)
  lower <- pmax(low[-1L, , drop = FALSE] - high[-m, , drop = FALSE], 0)
  upper <- pmin(high[-1L, , drop = FALSE] - low[-m, , drop = FALSE], width)
  lower <- t(apply(lower, 1L, cummax))
  upper <- t(apply(upper[, rev(seq_along(ys)), drop = FALSE], 1L, cummin))[, rev(seq_along(ys)),
                                                                             drop = FALSE]
  lower <- pmin(lower, upper)
  list(u = xs, v = ys, x = lattice$x, lower = lower, upper = upper)
}

# What canonical_pair() compares of a carried set when the margins are
# alike: its fast bounds at a fixed lattice of points, as given and
# transposed.
known_keys <- function(known) {
  t <- (1:19) / 20
  at <- expand.grid(u = t, v = t)
  given <- known_fast_bounds(at$u, at$v, known)
  swapped <- known_fast_bounds(at$v, at$u, known)
  signif(cbind(c(given$lower, given$upper), c(swapped$lower, swapped$upper)), 12)
}
