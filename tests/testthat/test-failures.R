oob <- c("std::out_of_range", "C++Error", "error", "condition")

test_that("failures raise the documented messages and classes", {
  grid <- product_grid()
  cases <- list(
    list("coordinate above every grid point", 1.5, 0.75, grid,
         "Mat::operator(): index out of bounds", oob),
    list("NaN coordinate", NaN, 0.5, grid,
         "Mat::operator(): index out of bounds", oob),
    list("NA second coordinate", 0.5, NA, grid,
         "Mat::operator(): index out of bounds", oob),
    list("v shorter than u", c(0.5, 0.5), 0.5, grid,
         "Mat::operator(): index out of bounds", oob),
    list("empty v", 0.5, numeric(), grid,
         "Mat::operator(): index out of bounds", oob),
    list("one row", 0.5, 0.5, matrix(1, 1, 3),
         "Mat::operator(): index out of bounds", oob),
    list("one column", 0.5, 0.5, matrix(1, 3, 1),
         "Mat::operator(): index out of bounds", oob),
    list("no columns", 0.5, 0.5, matrix(0, 3, 0),
         "Mat::col(): index out of bounds", oob),
    list("no rows", 0.5, 0.5, matrix(0, 0, 3),
         "Mat::row(): index out of bounds", oob),
    list("grid without dim", 0.5, 0.5, c(product_grid()),
         "Not a matrix.",
         c("Rcpp::not_a_matrix", "C++Error", "error", "condition")),
    list("data frame grid", 0.5, 0.5, as.data.frame(product_grid()),
         "Not compatible with requested type: [type=list; target=double].",
         c("Rcpp::not_compatible", "C++Error", "error", "condition")),
    list("character u", "0.5", 0.5, grid,
         "Not compatible with requested type: [type=character; target=double].",
         c("Rcpp::not_compatible", "C++Error", "error", "condition")),
    list("NULL v", 0.5, NULL, grid,
         "Not compatible with requested type: [type=NULL; target=double].",
         c("Rcpp::not_compatible", "C++Error", "error", "condition")),
    list("u decides before grid", list(1), 0.5, "grid",
         "Not compatible with requested type: [type=list; target=double].",
         c("Rcpp::not_compatible", "C++Error", "error", "condition")),
    list("empty u still checks the grid", numeric(), numeric(), 1:4,
         "Not a matrix.",
         c("Rcpp::not_a_matrix", "C++Error", "error", "condition"))
  )
  for (case in cases) {
    for (limit in list(lower_limit, upper_limit)) {
      err <- quietly(tryCatch(limit(case[[2]], case[[3]], case[[4]]),
                              error = identity))
      expect_identical(conditionMessage(err), case[[5]], label = case[[1]])
      expect_identical(class(err), case[[6]], label = case[[1]])
    }
  }
})

test_that("a failed check is reported on the error console before the error", {
  report <- c("", "error: Mat::operator(): index out of bounds")
  expect_identical(console_report(lower_limit(2, 0.5, product_grid())), report)
  expect_identical(console_report(upper_limit(0.5, numeric(), product_grid())),
                   report)
  expect_identical(console_report(lower_limit(0.5, 0.5, matrix(0, 0, 2))),
                   c("", "error: Mat::row(): index out of bounds"))
  # Shown even when the error is caught.
  expect_identical(
    utils::capture.output(type = "message",
                          invisible(tryCatch(lower_limit(NaN, 0.5, product_grid()),
                                             error = function(e) NULL))),
    report)
})

test_that("the condition carries the message, the caller's call and the stack", {
  grid <- product_grid()
  bound_at <- function(u) upper_limit(u, 0.5, grid)
  err <- quietly(tryCatch(bound_at(3), error = identity))
  expect_named(unclass(err), c("message", "call", "cppstack"))
  expect_identical(err$call, quote(upper_limit(u, 0.5, grid)))
  err <- quietly(tryCatch(lower_limit(0.5, 0.5, c(grid)), error = identity))
  expect_identical(err$call, quote(lower_limit(0.5, 0.5, c(grid))))
  expect_error(quietly(lower_limit(9, 9, grid)),
               "Mat::operator(): index out of bounds", fixed = TRUE,
               class = "std::out_of_range")
})

test_that("arguments too long for 32-bit counts are refused, not shortened", {
  long <- seq_len(2^32 + 1)
  grid <- product_grid()
  for (limit in list(lower_limit, upper_limit)) {
    expect_error(limit(long, 0.5, grid),
                 "`u` has 4294967297 elements, more than the 4294967295 that can be counted.",
                 fixed = TRUE, class = "vantrelo_too_long")
    expect_error(limit(0.5, long, grid), "`v` has 4294967297 elements",
                 fixed = TRUE, class = "vantrelo_too_long")
  }
  err <- tryCatch(lower_limit(0.5, long, grid), error = identity)
  expect_identical(err$call, quote(lower_limit(0.5, long, grid)))
  # A grid whose row count times column count exceeds the counts.
  huge <- seq_len(65537^2)
  dim(huge) <- c(65537L, 65537L)
  expect_error(upper_limit(0.5, 0.5, huge), "`grid` has 4295098369 elements",
               fixed = TRUE, class = "vantrelo_too_long")
})
