# Item sets of k ordinal items from one latent normal factor, n rows.
factor_items <- function(k, n, seed) {
  set.seed(seed)
  z <- rnorm(n) %o% rep(0.7, k) + matrix(rnorm(n * k, sd = sqrt(0.51)), n)
  items <- as.data.frame(matrix(findInterval(z, c(-1, 0, 1)) + 1L, n))
  names(items) <- sprintf("q%02d", seq_len(k))
  items
}

test_that("the long form has one row per pair and agrees with the matrices", {
  for (k in c(2, 10)) {
    set.seed(k)
    bounds <- correlation_bounds(factor_items(k, 150, k), replicates = 41)
    long <- as.data.frame(bounds)
    expect_identical(nrow(long), as.integer(k * (k - 1) / 2))
    expect_identical(names(long), c("item1", "item2", "pairs", "lower", "upper", "width",
                                    "ci_lower", "ci_upper", "reason"))
    at <- cbind(match(long$item1, rownames(bounds$lower)), match(long$item2, rownames(bounds$lower)))
    expect_true(all(at[, 1] < at[, 2]))
    for (column in c("lower", "upper", "ci_lower", "ci_upper", "pairs")) {
      expect_identical(long[[column]], bounds[[column]][at], label = column)
    }
    expect_true(all(is.na(long$reason)))
  }
})

test_that("print, summary, plot and [ work on a set of 25 items", {
  items <- factor_items(25, 120, 3)
  items$q07 <- 2L
  expect_warning(bounds <- correlation_bounds(items), "`q07` \\(the single value 2\\)",
                 class = "vantrelo_bad_items")
  printed <- capture.output(print(bounds))
  expect_match(printed[1], "latent \\(Pearson\\) correlation of 25 items \\(300 pairs\\)")
  expect_true(any(grepl("and 13 more items", printed)))
  expect_true(any(grepl("^  categories \\(whole numbers, 4 distinct values \\(at most 10\\)\\): q01, q02, q03, q04, q05 and 19 more$", printed)))
  expect_lte(length(printed), 22)
  text <- capture.output(summary(bounds))
  expect_true(any(grepl("25 items, 300 pairs, 276 with bounds.", text, fixed = TRUE)))
  expect_true(any(grepl("^Widths of the bounds \\(upper - lower\\): from", text)))
  three <- bounds[c("q01", "q02", "q07")]
  expect_s3_class(three, "item_bounds")
  expect_identical(three$lower, bounds$lower[c(1, 2, 7), c(1, 2, 7)])
  expect_identical(three$columns$column, c("q01", "q02", "q07"))
  expect_identical(nrow(three$problems), 2L)
  expect_identical(bounds[c(1, 2)]$upper, bounds$upper[1:2, 1:2])
  # Names of the elements give the elements, as for the list before.
  expect_identical(bounds[c("lower", "pairs")], unclass(bounds)[c("lower", "pairs")])
  expect_error(bounds[c("q01", "nope")], class = "vantrelo_error_argument")
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit(unlink(path))
  expect_identical(plot(bounds), bounds)
  expect_identical(plot(three, order = "width"), three)
  grDevices::dev.off()
  expect_error(plot(bounds, order = "size"), class = "vantrelo_error_argument")
})

test_that("association_bounds() on a data frame gives one measure's item set", {
  items <- factor_items(3, 200, 4)
  set.seed(5)
  tau <- association_bounds(items, measure = "kendall_tau", replicates = 41)
  expect_s3_class(tau, "item_bounds")
  expect_identical(attr(tau, "measure"), "kendall_tau")
  set.seed(5)
  one <- association_bounds(table_grid(items$q01, items$q03, replicates = 41))
  expect_identical(tau$upper["q01", "q03"], one["kendall_tau", "upper"])
  expect_identical(association_bounds(items)$lower["q02", "q03"],
                   association_bounds(table_grid(items$q02, items$q03))["spearman_rho", "lower"])
  expect_error(association_bounds(items, measure = "pearson"), class = "vantrelo_error_argument")
  expect_error(association_bounds(table_grid(items$q01, items$q02), replicates = 5),
               "`replicates` is for a data frame", class = "vantrelo_error_argument")
})
