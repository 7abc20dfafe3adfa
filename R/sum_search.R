# The search for the totals at which a non-decreasing bound on a
# distribution reaches given levels, used by the quantile bounds and by the
# expected shortfall's integrals.

# For each level, a bracket [below, above] of totals with the non-decreasing
# function `bound` of the total below alpha at `below` and at least alpha at
# `above`, narrowed by bisection; -Inf or Inf where even the largest finite
# totals do not give one. `start`, when given, is a bracket to try first;
# levels where it does not hold are searched from the far totals.
first_total_reaching <- function(alpha, bound, centre, spread, tol, start = NULL) {
  far <- .Machine$double.xmax / 4
  below <- rep(-far, length(alpha))
  above <- rep(far, length(alpha))
  open <- rep(TRUE, length(alpha))
  if (!is.null(start)) {
    given <- is.finite(start$below) & is.finite(start$above)
    if (any(given)) {
      holds <- !reaches(bound(start$below[given]), alpha[given]) &
        reaches(bound(start$above[given]), alpha[given])
      below[given][holds] <- start$below[given][holds]
      above[given][holds] <- start$above[given][holds]
      open[given][holds] <- FALSE
    }
  }
  if (any(open)) {
    found <- bracket_from_far(alpha[open], bound, centre, spread)
    below[open] <- found$below
    above[open] <- found$above
  }
  searching <- is.finite(below) & is.finite(above)
  # Halving a bracket of doubles reaches two neighbours within about 2100
  # steps from the far totals, whatever `tol`.
  for (step in seq_len(2200L)) {
    width <- above - below
    searching <- searching & width > tol * pmax(spread, abs(above), abs(below))
    if (!any(searching)) break
    middle <- below[searching] / 2 + above[searching] / 2
    # Neighbouring doubles have no total between them.
    stuck <- middle <= below[searching] | middle >= above[searching]
    if (any(stuck)) {
      searching[searching][stuck] <- FALSE
      next
    }
    hits <- reaches(bound(middle), alpha[searching])
    above[searching][hits] <- middle[hits]
    below[searching][!hits] <- middle[!hits]
  }
  list(below = below, above = above)
}

# A bracket for each level from the far totals, brought in by doubling steps
# out from the middle of the sum's range.
bracket_from_far <- function(alpha, bound, centre, spread) {
  far <- .Machine$double.xmax / 4
  ends <- bound(c(-far, far))
  below <- ifelse(reaches(ends[1L], alpha), -Inf, -far)
  above <- ifelse(reaches(ends[2L], alpha), far, Inf)
  open <- is.finite(below) & is.finite(above)
  if (!is.finite(centre)) centre <- 0
  step <- spread + abs(centre)
  while (step < far) {
    trial <- c(centre - step, centre + step)
    value <- bound(trial)
    for (end in 1:2) {
      hits <- open & reaches(value[end], alpha)
      above[hits] <- pmin(above[hits], trial[end])
      below[open & !hits] <- pmax(below[open & !hits], trial[end])
    }
    if (!any(reaches(value[1L], alpha[open])) && all(reaches(value[2L], alpha[open]))) break
    step <- step * 2
  }
  list(below = below, above = above)
}

# The least value of the sum above each total b, and the largest at most b,
# for a sum whose values are x + y over the ascending atoms `atoms$x` and
# `atoms$y`; b itself where there is none or `atoms` is NULL. Each x takes
# the y next to b - x and its neighbours, which rounding may have swapped.
atom_above <- function(b, atoms) nearest_atoms(b, atoms, TRUE)
atom_at_most <- function(b, atoms) nearest_atoms(b, atoms, FALSE)

nearest_atoms <- function(b, atoms, above) {
  if (is.null(atoms)) return(b)
  x <- atoms$x
  y <- atoms$y
  vapply(b, function(total) {
    if (!is.finite(total)) return(total)
    j <- findInterval(total - x, y)
    sums <- c(x + y[pmax(j - 1L, 1L)], x + y[pmax(j, 1L)], x + y[pmin(j + 1L, length(y))],
              x + y[pmin(j + 2L, length(y))])
    if (above) {
      sums <- sums[sums > total]
      if (length(sums) == 0L) total else min(sums)
    } else {
      sums <- sums[sums <= total]
      if (length(sums) == 0L) total else max(sums)
    }
  }, numeric(1))
}
