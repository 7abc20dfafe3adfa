# The dual bound on the worst VaR of a sum of d risks with one distribution
# F (Embrechts and Puccetti, 2006, Theorem 4.2): for every total s and every
# dependence,
#   P(Y_1 + ... + Y_d >= s) <= D(s) = inf over t < s / d of
#     d * integral from t to s - (d - 1) t of (1 - F(x)) dx / (s - d t),
# so the worst VaR at level a is at most the total at which D falls to
# 1 - a. For distributions with a decreasing density on their upper tail
# (Pareto, lognormal above its mode) the bound is the worst VaR itself
# (Puccetti and Rüschendorf, 2013).

# The dual bound at each level, for the common weighted risk of `problem`.
dual_quantile_bound <- function(alpha, problem, tol) {
  m <- problem$margins[[1L]]
  w <- problem$coefficients[1L]
  d <- problem$d
  q <- problem$quantiles[[1L]]
  excess <- excess_integral(m, w)
  lowest <- quantiles_of_x(q, 0)
  if (!is.finite(lowest)) lowest <- q(1e-9)
  D <- function(s) {
    # The bound at t near s / d tends to d (1 - F(s / d)); below the least
    # value the integrand is 1, which only raises the ratio.
    top <- s / d
    if (top <= lowest) return(1)
    ratio <- function(t) d * excess(t, s - (d - 1) * t) / (s - d * t)
    ts <- lowest + (top - lowest) * (0:47) / 48
    values <- vapply(ts, ratio, numeric(1))
    k <- which.min(values)
    right <- if (k < 48L) ts[k + 1L] else top - (top - lowest) * 1e-9
    found <- stats::optimize(ratio, c(ts[max(k - 1L, 1L)], right),
                             tol = 1e-10 * max(1, abs(top)))
    min(1, values[k], found$objective)
  }
  vapply(alpha, function(a) {
    start <- d * q(a)
    end <- d * (tail_integral(m, w, a) / (1 - a))
    if (!is.finite(end)) {
      end <- 2 * max(abs(start), 1)
      while (D(end) > 1 - a && end < .Machine$double.xmax / 8) end <- end * 2
    }
    if (D(end) > 1 - a) return(Inf)
    if (D(start) <= 1 - a) return(start)
    stats::uniroot(function(s) D(s) - (1 - a), c(start, end),
                   tol = tol * max(1, abs(end)), maxiter = 200L)$root
  }, numeric(1))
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
