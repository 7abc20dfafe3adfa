# Copulas and margins whose weighted sums have a law computed here
# independently of the package, by integrating the conditional distribution
# of V given U = u over u: P(a X + b Y <= s) is the integral over u of
# P(V <= F_Y((s - a q_X(u)) / b) | U = u) for b > 0, and of
# P(V >= F_Y(((s - a q_X(u)) / b)-) | U = u) for b < 0.
sum_copulas <- list(
  independence = list(C = function(u, v) u * v, given = function(u, v) v, r = 0),
  gaussian_plus = list(C = NULL, r = 0.5),
  gaussian_minus = list(C = NULL, r = -0.5),
  clayton = list(C = function(u, v) pmax(u^-2 + v^-2 - 1, 0)^(-1 / 2),
                 given = function(u, v) u^-3 * (u^-2 + v^-2 - 1)^(-3 / 2))
)
for (name in c("gaussian_plus", "gaussian_minus")) {
  sum_copulas[[name]]$C <- local({
    r <- sum_copulas[[name]]$r
    function(u, v) {
      mapply(function(a, b) {
        integrate(function(x) dnorm(x) * pnorm((qnorm(b) - r * x) / sqrt(1 - r^2)),
                  -Inf, qnorm(a), rel.tol = 1e-12)$value
      }, u, v)
    }
  })
  sum_copulas[[name]]$given <- local({
    r <- sum_copulas[[name]]$r
    function(u, v) pnorm((qnorm(v) - r * qnorm(u)) / sqrt(1 - r^2))
  })
}

# The law of a X + b Y at s: for Gaussian and independence copulas with
# normal margins in closed form, otherwise by the midpoint rule over u.
sum_law <- function(s, copula, margins, weights) {
  a <- weights[1]
  b <- weights[2]
  if (!is.null(copula$r) && identical(margins$kind, "normal")) {
    return(pnorm(s / sqrt(a^2 + b^2 + 2 * a * b * copula$r)))
  }
  u <- (seq_len(20000) - 0.5) / 20000
  vapply(s, function(t) {
    y <- (t - a * margins$qx(u)) / b
    if (b > 0) {
      mean(copula$given(u, pmin(pmax(margins$py(y), 0), 1)))
    } else {
      mean(1 - copula$given(u, pmin(pmax(margins$py_below(y), 0), 1)))
    }
  }, numeric(1))
}

sum_margins_cases <- local({
  set.seed(7)
  x <- rnorm(150)
  y <- rexp(150)
  list(
    normal = list(kind = "normal", margins = "norm", qx = qnorm, py = pnorm, py_below = pnorm, median = c(0, 0)),
    exponential = list(kind = "exponential", margins = "exp", qx = qexp, py = pexp,
                       py_below = pexp, median = c(log(2), log(2))),
    empirical = list(kind = "empirical", margins = list(x, y),
                     qx = function(p) sort(x)[pmax(ceiling(150 * p - 1e-9), 1)],
                     py = function(t) findInterval(t, sort(y)) / 150,
                     py_below = function(t) findInterval(t, sort(y), left.open = TRUE) / 150,
                     median = c(median(x), median(y)))
  )
})

# A table of copula, grid, margins and weights; each row's grid built once.
sum_cases <- function() {
  grids <- list(quartiles = (1:3) / 4, quintiles = (1:4) / 5, deciles = (1:9) / 10)
  rows <- list(
    list("independence", "deciles", "normal", c(1, 1)),
    list("independence", "quartiles", "exponential", c(1, -1)),
    list("gaussian_plus", "deciles", "normal", c(1, -1)),
    list("gaussian_plus", "quintiles", "empirical", c(2, 0.5)),
    list("gaussian_minus", "quartiles", "normal", c(-1, 2)),
    list("gaussian_minus", "deciles", "exponential", c(1, 1)),
    list("clayton", "quintiles", "normal", c(1, 1)),
    list("clayton", "deciles", "empirical", c(-1, -1)),
    list("clayton", "quartiles", "exponential", c(0.5, -3))
  )
  lapply(rows, function(row) {
    points <- grids[[row[[2]]]]
    copula <- sum_copulas[[row[[1]]]]
    list(label = sprintf("%s at the %s, %s margins, weights (%s)", row[[1]], row[[2]],
                         row[[3]], paste(row[[4]], collapse = ", ")),
         copula = copula, grid = value_grid(points, points, copula$C),
         margins = sum_margins_cases[[row[[3]]]], weights = row[[4]])
  })
}

# Totals spread over the body and the tails of a X + b Y.
sum_totals <- function(margins, weights) {
  spread <- if (margins$kind == "normal") 1 else 1.2
  centre <- sum(weights * margins$median)
  centre + spread * sum(abs(weights)) * c(-2.5, -1, -0.2, 0.3, 1.5, 3)
}

# The margins-only floors of the VaR and the ES of X + Y at the levels, for
# margins given by their quantile functions, lower-tail and upper-tail
# means: the best of a risk's quantile (or ES) plus the other's least value,
# and the sum of the lower-tail means (for the ES, the means).
margins_only_floors <- function(alpha, quantile, lower_mean, upper_mean, mean) {
  least <- c(quantile(1, 0), quantile(2, 0))
  list(VaR = pmax(quantile(1, alpha) + least[2], least[1] + quantile(2, alpha),
                  lower_mean(1, alpha) + lower_mean(2, alpha)),
       ES = pmax(mean(1) + mean(2), upper_mean(1, alpha) + least[2],
                 least[1] + upper_mean(2, alpha)))
}

# The floors of the sample margins of x and y, by hand: quantiles of type
# 1, the means of the lowest and highest shares of the sorted values.
sample_floors <- function(x, y, alpha) {
  values <- list(sort(x), sort(y))
  n <- length(x)
  share_mean <- function(j, from, to) {
    k <- seq_len(n)
    vapply(seq_along(from), function(i) {
      sum(values[[j]] * pmax(pmin(k / n, to[i]) - pmax((k - 1) / n, from[i]), 0)) /
        (to[i] - from[i])
    }, numeric(1))
  }
  margins_only_floors(alpha,
                      function(j, p) values[[j]][pmax(ceiling(n * p - 1e-9), 1)],
                      function(j, p) share_mean(j, 0 * p, p),
                      function(j, p) share_mean(j, p, 1 + 0 * p),
                      function(j) mean(values[[j]]))
}
