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

test_that("errors name what the user wrote and suggest the fix", {
  q <- c(0.25, 0.5, 0.75)
  grid <- value_grid(q, q, function(u, v) u * v)
  x <- c(0.3, -1.2, 0.8, 2.1, -0.4)
  y <- c(1.1, 0.2, -0.7, 0.5, 1.9)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  # The call, the words that are the point of its message, and its kind
  # (the last part of its class; NA where no kind is pinned here).
  cases <- list(
    list(quote(correlation_bounds(occupationalStatus)),
         "`grid` must be a value grid, not a table of counts; table_grid(occupationalStatus) gives the grid of a table.",
         "grid"),
    list(quote(vantrelo::correlation_bounds(occupationalStatus)),
         "table_grid(occupationalStatus) gives the grid of a table.", "grid"),
    list(quote(copula_bounds(0.5, 0.5, faithful)),
         "For a sample of pairs, empirical_grid(faithful) gives its value grid.", "grid"),
    list(quote(empirical_grid(Sys.Date() + 1:5, 1:5)),
         "`x` must be numeric, logical or an ordered factor, not an object of class \"Date\"; as.numeric(Sys.Date() + 1:5) gives its values as numbers, in time order.",
         "data"),
    list(quote(sum_bounds(0, grid, margins = cbind(x, y))),
         "`margins` must be one margin or a list of two, not the two columns of one table; give the two samples as list(x, y).",
         "argument"),
    list(quote(correlation_bounds(grid, data.frame(x, y))), "give the two samples as list(x, y).",
         "argument"),
    list(quote(plot_bounds(grid, "heat")), "`view` must be \"width\" or \"path\", not \"heat\".",
         "argument"),
    list(quote(plot_bounds(grid, view = "foo")), "`view` must be \"width\" or \"path\", not \"foo\".",
         "argument"),
    list(quote(plot_bounds(grid, "path", path = 2)),
         "`path` must be \"diagonal\", \"antidiagonal\", \"u\" or \"v\", not 2.", "argument"),
    list(quote(plot_bounds(grid, xlim = c(2, 3))),
         "`xlim` = c(2, 3) shows none of the unit square, where the bounds are; give limits within [0, 1], such as c(0, 0.5).",
         "argument"),
    list(quote(plot_bounds(grid, "path", ylim = 1)),
         "`ylim` must be two different numbers, such as c(0, 0.5); it is 1.", "argument"),
    list(quote(plot_bounds(grid, col = character(0))),
         "`col` must be a non-empty vector of colours, such as c(\"navy\", \"firebrick\"), or NULL for the default ones",
         "argument"),
    list(quote(plot_bounds(grid, "path", col = "nocolour")),
         "`col` must hold colours; \"nocolour\" is none (see colors()).", "argument"),
    list(quote(print(grid, digits = NA)), "`digits` must be a whole number from 1 to 22. It is NA.",
         "argument"),
    list(quote(value_grid(q, q, outer(q, q), check = "yes")),
         "`check` must be TRUE or FALSE. It is \"yes\".", "argument")
  )
  for (case in cases) {
    error <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(error, "error")
    if (!is.na(case[[3]])) {
      expect_s3_class(error, paste0("vantrelo_error_", case[[3]]))
      expect_s3_class(error, "vantrelo_error")
    }
    expect_true(grepl(case[[2]], conditionMessage(error), fixed = TRUE),
                label = paste(deparse(case[[1]]), "says", conditionMessage(error)))
    # Raised from the function the user called, never from an internal helper.
    called <- conditionCall(error)
    expect_true(is.null(called) || identical(called[[1]], case[[1]][[1]]) ||
                  identical(called[[1]], quote(print.value_grid)),
                label = deparse(case[[1]]))
  }
  # An error inside a user's wrapper names the package's function it called.
  wrapper <- function(g) copula_bounds(2, 0.5, g)
  expect_identical(conditionCall(tryCatch(wrapper(grid), error = identity))[[1]],
                   quote(copula_bounds))
})
