# What the measures of association and the correlation bounds share: the
# pointwise bounds' crossing and the clamping of a bound to its range.

# Both ends of a bound within [low, high] and in order; a lower end within
# rounding of `low` is `low` and an upper end within rounding of `high` is
# `high` (the comonotone copula's correlation is 1, not 1 - 8e-16), which
# only widens them.
bounds_in_range <- function(bounds, low, high, snap = 1e-12) {
  bounds <- pmin(pmax(bounds, low), high)
  if (isTRUE(bounds[1L] <= low + snap)) bounds[1L] <- low
  if (isTRUE(bounds[2L] >= high - snap)) bounds[2L] <- high
  c(min(bounds), bounds[2L])
}

# Whether the pointwise bounds of a grid not checked to hold a copula's
# values cross somewhere, with the warning copula_bounds() gives at such
# points. In a cell the lower bound is convex and the upper bound concave,
# so their difference is largest at a corner of the cell: the corners
# decide.
warn_crossing <- function(cells, grid) {
  if (holds_copula_values(grid)) return(FALSE)
  corners <- list(c(0, 0), c(1, 0), c(0, 1), c(1, 1))
  crossed <- FALSE
  for (corner in corners) {
    s <- corner[1L] * cells$width
    r <- corner[2L] * cells$height
    at <- function(p, extreme) extreme(p[, 1L], p[, 2L] + s, p[, 3L] + r, p[, 4L] + s + r)
    crossed <- crossed || any(at(cells$lower, pmax) > at(cells$upper, pmin) + rounding)
  }
  if (crossed) {
    warn(paste("The known values are no copula's: at some points the lower bound is",
               "above the upper bound. No copula takes them, and the bounds that",
               "integrate the pointwise bounds are NA."), "grid")
  }
  crossed
}
