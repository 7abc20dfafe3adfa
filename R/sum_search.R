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
# A value is the least double s at which the distribution bounds count
# the atom, that is at which s - x >= y in the doubles (see atom_total()),
# so that the bound at an upper end holds the atom's mass and the bound
# just below a lower end does not.
atom_above <- function(b, atoms) nearest_atoms(b, atoms, TRUE)
atom_at_most <- function(b, atoms) nearest_atoms(b, atoms, FALSE)

nearest_atoms <- function(b, atoms, above) {
  if (is.null(atoms)) return(b)
  x <- atoms$x
  y <- atoms$y
  vapply(b, function(total) {
    if (!is.finite(total)) return(total)
    j <- findInterval(total - x, y)
    xs <- rep(x, 4L)
    ys <- y[c(pmax(j - 1L, 1L), pmax(j, 1L), pmin(j + 1L, length(y)), pmin(j + 2L, length(y)))]
    sums <- atom_total(xs, ys)
    if (above) {
      sums <- sums[sums > total]
      if (length(sums) == 0L) total else min(sums)
    } else {
      sums <- sums[sums <= total]
      if (length(sums) == 0L) total else max(sums)
    }
  }, numeric(1))
}

# The least double s with s - x >= y in the doubles: the total at which a
# distribution function that counts y against s - x first counts the atom
# (x, y). It lies within a few units in the last place of the larger of x
# and y from x + y (far more units of s where s is near 0), and is found
# by halving between doubles.
atom_total <- function(x, y) {
  s <- x + y
  spacing <- 8 * pmax(abs(x), abs(y), abs(s)) * .Machine$double.eps
  low <- s - spacing
  high <- s + spacing
  # The bracket holds: rounding moves s - x by less than the spacing.
  for (step in 1:1100) {
    middle <- low / 2 + high / 2
    open <- middle > low & middle < high
    if (!any(open)) break
    counts <- middle - x >= y
    high[open & counts] <- middle[open & counts]
    low[open & !counts] <- middle[open & !counts]
  }
  high
}

# The neighbouring doubles above and below each x (finite x).
next_double <- function(x) {
  out <- x
  finite <- is.finite(x)
  size <- abs(x[finite])
  exponent <- floor(log2(pmax(size, 2^-1022)))
  step <- 2^(pmax(exponent, -1022) - 52)
  # Towards 0 from a power of 2 the spacing halves.
  toward_zero <- x[finite] < 0 & size == 2^exponent & exponent > -1022
  step[toward_zero] <- step[toward_zero] / 2
  step[size == 0] <- 2^-1074
  out[finite] <- x[finite] + step
  out
}

prior_double <- function(x) -next_double(-x)

# The grid and the problem of a sum of two risks in one order whatever the
# order given: the risk whose weighted quantiles at a fine set of levels
# come first (the grid's values, then, where the two are alike) as X', so
# that swapping the risks with their weights and transposing the grid
# changes no number. `grid` is in the positive-weight orientation (see
# reflect_grid()), `problem` as sum_problem() gives it.
canonical_pair <- function(grid, problem) {
  pair <- problem$margins
  w <- problem$weights
  unchanged <- list(grid = grid, problem = problem)
  # The older forms give X's quantile and Y's distribution function alone:
  # they keep their order.
  whole <- function(m) {
    is.list(m) && (!is.null(m$sample) || (is.function(m$p) && is.function(m$q)))
  }
  if (!whole(pair$x) || !whole(pair$y)) return(unchanged)
  levels <- c(1e-6, (1:199) / 200, 1 - 1e-6)
  key <- function(m, weight) signif(weighted_quantiles(m, weight)(levels), 12)
  keys <- tryCatch(cbind(key(pair$x, w[1L]), key(pair$y, w[2L])), error = function(e) NULL)
  if (is.null(keys) || anyNA(keys)) return(unchanged)
  values <- split_grid(grid, "grid")$values
  swapped <- split_grid(t(grid), "grid")$values
  if (identical(keys[, 1L], keys[, 2L])) {
    keys <- cbind(c(values), c(swapped))
    set <- attr(grid, "known_set", exact = TRUE)
    if (!is.null(set)) keys <- rbind(keys, known_keys(set))
  }
  differ <- which(keys[, 1L] != keys[, 2L])
  if (length(differ) == 0L || keys[differ[1L], 1L] < keys[differ[1L], 2L]) return(unchanged)
  margins <- list(x = pair$y, y = pair$x)
  subjects <- c(attr(problem$py, "subject", exact = TRUE),
                attr(problem$qx, "subject", exact = TRUE))
  qx <- weighted_quantiles(margins$x, w[2L])
  py <- weighted_distribution(margins$y, w[1L])
  if (!is.null(subjects) && length(subjects) == 2L) {
    attr(qx, "subject") <- subjects[1L]
    attr(py, "subject") <- subjects[2L]
  }
  swapped <- t(grid)
  set <- attr(grid, "known_set", exact = TRUE)
  if (!is.null(set)) attr(swapped, "known_set") <- transpose_known(set)
  list(grid = swapped, problem = list(qx = qx, py = py, margins = margins, weights = rev(w)))
}
