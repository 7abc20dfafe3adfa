# Standardised alpha of a correlation matrix, from its mean off-diagonal
# entry.
alpha_of_matrix <- function(r) {
  k <- nrow(r)
  rbar <- mean(r[upper.tri(r)])
  k * rbar / (1 + (k - 1) * rbar)
}

# Items cut from a latent normal vector with correlation matrix `r`.
cut_latent <- function(n, r, cuts, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * ncol(r)), n) %*% chol(r)
  items <- as.data.frame(matrix(findInterval(z, cuts), n))
  names(items) <- sprintf("q%d", seq_len(ncol(r)))
  items
}

test_that("the bounds hold the alpha of the true latent correlations, of the set and of subsets", {
  # Two correlated factors of four items each, one item reversed.
  loadings <- cbind(c(0.8, 0.7, 0.7, -0.6, 0, 0, 0, 0), c(0, 0, 0, 0, 0.8, 0.7, 0.6, 0.6))
  r <- loadings %*% matrix(c(1, 0.3, 0.3, 1), 2) %*% t(loadings)
  diag(r) <- 1
  items <- cut_latent(3000, r, c(-1.2, -0.3, 0.5, 1.3), 1)
  bounds <- correlation_bounds(items)
  scales <- list(first = c("q1", "q2", "q3", "-q4"), second = 5:8, all = c(1:3, -4, 5:8))
  result <- reliability_bounds(bounds, scales)
  expect_s3_class(result, "reliability_bounds")
  expect_identical(result$scale, names(scales))
  sign <- c(1, 1, 1, -1, 1, 1, 1, 1)
  keyed <- r * outer(sign, sign)
  truth <- c(alpha_of_matrix(keyed[1:4, 1:4]), alpha_of_matrix(keyed[5:8, 5:8]),
             alpha_of_matrix(keyed))
  expect_true(all(result$alpha_lower < truth & truth < result$alpha_upper))
  # The bounds from the matrices by plain arithmetic: the mean of the keyed
  # pairwise bounds, the lower one floored at -1/(k - 1).
  for (s in seq_along(scales)) {
    at <- abs(c(first = list(1:4), second = list(5:8), all = list(1:8))[[s]])
    k <- length(at)
    flip <- outer(sign[at], sign[at]) < 0
    low <- ifelse(flip, -bounds$upper[at, at], bounds$lower[at, at])[upper.tri(flip)]
    high <- ifelse(flip, -bounds$lower[at, at], bounds$upper[at, at])[upper.tri(flip)]
    expect_equal(result$mean_lower[s], max(-1 / (k - 1), mean(low)), label = names(scales)[s])
    expect_equal(result$mean_upper[s], mean(high), label = names(scales)[s])
    expect_equal(result$alpha_upper[s], k * mean(high) / (1 + (k - 1) * mean(high)))
  }
  # By default, every item forward; a data frame is bounded first.
  expect_identical(reliability_bounds(items)$mean_upper, mean(bounds$upper[upper.tri(r)]))
})

test_that("the mean's lower bound is never below -1/(k - 1), where alpha has none", {
  set.seed(2)
  items <- as.data.frame(matrix(sample(1:4, 8 * 60, TRUE), 60))
  bounds <- correlation_bounds(items)
  expect_lt(mean(bounds$lower[upper.tri(bounds$lower)]), -1 / 7)
  result <- reliability_bounds(bounds)
  expect_identical(result$mean_lower, -1 / 7)
  expect_true(result$floored)
  expect_identical(result$alpha_lower, -Inf)
  expect_output(print(result), "is the floor -1/\\(k - 1\\)")
})

test_that("a scale's interval comes from the item set's own resamples", {
  items <- cut_latent(300, matrix(c(1, 0.5, 0.4, 0.5, 1, 0.6, 0.4, 0.6, 1), 3), c(-0.5, 0.5), 3)
  set.seed(4)
  bounds <- correlation_bounds(items, replicates = 41)
  # A scale of one pair is that pair: the same interval from the same
  # replicates.
  pair <- reliability_bounds(bounds, c("q1", "q3"))
  expect_equal(c(pair$mean_ci_lower, pair$mean_ci_upper),
               c(bounds$ci_lower["q1", "q3"], bounds$ci_upper["q1", "q3"]), tolerance = 1e-12)
  whole <- reliability_bounds(bounds)
  expect_true(whole$mean_ci_lower <= whole$mean_lower && whole$mean_upper <= whole$mean_ci_upper)
  expect_equal(whole$alpha_ci_upper, 3 * whole$mean_ci_upper / (1 + 2 * whole$mean_ci_upper))
  set.seed(4)
  sets <- reliability_bounds(correlation_bounds(items, replicates = 41, interval = "set"))
  expect_true(all(c("mean_cs_lower", "alpha_cs_upper") %in% names(sets)))
  text <- capture.output(summary(whole))
  expect_true(any(grepl("confidence interval for alpha", text)))
  expect_s3_class(as.data.frame(whole), "data.frame", exact = TRUE)
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit(unlink(path))
  expect_identical(plot(whole), whole)
  expect_identical(plot(reliability_bounds(bounds, list(1:2, c(1, -3))), which = "mean"),
                   reliability_bounds(bounds, list(1:2, c(1, -3))))
  grDevices::dev.off()
})

test_that("a scale with a pair without bounds has none, and says why; bad scales are refused", {
  items <- cut_latent(200, diag(3), 0, 5)
  items$q3 <- 1L
  bounds <- suppressWarnings(correlation_bounds(items))
  result <- reliability_bounds(bounds, list(good = 1:2, spoiled = 1:3))
  expect_false(is.na(result$mean_lower[1]))
  expect_true(is.na(result$mean_lower[2]) && is.na(result$alpha_upper[2]))
  expect_match(result$reason[2], "no bounds for 2 pairs: q1-q3, q2-q3")
  cases <- list(
    list(quote(reliability_bounds(bounds, c("q1", "nope"))), "`items` must name or number items"),
    list(quote(reliability_bounds(bounds, 1)), "`items` must hold at least two items"),
    list(quote(reliability_bounds(bounds, list(1:2, c(1, 1)))), "`items[[2]]` names the item `q1` twice"),
    list(quote(reliability_bounds(association_bounds(items[1:2]))), "must hold correlation bounds"),
    list(quote(reliability_bounds(table_grid(occupationalStatus))), "`x` must be an item set")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "vantrelo_error_argument",
                 label = deparse(case[[1]]))
  }
})
