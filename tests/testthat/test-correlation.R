# Hoeffding's identity for sample margins, a Stieltjes sum: the bound at
# every pair of jumps of the two empirical distributions, weighted by the
# gaps between neighbouring sample values.
sample_oracle <- function(grid, x, y) {
  xs <- sort(x)
  ys <- sort(y)
  u <- rep(seq_along(xs)[-length(xs)] / length(xs), length(ys) - 1)
  v <- rep(seq_along(ys)[-length(ys)] / length(ys), each = length(xs) - 1)
  weight <- rep(diff(xs), length(ys) - 1) * rep(diff(ys), each = length(xs) - 1)
  spread <- sqrt(mean((x - mean(x))^2) * mean((y - mean(y))^2))
  c(lower = sum(weight * (lower_limit(u, v, grid) - u * v)),
    upper = sum(weight * (upper_limit(u, v, grid) - u * v))) / spread
}

# The same identity for standard normal margins by nested adaptive
# quadrature over x and y, split where the grid points are.
normal_oracle <- function(grid, copula, tolerance = 1e-7) {
  points <- grid_points(grid)
  piecewise <- function(f, at) {
    ends <- c(-Inf, qnorm(at), Inf)
    sum(vapply(seq_len(length(ends) - 1), function(k) {
      integrate(f, ends[k], ends[k + 1], rel.tol = tolerance, abs.tol = tolerance / 10,
                subdivisions = 2000, stop.on.error = FALSE)$value
    }, numeric(1)))
  }
  piecewise(function(y) vapply(y, function(b) {
    piecewise(function(x) copula(pnorm(x), rep(pnorm(b), length(x))) - pnorm(x) * pnorm(b),
              points$u)
  }, numeric(1)), points$v)
}

clayton <- function(u, v) (pmax(u, 1e-300)^-2 + pmax(v, 1e-300)^-2 - 1)^-0.5

# The bivariate normal distribution function, for the latent Gaussian pair.
gaussian_copula <- function(r) {
  Vectorize(function(u, v) {
    if (u <= 0 || v <= 0) return(0)
    integrate(function(x) dnorm(x) * pnorm((qnorm(v) - r * x) / sqrt(1 - r^2)),
              -Inf, qnorm(u), rel.tol = 1e-12)$value
  })
}

test_that("correlation_bounds() is Hoeffding's integral of the pointwise bounds", {
  set.seed(41)
  for (case in 1:6) {
    u <- sort(runif(sample(2:5, 1)))
    v <- sort(runif(sample(2:5, 1)))
    grid <- value_grid(u, v, clayton)
    x <- round(rnorm(sample(5:30, 1)), 1)
    y <- rexp(sample(5:30, 1))
    expect_equal(c(correlation_bounds(grid, list(x, y))), unname(sample_oracle(grid, x, y)),
                 tolerance = 1e-10, label = sprintf("sample margins, case %d", case))
    # The grid's transpose with the margins swapped gives the same bounds.
    expect_equal(correlation_bounds(t(grid), list(y, x)), correlation_bounds(grid, list(x, y)),
                 tolerance = 1e-12)
  }
  # Normal margins: one case here, more in bench/bench.R.
  skip_if_instrumented()
  grid <- value_grid(sort(runif(3)), sort(runif(2)), clayton)
  brute <- c(normal_oracle(grid, function(a, b) lower_limit(a, b, grid)[, 1]),
             normal_oracle(grid, function(a, b) upper_limit(a, b, grid)[, 1]))
  expect_lt(max(abs(c(correlation_bounds(grid)) - brute)), 1e-6)
})

test_that("the interval holds the latent correlation and closes in on it", {
  skip_if_instrumented()
  set.seed(42)
  r <- 0.6
  copula <- gaussian_copula(r)
  widths <- NULL
  for (categories in c(3, 5, 9)) {
    cuts <- sort(runif(categories - 1))
    bounds <- correlation_bounds(value_grid(cuts, cuts, copula))
    expect_true(bounds[, "lower"] <= r && r <= bounds[, "upper"],
                label = sprintf("%d categories", categories))
    widths <- c(widths, bounds[, "upper"] - bounds[, "lower"])
  }
  expect_true(all(diff(widths) < 0))
  # Clayton's latent pair with standard normal margins: its correlation by
  # the same identity, integrated numerically, lies within.
  cuts <- c(0.2, 0.5, 0.7)
  grid <- value_grid(cuts, cuts, clayton)
  truth <- normal_oracle(grid, clayton)
  expect_true(correlation_bounds(grid)[, "lower"] <= truth &&
                truth <= correlation_bounds(grid)[, "upper"])
})

test_that("on full grids of a copula's values the pointwise bounds are 2-increasing", {
  set.seed(43)
  for (case in 1:30) {
    counts <- matrix(rpois(4 * sample(2:4, 1), 3), 4)
    grid <- table_grid(counts)
    t <- sort(unique(c(0, 1, unlist(grid_points(grid)), runif(30))))
    for (limit in list(lower_limit, upper_limit)) {
      bound <- matrix(limit(rep(t, length(t)), rep(t, each = length(t)), grid), length(t))
      expect_gte(min(diff(t(diff(bound)))), -1e-12)
    }
  }
})

test_that("correlation_bounds() takes margins in every form and refuses infinite variances", {
  grid <- table_grid(occupationalStatus)
  normal <- correlation_bounds(grid)
  expect_identical(dimnames(normal), list("pearson", c("lower", "upper")))
  # Location and scale leave the correlation as it is.
  expect_equal(correlation_bounds(grid, list("norm", list(mean = 3, sd = 2))), normal,
               tolerance = 1e-9)
  expect_equal(correlation_bounds(grid, list(p = pnorm, q = qnorm)), normal, tolerance = 1e-9)
  # Heavy tails: the named distribution integrates its upper tail through
  # qt(lower.tail = FALSE), the functions through 1 - p; both agree.
  expect_equal(correlation_bounds(grid, list("t", list(df = 4))),
               correlation_bounds(grid, list(p = function(x) pt(x, 4), q = function(p) qt(p, 4))),
               tolerance = 1e-7)
  # With uniform margins Pearson's correlation is Spearman's rho.
  expect_equal(correlation_bounds(grid, "unif")[1, ],
               association_bounds(grid)["spearman_rho", ], tolerance = 1e-10)
  cases <- list(
    list("cauchy", "`margins` must have a finite variance; its quantile function grows in a tail like p^-1, and needs an exponent below 1/2."),
    list(list("norm", list("t", list(df = 2))), "`margins[[2]]` must have a finite variance; its quantile function grows in a tail like p^-0.5, and needs an exponent below 1/2."),
    list(list("pois", list(lambda = 3)), "`margins` must be a continuous distribution: its distribution function must undo its quantile function. For a discrete distribution give a sample of it.")
  )
  for (case in cases) {
    expect_error(correlation_bounds(grid, case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
  }
  expect_identical(correlation_bounds(grid, level = 0.9), correlation_bounds(grid))
  set.seed(44)
  resampled <- correlation_bounds(table_grid(occupationalStatus, replicates = 50))
  expect_identical(colnames(resampled), c("lower", "upper", "ci_lower", "ci_upper"))
  expect_true(resampled[, "ci_lower"] < resampled[, "lower"] &&
                resampled[, "upper"] < resampled[, "ci_upper"])
})

test_that("a data frame gives the lower and upper correlation matrices of its pairs", {
  set.seed(45)
  latent <- matrix(rnorm(600), 200) %*% chol(matrix(c(1, 0.5, 0.2, 0.5, 1, 0.4, 0.2, 0.4, 1), 3))
  items <- data.frame(a = cut(latent[, 1], c(-Inf, -1, 0, 1, Inf), labels = FALSE),
                      b = factor(cut(latent[, 2], c(-Inf, 0, Inf), labels = FALSE), ordered = TRUE),
                      c = latent[, 3])
  items$a[3] <- NA
  expect_error(correlation_bounds(items),
               "`a` has 1 missing value; use `na.rm = TRUE` to drop the incomplete pairs.",
               fixed = TRUE)
  bounds <- correlation_bounds(items, numeric_as = "categories", na.rm = TRUE)
  expect_s3_class(bounds, "item_bounds")
  expect_identical(names(bounds), c("lower", "upper", "pairs", "columns", "problems"))
  expect_identical(dimnames(bounds$lower), list(c("a", "b", "c"), c("a", "b", "c")))
  expect_identical(diag(bounds$upper), c(a = 1, b = 1, c = 1))
  expect_identical(bounds$lower, t(bounds$lower))
  expect_identical(bounds$pairs["a", ], c(a = 199L, b = 199L, c = 199L))
  expect_identical(bounds$pairs["b", "c"], 200L)
  expect_equal(bounds$lower["a", "b"],
               correlation_bounds(table_grid(items$a, items$b, na.rm = TRUE))[, "lower"])
  expect_identical(bounds$columns$type, c("numeric", "ordered factor", "numeric"))
  # Cut at the deciles, an ordered factor still read as categories: its grid
  # points are its categories' cumulative shares.
  cut <- correlation_bounds(items, na.rm = TRUE)
  share <- mean(items$b == levels(items$b)[1])
  expect_equal(cut$upper["b", "c"],
               correlation_bounds(empirical_grid(items$b, items$c, u = share, v = (1:9) / 10),
                                  "norm")[, "upper"])
  # Integer codes with few values are categories by default; with
  # max_categories = 0 they are cut at the deciles, each moved out of its
  # tie block: the grid the sample identifies.
  shares <- cumsum(table(items$a))[1:3] / 199
  expect_equal(cut$upper["a", "c"],
               correlation_bounds(empirical_grid(items$a, items$c, u = shares, v = (1:9) / 10,
                                                 na.rm = TRUE),
                                  "norm")[, "upper"])
  codes <- correlation_bounds(items, na.rm = TRUE, max_categories = 0)
  expect_equal(codes$upper["a", "c"],
               correlation_bounds(empirical_grid(items$a, items$c, na.rm = TRUE, snap = TRUE),
                                  "norm")[, "upper"])
  expect_identical(codes$columns$rule, c("quantiles", "categories", "quantiles"))
  expect_match(codes$columns$grid[1], "^quantiles at 0.1, .*, 0.9 \\(\\d inside ties moved")
  expect_identical(codes$columns$grid[3], "quantiles at 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9")
  expect_identical(cut$columns$why,
                   c("whole numbers, 4 distinct values (at most 10)",
                     "an ordered factor: its levels in order", "numbers, 200 distinct values"))
  expect_true(all(bounds$lower <= bounds$upper))
})

test_that("a data frame's intervals are those of each pair drawn with the same seed", {
  set.seed(46)
  items <- as.data.frame(matrix(sample(1:4, 240, TRUE), 60))
  items$V2 <- pmin(items$V1 + sample(0:1, 60, TRUE), 4)
  items$V3[c(2, 9)] <- NA
  items$V4 <- items$V4 > 2
  set.seed(7)
  all <- correlation_bounds(items, replicates = 41, numeric_as = "categories", na.rm = TRUE)
  expect_identical(names(all), c("lower", "upper", "ci_lower", "ci_upper", "pairs", "columns",
                                 "problems"))
  for (pair in list(c(1, 2), c(3, 4), c(2, 3))) {
    set.seed(7)
    one <- correlation_bounds(items[pair], replicates = 41, numeric_as = "categories",
                              na.rm = TRUE)
    for (part in c("lower", "upper", "ci_lower", "ci_upper", "pairs")) {
      expect_identical(one[[part]][1, 2], all[[part]][pair[1], pair[2]],
                       label = sprintf("%s of %s", part, paste(pair, collapse = "-")))
    }
  }
  expect_true(all(all$ci_lower <= all$lower + 1e-12 & all$upper <= all$ci_upper + 1e-12))
  expect_identical(all$columns$type[4], "logical")
  cases <- list(
    list(list(data.frame(a = letters[1:5], b = 1:5)),
         "`a` holds text, which has no order to rank by; give its order with factor(a, levels = ..., ordered = TRUE)."),
    list(list(data.frame(a = factor(c("lo", "hi", "lo")), b = 1:3)),
         "`a` is an unordered factor, whose levels have no order to rank by; give its order with factor(a, levels = ..., ordered = TRUE)."),
    list(list(data.frame(a = c(1, NA, 3), b = c(NA, NA, 3), c = 1:3, d = c(1, 2, NA))),
         "`a` has 1 missing value, `b` has 2 missing values and `d` has 1 missing value; use `na.rm = TRUE` to drop the incomplete pairs."),
    list(list(items, numeric_as = c(0, 0.5)), "`numeric_as` must be \"categories\" or probabilities strictly between 0 and 1."),
    list(list(table_grid(occupationalStatus), replicates = 5),
         "`replicates` is for a data frame of several variables; a grid brings its own replicates.")
  )
  for (case in cases) {
    expect_error(do.call(correlation_bounds, case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
  }
})

# Two binary items and a five-point one from a latent normal model, stored
# as integers, logical values and ordered factors.
latent_items <- function(n, r, cuts, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * ncol(r)), n) %*% chol(r)
  as.data.frame(lapply(seq_len(ncol(r)), function(k) findInterval(z[, k], cuts[[k]])),
                col.names = paste0("i", seq_len(ncol(r))))
}

test_that("integer items are categories: the bounds hold the latent correlation and the tetrachoric estimate", {
  set.seed(1)
  z <- matrix(rnorm(4000), 2000) %*% chol(matrix(c(1, 0.7, 0.7, 1), 2))
  d01 <- data.frame(a = as.integer(z[, 1] > 0), b = as.integer(z[, 2] > 0.5))
  bounds <- correlation_bounds(d01)
  expect_true(bounds$lower[1, 2] < 0.7 && 0.7 < bounds$upper[1, 2])
  # Integers, logical values and ordered factors: the same bounds.
  expect_identical(correlation_bounds(as.data.frame(d01 == 1))[c("lower", "upper")], bounds[c("lower", "upper")])
  ordered <- as.data.frame(lapply(d01, factor, ordered = TRUE))
  expect_identical(correlation_bounds(ordered)[c("lower", "upper")], bounds[c("lower", "upper")])
  skip_if_not_installed("psych")
  tetrachoric <- suppressMessages(psych::tetrachoric(d01)$rho[1, 2])
  expect_true(bounds$lower[1, 2] < tetrachoric && tetrachoric < bounds$upper[1, 2])
  estimated <- correlation_bounds(d01, estimate = TRUE)
  expect_equal(estimated$estimate[1, 2], psych::polychoric(d01, smooth = FALSE, global = FALSE)$rho[1, 2])
  expect_false(estimated$outside[1, 2])
})

test_that("every pair of a latent normal item set holds its latent correlation", {
  r <- matrix(0.4, 4, 4)
  r[1, 2] <- r[2, 1] <- r[3, 4] <- r[4, 3] <- 0.6
  diag(r) <- 1
  items <- latent_items(500, r, list(0, 0.5, c(-1, 0, 1), c(-0.5, 0.5)), 5)
  bounds <- correlation_bounds(items)
  pairs <- lower.tri(r)
  expect_true(all(bounds$lower[pairs] < r[pairs] & r[pairs] < bounds$upper[pairs]))
  skip_if_not_installed("psych")
  estimated <- correlation_bounds(items, estimate = TRUE)
  # psych warns that items of unequal numbers of categories get their own
  # thresholds, as global = FALSE asks anyway.
  polychoric <- suppressWarnings(psych::polychoric(items, smooth = FALSE, global = FALSE))
  expect_equal(estimated$estimate[pairs], polychoric$rho[pairs], tolerance = 1e-12)
  expect_identical(estimated$outside[pairs],
                   estimated$estimate[pairs] < bounds$lower[pairs] |
                     estimated$estimate[pairs] > bounds$upper[pairs])
})

test_that("levels inside tie blocks move to cumulative shares; without ties nothing moves", {
  x <- c(1, 1, 1, 2, 2, 3, 3, 3, 3, 4)
  expect_identical(vantrelo:::snapped_levels(x, (1:9) / 10), c(0.3, 0.5, 0.9))
  set.seed(3)
  smooth <- rnorm(199)
  expect_identical(vantrelo:::snapped_levels(smooth, (1:9) / 10), (1:9) / 10)
  # Levels that all reach a border keep the nearest interior share.
  expect_identical(vantrelo:::snapped_levels(x, c(0.05, 0.1)), 0.3)
  y <- smooth + x[rep(1:10, length.out = 199)]
  expect_identical(grid_points(empirical_grid(smooth, y, snap = TRUE)),
                   grid_points(empirical_grid(smooth, y)))
  tied <- empirical_grid(rep(x, 3), rep(1:10, 3), snap = TRUE)
  expect_identical(grid_points(tied)$u, c(0.3, 0.5, 0.9))
  # The tied grid warns for a quantity of a continuous latent pair; the
  # snapped one, and the sample's own margins, do not.
  old <- options(vantrelo.warn_ties = TRUE)
  expect_warning(correlation_bounds(empirical_grid(rep(x, 3), rep(1:10, 3)), "norm"),
                 class = "vantrelo_inside_ties")
  expect_warning(association_bounds(empirical_grid(rep(x, 3), rep(1:10, 3))),
                 class = "vantrelo_inside_ties")
  expect_no_warning(correlation_bounds(tied, "norm"))
  expect_no_warning(correlation_bounds(empirical_grid(rep(x, 3), rep(1:10, 3))))
  options(old)
})

test_that("a bad item spoils its own row, with one warning naming it", {
  set.seed(6)
  items <- as.data.frame(matrix(sample(1:5, 600, TRUE), 100))
  items$V2 <- pmin(items$V1 + sample(0:1, 100, TRUE), 5)
  spoiled <- items
  spoiled$V3 <- 4
  spoiled$V5 <- NA_real_
  spoiled$V6[1:50] <- NA
  spoiled$V4[51:100] <- NA
  expect_warning(bounds <- correlation_bounds(spoiled, na.rm = TRUE), class = "vantrelo_bad_items")
  clean <- correlation_bounds(items[c(1, 2)])
  expect_identical(bounds$lower[1:2, 1:2], clean$lower)
  expect_true(all(is.na(bounds$lower["V3", -3])) && all(is.na(bounds$upper[-5, "V5"])))
  expect_true(is.na(bounds$lower["V4", "V6"]))
  expect_false(anyNA(bounds$lower[c("V1", "V2"), c("V4", "V6")]))
  expect_identical(nrow(bounds$problems), 10L)
  expect_identical(bounds$columns$problem[c(3, 5)], c("the single value 4", "all values missing"))
  expect_identical(bounds$problems$reason[bounds$problems$item1 == "V4" &
                                            bounds$problems$item2 == "V6"], "no complete pair")
  expect_warning(correlation_bounds(data.frame(a = 1:3, b = 2)), "`b` \\(the single value 2\\)",
                 class = "vantrelo_bad_items")
})

test_that("the data-frame form takes each column's own sample margins", {
  set.seed(8)
  scores <- data.frame(x = round(rexp(80), 1), y = round(rnorm(80), 1), z = rpois(80, 3))
  bounds <- correlation_bounds(scores, margins = "sample", max_categories = 0)
  grid <- empirical_grid(scores$x, scores$y, snap = TRUE)
  expect_equal(bounds$lower["x", "y"], correlation_bounds(grid)[, "lower"], tolerance = 1e-12)
  categories <- correlation_bounds(scores, margins = "sample", numeric_as = "categories")
  whole <- empirical_grid(scores$x, scores$z, u = cumsum(table(scores$x))[-length(table(scores$x))] / 80,
                          v = cumsum(table(scores$z))[-length(table(scores$z))] / 80)
  expect_equal(categories$upper["x", "z"], correlation_bounds(whole)[, "upper"], tolerance = 1e-12)
  # Pearson's correlation of the scores lies within.
  r <- cor(scores)
  expect_true(all((categories$lower <= r + 1e-12 & r <= categories$upper + 1e-12)))
  set.seed(9)
  resampled <- correlation_bounds(scores[1:2], margins = "sample", replicates = 41)
  expect_true(resampled$ci_lower[1, 2] <= resampled$lower[1, 2])
  expect_error(correlation_bounds(table_grid(occupationalStatus), "sample"),
               class = "vantrelo_error_argument")
})

test_that("a matrix of item codes is pointed to the data-frame form", {
  set.seed(10)
  codes <- matrix(sample(1:5, 600, TRUE), 200)
  expect_error(correlation_bounds(codes), "correlation_bounds(as.data.frame(codes))", fixed = TRUE,
               class = "vantrelo_error_grid")
  expect_s3_class(correlation_bounds(as.data.frame(codes)), "item_bounds")
})
