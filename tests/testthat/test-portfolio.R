# Portfolios of d risks: bounds from the margins alone by rearrangement,
# checked against closed forms and an independent rearrangement, and from
# pairwise grids by linear programs, checked against an independent program
# and a sample's own VaR.

pareto <- function(theta) {
  list(p = function(x) 1 - (1 + pmax(x, 0))^-theta, q = function(p) (1 - p)^(-1 / theta) - 1)
}

# The dual bound computed here from closed-form integrals of 1 - F:
# Pareto(theta) and the standard lognormal.
dual_by_hand <- function(alpha, d, excess, lowest = 0) {
  D <- function(s) {
    ratio <- function(t) d * excess(t, s - (d - 1) * t) / (s - d * t)
    ts <- seq(lowest, s / d, length.out = 400)[-400]
    k <- which.min(vapply(ts, ratio, 0))
    stats::optimize(ratio, c(ts[max(k - 1, 1)], ts[min(k + 1, 399)]), tol = 1e-12)$objective
  }
  stats::uniroot(function(s) D(s) - (1 - alpha), c(1, 1e4), tol = 1e-12)$root
}
pareto_excess <- function(theta) {
  function(a, b) ((1 + a)^(1 - theta) - (1 + b)^(1 - theta)) / (theta - 1)
}
lognormal_excess <- function(a, b) {
  # E[min(X, c)] of the standard lognormal.
  truncated <- function(c) exp(0.5) * pnorm(log(c) - 1) + c * (1 - pnorm(log(c)))
  truncated(b) - truncated(a)
}

test_that("the worst VaR of identical risks is the dual bound, the rearrangement just below", {
  cases <- list(
    list(margins = pareto(2), d = 3, excess = pareto_excess(2)),
    list(margins = pareto(3), d = 5, excess = pareto_excess(3)),
    list(margins = "lnorm", d = 4, excess = lognormal_excess)
  )
  for (case in cases) {
    N <- 4000
    b <- quantile_bounds(0.99, case$margins, weights = rep(1, case$d),
                         resolution = c(rearrangement = N))
    dual <- dual_by_hand(0.99, case$d, case$excess)
    expect_equal(b[[1, "upper"]], dual, tolerance = 1e-7, label = paste("d =", case$d))
    expect_identical(attr(b, "outer")[[1, "upper"]], "dual bound")
    # The rearrangement from below is reached by a dependence, so at most
    # the bound, and short of it by about d / N.
    expect_lte(b[[1, "upper_attained"]], dual)
    expect_lt((dual - b[[1, "upper_attained"]]) / dual, case$d / N)
  }
})

test_that("the best VaR of Pareto risks is the quantile of one of them", {
  # Pareto(2) at 0.99: q = 9, beyond every sum of lower-tail means.
  for (d in c(3, 8)) {
    b <- quantile_bounds(0.99, pareto(2), weights = rep(1, d),
                         resolution = c(rearrangement = 3000))
    expect_equal(b[[1, "lower"]], 9)
    expect_gte(b[[1, "lower_attained"]], 9)
    expect_lt(b[[1, "lower_attained"]], 9 + 0.02)
  }
})

# A rearrangement written here: a random start, each column ordered
# against the others' sum by rank, until nothing changes.
rearrange_by_hand <- function(X, objective) {
  X <- apply(X, 2, sample)
  repeat {
    before <- X
    for (j in seq_len(ncol(X))) {
      others <- rowSums(X[, -j, drop = FALSE])
      X[, j] <- sort(X[, j], decreasing = TRUE)[rank(others, ties.method = "first")]
    }
    if (identical(before, X)) break
  }
  objective(rowSums(X))
}

test_that("the rearrangement agrees with an independent one on mixed margins", {
  set.seed(3)
  sample_margin <- rgamma(500, 2)
  margins <- list("exp", list("unif", list(min = 0, max = 3)), sample_margin,
                  list("gamma", list(shape = 0.5)))
  quantiles <- list(qexp, function(p) qunif(p, 0, 3),
                    function(p) quantile(sample_margin, p, type = 1, names = FALSE),
                    function(p) qgamma(p, 0.5))
  N <- 400
  a <- 0.95
  b <- quantile_bounds(a, margins, resolution = c(rearrangement = N), tol = 1e-12)
  worst <- sapply(quantiles, function(q) q(a + (1 - a) * (seq_len(N) - 1) / N))
  best <- sapply(quantiles, function(q) q(a * seq_len(N) / N))
  by_hand <- c(worst = rearrange_by_hand(worst, min), best = rearrange_by_hand(best, max))
  expect_equal(b[[1, "upper_attained"]], by_hand[["worst"]], tolerance = 2e-3)
  expect_equal(b[[1, "lower_attained"]], by_hand[["best"]], tolerance = 2e-3)
  # The outer ends are the dual bounds, on the risks and on their
  # reflections, which hold for every dependence.
  expect_identical(attr(b, "outer")[[1, "upper"]], "dual bound")
  expect_gt(b[[1, "upper"]], b[[1, "upper_attained"]])
  expect_lt(b[[1, "lower"]], b[[1, "lower_attained"]])
})

test_that("the worst ES is the comonotone one and the best at least the mean", {
  set.seed(4)
  x <- data.frame(a = rnorm(50), b = rexp(50), c = runif(50))
  b <- shortfall_bounds(0.9, x)
  comonotone <- rowSums(apply(x, 2, sort))
  expect_equal(b[[1, "upper"]], mean(sort(comonotone)[46:50]))
  expect_equal(b[[1, "upper_attained"]], b[[1, "upper"]])
  expect_gte(b[[1, "lower"]], sum(colMeans(x)) - 1e-12)
  expect_lte(b[[1, "lower"]], b[[1, "lower_attained"]])
  # Each rearrangement of the rows is a dependence: its ES lies inside.
  shuffled <- rowSums(apply(x, 2, sample))
  expect_gte(mean(sort(shuffled)[46:50]), b[[1, "lower"]])
})

test_that("the loss is the sum with the weights reversed, and a symmetric margin reflects onto itself", {
  m <- list("norm", "exp", list("t", list(df = 5)))
  w <- c(0.5, -1, 2)
  one <- function(f, weights, loss) {
    unclass(f(c(0.95, 0.99), m, weights = weights, loss = loss,
              resolution = c(rearrangement = 500)))[, 1:5]
  }
  for (f in list(quantile_bounds, shortfall_bounds)) {
    expect_equal(one(f, w, TRUE), one(f, -w, FALSE))
  }
  norms <- list("norm", "norm", "norm")
  # The same columns up to rounding, which may steer the sweeps apart by
  # about d / N of the scale.
  plain <- quantile_bounds(0.99, norms, weights = c(1, 1, 1),
                           resolution = c(rearrangement = 2000))
  reflected <- quantile_bounds(0.99, norms, weights = c(1, -1, 1),
                               resolution = c(rearrangement = 2000))
  expect_equal(unclass(plain)[, 1:5], unclass(reflected)[, 1:5], tolerance = 3 / 2000)
  expect_true(attr(quantile_bounds(0.99, norms, weights = c(1, 1, 1), loss = TRUE,
                                   resolution = c(rearrangement = 100)), "loss"))
})

test_that("the methods say what the numbers are", {
  b <- quantile_bounds(c(0.9, 0.99), "exp", weights = c(1, 1, 1), loss = TRUE,
                       resolution = c(rearrangement = 200))
  expect_output(print(b), "Value-at-Risk of the loss")
  expect_output(print(summary(b)), "method rearrangement; dependence: margins alone")
  table <- as.data.frame(b)
  expect_named(table, c("alpha", "lower", "upper", "lower_attained", "upper_attained",
                        "lower_is", "upper_is"))
  expect_true(attr(b, "loss"))
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  expect_identical(plot(b), b)
  drawn <- plot_portfolio_bounds("exp", weights = c(1, 1, 1), alpha = 0.9, n = 5,
                                 resolutions = c(rearrangement = 200))
  expect_true(all(drawn$margins_only[, "lower"] <= drawn$margins_only[, "upper"]))
})

test_that("arguments and grids that cannot be bounded are refused", {
  g <- value_grid(0.5, 0.5, matrix(0.3))
  other <- value_grid(0.4, 0.5, matrix(0.25))
  five <- stats::setNames(rep(list(g), 10), apply(utils::combn(5, 2), 2, paste, collapse = "-"))
  errors <- list(
    list(quote(quantile_bounds(1, "exp", weights = c(1, 1))), "vantrelo_error_argument"),
    list(quote(quantile_bounds(0.9, "exp", weights = c(1, 0, 1))), "vantrelo_error_argument"),
    list(quote(quantile_bounds(0.9, "exp")), "vantrelo_error_argument"),
    list(quote(quantile_bounds(0.9, "exp", weights = c(1, 1), resolution = c(rows = 5))),
         "vantrelo_error_argument"),
    list(quote(quantile_bounds(0.9, "exp", weights = rep(1, 5), dependence = five)),
         "vantrelo_error_argument"),
    list(quote(quantile_bounds(0.9, "exp", weights = rep(1, 3),
                               dependence = list("1-2" = g, "1-3" = other))),
         "vantrelo_error_grid"),
    list(quote(quantile_bounds(0.9, "exp", weights = rep(1, 3), method = "lattice")),
         "vantrelo_error_argument")
  )
  for (case in errors) expect_error(eval(case[[1]]), class = case[[2]])
  expect_error(quantile_bounds(0.9, "exp", weights = rep(1, 5), dependence = five),
               "margins alone")
  expect_error(quantile_bounds(0.9, "exp", weights = rep(1, 3),
                               dependence = list("1-2" = g, "1-3" = other)),
               "pair 1-3")
  skip_if_not_installed("Rglpk")
  # Each pair may be comonotone, but U1 = U2, U2 = U3 and U1 = 1 - U3 cannot
  # all hold: no copula of the three takes these values together.
  up <- value_grid(0.5, 0.5, matrix(0.5))
  down <- value_grid(0.5, 0.5, matrix(0))
  expect_error(quantile_bounds(0.9, "unif", weights = rep(1, 3),
                               dependence = list("1-2" = up, "2-3" = up, "1-3" = down)),
               class = "vantrelo_error_grid")
})

test_that("the lattice's outer bounds are those of an independent program", {
  skip_if_not_installed("Rglpk")
  # Uniform risks whose pairs all have C(1/2, 1/2) = 0.3, on the lattice of
  # quarters: 64 cells, uniform slabs, each pair's four blocks.
  g <- value_grid(0.5, 0.5, matrix(0.3))
  s <- c(0.9, 1.6, 2.2)
  b <- distribution_bounds(s, "unif", weights = rep(1, 3),
                           dependence = list("1-2" = g, "1-3" = g, "2-3" = g),
                           resolution = c(lattice = 4, tail = 0, subcells = 2))
  cells <- as.matrix(expand.grid(1:4, 1:4, 1:4))
  rows <- list()
  for (j in 1:3) for (k in 1:4) rows[[length(rows) + 1]] <- list(cells[, j] == k, 0.25)
  blocks <- rbind(c(0.3, 0.2), c(0.2, 0.3))
  for (pair in list(c(1, 2), c(1, 3), c(2, 3))) {
    for (I in 1:2) for (J in 1:2) {
      inside <- (cells[, pair[1]] > 2) + 1 == I & (cells[, pair[2]] > 2) + 1 == J
      rows[[length(rows) + 1]] <- list(inside, blocks[I, J])
    }
  }
  A <- t(sapply(rows, function(r) as.double(r[[1]])))
  rhs <- sapply(rows, `[[`, 2)
  solve <- function(objective, max) {
    Rglpk::Rglpk_solve_LP(objective, A, rep("==", length(rhs)), rhs, max = max)$optimum
  }
  # The programs' ends, intersected with those of the margins alone.
  alone <- portfolio_bounds(s, "unif", rep(1, 3), resolutions = c(rearrangement = 100))
  for (k in seq_along(s)) {
    top <- rowSums(cells) / 4
    bottom <- rowSums(cells - 1) / 4
    expect_equal(b[[k, "lower"]], max(solve(as.double(top <= s[k]), FALSE), alone[[k, "lower"]]),
                 tolerance = 1e-9)
    expect_equal(b[[k, "upper"]], min(solve(as.double(bottom <= s[k]), TRUE), alone[[k, "upper"]]),
                 tolerance = 1e-9)
  }
  expect_true(all(b[, "lower"] <= b[, "lower_attained"] & b[, "upper_attained"] <= b[, "upper"]))
  # The attained values lie on the safe side of the checkerboard copulas'
  # own extremes, found here with each cell's exact share of S <= s (the
  # Irwin-Hall law of three uniforms), and close in on them as the
  # sub-cells shrink.
  fine <- distribution_bounds(s, "unif", weights = rep(1, 3),
                              dependence = list("1-2" = g, "1-3" = g, "2-3" = g),
                              resolution = c(lattice = 4, tail = 0, subcells = 8))
  irwin_hall <- function(x) {
    x <- pmin(pmax(x, 0), 3)
    rowSums(sapply(0:3, function(k) (-1)^k * choose(3, k) * pmax(x - k, 0)^3)) / 6
  }
  for (k in seq_along(s)) {
    share <- irwin_hall((s[k] - rowSums(cells - 1) / 4) * 4)
    least <- solve(share, FALSE)
    most <- solve(share, TRUE)
    expect_gte(fine[[k, "lower_attained"]], least - 1e-9)
    expect_lte(fine[[k, "upper_attained"]], most + 1e-9)
    expect_lt(fine[[k, "lower_attained"]] - least, 0.04)
    expect_lt(most - fine[[k, "upper_attained"]], 0.04)
    expect_lte(fine[[k, "lower_attained"]], b[[k, "lower_attained"]] + 1e-9)
    expect_gte(fine[[k, "upper_attained"]], b[[k, "upper_attained"]] - 1e-9)
  }
})

test_that("a sample's own VaR lies within the bounds from its pairwise grids and margins", {
  skip_if_not_installed("Rglpk")
  skip_if_instrumented()
  set.seed(5)
  n <- 400
  z <- matrix(rnorm(3 * n), n) %*% chol(matrix(c(1, 0.6, 0.3, 0.6, 1, 0.5, 0.3, 0.5, 1), 3))
  x <- data.frame(exp(z[, 1]), z[, 2], exp(z[, 3] / 2))
  u <- c((1:9) / 10, 0.95, 0.975)
  grids <- pairwise_grids(x, u)
  w <- c(1, 0.5, -1)
  total <- as.matrix(x) %*% w
  alpha <- 0.95
  truth <- quantile(total, alpha, type = 1, names = FALSE)
  both <- quantile_bounds(alpha, weights = w, dependence = grids,
                          resolution = c(lattice = 5, tail = 1, subcells = 2))
  alone <- quantile_bounds(alpha, x, weights = w, resolution = c(rearrangement = 2000))
  expect_true(both[[1, "lower"]] <= truth && truth <= both[[1, "upper"]])
  expect_true(alone[[1, "lower"]] <= truth && truth <= alone[[1, "upper"]])
  # The grids narrow what the margins alone leave open.
  expect_lt(both[[1, "upper"]] - both[[1, "lower"]], alone[[1, "upper"]] - alone[[1, "lower"]])
  shortfall <- shortfall_bounds(alpha, weights = w, dependence = grids,
                                resolution = c(lattice = 5, tail = 1, subcells = 2))
  es <- mean(sort(total)[(n * alpha + 1):n])
  expect_true(shortfall[[1, "lower"]] <= es && es <= shortfall[[1, "upper"]])
})

test_that("four risks take the same programs, with a sample's VaR inside", {
  skip_if_not_installed("Rglpk")
  set.seed(8)
  x <- matrix(rexp(800), 200) %*% matrix(c(1, 0.5, 0, 0, 0, 1, 0.5, 0, 0, 0, 1, 0.5, 0.5, 0, 0, 1), 4)
  b <- quantile_bounds(0.9, weights = c(1, -1, 1, 1), dependence = pairwise_grids(x, 0.5),
                       resolution = c(lattice = 2, tail = 0, subcells = 1))
  truth <- quantile(x %*% c(1, -1, 1, 1), 0.9, type = 1, names = FALSE)
  expect_true(b[[1, "lower"]] <= truth && truth <= b[[1, "upper"]])
  expect_identical(attr(b, "details")$points, rep(3L, 4))
})

test_that("intervals come from resamples drawn once, the same under every plan", {
  skip_if_instrumented()
  set.seed(6)
  x <- matrix(rexp(300), 100)
  set.seed(7)
  grids <- pairwise_grids(x, u = NULL, replicates = 20)
  set.seed(7)
  again <- pairwise_grids(x, u = NULL, replicates = 20)
  expect_identical(grids$draws, again$draws)
  bound <- function() {
    suppressWarnings(quantile_bounds(c(0.9, 0.95), dependence = grids,
                                     resolution = c(rearrangement = 300)))
  }
  lattice <- function() {
    if (!requireNamespace("Rglpk", quietly = TRUE)) return(NULL)
    quantile_bounds(c(0.9, 0.95), weights = c(1, 2, -1),
                    dependence = pairwise_grids(x, c(0.5, 0.9)),
                    resolution = c(lattice = 2, tail = 0, subcells = 2))
  }
  sequential <- bound()
  on_lattice <- lattice()
  expect_true(all(sequential[, "ci_lower"] <= sequential[, "lower"] &
                    sequential[, "upper"] <= sequential[, "ci_upper"]))
  skip_if_not_installed("future")
  old <- future::plan(future::multisession, workers = 2L)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(unclass(bound()), unclass(sequential))
  expect_identical(unclass(lattice()), unclass(on_lattice))
})
