# The fast bounds on the distribution of a sum of two risks: cell masses
# and rectangles (see the fast method of sum_bounds()).

# What both bounds need and that does not depend on s: the grid as a
# copula's cells, the quantiles of X at the cells' edges and at the
# rectangle bound's points, and the margin functions.
sum_setting <- function(grid, qx, py, n) {
  # sum_problem() checked the grid the user gave; this is it, or a reflection
  # or a bootstrap replicate of it.
  known <- split_grid(grid, "grid")
  extended <- extended_grid(known$values, known$u, known$v)
  # Column strips: strip[i, k] is the mass of [u[i], u[i + 1]] x [0, v[k]];
  # for a known set each lies within a range (see known_strips()).
  strips <- list(lower = diff(extended$values), u = extended$u, v = extended$v, x = known$u)
  strips$upper <- strips$lower
  set <- attr(grid, "known_set", exact = TRUE)
  if (!is.null(set)) strips <- known_strips(set)
  tails <- 2^-(1:40)
  points <- sort(unique(c(strips$x, seq_len(ceiling(n) - 1L) / ceiling(n), tails, 1 - tails)))
  points <- points[points > 0 & points < 1]
  edges <- strips$u
  quantiles <- quantiles_of_x(qx, c(edges, points))
  # Where X has atoms, the least value of X beyond a probability is the
  # quantile function's right limit there: the upper bounds take it, so that
  # an atom ending at a cell's left edge is not counted in the cell.
  beyond <- right_limits(qx, c(edges, points), quantiles)
  list(grid = grid, known = set, v = strips$v, strip_lower = strips$lower,
       strip_upper = strips$upper, py = py,
       left = beyond[seq_along(edges)][-length(edges)],
       right = quantiles[seq_along(edges)][-1L],
       points = points, at_points = quantiles[-seq_along(edges)],
       beyond_points = beyond[-seq_along(edges)])
}

# The right limits of the quantile function qx at p, from its attribute
# "right" where it has one (a sample's), else its values `at`.
right_limits <- function(qx, p, at) {
  right <- attr(qx, "right", exact = TRUE)
  if (is.null(right)) at else pmax(right(p), at)
}

# Both bounds at the totals s, each the tighter of the cell masses and the
# rectangles.
sum_distribution_bounds <- function(s, setting) {
  # X + Y is finite: nothing to bound at infinite totals.
  lower <- upper <- as.double(s == Inf)
  finite <- is.finite(s)
  if (any(finite)) {
    cells <- cell_mass_bounds(s[finite], setting)
    rectangles <- rectangle_bounds(s[finite], setting)
    lower[finite] <- pmin(pmax(cells$lower, rectangles$lower, 0), 1)
    upper[finite] <- pmax(pmin(cells$upper, rectangles$upper, 1), 0)
    lower[lower <= level_rounding] <- 0
    upper[upper >= 1 - level_rounding] <- 1
  }
  # Both bounds hold the same probability; where rounding leaves them
  # crossed, both are within rounding of it.
  list(lower = pmin(lower, upper), upper = upper)
}

# For each total and each column of cells [a, b] x [.], the curve h is at
# least h(b) and at most h(a) over the column: the cells up to h(b) lie
# below it, and the cells starting below h(a) reach below it.
cell_mass_bounds <- function(s, setting) {
  columns <- length(setting$left)
  v <- setting$v
  at_right <- probabilities_of_y(setting$py, c(outer(setting$right, s, function(x, t) t - x)))
  at_left <- probabilities_of_y(setting$py, c(outer(setting$left, s, function(x, t) t - x)))
  column <- rep(seq_len(columns), length(s))
  below <- findInterval(at_right, v)
  reaching <- pmin(findInterval(at_left, v, left.open = TRUE), length(v) - 1L) + 1L
  total <- rep(seq_along(s), each = columns)
  list(lower = tabulate_sums(total, setting$strip_lower[cbind(column, below)], length(s)),
       upper = tabulate_sums(total, setting$strip_upper[cbind(column, reaching)], length(s)))
}

# The rectangle bounds, in chunks of totals so that no more than about a
# million points are evaluated at once.
rectangle_bounds <- function(s, setting) {
  points <- setting$points
  per_chunk <- max(1L, floor(1e6 / length(points)))
  lower <- upper <- numeric(length(s))
  for (start in seq(1L, length(s), by = per_chunk)) {
    chunk <- start:min(length(s), start + per_chunk - 1L)
    w <- probabilities_of_y(setting$py, c(outer(setting$at_points, s[chunk],
                                                 function(x, t) t - x)))
    # Down each column the points py is taken at decrease.
    steps <- diff(matrix(w, length(points)))
    if (any(steps > 0)) {
      abort(sprintf("%s must be non-decreasing, as a distribution function is.",
                    margin_subject(setting$py, "`py`")), kind = "margin")
    }
    u <- rep(points, length(chunk))
    known <- setting_lower(u, w, setting)
    lower[chunk] <- column_maxima(matrix(known, length(points)))
    # {U > u} lies in {X >= q(u+)}, which misses the event with Y beyond
    # s - q(u+).
    if (!identical(setting$beyond_points, setting$at_points)) {
      w <- probabilities_of_y(setting$py, c(outer(setting$beyond_points, s[chunk],
                                                   function(x, t) t - x)))
      known <- setting_lower(u, w, setting)
    }
    upper[chunk] <- -column_maxima(matrix(known - u - w, length(points)))
  }
  list(lower = lower, upper = upper)
}

# The pointwise lower bound at (u, w): the grid's, or a known set's fast one.
setting_lower <- function(u, w, setting) {
  if (is.null(setting$known)) return(lower_limit(u, w, setting$grid)[, 1L])
  known_fast_bounds(u, w, setting$known)$lower
}

column_maxima <- function(m) {
  m[cbind(max.col(t(m), ties.method = "first"), seq_len(ncol(m)))]
}

# The unit of the totals in which a search measures its bracket: the
# interquartile range of X (as weighted), or, where that is 0, the range of
# its quantiles, so that a search resolves the sum in its own scale.
margin_spread <- function(setting) {
  at <- function(p) setting$at_points[which.min(abs(setting$points - p))]
  spread <- at(0.75) - at(0.25)
  if (!is.finite(spread) || spread <= 0) {
    finite <- setting$at_points[is.finite(setting$at_points)]
    spread <- if (length(finite) > 0L) max(finite) - min(finite) else 0
  }
  if (!is.finite(spread) || spread <= 0) 1 else spread
}
