test_that("the worked example gives the documented bounds", {
  grid <- product_grid()
  u <- c(0.75, 0.25, 0.5, 1.0)
  v <- c(0.75, 0.25, 0.5, 0.75)
  expect_same_bits(lower_limit(u, v, grid), matrix(c(0.5, 0, 0.25, 0.75)))
  expect_same_bits(upper_limit(u, v, grid), matrix(c(0.75, 0.25, 0.25, 0.75)))

  # With 2 in the corner, a coordinate above every grid point up to the
  # corner is bounded from the last grid row (point-wise 0.75 and 1.25);
  # nothing caps the lower bound u + v - 1.
  grid <- product_grid(corner = 2)
  expect_same_bits(lower_limit(1.5, 0.75, grid), matrix(1.25))
  expect_same_bits(upper_limit(1.5, 0.75, grid), matrix(0.75))
})

test_that("the classical limits clamp the grid bounds on their own side only", {
  # A 2 x 2 value grid has one data cell; its value and grid point decide
  # the point-wise bound p at the query point.
  cases <- list(
    # u, v, cell value, grid point, side, expected
    list(0.75, 0.5, 0.125, 1, "lower", 0.25),   # w = 0.25 > p = -0.375
    list(0.75, 0.5, 1.125, 1, "lower", 0.375),  # p = 0.375 above w
    list(0.25, 0.5, 0.625, 1, "lower", 0),      # w = -0.25: floor at +0
    list(0.25, 0.5, 0.625, 0.5, "lower", 0.375),# above min(u, v): no cap
    list(0.25, 0.5, 0.375, 0, "upper", 0.25),   # p = 1.125 capped at u
    list(0.25, 0.5, -0.625, 0, "upper", 0.125), # p = 0.125
    list(0.25, 0.5, -1, 0, "upper", -0.25),     # p = -0.25: no floor
    list(0.75, 0.5, NaN, 1, "lower", 0.25),     # NaN p passed over
    list(0.75, 0.5, NaN, 0, "upper", 0.5),
    list(0.25, 0.5, NaN, 1, "lower", 0),
    list(0.25, 0.5, NaN, 0, "upper", 0.25)
  )
  for (case in cases) {
    grid <- matrix(c(case[[3]], case[[4]], case[[4]], 1), 2, 2)
    limit <- if (case[[5]] == "lower") lower_limit else upper_limit
    expect_same_bits(limit(case[[1]], case[[2]], grid), matrix(case[[6]]),
                     label = paste(case[[5]], "bound at", case[[1]], case[[2]],
                                   "from", case[[3]]))
  }
})

test_that("a zero lower bound is +0 and ties in the upper bound keep u", {
  grid <- product_grid()
  expect_identical(1 / lower_limit(0.25, 0.25, grid)[1], Inf)
  # All of u, v and p are zero; only the sign shows which one is returned.
  grid <- matrix(c(0, 0, 0, 1), 2, 2)
  expect_identical(1 / upper_limit(-0, 0, grid)[1], -Inf)
  expect_identical(1 / upper_limit(0, -0, grid)[1], Inf)
})

test_that("bounds agree bit for bit with a plain-R oracle on random grids", {
  set.seed(20261221)
  kinds <- c("sorted", "unsorted", "repeated", "special")
  for (trial in 1:400) {
    kind <- sample(kinds, 1)
    nrow <- sample(0:6, 1, prob = c(1, 2, 8, 8, 8, 4, 4))
    ncol <- sample(0:6, 1, prob = c(1, 2, 8, 8, 8, 4, 4))
    grid <- random_grid(nrow, ncol, kind)
    n <- sample(0:8, 1)
    u <- random_points(n, kind)
    v <- random_points(max(0, n + sample(-1:2, 1, prob = c(1, 8, 1, 1))), kind)
    for (side in c("lower", "upper")) {
      expect_same_bits(bounds_or_failure(side, u, v, grid),
                       oracle(u, v, grid, side),
                       label = sprintf("trial %d, %s bound on a %d x %d %s grid",
                                       trial, side, nrow, ncol, kind))
    }
  }
})
