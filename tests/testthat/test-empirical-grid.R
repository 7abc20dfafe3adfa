test_that("empirical_grid() is the checkerboard copula of the sample", {
  set.seed(11)
  for (case in 1:60) {
    n <- sample(2:30, 1)
    # Heavy ties, light ties, none; infinities rank like other values.
    x <- switch(case %% 3 + 1, sample(1:4, n, TRUE), round(rnorm(n), 1), rnorm(n))
    y <- if (case %% 2) x + sample(0:1, n, TRUE) else sample(c(-Inf, 1:3, Inf), n, TRUE)
    # A margin of a single value is refused.
    if (length(unique(x)) < 2L || length(unique(y)) < 2L) next
    # Grid points that fall inside one tie block, on the borders and on
    # multiples of 1 / n.
    u <- sort(unique(c(runif(sample(1:6, 1)), if (case %% 4 == 0) c(0, 1),
                       (1:3) / n)))
    u <- u[u <= 1]
    v <- sort(unique(c(runif(sample(1:6, 1)), 0.5)))
    grid <- empirical_grid(x, y, u, v)
    expect_identical(as.matrix(grid), as.matrix(value_grid(u, v, grid[seq_along(u), seq_along(v)])))
    expect_equal(grid[seq_along(u), seq_along(v)], checkerboard_oracle(x, y, u, v),
                 tolerance = 1e-13, label = sprintf("case %d (n = %d)", case, n))
  }
})

test_that("without ties, at multiples of 1 / n it is the empirical copula", {
  set.seed(12)
  n <- 50
  x <- rnorm(n)
  y <- x + rnorm(n)
  points <- (1:(n - 1)) / n
  grid <- empirical_grid(x, y, points)
  plain <- outer(points, points, Vectorize(function(a, b) {
    mean(rank(x) <= n * a + 1e-9 & rank(y) <= n * b + 1e-9)
  }))
  expect_equal(grid[1:(n - 1), 1:(n - 1)], plain, tolerance = 1e-14)
})

test_that("empirical_grid() takes samples as cor() does", {
  x <- c(3, 1, 4, 1, 5, 9, 2, 6)
  y <- c(2, 7, 1, 8, 2, 8, 1, 8)
  grid <- empirical_grid(x, y)
  expect_identical(dim(grid), c(10L, 10L))
  expect_identical(empirical_grid(cbind(x, y)), grid)
  expect_identical(empirical_grid(data.frame(a = x, b = as.integer(y))), grid)
  expect_identical(empirical_grid(c(x, NA), c(y, 3), na.rm = TRUE), grid)
  expect_identical(empirical_grid(c(x, 1), c(y, NaN), na.rm = TRUE), grid)
  # Two pairs in opposite order: the countermonotone copula at (1/2, 1/2).
  expect_equal(empirical_grid(1:2, 2:1, 0.5, 0.5)[1, 1], 0)
})

test_that("the bounds from an empirical grid hold the checkerboard copula", {
  set.seed(13)
  x <- round(rexp(200), 1)
  y <- round(x + rexp(200), 1)
  grid <- empirical_grid(x, y)
  u <- runif(400)
  v <- runif(400)
  truth <- diag(checkerboard_oracle(x, y, u, v))
  expect_true(all(lower_limit(u, v, grid) <= truth + 1e-12))
  expect_true(all(truth <= upper_limit(u, v, grid) + 1e-12))
})

test_that("empirical_grid() refuses bad input, naming the argument", {
  x <- c(0.2, 0.5, 0.9)
  cases <- list(
    list(list(factor(x), x), "`x` is an unordered factor, whose levels have no order to rank by; give its order with factor(x, levels = ..., ordered = TRUE)."),
    list(list(x, as.character(x)), "`y` holds text, which has no order to rank by; give its order with factor(y, levels = ..., ordered = TRUE)."),
    list(list(as.list(x), x), "`x` must be numeric, logical or an ordered factor, not of type list."),
    list(list(x, x[-1]), "`x` and `y` must have the same length, not 3 and 2."),
    list(list(cbind(x, x), x), "`x` must be a vector when `y` is given."),
    list(list(x, data.frame(x)), "`y` must be a vector."),
    list(list(x), "`x` must be a matrix or data frame with two columns when `y` is NULL."),
    list(list(cbind(x, x, x)), "`x` must have exactly two columns, not 3."),
    list(list(data.frame(a = x)), "`x` must have exactly two columns, not 1."),
    list(list(data.frame(a = x, b = letters[1:3])), "`b` holds text"),
    list(list(data.frame(x, NA)), "`NA.` has 3 missing values; use `na.rm = TRUE` to drop the incomplete pairs."),
    list(list(c(x, NA), c(x, 1)),
         "`x` has 1 missing value; use `na.rm = TRUE` to drop the incomplete pairs."),
    list(list(c(NaN, 1, NA), c(1, 2, NA)), "`x` has 2 missing values and `y` has 1 missing value; use"),
    list(list(NA_real_, 1, na.rm = TRUE), "The sample has no complete pair."),
    list(list(x, c(2, 2, 2)), "`y` takes the single value 2 in the complete pairs: no dependence can be bounded."),
    list(list(cbind(x, 1)), "`x[, 2]` takes the single value 1"),
    list(list(x, x, case_weights = c(1, -1, 1)), "`case_weights` must be finite and non-negative; weight 2 is -1."),
    list(list(x, x, case_weights = 1:2), "`case_weights` must have one weight per pair, 3, not 2."),
    list(list(x, x, case_weights = c(0, 0, 0)), "The sample has no complete pair of positive weight."),
    list(list(x, x, case_weights = 1:3, weights = 1:3), "Give the case weights once, as `case_weights`."),
    list(list(x, x, weight = 1:3), "empirical_grid() has no argument `weight`."),
    list(list(numeric(), numeric()), "The sample has no complete pair."),
    list(list(x, x, na.rm = NA), "`na.rm` must be TRUE or FALSE."),
    list(list(x, x, u = c(0.5, 0.2)), "`u` must be strictly ascending."),
    list(list(x, x, v = 2), "`v` must lie in [0, 1]."),
    list(list(x, x, u = NULL), "`u` must be a non-empty numeric vector.")
  )
  for (case in cases) {
    expect_error(do.call(empirical_grid, case[[1]]), case[[2]], fixed = TRUE,
                 label = case[[2]])
  }
})

test_that("case weights given by their older name warn and mean the same", {
  x <- c(0.2, 0.5, 0.9, 0.1)
  y <- c(1, 3, 2, 4)
  w <- c(1, 2, 1, 3)
  expect_warning(older <- empirical_grid(x, y, weights = w), class = "vantrelo_deprecated")
  expect_identical(older, empirical_grid(x, y, case_weights = w))
  expect_error(suppressWarnings(empirical_grid(x, y, weights = -w)),
               "`weights` must be finite and non-negative", class = "vantrelo_error_argument")
})
