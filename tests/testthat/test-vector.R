# The vector functions index the margins once per call; they must agree with
# the kernel applied point by point in every result bit, failure message and
# console report.

point_by_point <- function(side, u, v, grid) {
  native()$native_point_by_point(u, v, grid, side == "upper")
}

outcome <- function(f, ...) {
  report <- NULL
  value <- NULL
  report <- utils::capture.output(
    value <- tryCatch(f(...), error = function(e) conditionMessage(e)),
    type = "message")
  list(value = value, report = report)
}

test_that("indexed searches agree with the point-wise kernels on random grids", {
  set.seed(3)
  kinds <- c("sorted", "unsorted", "repeated", "special")
  succeeded <- 0
  for (trial in 1:300) {
    kind <- sample(kinds, 1)
    nrow <- sample(c(0:3, 5, 12, 40), 1)
    ncol <- sample(c(0:3, 5, 12, 40), 1)
    grid <- random_grid(nrow, ncol, kind)
    n <- sample(c(0, 1, 7, 8, 9, 50, 200), 1)
    # Mostly points that all have bounds, so that whole calls succeed.
    outside <- sample(c(0, 0.001, 0.05), 1, prob = c(6, 2, 2))
    u <- random_points(n, kind, outside)
    v <- random_points(max(0, n + sample(c(-3, -1, 0, 5), 1, prob = c(1, 1, 8, 1))),
                       kind, outside)
    for (side in c("lower", "upper")) {
      limit <- if (side == "lower") lower_limit else upper_limit
      label <- sprintf("trial %d, %s bounds at %d points on a %d x %d %s grid",
                       trial, side, n, nrow, ncol, kind)
      expected <- outcome(point_by_point, side, u, v, grid)
      succeeded <- succeeded + is.numeric(expected$value) * (n > 8)
      actual <- outcome(limit, u, v, grid)
      expect_same_bits(actual$value, expected$value, label)
      expect_identical(actual$report, expected$report, label = label)
    }
  }
  # The indexed search did give whole results, not only failures.
  expect_gt(succeeded, 50)
})

test_that("indexed searches find the first match in awkward margins", {
  # Margins with NaN before any number, repeated runs, infinities and
  # clusters far narrower than their range.
  margins <- list(
    c(NaN, NaN, 0.2, 0.2, 0.2, 0.7, 0.7, 1),
    c(-Inf, 0.5, 0.5, Inf, 0.1, 0.9, 2, 1),
    c(1e-300, 2e-300, 3e-300, 0.5, 0.5 + 1e-15, 0.5 + 2e-15, 1, 1),
    c(0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 1),
    c(-1e308, 1e308, 0, 0, -0, 0.5, NA, 1),
    rep(c(0.25, 0.75), 30)
  )
  for (margin in margins) {
    size <- length(margin) + 1
    grid <- matrix(runif(size^2), size, size)
    grid[-size, size] <- margin
    grid[size, -size] <- rev(margin)
    grid[size, size] <- 1
    probes <- c(margin, margin + 1e-16, margin - 1e-16, -Inf, Inf, 0, -0,
                1e-300, 2.5e-300, 0.5 + 1.5e-15, runif(40))
    probes <- probes[!is.na(probes)]
    u <- rep(probes, each = 3)
    v <- rep(probes, times = 3)
    for (side in c("lower", "upper")) {
      limit <- if (side == "lower") lower_limit else upper_limit
      ok <- u <= max(grid[, size], na.rm = TRUE) & v <= max(grid[size, ], na.rm = TRUE)
      expect_same_bits(limit(u[ok], v[ok], grid),
                       point_by_point(side, u[ok], v[ok], grid),
                       label = paste(side, "bounds with margin", deparse(margin)))
    }
  }
})

test_that("grids larger than the caches, where the searches prefetch, agree too", {
  set.seed(11)
  for (kind in c("sorted", "special")) {
    grid <- random_grid(400, 401, kind)
    u <- random_points(300, kind, outside = 0)
    v <- random_points(300, kind, outside = 0)
    for (side in c("lower", "upper")) {
      limit <- if (side == "lower") lower_limit else upper_limit
      label <- paste(side, "bounds on a 400 x 401", kind, "grid")
      expected <- outcome(point_by_point, side, u, v, grid)
      actual <- outcome(limit, u, v, grid)
      expect_same_bits(actual$value, expected$value, label)
      expect_identical(actual$report, expected$report, label = label)
    }
  }
})
