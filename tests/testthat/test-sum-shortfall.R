# Expected shortfall of known laws, from closed forms or from a fine
# quantile grid of S = g(U) when S is a function of one uniform U.
shortfall_of <- function(g, alpha) {
  u <- (seq_len(2e6) - 0.5) / 2e6
  s <- sort(g(u))
  vapply(alpha, function(a) mean(s[u > a]), numeric(1))
}

test_that("the bounds hold the expected shortfall of known copulas at the deciles", {
  skip_if_instrumented()
  d <- (1:9) / 10
  alpha <- c(0.5, 0.9, 0.975, 0.99)
  q <- qnorm(alpha)
  cases <- list(
    list("comonotone, normal", function(u, v) pmin(u, v), "norm", 2 * dnorm(q) / (1 - alpha)),
    list("comonotone, exponential", function(u, v) pmin(u, v), "exp", 2 * (1 - log(1 - alpha))),
    list("countermonotone, normal", function(u, v) pmax(u + v - 1, 0), "norm", 0 * alpha),
    list("countermonotone, exponential", function(u, v) pmax(u + v - 1, 0), "exp",
         shortfall_of(function(u) -log(u) - log(1 - u), alpha)),
    list("independence, normal", function(u, v) u * v, "norm", sqrt(2) * dnorm(q) / (1 - alpha)),
    list("independence, exponential", function(u, v) u * v, "exp", local({
      v <- qgamma(alpha, 2)
      (v^2 + 2 * v + 2) * exp(-v) / (1 - alpha)
    }))
  )
  for (case in cases) {
    bounds <- shortfall_bounds(alpha, case[[3]], value_grid(d, d, case[[2]]))
    expect_identical(colnames(bounds), c("alpha", "lower", "upper"))
    expect_true(all(bounds[, "lower"] <= case[[4]] + 1e-6 & case[[4]] <= bounds[, "upper"] + 1e-6),
                label = case[[1]])
    expect_true(all(attr(bounds, "integration_error") < 0.02), label = case[[1]])
  }
  # Negative weights: the loss of a long position in two comonotone normal
  # risks has the same law as their sum.
  loss <- shortfall_bounds(0.975, "norm", value_grid(d, d, pmin), weights = c(-1, -1))
  truth <- 2 * dnorm(qnorm(0.975)) / 0.025
  expect_lte(loss[, "lower"], truth)
  expect_equal(loss[, "upper"], truth, tolerance = 1e-8, ignore_attr = TRUE)
})

test_that("a discrete case computed by hand", {
  # X and Y each 0 or 1 with probability 1/2 and P(X = 0, Y = 0) = 0.3: the
  # grid pins the law of S down (0.3, 0.4, 0.3 on 0, 1, 2), whose expected
  # shortfall is 2 at 80% and (0.3 * 2 + 0.2 * 1) / 0.5 = 1.6 at 50%.
  grid <- value_grid(0.5, 0.5, 0.3)
  bounds <- shortfall_bounds(c(0.5, 0.8), c(0, 1), grid)
  expect_true(all(bounds[, "lower"] <= c(1.6, 2) + 1e-9 & c(1.6, 2) <= bounds[, "upper"] + 1e-9))
  expect_equal(unname(bounds[, "upper"]), c(1.6, 2), tolerance = 1e-6)
  # The difference X - Y is -1, 0, 1 with probabilities 0.2, 0.6, 0.2.
  spread <- shortfall_bounds(0.5, c(0, 1), grid, weights = c(1, -1))
  expect_true(spread[, "lower"] <= 0.4 + 1e-9 && 0.4 <= spread[, "upper"] + 1e-9)
})

test_that("the arguments are checked, and replicates give intervals", {
  skip_if_instrumented()
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  expect_error(shortfall_bounds(1, "norm", grid), "`alpha` must be", class = "vantrelo_error_argument")
  expect_error(shortfall_bounds(0.9, dependence = grid), "`margins` must be given", class = "vantrelo_error_argument")
  expect_error(shortfall_bounds(0.9, "norm", grid, tol = 2), "`tol` must be",
               class = "vantrelo_error_argument")
  expect_error(shortfall_bounds(0.9, "norm", grid, interval = "all"), "`interval` must be")
  set.seed(3)
  x <- rnorm(200)
  y <- x + rnorm(200)
  sample_grid <- empirical_grid(x, y, replicates = 50)
  bounds <- shortfall_bounds(c(0.9, 0.975), list(x, y), sample_grid)
  expect_identical(colnames(bounds), c("alpha", "lower", "upper", "ci_lower", "ci_upper"))
  expect_true(all(bounds[, "ci_lower"] <= bounds[, "lower"] &
                    bounds[, "upper"] <= bounds[, "ci_upper"]))
  set <- shortfall_bounds(0.975, list(x, y), sample_grid, interval = "set")
  expect_identical(colnames(set), c("alpha", "lower", "upper", "cs_lower", "cs_upper"))
  expect_identical(colnames(shortfall_bounds(0.975, list(x, y), sample_grid,
                                             interval = "none")),
                   c("alpha", "lower", "upper"))
  # The sample's own expected shortfall lies within the bounds of its grid.
  s <- sort(x + y)
  own <- c(mean(s[181:200]), mean(s[196:200]))
  expect_true(all(bounds[, "lower"] <= own & own <= bounds[, "upper"]))
})

# The most expected shortfall over the masses of every cell of a lattice,
# written from the dual form: variables m (cell masses) and z (weights),
# lattice rows and columns holding their widths, the sums below and to the
# left of each grid point the known values, 0 <= z <= m / (1 - a), sum z = 1.
# With uniform margins S = U + V; the largest value on each cell bounds the
# most from above, the mean on each cell gives a value some copula reaches.
full_shortfall_program <- function(q, C, a, points) {
  known <- list(u = q, v = q, values = outer(q, q, C))
  n <- length(points) - 1
  cell <- expand.grid(k = seq_len(n), l = seq_len(n))
  cells <- nrow(cell)
  rows <- list()
  rhs <- numeric()
  add <- function(row, value) {
    rows[[length(rows) + 1]] <<- row
    rhs <<- c(rhs, value)
  }
  for (k in seq_len(n)) add(c(as.numeric(cell$k == k), numeric(cells)), diff(points)[k])
  for (l in seq_len(n)) add(c(as.numeric(cell$l == l), numeric(cells)), diff(points)[l])
  for (i in seq_along(known$u)) for (j in seq_along(known$v)) {
    add(c(as.numeric(points[cell$k + 1] <= known$u[i] + 1e-12 &
                       points[cell$l + 1] <= known$v[j] + 1e-12), numeric(cells)),
        known$values[i, j])
  }
  add(c(numeric(cells), rep(1, cells)), 1)
  equalities <- length(rhs)
  for (c in seq_len(cells)) {
    row <- numeric(2 * cells)
    row[c] <- -1
    row[cells + c] <- 1 - a
    add(row, 0)
  }
  A <- do.call(rbind, rows)
  dir <- c(rep("==", equalities), rep("<=", cells))
  largest <- points[cell$k + 1] + points[cell$l + 1]
  middle <- (points[cell$k] + points[cell$k + 1] + points[cell$l] + points[cell$l + 1]) / 2
  solve <- function(objective) {
    Rglpk::Rglpk_solve_LP(c(numeric(cells), objective), A, dir, rhs, max = TRUE)$optimum
  }
  c(outer = solve(largest), inner = solve(middle))
}

test_that("the sharp upper end agrees with the full program over every cell", {
  skip_if_instrumented()
  skip_if_not_installed("Rglpk")
  q <- (1:3) / 4
  clayton <- function(u, v) pmax(u^-2 + v^-2 - 1, 0)^(-1 / 2)
  grid <- value_grid(q, q, clayton)
  for (a in c(0.8, 0.95)) {
    sharp <- shortfall_bounds(a, "unif", grid, method = "sharp", resolution = c(sharp = 16))
    full <- full_shortfall_program(q, clayton, a, seq(0, 1, length.out = 49))
    # Both bracket the same most expected shortfall.
    expect_lte(sharp[, "upper_attained"], full[["outer"]] + 1e-7)
    expect_lte(full[["inner"]], sharp[, "upper"] + 1e-7)
    expect_lt(sharp[, "upper"] - sharp[, "upper_attained"], 0.05)
  }
})

test_that("the sharp bounds lie within the fast ones and hold the truth", {
  skip_if_instrumented()
  skip_if_not_installed("Rglpk")
  d <- (1:4) / 5
  alpha <- c(0.9, 0.975)
  q <- qnorm(alpha)
  gamma_tail <- local({
    v <- qgamma(alpha, 2)
    (v^2 + 2 * v + 2) * exp(-v) / (1 - alpha)
  })
  # The comonotone copula has the most expected shortfall of all and the
  # countermonotone one of normal risks none: there the truth is an end.
  cases <- list(
    list("independence, normal", function(u, v) u * v, "norm", sqrt(2) * dnorm(q) / (1 - alpha), TRUE),
    list("independence, exponential", function(u, v) u * v, "exp", gamma_tail, TRUE),
    list("comonotone, normal", function(u, v) pmin(u, v), "norm", 2 * dnorm(q) / (1 - alpha), FALSE),
    list("countermonotone, normal", function(u, v) pmax(u + v - 1, 0), "norm", 0 * alpha, FALSE)
  )
  for (case in cases) {
    grid <- value_grid(d, d, case[[2]])
    fast <- shortfall_bounds(alpha, case[[3]], grid)
    sharp <- shortfall_bounds(alpha, case[[3]], grid, method = "sharp",
                              resolution = c(sharp = 40))
    truth <- case[[4]]
    expect_identical(colnames(sharp),
                     c("alpha", "lower", "upper", "lower_attained", "upper_attained"))
    expect_true(all(fast[, "lower"] <= sharp[, "lower"] & sharp[, "lower"] <= truth + 1e-6 &
                      truth <= sharp[, "upper"] + 1e-6 & sharp[, "upper"] <= fast[, "upper"] &
                      sharp[, "lower"] <= sharp[, "lower_attained"] &
                      sharp[, "upper_attained"] <= sharp[, "upper"]), label = case[[1]])
    if (case[[5]]) {
      expect_true(all(sharp[, "lower_attained"] <= truth & truth <= sharp[, "upper_attained"]),
                  label = case[[1]])
    }
  }
})

test_that("plot_sum_bounds() draws and returns the bounds it drew", {
  skip_if_instrumented()
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  before <- graphics::par("mar")
  drawn <- plot_sum_bounds(grid, "norm", alpha = 0.975, n = 41, xlim = c(-4, 6), ylim = c(0, 1),
                           lwd = 1)
  # The plot region stays as drawn, so that what is added lands on the frame.
  expect_identical(graphics::par("mar"), c(4.2, 4.2, 3, 11))
  expect_equal(graphics::par("usr"), c(-4.4, 6.4, -0.04, 1.04))
  graphics::par(drawn$par)
  expect_identical(graphics::par("mar"), before)
  expect_identical(drawn$bounds$s, seq(-4, 6, length.out = 41))
  expect_identical(as.matrix(drawn$bounds[, c("s", "lower", "upper")]),
                   bare(distribution_bounds(drawn$bounds$s, "norm", grid)))
  expect_identical(drawn$quantile, bare(quantile_bounds(0.975, "norm", grid)))
  expect_equal(drawn$shortfall, bare(shortfall_bounds(0.975, "norm", grid)),
               ignore_attr = "integration_error")
  expect_true(all(drawn$bounds$classical_lower <= drawn$bounds$lower + 1e-12 &
                    drawn$bounds$upper <= drawn$bounds$classical_upper + 1e-12))
  set.seed(1)
  x <- rnorm(100)
  sample_grid <- empirical_grid(x, x + rnorm(100), replicates = 50)
  band <- suppressMessages(plot_sum_bounds(sample_grid, list(x, x), weights = c(1, 1), loss = TRUE,
                                           alpha = NULL, n = 21))
  negated <- suppressMessages(plot_sum_bounds(sample_grid, list(x, x), weights = c(-1, -1),
                                              alpha = NULL, n = 21))
  expect_identical(band$bounds, negated$bounds)
  expect_true(all(band$bounds$ci_lower <= band$bounds$lower &
                    band$bounds$upper <= band$bounds$ci_upper))
  expect_null(band$shortfall)
  expect_error(plot_sum_bounds(grid, "norm", alpha = c(0.9, 0.95)), "`alpha` must be a single",
               class = "vantrelo_error_argument")
  expect_error(plot_sum_bounds(grid, "norm", weights = rbind(c(1, 1), c(1, 2))),
               class = "vantrelo_error_argument")
  expect_error(plot_sum_bounds(grid, "norm", overlay = "a"), "`overlay`",
               class = "vantrelo_error_argument")
})

test_that("plot_sum_bounds() takes a sample grid's own margins, overlays and names the risks", {
  # Tail levels of small samples: the warning of unseen tails is tested in
  # test-margin-methods.R.
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  skip_if_instrumented()
  set.seed(2)
  x <- rnorm(150)
  y <- x + rnorm(150)
  sample_grid <- empirical_grid(x, y, replicates = 41)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  history <- -(x + y) / 2
  expect_message(drawn <- plot_sum_bounds(sample_grid, weights = c(0.5, 0.5), loss = TRUE,
                                          alpha = NULL, n = 21,
                                          overlay = list(history = history, model = pnorm)),
                 "rests on the bounds of all 41 bootstrap replicates")
  s <- drawn$bounds$s
  expect_identical(drawn$bounds$lower,
                   unname(distribution_bounds(s, dependence = sample_grid,
                                              weights = c(0.5, 0.5), loss = TRUE)[, "lower"]))
  # The classical bounds from the grid's own margins.
  expect_identical(drawn$bounds$classical_upper,
                   unname(distribution_bounds(s, list(x, y),
                                              value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v)),
                                              weights = -c(0.5, 0.5))[, "upper"]))
  expect_identical(drawn$overlay, data.frame(s = s, history = ecdf(history)(s), model = pnorm(s)))
  expect_gte(drawn$seconds, 0)
  labels <- vantrelo:::picture_labels(c(0.5, 2), TRUE, vantrelo:::risk_names(list(SMI = x, CAC = y)),
                                      NULL, NULL, NULL)
  expect_identical(labels$main, "Bounds on P(-(0.5 SMI + 2 CAC) <= s)")
  expect_identical(labels$xlab, "s, loss -(0.5 SMI + 2 CAC)")
  expect_identical(vantrelo:::risk_names(list(p = pnorm, q = qnorm)), c("X", "Y"))
})
