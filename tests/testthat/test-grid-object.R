test_that("no operation that changes a grid leaves it claiming its check or its replicates", {
  q <- c(0.25, 0.5, 0.75)
  plain <- value_grid(q, q, function(u, v) u * v)
  set.seed(3)
  resampled <- empirical_grid(faithful, u = q, replicates = 4)
  operations <- list(
    "[<-" = function(g) { g[2, 2] <- 0.3; g },
    "[[<-" = function(g) { g[[6]] <- 0.3; g },
    "replace" = function(g) replace(g, 6, 0.3),
    "diag<-" = function(g) { diag(g) <- diag(g); g },
    "is.na<-" = function(g) { is.na(g) <- 6; g },
    "[" = function(g) g[, ],
    "[ empty" = function(g) g[],
    "+" = function(g) g + 0.3,
    "*" = function(g) 3 * g,
    "unary -" = function(g) -g,
    ">" = function(g) g > 0.5,
    "round" = function(g) round(g, 1),
    "signif" = function(g) signif(g, 2),
    "sqrt" = function(g) sqrt(g),
    "t" = function(g) t(g),
    "dimnames<-" = function(g) { dimnames(g) <- list(letters[1:4], LETTERS[1:4]); g },
    "dim<-" = function(g) { dim(g) <- c(2L, 8L); g }
  )
  for (grid in list(plain, resampled)) {
    for (name in names(operations)) {
      changed <- operations[[name]](grid)
      expect_false(inherits(changed, "value_grid"), label = name)
      expect_null(attr(changed, "checked"), label = name)
      expect_null(attr(changed, "replicates"), label = name)
      expect_null(attr(changed, "source"), label = name)
    }
  }
  # What the bare result holds is what the operation computes on the matrix.
  expect_identical(round(resampled, 1), round(as.matrix(resampled), 1))
  expect_identical(t(resampled), t(as.matrix(resampled)))

  # So the functions check the result in full: a value no copula takes is
  # refused, where the stale grid used to be bounded as if checked.
  changed <- plain
  changed[2, 2] <- 0.45
  for (call in alist(copula_bounds(0.5, 0.5, changed), association_bounds(changed),
                     copula_bounds(0.5, 0.5, plain + 0.3),
                     copula_bounds(0.35, 0.35, round(empirical_grid(faithful), 1)))) {
    expect_error(eval(call), "`grid`", fixed = TRUE, class = "vantrelo_error_grid",
                 label = deparse(call))
  }
  # A change that leaves a copula's values is bounded as such, and the
  # transposed grid of a sample is that of the swapped sample, without the
  # intervals of the replicates it no longer has.
  swapped <- empirical_grid(faithful[, 2:1], u = q)
  expect_identical(copula_bounds(0.3, 0.6, t(resampled)), copula_bounds(0.3, 0.6, swapped))
})

test_that("summary(), print() and as.data.frame() show a grid as a user reads it", {
  q <- c(0.25, 0.5, 0.75)
  grid <- value_grid(q, q, function(u, v) u * v)
  long <- as.data.frame(grid)
  expect_identical(names(long), c("u", "v", "value"))
  expect_identical(long$u, rep(q, 3))
  expect_identical(long$v, rep(q, each = 3))
  expect_identical(long$value, as.vector(outer(q, q)))

  set.seed(2)
  sample <- empirical_grid(faithful, replicates = 3)
  summary <- summary(sample)
  expect_s3_class(summary, "summary.value_grid")
  expect_identical(summary$size, c(u = 9L, v = 9L))
  expect_identical(summary$replicates, 3L)
  expect_true(summary$checked)
  # The grid's own bounds on rho, without intervals however many replicates.
  expect_identical(summary$spearman_rho,
                   association_bounds(as.matrix(sample))["spearman_rho", c("lower", "upper")])
  expect_identical(summary$values, range(grid_values(sample)))
  expect_output(print(summary), paste0("A value grid of 9 x 9 grid points, the checkerboard ",
                                       "copula of a sample of 272 pairs."), fixed = TRUE)
  expect_output(print(summary), "Carries 3 bootstrap replicates", fixed = TRUE)
  expect_output(print(summary(value_grid(q, q, outer(q, q), check = FALSE))),
                "Not checked to be values a copula can take.", fixed = TRUE)
  expect_true(anyNA(summary(value_grid(q, q, outer(q, q), corner = 0.8))$spearman_rho))

  # A large grid prints its corners, as print.ecdf() prints a long ecdf.
  large <- empirical_grid(faithful, u = (1:99) / 100)
  printed <- utils::capture.output(print(large))
  expect_lt(length(printed), 20)
  expect_match(printed[length(printed)], "(99 x 99 known values, 36 shown; grid_values() gives them all.)",
               fixed = TRUE)
  expect_true(any(grepl("0.99", printed, fixed = TRUE)))
  # A small one prints whole.
  expect_length(utils::capture.output(print(grid)), 2 + 2 + 3)
  # Digits are checked before anything is printed.
  for (digits in list(NA, 0, 1.5, "3")) {
    expect_output(expect_error(print(grid, digits = digits), "`digits`", fixed = TRUE,
                               class = "vantrelo_error_argument"), NA)
  }
})

test_that("plot() of a grid takes the view as its second argument", {
  q <- c(0.25, 0.5, 0.75)
  grid <- value_grid(q, q, function(u, v) u * v)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  expect_named(plot(grid, "path", n = 11), c("t", "u", "v", "lower", "upper"))
  expect_named(plot(grid, view = "path", n = 11), c("t", "u", "v", "lower", "upper"))
  expect_named(plot(grid, n = 11), c("u", "v", "lower", "upper"))
})
