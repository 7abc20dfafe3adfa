test_that("a sample grid's replicates use the margins of their own resamples", {
  # Tail levels of small samples: the warning of unseen tails is tested in
  # test-margin-methods.R.
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  skip_if_instrumented()
  set.seed(21)
  x <- round(rt(60, 4), 1)
  y <- round(x + rt(60, 4), 1)
  set.seed(5)
  grid <- empirical_grid(x, y, replicates = 80)
  # With few ties, the rows of each resample (the plan's, shared), which
  # give both margins; with many, the counts of each coordinate's distinct
  # values: no copy of the sample per replicate.
  expect_identical(dim(attr(grid, "sample")$rows), c(60L, 80L))
  expect_type(attr(grid, "sample")$rows, "integer")
  a <- sample(1:3, 40, TRUE)
  z <- sample(1:4, 40, TRUE)
  set.seed(6)
  tied <- empirical_grid(a, z, replicates = 4)
  expect_identical(dim(attr(tied, "sample")$counts_y), c(4L, 4L))
  set.seed(6)
  for (b in 1:4) {
    d <- sample.int(40, 40, replace = TRUE)
    margins <- grid_sample_margins(tied, b)
    expect_identical(margins[[2]]$mass, as.double(tabulate(z[d], 4)[tabulate(z[d], 4) > 0]))
    expect_identical(margins[[1]]$sample, as.double(sort(unique(a[d]))))
  }
  set.seed(5)
  draws <- lapply(1:80, function(b) sample.int(60, 60, replace = TRUE))
  by_hand <- function(f, fixed, range = NULL) {
    ends <- vapply(1:80, function(b) {
      d <- draws[[b]]
      margins <- if (fixed) list(x, y) else list(x[d], y[d])
      f(value_grid(grid_points(grid)$u, grid_points(grid)$v,
                   grid_values(structure(attr(grid, "replicates")[[b]], class = NULL))),
        margins)
    }, numeric(2))
    estimate <- f(as.matrix(grid), list(x, y))
    # A VaR's interval stays above the least of the replicates' own
    # margins-only floors.
    if (is.function(range)) {
      floors <- vapply(1:80, function(b) {
        d <- if (fixed) seq_along(x) else draws[[b]]
        range(x[d], y[d])
      }, numeric(1))
      range <- c(min(floors), Inf)
    }
    interval <- within_range(points_interval(estimate[1], estimate[2], ends[1, , drop = FALSE],
                                             ends[2, , drop = FALSE], 0.95),
                             estimate[1], estimate[2], range)
    c(estimate, interval$lower, interval$upper)
  }
  calls <- list(
    correlation = list(function(g, m) correlation_bounds(g, m)[1, c("lower", "upper")],
                       function(g, ...) correlation_bounds(g, ...)[1, ], c(-1, 1)),
    quantile = list(function(g, m) sum_quantile_bounds(0.99, g, margins = m)[1, c("lower", "upper")],
                    function(g, ...) sum_quantile_bounds(0.99, g, ...)[1, -1],
                    function(x, y) sample_floors(x, y, 0.99)$VaR),
    distribution = list(function(g, m) sum_bounds(-2, g, margins = m, weights = c(1, -2))[1, c("lower", "upper")],
                        function(g, ...) sum_bounds(-2, g, weights = c(1, -2), ...)[1, -1], c(0, 1))
  )
  for (name in names(calls)) {
    one <- calls[[name]][[1]]
    front <- calls[[name]][[2]]
    own <- front(grid)
    range <- calls[[name]][[3]]
    expect_equal(unname(own), unname(by_hand(one, FALSE, range)), tolerance = 1e-10, label = name)
    # Given explicitly, the same margins are held fixed for every replicate.
    fixed <- front(grid, margins = list(x, y))
    expect_equal(unname(fixed), unname(by_hand(one, TRUE, range)), tolerance = 1e-10, label = name)
    expect_identical(own[1:2], fixed[1:2], label = name)
  }
  # A tail quantile depends mostly on the margins: resampled with the pairs,
  # they move its lower end much further than the grid alone does.
  fixed <- sum_quantile_bounds(0.05, grid, margins = list(x, y))
  own <- sum_quantile_bounds(0.05, grid)
  expect_gt(own[, "lower"] - own[, "ci_lower"], 4 * (fixed[, "lower"] - fixed[, "ci_lower"]))
  # Table and value grids have no sample: their defaults stay.
  expect_identical(correlation_bounds(table_grid(occupationalStatus)),
                   correlation_bounds(table_grid(occupationalStatus), "norm"))
  expect_identical(correlation_bounds(as.matrix(grid)), correlation_bounds(grid, "norm")[, 1:2, drop = FALSE])
  expect_error(sum_bounds(0, as.matrix(grid)), "only a grid from empirical_grid() carries its own",
               fixed = TRUE)
})

test_that("case weights weigh the checkerboard copula and the resampling", {
  # Tail levels of small samples: the warning of unseen tails is tested in
  # test-margin-methods.R.
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  set.seed(22)
  x <- round(rnorm(40), 1)
  y <- round(x + rnorm(40), 1)
  w <- sample(0:3, 40, replace = TRUE)
  weighted <- empirical_grid(x, y, case_weights = w)
  repeated <- empirical_grid(rep(x, w), rep(y, w))
  expect_equal(as.matrix(weighted), as.matrix(repeated), tolerance = 1e-14)
  expect_equal(correlation_bounds(weighted), correlation_bounds(repeated), tolerance = 1e-12)
  expect_equal(sum_quantile_bounds(0.9, weighted), sum_quantile_bounds(0.9, repeated),
               tolerance = 1e-10)
  # Weights that are no counts: scaling them changes nothing.
  expect_equal(as.matrix(empirical_grid(x, y, case_weights = w / 7)), as.matrix(weighted),
               tolerance = 1e-14)
  expect_match(attr(weighted, "source"), "with case weights", fixed = TRUE)
  # Replicates resample cases with probabilities proportional to the weights.
  kept <- w > 0
  set.seed(9)
  resampled <- empirical_grid(x, y, replicates = 3, case_weights = w)
  set.seed(9)
  for (b in 1:3) {
    d <- sample.int(sum(kept), sum(kept), replace = TRUE, prob = w[kept])
    expect_identical(attr(resampled, "replicates")[[b]],
                     as.matrix(empirical_grid(x[kept][d], y[kept][d])))
  }
})

test_that("a margin's refusals say whether the argument or the distribution is wrong", {
  cases <- list(
    list(quote(margin(factor(1:3))), "vantrelo_error_argument"),
    list(quote(margin(numeric())), "vantrelo_error_argument"),
    list(quote(margin(c(1, NA))), "vantrelo_error_argument"),
    list(quote(margin(pnorm)), "vantrelo_error_argument"),
    list(quote(margin(c("norm", "exp"))), "vantrelo_error_argument"),
    list(quote(margin(list(p = pnorm, q = 1))), "vantrelo_error_argument"),
    list(quote(margin(list(p = pnorm, q = ecdf(1:3)))), "vantrelo_error_argument"),
    list(quote(margin("nosuchdistribution")), "vantrelo_error_margin"),
    list(quote(margin(list(p = pnorm, q = function(p) qnorm(1 - p)))), "vantrelo_error_margin"),
    list(quote(margin(list(p = function(x) x + 2, q = qnorm))), "vantrelo_error_margin"),
    list(quote(margin("norm", sd = -1)), "vantrelo_error_margin")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), class = case[[2]], label = deparse(case[[1]]))
  }
})
