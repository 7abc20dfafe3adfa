skip_if_not_installed("evd")

test_that("each kind of margin answers the same questions, and scales", {
  set.seed(41)
  x <- rt(600, 5)
  qpareto <- function(p, index) (1 - p)^(-1 / index)
  ppareto <- function(q, index) ifelse(q < 1, 0, 1 - pmax(q, 1)^-index)
  kinds <- list(
    sample = list(m = margin(c(3, 1, 2, 2)), mean = 2, es = 3),
    named = list(m = margin("norm", mean = 1, sd = 2), mean = 1,
                 es = 1 + 2 * dnorm(qnorm(0.9)) / 0.1),
    functions = list(m = margin(list(p = pexp, q = qexp)), mean = 1, es = 1 - log(0.1)),
    pareto = list(m = margin("pareto", index = 3), mean = 1.5, es = 1.5 * 0.1^(-1 / 3)),
    tail = list(m = margin(x, tails = "upper"), mean = NA, es = NA))
  for (kind in names(kinds)) {
    m <- kinds[[kind]]$m
    p <- c(0.05, 0.5, 0.95)
    expect_identical(margin_quantile(m, p), m$q(p), label = kind)
    expect_identical(margin_distribution(m, m$q(p)), m$p(m$q(p)), label = kind)
    mean <- margin_mean(m)
    expect_true(mean$finite && all(mean$tails), label = kind)
    if (!is.na(kinds[[kind]]$mean)) {
      expect_equal(mean$mean, kinds[[kind]]$mean, tolerance = 1e-7, label = kind)
      expect_equal(margin_tail_integral(m, 0.9) / 0.1, kinds[[kind]]$es, tolerance = 1e-7,
                   label = kind)
    }
    # c X: quantiles times c (reversed for c < 0), the mean times c, and the
    # tail integral of -X over (beta, 1) minus that of X over (0, 1 - beta).
    for (c in c(1e-4, 3, -2)) {
      scaled <- c * m
      expect_s3_class(scaled, setdiff(class(m), "vantrelo_named_margin")[1L])
      # Levels off the sample's atoms, where reversing keeps the quantile.
      at <- c(0.2031, 0.7013)
      expect_equal(margin_quantile(scaled, at), c * m$q(if (c > 0) at else 1 - at),
                   tolerance = 1e-10, label = sprintf("%s times %s", c, kind))
      expect_equal(margin_mean(scaled)$mean, c * mean$mean, tolerance = 1e-7,
                   label = sprintf("%s times %s", c, kind))
    }
    expect_equal(margin_tail_integral(-1 * m, 0.9),
                 -(margin_tail_integral(m, 0) - margin_tail_integral(m, 0.1)),
                 tolerance = 1e-7, label = kind)
  }
  expect_identical((2 * kinds$tail$m)$fits[, "shape"], kinds$tail$m$fits[, "shape"])
  expect_identical(rownames((-1 * kinds$tail$m)$fits), "lower")
  expect_equal(kinds$sample$m / 4, 0.25 * kinds$sample$m)
  expect_error(kinds$named$m + 1, "only be multiplied", class = "vantrelo_error_argument")
  expect_error(0 * kinds$named$m, class = "vantrelo_error_argument")
  expect_error(margin_tail_integral(kinds$named$m, 1.5), "`beta`")
})

test_that("a fit does not depend on the units, and reaches the likelihood's maximum", {
  x <- diff(log(EuStockMarkets[, "DAX"]))
  m <- margin(x, tails = "both")
  # Daily returns, whose excesses are some 0.007: the lower tail's shape is
  # the likelihood's maximum, not the optimiser's start.
  expect_equal(m$fits["lower", "shape"], 0.1064, tolerance = 1e-3)
  for (side in c("upper", "lower")) {
    sign <- if (side == "upper") 1 else -1
    u <- sign * m$fits[side, "threshold"]
    optimum <- gpd_optimum(sign * x, u)
    expect_equal(m$fits[side, c("scale", "shape")], optimum[c("scale", "shape")],
                 tolerance = 1e-5, label = side)
    expect_lte(vantrelo:::gpd_nll(sign * x[sign * x > u] - u, m$fits[side, c("scale", "shape")]),
               optimum[["nll"]] + 1e-9)
  }
  # Large values: a Frechet sample of tail index 0.7 around 1e4.
  set.seed(42)
  big <- 1e4 * (-log(runif(1500)))^(-1 / 0.7)
  heavy <- margin(big, tails = "upper")
  optimum <- gpd_optimum(big, heavy$fits["upper", "threshold"])
  expect_equal(heavy$fits["upper", c("scale", "shape")], optimum[c("scale", "shape")],
               tolerance = 1e-5)
  u <- heavy$fits["upper", "threshold"]
  expect_lte(vantrelo:::gpd_nll(big[big > u] - u, heavy$fits["upper", c("scale", "shape")]),
             optimum[["nll"]] + 1e-9)
  expect_gt(heavy$fits["upper", "shape"], 1)
  # In other units the thresholds, scales and quantiles are c times, the
  # shapes and shares the same, to 1e-10; and so is c * m.
  relative <- function(a, b) max(abs(a / b - 1))
  p <- c(1e-4, 0.01, 0.5, 0.99, 1 - 1e-4)
  for (c in c(1e-4, 0.37, 100, 1e4)) {
    scaled <- margin(c * x, tails = "both")
    label <- sprintf("c = %s", c)
    expect_lt(relative(scaled$fits[, c("threshold", "scale")],
                       c * m$fits[, c("threshold", "scale")]), 1e-10, label = label)
    expect_lt(max(abs(scaled$fits[, c("shape", "zeta", "exceedances")] -
                        m$fits[, c("shape", "zeta", "exceedances")])), 1e-10, label = label)
    expect_lt(relative(scaled$q(p), c * m$q(p)), 1e-10, label = label)
    expect_lt(relative((c * m)$fits[, "scale"], scaled$fits[, "scale"]), 1e-10, label = label)
    expect_lt(relative(margin(c * big, tails = "upper")$fits[, "scale"],
                       c * heavy$fits[, "scale"]), 1e-10, label = label)
  }
})

test_that("bounds from fitted tails scale with the units", {
  skip_if_instrumented()
  returns <- apply(EuStockMarkets[, c("DAX", "FTSE")], 2, function(x) diff(log(x)))
  set.seed(43)
  grid <- with_fitted_tails(empirical_grid(returns, u = tail_points(0.99), replicates = 41),
                            "lower")
  bounds <- function(grid) {
    rbind(sum_quantile_bounds(0.99, grid, weights = c(0.5, 0.5), loss = TRUE),
          sum_shortfall_bounds(0.975, grid, weights = c(0.5, 0.5), loss = TRUE))
  }
  base <- bounds(grid)
  for (c in c(1e-4, 100, 1e4)) {
    set.seed(43)
    scaled <- with_fitted_tails(empirical_grid(c * returns, u = tail_points(0.99),
                                               replicates = 41), "lower")
    fits <- grid_tail_fits(scaled, 7)
    expect_equal(fits$scale, c * grid_tail_fits(grid, 7)$scale, tolerance = 1e-10)
    expect_equal(fits$shape, grid_tail_fits(grid, 7)$shape, tolerance = 1e-10)
    expect_equal(grid_values(scaled), grid_values(grid), tolerance = 1e-12)
    out <- bounds(scaled)
    columns <- c("lower", "upper", "ci_lower", "ci_upper")
    expect_equal(out[, columns] / c, base[, columns], tolerance = 1e-10,
                 label = sprintf("bounds at c = %s", c))
  }
})

test_that("an infinite mean gives an infinite expected shortfall, said", {
  set.seed(3)
  x <- runif(1000)^(-1 / 0.8)
  m <- margin(x, tails = "upper")
  expect_gt(m$fits["upper", "shape"], 1)
  expect_identical(margin_mean(m)[c("mean", "finite")], list(mean = Inf, finite = FALSE))
  expect_output(print(m), "its mean is infinite")
  qpareto <- function(p, index) (1 - p)^(-1 / index)
  ppareto <- function(q, index) ifelse(q < 1, 0, 1 - pmax(q, 1)^-index)
  expect_false(margin_mean(margin("pareto", index = 0.8))$finite)
  expect_identical(margin_mean(margin("cauchy"))$tails, c(lower = FALSE, upper = FALSE))
  expect_identical(margin_tail_integral(margin("pareto", index = 0.8), c(0.99, 1)), c(Inf, 0))
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  cases <- list(
    list(margins = list(m, m), weights = c(1, 1), loss = FALSE, ends = c(Inf, Inf)),
    list(margins = list(m, "norm"), weights = c(1, -1), loss = FALSE, ends = c(Inf, Inf)),
    list(margins = list(m, m), weights = c(1, -1), loss = FALSE, ends = c(-Inf, Inf)),
    list(margins = list("norm", m), weights = c(1, 1), loss = FALSE, method = "sharp",
         ends = c(Inf, Inf)))
  for (case in cases) {
    args <- list(0.975, grid, margins = case$margins, weights = case$weights, loss = case$loss,
                 method = if (is.null(case$method)) "fast" else case$method)
    expect_warning(out <- do.call(sum_shortfall_bounds, args),
                   class = "vantrelo_warning_infinite_mean")
    expect_identical(unname(out[, c("lower", "upper")]), case$ends)
  }
  # Portfolios one by one: the second's expected shortfall is infinite.
  expect_warning(both <- sum_shortfall_bounds(0.975, grid, margins = list("norm", m),
                                              weights = rbind(c(1, -1), c(1, 1))),
                 class = "vantrelo_warning_infinite_mean")
  expect_true(all(is.finite(both[1L, c("lower", "upper")])))
  expect_identical(unname(both[2L, c("lower", "upper")]), c(Inf, Inf))
  # The loss looks at the lower tail, whose mean exists.
  lost <- expect_silent(sum_shortfall_bounds(0.975, grid, margins = list(m, "norm"), loss = TRUE))
  expect_true(all(is.finite(lost[, c("lower", "upper")])))
  expect_warning(
    three <- portfolio_shortfall_bounds(0.99, list(list("pareto", list(index = 0.8)), "norm",
                                                   "exp")),
    "`margins\\[\\[1\\]\\]`|X1", class = "vantrelo_warning_infinite_mean")
  expect_identical(unname(three[, c("lower", "upper", "lower_attained", "upper_attained")]),
                   rep(Inf, 4))
  light <- expect_silent(portfolio_shortfall_bounds(0.99, list(list("pareto", list(index = 3)),
                                                               "norm", "exp")))
  expect_true(all(is.finite(light[, c("lower", "upper")])))
})

test_that("replicates whose fitted tails have no mean make the interval's upper end infinite", {
  skip_if_instrumented()
  set.seed(4)
  a <- runif(400)^(-1 / 1.1)
  b <- a + rexp(400)
  set.seed(5)
  grid <- with_fitted_tails(empirical_grid(a, b, tail_points(0.01, "upper"), replicates = 41),
                            "upper")
  shapes <- vapply(1:41, function(k) max(grid_tail_fits(grid, k)$shape), numeric(1))
  expect_gt(mean(shapes >= 1), 0.05)
  expect_true(all(grid_tail_fits(grid)$shape < 1))
  out <- suppressWarnings(sum_shortfall_bounds(0.975, grid))
  expect_true(all(is.finite(out[, c("lower", "upper", "ci_lower")])))
  expect_identical(unname(out[, "ci_upper"]), Inf)
  expect_lt(out[, "ci_lower"], out[, "lower"])
  # A quantile beside an infinite order statistic is that infinity, never
  # the NaN of interpolating towards it.
  ends <- rbind(c(-Inf, 1, 2, 3, 4), c(1, 2, 3, 4, Inf))
  expect_identical(vantrelo:::row_quantiles(ends, list(c(0.1, 0.9)))[[1L]], c(-Inf, Inf))
  expect_identical(vantrelo:::row_quantiles(ends, list(c(0.5, 0.5)))[[1L]], c(2, 3))
})

test_that("a sample grid's own margins warn for an expected shortfall, fitted tails do not", {
  set.seed(44)
  x <- rexp(300)
  grid <- empirical_grid(x, x + rexp(300), tail_points(0.01, "upper"))
  expect_warning(sum_shortfall_bounds(0.975, grid), "with_fitted_tails",
                 class = "vantrelo_warning_unseen_tails")
  expect_silent(sum_shortfall_bounds(0.975, with_fitted_tails(grid, "upper")))
  expect_silent(sum_shortfall_bounds(0.975, grid, margins = list(x, "exp")))
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  expect_silent(sum_shortfall_bounds(0.975, grid))
  options(old)
})

test_that("a sample grid's own margins warn for a VaR with fewer than 10 values beyond", {
  set.seed(45)
  x <- rexp(300)
  grid <- empirical_grid(x, x + rexp(300), tail_points(0.01, "upper"))
  # 300 values: 3 beyond 0.99, 15 beyond 0.95, 6 below 0.02.
  cases <- list(list(0.99, FALSE, "3 values lie beyond `alpha` = 0.99"),
                list(0.02, FALSE, "6 values lie beyond `alpha` = 0.02"),
                list(c(0.5, 0.99, 0.995), FALSE, "at most 3 values lie beyond `alpha` = 0.99, 0.995"),
                list(0.99, TRUE, "3 values lie beyond `alpha` = 0.99"),
                list(c(0.05, 0.5, 0.95), FALSE, NULL))
  for (case in cases) {
    call <- function() quantile_bounds(case[[1]], dependence = grid, loss = case[[2]])
    label <- paste(format(case[[1]]), collapse = " ")
    if (is.null(case[[3]])) {
      expect_silent(call())
      next
    }
    warning <- expect_warning(call(), class = "vantrelo_warning_unseen_tails")
    expect_match(conditionMessage(warning), case[[3]], fixed = TRUE, label = label)
    expect_match(conditionMessage(warning), "with_fitted_tails(grid)", fixed = TRUE)
  }
  # One warning for several portfolios; none for fitted tails, given
  # margins, or with the option off.
  weights <- rbind(c(1, 1), c(1, -1))
  expect_length(testthat::capture_warnings(quantile_bounds(0.99, dependence = grid,
                                                           weights = weights)), 1L)
  expect_silent(quantile_bounds(0.99, dependence = with_fitted_tails(grid, "upper")))
  expect_silent(quantile_bounds(0.99, list(x, "exp"), grid))
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  expect_silent(quantile_bounds(0.99, dependence = grid))
})
