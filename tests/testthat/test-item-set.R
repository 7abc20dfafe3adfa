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

# The pair on which the polychoric routine fails alone: ten categories of
# a latent pair correlated 0.85, one item cut at very uneven shares.
# The draws are those of MASS::mvrnorm(500, c(0, 0), sigma) after
# set.seed(9), written in base R.
failing_pair <- function() {
  set.seed(9)
  sigma <- eigen(matrix(c(1, 0.85, 0.85, 1), 2), symmetric = TRUE)
  z <- t(sigma$vectors %*% diag(sqrt(sigma$values)) %*% t(matrix(rnorm(1000), 500)))
  data.frame(x = findInterval(z[, 1], qnorm((1:9) / 10)) + 1L,
             y = findInterval(z[, 2], qnorm(c(0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 0.7, 0.85, 0.95))) + 1L)
}

# The routine's notes muffled where they are not the point.
quiet_notes <- function(expr) {
  withCallingHandlers(expr, vantrelo_estimate_notes = function(w) invokeRestart("muffleWarning"))
}

# psych's estimate of one pair, called on its two columns alone.
psych_pair <- function(pair) {
  cap <- diff(range(unlist(pair), na.rm = TRUE)) + 1
  suppressWarnings(suppressMessages(
    psych::polychoric(pair, smooth = FALSE, global = FALSE, max.cat = cap)$rho[1, 2]))
}

test_that("each pair's estimate comes from its own two columns, whatever the others are", {
  skip_if_not_installed("psych")
  d <- data.frame(i1 = c(1L, 1L, 2L, 1L, 2L, 2L),
                  i2 = c(-0.11652314, 0.60649586, -0.05691198, 1.06234967, 0.38113247, -0.35299939),
                  i3 = c(TRUE, FALSE, FALSE, FALSE, TRUE, TRUE))
  expect_warning(all <- correlation_bounds(d, estimate = TRUE, numeric_as = "categories"),
                 class = "vantrelo_estimate_notes")
  alone <- correlation_bounds(d[c("i1", "i3")], estimate = TRUE)
  expect_equal(all$estimate["i1", "i3"], alone$estimate["i1", "i3"])
  expect_equal(all$estimate["i1", "i3"], 0.5, tolerance = 1e-5)
  expect_identical(all$lower["i1", "i3"], alone$lower["i1", "i3"])
  # What psych warned is kept by pair, not repeated as its own warnings.
  expect_true(nrow(all$notes) > 0 && all(all$notes$item2 == "i2" | all$notes$item1 == "i2"))
  # Items on different ranges of codes, with missing answers: each pair
  # equals psych on that pair alone.
  set.seed(2)
  z <- matrix(rnorm(900), 300) %*% chol(matrix(c(1, 0.5, 0.3, 0.5, 1, 0.4, 0.3, 0.4, 1), 3))
  mixed <- data.frame(a = findInterval(z[, 1], c(-1, 0, 1)),
                      b = findInterval(z[, 2], c(-0.5, 0.5)) + 5L,
                      c = factor(findInterval(z[, 3], c(-1, 1)), ordered = TRUE),
                      d = z[, 1] + z[, 3])
  mixed$a[c(3, 50)] <- NA
  estimated <- quiet_notes(correlation_bounds(mixed, estimate = TRUE, na.rm = TRUE))
  codes <- data.frame(a = mixed$a, b = mixed$b, c = as.integer(mixed$c))
  for (pair in list(c("a", "b"), c("a", "c"), c("b", "c"))) {
    expect_equal(estimated$estimate[pair[1], pair[2]], psych_pair(codes[pair]), tolerance = 1e-12,
                 label = paste(pair, collapse = "-"))
  }
  # A column cut at quantiles has no polychoric estimate, and no problem.
  expect_true(all(is.na(estimated$estimate["d", c("a", "b", "c")])))
  expect_identical(nrow(estimated$problems), 0L)
})

test_that("a failed estimate costs neither the bounds nor the intervals", {
  skip_if_not_installed("psych")
  pair <- failing_pair()
  expect_error(psych_pair(pair))
  set.seed(3)
  plain <- correlation_bounds(pair, replicates = 41)
  set.seed(3)
  expect_warning(estimated <- quiet_notes(correlation_bounds(pair, replicates = 41,
                                                             estimate = TRUE)),
                 "failed for 1 pair \\(x-y\\)", class = "vantrelo_estimate_failed")
  expect_identical(estimated[c("lower", "upper", "ci_lower", "ci_upper")],
                   plain[c("lower", "upper", "ci_lower", "ci_upper")])
  expect_equal(round(c(plain$lower[1, 2], plain$upper[1, 2]), 3), c(0.635, 0.946))
  expect_true(is.na(estimated$estimate["x", "y"]) && is.na(estimated$outside["x", "y"]))
  expect_identical(estimated$problems[c("item1", "item2", "part")],
                   data.frame(item1 = "x", item2 = "y", part = "estimate"))
  expect_match(estimated$problems$reason, "^polychoric estimate failed: ")
  # Among other items, only that pair loses its estimate.
  set.seed(4)
  more <- cbind(pair, w = pmin(pair$x + sample(0:2, 500, TRUE), 10L))
  expect_warning(three <- quiet_notes(correlation_bounds(more, estimate = TRUE)),
                 class = "vantrelo_estimate_failed")
  expect_identical(sum(is.na(three$estimate[lower.tri(three$estimate)])), 1L)
  expect_output(print(three), "No estimate for 1 pair, where the routine failed")
  expect_identical(as.data.frame(three)$estimate_problem[c(1, 3)], c(three$problems$reason, NA))
})

test_that("print and summary count in words and summarise the intervals", {
  items <- factor_items(5, 200, 7)
  one <- correlation_bounds(items[1:2])
  expect_match(capture.output(print(one))[1], "of 2 items \\(1 pair\\),")
  text <- capture.output(summary(one))
  expect_true("2 items, 1 pair, 1 with bounds." %in% text)
  expect_false(any(grepl("Fewest complete cases", text)))
  set.seed(8)
  bounds <- correlation_bounds(items, replicates = 41)
  summed <- summary(bounds)
  long <- as.data.frame(bounds)
  widths <- long$ci_upper - long$ci_lower
  expect_equal(summed$widest$interval_width, sort(widths, decreasing = TRUE)[1:3])
  expect_equal(summed$narrowest$interval_width, sort(widths)[3:1])
  expect_identical(summed$excluding_zero, sum(long$ci_lower > 0 | long$ci_upper < 0))
  text <- capture.output(summed)
  expect_true(any(grepl("^Widths of the confidence intervals: from", text)))
  expect_true(any(grepl("^Widest confidence intervals:", text)))
  # Without replicates the widest are by the bounds' widths; a pair that
  # lost rows brings back the fewest complete cases.
  items$q02[1:5] <- NA
  plain <- summary(correlation_bounds(items, na.rm = TRUE))
  expect_equal(plain$widest$width, sort(as.data.frame(correlation_bounds(items, na.rm = TRUE))$width,
                                        decreasing = TRUE)[1:3])
  expect_true(any(grepl("Fewest complete cases", capture.output(plain))))
})

test_that("x[i, j] keeps the same items in rows and columns, and refuses others", {
  bounds <- correlation_bounds(factor_items(6, 150, 9))
  expect_identical(bounds[1:3, 1:3], bounds[1:3])
  expect_identical(bounds[c("q02", "q05"), c(2, 5)], bounds[c(2, 5)])
  expect_identical(bounds[, ], bounds)
  for (bad in list(quote(bounds[1:3, 2:4]), quote(bounds[1:3, ]), quote(bounds[1:2, c(2, 1)]))) {
    expect_error(eval(bad), "the same items in `i` and `j`", class = "vantrelo_error_argument",
                 label = deparse(bad))
  }
  expect_error(bounds[1:2, 9], "`j` must name or number items", class = "vantrelo_error_argument")
})

test_that("the generics take their data as x, and a grid still as grid =", {
  grid <- table_grid(occupationalStatus)
  expect_identical(correlation_bounds(grid = grid), correlation_bounds(grid))
  expect_identical(correlation_bounds(grid = grid, margins = "exp"), correlation_bounds(grid, "exp"))
  expect_identical(correlation_bounds(x = grid), correlation_bounds(grid))
  expect_identical(association_bounds(grid = grid), association_bounds(grid))
  items <- factor_items(3, 100, 10)
  expect_identical(correlation_bounds(grid = items)$lower, correlation_bounds(items)$lower)
  expect_identical(association_bounds(x = items)$upper, association_bounds(items)$upper)
})

test_that("both pictures draw, say what they show and leave par() as it was", {
  skip_if_not_installed("psych")
  items <- factor_items(14, 150, 11)
  set.seed(12)
  bounds <- suppressWarnings(correlation_bounds(items, replicates = 41, estimate = TRUE))
  # An estimate pushed outside its bounds is marked.
  bounds$outside[1, 2] <- bounds$outside[2, 1] <- TRUE
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit(unlink(path))
  kept <- c("mai", "mar", "xpd", "cex", "mfrow")
  before <- par(kept)
  for (call in list(function() plot(bounds), function() plot(bounds, show = "width"),
                    function() plot(bounds[1:4], order = "width"),
                    function() plot(bounds[1:5], view = "intervals", order = "estimate"),
                    function() plot(bounds, view = "intervals"))) {
    expect_identical(call(), bounds[seq_len(nrow(call()$lower))])
    expect_identical(par(kept), before)
  }
  grDevices::dev.off()
  expect_error(plot(bounds, view = "grid"), class = "vantrelo_error_argument")
  expect_error(plot(correlation_bounds(items[1:3]), order = "estimate"), "needs estimates",
               class = "vantrelo_error_argument")
})
