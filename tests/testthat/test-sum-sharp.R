# The full linear program over every cell of the lattice, written from its
# definition: non-negative masses whose lattice rows and columns hold their
# widths and whose sums below and to the left of each grid point are the
# known values. Returns the least mass of the cells wholly inside the event
# {v <= h(u)}, the most of those reaching into it, and the least and most of
# the checkerboard probability with each cell's share below the curve
# computed finely (so between the package's safe-side values).
full_program <- function(h, grid, x, y) {
  known <- split_grid(grid, "grid")
  nx <- length(x) - 1
  ny <- length(y) - 1
  cell <- expand.grid(k = seq_len(nx), l = seq_len(ny))
  rows <- list()
  rhs <- numeric()
  for (k in seq_len(nx)) {
    rows[[length(rows) + 1]] <- as.numeric(cell$k == k)
    rhs <- c(rhs, x[k + 1] - x[k])
  }
  for (l in seq_len(ny)) {
    rows[[length(rows) + 1]] <- as.numeric(cell$l == l)
    rhs <- c(rhs, y[l + 1] - y[l])
  }
  for (i in seq_along(known$u)) for (j in seq_along(known$v)) {
    rows[[length(rows) + 1]] <- as.numeric(x[cell$k + 1] <= known$u[i] + 1e-12 &
                                             y[cell$l + 1] <= known$v[j] + 1e-12)
    rhs <- c(rhs, known$values[i, j])
  }
  A <- do.call(rbind, rows)
  inside <- as.numeric(y[cell$l + 1] <= h(x[cell$k + 1]))
  reaching <- as.numeric(y[cell$l] < h(x[cell$k]))
  share <- vapply(seq_len(nrow(cell)), function(c) {
    u <- x[cell$k[c]] + (x[cell$k[c] + 1] - x[cell$k[c]]) * (seq_len(200) - 0.5) / 200
    mean(pmin(pmax((h(u) - y[cell$l[c]]) / (y[cell$l[c] + 1] - y[cell$l[c]]), 0), 1))
  }, numeric(1))
  solve <- function(objective, max) {
    Rglpk::Rglpk_solve_LP(objective, A, rep("==", nrow(A)), rhs, max = max)$optimum
  }
  c(lower = solve(inside, FALSE), upper = solve(reaching, TRUE),
    inner_lower = solve(share, FALSE), inner_upper = solve(share, TRUE))
}

test_that("the sharp method's programs agree with the full program over every cell", {
  skip_if_instrumented()
  skip_if_not_installed("Rglpk")
  q <- (1:3) / 4
  cases <- list(
    list(C = function(u, v) u * v, s = c(-0.7, 0, 0.001), weights = c(1, 1)),
    list(C = function(u, v) pmax(u^-2 + v^-2 - 1, 0)^(-1 / 2), s = c(-1, 0.4),
         weights = c(1, -1))
  )
  for (case in cases) {
    grid <- value_grid(q, q, case$C)
    problem <- sum_problem(grid, NULL, NULL, "norm", case$weights, globalenv())(0L)
    reflected <- reflect_grid(grid, case$weights)
    setting <- sharp_setting(reflected, problem$qx, problem$py, 6)
    for (s in case$s) {
      h <- function(u) problem$py(s - problem$qx(u))
      full <- full_program(h, reflected, setting$x, setting$y)
      mine <- sharp_at_total(s, setting)
      label <- sprintf("s = %g, weights (%s)", s, paste(case$weights, collapse = ", "))
      expect_equal(unname(mine[c("lower", "upper")]), unname(full[c("lower", "upper")]),
                   tolerance = 1e-7, label = label)
      expect_true(mine[["lower"]] <= full[["inner_lower"]] + 1e-9 &&
                    full[["inner_lower"]] <= mine[["lower_attained"]] + 1e-9, label = label)
      expect_true(mine[["upper_attained"]] <= full[["inner_upper"]] + 1e-9 &&
                    full[["inner_upper"]] <= mine[["upper"]] + 1e-9, label = label)
    }
  }
})

test_that("the sharp bounds hold the true law, within the fast ones, bracketing the attained values", {
  skip_if_instrumented()
  skip_if_not_installed("Rglpk")
  for (case in sum_cases()[c(1, 3, 5, 7, 8, 9)]) {
    s <- sum_totals(case$margins, case$weights)[2:5]
    truth <- sum_law(s, case$copula, case$margins, case$weights)
    fast <- distribution_bounds(s, case$margins$margins, case$grid, weights = case$weights)
    sharp <- distribution_bounds(s, case$margins$margins, case$grid, weights = case$weights,
                                 method = "sharp", resolution = c(sharp = 60))
    slack <- if (case$margins$kind == "normal") 1e-9 else 2e-4
    expect_identical(colnames(sharp), c("s", "lower", "upper", "lower_attained", "upper_attained"))
    expect_true(all(sharp[, "lower"] <= truth + slack & truth <= sharp[, "upper"] + slack),
                label = case$label)
    expect_true(all(sharp[, "lower"] >= fast[, "lower"] & sharp[, "upper"] <= fast[, "upper"] + 1e-12),
                label = case$label)
    expect_true(all(sharp[, "lower"] <= sharp[, "lower_attained"] &
                      sharp[, "upper_attained"] <= sharp[, "upper"]), label = case$label)
  }
})

test_that("sharp bounds on the difference of comonotone risks close on the point mass", {
  skip_if_not_installed("Rglpk")
  d <- (1:9) / 10
  comonotone <- value_grid(d, d, function(u, v) pmin(u, v))
  s <- c(-0.5, 0, 0.5)
  fast <- distribution_bounds(s, "norm", comonotone, weights = c(1, -1))
  sharp <- distribution_bounds(s, "norm", comonotone, weights = c(1, -1), method = "sharp",
                               resolution = c(sharp = 40))
  # Away from 0 only the diagonal cells are uncertain, and a copula can put
  # their mass on either side of the curve but for the strip it crosses.
  expect_equal(unname(sharp[, "upper"]), c(0.1, 1, 1), tolerance = 1e-9)
  expect_equal(unname(sharp[, "lower"]), c(0, 0, 0.9), tolerance = 1e-9)
  expect_lt(sharp[1, "upper"], fast[1, "upper"])
  # Outside an interactive session, no progress bar.
  expect_silent(distribution_bounds(s, "norm", comonotone, method = "sharp",
                                    resolution = c(sharp = 10)))
})

test_that("sharp quantile bounds hold the true quantiles, inside the fast ones", {
  skip_if_instrumented()
  skip_if_not_installed("Rglpk")
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  alpha <- c(0.1, 0.9)
  fast <- quantile_bounds(alpha, "norm", grid, weights = c(1, -1), tol = 1e-4)
  sharp <- quantile_bounds(alpha, "norm", grid, weights = c(1, -1), method = "sharp",
                           tol = 1e-4, resolution = c(sharp = 40))
  truth <- qnorm(alpha) * sqrt(2)
  expect_true(all(sharp[, "lower"] <= truth & truth <= sharp[, "upper"]))
  expect_true(all(sharp[, "lower"] >= fast[, "lower"] & sharp[, "upper"] <= fast[, "upper"]))
  expect_true(all(sharp[, "lower"] <= sharp[, "lower_attained"] &
                    sharp[, "upper_attained"] <= sharp[, "upper"]))
  # At the lower end the sharp upper distribution bound is still below alpha.
  at <- distribution_bounds(sharp[, "lower"], "norm", grid, weights = c(1, -1),
                            method = "sharp", resolution = c(sharp = 40))
  expect_true(all(at[, "upper"] < alpha))
})

test_that("a program the solver cannot solve gives its fallback, the bound at its widest", {
  skip_if_not_installed("Rglpk")
  solve <- vantrelo:::solve_program
  # x >= 0 with x = -1 has no solution; x = 2 has one.
  expect_identical(solve(1, list(i = 1, j = 1, v = 1, rhs = -1, dir = "=="), 1, TRUE,
                         fallback = Inf), Inf)
  expect_identical(solve(1, list(i = 1, j = 1, v = 1, rhs = 2, dir = "=="), 1, TRUE,
                         fallback = Inf), 2)
  # A free variable may go below 0.
  expect_identical(solve(1, list(i = 1, j = 1, v = 1, rhs = -1, dir = "=="), 1, TRUE,
                         free = 1L, fallback = Inf), -1)
})
