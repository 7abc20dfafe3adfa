# The three fronts: each kind of dependence reaches its engine with the
# numbers of the functions they replace, the levels computed on their own,
# bad input refused with what to write, and one result class.

d <- (1:9) / 10
independence <- value_grid(d, d, function(u, v) u * v)

test_that("each front gives the numbers of the name it replaces, which warns as deprecated", {
  old <- function(expr) {
    local({
      previous <- options(vantrelo.warn_deprecated = NULL)
      on.exit(options(previous))
      value <- NULL
      expect_warning(value <- expr, class = "vantrelo_warning_deprecated")
      value
    })
  }
  returns <- apply(EuStockMarkets[1:300, 1:3], 2, function(x) diff(log(x)))
  cases <- list(
    list(distribution_bounds(c(-2, 0, 2), "norm", independence, c(1, -1)),
         old(sum_bounds(c(-2, 0, 2), independence, "norm", c(1, -1)))),
    list(quantile_bounds(c(0.95, 0.99), "norm", independence, c(1, 2), loss = TRUE),
         old(sum_quantile_bounds(c(0.95, 0.99), independence, "norm", c(1, 2), loss = TRUE))),
    list(shortfall_bounds(c(0.975, 0.99), "norm", independence, c(1, 1)),
         old(sum_shortfall_bounds(c(0.975, 0.99), independence, "norm"))),
    list(quantile_bounds(0.99, as.data.frame(returns), resolution = 500),
         old(portfolio_quantile_bounds(0.99, as.data.frame(returns),
                                       resolutions = c(rearrangement = 500)))),
    list(shortfall_bounds(0.9, list("exp", "norm", "exp"), resolution = 300),
         old(portfolio_shortfall_bounds(0.9, list("exp", "norm", "exp"),
                                        resolutions = c(rearrangement = 300)))),
    list(distribution_bounds(c(1, 4), "exp", weights = c(1, 1, 1), resolution = 300),
         old(portfolio_bounds(c(1, 4), "exp", c(1, 1, 1), resolutions = c(rearrangement = 300))))
  )
  for (k in seq_along(cases)) {
    new <- cases[[k]][[1L]]
    expect_s3_class(new, "vantrelo_risk_bounds")
    expect_equal(unclass(new)[, , drop = FALSE], unclass(cases[[k]][[2L]])[, , drop = FALSE],
                 ignore_attr = TRUE, label = paste("case", k))
  }
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  old(plot_sum_bounds(independence, "norm", n = 11))
  old(plot_portfolio_bounds("exp", weights = c(1, 1, 1), alpha = 0.9, n = 3,
                            resolutions = c(rearrangement = 100)))
})

test_that("the margins alone give two risks the classical sharp bounds", {
  # For two standard normal risks P(X + Y <= s) lies between
  # max(2 pnorm(s / 2) - 1, 0) and min(2 pnorm(s / 2), 1) (Makarov).
  s <- c(-2, 0, 2)
  b <- distribution_bounds(s, list("norm", "norm"))
  expect_equal(b[, "lower"], pmax(2 * pnorm(s / 2) - 1, 0), tolerance = 1e-4)
  expect_equal(b[, "upper"], pmin(2 * pnorm(s / 2), 1), tolerance = 1e-4)
  expect_true(all(b[, "lower"] <= pmax(2 * pnorm(s / 2) - 1, 0) + 1e-12))
  expect_identical(attr(b, "dependence"), "margins alone")
  # A list holding the grid of the pair 1-2 is that grid.
  expect_equal(unclass(quantile_bounds(0.99, "norm", list("1-2" = independence), c(1, 1))),
               unclass(quantile_bounds(0.99, "norm", independence, c(1, 1))),
               ignore_attr = TRUE)
})

test_that("a level's numbers do not depend on the other levels asked", {
  alone <- shortfall_bounds(0.975, "norm", independence, c(1, 1))
  beside <- shortfall_bounds(c(0.9, 0.975, 0.995), "norm", independence, c(1, 1))
  expect_identical(unclass(beside)[2L, ], unclass(alone)[1L, ])
  skip_if_not_installed("Rglpk")
  g <- value_grid(0.5, 0.5, matrix(0.3))
  grids <- list("1-2" = g, "1-3" = g, "2-3" = g)
  small <- c(lattice = 3, tail = 1, subcells = 2)
  alone <- quantile_bounds(0.95, "unif", grids, rep(1, 3), resolution = small, tol = 1e-2)
  beside <- quantile_bounds(c(0.95, 0.995), "unif", grids, rep(1, 3), resolution = small,
                            tol = 1e-2)
  expect_identical(unclass(beside)[1L, ], unclass(alone)[1L, ])
})

test_that("a missing total or level gives a row of NA, the others those without it", {
  three <- list("norm", "exp", "lnorm")
  fronts <- list(distribution = list(distribution_bounds, c(0, NA, 2)),
                 VaR = list(quantile_bounds, c(0.9, NA, 0.99)),
                 ES = list(shortfall_bounds, c(0.9, NA, 0.99)))
  for (name in names(fronts)) {
    front <- fronts[[name]][[1]]
    at <- fronts[[name]][[2]]
    cases <- list(two = function(at) front(at, "norm", independence, c(1, 1)),
                  three = function(at) front(at, three, resolution = 500))
    for (risks in names(cases)) {
      label <- paste(name, risks)
      with_na <- cases[[risks]](at)
      without <- cases[[risks]](at[-2])
      expect_true(all(is.na(unclass(with_na)[2L, ])), label = label)
      expect_identical(unclass(with_na)[-2L, ], unclass(without)[, ], label = label)
      for (extra in c("outer", "integration_error")) {
        if (is.null(attr(without, extra))) next
        expect_identical(attr(with_na, extra)[-2L, ], attr(without, extra), label = label)
      }
      expect_true(all(is.na(cases[[risks]](NA_real_)[, ])), label = label)
    }
  }
  # Each portfolio of a matrix of weights gets its NA row.
  weights <- rbind(even = c(1, 1), tilted = c(1, 2))
  both <- quantile_bounds(c(NA, 0.9), "norm", independence, weights)
  expect_identical(rownames(both), c("even", "even", "tilted", "tilted"))
  expect_identical(unclass(both)[c(2, 4), ],
                   unclass(quantile_bounds(0.9, "norm", independence, weights))[, ])
  expect_true(all(is.na(unclass(both)[c(1, 3), ])))
  expect_error(quantile_bounds(c(NA, 1.5), "norm", independence),
               "`alpha` must be a non-empty numeric vector of levels", fixed = TRUE)
  expect_error(distribution_bounds("a", "norm"), "`s` must be a numeric vector", fixed = TRUE)
})

test_that("bad input is refused, or warned of, saying what to write", {
  g <- value_grid(0.5, 0.5, matrix(0.3))
  expect_error(quantile_bounds(0.9, "unif", list(g, g, g), rep(1, 3)),
               'names\\(dependence\\) <- c\\("1-2", "1-3", "2-3"\\)',
               class = "vantrelo_error_argument")
  expect_error(quantile_bounds(0.9, "exp", weights = c(1, 0, 1)), "`weights\\[2\\]` is 0")
  expect_error(quantile_bounds(0.9, list(c(1, NA, 2, NA), 1:3)), "2 missing values",
               class = "vantrelo_error_data")
  table <- data.frame(a = c(1, 2, NA, 4, 5), b = c(2, NA, 1, 3, 0), c = c(1, 2, 3, 4, 5))
  expect_error(quantile_bounds(0.9, table), "2 rows with missing values")
  dropped <- quantile_bounds(0.9, table, na.rm = TRUE, resolution = 100)
  expect_identical(as.integer(attr(dropped, "dropped")), 2L)
  expect_output(print(dropped), "Dropped from the sample: 2 rows with missing values")
  expect_error(pairwise_grids(table), "`x` has 2 rows with missing values")
  grids <- pairwise_grids(table, u = 0.5, na.rm = TRUE)
  expect_output(print(grids), "2 rows with missing values dropped")
  expect_identical(attr(quantile_bounds(0.9, dependence = grids, method = "rearrangement",
                                        resolution = 100), "dropped"), grids$dropped)
  expect_equal(unclass(dropped), unclass(quantile_bounds(0.9, table[c(1, 4, 5), ],
                                                         resolution = 100)),
               ignore_attr = TRUE)
  expect_warning(quantile_bounds(0.3, "norm", independence, c(1, 1), loss = TRUE),
                 class = "vantrelo_low_level")
  expect_warning(shortfall_bounds(0.3, "norm", independence, c(1, 1)),
                 class = "vantrelo_low_level")
  expect_warning(quantile_bounds(0.99, as.data.frame(EuStockMarkets[, 1:3]), resolution = 100),
                 "looks like prices", class = "vantrelo_warning_data")
  expect_error(quantile_bounds(0.9, "norm", "grid", c(1, 1)), "`dependence` must be")
  expect_error(quantile_bounds(0.9, list("norm", "norm", "norm"), independence),
               "`margins` gives 3 risks, but a value grid is of two")
  groups <- structure(list(a = independence, b = independence), class = "value_grid_list")
  expect_error(quantile_bounds(0.9, "norm", groups, c(1, 1)), "one grid per group")
  expect_error(quantile_bounds(0.9, "norm", independence, c(1, 1), method = "lattice"),
               '"fast" and "sharp"')
  expect_error(quantile_bounds(0.9, "norm", independence, c(1, 1), resolution = c(rows = 3)),
               '"sharp", "rectangle"')
})

test_that("the result names its risks and says what it bounds", {
  returns <- as.data.frame(apply(EuStockMarkets[1:400, 1:3], 2, function(x) diff(log(x))))
  b <- quantile_bounds(c(0.9, 0.95, 0.975, 0.99), returns, weights = c(0.5, 0.2, 0.3),
                       loss = TRUE, resolution = 400)
  expect_identical(attr(b, "risks"), c("DAX", "SMI", "CAC"))
  printed <- capture.output(print(b))
  expect_length(printed, 6L)
  expect_match(printed[1L], paste0("Value-at-Risk of the loss -\\(0.5 DAX \\+ 0.2 SMI \\+ ",
                                   "0.3 CAC\\); method rearrangement; dependence: margins alone"))
  expect_true(all(nchar(printed[-1L]) <= 80L))
  # Beside the bounds: the sample's own VaR and the comonotone one.
  loss <- -as.matrix(returns) %*% c(0.5, 0.2, 0.3)
  comonotone <- -colSums(c(0.5, 0.2, 0.3) * t(apply(returns, 2, quantile, 1 - c(0.9, 0.95, 0.975, 0.99), type = 1)))
  table <- summary(b)$table
  expect_equal(table$historical, unname(quantile(loss, c(0.9, 0.95, 0.975, 0.99), type = 1)))
  expect_true(all(table$lower <= table$historical & table$historical <= table$upper))
  expect_true(all(table$comonotone <= table$upper + 1e-12))
  expect_named(as.data.frame(b), c("alpha", "lower", "upper", "lower_attained",
                                   "upper_attained", "lower_is", "upper_is"))
  two <- quantile_bounds(0.99, list(SMI = returns$SMI, CAC = returns$CAC), independence,
                         c(0.5, 0.5))
  expect_identical(attr(two, "sum"), "0.5 SMI + 0.5 CAC")
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  expect_identical(plot(b), b)
  expect_identical(plot(two), two)
  s <- distribution_bounds(seq(-3, 3, by = 0.5), "norm", independence, c(1, 1))
  expect_identical(plot(s), s)
})

test_that("the package's help page lists every export", {
  page <- tools::Rd_db("vantrelo")[["vantrelo-package.Rd"]]
  text <- paste(capture.output(tools::Rd2txt(page, options = list(underline_titles = FALSE))),
                collapse = " ")
  for (name in getNamespaceExports("vantrelo")) {
    expect_match(text, paste0(name, "()"), fixed = TRUE, label = name)
  }
})
