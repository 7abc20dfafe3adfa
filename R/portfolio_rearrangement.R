# Bounds from the margins alone by the rearrangement algorithm (Embrechts,
# Puccetti and Rüschendorf, 2013): an N x d matrix holds in column j the
# quantiles of the weighted risk Y_j at N levels, each row a joint outcome of
# probability 1 / N; each column in turn is ordered oppositely to the sum of
# the others, which can only raise the smallest row sum and lower the
# largest, until a sweep over the columns changes nothing.
#
# For the worst VaR at level a the levels fill (a, 1): discretised from
# below, at a + (1 - a)(i - 1) / N, the risks are stochastically smaller than
# the true ones on (a, 1), so the least row sum is a VaR that some
# dependence reaches (a certified lower value of the worst VaR); discretised
# from above, at a + (1 - a) i / N, the least row sum estimates the worst VaR
# from above. For the best VaR the levels fill (0, a) and the largest row
# sum is minimised; the discretisation from above gives a VaR that some
# dependence reaches (a certified upper value of the best VaR).

# The quantiles of each weighted risk at levels from + (to - from) (i - 1 +
# shift) / N, i = 1, ..., N, as an N x d matrix, each column ascending. An
# infinite end (the quantile at 0 or 1) becomes the mean of the quantile
# function over its cell, where that is finite, else the quantile at the
# cell's middle.
quantile_matrix <- function(problem, from, to, N, shift) {
  levels <- from + (to - from) * (seq_len(N) - 1 + shift) / N
  out <- vapply(seq_len(problem$d), function(j) {
    x <- quantiles_of_x(problem$quantiles[[j]], levels)
    ends <- c(1L, N)[!is.finite(x[c(1L, N)])]
    for (k in ends) x[k] <- cell_mean(problem, j, levels[k] - (to - from) * shift / N,
                                      (to - from) / N)
    x
  }, numeric(N))
  matrix(out, N, problem$d)
}

# The mean of the j-th weighted quantile function over (start, start + width).
cell_mean <- function(problem, j, start, width) {
  m <- problem$margins[[j]]
  w <- problem$coefficients[j]
  value <- (tail_integral(m, w, start) - tail_integral(m, w, min(start + width, 1))) / width
  if (is.finite(value)) return(value)
  problem$quantiles[[j]](start + width / 2)
}

# The sweeps: each column ordered oppositely to the sum of the others, until
# a sweep changes no column or changes the objective (the least row sum, or
# the largest with `largest`) by at most `tol` of its size. The columns of
# `X` must be ascending, as quantile_matrix() returns them. The start is
# the comonotone matrix with every column but the first reversed in turn by
# the first sweep, or, with `start` k > 0, every column but the first in
# the k-th shuffle of start_shuffle(), which needs no random draw.
rearrange <- function(X, largest = FALSE, tol = 0, max_sweeps = 1000L, start = 0L) {
  N <- nrow(X)
  d <- ncol(X)
  descending <- X[N:1, , drop = FALSE]
  if (start > 0L) {
    for (j in seq_len(d)[-1L]) X[, j] <- X[start_shuffle(N, start, j), j]
  }
  objective <- function(total) if (largest) max(total) else min(total)
  total <- rowSums(X)
  value <- objective(total)
  sweeps <- 0L
  repeat {
    sweeps <- sweeps + 1L
    changed <- FALSE
    for (j in seq_len(d)) {
      others <- total - X[, j]
      column <- numeric(N)
      column[order(others, method = "radix")] <- descending[, j]
      if (!changed && any(column != X[, j])) changed <- TRUE
      X[, j] <- column
      total <- others + column
    }
    # Sums kept up by differences drift by rounding: once a sweep, afresh.
    total <- rowSums(X)
    previous <- value
    value <- objective(total)
    if (!changed || abs(value - previous) <= tol * max(abs(value), 1e-300) ||
        sweeps >= max_sweeps) break
  }
  list(value = value, sweeps = sweeps, total = total, converged = sweeps < max_sweeps || !changed)
}

# The k-th shuffle of 1, ..., N for column j: the order of the fractional
# parts of i times an irrational number of its own (a Weyl sequence), so
# that the starts are the same in every session and draw nothing from the
# user's random-number stream.
start_shuffle <- function(N, k, j) {
  step <- sqrt(c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53)[(k - 1L) %% 16L + 1L] +
                 j * 100 + k)
  order((seq_len(N) * step) %% 1, method = "radix")
}

# The starts of every rearrangement: the comonotone one and three shuffles.
rearrangement_starts <- 0:3

# The worst and the best VaR at each level that a dependence reaches: the
# largest over the starts of the least row sum of the discretisation from
# below of (alpha, 1) (worst_below), the least over the starts of the
# largest row sum of the discretisation from above of (0, alpha)
# (best_above), and the sweeps of each start.
rearranged_quantiles <- function(alpha, problem, N, tol) {
  one <- function(a) {
    below <- quantile_matrix(problem, a, 1, N, 0)
    above <- quantile_matrix(problem, 0, a, N, 1)
    worst <- lapply(rearrangement_starts, function(k) rearrange(below, FALSE, tol, start = k))
    best <- lapply(rearrangement_starts, function(k) rearrange(above, TRUE, tol, start = k))
    c(max(vapply(worst, `[[`, numeric(1), "value")), min(vapply(best, `[[`, numeric(1), "value")),
      sum(vapply(worst, `[[`, numeric(1), "sweeps")), sum(vapply(best, `[[`, numeric(1), "sweeps")))
  }
  out <- t(vapply(alpha, one, numeric(4)))
  colnames(out) <- c("worst_below", "best_above", "sweeps_worst_below", "sweeps_best_above")
  out
}

# The least expected shortfall at each level from the rearrangement of the
# whole range (0, 1), which flattens the sum as far as the margins allow:
# from above (levels i / N), the least over the starts, a value at least
# that of a dependence of the risks.
rearranged_shortfall <- function(alpha, problem, N, tol) {
  X <- quantile_matrix(problem, 0, 1, N, 1)
  values <- vapply(rearrangement_starts, function(k) {
    sample_shortfall(rearrange(X, FALSE, tol, start = k)$total, alpha)
  }, numeric(length(alpha)))
  apply(matrix(values, length(alpha)), 1L, min)
}

# The expected shortfall at levels alpha of N equally likely values: the
# mean of the values above each level, the one straddling it by its share.
sample_shortfall <- function(x, alpha) {
  x <- sort(x)
  N <- length(x)
  above <- rev(cumsum(rev(x)))
  vapply(alpha, function(a) {
    k <- floor(a * N + 1e-9)
    rest <- (k + 1 - a * N) * x[min(k + 1L, N)]
    tail <- if (k + 2L <= N) above[k + 2L] else 0
    (rest + tail) / (N * (1 - a))
  }, numeric(1))
}

# The bounds of each weighted risk that hold whatever the dependence: the
# worst VaR is at most the sum of the expected shortfalls (Y_j's means over
# (a, 1)); the best VaR at least the sum of the lower-tail means over (0, a)
# and at least q_j(a) plus the other risks' least values.
moment_bounds <- function(alpha, problem) {
  d <- problem$d
  upper <- lower_tail <- least_plus <- numeric(length(alpha))
  tails <- lapply(seq_len(d), function(j) {
    tail_integral(problem$margins[[j]], problem$coefficients[j], c(0, alpha))
  })
  least <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], 0), numeric(1))
  at <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], alpha),
               numeric(length(alpha)))
  at <- matrix(at, length(alpha), d)
  for (j in seq_len(d)) {
    whole <- tails[[j]][1L]
    above <- tails[[j]][-1L]
    upper <- upper + above / (1 - alpha)
    lower_tail <- lower_tail + if (is.finite(whole)) (whole - above) / alpha else -Inf
  }
  others <- vapply(seq_len(d), function(j) sum(least[-j]), numeric(1))
  least_plus <- apply(sweep(at, 2L, others, `+`), 1L, max)
  list(upper = upper, lower = pmax(lower_tail, least_plus), lower_tail = lower_tail,
       mean = sum(vapply(tails, `[`, 1, 1L)))
}
