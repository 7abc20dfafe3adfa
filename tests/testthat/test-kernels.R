# The exported bound functions, called from native code as another package
# would call them.

kernel <- function(side, u, v, grid, nrow = base::nrow(grid),
                   ncol = base::ncol(grid)) {
  quietly(tryCatch(native()$native_point_wise(u, v, grid, nrow, ncol,
                                              side == "upper"),
                   error = conditionMessage))
}

test_that("the kernels give the worked example's point-wise bounds", {
  grid <- product_grid()
  cases <- list(
    # u, v, lower, upper
    list(0.75, 0.75, 0.5, 0.75),
    list(0.25, 0.25, -0.25, 0.25),
    list(0.5, 0.5, 0.25, 0.25),
    list(1.0, 0.75, 0.75, 0.75),
    list(1.5, 0.75, index_failure, index_failure)
  )
  for (case in cases) {
    label <- paste("at", case[[1]], case[[2]])
    expect_same_bits(kernel("lower", case[[1]], case[[2]], grid), case[[3]], label)
    expect_same_bits(kernel("upper", case[[1]], case[[2]], grid), case[[4]], label)
  }
  corner2 <- product_grid(corner = 2)
  expect_same_bits(kernel("lower", 1.5, 0.75, corner2), 0.75)
  expect_same_bits(kernel("upper", 1.5, 0.75, corner2), 1.25)

  # A NaN candidate is replaced by later ones, unless it comes last.
  first_nan <- replace(grid, 1, NaN)
  expect_same_bits(kernel("lower", 0.75, 0.75, first_nan), 0.5)
  expect_same_bits(kernel("upper", 0.75, 0.75, first_nan), 0.75)
  last_nan <- replace(grid, 5, NaN)
  expect_same_bits(kernel("lower", 0.75, 0.75, last_nan), NaN)
  expect_same_bits(kernel("upper", 0.75, 0.75, last_nan), NaN)

  # Unsorted and repeated margins take the first match in position order:
  # with margin entries 0.5, 0.2, 0.8 and 0.3 queried, data row 0 and data
  # column 0 alone are scanned; of two equal entries the first matches.
  unsorted <- matrix(0.05, 4, 4)
  unsorted[, 4] <- c(0.5, 0.2, 0.8, 1)
  unsorted[4, ] <- c(0.5, 0.2, 0.8, 1)
  unsorted[1, 1] <- 0.1
  expect_same_bits(kernel("upper", 0.3, 0.3, unsorted), 0.1)
  expect_same_bits(kernel("lower", 0.3, 0.3, unsorted), (0.1 - 0.2) - 0.2)
  repeated <- product_grid()
  repeated[1:2, 3] <- 0.5
  expect_same_bits(kernel("upper", 0.5, 0.25, repeated), 0.25)
})

test_that("caller-chosen counts decide the margins and the checks", {
  grid <- product_grid()
  # nrow = ncol = 2 makes row 1 and column 1 the margins, and the searches
  # still run over the whole matrix column and row.
  cases <- expand.grid(u = c(0.25, 0.75, 1.5), v = c(0.3, 1.2),
                       nrow = -1:4, ncol = -1:4)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    for (side in c("lower", "upper")) {
      expect_same_bits(
        kernel(side, case$u, case$v, grid, case$nrow, case$ncol),
        oracle_point_wise(case$u, case$v, grid, side, case$nrow, case$ncol),
        label = paste(side, "kernel with", paste(names(case), case, collapse = " ")))
    }
  }
  # Extreme counts fail their checks rather than wrapping into the matrix
  # (R's NA_integer_ is the smallest 32-bit integer in C).
  expect_identical(kernel("lower", 0.5, 0.5, grid, 3L, NA_integer_),
                   "Mat::col(): index out of bounds")
  expect_identical(kernel("upper", 0.5, 0.5, grid, .Machine$integer.max, 3L),
                   "Mat::row(): index out of bounds")
})

test_that("the vector functions are callable from native code", {
  grid <- product_grid()
  u <- c(0.75, 0.25, 0.5)
  for (side in c("lower", "upper")) {
    upper <- side == "upper"
    expect_identical(native()$native_vector(u, u, grid, upper),
                     oracle(u, u, grid, side))
  }
})
