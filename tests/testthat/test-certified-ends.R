# The outer ends are proven bounds: they hold against dependences found
# here, they do not move with the order in which the risks are given, they
# scale with the risks, and they agree with the distribution bounds at
# atoms.

quick <- c(rearrangement = 400)
ends <- function(b) unclass(b)[, c("lower", "upper", "lower_attained", "upper_attained"),
                               drop = FALSE]

test_that("permuting the risks, their weights and their grids changes no end", {
  set.seed(5)
  lognormal <- list("lnorm", list(sdlog = 0.5))
  x <- rnorm(200)
  y <- rexp(50)
  cases <- list(
    list(margins = list("norm", "exp", "norm", "exp"), weights = c(1, 1, 1, 1), alpha = 0.99),
    list(margins = list(lognormal, x, y), weights = c(1, 2, -0.5), alpha = 0.78),
    list(margins = list(x, y, "exp"), weights = c(0.3, 1, 1), alpha = c(0.1, 0.9))
  )
  for (case in cases) {
    d <- length(case$margins)
    reversed <- rev(seq_len(d))
    for (f in list(portfolio_quantile_bounds, portfolio_shortfall_bounds)) {
      # An ES at 0.1 is asked for on purpose: its low-level warning is not the point.
      quietly <- function(...) withCallingHandlers(f(...), vantrelo_low_level = function(w) {
        invokeRestart("muffleWarning")
      })
      one <- quietly(case$alpha, case$margins, case$weights, resolutions = quick)
      other <- quietly(case$alpha, case$margins[reversed], case$weights[reversed],
                       resolutions = quick)
      expect_equal(ends(other), ends(one), tolerance = 1e-9)
    }
    one <- portfolio_bounds(c(0, 2), case$margins, case$weights, resolutions = quick)
    other <- portfolio_bounds(c(0, 2), case$margins[reversed], case$weights[reversed],
                              resolutions = quick)
    expect_equal(ends(other), ends(one), tolerance = 1e-9)
  }
  # Two risks on a grid: the risks swapped, the grid transposed.
  u <- (1:9) / 10
  g <- value_grid(u, u, function(a, b) 0.3 * pmax(a + b - 1, 0) + 0.7 * a * b)
  pairs <- list(list(x[1:30], y), list("norm", "exp"))
  for (margins in pairs) {
    for (f in list(sum_quantile_bounds, sum_shortfall_bounds)) {
      one <- f(c(0.5, 0.9), g, margins, weights = c(1, 2))
      other <- f(c(0.5, 0.9), t(g), rev(margins), weights = c(2, 1))
      expect_equal(unclass(other)[, 2:3], unclass(one)[, 2:3], tolerance = 1e-9)
    }
    one <- sum_bounds(c(0, 2), g, margins)
    expect_equal(unclass(sum_bounds(c(0, 2), t(g), rev(margins)))[, 2:3], unclass(one)[, 2:3],
                 tolerance = 1e-9)
  }
  skip_if_not_installed("Rglpk")
  returns <- apply(EuStockMarkets[1:300, 1:3], 2, function(x) diff(log(x)))
  small <- c(lattice = 3, tail = 1, subcells = 2)
  one <- portfolio_quantile_bounds(0.95, weights = c(0.5, 0.2, 0.3), loss = TRUE,
                                   dependence = pairwise_grids(returns, c(0.5, 0.9)),
                                   resolutions = small)
  other <- portfolio_quantile_bounds(0.95, weights = c(0.3, 0.2, 0.5), loss = TRUE,
                                     dependence = pairwise_grids(returns[, 3:1], c(0.5, 0.9)),
                                     resolutions = small)
  expect_equal(ends(other), ends(one), tolerance = 1e-9)
  # A level's numbers do not depend on the other levels asked.
  both <- portfolio_quantile_bounds(c(0.95, 0.99), weights = c(0.5, 0.2, 0.3), loss = TRUE,
                                    dependence = pairwise_grids(returns, c(0.5, 0.9)),
                                    resolutions = small)
  expect_identical(ends(both)[1, ], ends(one)[1, ])
})

test_that("the outer ends hold against dependences found by other means", {
  # Sample margins of seven rows: random re-pairings of the rows are
  # dependences, and their 0.6-quantiles lie inside.
  margins <- list(c(6, 0, 0, 2, 0, 2, 6), c(0, 21, 9, 9, 12, 9, 15), c(3, 0, 9, 6, 6, 12, 0))
  b <- portfolio_quantile_bounds(0.6, margins, c(1, 1, 1), resolutions = c(rearrangement = 700))
  set.seed(2)
  found <- replicate(3000, {
    total <- margins[[1]] + sample(margins[[2]]) + sample(margins[[3]])
    quantile(total, 0.6, type = 1, names = FALSE)
  })
  expect_lte(max(found), b[[1, "upper"]])
  expect_gte(min(found), b[[1, "lower"]])
  expect_lte(b[[1, "lower"]], b[[1, "lower_attained"]])
  expect_lte(b[[1, "upper_attained"]], b[[1, "upper"]])
  # A re-pairing with 0.6-quantile 29: the worst VaR is at least that.
  repaired <- c(6, 0, 0, 2, 0, 2, 6) + c(15, 9, 9, 21, 0, 9, 12) + c(9, 3, 0, 6, 6, 0, 12)
  expect_identical(quantile(repaired, 0.6, type = 1, names = FALSE), 29)
  expect_gte(b[[1, "upper"]], 29)
  # Four t(3) losses at 0.99: an arrangement reaches a least VaR of -0.2648.
  t3 <- rep(list(list("t", list(df = 3))), 4)
  four <- portfolio_quantile_bounds(0.99, t3, loss = TRUE, resolutions = c(rearrangement = 2000))
  expect_lt(four[[1, "lower"]], -0.2648)
  # Three lognormal margins given as three separate pairs of functions: the
  # dual bound for identical risks, as for one margin named three times.
  lognormals <- replicate(3, list(p = plnorm, q = qlnorm), simplify = FALSE)
  apart <- portfolio_quantile_bounds(0.99, lognormals, resolutions = quick)
  named <- portfolio_quantile_bounds(0.99, "lnorm", weights = c(1, 1, 1), resolutions = quick)
  expect_equal(apart[[1, "upper"]], named[[1, "upper"]], tolerance = 1e-8)
})

test_that("the ends scale with the risks, and a level's numbers stand alone", {
  margins <- list("exp", list("gamma", list(shape = 2)), "norm")
  for (f in list(portfolio_quantile_bounds, portfolio_shortfall_bounds)) {
    one <- f(c(0.9, 0.99), margins, c(1, 1, 1), resolutions = quick)
    scaled <- f(c(0.9, 0.99), margins, c(3.5, 3.5, 3.5), resolutions = quick)
    expect_equal(ends(scaled), 3.5 * ends(one), tolerance = 1e-8)
    alone <- f(0.9, margins, c(1, 1, 1), resolutions = quick)
    expect_identical(ends(alone)[1, ], ends(one)[1, ])
  }
})

test_that("the distribution bounds agree with the VaR ends and stay probabilities", {
  margins <- list("exp", "exp", "norm", "norm")
  alpha <- c(0.5, 0.99)
  q <- portfolio_quantile_bounds(alpha, margins, resolutions = quick)
  at_upper <- portfolio_bounds(q[, "upper"], margins, resolutions = quick)
  below_lower <- portfolio_bounds(q[, "lower"] * (1 - 1e-15), margins, resolutions = quick)
  expect_true(all(at_upper[, "lower"] >= alpha))
  expect_true(all(below_lower[, "upper"] < alpha))
  # An exponential risk with the others at least 0 caps P(S <= s) at
  # P(X <= s).
  p <- portfolio_bounds(c(0.5, 3), list("exp", "exp", "exp"), resolutions = quick)
  expect_true(all(p[, "upper"] <= pexp(c(0.5, 3))))
  expect_true(all(p[, c("lower", "upper")] >= 0 & p[, c("lower", "upper")] <= 1))
  skip_if_not_installed("Rglpk")
  third <- c(1 / 3, 2 / 3)
  g <- value_grid(third, third, outer(third, third))
  grids <- list("1-2" = g, "1-3" = g, "2-3" = g)
  lattice <- portfolio_bounds(1.3235206018688657, list("norm", "norm", "norm"),
                              weights = c(2, 2, 1), dependence = grids,
                              resolutions = c(lattice = 5))
  expect_lte(lattice[[1, "upper"]], 1)
  # The grids know more than the margins: their ends lie inside.
  alone <- portfolio_bounds(1.3235206018688657, list("norm", "norm", "norm"),
                            weights = c(2, 2, 1), resolutions = quick)
  expect_gte(lattice[[1, "lower"]], alone[[1, "lower"]])
  expect_lte(lattice[[1, "upper"]], alone[[1, "upper"]])
})

test_that("a VaR end at an atom is the sum's value as the distribution bounds count it", {
  u <- (1:9) / 10
  g <- value_grid(u, u, outer(u, u))
  x <- c(0.7, 1.4, 1.4, -0.9)
  q <- sum_quantile_bounds(0.69, g, x)
  expect_gte(sum_bounds(q[, "upper"], g, x)[, "lower"], 0.69)
  expect_lt(sum_bounds(vantrelo:::prior_double(q[, "lower"]), g, x)[, "upper"], 0.69)
  set.seed(1)
  for (case in 1:40) {
    margins <- list(round(rnorm(sample(3:8, 1)), 1), round(rnorm(sample(3:8, 1)), 1))
    a <- runif(1, 0.05, 0.95)
    q <- sum_quantile_bounds(a, g, margins)
    expect_gte(sum_bounds(q[, "upper"], g, margins)[, "lower"], a)
    expect_lt(sum_bounds(vantrelo:::prior_double(q[, "lower"]), g, margins)[, "upper"], a)
  }
})

test_that("an infinite mean makes every expected shortfall infinite", {
  pareto <- list(p = function(x) 1 - (1 + pmax(x, 0))^-0.8,
                 q = function(p) (1 - p)^(-1 / 0.8) - 1)
  expect_warning(b <- portfolio_shortfall_bounds(0.99, list(pareto, "exp", "exp"),
                                                 resolutions = quick),
                 class = "vantrelo_warning_infinite_mean")
  expect_true(all(ends(b) == Inf))
})

test_that("the rearrangement's starts leave the user's random numbers alone", {
  set.seed(9)
  expected <- runif(3)
  set.seed(9)
  portfolio_quantile_bounds(0.9, list("exp", "norm", "exp"), resolutions = quick)
  expect_identical(runif(3), expected)
})
