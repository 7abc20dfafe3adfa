# The sharp method of sum_shortfall_bounds(): linear programs over the
# masses of the cells of the lattice of sum_bounds()' sharp method (see
# R/sum_sharp.R), with points added in the upper tails of both coordinates,
# where the quantile functions are steep.
#
# In the unit square of (U, V), S = qx(U) + qy(V) is non-decreasing in both
# coordinates, so on a lattice cell [x_k, x_k+1] x [y_l, y_l+1] it lies
# between its values at the lower left and the upper right corners. Under
# the cell's checkerboard copula (its mass spread evenly over it) U and V are
# uniform and independent on the cell, and the means of increasing functions
# of them lie between their sums at the left and at the right ends of
# `sub_columns` equal sub-intervals. The last sub-interval towards 1 (and
# the first towards 0) may hold an infinite quantile: there the mean of the
# quantile function over it, integrated, stands in for the endpoint value,
# with the excess of a margin over its value at the start of the
# sub-interval bounded by that mean.

tail_steps <- 4L

# The lattice and the quantiles of both margins at the sub-points of its
# columns and rows.
shortfall_setting <- function(grid, problem, resolution, alpha) {
  # Points towards 1 at which 1 - p halves every `tail_steps` steps, from
  # four times the tail of the lowest level on.
  tail <- 1 - (1 - min(alpha)) * 2^(2 - seq(0, tail_steps * 14) / tail_steps)
  axis <- function(points) {
    lattice <- lattice_points(points, resolution)
    extra <- tail[abs(tail - nearest(lattice, tail)) > 1e-9 & tail > 0 & tail < 1]
    sort(c(lattice, extra))
  }
  setting <- lattice_setting(grid, axis)
  qy <- weighted_quantiles(problem$margins[[2L]], problem$weights[2L])
  c(setting, list(
    along_x = sub_quantiles(setting$x, problem$qx, problem$margins[[1L]], problem$weights[1L]),
    along_y = sub_quantiles(setting$y, qy, problem$margins[[2L]], problem$weights[2L])))
}

# For each lattice interval, the quantiles at the left and at the right
# ends of its sub-intervals (`left`, `right`: intervals x sub-intervals),
# with the first left end and the last right end replaced by the mean of
# the quantile function over its sub-interval where they are infinite, and
# `excess`, the mean over the last sub-interval less its left end (0 when
# the right end is finite), `excess_mass` that times the sub-interval's
# width, and `lowest`, the quantiles at the intervals' left ends as they are.
sub_quantiles <- function(points, q, margin, weight) {
  count <- length(points) - 1L
  along <- sub_points(points)
  starts <- seq(1L, by = sub_columns, length.out = count)
  values <- quantiles_of_x(q, along)
  lowest <- values[starts]
  left <- matrix(values[-length(values)], count, sub_columns, byrow = TRUE)
  right <- matrix(values[-1L], count, sub_columns, byrow = TRUE)
  first_end <- along[2L]
  last_start <- along[length(along) - 1L]
  mean_first <- quantile_integral(margin, weight, 0, first_end) / first_end
  mean_last <- quantile_integral(margin, weight, last_start, 1) / (1 - last_start)
  if (!is.finite(left[1L, 1L])) left[1L, 1L] <- mean_first
  excess <- 0
  if (!is.finite(right[count, sub_columns])) {
    excess <- mean_last - right[count, sub_columns - 1L]
    right[count, sub_columns] <- right[count, sub_columns - 1L]
  }
  list(lowest = lowest, left = left, right = right, excess = excess, width = diff(points),
       excess_mass = excess * (1 - last_start), count = count)
}

# The largest value of S over each block, from the lattice's corners; a
# last sub-interval with an infinite end has none.
block_tops <- function(setting) {
  ax <- setting$along_x
  ay <- setting$along_y
  top_x <- tapply(ax$right[, sub_columns], setting$column_band, max)
  top_y <- tapply(ay$right[, sub_columns], setting$row_band, max)
  if (ax$excess > 0) top_x[length(top_x)] <- Inf
  if (ay$excess > 0) top_y[length(top_y)] <- Inf
  outer(top_x, top_y, `+`)
}

# The most expected shortfall at level a: one program in the cell masses m
# and the weights z (see sum_shortfall_bounds()), `outer` with each cell's
# largest value of S, and the inner one with a lower bound on its mean.
# `floor` is a lower bound on the a-quantile of every copula that takes the
# known values: cells where S stays below it take no weight.
upper_shortfall <- function(a, setting, floor) {
  # Cells a little below the floor too, which costs nothing in validity and
  # leaves the programs room where the floor is nearly attained.
  floor <- floor - 0.01 * max(1, abs(floor))
  tops <- block_tops(setting)
  blocks <- which(tops >= floor & setting$masses > 0, arr.ind = TRUE)
  cells <- block_cells(blocks, setting)
  k <- cells$column
  l <- cells$row
  ax <- setting$along_x
  ay <- setting$along_y
  last_x <- k == ax$count
  last_y <- l == ay$count
  largest <- ax$right[k, sub_columns] + ay$right[l, sub_columns]
  weighted <- largest >= floor | (last_x & ax$excess > 0) | (last_y & ay$excess > 0)
  mean_low <- rowMeans(ax$left)[k] + rowMeans(ay$left)[l]
  z <- which(weighted)
  base <- mass_constraints(cells, blocks, setting)
  m <- length(k)
  rows <- length(base$rhs)
  # (1 - a) z_c - m_c <= 0 for each weighted cell, and the weights sum to 1.
  constraints <- list(
    i = c(base$i, rows + seq_along(z), rows + seq_along(z), rep(rows + length(z) + 1L, length(z))),
    j = c(base$j, m + seq_along(z), z, m + seq_along(z)),
    v = c(base$v, rep(1 - a, length(z)), rep(-1, length(z)), rep(1, length(z))),
    rhs = c(base$rhs, rep(0, length(z)), 1),
    dir = c(base$dir, rep("<=", length(z)), "==")
  )
  # Above the start of the last sub-interval of a margin, its excess times
  # the weight there is at most the mean excess over the sub-interval
  # divided by 1 - a, whatever the weights.
  excess <- (ax$excess_mass + ay$excess_mass) / (1 - a)
  outer_value <- aggregate_upper(constraints, a, k[z], l[z], m, ax, ay)
  inner <- mean_low[z]
  usable <- is.finite(inner)
  inner[!usable] <- min(inner[usable], 0) - 1e6
  inner_value <- solve_program(c(numeric(m), inner), constraints, m + length(z), TRUE,
                               fallback = -Inf)
  c(upper = outer_value + excess, upper_attained = inner_value)
}

# The outer program of upper_shortfall() by lattice columns and rows: with
# Z_k the weight of column k, E[X Z; column k] is at most the integral of
# the quantile of X over the top (1 - a) Z_k of the column, divided by
# 1 - a (U is uniform on the column whatever the copula), and so at most
# the concave piecewise linear function of Z_k whose slopes are the right
# ends of the column's sub-intervals, from the top down; one variable per
# column (and per row, for Y), below each piece.
aggregate_upper <- function(constraints, a, k, l, m, ax, ay) {
  first <- m + length(k)
  pieces <- column_pieces(list(ax, ay), list(k, l), m + seq_along(k), first,
                          length(constraints$rhs), 1 / (1 - a), "upper")
  all <- append_rows(constraints, pieces)
  solve_program(c(numeric(first), rep(1, pieces$count)), all, first + pieces$count, TRUE,
                free = first + seq_len(pieces$count), fallback = Inf)
}

# The pieces of the bounds by lattice column and row: for each margin
# (`along`), each of its intervals that `index` names, a variable T (numbered
# from `first` + 1) and one constraint per sub-interval (numbered from
# `row` + 1) tying it to the sum of the variables `members` of that
# interval. "upper": T below the concave function with the right ends as
# slopes from the top down; "lower": T above the convex one with the left
# ends as slopes from the bottom up. A sub-interval holds `scale` times its
# width.
column_pieces <- function(along, index, members, first, row, scale, side) {
  i <- j <- v <- rhs <- list()
  count <- 0L
  for (margin in 1:2) {
    groups <- sort(unique(index[[margin]]))
    for (group in groups) {
      count <- count + 1L
      slopes <- if (side == "upper") rev(along[[margin]]$right[group, ]) else
        along[[margin]]$left[group, ]
      inside <- members[index[[margin]] == group]
      capacity <- along[[margin]]$width[group] / sub_columns * scale
      at <- (seq_len(sub_columns) - 1L) * capacity
      value <- c(0, cumsum(slopes * capacity))[seq_len(sub_columns)]
      ids <- row + (count - 1L) * sub_columns + seq_len(sub_columns)
      # upper: T - slope * sum <= value - slope * at; lower: the same >=.
      i[[count]] <- c(ids, rep(ids, each = length(inside)))
      j[[count]] <- c(rep(first + count, sub_columns), rep(inside, sub_columns))
      v[[count]] <- c(rep(1, sub_columns), -rep(slopes, each = length(inside)))
      rhs[[count]] <- value - slopes * at
    }
  }
  list(i = unlist(i), j = unlist(j), v = unlist(v), rhs = unlist(rhs), count = count,
       dir = rep(if (side == "upper") "<=" else ">=", count * sub_columns))
}

# The least expected shortfall at level a: t + E[(S - t)^+] / (1 - a)
# minimised over t between the fast quantile bounds `range`, with the
# least E[(S - t)^+] from below (see aggregate_lower()) and from above (an
# upper bound on its mean over each cell), at totals placed by a search
# that narrows in on the least.
#
# Between two totals tried, t_l <= t <= t_r, (S - t)^+ is at least
# (S - t)^+ at t_r plus (t_r - t) on {S >= t_r}, so for every copula
# t + E[(S - t)^+] / (1 - a) is at least a linear function of t that
# equals it at t_r and, at t_l, equals t_l + E[(S - t_l) 1{S >= t_r}] /
# (1 - a), whose least over the masses is one more program: the least over
# the interval is at least the smaller of the two ends.
#
# Longer than most: the search keeps its totals, the programs' values at
# them and the floors between them in step, which one loop reads best.
lower_shortfall <- function(a, setting, range, tries = 8L) {
  tops <- block_tops(setting)
  ax <- setting$along_x
  ay <- setting$along_y
  # The least E[(S - shift) 1{S >= t}] from below, and with `attained`,
  # the least of an upper bound on E[(S - t)^+], at the total t.
  program <- function(t, shift = t, attained = TRUE) {
    blocks <- which(tops > t & setting$masses > 0, arr.ind = TRUE)
    if (nrow(blocks) == 0L) return(c(0, 0))
    cells <- block_cells(blocks, setting)
    k <- cells$column
    l <- cells$row
    constraints <- mass_constraints(cells, blocks, setting)
    outer_value <- aggregate_lower(constraints, t, shift, k, l, ax, ay)
    if (!attained) return(outer_value)
    # An upper bound on E[(S - t)^+] over the cell under two arrangements
    # of its mass, of which the smaller is taken: spread evenly (the mean
    # over its sub-cells at their upper right corners) and along its
    # descending diagonal (sub-interval i of the column with sub-interval
    # J + 1 - i of the row, at their right ends); each with the excess of a
    # margin over its last sub-interval. A copula may arrange each cell
    # either way and keep its masses, so both are reached.
    last_x <- (k == ax$count) * ax$excess
    last_y <- (l == ay$count) * ay$excess
    even <- descending <- numeric(length(k))
    for (i in seq_len(sub_columns)) {
      for (j in seq_len(sub_columns)) {
        even <- even + pmax(ax$right[k, i] + ay$right[l, j] - t, 0)
      }
      descending <- descending + pmax(ax$right[k, i] + ay$right[l, sub_columns + 1L - i] - t, 0)
    }
    mean_high <- pmin(even / sub_columns^2, descending / sub_columns) +
      (last_x + last_y) / sub_columns
    c(outer_value, solve_program(mean_high, constraints, length(k), FALSE, fallback = Inf))
  }
  # The least is reached at the a-quantile of the minimising copula, which
  # is at most its expected shortfall, so at most every value attained: the
  # totals beyond the first value attained need no trying.
  first <- program(range[1L])
  top <- min(range[2L], range[1L] + first[2L] / (1 - a))
  totals <- c(range[1L], range[1L] + (top - range[1L]) * (1:4) / 4)
  values <- rbind(first, t(vapply(totals[-1L], program, numeric(2))))
  floor_of <- function(left, right, at_right) {
    min(right + at_right / (1 - a), left + program(right, left, FALSE) / (1 - a))
  }
  floors <- vapply(seq_len(length(totals) - 1L), function(i) {
    floor_of(totals[i], totals[i + 1L], values[i + 1L, 1L])
  }, numeric(1))
  repeat {
    attained <- min(totals + values[, 2L] / (1 - a))
    tried <- min(totals + values[, 1L] / (1 - a))
    # Intervals wholly beyond the least value attained hold no minimiser.
    open <- ifelse(totals[-length(totals)] > attained, Inf, floors)
    worst <- which.min(open)
    # Trying more totals closes the part of the bracket between the totals,
    # not that between the two programs.
    if (length(totals) >= tries || tried - open[worst] <= 1e-4 * max(1, abs(tried))) break
    middle <- (totals[worst] + totals[worst + 1L]) / 2
    at_middle <- program(middle)
    halves <- c(floor_of(totals[worst], middle, at_middle[1L]),
                floor_of(middle, totals[worst + 1L], values[worst + 1L, 1L]))
    totals <- append(totals, middle, worst)
    values <- rbind(values[seq_len(worst), , drop = FALSE], at_middle,
                    values[-seq_len(worst), , drop = FALSE])
    floors <- append(floors[-worst], halves, worst - 1L)
  }
  c(lower = min(open), lower_attained = attained)
}

# The least E[(S - shift) 1{S >= t}] (for shift = t, E[(S - t)^+]) from
# below by lattice columns and rows, for shift <= t: on the cells where S
# is at least t throughout, the function is X + Y - shift, and with
# M_k the mass of such cells in column k, E[X; those cells] is at least the
# integral of the quantile of X over the bottom M_k of the column, and so at
# least the convex piecewise linear function of M_k whose slopes are the
# left ends of the column's sub-intervals from the bottom up. Elsewhere
# the function is at least 0.
aggregate_lower <- function(constraints, t, shift, k, l, ax, ay) {
  above <- which(ax$lowest[k] + ay$lowest[l] >= t)
  m <- length(k)
  if (length(above) == 0L) return(0)
  pieces <- column_pieces(list(ax, ay), list(k[above], l[above]), above, m,
                          length(constraints$rhs), 1, "lower")
  all <- append_rows(constraints, pieces)
  objective <- numeric(m + pieces$count)
  objective[above] <- -shift
  objective[m + seq_len(pieces$count)] <- 1
  # The function is not negative, which the pieces' rounding may forget.
  max(solve_program(objective, all, m + pieces$count, FALSE, free = m + seq_len(pieces$count),
                    fallback = 0), 0)
}

# Both ends of the sharp method at each level, kept within the fast bounds.
sharp_shortfall <- function(alpha, grid, problem, fast, n, resolution) {
  require_solver()
  lattice <- shortfall_setting(grid, problem, resolution, alpha)
  quantiles <- sum_quantiles_estimate(alpha, grid, problem$qx, problem$py, n, 1e-6, "fast",
                                      resolution)
  out <- t(vapply(seq_along(alpha), function(k) {
    upper <- upper_shortfall(alpha[k], lattice, quantiles[k, "lower"])
    range <- quantiles[k, c("lower", "upper")]
    lower <- if (all(is.finite(range))) lower_shortfall(alpha[k], lattice, range) else
      c(lower = -Inf, lower_attained = Inf)
    c(lower, upper)
  }, numeric(4)))
  lower <- pmax(out[, "lower"], fast[, "lower"])
  upper <- pmax(pmin(out[, "upper"], fast[, "upper"]), lower)
  out <- unname(cbind(alpha, lower, upper,
                      pmin(pmax(out[, "lower_attained"], lower), upper),
                      pmax(pmin(out[, "upper_attained"], upper), lower)))
  colnames(out) <- c("alpha", "lower", "upper", "lower_attained", "upper_attained")
  out
}
