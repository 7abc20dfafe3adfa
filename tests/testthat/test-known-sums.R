# The sums of two risks over a known set.

# P(X + Y <= s) for standard normal margins under the checkerboard copula
# of cell masses `masses` on the lattice xs x ys, each cell's mass spread
# evenly over it.
checkerboard_sum <- function(s, masses, xs, ys) {
  vapply(s, function(total) {
    share <- 0
    for (i in seq_len(nrow(masses))) for (j in seq_len(ncol(masses))) {
      if (masses[i, j] <= 0) next
      height <- ys[j + 1L] - ys[j]
      below <- function(u) pmin(pmax(stats::pnorm(total - stats::qnorm(u)) - ys[j], 0), height)
      area <- stats::integrate(below, xs[i], xs[i + 1L], rel.tol = 1e-10)$value
      share <- share + masses[i, j] * area / ((xs[i + 1L] - xs[i]) * height)
    }
    share
  }, numeric(1))
}

test_that("a known set that is a full grid bounds sums as its value grid, to the bit", {
  grid <- value_grid(c(0.3, 0.6), c(0.2, 0.7), function(u, v) u * v)
  known <- known_values(as.data.frame(grid))
  margins <- list(X = "norm", Y = "exp")
  fronts <- list(function(d, ...) distribution_bounds(c(-2, 0, 1.5), margins, d, ...),
                 function(d, ...) quantile_bounds(c(0.5, 0.95), margins, d, ...),
                 function(d, ...) shortfall_bounds(c(0.5, 0.95), margins, d, ...))
  methods <- if (requireNamespace("Rglpk", quietly = TRUE)) c("fast", "sharp") else "fast"
  for (front in fronts) for (method in methods) {
    from_set <- front(known, method = method, weights = c(1, -2), resolution = 20)
    from_grid <- front(grid, method = method, weights = c(1, -2), resolution = 20)
    expect_identical(unclass(from_set)[, ], unclass(from_grid)[, ])
  }
})

test_that("a scattered set's bounds hold the copulas that take its values", {
  skip_if_not_installed("Rglpk")
  # Four values of a 3 x 3 checkerboard copula at scattered points.
  a <- c(0.64, 0.56, 0.63, 0.61)
  b <- c(0.19, 0.20, 0.61, 0.65)
  known <- known_values(a, b, c(0.094199, 0.073874, 0.330216, 0.339202))
  s <- c(-2, -0.5, 0, 0.7, 2)
  norm <- list(X = "norm", Y = "norm")
  bounds <- distribution_bounds(s, norm, known)
  margins_alone <- distribution_bounds(s, norm, NULL)
  expect_true(all(bounds[, "lower"] >= margins_alone[, "lower"] &
                    bounds[, "upper"] <= margins_alone[, "upper"]))
  expect_true(any(bounds[, "lower"] > margins_alone[, "lower"] + 0.01))
  # Copulas that take the values: the checkerboards of the feasibility
  # program's solutions at the extremes of a few values.
  ns <- asNamespace("vantrelo")
  lattice <- ns$known_lattice(known)
  program <- ns$known_program(known, lattice)
  set.seed(5)
  for (k in 1:4) {
    objective <- stats::rnorm((lattice$nx + 1) * (lattice$ny + 1))
    solved <- ns$known_solve(program$rows, objective, program$lower, program$upper, k %% 2 == 0)
    masses <- matrix(pmax(solved$solution, 0), lattice$nx + 1L)
    truth <- checkerboard_sum(s, masses, lattice$xs, lattice$ys)
    expect_true(all(bounds[, "lower"] <= truth + 1e-7 & truth <= bounds[, "upper"] + 1e-7))
    # The full grid of such a copula knows more: its bounds lie inside.
    values <- ns$lattice_values(lattice, masses)
    grid <- value_grid(lattice$x, lattice$y, values)
    full <- distribution_bounds(s, norm, grid)
    expect_true(all(full[, "lower"] >= bounds[, "lower"] - 1e-12 &
                      full[, "upper"] <= bounds[, "upper"] + 1e-12))
  }
  # VaR and ES alike: within the margins' bounds and holding the grid's.
  for (front in c(quantile_bounds, shortfall_bounds)) {
    alpha <- c(0.9, 0.99)
    set <- front(alpha, norm, known)
    alone <- front(alpha, norm, NULL)
    full <- front(alpha, norm, grid)
    expect_true(all(set[, "lower"] >= alone[, "lower"] - 1e-6 &
                      set[, "upper"] <= alone[, "upper"] + 1e-6))
    expect_true(all(full[, "lower"] >= set[, "lower"] - 1e-6 &
                      full[, "upper"] <= set[, "upper"] + 1e-6))
  }
})

test_that("a known set's sums follow the weights and the order of the risks", {
  set.seed(3)
  copula <- checkerboard_values(4L)
  a <- runif(5)
  b <- runif(5)
  value <- copula(a, b)
  known <- known_values(a, b, lower = value - 0.02, upper = value + 0.02)
  swapped <- known_values(b, a, lower = value - 0.02, upper = value + 0.02)
  s <- c(-1, 0.5, 2)
  margins <- list(X = "norm", Y = "exp")
  for (weights in list(c(1, 1), c(1, -2), c(-1, 1))) {
    one <- distribution_bounds(s, margins, known, weights = weights)
    other <- distribution_bounds(s, rev(margins), swapped, weights = rev(weights))
    expect_identical(unclass(one)[, ], unclass(other)[, ])
  }
  # The loss of X + Y is -X - Y: P(-S <= s) = 1 - P(S < -s), bounded alike.
  loss <- distribution_bounds(s, margins, known, loss = TRUE)
  negated <- distribution_bounds(s, margins, known, weights = c(-1, -1))
  expect_identical(unclass(loss)[, 2:3], unclass(negated)[, 2:3])
})

test_that("a known set's sums refuse the sharp method with a class of their own", {
  known <- known_values(c(0.3, 0.7), c(0.4, 0.6), lower = c(0.1, 0.4), upper = c(0.2, 0.5))
  for (front in c(distribution_bounds, quantile_bounds, shortfall_bounds)) {
    expect_error(front(0.9, list("norm", "norm"), known, method = "sharp"),
                 class = "vantrelo_error_known_sharp")
  }
  # The fast method needs no solver and gives outer bounds only.
  bounds <- quantile_bounds(0.9, list("norm", "norm"), known)
  expect_identical(colnames(bounds), c("alpha", "lower", "upper"))
  expect_identical(attr(bounds, "dependence"), "a known set")
})
