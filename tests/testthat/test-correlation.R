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
  expect_identical(names(bounds), c("lower", "upper", "pairs", "columns"))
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
  expect_equal(cut$upper["a", "c"],
               correlation_bounds(empirical_grid(items$a, items$c, na.rm = TRUE), "norm")[, "upper"])
  expect_identical(cut$columns$grid[c(1, 2)],
                   c("quantiles at 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9",
                     "categories: every distinct value a class"))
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
  expect_identical(names(all), c("lower", "upper", "ci_lower", "ci_upper", "pairs", "columns"))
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
    list(list(data.frame(a = 1:3, b = 2)), "`b` takes the single value 2 in the complete pairs: no dependence can be bounded."),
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
