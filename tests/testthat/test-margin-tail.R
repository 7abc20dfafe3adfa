skip_if_not_installed("evd")

test_that("a fitted tail is the likelihood's maximum, with the sample's body beside it", {
  set.seed(31)
  x <- rt(400, 4)
  m <- margin(x, tails = "both", share = 0.1)
  # Each tail against a direct maximisation of the likelihood on the sample
  # (the lower one on its negatives) at the sample's type-1 quantile, and
  # the margin's functions against evd's generalised Pareto functions.
  cases <- list(upper = list(sign = 1, p = c(0.92, 0.99, 0.9999)),
                lower = list(sign = -1, p = c(0.08, 0.01, 1e-4)))
  for (side in names(cases)) {
    sign <- cases[[side]]$sign
    threshold <- quantile(sign * x, 0.9, type = 1, names = FALSE)
    optimum <- gpd_optimum(sign * x, threshold)
    fit <- m$fits[side, c("scale", "shape")]
    expect_equal(fit, optimum[c("scale", "shape")], tolerance = 1e-5, label = side)
    expect_lte(vantrelo:::gpd_nll(sign * x[sign * x > threshold] - threshold, fit),
               optimum[["nll"]] + 1e-9)
    expect_equal(m$fits[side, "threshold"], sign * threshold, label = side)
    p <- cases[[side]]$p
    beyond <- if (sign > 0) 1 - p else p
    expected <- sign * (threshold + evd::qgpd(1 - beyond / 0.1, 0, fit[["scale"]], fit[["shape"]]))
    expect_equal(m$q(p), expected, tolerance = 1e-10, label = side)
    expect_equal(m$p(expected), p, tolerance = 1e-10, label = side)
  }
  # Between the thresholds the sample's own distribution.
  inside <- c(0.1 + 1e-9, 0.37, 0.5, 0.9)
  expect_identical(m$q(inside), quantile(x, inside, type = 1, names = FALSE))
  expect_equal(m$p(c(-0.5, 0, 1)), ecdf(x)(c(-0.5, 0, 1)))
  # A negative shape ends the support at threshold + scale / -shape.
  ends <- ifelse(m$fits[, "shape"] < 0, m$fits[, "threshold"] + c(1, -1) * m$fits[, "scale"] /
                   -m$fits[, "shape"], c(Inf, -Inf))
  expect_equal(m$q(c(1, 0)), unname(ends))
  expect_true(any(m$fits[, "shape"] < 0) && any(m$fits[, "shape"] > 0))
  expect_warning(old <- tail_margin(x, "both"), class = "vantrelo_deprecated")
  expect_identical(old, m)
  expect_output(print(m), "upper tail: beyond .*shape -?0\\.[0-9]+, scale [0-9.]+")
})

test_that("the values a fitted tail computes with keep its integrals and quantiles", {
  set.seed(32)
  m <- margin(rt(500, 4), tails = "upper")
  f <- as.list(m$fits["upper", ])
  # The integral of the quantile function over (beta, 1): the exact sum over
  # the atoms against quadrature of the fitted distribution's own tail.
  beta <- 1 - f$zeta * (1 - c(300, 1200) / 2000)^2
  atoms <- vapply(beta, function(b) {
    sum(m$sample[m$sample > m$q(b)] * m$mass[m$sample > m$q(b)]) / sum(m$mass)
  }, numeric(1))
  exact <- vapply(beta, function(b) {
    integrate(function(t) m$q(1 - t), 0, 1 - b, rel.tol = 1e-12)$value
  }, numeric(1))
  expect_equal(atoms, exact, tolerance = 1e-7)
  discrete <- vantrelo:::discrete_margin(m$sample, m$mass)
  p <- c(0.95, 0.99, 0.999)
  expect_lt(max(abs(discrete$q(p) / m$q(p) - 1)), 1e-3)
  # A shape of 1 or more has no mean: the atoms are the strata's middle
  # quantiles, still increasing and finite.
  fits <- m$fits
  fits["upper", "shape"] <- 1.2
  heavy <- vantrelo:::tailed_margin(m$sample[m$sample <= f$threshold],
                                    m$mass[m$sample <= f$threshold], fits, 0.1, "a sample")
  expect_true(all(is.finite(heavy$sample)) && !is.unsorted(heavy$sample))
})

test_that("a threshold with too few values beyond it is refused, naming it", {
  set.seed(33)
  x <- rnorm(150)
  expect_error(margin(x, tails = "upper", share = 0.1),
               class = "vantrelo_error_too_few_exceedances")
  expect_error(margin(x, tails = "lower", share = 0.1),
               "`share` = 0.1 leaves 15 values beyond the threshold .* of the lower tail of `x`")
  expect_s3_class(margin(x, tails = "upper", share = 0.2), "vantrelo_tail_margin")
  grid <- empirical_grid(x, x + rnorm(150))
  expect_error(with_fitted_tails(grid), "of the grid's first coordinate",
               class = "vantrelo_error_margin")
  bad <- list(list(tails = "top"), list(share = 0.5), list(share = c(0.1, 0.2)),
              list(shape = "bootstrap"))
  for (args in bad) {
    expect_error(do.call(with_fitted_tails, c(list(grid), args)),
                 class = "vantrelo_error_argument")
  }
  expect_error(with_fitted_tails(value_grid(0.5, 0.5, 0.25)), class = "vantrelo_error_grid")
  expect_error(with_fitted_tails(empirical_grid(x, -x + rnorm(150), case_weights = runif(150))),
               "case weights", class = "vantrelo_error_grid")
  expect_error(margin("norm", mean = 1, tails = "upper"), class = "vantrelo_error_argument")
  expect_error(grid_tail_fits(grid), class = "vantrelo_error_grid")
})

test_that("a grid's fitted tails are refitted on each resample and used by the sums", {
  # Tail levels of small samples: the warning of unseen tails is tested in
  # test-margin-methods.R.
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  skip_if_instrumented()
  set.seed(34)
  n <- 300
  x <- rt(n, 4)
  y <- x + rt(n, 4)
  set.seed(7)
  grid <- empirical_grid(x, y, tail_points(0.01, "upper"), replicates = 41)
  refit <- with_fitted_tails(grid, "upper", shape = "refit")
  set.seed(7)
  for (b in 1:3) {
    d <- sample.int(n, n, replace = TRUE)
    for (k in 1:2) {
      z <- list(x, y)[[k]][d]
      fit <- gpd_optimum(z, quantile(z, 0.9, type = 1, names = FALSE))
      expect_equal(vantrelo:::grid_sample_margins(refit, b)[[k]]$fits["upper", c("scale", "shape")],
                   fit[c("scale", "shape")], tolerance = 1e-5)
    }
  }
  # The grid's own estimate is the one of the sample's fitted margins; its
  # interval is wider than that of the sample's margins at 0.99.
  tailed <- sum_quantile_bounds(0.99, refit)
  given <- sum_quantile_bounds(0.99, grid, margins = list(margin(x, tails = "upper"),
                                                          margin(y, tails = "upper")))
  expect_identical(tailed[, c("lower", "upper")], given[, c("lower", "upper")])
  expect_false(identical(tailed[, "ci_upper"], given[, "ci_upper"]))
  expect_gt(tailed[, "upper"], sum_quantile_bounds(0.99, grid)[, "upper"])
  expect_true(all(is.finite(correlation_bounds(refit))))
  expect_true(all(is.finite(sum_shortfall_bounds(0.975, refit))))
})

test_that("profile shapes follow the profile likelihood in the resamples' order", {
  skip_if_instrumented()
  set.seed(35)
  n <- 400
  x <- rt(n, 4)
  y <- x + rt(n, 4)
  B <- 30
  set.seed(9)
  grid <- empirical_grid(x, y, replicates = B)
  refit <- with_fitted_tails(grid, "upper", shape = "refit")
  profile <- with_fitted_tails(grid, "upper")
  shapes <- function(g) vapply(1:B, function(b) grid_tail_fits(g, b)$shape[1], numeric(1))
  own <- shapes(refit)
  new <- shapes(profile)
  expect_identical(order(own), order(new))
  # Less the first-order bias of the fitted shape from 40 exceedances, the
  # k-th smallest shape's profile deviance is qnorm((k - 1/2) / B)^2 above
  # the minimum: checked at the ends, where it matters most.
  threshold <- quantile(x, 0.9, type = 1, names = FALSE)
  best <- gpd_optimum(x, threshold)
  fitted <- best[["shape"]]
  expect_equal(grid_tail_fits(profile)$shape[1], fitted, tolerance = 1e-5)
  xi0 <- max(fitted, 0)
  bias <- (1 + xi0) * (3 + xi0) / (40 * (1 + 3 * xi0))
  for (k in c(1, B)) {
    xi <- sort(new)[k] - bias
    held <- gpd_optimum(x, threshold, shape = xi)
    expect_equal(sqrt(2 * (held[["nll"]] - best[["nll"]])), abs(qnorm((k - 0.5) / B)),
                 tolerance = 0.02, label = sprintf("shape %d of %d", k, B))
  }
  # The scale of each replicate maximises its resample's likelihood for its
  # shape.
  set.seed(9)
  draws <- lapply(1:B, function(b) sample.int(n, n, replace = TRUE))
  for (b in c(which.min(new), which.max(new))) {
    z <- x[draws[[b]]]
    above <- quantile(z, 0.9, type = 1, names = FALSE)
    held <- gpd_optimum(z, above, shape = new[b])
    expect_equal(grid_tail_fits(profile, b)$scale[1], held[["scale"]], tolerance = 1e-6)
  }
  expect_error(grid_tail_fits(profile, B + 1), class = "vantrelo_error_argument")
})

test_that("what the fitting routine says is kept with the fit, not passed on unclassed", {
  # evd's fit warns on every call while traced.
  suppressMessages(trace("fpot", quote(warning("optimization may not have succeeded")),
                         where = asNamespace("evd"), print = FALSE))
  on.exit(suppressMessages(untrace("fpot", where = asNamespace("evd"))), add = TRUE)
  set.seed(36)
  x <- rt(400, 4)
  m <- expect_silent(margin(x, tails = "upper"))
  expect_match(m$notes, "evd::fpot\\(\\) on the upper tail of `x`: optimization may not")
  expect_output(print(m), "note: evd::fpot")
  # The score equation still reaches the likelihood's maximum.
  u <- m$fits["upper", "threshold"]
  expect_lte(vantrelo:::gpd_nll(x[x > u] - u, m$fits["upper", c("scale", "shape")]),
             gpd_optimum(x, u)[["nll"]] + 1e-9)
})
