# The grid of a table straight from its definition: cumulative proportions,
# empty categories left out.
table_oracle <- function(counts) {
  counts <- counts[rowSums(counts) > 0, colSums(counts) > 0, drop = FALSE]
  n <- sum(counts)
  joint <- matrix(0, nrow(counts), ncol(counts))
  for (i in seq_len(nrow(counts))) for (j in seq_len(ncol(counts))) {
    joint[i, j] <- sum(counts[seq_len(i), seq_len(j)]) / n
  }
  list(u = cumsum(rowSums(counts))[-nrow(counts)] / n,
       v = cumsum(colSums(counts))[-ncol(counts)] / n,
       values = joint[-nrow(counts), -ncol(counts), drop = FALSE])
}

test_that("table_grid() holds the cumulative proportions of every form of table", {
  set.seed(31)
  for (case in 1:20) {
    m <- sample(2:6, 1)
    n <- sample(2:6, 1)
    counts <- matrix(rpois(m * n, 3) * (runif(m * n) < 0.7), m, n)
    counts[sample(m, 1), ] <- 0
    counts[, sample(n, 1)] <- 0
    if (nrow(counts[rowSums(counts) > 0, , drop = FALSE]) < 2 ||
        ncol(counts[, colSums(counts) > 0, drop = FALSE]) < 2) next
    label <- sprintf("case %d", case)
    grid <- table_grid(counts)
    expected <- table_oracle(counts)
    expect_equal(grid_points(grid), expected[c("u", "v")], tolerance = 1e-15, label = label)
    expect_equal(unname(grid_values(grid)), expected$values, tolerance = 1e-15, label = label)
    # The values pass the copula check when given to value_grid() afresh.
    expect_no_error(value_grid(expected$u, expected$v, unname(grid_values(grid))),
                    message = label)
    # The observations behind the table, as factors with every level, as
    # whole numbers and as a data frame; the table itself; its proportions.
    rows <- rep(row(counts), counts)
    cols <- rep(col(counts), counts)
    x <- factor(rows, levels = seq_len(m), ordered = TRUE)
    y <- factor(cols, levels = seq_len(n), ordered = TRUE)
    same <- list(table_grid(x, y), table_grid(rows * 10 - 3, cols), table_grid(data.frame(x, cols)),
                 table_grid(table(x, y)), table_grid(xtabs(~ x + y)))
    for (other in same) expect_identical(as.matrix(other), as.matrix(grid), label = label)
    expect_equal(as.matrix(table_grid(counts / sum(counts))), as.matrix(grid), tolerance = 1e-14)
    # The checkerboard copula of the coded sample takes the same values at
    # the same grid points.
    empirical <- empirical_grid(rows, cols, expected$u, expected$v)
    expect_equal(as.matrix(empirical), as.matrix(grid), tolerance = 1e-14, label = label)
  }
})

test_that("table_grid() reads orders, missing values and one-category margins", {
  # Levels in their order, not alphabetical; codes in ascending order.
  grade <- factor(c("low", "high", "mid", "mid"), levels = c("low", "mid", "high"),
                  ordered = TRUE)
  expect_equal(grid_points(table_grid(grade, c(3, 1, 2, 2)))$u, c(0.25, 0.75))
  # Logical values are FALSE < TRUE.
  expect_identical(as.matrix(table_grid(c(TRUE, FALSE, FALSE), c(1, 2, 2))),
                   as.matrix(table_grid(c(2, 1, 1), c(1, 2, 2))))
  expect_identical(as.matrix(table_grid(c(1, NA, 2, 2, 1), c(1, 1, NA, 2, 2), na.rm = TRUE)),
                   as.matrix(table_grid(c(1, 2, 1), c(1, 2, 2))))
  # A table with a margin of one non-empty category is refused, as data of
  # one category are.
  for (one in list(table(c(1, 1, 1, 1), c(1, 2, 2, 3)), matrix(3, 1, 1), matrix(c(3, 2), 2, 1),
                   matrix(c(0, 3, 0, 2), 2))) {
    expect_error(table_grid(one), "a margin of one category leaves no dependence to bound",
                 class = "vantrelo_error_data")
  }
  expect_identical(attr(table_grid(occupationalStatus), "source"),
                   "an 8 x 8 table of 3,498 observations")
})

test_that("table_grid() refuses what is no two-way table of counts", {
  cases <- list(
    list(list(array(1:8, c(2, 2, 2))), "`x` must be a two-way table, not one of 3 dimensions."),
    list(list(matrix(c(1, -1, 2, 3), 2)), "`x` must hold finite, non-negative counts; [2, 1] is -1."),
    list(list(matrix(c(1, 2, NA, 3), 2)), "`x` must hold finite, non-negative counts; [1, 2] is NA."),
    list(list(matrix(c(1, 2, Inf, 3), 2)), "`x` must hold finite, non-negative counts; [1, 2] is Inf."),
    list(list(matrix(0, 2, 2)), "`x` must hold some observations: all its counts are 0."),
    list(list(matrix("a", 2, 2)), "`x` must hold numeric counts, not of type character."),
    list(list(c(1, 2), c(1, NA)), "`y` has 1 missing value; use `na.rm = TRUE` to drop the incomplete pairs."),
    list(list(data.frame(a = c(1, NA, NA), b = 1:3)), "`a` has 2 missing values; use `na.rm = TRUE`"),
    list(list(c(NA, 1), c(1, NA), na.rm = TRUE), "The data have no complete observation."),
    list(list(c(1, 1, 1), 1:3), "`x` takes a single value in the complete observations: no dependence can be bounded."),
    list(list(factor(c("b", "a")), 1:2), "`x` is an unordered factor, whose levels have no order to rank by; give its order with factor(x, levels = ..., ordered = TRUE)."),
    list(list(c(1, 2.5), c(1, 2)), "`x` must be a factor or a vector of whole numbers coding ordered categories; for continuous data use empirical_grid()."),
    list(list(c("a", "b"), c(1, 2)), "`x` holds text, which has no order to rank by"),
    list(list(Freq ~ a, data.frame(a = 1:2, Freq = 1)), "The formula must name two variables on its right, not 1: count ~ row + column."),
    list(list(n ~ a + b, data.frame(a = 1:2, b = 1:2, n = c(1, -2))), "`n` must hold finite, non-negative counts; row 2 holds -2."),
    list(list(matrix(1:4, 2), data = data.frame()), "`data` is for the formula form, table_grid(count ~ row + column, data)."),
    list(list(c(1, 2), c(1, 2, 3)), "`x` and `y` must have the same length, not 2 and 3."),
    list(list(data.frame(a = 1:2, b = 1:2, c = 1:2)), "`x` must have exactly two columns, not 3."),
    list(list(1:3), "`x` must be a two-way table, a matrix of counts or a data frame of two variables when `y` is NULL."),
    list(list(matrix(1:4, 2), 1:2), "`x` must be a vector or factor when `y` is given."),
    list(list(matrix(c(0.1, 0.2, 0.3, 0.4), 2), replicates = 5), "`replicates` needs a table of counts (whole numbers), not of proportions."),
    list(list(matrix(1:4, 2), replicates = -1), "`replicates` must be 0 or a whole number of at least 2."),
    list(list(matrix(1:4, 2), na.rm = NA), "`na.rm` must be TRUE or FALSE.")
  )
  for (case in cases) {
    expect_error(do.call(table_grid, case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
  }
})

test_that("replicates are grids of multinomial resamples of the table", {
  counts <- matrix(c(20, 5, 0, 3, 10, 2), 2)
  set.seed(32)
  grid <- table_grid(counts, replicates = 200)
  set.seed(32)
  expect_identical(table_grid(counts, replicates = 200), grid)
  replicates <- attr(grid, "replicates")
  expect_length(replicates, 200)
  set.seed(32)
  draws <- rmultinom(200, sum(counts), counts / sum(counts))
  for (b in c(1, 17, 200)) {
    expect_identical(replicates[[b]], as.matrix(table_grid(matrix(draws[, b], 2))))
  }
  # Resamples wander around the table's own values.
  values <- vapply(replicates, function(r) r[1, 1], numeric(1))
  expect_lt(abs(mean(values) - grid[1, 1]), 0.02)
  expect_null(attr(table_grid(counts), "replicates"))
})

test_that("a table's grid says what was given, empty categories included", {
  x <- factor(c(1, 1, 2, 3), levels = 1:5)
  y <- factor(c(1, 2, 2, 4), levels = 1:5)
  expect_output(print(table_grid(table(x, y))),
                "a 5 x 5 table of 4 observations (empty: 2 rows, 2 columns), corner 1.",
                fixed = TRUE)
  expect_output(print(table_grid(matrix(1, 2, 2))), "a 2 x 2 table of 4 observations, corner 1.",
                fixed = TRUE)
  expect_error(margin(list("t")),
               "The quantile function of `x` failed: argument \"df\" is missing, with no default",
               fixed = TRUE)
})

test_that("a count column in long form counts as that many observations", {
  long <- data.frame(infl = factor(rep(c("low", "high"), each = 3), c("low", "high"), ordered = TRUE),
                     sat = rep(1:3, 2), freq = c(5, 3, 0, 1, 4, 7))
  wide <- matrix(long$freq, 2, byrow = TRUE)
  expect_identical(as.matrix(table_grid(freq ~ infl + sat, long)), as.matrix(table_grid(wide)))
  # Without a count, each row is one observation, as with xtabs().
  expect_identical(as.matrix(table_grid(~ infl + sat, long)),
                   as.matrix(table_grid(long$infl, long$sat)))
  long$freq[2] <- NA
  expect_error(table_grid(freq ~ infl + sat, long),
               "`freq` has 1 missing value; use `na.rm = TRUE` to drop the incomplete pairs.",
               fixed = TRUE)
  wide[1, 2] <- 0
  expect_identical(as.matrix(table_grid(freq ~ infl + sat, long, na.rm = TRUE)),
                   as.matrix(table_grid(wide)))
  set.seed(3)
  expect_length(attr(table_grid(freq ~ infl + sat, long, na.rm = TRUE, replicates = 4),
                     "replicates"), 4)
})

test_that("the formula form takes groups and a subset, and refuses unordered factors", {
  long <- data.frame(infl = factor(rep(c("low", "high"), each = 3), c("low", "high"), ordered = TRUE),
                     sat = rep(1:3, 2), freq = c(5, 3, 1, 1, 4, 7))
  both <- rbind(cbind(long, type = "tower"), cbind(transform(long, freq = rev(freq)), type = "flat"))
  grids <- table_grid(freq ~ infl + sat | type, both)
  expect_s3_class(grids, "value_grid_list")
  expect_identical(names(grids), c("flat", "tower"))
  expect_identical(grids$tower, table_grid(freq ~ infl + sat, long))
  expect_identical(grids$flat, table_grid(freq ~ infl + sat, both, subset = type == "flat"))
  expect_identical(correlation_bounds(grids)["tower", ], correlation_bounds(grids$tower)[1, ])
  expect_identical(association_bounds(grids)$flat, association_bounds(grids$flat))
  expect_output(print(grids), "2 value grids, one per value of type")
  unordered <- transform(long, infl = factor(infl, ordered = FALSE))
  expect_error(table_grid(freq ~ infl + sat, unordered), "`infl` is an unordered factor",
               class = "vantrelo_error_data")
  expect_error(table_grid(unordered[c("infl", "sat")]), "`infl` is an unordered factor",
               class = "vantrelo_error_data")
  expect_error(table_grid(freq ~ infl + sat | type, both, subset = sat == 1),
               "In the group type = flat: `sat` takes a single value", class = "vantrelo_error_data")
  expect_error(table_grid(matrix(1:4, 2), subset = TRUE), "`subset` is for the formula form",
               class = "vantrelo_error_argument")
  expect_error(table_grid(freq ~ infl + sat, long, subset = 1), "`subset` must be a logical",
               class = "vantrelo_error_argument")
})
