test_that("value_grid() lays out values and margins for the bound functions", {
  u <- c(0.25, 0.5, 0.75)
  v <- c(0.2, 0.6)
  values <- outer(u, v)
  grid <- value_grid(u, v, values)
  expect_identical(as.matrix(grid), rbind(cbind(values, u, deparse.level = 0),
                                          c(v, 1), deparse.level = 0))
  expect_identical(as.matrix(value_grid(u, v, function(u, v) u * v)), as.matrix(grid))
  expect_identical(value_grid(u, v, values, corner = 2)[4, 3], 2)
  expect_identical(lower_limit(0.5, 0.6, grid), matrix(0.3))
  # Grid points with dimensions or names are read as plain vectors.
  expect_identical(value_grid(matrix(u, 1), c(a = 0.2, b = 0.6), values), grid)
  # Integer values are stored as doubles.
  expect_type(value_grid(c(0, 1), c(0, 1), matrix(c(0L, 0L, 0L, 1L), 2)), "double")
})

test_that("value_grid() refuses bad input, naming the argument", {
  q <- c(0.25, 0.5)
  ok <- outer(q, q)
  # The arguments, the start of the message (the argument as named), and the
  # kind: a bad argument, or values that make no value grid.
  cases <- list(
    list(list("a", q, ok), "`u` must be a non-empty numeric vector.", "argument"),
    list(list(q, numeric(), ok), "`v` must be", "argument"),
    list(list(c(0.25, NA), q, ok), "`u` must not contain missing values.", "argument"),
    list(list(q, c(0.5, 1.5), ok), "`v` must lie in [0, 1].", "argument"),
    list(list(c(0.5, 0.25), q, ok), "`u` must be strictly ascending.", "argument"),
    list(list(c(0.5, 0.5), q, ok), "`u` must be strictly ascending.", "argument"),
    list(list(q, q, ok, NA), "`corner` must be", "argument"),
    list(list(q, q, ok, c(1, 2)), "`corner` must be", "argument"),
    list(list(q, q, ok, 0.4), "`corner` must not be below", "grid"),
    list(list(q, q, "values"), "`values` must be", "argument"),
    list(list(q, q, c(ok)), "`values` must be", "argument"),
    list(list(q, q, matrix(0, 3, 2)), "`values` must be a 2 x 2 matrix, not 3 x 2.", "argument"),
    list(list(q, q, function(u, v) 1), "`values` must return 4 numbers for the 4 grid points.",
         "argument"),
    list(list(q, q, function(u) u), "`values` failed on the points: unused argument (v)",
         "argument"),
    list(list(q, q, replace(ok, 2, 0.3)),
         "`values[2, 1]` = 0.3 lies outside the Frechet-Hoeffding limits [0, 0.25] at (0.5, 0.25).",
         "grid")
  )
  for (case in cases) {
    error <- tryCatch(do.call(value_grid, case[[1]]), error = identity)
    expect_s3_class(error, paste0("vantrelo_error_", case[[3]]))
    expect_identical(substr(conditionMessage(error), 1L, nchar(case[[2]])), case[[2]],
                     label = case[[2]])
  }
})

test_that("for a genuine copula the bounds are those of every known point", {
  # The best-possible bounds take every known value into account; the bound
  # functions look only at the neighbouring ones.
  copulas <- list(
    independence = function(u, v) u * v,
    clayton = function(u, v) (u^-3 + v^-3 - 1)^(-1 / 3),
    frank = function(u, v, theta = -4) {
      -log(1 + (exp(-theta * u) - 1) * (exp(-theta * v) - 1) /
             (exp(-theta) - 1)) / theta
    },
    comonotone = function(u, v) pmin(u, v)
  )
  set.seed(4)
  for (name in names(copulas)) {
    C <- copulas[[name]]
    u_grid <- sort(unique(c(runif(6), 1)))
    v_grid <- sort(unique(runif(4)))
    grid <- value_grid(u_grid, v_grid, C)
    known <- expand.grid(x = u_grid, y = v_grid)
    known$value <- C(known$x, known$y)
    u <- runif(300)
    v <- runif(300)
    pos <- function(d) pmax(d, 0)
    best_lower <- mapply(function(u, v) {
      max(u + v - 1, 0, known$value - pos(known$x - u) - pos(known$y - v))
    }, u, v)
    best_upper <- mapply(function(u, v) {
      min(u, v, known$value + pos(u - known$x) + pos(v - known$y))
    }, u, v)
    expect_equal(lower_limit(u, v, grid)[, 1], best_lower, tolerance = 1e-12,
                 label = paste("lower bounds for the", name, "copula"))
    expect_equal(upper_limit(u, v, grid)[, 1], best_upper, tolerance = 1e-12,
                 label = paste("upper bounds for the", name, "copula"))
    truth <- C(u, v)
    expect_true(all(lower_limit(u, v, grid) <= truth + 1e-12 &
                      truth <= upper_limit(u, v, grid) + 1e-12), label = name)
  }
})

test_that("value_grid() accepts values off the limits by a rounding error", {
  q <- c(0.5, 1)
  values <- matrix(c(0.25, 0.5, 0.5, 1 + 1e-15), 2, 2)
  expect_identical(value_grid(q, q, values)[2, 2], 1 + 1e-15)
  expect_error(value_grid(q, q, replace(values, 4, 1 + 1e-9)), class = "vantrelo_error_grid")
})

test_that("value_grid() refuses values that no copula takes", {
  d <- (1:9) / 10
  bumped <- outer(d, d)
  bumped[5, 5] <- bumped[5, 5] + 0.02
  # The message names the rectangle or the value at fault: its wording is
  # the point.
  cases <- list(
    list(list(d, d, bumped),
         "No copula takes the values in `values`: the rectangle [0.5, 0.6] x [0.4, 0.5] would have mass -0.01."),
    # Within the Frechet-Hoeffding limits, yet C(0.6, 0.5) < C(0.5, 0.5).
    list(list(c(0.5, 0.6), 0.5, matrix(c(0.5, 0.45), 2)),
         "No copula takes the values in `values`: the rectangle [0.5, 0.6] x [0, 0.5] would have mass -0.05."),
    # A grid point on the border must hold the border's value.
    list(list(c(0, 0.5), 0.5, matrix(c(0.1, 0.25), 2)),
         "`values[1, 1]` = 0.1 lies outside the Frechet-Hoeffding limits [0, 0] at (0, 0.5).")
  )
  for (case in cases) {
    expect_error(do.call(value_grid, case[[1]]), case[[2]], fixed = TRUE,
                 class = "vantrelo_error_grid", label = case[[2]])
  }
  expect_error(value_grid(d, d, bumped, check = NA), class = "vantrelo_error_argument")
  # check = FALSE keeps values no copula takes, but not a broken layout.
  grid <- value_grid(d, d, bumped, check = FALSE)
  expect_identical(grid[5, 5], 0.27)
  expect_error(value_grid(d, rev(d), bumped, check = FALSE), "`v`", fixed = TRUE,
               class = "vantrelo_error_argument")
  expect_error(value_grid(d, d, bumped[-1, ], check = FALSE), "`values`", fixed = TRUE,
               class = "vantrelo_error_argument")
})

test_that("value_grid() accepts genuine copulas evaluated in floating point", {
  copulas <- list(
    lower_limit = function(u, v) pmax(u + v - 1, 0),
    upper_limit = function(u, v) pmin(u, v),
    independence = function(u, v) u * v,
    clayton = function(u, v) (u^-0.5 + v^-0.5 - 1)^-2,
    gumbel = function(u, v) exp(-((-log(u))^3 + (-log(v))^3)^(1 / 3)),
    frank = function(u, v, theta = 8) {
      -log(1 + expm1(-theta * u) * expm1(-theta * v) / expm1(-theta)) / theta
    }
  )
  set.seed(14)
  for (name in names(copulas)) {
    for (size in c(3, 30, 200)) {
      u <- sort(unique(c(runif(size), if (size == 30) c(0, 1))))
      v <- sort(unique(runif(size)))
      values <- outer(u, v, copulas[[name]])
      values[is.nan(values)] <- 0   # Gumbel and Clayton at 0
      expect_no_error(value_grid(u, v, values), message = paste(name, size))
    }
  }
})

test_that("a value grid is still its matrix, prints what it holds and has accessors", {
  q <- c(0.25, 0.5, 0.75)
  grid <- value_grid(q, q, function(u, v) u * v)
  expect_s3_class(grid, "value_grid")
  expect_true(is.matrix(grid))
  expect_identical(lower_limit(0.3, 0.6, grid), lower_limit(0.3, 0.6, as.matrix(grid)))
  expect_identical(attributes(as.matrix(grid)), list(dim = c(4L, 4L)))
  expect_identical(grid_points(grid), list(u = q, v = q))
  expect_identical(grid_points(as.matrix(grid)), list(u = q, v = q))
  values <- grid_values(grid)
  expect_identical(dimnames(values), list(u = c("0.25", "0.5", "0.75"), v = c("0.25", "0.5", "0.75")))
  expect_identical(unname(values), outer(q, q))
  expect_output(print(grid), paste0("A value grid: 3 x 3 grid points, values from a function, ",
                                    "corner 1.\nChecked: a copula takes these values."), fixed = TRUE)
  expect_output(print(grid), "0.75 0.1875 0.375 0.5625", fixed = TRUE)
  expect_output(print(value_grid(q, q, outer(q, q), check = FALSE)),
                "values given, corner 1.\nNot checked", fixed = TRUE)
  sample <- empirical_grid(faithful, u = c(0.5, 0.9), v = 0.5)
  expect_output(print(sample), paste0("A value grid: 2 x 1 grid points, the checkerboard copula ",
                                      "of a sample of 272 pairs, corner 1."), fixed = TRUE)
  utils::capture.output(printed <- print(sample))
  expect_identical(printed, sample)
})

test_that("value_grid() takes a single value and refuses a corner below the grid points", {
  expect_identical(as.matrix(value_grid(0.5, 0.5, 0.3)), matrix(c(0.3, 0.5, 0.5, 1), 2))
  q <- c(0.25, 0.5, 0.75)
  for (corner in c(0.5, 0.7499)) {
    expect_error(value_grid(q, q, outer(q, q), corner = corner),
                 "`corner` must not be below the last grid point of either margin (0.75).",
                 fixed = TRUE, class = "vantrelo_error_grid", label = corner)
  }
  expect_error(value_grid(q, 0.9, outer(q, 0.9), corner = 0.8),
               "either margin (0.9).", fixed = TRUE, class = "vantrelo_error_grid")
  expect_identical(value_grid(q, q, outer(q, q), corner = 0.75)[4, 4], 0.75)
})

test_that("grids checked together are refused exactly when one checked alone is", {
  # Replicates of a bootstrap are checked in one pass; one grid at fault,
  # by its limits or by a rectangle's mass, must fail that pass, and grids
  # whose borders are grid points for some of them only must still pass.
  hold <- vantrelo:::stacked_layouts_hold
  alone <- function(u, v, values) {
    !inherits(try(value_grid(u, v, values), silent = TRUE), "try-error")
  }
  cases <- list(
    # u of each grid (columns), v, the values' change in grid 2, expected
    list(cbind(c(0.2, 0.5, 0.8), c(0.2, 0.5, 0.8)), c(0.3, 0.7), 0, TRUE),
    list(cbind(c(0, 0.5, 0.8), c(0.2, 0.5, 1)), c(0.3, 0.7), 0, TRUE),
    list(cbind(c(0, 0.5, 1), c(0, 0.5, 1)), c(0, 0.7), 0, TRUE),
    # A rectangle of mass -0.01, then a value above min(u, v).
    list(cbind(c(0.2, 0.5, 0.8), c(0.2, 0.5, 0.8)), c(0.3, 0.7), 0.1, FALSE),
    list(cbind(c(0, 0.5, 0.8), c(0.2, 0.5, 1)), c(0.3, 0.7), 0.2, FALSE)
  )
  for (case in cases) {
    u <- case[[1]]
    v <- matrix(case[[2]], length(case[[2]]), 2)
    values <- array(c(outer(u[, 1], v[, 1]), outer(u[, 2], v[, 2])), c(nrow(u), nrow(v), 2))
    values[2, 1, 2] <- values[2, 1, 2] + case[[3]]
    label <- paste(deparse(case[1:3]), collapse = "")
    expect_identical(hold(u, v, c(1, 1), values), case[[4]], label = label)
    expect_identical(alone(u[, 2], v[, 2], values[, , 2]), case[[4]], label = label)
  }
  # One rectangle mass function for one grid and for many: the masses of a
  # grid are the same numbers wherever they are computed.
  u <- c(0, 0.3, 0.6)
  v <- c(0.25, 0.5, 1)
  values <- outer(u, v, function(a, b) (a^-2 + b^-2 - 1)^(-1 / 2))
  values[1, ] <- 0
  extended <- vantrelo:::extended_grid(values, u, v)
  expect_identical(extended$u, c(0, 0.3, 0.6, 1))
  expect_identical(extended$v, c(0, 0.25, 0.5, 1))
  expect_identical(extended$masses, diff(t(diff(t(extended$values)))))
  expect_equal(sum(extended$masses), 1)
})
