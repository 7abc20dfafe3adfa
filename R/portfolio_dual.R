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
  excess <- lapply(seq_len(d), function(j) {
    excess_integral(problem$margins[[j]], problem$coefficients[j])
  })
  least <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], 0), numeric(1))
  keys <- risk_keys(problem)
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
  top_low <- from
  top_high <- 1
  for (step in 1:60) {
    middle <- (top_low + top_high) / 2
    if (sum(dual_thresholds(middle, setting)) < s) top_low <- middle else top_high <- middle
  }
  at <- function(t) {
    gap <- s - sum(t)
    if (!is.finite(gap) || gap <= 0) return(1)
    total <- 0
    for (j in seq_len(setting$d)) total <- total + setting$excess[[j]](t[j], t[j] + gap)
    total / gap
  }
  ratio <- function(beta) at(dual_thresholds(beta, setting))
  betas <- from + (top_low - from) * (0:24) / 24
  values <- vapply(betas, ratio, numeric(1))
  k <- which.min(values)
  found <- stats::optimize(ratio, betas[c(max(k - 1L, 1L), min(k + 1L, 25L))],
                           tol = 1e-7 * (top_low - from))
  best <- min(values[k], found$objective)
  if (setting$identical || best >= 1) return(min(1, max(0, best)))
  # Unequal risks: one sweep over the thresholds, each moved alone in turn
  # from the best common level, in the risks' order.
  beta <- if (found$objective <= values[k]) found$minimum else betas[k]
  t <- dual_thresholds(beta, setting)[1L, ]
  for (j in seq_len(setting$d)) {
    gap <- s - sum(t)
    if (!is.finite(gap) || gap <= 0 || !all(is.finite(t))) break
    if (!(t[j] - gap < t[j] + gap / 2)) next
    one <- function(x) {
      trial <- t
      trial[j] <- x
      at(trial)
    }
    moved <- stats::optimize(one, c(t[j] - gap, t[j] + gap / 2), tol = 1e-4 * gap)
    if (moved$objective < best) {
      best <- moved$objective
      t[j] <- moved$minimum
    }
  }
  min(1, max(0, best))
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

# A function of (a, b) giving the integral of 1 - F over (a, b) for the
# weighted risk w M: exact for a sample, by integrate() otherwise.
excess_integral <- function(m, w) {
  if (!is.null(m$sample)) {
    y <- w * m$sample
    share <- m$mass / sum(m$mass)
    return(function(a, b) sum(share * (pmin(pmax(y, a), b) - a)))
  }
  p <- weighted_distribution(m, w)
  function(a, b) {
    if (b <= a) return(0)
    stats::integrate(function(x) 1 - p(x), a, b, rel.tol = 1e-10,
                     subdivisions = 1000L, stop.on.error = FALSE)$value
  }
}
