# Numbers at the edges of the doubles' range: scales, grid points within a
# unit in the last place of 0 or 1, levels on plateaus, rounding at 0 and
# 1, grids that are no copula's, and margins and tables that no
# distribution or count has.

deciles <- (1:9) / 10
independence <- value_grid(deciles, deciles, function(u, v) u * v)
percentiles <- (1:99) / 100
mixture <- value_grid(percentiles, percentiles, function(u, v) 0.5 * pmin(u, v) + 0.5 * u * v)

test_that("the mirrored forms of one problem give the same quantile bounds", {
  skip_if_instrumented()
  # X - Y has the law of X + Y for symmetric margins and a copula symmetric
  # under v -> 1 - v (independence), and -X - Y has it for a radially
  # symmetric copula (the mixture); the levels are sums of cell masses,
  # where the distribution bounds have plateaus.
  cases <- list(
    list(grid = independence, alpha = c(0.05, 0.1, 0.5, 0.9, 0.99),
         weights = list(c(1, -1), c(-1, 1), c(-1, -1))),
    list(grid = mixture, alpha = c(0.5, 0.9, 0.99), weights = list(c(-1, -1)))
  )
  for (case in cases) {
    plain <- sum_quantile_bounds(case$alpha, case$grid, margins = "norm")
    for (w in case$weights) {
      mirrored <- sum_quantile_bounds(case$alpha, case$grid, margins = "norm", weights = w)
      expect_equal(mirrored, plain, tolerance = 1e-7,
                   label = sprintf("weights (%s)", paste(w, collapse = ", ")))
    }
  }
  # A linear program over fine-cell masses builds a copula with
  # P(X - Y <= 1.345) = 0.9: the lower bound on the 0.9-quantile is at most
  # that, and a quantile is left-continuous in its level.
  near <- sum_quantile_bounds(c(0.9 - 1e-12, 0.9), independence, margins = "norm",
                              weights = c(1, -1))
  expect_lt(near[2, "lower"], 1.345)
  expect_equal(near[1, "lower"], near[2, "lower"], tolerance = 1e-7)
  skip_if_not(vantrelo:::rglpk_available())
  sharp <- lapply(list(c(1, 1), c(1, -1)), function(w) {
    sum_quantile_bounds(0.9, independence, margins = "norm", weights = w,
                        method = "sharp", resolution = 60)
  })
  expect_equal(sharp[[2]], sharp[[1]], tolerance = 1e-7)
  expect_lt(sharp[[2]][, "lower"], 1.345)
})

test_that("results at the edges of the doubles' range", {
  set.seed(4)
  z <- rnorm(50)
  tg <- table_grid(occupationalStatus)
  standard <- correlation_bounds(tg)
  sample_bounds <- correlation_bounds(tg, z)
  a <- value_grid(0.5, 0.5, 0.3)
  x <- rnorm(30)
  y <- x + rnorm(30)
  # Each case: a call, and what it must equal (to `tolerance`, or exactly).
  cases <- list(
    list("correlation, far location", correlation_bounds(tg, 1e8 + z), sample_bounds, 1e-6),
    list("correlation, tiny scale", correlation_bounds(tg, 1e-250 * z), sample_bounds, 1e-9),
    list("correlation, huge location and scale", correlation_bounds(tg, 1e300 + 1e299 * z),
         sample_bounds, 1e-6),
    list("uniform on [0, 1e-300]", correlation_bounds(tg, list("unif", list(max = 1e-300))),
         correlation_bounds(tg, "unif"), 1e-9),
    list("normal with sd 1e-200", correlation_bounds(tg, list("norm", list(sd = 1e-200))),
         standard, 1e-9),
    list("normal with sd 1e307, beyond the doubles' range far in its tails",
         correlation_bounds(tg, list("norm", list(sd = 1e307))), standard, 1e-9),
    list("normal with mean 1e6, sd 1e-3",
         correlation_bounds(tg, list("norm", list(mean = 1e6, sd = 1e-3))), standard, 1e-6),
    list("lognormal, sdlog 2, any meanlog",
         correlation_bounds(tg, list("lnorm", list(meanlog = 300, sdlog = 2))),
         correlation_bounds(tg, list("lnorm", list(sdlog = 2))), 1e-8),
    # Quantile bounds in the margins' own scale.
    list("quantiles, sd 1e-200",
         sum_quantile_bounds(c(0.1, 0.9), independence, margins = list("norm", list(sd = 1e-200)))[, -1],
         1e-200 * sum_quantile_bounds(c(0.1, 0.9), independence, margins = "norm")[, -1], 1e-9),
    list("quantiles, sd 1e200",
         sum_quantile_bounds(c(0.1, 0.9), independence, margins = list("norm", list(sd = 1e200)))[, -1],
         1e200 * sum_quantile_bounds(c(0.1, 0.9), independence, margins = "norm")[, -1], 1e-9),
    # A grid point within rounding of a border says nothing more.
    list("association, point at 1e-16",
         association_bounds(value_grid(c(1e-16, 0.5), 0.5, matrix(c(5e-17, 0.3)))),
         association_bounds(a), 1e-12),
    list("association, point at 1 - 1e-16",
         association_bounds(value_grid(c(0.5, 1 - 1e-16), 0.5, matrix(c(0.3, 0.5)))),
         association_bounds(a), 1e-12),
    list("correlation, subnormal point",
         correlation_bounds(value_grid(c(5e-324, 0.5), c(5e-324, 0.5), matrix(c(0, 0, 0, 0.3), 2))),
         correlation_bounds(a), 1e-12),
    list("sums, subnormal point",
         sum_bounds(c(-1, 0, 1), value_grid(c(5e-324, 0.5), 0.5, matrix(c(0, 0.3))), margins = "norm"),
         sum_bounds(c(-1, 0, 1), a, margins = "norm"), 1e-12),
    list("sample grid, point at 1e-17",
         association_bounds(empirical_grid(x, y, u = c(1e-17, 0.5))),
         association_bounds(empirical_grid(x, y, u = 0.5)), 1e-12),
    # Exact 0 and 1, in order.
    list("sum beyond the largest total", sum_bounds(10, a, margins = c(1, 2, 3)),
         cbind(s = 10, lower = 1, upper = 1), 0),
    list("the classical bounds at 0", sum_bounds(0, value_grid(1, 1, 1), "norm"),
         cbind(s = 0, lower = 0, upper = 1), 0),
    list("comonotone correlation", unname(correlation_bounds(
      value_grid(deciles, deciles, function(u, v) pmin(u, v)), "unif")[, "upper"]), 1, 0),
    list("countermonotone correlation", unname(correlation_bounds(
      value_grid(deciles, deciles, function(u, v) pmax(u + v - 1, 0)), "unif")[, "lower"]), -1, 0),
    # Counts beyond the doubles' range give the shares of their table.
    list("table of 1e308s", as.matrix(table_grid(matrix(1e308, 2, 2))),
         as.matrix(table_grid(matrix(1, 2, 2))), 0)
  )
  for (case in cases) {
    if (case[[4]] == 0) {
      expect_identical(case[[2]], case[[3]], label = case[[1]])
    } else {
      expect_equal(case[[2]], case[[3]], tolerance = case[[4]], label = case[[1]])
    }
  }
  expect_output(print(table_grid(matrix(1e308, 2, 2))), "table of about 4.00e+308 observations",
                fixed = TRUE)
  expect_output(print(table_grid(matrix(1e300, 2, 2))), "table of about 4.00e+300 observations",
                fixed = TRUE)
  # Counts of many orders of magnitude: shares no more than 1, a category
  # below the rounding of the others left out as an empty one is.
  wide <- matrix(c(1.5e216, 0, 0, 3e198, 0, 0, 0, 6.7e172, 5.7e99, 4.4e223, 1.3e214, 5487), 4, 3)
  points <- grid_points(table_grid(wide))
  for (p in points) expect_true(all(p > 0 & p <= 1) && !is.unsorted(p, strictly = TRUE))
  # A lognormal with sdlog 2 has a finite variance; its bounds are a range.
  lognormal <- correlation_bounds(tg, list("lnorm", list(sdlog = 2)))
  expect_true(lognormal[, "lower"] >= -1 && lognormal[, "lower"] <= lognormal[, "upper"] &&
                lognormal[, "upper"] <= 1)
  # The narrowest bracket doubles resolve, reached in a bounded search.
  tightest <- sum_quantile_bounds(0.5, independence, margins = "norm",
                                  tol = 2 * .Machine$double.eps)
  expect_equal(unname(tightest[, "upper"]), -unname(tightest[, "lower"]), tolerance = 1e-14)
})

test_that("grids that are no copula's: warned about where their bounds cross", {
  set.seed(3)
  q <- (1:4) / 5
  crossing <- value_grid(q, q, matrix(runif(16), 4), check = FALSE)
  message <- "The known values are no copula's: at some points the lower bound is above the upper bound."
  expect_warning(copula_bounds(0.3, 0.3, crossing), message, fixed = TRUE)
  expect_warning(rho <- association_bounds(crossing), message, fixed = TRUE)
  expect_true(all(is.na(rho)))
  expect_warning(r <- correlation_bounds(crossing), message, fixed = TRUE)
  expect_true(all(is.na(r)))
  # The sums need cell masses, and refuse such a grid outright.
  expect_error(sum_bounds(0, crossing, margins = "norm"),
               "`grid[2, 1]` = 0.8075164 lies outside the Frechet-Hoeffding limits", fixed = TRUE)
  # Bounds that do not cross stay in each measure's range, without a word.
  bumped <- outer(deciles, deciles)
  bumped[5, 5] <- bumped[5, 5] + 0.02
  bumped <- value_grid(deciles, deciles, bumped, check = FALSE)
  expect_silent(measures <- association_bounds(bumped))
  expect_true(all(measures[1:3, "lower"] >= -1 & measures[1:3, "lower"] <= measures[1:3, "upper"] &
                    measures[1:3, "upper"] <= 1))
})

test_that("refusals name the argument the user passed", {
  q <- (1:4) / 5
  grid <- value_grid(q, q, function(u, v) u * v)
  # A quantile function that passes margin()'s probes but not the sums' points.
  late <- list(p = pnorm, q = function(p) ifelse(p > 0.95, -p, qnorm(p)))
  cases <- list(
    list(quote(sum_quantile_bounds(0.5, grid, margins = "norm", tol = 1e-17)),
         "`tol` must be at least 4.44e-16, the smallest relative width of a bracket that doubles resolve, not 1e-17."),
    list(quote(margin("norm", mean = c(0, 1))),
         "The parameter `mean` of `x` must be a single value, not 2 values: a margin is one distribution.",
         "vantrelo_error_argument"),
    list(quote(sum_bounds(0, grid, margins = list("norm", list(mean = c(0, 1))))),
         "The parameter `mean` of `margins` must be a single value, not 2 values", "vantrelo_error_argument"),
    list(quote(correlation_bounds(grid, list("norm", list(sd = 1:3)))),
         "The parameter `sd` of `margins` must be a single value, not 3 values", "vantrelo_error_argument"),
    list(quote(sum_bounds(0, grid, margins = list(p = pexp, q = qnorm))),
         "`margins`'s distribution function does not invert its quantile function: the quantile function gives -1.282 at 0.1, where the distribution function is 0.",
         "vantrelo_error_margin"),
    list(quote(margin(list(p = pnorm, q = qexp))),
         "`x`'s distribution function does not invert its quantile function", "vantrelo_error_margin"),
    list(quote(sum_bounds(0, grid, margins = list("norm", list(p = pexp, q = qnorm)))),
         "`margins[[2]]`'s distribution function does not invert", "vantrelo_error_margin"),
    list(quote(sum_bounds(0, grid, margins = late)),
         "The quantile function of `margins` must return non-decreasing numbers for increasing probabilities."),
    list(quote(correlation_bounds(grid, list(rnorm(5), c(2, 2, 2)))),
         "`margins[[2]]` must vary: a sample of one value has no correlation with anything."),
    list(quote(sum_bounds(0, grid, margins = c(1e300, 2e300), weights = c(1e10, 1))),
         "`weights` times the sample in `margins` leaves the doubles' range: 1e+10 times 1e+300 is Inf."),
    list(quote(correlation_bounds(grid, list("unif", list(min = -1.7e308, max = 1.7e308)))),
         "`margins`'s quantile function must return finite numbers at 0.1, 0.5 and 0.9, not Inf, Inf, Inf",
         "vantrelo_error_margin"),
    list(quote(correlation_bounds(grid, list("norm", list(sd = 1e308)))),
         "`margins` reaches beyond the doubles' range: its quantile function is infinite at 1e-14 or 1 - 1e-14."),
    list(quote(table_grid(matrix(1e308, 2, 2), replicates = 2)),
         "`replicates` needs a table of at most 2^31 - 1 observations.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
    if (length(case) > 2L) expect_error(eval(case[[1]]), class = case[[3]], label = deparse(case[[1]]))
  }
})

test_that("a sample's moments keep their digits at locations far from 0", {
  # The exact shift of the sample by its location leaves its correlation
  # bounds alone; dividing by a magnitude that is no power of 2 and
  # centring once lost 4e-9 of them at 1e8 and 1.7e-7 at 1e10.
  grid <- value_grid(0.5, 0.5, 0)
  cases <- data.frame(location = c(1e8, -1e8, 1e12, 1e12), tolerance = c(1e-12, 1e-12, 1e-10, 1e-10),
                      weighted = c(FALSE, FALSE, FALSE, TRUE))
  for (k in seq_len(nrow(cases))) {
    set.seed(1)
    noise <- rnorm(30)
    x <- cases$location[k] + noise
    shifted <- x - cases$location[k]
    margin_of <- function(values) {
      if (cases$weighted[k]) discrete_margin(values, rep(1:3, 10)) else values
    }
    far <- correlation_bounds(grid, margins = margin_of(x))
    near <- correlation_bounds(grid, margins = margin_of(shifted))
    expect_equal(far, near, tolerance = cases$tolerance[k], label = format(cases$location[k]))
  }
  moments <- vantrelo:::sample_moments(1e12 + c(-1, 0, 1) * 2^-10)
  expect_identical(moments$mean, 1e12)
  expect_identical(moments$standard_sample, c(-1, 0, 1) * sqrt(1.5))
})
