test_that("other numeric types give the same bounds as doubles", {
  grid <- matrix(c(0L, 0L, 1L, 0L, 1L, 1L, 1L, 1L, 1L), 3, 3)
  u <- c(0.2, 0.7, 1)
  v <- c(0.9, 0.3, 1)
  for (limit in list(lower_limit, upper_limit)) {
    expected <- limit(u, v, grid + 0)
    expect_identical(limit(u, v, grid), expected)
    expect_identical(limit(u, v, grid == 1L), expected)
    expect_identical(limit(u, v, matrix(as.raw(grid), 3, 3)), expected)
    expect_identical(limit(u, v, grid + 0i), expected)
  }
  # Logical coordinates count TRUE as 1, FALSE as 0 and NA as missing.
  expect_identical(lower_limit(c(TRUE, FALSE), c(TRUE, TRUE), grid),
                   lower_limit(c(1, 0), c(1, 1), grid))
  expect_error(quietly(lower_limit(NA, TRUE, grid)), "index out of bounds")
  expect_identical(upper_limit(2:1 / 2L, c(1L, 1L), grid),
                   upper_limit(c(1, 0.5), c(1, 1), grid))
})

test_that("the result is a plain n x 1 matrix whatever the shape of u and v", {
  grid <- product_grid()
  u <- matrix(c(0.1, 0.6, 0.3, 0.9), 2, 2, dimnames = list(c("a", "b"), NULL))
  v <- c(p = 0.5, q = 0.2, r = 0.7, s = 0.4, t = 0.1)
  bound <- lower_limit(u, v, grid)
  expect_identical(attributes(bound), list(dim = c(4L, 1L)))
  expect_identical(bound, lower_limit(c(u), unname(v[1:4]), grid))
  expect_identical(upper_limit(numeric(), numeric(), matrix(0, 0, 0)),
                   matrix(numeric(), 0, 1))
  # An empty u reads nothing of v or the grid beyond their types.
  expect_identical(lower_limit(integer(), NA, matrix(NaN, 1, 1)),
                   matrix(numeric(), 0, 1))
})

test_that("calls leave their arguments and the random number state alone", {
  grid <- product_grid()
  u <- c(0.3, 0.8)
  v <- c(0.6, 0.1, 0.9)
  int_grid <- matrix(1L, 2, 2)
  saved <- list(u, v, grid, int_grid)
  set.seed(1)
  expected_draw <- runif(1)
  set.seed(1)
  upper_limit(u, v, grid)
  lower_limit(u, v, grid)
  quietly(try(lower_limit(u, v[1], grid), silent = TRUE))
  lower_limit(u, v, int_grid)
  expect_identical(runif(1), expected_draw)
  expect_identical(list(u, v, grid, int_grid), saved)
})

test_that("a coercion warning turned into an error ends in an R error", {
  grid <- product_grid()
  withr_warn <- options(warn = 2)
  on.exit(options(withr_warn))
  set.seed(2)
  expected_draw <- runif(1)
  set.seed(2)
  for (limit in list(lower_limit, upper_limit)) {
    expect_error(limit(0.5 + 1i, 0.5, grid), "imaginary parts discarded")
    expect_error(limit(0.5, 0.5, grid + 1i), "imaginary parts discarded")
  }
  expect_identical(runif(1), expected_draw)
  expect_identical(lower_limit(0.5 + 0i, 0.5, grid), lower_limit(0.5, 0.5, grid))
  # Rcpp's random-number scope, shared by all compiled code that uses Rcpp,
  # still saves the state after a draw.
  set.seed(2)
  second_draw <- runif(2)[2]
  set.seed(2)
  native()$rcpp_uniform_draw()
  expect_identical(runif(1), second_draw)
})
