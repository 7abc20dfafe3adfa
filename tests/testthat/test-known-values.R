pos <- function(x) pmax(x, 0)

test_that("the fast bounds are the closed form over the known points", {
  set.seed(11)
  a <- runif(5)
  b <- runif(5)
  low <- pmax(a + b - 1, 0)
  lower <- low + runif(5, 0, 0.5) * (pmin(a, b) - low)
  upper <- lower + 0.2 * (pmin(a, b) - lower)
  known <- known_values(a, b, lower = lower, upper = upper, check = FALSE)
  p <- known$points
  u <- c(runif(40), 0, 1, NA)
  v <- c(runif(40), 1, 0, 0.5)
  bounds <- copula_bounds(u, v, known)
  expected_lower <- pmax(u + v - 1, 0)
  expected_upper <- pmin(u, v)
  for (k in seq_len(nrow(p))) {
    expected_lower <- pmax(expected_lower, p$lower[k] - pos(p$u[k] - u) - pos(p$v[k] - v))
    expected_upper <- pmin(expected_upper, p$upper[k] + pos(u - p$u[k]) + pos(v - p$v[k]))
  }
  expect_equal(bounds[, "lower"], pmin(expected_lower, expected_upper))
  expect_equal(bounds[, "upper"], expected_upper)
  expect_true(is.na(bounds[43, "lower"]) && is.na(bounds[43, "upper"]))
  # The order of the points changes nothing.
  shuffled <- sample(5)
  again <- known_values(a[shuffled], b[shuffled], lower = lower[shuffled],
                        upper = upper[shuffled], check = FALSE)
  expect_identical(again, known)
})

test_that("a full grid of exact values is bounded as its value grid, to the bit", {
  q <- c(0.2, 0.45, 0.7, 0.9)
  clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
  grid <- value_grid(q, q, clayton)
  known <- known_values(as.data.frame(grid))
  set.seed(2)
  u <- runif(200)
  v <- runif(200)
  expect_identical(copula_bounds(u, v, known), copula_bounds(u, v, grid))
  expect_identical(association_bounds(known), association_bounds(grid))
  expect_identical(correlation_bounds(known), correlation_bounds(grid))
  # The closed form over all points and the cells it gives the measures
  # agree with the compiled routines and the grid's cells, to rounding.
  fast <- vantrelo:::known_fast_bounds(u, v, known)
  expect_equal(fast$lower, c(lower_limit(u, v, grid)), tolerance = 1e-14)
  expect_equal(fast$upper, c(upper_limit(u, v, grid)), tolerance = 1e-14)
  expect_equal(vantrelo:::known_association(known)[1:3, ], association_bounds(grid)[1:3, ],
               tolerance = 1e-12)
  # On a value grid the sharp method's bounds are the fast ones, attained.
  sharp <- copula_bounds(u[1:3], v[1:3], grid, method = "sharp")
  expect_identical(unname(sharp), unname(cbind(copula_bounds(u[1:3], v[1:3], grid),
                                               copula_bounds(u[1:3], v[1:3], grid))))
  # A full matrix still gives a value grid, unchanged.
  expect_s3_class(grid, "value_grid")
  expect_identical(as.matrix(grid), as.matrix(value_grid(q, q, outer(q, q, clayton))))
})

test_that("the sharp bounds are the copulas' own", {
  skip_if_not_installed("Rglpk")
  # Four values of a 3 x 3 checkerboard copula at scattered points.
  known <- known_values(c(0.64, 0.56, 0.63, 0.61), c(0.19, 0.20, 0.61, 0.65),
                        c(0.094199, 0.073874, 0.330216, 0.339202))
  expect_equal(unname(copula_bounds(0.55, 0.47, known)[, "upper"]), 0.330216)
  sharp <- copula_bounds(0.55, 0.47, known, method = "sharp")
  expect_identical(colnames(sharp), c("lower", "upper", "lower_attained", "upper_attained"))
  expect_equal(unname(sharp[, "upper"]), 0.319891, tolerance = 1e-6)
  expect_true(sharp[, "upper"] >= sharp[, "upper_attained"])

  # A single point, and increasing and decreasing sets, where the closed
  # form is sharp: a single point's bounds are copulas (Nelsen et al.,
  # 2004); on an increasing set the lower bound is, on a decreasing set the
  # upper one (Tankov, 2011).
  set.seed(5)
  clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
  q <- cbind(runif(15), runif(15))
  sets <- list(single = list(0.4, 0.7, "both"),
               increasing = list(sort(runif(4)), sort(runif(4)), "lower"),
               decreasing = list(sort(runif(4)), sort(runif(4), decreasing = TRUE), "upper"))
  for (name in names(sets)) {
    set <- sets[[name]]
    known <- known_values(set[[1]], set[[2]], clayton(set[[1]], set[[2]]))
    fast <- copula_bounds(q, grid = known)
    sharp <- copula_bounds(q, grid = known, method = "sharp")
    sides <- if (set[[3]] == "both") c("lower", "upper") else set[[3]]
    expect_equal(sharp[, sides], fast[, sides], tolerance = 1e-9, label = name)
    expect_true(all(sharp[, "lower"] >= fast[, "lower"] & sharp[, "upper"] <= fast[, "upper"]),
                label = name)
  }
})

test_that("the sharp bounds agree with an independent program on random sets and intervals", {
  skip_if_not_installed("Rglpk")
  set.seed(7)
  for (trial in 1:6) {
    copula <- checkerboard_values(3L)
    a <- round(runif(4), 3)
    b <- round(runif(4), 3)
    value <- copula(a, b)
    # Exact values in odd trials, intervals around them in even ones.
    width <- if (trial %% 2 == 0) runif(4, 0, 0.03) else numeric(4)
    lower <- pmax(value - width, pmax(a + b - 1, 0))
    upper <- pmin(value + width, pmin(a, b))
    known <- known_values(a, b, lower = lower, upper = upper)
    u <- round(runif(2), 3)
    v <- round(runif(2), 3)
    sharp <- copula_bounds(u, v, known, method = "sharp")
    for (k in 1:2) {
      expected <- independent_sharp(a, b, lower, u[k], v[k], upper)
      expect_equal(unname(sharp[k, c("lower", "upper")]), unname(expected), tolerance = 1e-7,
                   label = sprintf("trial %d, point %d", trial, k))
      # The copula the values came from lies within; the attained values
      # are within the proven bounds.
      expect_true(copula(u[k], v[k]) >= sharp[k, "lower"] - 1e-9 &&
                    copula(u[k], v[k]) <= sharp[k, "upper"] + 1e-9)
      expect_true(sharp[k, "lower"] <= sharp[k, "lower_attained"] &&
                    sharp[k, "upper_attained"] <= sharp[k, "upper"])
    }
  }
})

test_that("an attained value is a feasible mass matrix's value", {
  skip_if_not_installed("Rglpk")
  set.seed(8)
  copula <- checkerboard_values(4L)
  a <- runif(6)
  b <- runif(6)
  value <- copula(a, b)
  known <- known_values(a, b, lower = value - 0.01, upper = value + 0.01)
  ns <- asNamespace("vantrelo")
  lattice <- ns$known_lattice(known, 0.37, 0.58)
  program <- ns$known_program(known, lattice)
  objective <- ns$value_objective(lattice, 0.37, 0.58)
  for (maximum in c(TRUE, FALSE)) {
    solved <- ns$known_solve(program$rows, objective, program$lower, program$upper, maximum)
    masses <- matrix(solved$solution, length(lattice$xs) - 1L)
    # A copula's cells: non-negative, uniform margins, the known values.
    expect_true(all(masses >= -1e-9))
    expect_equal(rowSums(masses), diff(lattice$xs), tolerance = 1e-9)
    expect_equal(colSums(masses), diff(lattice$ys), tolerance = 1e-9)
    cumulative <- t(apply(apply(masses, 2, cumsum), 1, cumsum))
    at <- cumulative[cbind(match(a, lattice$xs) - 1L, match(b, lattice$ys) - 1L)]
    expect_true(all(at >= value - 0.01 - 1e-9 & at <= value + 0.01 + 1e-9))
    bounds <- copula_bounds(0.37, 0.58, known, method = "sharp")
    side <- if (maximum) "upper_attained" else "lower_attained"
    expect_equal(unname(bounds[, side]), sum(objective * masses), tolerance = 1e-8)
    # The dual bound is on the safe side of the solver's optimum.
    expect_true(if (maximum) solved$bound >= solved$optimum else solved$bound <= solved$optimum)
  }
})

test_that("values no copula takes are a classed error naming a conflict", {
  skip_if_not_installed("Rglpk")
  third <- c(1, 2) / 3
  # Each pair fits, as quasi-copula values: the middle square would have
  # mass -1/3.
  u <- rep(third, 2)
  v <- rep(third, each = 2)
  cases <- list(
    exact = list(u, v, value = c(0, 1, 1, 1) / 3),
    intervals = list(u, v, lower = c(0, 1, 1, 1) / 3 - 0.01, upper = c(0, 1, 1, 1) / 3 + 0.01),
    pair = list(c(0.5, 0.6), c(0.5, 0.6), value = c(0.4, 0.36)),
    crossed = list(0.5, 0.5, lower = 0.3, upper = 0.2),
    outside = list(0.5, 0.5, value = 0.6),
    duplicated = list(c(0.5, 0.5), c(0.5, 0.5), value = c(0.2, 0.3))
  )
  messages <- list(exact = "these 4 values conflict", intervals = "these 4 values conflict",
                   pair = "allows at most 0.36 at (0.5, 0.5)", crossed = "is above",
                   outside = "outside the Frechet-Hoeffding limits",
                   duplicated = "have no value in common")
  for (name in names(cases)) {
    error <- tryCatch(do.call(known_values, cases[[name]]), error = identity)
    expect_identical(class(error)[1:3],
                     c("vantrelo_error_no_copula", "vantrelo_error_grid", "vantrelo_error"))
    expect_match(conditionMessage(error), messages[[name]], fixed = TRUE, label = name)
  }
  # The conflict named is irreducible: without any one value the rest fit.
  for (k in 1:4) {
    expect_s3_class(known_values(u[-k], v[-k], (c(0, 1, 1, 1) / 3)[-k]), "known_values")
  }
  # Within rounding, values are a copula's.
  expect_s3_class(known_values(u, v, c(0, 1, 1, 1) / 3 + c(0, 0, 0, 1) / 3 + 1e-12), "known_values")
  # A value grid with interval values is checked the same way.
  expect_error(value_grid(third, third, lower = matrix(c(0, 1, 1, 1) / 3, 2) - 0.01,
                          upper = matrix(c(0, 1, 1, 1) / 3, 2) + 0.01),
               class = "vantrelo_error_no_copula")
})

test_that("known_values() and value_grid() read their input and name what is wrong", {
  known <- known_values(c(0.3, 0.7), c(0.4, 0.6), lower = c(0.1, NA), upper = c(NA, 0.5))
  # A side not known is the Frechet-Hoeffding limit there.
  expect_equal(as.data.frame(known),
               data.frame(u = c(0.3, 0.7), v = c(0.4, 0.6), lower = c(0.1, 0.3),
                          upper = c(0.3, 0.5)))
  # Border values are exact, whatever the rounding of the limits there.
  border <- known_values(c(1, 0.5, 0), c(0.3, 1, 0.2), c(0.3, 0.5, 0))
  expect_identical(border$points$lower, border$points$upper)
  # A point with no value is left out; a single value is recycled.
  expect_identical(nrow(known_values(c(0.3, 0.7), 0.5, c(NA, 0.4))$points), 1L)
  q <- c(0.25, 0.5, 0.75)
  values <- outer(q, q)
  values[2, 2] <- NA
  grid <- value_grid(q, q, values)
  expect_s3_class(grid, "known_values")
  expect_identical(nrow(grid$points), 8L)
  cases <- list(
    list(quote(known_values("a", 0.5, 0.2)), "`u` must be a numeric vector, not of type character."),
    list(quote(known_values(c(0.2, 0.3, 0.4), c(0.2, 0.3), 0.1)),
         "`v` must have length 1 or 3, the length of the longest argument, not 2."),
    list(quote(known_values(1.5, 0.5, 0.2)), "`u` must lie in [0, 1]; `u[1]` is 1.5."),
    list(quote(known_values(0.5, 0.5)), "Give the known values: `value`, or `lower` and `upper`."),
    list(quote(known_values(0.5, 0.5, 0.2, lower = 0.1)), "Give either `value` or"),
    list(quote(known_values(data.frame(a = 1))), "`u` must be the first coordinates"),
    list(quote(value_grid(q, q, values, corner = 2)), "`corner` must be 1 for a grid with missing")
  )
  for (case in cases) {
    error <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(error, "vantrelo_error")
    expect_identical(substr(conditionMessage(error), 1L, nchar(case[[2]])), case[[2]])
  }
  expect_error(association_bounds(grid, replicates = 10), "`replicates` is no argument for a known set.",
               class = "vantrelo_error_argument")
  expect_error(copula_bounds(0.5, 0.5, grid, method = "exact"),
               "`method` must be \"fast\" or \"sharp\"", class = "vantrelo_error_argument")
})

test_that("a table with suppressed cells bounds what the full table says", {
  skip_if_not_installed("Rglpk")
  counts <- unclass(occupationalStatus)
  full <- table_grid(occupationalStatus)
  shown <- counts
  shown[counts < 30] <- NA
  known <- table_grid(shown, row_totals = rowSums(counts), column_totals = colSums(counts))
  expect_s3_class(known, "known_values")
  # The full table's values at its grid points and elsewhere lie within.
  points <- as.data.frame(full)
  set.seed(3)
  u <- c(points$u, runif(10))
  v <- c(points$v, runif(10))
  truth <- copula_bounds(u, v, full)
  fast <- copula_bounds(u, v, known)
  sharp <- copula_bounds(u[c(1:5, 50:59)], v[c(1:5, 50:59)], known, method = "sharp")
  expect_true(all(fast[, "lower"] <= truth[, "lower"] + 1e-12 &
                    truth[, "upper"] <= fast[, "upper"] + 1e-12))
  expect_true(all(sharp[, "lower"] <= truth[c(1:5, 50:59), "lower"] + 1e-9 &
                    truth[c(1:5, 50:59), "upper"] <= sharp[, "upper"] + 1e-9))
  # The cells' masses say more than the values at the grid points they imply.
  points_only <- known_values(as.data.frame(known))
  wider <- copula_bounds(u[50:59], v[50:59], points_only, method = "sharp")
  expect_true(all(sharp[6:15, "lower"] >= wider[, "lower"] - 1e-9 &
                    sharp[6:15, "upper"] <= wider[, "upper"] + 1e-9))
  expect_true(any(sharp[6:15, "upper"] - sharp[6:15, "lower"] <
                    wider[, "upper"] - wider[, "lower"] - 1e-6))
  # Cells that the totals pin down are known: then it is the full table's grid.
  alone <- counts
  alone[1, 1] <- NA
  expect_identical(table_grid(alone, row_totals = rowSums(counts),
                              column_totals = colSums(counts)), full)
  # The same ranges as text and as two layers.
  text <- matrix(as.character(counts), nrow(counts))
  text[counts < 30] <- "x"
  text[1, 2] <- "1 to 4"
  text[2, 1] <- "<30"
  layers <- array(c(shown, shown), c(dim(counts), 2))
  layers[1, 2, ] <- c(1, 4)
  layers[2, 1, ] <- c(0, 30)
  expect_equal(table_grid(text, row_totals = rowSums(counts), column_totals = colSums(counts)),
               table_grid(layers, row_totals = rowSums(counts), column_totals = colSums(counts)))
})

test_that("table_grid() refuses suppressed tables it cannot read", {
  counts <- matrix(c(10, 5, 3, 12), 2)
  shown <- replace(counts, 3, NA)
  cases <- list(
    list(list(shown, column_totals = colSums(counts)),
         "`row_totals` must be given: row 1 has cells", "vantrelo_error_argument"),
    list(list(shown, row_totals = c(13, 17), column_totals = c(15, 16)),
         "No copula takes the known values: the row totals sum to 30", "vantrelo_error_no_copula"),
    list(list(counts, row_totals = c(13, 18)),
         "No copula takes the known values: row 2 of the table sums to 17",
         "vantrelo_error_no_copula"),
    list(list(matrix(c("10", "5", "3 to 4", "about 12"), 2), row_totals = c(13, 17)),
         "`x[2, 2]` is \"about 12\"",
         "vantrelo_error_argument"),
    list(list(matrix(c("10", "5", "6 to 9", "12"), 2), row_totals = c(13, 17),
              column_totals = c(15, 15)),
         "No copula takes the known values: cell [1, 1] of the table would have to hold",
         "vantrelo_error_no_copula"),
    list(list(shown, row_totals = rowSums(counts), column_totals = colSums(counts),
              replicates = 5), "`replicates` needs a table whose cells are all known.",
         "vantrelo_error_argument")
  )
  for (case in cases) {
    error <- tryCatch(do.call(table_grid, case[[1]]), error = identity)
    expect_s3_class(error, case[[3]])
    expect_identical(substr(conditionMessage(error), 1L, nchar(case[[2]])), case[[2]])
  }
})

test_that("the measures' outer ranges hold what copulas taking the values attain", {
  skip_if_not_installed("Rglpk")
  set.seed(4)
  copula <- checkerboard_values(4L)
  a <- runif(6)
  b <- runif(6)
  known <- known_values(a, b, copula(a, b))
  fast <- association_bounds(known)
  sharp <- association_bounds(known, method = "sharp")
  expect_identical(sharp[, c("lower", "upper")][-3, ], fast[-3, ])
  # beta comes from the sharp bounds at (1/2, 1/2), within the fast ones.
  expect_true(sharp[3, "lower"] >= fast[3, "lower"] && sharp[3, "upper"] <= fast[3, "upper"])
  # The measures of the attaining grids' pointwise bounds (copulas taking
  # the values), unclamped, lie within the outer ranges.
  grids <- vantrelo:::attaining_grids(known, function(lattice) {
    vantrelo:::cell_centres(lattice, function(t) 1 - t, function(t) 1 - t)
  })
  for (grid in grids) {
    measures <- association_bounds(grid)
    expect_true(all(measures[1:2, ] >= fast[1:2, "lower"] - 1e-9 &
                      measures[1:2, ] <= fast[1:2, "upper"] + 1e-9))
    expect_true(all(measures[4, ] >= fast[4, "lower"] - 1e-9 &
                      measures[4, ] <= fast[4, "upper"] + 1e-9))
  }
  expect_true(all(sharp[, "lower"] <= sharp[, "lower_attained"] &
                    sharp[, "lower_attained"] <= sharp[, "upper_attained"] &
                    sharp[, "upper_attained"] <= sharp[, "upper"]))
  correlation <- correlation_bounds(known, method = "sharp")
  expect_true(correlation[, "lower"] <= correlation[, "lower_attained"] &&
                correlation[, "upper_attained"] <= correlation[, "upper"])
  # A known set that is a full grid has the grid's measures, attained.
  single <- association_bounds(known_values(0.5, 0.5, 0.25), method = "sharp")
  expect_equal(unname(single["spearman_rho", ]), c(-0.8125, 0.8125, -0.8125, 0.8125))
})

test_that("a known set prints, summarises, converts and plots", {
  known <- known_values(c(0.25, 0.5, 0.75), c(0.5, 0.25, 0.75),
                        lower = c(0.1, 0.1, 0.5), upper = c(0.15, 0.2, 0.6))
  expect_snapshot(print(known))
  expect_snapshot(print(summary(known)))
  expect_identical(known_values(as.data.frame(known))$points, known$points)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot(known, n = 11)
  expect_identical(dim(drawn$lower), c(11L, 11L))
  expect_true(all(drawn$upper >= drawn$lower))
  path <- plot(known, "path", n = 21)
  expect_equal(path[c("lower", "upper")],
               as.data.frame(copula_bounds(path$u, path$v, known)))
})
