test_that("R reaches the library through its two registered routines only", {
  routines <- getDLLRegisteredRoutines("vantrelo")
  expect_identical(names(routines$.Call),
                   c("_vantrelo_lower_limit_cpp", "_vantrelo_upper_limit_cpp"))
  expect_identical(vapply(routines$.Call, `[[`, 1L, "numParameters"),
                   c(`_vantrelo_lower_limit_cpp` = 3L, `_vantrelo_upper_limit_cpp` = 3L))
  for (other in c(".C", ".Fortran", ".External")) {
    expect_length(routines[[other]], 0)
  }
  expect_false(getLoadedDLLs()[["vantrelo"]][["dynamicLookup"]])
  # Exported, but not found by name since dynamic lookup is off.
  expect_error(.Call("lower_limit_cpp", 0.5, 0.5, product_grid(),
                     PACKAGE = "vantrelo"), "not available")
  expect_identical(.Call("_vantrelo_upper_limit_cpp", 0.5, 0.5, product_grid(),
                         PACKAGE = "vantrelo"), matrix(0.25))
})

test_that("a call with another argument count is refused before it runs", {
  lower <- vantrelo:::`_vantrelo_lower_limit_cpp`
  expect_error(.Call(lower, 0.5, 0.5),
               "Incorrect number of arguments (2), expecting 3", fixed = TRUE)
  expect_error(.Call("_vantrelo_upper_limit_cpp", 0.5, 0.5, product_grid(), 1,
                     PACKAGE = "vantrelo"),
               "Incorrect number of arguments (4), expecting 3", fixed = TRUE)
})

test_that("the library exports the bound functions and uses no OpenMP", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm is not available")
  lib <- system.file("libs", paste0("vantrelo", .Platform$dynlib.ext),
                     package = "vantrelo")
  symbols <- system2(nm, c("-D", "-C", shQuote(lib)), stdout = TRUE)
  defined <- grep(" [TW] ", symbols, value = TRUE)
  # The four bound functions are exported under their C++ signatures.
  for (signature in c(
    "lower_limit_cpp_point_wise(double const&, double const&, arma::Mat<double> const&, int const&, int const&)",
    "upper_limit_cpp_point_wise(double const&, double const&, arma::Mat<double> const&, int const&, int const&)",
    "lower_limit_cpp(arma::Col<double> const&, arma::Col<double> const&, arma::Mat<double> const&)",
    "upper_limit_cpp(arma::Col<double> const&, arma::Col<double> const&, arma::Mat<double> const&)")) {
    expect_true(any(grepl(signature, defined, fixed = TRUE)), label = signature)
  }
  # No OpenMP runtime, so no threads.
  expect_false(any(grepl("GOMP_|omp_", symbols)))
})
