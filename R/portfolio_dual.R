# The dual bound on the tail of a sum of d risks with any margins
# (Embrechts and Puccetti, 2006): for thresholds t_1, ..., t_d whose sum T
# is below s, the functions g_j(y) = min((y - t_j)^+ / (s - T), 1) add up to
# at least 1 wherever y_1 + ... + y_d >= s, so for every dependence
#   P(Y_1 + ... + Y_d >= s) <= D(s) = sum_j integral from t_j to
#     t_j + s - T of (1 - F_j(x)) dx / (s - T).
# Any thresholds give a bound; the least over a family of them is taken,
# t_j = q_j(beta) for a common level beta, which for risks of one
# distribution is the bound of the paper's Theorem 4.2 (the worst VaR itself
# for a decreasing density in the upper tail, Puccetti and Rüschendorf,
# 2013). A wrong minimiser costs tightness, never validity. The same bound
# on the reflected risks -Y_j bounds P(S <= s) from above, which gives the
# lower end of the best VaR.

# What the dual bound needs of each weighted risk: the integral of its
# survival function between two points and its quantile function, with the
# lowest level at which the quantile function is finite.
dual_setting <- function(problem) {
  d <- problem$d
  keys <- risk_keys(problem)
  # Risks alike share one table.
  first <- vapply(seq_len(d), function(j) {
    which(vapply(seq_len(j), function(k) identical(keys[, k], keys[, j]), logical(1)))[1L]
  }, integer(1))
  excess <- vector("list", d)
  for (j in seq_len(d)) {
    excess[[j]] <- if (first[j] < j) excess[[first[j]]] else {
      excess_integral(problem$margins[[j]], problem$coefficients[j])
    }
  }
  least <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], 0), numeric(1))
  list(d = d, excess = excess, quantiles = problem$quantiles,
       from = if (all(is.finite(least))) 0 else 1e-9,
       identical = all(keys == keys[, 1L]))
}

# Each weighted risk's quantiles at a fine set of levels (a column per
# risk), to 12 digits: risks alike there are taken as alike.
risk_keys <- function(problem) {
  levels <- c(1e-6, (1:199) / 200, 1 - 1e-6)
  keys <- vapply(seq_len(problem$d), function(j) {
    signif(quantiles_of_x(problem$quantiles[[j]], levels), 12)
  }, numeric(length(levels)))
  matrix(keys, length(levels), problem$d)
}

# The thresholds t_j = q_j(beta), one row per level beta.
dual_thresholds <- function(beta, setting) {
  out <- vapply(seq_len(setting$d), function(j) setting$quantiles[[j]](beta),
                numeric(length(beta)))
  matrix(out, length(beta), setting$d)
}

# The bound D(s) on P(S >= s), in [0, 1].
dual_tail_bound <- function(s, setting) {
  from <- setting$from
  if (sum(dual_thresholds(from, setting)) >= s) return(1)
  # The largest level at which the thresholds still sum below s.
  # (Found on grids of levels, four rounds of 32 steps.)
  top_low <- from
  top_high <- 1
  for (round in 1:4) {
    levels <- top_low + (top_high - top_low) * (0:32) / 32
    below <- rowSums(dual_thresholds(levels, setting)) < s
    last <- max(which(below))
    top_low <- levels[last]
    if (last == 33L) break
    top_high <- levels[last + 1L]
  }
  # The bound at each row of thresholds.
  at <- function(t) {
    t <- matrix(t, ncol = setting$d)
    gap <- s - rowSums(t)
    usable <- is.finite(gap) & gap > 0
    out <- rep(1, nrow(t))
    if (!any(usable)) return(out)
    total <- 0
    for (j in seq_len(setting$d)) {
      total <- total + setting$excess[[j]](t[usable, j], t[usable, j] + gap[usable])
    }
    out[usable] <- total / gap[usable]
    out
  }
  ratio <- function(beta) at(dual_thresholds(beta, setting))
  found <- grid_minimum(ratio, from, top_low, 65L, 3L)
  best <- found$objective
  if (setting$identical || best >= 1) return(min(1, max(0, best)))
  # Unequal risks: one sweep over the thresholds, each moved alone in turn
  # from the best common level, in the risks' order.
  t <- dual_thresholds(found$minimum, setting)[1L, ]
  for (j in seq_len(setting$d)) {
    gap <- s - sum(t)
    if (!is.finite(gap) || gap <= 0 || !all(is.finite(t))) break
    if (!(t[j] - gap < t[j] + gap / 2)) next
    one <- function(x) {
      trial <- matrix(t, length(x), setting$d, byrow = TRUE)
      trial[, j] <- x
      at(trial)
    }
    moved <- grid_minimum(one, t[j] - gap, t[j] + gap / 2, 33L, 2L)
    if (moved$objective < best) {
      best <- moved$objective
      t[j] <- moved$minimum
    }
  }
  min(1, max(0, best))
}

# The least value of a vectorised f found on a grid of `points` over
# (lower, upper), refined `rounds` times around the best point so far.
grid_minimum <- function(f, lower, upper, points, rounds) {
  best <- list(minimum = lower, objective = Inf)
  for (round in seq_len(rounds)) {
    x <- lower + (upper - lower) * (seq_len(points) - 1) / (points - 1)
    values <- f(x)
    k <- which.min(values)
    if (length(k) == 1L && values[k] < best$objective) {
      best <- list(minimum = x[k], objective = values[k])
    }
    step <- (upper - lower) / (points - 1)
    lower <- max(lower, best$minimum - step)
    upper <- min(upper, best$minimum + step)
    if (!(upper > lower)) break
  }
  best
}

# The least total s found at which `gap(s)`, the distance of a bound on the
# distribution function from a level, is at least 0 (above 0, with
# `strict`): regula falsi in the Illinois form, a halving where it stalls,
# stopped at a bracket of 1e-10 of the answer (or of the problem's scale,
# where the answer is near 0). It returns the bracket's end where the gap
# was checked to hold, the safe side. The search starts from `start`, a
# total at which the gap should fail (where it holds, `start` is the
# answer), and `end`, one at which it should hold; `end` moves out in
# doubling steps where it fails.
dual_total <- function(gap, start, end, scale, strict = FALSE) {
  holds <- function(g) if (strict) g > 0 else g >= 0
  g_low <- gap(start)
  if (holds(g_low)) return(start)
  g_high <- if (is.finite(end) && end > start) gap(end) else -Inf
  if (!holds(g_high)) {
    step <- max(abs(start), scale, 1)
    repeat {
      end <- start + step
      if (!is.finite(end) || step > .Machine$double.xmax / 8) return(Inf)
      g_high <- gap(end)
      if (holds(g_high)) break
      step <- 2 * step
    }
  }
  low <- start
  high <- end
  # The answer is often `end` itself (a moment bound or a margin's own cap,
  # where the bound has a kink or a step): one total just inside tells.
  inside <- high - 1e-10 * max(abs(low), abs(high), 1e-6 * scale)
  if (inside > low) {
    g_inside <- gap(inside)
    if (!holds(g_inside)) {
      low <- inside
      g_low <- g_inside
    } else {
      high <- inside
      g_high <- g_inside
    }
  }
  side <- 0L
  halve <- FALSE
  for (step in seq_len(400L)) {
    tolerance <- 1e-10 * max(abs(low), abs(high), 1e-6 * scale)
    if (high - low <= tolerance) break
    # The secant, kept a tolerance inside each end so that the end that does
    # not move is passed at last; a halving after a secant step that did
    # not halve the bracket (where the bound steps or bends).
    middle <- if (halve || !(g_high > g_low)) {
      (low + high) / 2
    } else {
      high - g_high * (high - low) / (g_high - g_low)
    }
    middle <- min(max(middle, low + tolerance / 2), high - tolerance / 2)
    if (middle <= low || middle >= high) break
    width <- high - low
    secant <- !halve
    g_middle <- gap(middle)
    if (holds(g_middle)) {
      high <- middle
      g_high <- g_middle
      if (side == 1L) g_low <- g_low / 2
      side <- 1L
    } else {
      low <- middle
      g_low <- g_middle
      if (side == -1L) g_high <- g_high / 2
      side <- -1L
    }
    halve <- secant && high - low > width / 2
  }
  high
}

# The scale of a problem's sum: the sum of its risks' spreads between the
# levels 0.1 and 0.9 (a positive number that scales with the risks).
problem_scale <- function(problem) {
  spread <- vapply(seq_len(problem$d), function(j) {
    q <- problem$quantiles[[j]]
    diff(q(c(0.1, 0.9)))
  }, numeric(1))
  total <- sum(abs(spread))
  if (!is.finite(total) || total <= 0) total <- max(abs(unlist(lapply(problem$quantiles,
                                                                      function(q) q(0.5)))), 1)
  total
}

# The same risks reflected, -Y_j, whose sum is -S.
reflected_problem <- function(problem) {
  problem_from(problem$margins, -problem$coefficients, problem$loss, problem$names,
               problem$data)
}

# A function of vectors a <= b giving the integral of 1 - F over (a, b)
# for the weighted risk w M. For a sample, exact: 1 - F steps at the
# values. Otherwise from a table over knots at the quantiles of levels
# spaced evenly on the logistic scale from 1e-12 to 1 - 1e-12, each knot
# interval's integral by an 8-point Gauss-Legendre rule (the integrand is
# smooth and changes by a few per cent over an interval), and the pieces
# at the ends of (a, b) inside their knot intervals by the same rule: as
# accurate as adaptive quadrature, at the cost of one vectorised call of
# the distribution function.
excess_integral <- function(m, w) {
  if (!is.null(m$sample)) {
    y <- w * m$sample
    share <- m$mass / sum(m$mass)
    order <- order(y)
    y <- y[order]
    survival <- 1 - cumsum(share[order])
    survival[length(survival)] <- 0
    # integral_to(x), the integral of 1 - F from y[1] to x: piecewise linear.
    knots <- c(0, cumsum(diff(y) * survival[-length(y)]))
    integral_to <- function(x) {
      k <- findInterval(x, y)
      out <- x - y[1L]
      inside <- k > 0L
      out[inside] <- knots[k[inside]] + (x[inside] - y[k[inside]]) * survival[k[inside]]
      out
    }
    # Within one step of 1 - F, the product itself: a difference of integral_to
    # would lose the digits of a short interval.
    return(function(a, b) {
      k <- findInterval(a, y)
      same <- k == findInterval(b, y)
      out <- pmax(integral_to(b) - integral_to(a), 0)
      level <- ifelse(k > 0L, survival[pmax(k, 1L)], 1)
      out[same] <- (b[same] - a[same]) * level[same]
      out
    })
  }
  levels <- stats::plogis(seq(stats::qlogis(1e-12), stats::qlogis(1 - 1e-12), length.out = 2001L))
  x <- weighted_quantiles(m, w)(levels)
  x <- sort(unique(x[is.finite(x)]))
  p <- weighted_distribution(m, w)
  S <- function(z) 1 - p(z)
  nodes <- c(-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
             -0.1834346424956498, 0.1834346424956498, 0.5255324099163290,
             0.7966664774136267, 0.9602898564975363)
  weights <- c(0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
               0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
               0.2223810344533745, 0.1012285362903763)
  width <- diff(x)
  middle <- (x[-1L] + x[-length(x)]) / 2
  at <- outer(middle, rep(1, 8L)) + outer(width / 2, nodes)
  cells <- width / 2 * c(matrix(S(c(at)), length(width), 8L) %*% weights)
  cumulative <- c(0, cumsum(cells))
  # G(z), the integral of 1 - F from x[1] to z: the table to the knot
  # below z, and the same rule from there (from x[1] below it).
  rule <- function(from, to) {
    half <- (to - from) / 2
    at <- outer(from + half, rep(1, 8L)) + outer(half, nodes)
    half * c(matrix(S(c(at)), length(from), 8L) %*% weights)
  }
  G <- function(z) {
    k <- pmax(findInterval(z, x), 1L)
    cumulative[k] + rule(x[k], z)
  }
  # Within one knot interval, the rule over (a, b) itself: a difference of
  # G would lose the digits of a short interval.
  function(a, b) {
    same <- findInterval(a, x) == findInterval(b, x)
    out <- numeric(length(a))
    if (any(same)) out[same] <- rule(a[same], b[same])
    if (any(!same)) out[!same] <- G(b[!same]) - G(a[!same])
    pmax(out, 0)
  }
}
