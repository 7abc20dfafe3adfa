# Bounds on a portfolio of 3 or 4 risks whose pairs' copulas are known on
# grids: linear programs over the masses of the cells of a tensor lattice of
# [0, 1]^d (see portfolio_quantile_bounds()). In the coordinates of the
# weighted risks Y_j = c_j X_j, each non-decreasing in U_j (a negative
# coefficient reflects its coordinate, and the grids of its pairs with it),
# S = sum_j q_j(U_j) lies on each cell between its sums at the lower and the
# upper corner.

# The lattice, its cells and the constraints every program shares.
portfolio_lattice_setting <- function(problem, collection, alpha, resolutions) {
  d <- problem$d
  signs <- sign(problem$coefficients)
  pairs <- collection$pairs
  known <- lapply(seq_len(ncol(pairs)), function(k) {
    ab <- pairs[, k]
    reflected <- reflect_grid(collection$grids[[k]], signs[ab])
    one <- split_grid(reflected, "grid")
    extended <- extended_grid(one$values, one$u, one$v)
    list(u = extended$u, v = extended$v, masses = pmax(extended$masses, 0))
  })
  points <- lapply(seq_len(d), function(j) {
    own <- unlist(lapply(seq_len(ncol(pairs)), function(k) {
      if (pairs[1L, k] == j) known[[k]]$u else if (pairs[2L, k] == j) known[[k]]$v
    }))
    lattice_axis(unique(c(0, 1, own)), alpha, resolutions)
  })
  slabs <- lengths(points) - 1L
  cells <- arrayInd(seq_len(prod(slabs)), slabs)
  blocks <- lapply(seq_len(ncol(pairs)), function(k) {
    a <- pairs[1L, k]
    b <- pairs[2L, k]
    band_a <- findInterval(points[[a]][-length(points[[a]])], known[[k]]$u)
    band_b <- findInterval(points[[b]][-length(points[[b]])], known[[k]]$v)
    list(i = band_a[cells[, a]], j = band_b[cells[, b]], masses = known[[k]]$masses)
  })
  # Cells in a block of no mass hold none: they are left out.
  keep <- Reduce(`&`, lapply(blocks, function(x) x$masses[cbind(x$i, x$j)] > 0), TRUE)
  cells <- cells[keep, , drop = FALSE]
  blocks <- lapply(blocks, function(x) list(i = x$i[keep], j = x$j[keep], masses = x$masses))
  ends <- lapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], points[[j]]))
  corner <- function(side) {
    Reduce(`+`, lapply(seq_len(d), function(j) {
      at <- if (side == "lower") ends[[j]][-length(ends[[j]])] else ends[[j]][-1L]
      at[cells[, j]]
    }))
  }
  list(d = d, points = points, cells = cells, count = nrow(cells),
       constraints = lattice_constraints(cells, blocks, points),
       lower_sum = corner("lower"), upper_sum = corner("upper"),
       sub = sub_quantiles_of(problem, points, resolutions[["subcells"]]),
       subcells = resolutions[["subcells"]])
}

# One coordinate's lattice points: its grid points, the multiples of
# 1 / lattice, and points closing in on 1 (on 0 for levels below 1/2) at
# `tail` per halving of the tail probability, from four times the largest
# tail of the levels to a sixteenth of the smallest, where the quantiles of
# a heavy tail are steep.
lattice_axis <- function(grid_points, alpha, resolutions) {
  body <- seq(0, 1, length.out = resolutions[["lattice"]] + 1L)
  tails <- NULL
  if (resolutions[["tail"]] > 0) {
    small <- pmin(1 - alpha, alpha)
    from <- min(4 * max(small), 0.5)
    halvings <- seq(0, log2(from * 16 / min(small)), by = 1 / resolutions[["tail"]])
    depth <- from * 2^-halvings
    tails <- c(if (any(alpha > 0.5)) 1 - depth, if (any(alpha < 0.5)) depth)
  }
  extra <- c(body, tails)
  extra <- extra[extra > 0 & extra < 1]
  grid_points <- sort(grid_points)
  extra <- extra[abs(extra - nearest(grid_points, extra)) > 1e-9]
  extra <- sort(extra)
  extra <- extra[c(TRUE, diff(extra) > 1e-9)]
  sort(c(grid_points, extra))
}

# Each lattice slab of each coordinate holds its width; each block of each
# pair's grid that has mass holds it. Triplets for solve_program().
lattice_constraints <- function(cells, blocks, points) {
  n <- nrow(cells)
  i <- j <- list()
  rhs <- numeric(0)
  row <- 0L
  for (a in seq_len(ncol(cells))) {
    widths <- diff(points[[a]])
    i[[length(i) + 1L]] <- row + cells[, a]
    j[[length(j) + 1L]] <- seq_len(n)
    rhs <- c(rhs, widths)
    row <- row + length(widths)
  }
  for (block in blocks) {
    id <- block$i + nrow(block$masses) * (block$j - 1L)
    used <- sort(unique(id))
    i[[length(i) + 1L]] <- row + match(id, used)
    j[[length(j) + 1L]] <- seq_len(n)
    rhs <- c(rhs, block$masses[used])
    row <- row + length(used)
  }
  list(i = unlist(i), j = unlist(j), v = rep(1, length(unlist(j))), rhs = rhs,
       dir = rep("==", length(rhs)))
}

# The quantiles at the left and right ends of `r` equal sub-intervals of
# each slab (slabs x r matrices), and the mean of the quantile function over
# the last sub-interval, whose right end may be infinite.
sub_quantiles_of <- function(problem, points, r) {
  lapply(seq_len(problem$d), function(j) {
    p <- points[[j]]
    K <- length(p) - 1L
    at <- c(outer(seq(0, r) / r, diff(p)) + rep(p[-length(p)], each = r + 1L))
    values <- matrix(quantiles_of_x(problem$quantiles[[j]], pmin(at, 1)), r + 1L, K)
    width <- diff(p)[K] / r
    list(left = t(values[-(r + 1L), , drop = FALSE]), right = t(values[-1L, , drop = FALSE]),
         last_mean = cell_mean(problem, j, p[K + 1L] - width, width))
  })
}

# The share of each cell's sub-cells whose sum at the lower corners
# (`side = "lower"`, at least the share of the cell in the event S <= s) or
# at the upper corners (at most that share) is at most s.
sub_cell_shares <- function(s, setting, side) {
  r <- setting$subcells
  d <- setting$d
  combos <- arrayInd(seq_len(r^d), rep(r, d))
  share <- numeric(setting$count)
  for (k in seq_len(nrow(combos))) {
    total <- 0
    for (j in seq_len(d)) {
      m <- if (side == "lower") setting$sub[[j]]$left else setting$sub[[j]]$right
      total <- total + m[cbind(setting$cells[, j], combos[k, j])]
    }
    share <- share + (total <= s)
  }
  share / nrow(combos)
}

# One program at the total s: the outer lower and upper bounds on
# P(S <= s) and the attained ones.
lattice_program <- function(s, setting, side) {
  objective <- switch(side,
                      lower = as.double(setting$upper_sum <= s),
                      upper = as.double(setting$lower_sum <= s),
                      lower_attained = sub_cell_shares(s, setting, "lower"),
                      upper_attained = sub_cell_shares(s, setting, "upper"))
  if (all(objective == 0)) return(0)
  if (all(objective == 1)) return(1)
  maximum <- side %in% c("upper", "upper_attained")
  value <- solve_program(objective, setting$constraints, setting$count, maximum,
                         fallback = if (side %in% c("lower", "upper_attained")) 0 else 1)
  # A probability, whatever the simplex's rounding.
  min(max(value, 0), 1)
}

# Refuses grids that no copula takes together: one program, the lattice of
# the grid points alone.
check_joint_feasibility <- function(collection, d) {
  problem <- list(d = d, coefficients = rep(1, d),
                  quantiles = rep(list(function(p) p), d),
                  margins = rep(list(list(sample = c(0, 1), mass = c(1, 1))), d))
  setting <- portfolio_lattice_setting(problem, collection, 0.5, c(lattice = 1, tail = 0, subcells = 1))
  # A lattice with no cell of mass left, or one GLPK cannot read, has no
  # solution either.
  value <- if (setting$count > 0L) {
    tryCatch(solve_program(numeric(setting$count), setting$constraints, setting$count, FALSE,
                           fallback = NA_real_), error = function(e) NA_real_)
  } else NA_real_
  if (is.na(value)) {
    abort(paste0("The pairwise grids in `dependence` are each a copula's values, but no ",
                 "copula of all the risks takes them together."), kind = "grid")
  }
}

# The VaR bounds from the lattice at each level: four searches over totals
# per level (outer and attained, each end), through the engine, each
# between the ends that hold for every dependence (see certified_ends()).
lattice_quantile_bounds <- function(alpha, problem, collection, resolutions, tol) {
  problem <- canonical_problem(problem)
  collection <- canonical_collection(collection, attr(problem, "order"))
  # A lattice for each level, so that a level's numbers do not depend on
  # the other levels asked.
  settings <- lapply(alpha, function(a) portfolio_lattice_setting(problem, collection, a,
                                                                  resolutions))
  certified <- certified_ends(alpha, problem)
  sides <- c("lower", "upper", "lower_attained", "upper_attained")
  # An outer and an attained search in each consecutive pair, so that the
  # engine's chunks of two carry alike work.
  jobs <- expand.grid(side = sides[c(1, 3, 2, 4)], level = seq_along(alpha),
                      stringsAsFactors = FALSE)
  found <- run_over(seq_len(nrow(jobs)), function(k, index, jobs, settings, alpha, certified,
                                                  tol) {
    side <- jobs$side[k]
    level <- jobs$level[k]
    setting <- settings[[level]]
    range <- c(min(setting$lower_sum[is.finite(setting$lower_sum)]),
               max(setting$upper_sum[is.finite(setting$upper_sum)]))
    # Each end of the VaR is a quantile of the other side's bound on the
    # distribution.
    program <- c(lower = "upper", upper = "lower", lower_attained = "upper_attained",
                 upper_attained = "lower_attained")[[side]]
    lattice_search(alpha[level], function(s) lattice_program(s, setting, program),
                   range, c(certified$lower[level], certified$upper[level]), tol, side)
  }, jobs = jobs, settings = settings, alpha = alpha, certified = certified,
  tol = tol, label = "linear programs at the totals")
  value <- matrix(NA_real_, length(alpha), 4L, dimnames = list(NULL, sides))
  value[cbind(jobs$level, match(jobs$side, sides))] <- unlist(found)
  # The outer ends hold for every copula that takes the grid values, and so
  # do the certified ends: the tighter of each is kept.
  lower <- pmax(value[, "lower"], certified$lower)
  upper <- pmin(value[, "upper"], certified$upper)
  out <- attained_within(alpha, lower, pmax(upper, lower), value[, "lower_attained"],
                         value[, "upper_attained"])
  attr(out, "outer") <- cbind(lower = ifelse(value[, "lower"] > certified$lower,
                                             "linear program", certified$lower_is),
                              upper = ifelse(value[, "upper"] < certified$upper,
                                             "linear program", certified$upper_is))
  attr(out, "details") <- lattice_details(settings)
  out
}

# The cells of each level's lattice and the points of the first's axes.
lattice_details <- function(settings) {
  list(cells = vapply(settings, `[[`, numeric(1), "count"),
       points = lengths(settings[[1L]]$points))
}

# The VaR ends that hold for every dependence of the margins (see
# certified_quantile_ends()).
certified_ends <- function(alpha, problem) {
  certified_quantile_ends(alpha, problem)
}

# The collection of grids with the risks in the order `order` (the k-th
# risk is the order[k]-th given): each pair renumbered, its grid transposed
# where its coordinates swap, the pairs sorted.
canonical_collection <- function(collection, order) {
  place <- match(seq_along(order), order)
  pairs <- collection$pairs
  grids <- collection$grids
  for (k in seq_len(ncol(pairs))) {
    renumbered <- place[pairs[, k]]
    if (renumbered[1L] > renumbered[2L]) {
      renumbered <- rev(renumbered)
      grids[[k]] <- t(grids[[k]])
    }
    pairs[, k] <- renumbered
  }
  sorted <- order(pairs[1L, ], pairs[2L, ])
  collection$pairs <- pairs[, sorted, drop = FALSE]
  collection$grids <- stats::setNames(unname(grids[sorted]),
                                      paste(pairs[1L, sorted], pairs[2L, sorted], sep = "-"))
  if (length(collection$points) == length(order)) collection$points <- collection$points[order]
  if (!is.null(collection$data)) collection$data <- collection$data[, order, drop = FALSE]
  collection
}

# The total at which a non-decreasing program value reaches alpha, by
# bisection, stopped at a bracket of `tol` (at least 1e-3) of the answer:
# the end on the safe side of each bound (see portfolio_quantile_bounds()).
# The bracket starts at the certified ends where they are finite: below the
# lower one every distribution's value is short of alpha and above the upper
# one it reaches alpha, so the attained searches' ends hold there, and an
# outer search that would end beyond them is cut to them, as the tighter
# end is kept in any case. Elsewhere the lattice's own range is tried.
lattice_search <- function(a, value, range, certified, tol, side) {
  below <- if (is.finite(certified[1L])) certified[1L] else range[1L]
  above <- if (is.finite(certified[2L])) certified[2L] else range[2L]
  if (!is.finite(certified[1L]) && value(below) >= a) {
    return(if (side %in% c("lower", "upper_attained")) -Inf else below)
  }
  if (!is.finite(certified[2L]) && value(above) < a) {
    return(if (side %in% c("upper", "lower_attained")) Inf else above)
  }
  # The bracket's width relative to the answer, or to the range where the
  # answer is near 0.
  floor <- 1e-6 * (above - below)
  # A program's value within rounding of the level counts to the side that
  # moves this end outward, so that the simplex's last digits, which may
  # differ with the order of the risks, never decide it.
  returns_below <- side %in% c("lower", "upper_attained")
  margin <- if (returns_below) -1e-10 else 1e-10
  while (above - below > max(max(tol, 1e-3) * max(abs(below), abs(above)), floor)) {
    middle <- (below + above) / 2
    if (value(middle) >= a + margin) above <- middle else below <- middle
  }
  if (returns_below) below else above
}

# The ES bounds from the lattice: the upper end by one program over the
# cells' masses and a tail weight of mass 1 - alpha on them (outer: each cell
# at its upper corner, the last slab of a coordinate at its start plus the
# mean excess over it, which no weight can exceed; attained: the cell at its
# lower corner, a mean that the checkerboard copula of the masses exceeds);
# the lower end, attained, by t + E[(S - t)^+] / (1 - alpha) at a few t, the
# least over the masses of an upper bound on the mean over each cell.
lattice_shortfall_bounds <- function(alpha, problem, collection, resolutions, tol, margins_only) {
  # An infinite mean leaves every end infinite, as the margins alone say.
  if (all(is.infinite(margins_only[, "upper"]))) return(margins_only)
  problem <- canonical_problem(problem)
  collection <- canonical_collection(collection, attr(problem, "order"))
  settings <- lapply(alpha, function(a) portfolio_lattice_setting(problem, collection, a,
                                                                  resolutions))
  certified <- certified_ends(alpha, problem)
  found <- run_over(seq_along(alpha), function(k, index, alpha, settings, problem, certified) {
    a <- alpha[k]
    setting <- settings[[k]]
    upper <- lattice_upper_shortfall(a, setting, problem)
    c(upper, lattice_lower_shortfall(a, setting, c(certified$moments$lower[k],
                                                   certified$moments$upper[k])))
  }, alpha = alpha, settings = settings, problem = problem, certified = certified,
  label = "linear programs of the expected shortfall")
  value <- matrix(unlist(found), length(alpha), 4L, byrow = TRUE)
  upper <- pmin(value[, 1L], margins_only[, "upper"])
  # The margins-only lower end, certified, where it is the larger.
  estimate <- margins_only[, "lower"]
  lower <- pmin(pmax(value[, 3L], estimate), upper)
  out <- attained_within(alpha, lower, upper, value[, 4L], value[, 2L])
  attr(out, "outer") <- cbind(lower = ifelse(value[, 3L] >= estimate, "linear program",
                                             attr(margins_only, "outer")[, "lower"]),
                              upper = ifelse(value[, 1L] < margins_only[, "upper"],
                                             "linear program", "comonotone, exact"))
  attr(out, "details") <- lattice_details(settings)
  out
}

lattice_upper_shortfall <- function(a, setting, problem) {
  d <- setting$d
  n <- setting$count
  last <- lengths(setting$points) - 1L
  top <- low <- 0
  excess <- 0
  for (j in seq_len(d)) {
    right <- c(setting$sub[[j]]$right[, setting$subcells])
    start_last <- setting$sub[[j]]$left[last[j], 1L]
    right[last[j]] <- start_last
    top <- top + right[setting$cells[, j]]
    low <- low + slab_means(problem, j, setting$points[[j]])[setting$cells[, j]]
    width <- diff(setting$points[[j]])[last[j]]
    mean_last <- cell_mean(problem, j, 1 - width, width)
    excess <- excess + (mean_last - start_last) * width
  }
  low[!is.finite(low)] <- min(low[is.finite(low)], 0) - 1e6
  base <- setting$constraints
  rows <- length(base$rhs)
  # z_c - m_c <= 0 for each cell, and the weights sum to 1 - a.
  constraints <- list(i = c(base$i, rows + seq_len(n), rows + seq_len(n), rep(rows + n + 1L, n)),
                      j = c(base$j, n + seq_len(n), seq_len(n), n + seq_len(n)),
                      v = c(base$v, rep(1, n), rep(-1, n), rep(1, n)),
                      rhs = c(base$rhs, numeric(n), 1 - a),
                      dir = c(base$dir, rep("<=", n), "=="))
  outer <- solve_program(c(numeric(n), top), constraints, 2L * n, TRUE, fallback = Inf)
  inner <- solve_program(c(numeric(n), low), constraints, 2L * n, TRUE, fallback = -Inf)
  c((outer + excess) / (1 - a), inner / (1 - a))
}

# The least ES at level a is t + E[(S - t)^+] / (1 - a) at the minimising
# copula's a-quantile t, which lies between the certified VaR ends. At each
# total t_i tried: the least E[(S - t_i)^+] over the masses from below
# (each cell at its lower corner) and, attained, of an upper bound on its
# mean over each cell (see below). For t in [t_i, t_i+1], t + E[(S - t)^+]
# / (1 - a) is at least t_i + E[(S - t_i+1)^+] / (1 - a), so the least of
# those floors is an outer lower end; the least attained value is reached.
# The interval of the least floor is halved, `refine` times at most, until
# the floor is within 1e-3 of the least value at the totals tried.
lattice_lower_shortfall <- function(a, setting, certified, count = 6L, refine = 8L) {
  if (!is.finite(certified[1L])) certified[1L] <- min(setting$lower_sum[is.finite(setting$lower_sum)])
  if (!is.finite(certified[2L])) certified[2L] <- max(setting$upper_sum[is.finite(setting$upper_sum)])
  below_at <- function(t) {
    solve_program(pmax(setting$lower_sum - t, 0), setting$constraints, setting$count, FALSE,
                  fallback = 0)
  }
  above_at <- function(t) {
    solve_program(cell_excess_above(t, setting), setting$constraints, setting$count, FALSE,
                  fallback = Inf)
  }
  ts <- seq(certified[1L], certified[2L], length.out = count + 1L)
  below <- vapply(ts, below_at, numeric(1))
  above <- vapply(ts, above_at, numeric(1))
  for (step in seq_len(refine)) {
    floors <- ts[-length(ts)] + below[-1L] / (1 - a)
    worst <- which.min(floors)
    tried <- min(ts + below / (1 - a))
    if (tried - floors[worst] <= 1e-3 * max(1, abs(tried))) break
    middle <- (ts[worst] + ts[worst + 1L]) / 2
    ts <- append(ts, middle, worst)
    below <- append(below, below_at(middle), worst)
    above <- append(above, above_at(middle), worst)
  }
  c(min(ts[-length(ts)] + below[-1L] / (1 - a)), min(ts + above / (1 - a)))
}

# An upper bound on the mean of (S - t)^+ over each cell under its
# checkerboard copula: the mean over its sub-cells of the excess at their
# upper corners, the last sub-interval of a coordinate at its start plus its
# mean excess over the start (as (x + y)^+ <= x^+ + y^+).
cell_excess_above <- function(t, setting) {
  d <- setting$d
  r <- setting$subcells
  last <- lengths(setting$points) - 1L
  combos <- arrayInd(seq_len(r^d), rep(r, d))
  mean_high <- numeric(setting$count)
  for (k in seq_len(nrow(combos))) {
    total <- 0
    extra <- 0
    for (j in seq_len(d)) {
      sub <- setting$sub[[j]]
      at <- sub$right[cbind(setting$cells[, j], combos[k, j])]
      tail <- setting$cells[, j] == last[j] & combos[k, j] == r
      start <- sub$left[last[j], r]
      at[tail] <- start
      extra <- extra + tail * (sub$last_mean - start)
      total <- total + at
    }
    mean_high <- mean_high + pmax(total - t, 0) + extra
  }
  mean_high / nrow(combos)
}

# The mean of the j-th weighted quantile function over each lattice slab:
# the mean of Y_j over a cell of a checkerboard copula.
slab_means <- function(problem, j, points) {
  tails <- tail_integral(problem$margins[[j]], problem$coefficients[j], points)
  means <- -diff(tails) / diff(points)
  means[!is.finite(means)] <- -Inf
  means
}
