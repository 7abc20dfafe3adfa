gaussian_copula <- function(r) {
  function(u, v) {
    mapply(function(a, b) {
      integrate(function(x) dnorm(x) * pnorm((qnorm(b) - r * x) / sqrt(1 - r^2)),
                -Inf, qnorm(a), rel.tol = 1e-12)$value
    }, u, v)
  }
}

# Cases whose sum has a known law, with standard normal margins.
laws <- list(
  independence = list(C = function(u, v) u * v, F = function(s) pnorm(s / sqrt(2))),
  gaussian = list(C = gaussian_copula(0.5), F = function(s) pnorm(s / sqrt(3))),
  comonotone = list(C = function(u, v) pmin(u, v), F = function(s) pnorm(s / 2)),
  countermonotone = list(C = function(u, v) pmax(u + v - 1, 0), F = function(s) as.numeric(s >= 0))
)

# Plain-R cell masses, cell by cell, from the known values and the borders.
cell_mass_oracle <- function(s, u, v, values, qx, py) {
  U <- c(0, u, 1)
  V <- c(0, v, 1)
  C <- rbind(0, cbind(0, values, u), c(0, v, 1))
  lower <- upper <- 0
  for (i in seq_len(length(U) - 1)) for (j in seq_len(length(V) - 1)) {
    mass <- C[i + 1, j + 1] - C[i, j + 1] - C[i + 1, j] + C[i, j]
    if (V[j + 1] <= py(s - qx(U[i + 1]))) lower <- lower + mass
    if (V[j] < py(s - qx(U[i]))) upper <- upper + mass
  }
  c(lower, upper)
}

# The rectangle bounds over the given points, and the classical ones.
rectangle_oracle <- function(s, grid, qx, py, points, classical = FALSE) {
  w <- py(s - qx(points))
  L <- if (classical) pmax(points + w - 1, 0) else lower_limit(points, w, grid)[, 1]
  c(max(L), min(points + w - L))
}

test_that("sum_bounds() holds the true law, at least as tight as each bound", {
  s <- c(-4, -2.5, -1, -0.3, 0, 0.2, 1, 2.5, 4)
  points <- c((1:99) / 100, 1e-4, 1 - 1e-4)
  for (name in names(laws)) {
    for (size in c(5, 10, 20)) {
      u <- (1:(size - 1)) / size
      values <- outer(u, u, laws[[name]]$C)
      grid <- value_grid(u, u, values)
      bounds <- distribution_bounds(s, "norm", grid)
      label <- sprintf("%s copula on a %d-point grid", name, size - 1)
      expect_identical(colnames(bounds), c("s", "lower", "upper"))
      expect_identical(bounds[, "s"], s)
      truth <- laws[[name]]$F(s)
      expect_true(all(bounds[, "lower"] <= truth + 1e-12 & truth <= bounds[, "upper"] + 1e-12),
                  label = label)
      for (k in seq_along(s)) {
        cells <- cell_mass_oracle(s[k], u, u, values, qnorm, pnorm)
        rectangles <- rectangle_oracle(s[k], grid, qnorm, pnorm, points)
        classical <- rectangle_oracle(s[k], grid, qnorm, pnorm, points, classical = TRUE)
        best <- c(max(cells[1], rectangles[1], classical[1]),
                  min(cells[2], rectangles[2], classical[2]))
        expect_true(bounds[k, "lower"] >= best[1] - 1e-12 && bounds[k, "upper"] <= best[2] + 1e-12,
                    label = sprintf("%s, s = %g", label, s[k]))
      }
    }
  }
})

test_that("the width shrinks as the grid refines, towards zero in the body", {
  C <- laws$gaussian$C
  widths <- sapply(c(5, 10, 20, 50), function(size) {
    u <- (1:(size - 1)) / size
    bounds <- distribution_bounds(c(-1, 0, 1), "norm", value_grid(u, u, C))
    max(bounds[, "upper"] - bounds[, "lower"])
  })
  expect_true(all(diff(widths) < 0))
  expect_lt(widths[4], 0.05)
  # Without dependence information beyond the Frechet-Hoeffding limits, the
  # bounds are the classical ones: at s = 0 for standard normal margins,
  # [0, 1] up to the rectangle bound's resolution.
  nearly_free <- value_grid(0.001, 0.001, matrix(1e-6))
  expect_equal(unname(distribution_bounds(0, "norm", nearly_free)[1, 2:3]), c(0, 1),
               tolerance = 2e-3)
})

test_that("sum_bounds() takes the margins of samples", {
  set.seed(31)
  x <- round(rexp(300), 1)
  y <- round(rexp(300), 1)
  grid <- empirical_grid(x, y)
  # Totals between the sums' values, which are multiples of 0.1.
  s <- c(0.55, 1.05, 2.05, 4.05)
  expect_warning(by_functions <- sum_bounds(s, grid, qx = function(p) {
    quantile(x, p, type = 1, names = FALSE)
  }, py = ecdf(y)), class = "vantrelo_deprecated")
  # The samples' atoms are known, and an atom that ends at a cell's edge is
  # not counted beyond it: the same lower bounds, upper ones no wider.
  bounds <- distribution_bounds(s, list(x, y), grid)
  expect_identical(bounds[, "lower"], by_functions[, "lower"])
  expect_true(all(bounds[, "upper"] <= by_functions[, "upper"]))
  # The sample's own law of x + y has a copula that takes the grid's values
  # (its checkerboard copula, with the sample's margins), so the bounds hold
  # it, and the deciles leave them far narrower than [0, 1].
  truth <- vapply(s, function(total) mean(x + y <= total), numeric(1))
  expect_true(all(bounds[, "lower"] <= truth & truth <= bounds[, "upper"]))
  expect_lt(max(bounds[, "upper"] - bounds[, "lower"]), 0.25)
})

test_that("sum_quantile_bounds() holds the true quantiles, on the safe side", {
  alpha <- c(0.01, 0.1, 0.5, 0.9, 0.99)
  u <- (1:19) / 20
  for (name in c("independence", "gaussian", "comonotone")) {
    grid <- value_grid(u, u, laws[[name]]$C)
    q <- quantile_bounds(alpha, "norm", grid)
    expect_identical(colnames(q), c("alpha", "lower", "upper"))
    scale <- c(independence = sqrt(2), gaussian = sqrt(3), comonotone = 2)[[name]]
    truth <- qnorm(alpha) * scale
    expect_true(all(q[, "lower"] <= truth & truth <= q[, "upper"]), label = name)
    # At the lower end the upper distribution bound is still below alpha;
    # at the upper end the lower one has reached it, to rounding.
    expect_true(all(distribution_bounds(q[, "lower"], "norm", grid)[, "upper"] < alpha))
    expect_true(all(distribution_bounds(q[, "upper"], "norm", grid)[, "lower"] >=
                      alpha * (1 - 64 * .Machine$double.eps)))
  }
  # Levels beyond what the grid can certify give infinite bounds.
  grid <- value_grid(0.5, 0.5, matrix(0.25))
  q <- quantile_bounds(c(1e-15, 1 - 1e-15), "norm", grid)
  expect_identical(unname(q[, "lower"][1]), -Inf)
  expect_identical(unname(q[, "upper"][2]), Inf)
})

test_that("sum_bounds() and sum_quantile_bounds() refuse bad input, naming the argument", {
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  bumped <- grid
  bumped[5, 5] <- bumped[5, 5] + 0.02
  cases <- list(
    list(list("0", grid, "norm"), "`s` must be a numeric vector without missing values."),
    list(list(c(0, NA), grid, "norm"), "`s` must be a numeric vector without missing values."),
    list(list(0, bumped, "norm"),
         "No copula takes the values in `grid`: the rectangle [0.5, 0.6] x [0.4, 0.5] would have mass -0.01."),
    list(list(0, replace(grid, 1, 0.5), "norm"),
         "`grid[1, 1]` = 0.5 lies outside the Frechet-Hoeffding limits [0, 0.1] at (0.1, 0.1)."),
    list(list(0, value_grid(d, d, outer(d, d), corner = 0.95), "norm"), "`grid` must have grid points"),
    list(list(0, grid, qx = "qnorm", py = pnorm), "`qx` must be a function, the quantile function of X."),
    list(list(0, grid, qx = qnorm, py = 1), "`py` must be a function, the distribution function of Y."),
    list(list(0, grid, qx = function(p) -p, py = pnorm),
         "`qx` must return non-decreasing numbers for increasing probabilities."),
    list(list(0, grid, qx = function(p) 1, py = pnorm),
         "`qx` must return one number for each of the"),
    list(list(0, grid, qx = function(p) stop("no"), py = pnorm), "`qx` failed on probabilities in [0, 1]: no"),
    list(list(0, grid, qx = qnorm, py = function(x) x), "`py` must return probabilities in [0, 1]."),
    list(list(0, grid, qx = function(p) p, py = function(x) pmin(pmax(0.5 - x, 0), 1)),
         "`py` must be non-decreasing, as a distribution function is."),
    list(list(0, grid, qx = qnorm, py = function(x) "a"), "`py` must return one probability for each of the"),
    list(list(0, grid, "norm", rectangle_resolution = 0),
         "`rectangle_resolution` must be a single number between 1 and 1e6. It is 0.")
  )
  for (case in cases) {
    suppressWarnings(expect_error(do.call(sum_bounds, case[[1]]), case[[2]], fixed = TRUE,
                                  class = "vantrelo_error", label = case[[2]]),
                     classes = "vantrelo_deprecated")
  }
  # NA gives a row of NA (see test-fronts.R).
  for (alpha in list(0, 1, -0.5, "a", numeric())) {
    expect_error(quantile_bounds(alpha, "norm", grid),
                 "`alpha` must be a non-empty numeric vector of levels strictly between 0 and 1.",
                 fixed = TRUE)
  }
  expect_error(quantile_bounds(0.5, "norm", grid, tol = 0),
               "`tol` must be a single number strictly between 0 and 1.", fixed = TRUE)
  expect_identical(dim(distribution_bounds(numeric(), "norm", grid)), c(0L, 3L))
  expect_identical(unname(distribution_bounds(c(-Inf, Inf), "norm", grid)[, 2:3]),
                   matrix(c(0, 1, 0, 1), 2))
})

test_that("the law of a X + b Y lies within the bounds, for every margin form and weight", {
  skip_if_instrumented()
  for (case in sum_cases()) {
    s <- sum_totals(case$margins, case$weights)
    truth <- sum_law(s, case$copula, case$margins, case$weights)
    bounds <- distribution_bounds(s, case$margins$margins, case$grid,
                                  weights = case$weights)
    slack <- if (case$margins$kind == "normal") 1e-9 else 2e-4
    expect_true(all(bounds[, "lower"] <= truth + slack & truth <= bounds[, "upper"] + slack),
                label = case$label)
    # Not the trivial bounds: the grid says something in the body.
    expect_lt(min(bounds[3:4, "upper"] - bounds[3:4, "lower"]), 0.8, label = case$label)
  }
})

test_that("differences of comonotone and countermonotone risks", {
  d <- (1:9) / 10
  s <- c(-3, -0.5, -1e-9, 0, 0.5, 3)
  comonotone <- value_grid(d, d, function(u, v) pmin(u, v))
  countermonotone <- value_grid(d, d, function(u, v) pmax(u + v - 1, 0))
  # X - Y is 0 for comonotone risks: a point mass at 0.
  difference <- distribution_bounds(s, "norm", comonotone, weights = c(1, -1))
  truth <- as.numeric(s >= 0)
  expect_true(all(difference[, "lower"] <= truth + 1e-12 & truth <= difference[, "upper"] + 1e-12))
  # The grid's cells on the diagonal carry all the mass: just below 0 the
  # lower bound, from 0 on the upper bound is exact.
  expect_identical(unname(difference[s < 0, "lower"]), c(0, 0, 0))
  expect_equal(unname(difference[s >= 0, "upper"]), c(1, 1, 1), tolerance = 1e-12)
  # X - Y is 2 X for countermonotone ones.
  spread <- distribution_bounds(s, "norm", countermonotone, weights = c(1, -1))
  expect_true(all(spread[, "lower"] <= pnorm(s / 2) + 1e-12 &
                    pnorm(s / 2) <= spread[, "upper"] + 1e-12))
  # The deciles of the countermonotone copula pin the spread down to within
  # a decile's mass, and exactly at 0, where the grid's symmetry decides.
  expect_lt(max(spread[, "upper"] - spread[, "lower"]), 0.1)
  expect_equal(unname(spread[s == 0, c("lower", "upper")]), c(0.5, 0.5), tolerance = 1e-12)
  # Reversing both weights is the same as reversing the total, up to the
  # event's boundary: P(-X - Y <= s) = 1 - P(X + Y < -s).
  both <- distribution_bounds(s, "norm", countermonotone, weights = c(-1, -1))
  plain <- distribution_bounds(-s, "norm", countermonotone)
  finite <- s != 0 & abs(s) > 1e-6
  expect_equal(both[finite, "lower"], 1 - plain[finite, "upper"], tolerance = 1e-9)
})

test_that("margins in one form agree with the functions they stand for", {
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  s <- c(-2, 0.3, 2)
  expect_identical(bare(distribution_bounds(s, "norm", grid)),
                   suppressWarnings(sum_bounds(s, grid, qx = qnorm, py = pnorm),
                                    classes = "vantrelo_deprecated"))
  set.seed(3)
  x <- round(rnorm(200), 1)
  y <- round(rnorm(200), 1)
  sample_grid <- empirical_grid(x, y)
  expect_identical(bare(distribution_bounds(s, list(x, y), sample_grid)),
                   suppressWarnings(sum_bounds(s, sample_grid, qx = function(p) {
                     quantile(x, p, type = 1, names = FALSE)
                   }, py = ecdf(y)), classes = "vantrelo_deprecated"))
  # Weights scale the margins.
  scaled <- list(list("norm", list(sd = 2)), list("norm", list(sd = 3)))
  expect_equal(bare(distribution_bounds(s, "norm", grid, weights = c(2, 3))),
               bare(distribution_bounds(s, scaled, grid)), tolerance = 1e-12)
})

test_that("wrong margins, weights and methods are refused, saying what to pass", {
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) u * v)
  cases <- list(
    list(list(0, grid, qx = ecdf(1:5), py = ecdf(1:5)),
         paste0("`qx` must be the quantile function of X, not an ecdf() or other step ",
                "function, which is a distribution function; for samples pass them as ",
                "`margins = list(x, y)`, for a distribution list(p = , q = ) or its name.")),
    list(list(0, grid, qx = pnorm, py = pnorm),
         "`qx` must be the quantile function of X, not pnorm(); pass qnorm, or the margins as `margins = \"norm\"`."),
    list(list(0, grid, qx = qexp, py = qexp),
         "`py` must be the distribution function of Y, not qexp(); pass pexp, or the margins as `margins = \"exp\"`."),
    list(list(0, grid, qx = qnorm, py = pnorm, margins = "norm"),
         "Give the margins either as `margins` or as `qx` and `py`, not both."),
    list(list(0, grid), "`margins` must be given: one margin for both risks or a list of two (see margin()); only a grid from empirical_grid() carries its own."),
    list(list(0, grid, margins = ecdf(1:3)), "`margins` must be a margin"),
    list(list(0, grid, margins = list("norm", ecdf(1:3))), "`margins[[2]]` must be a margin"),
    list(list(0, grid, margins = "norm", method = "exact"), "`method` must be \"fast\" or \"sharp\", not \"exact\"."),
    list(list(0, grid, margins = "norm", method = "sharp", resolution = 2.5),
         "`resolution` must be a single whole number between 2 and 10000.")
  )
  for (weights in list(c(1, 0), 1, c(NA, 1), c(Inf, 1), "a", c(1, 2, 3))) {
    cases[[length(cases) + 1]] <- list(list(0, grid, margins = "norm", weights = weights),
                                       "`weights` must be two finite non-zero numbers, the weights of X and Y.")
  }
  for (case in cases) {
    suppressWarnings(expect_error(do.call(sum_bounds, case[[1]]), case[[2]], fixed = TRUE,
                                  label = case[[2]]),
                     classes = "vantrelo_deprecated")
  }
  expect_error(quantile_bounds(0.5, "norm", grid, weights = c(0, 1)),
               "`weights[1]` is 0: a risk of weight zero is no part of the sum", fixed = TRUE)
})

test_that("margins follow the grid; the older forms warn by name and are refused by position", {
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) pmin(u, v) / 2 + u * v / 2)
  s <- c(-1, 0, 1.5)
  expected <- distribution_bounds(s, "norm", grid, resolution = c(rectangle = 300))
  expect_identical(distribution_bounds(s, "norm", grid, resolution = c(rectangle = 300)), expected)
  expect_warning(by_name <- sum_bounds(s, grid, qx = qnorm, py = pnorm, rectangle_resolution = 300),
                 "`qx` and `py` of sum_bounds() are deprecated", fixed = TRUE,
                 class = "vantrelo_deprecated")
  expect_identical(by_name, bare(expected))
  # Before 0.3.0 qx and py came third and fourth: since 0.4.0 that is refused.
  expect_error(sum_bounds(s, grid, qnorm, pnorm, 300), "sum_bounds(s, grid, qx, py) is no longer read",
               fixed = TRUE, class = "vantrelo_error_argument")
  expect_warning(old <- sum_bounds(s, grid, "norm", n = 300),
                 "`n` of sum_bounds() is deprecated; use `rectangle_resolution`", fixed = TRUE,
                 class = "deprecatedWarning")
  expect_identical(old, bare(expected))
  # The resolution reaches the rectangle bound, which is coarser with fewer points.
  single <- value_grid(0.5, 0.5, 0.25)
  coarse <- distribution_bounds(s, "norm", single, resolution = c(rectangle = 1))
  fine <- distribution_bounds(s, "norm", single, resolution = c(rectangle = 1000))
  expect_gt(max(abs(coarse - fine)), 1e-3)
  expect_true(all(coarse[, "lower"] <= fine[, "lower"] + 1e-12))
  expect_true(all(coarse[, "upper"] >= fine[, "upper"] - 1e-12))

  quantiles <- quantile_bounds(c(0.1, 0.9), "norm", grid, tol = 1e-4,
                               resolution = c(rectangle = 300))
  expect_warning(old <- sum_quantile_bounds(c(0.1, 0.9), grid, "norm", n = 300, tol = 1e-4),
                 "`n` of sum_quantile_bounds() is deprecated", fixed = TRUE)
  expect_identical(old, bare(quantiles))
  expect_warning(expect_error(sum_bounds(0, grid, "norm", n = 0),
                              "`n` must be a single number between 1 and 1e6. It is 0.",
                              fixed = TRUE, class = "vantrelo_error_argument"), "deprecated")
})

test_that("tail_points() takes levels of either tail, and `p` by name with a warning", {
  expect_identical(tail_points(0.01), sort(c((1:9) / 10, 0.0025, 0.005, 0.01, 0.025, 0.05)))
  expect_identical(tail_points(0.99), tail_points(0.01))
  expect_identical(tail_points(c(0.975, 0.01), "both"), tail_points(c(0.025, 0.01), "both"))
  expect_warning(old <- tail_points(p = 0.01), "`p` of tail_points() is deprecated", fixed = TRUE,
                 class = "vantrelo_deprecated")
  expect_identical(old, tail_points(0.01))
  for (alpha in list(0, 1, 0.5, NA, "a", numeric())) {
    expect_error(tail_points(alpha), "`alpha` must be", class = "vantrelo_error_argument")
  }
  expect_error(tail_points(0.01, "middle"), "`side` must be", class = "vantrelo_error_argument")
  expect_error(tail_points(0.01, body = 1), "`body` must be", class = "vantrelo_error_argument")
})

test_that("several portfolios in one call equal one call each, and a loss is said as one", {
  d <- (1:9) / 10
  grid <- value_grid(d, d, function(u, v) pmin(u, v) / 2 + u * v / 2)
  set.seed(5)
  x <- rnorm(80)
  sample_grid <- empirical_grid(x, x + rnorm(80), replicates = 20)
  portfolios <- rbind(long = c(1, 1), spread = c(1, -1), tilt = c(0.3, 0.7))
  calls <- list(
    distribution = function(...) sum_bounds(c(-1, 0.5), ...),
    quantile = function(...) sum_quantile_bounds(c(0.9, 0.99), ...),
    shortfall = function(...) sum_shortfall_bounds(c(0.9, 0.975), ..., tol = 0.05)
  )
  for (name in names(calls)) {
    f <- calls[[name]]
    # A sample grid's replicates, for the cheapest of the three.
    cases <- list(list(grid, "norm", FALSE), list(grid, "norm", TRUE))
    if (name == "distribution") cases <- c(cases, list(list(sample_grid, NULL, TRUE)))
    for (case in cases) {
      all <- suppressWarnings(f(case[[1]], case[[2]], weights = portfolios, loss = case[[3]]),
                              classes = "vantrelo_warning_replicates")
      expect_identical(rownames(all), rep(rownames(portfolios), each = 2), label = name)
      expect_identical(attr(all, "weights"), portfolios)
      for (k in seq_len(nrow(portfolios))) {
        one <- suppressWarnings(f(case[[1]], case[[2]], weights = portfolios[k, ], loss = case[[3]]),
                                classes = "vantrelo_warning_replicates")
        expect_identical(unname(all[rownames(all) == rownames(portfolios)[k], ]), unname(one[, ]),
                         label = paste(name, k))
      }
      expect_identical(!is.null(attr(all, "loss")), case[[3]])
    }
    # The loss of a position is the sum with the weights negated, and the loss
    # of a short position is the long position's sum.
    loss <- f(grid, "norm", weights = c(0.5, 2), loss = TRUE)
    expect_match(attr(loss, "loss"), "the loss -(0.5 X + 2 Y)", fixed = TRUE)
    expect_identical(loss[, ], f(grid, "norm", weights = -c(0.5, 2))[, ])
    expect_identical(f(grid, "norm", weights = -c(0.5, 2), loss = TRUE)[, ],
                     f(grid, "norm", weights = c(0.5, 2))[, ])
    expect_output(print(loss), "the loss")
  }
  expect_warning(sum_shortfall_bounds(0.01, grid, "norm"), class = "vantrelo_low_level")
  expect_error(sum_bounds(0, grid, "norm", loss = NA), "`loss` must be TRUE or FALSE",
               class = "vantrelo_error_argument")
  expect_error(sum_bounds(0, grid, "norm", weights = cbind(1, 1, 1)), "`weights` as a matrix",
               class = "vantrelo_error_argument")
  expect_error(sum_quantile_bounds(0.5, grid, "norm", weights = rbind(c(1, 0))), "`weights` as a matrix",
               class = "vantrelo_error_argument")
})

test_that("atoms are counted where they lie: where the grid fixes the law the bounds are the law", {
  # Independence known at the medians of X on {0, 1} and Y on {0, 2}, each
  # value of mass 1/2, fixes the law: X + Y is 0, 1, 2 or 3, each with
  # probability 1/4. Comonotonicity at the medians of two fair coins puts
  # X + Y on 0 and 2, each with probability 1/2: ES at 0.25 is
  # (0.5 * 2) / 0.75 = 4/3, at 0.75 it is 2.
  independent <- list(grid = value_grid(0.5, 0.5, 0.25), margins = list(c(0, 1), c(0, 2)))
  together <- list(grid = value_grid(0.5, 0.5, 0.5), margins = list(c(0, 1, 0, 1), c(0, 1, 1, 0)))
  cases <- list(
    list(independent, sum_bounds, c(-0.5, 0, 1, 2.5, 3), c(0, 0.25, 0.5, 0.75, 1), list()),
    list(together, sum_bounds, c(0, 1, 2), c(0.5, 0.5, 1), list()),
    list(independent, sum_quantile_bounds, c(0.25, 0.5, 0.75, 0.9), c(0, 1, 2, 3), list()),
    list(independent, sum_quantile_bounds, c(0.25, 0.75), c(-2, 0), list(weights = c(1, -1))),
    # The loss -(X + Y) is 0, -1, -2 or -3: its 0.5-quantile is -2.
    list(independent, sum_quantile_bounds, c(0.5, 0.9), c(-2, 0), list(loss = TRUE)),
    list(together, sum_quantile_bounds, c(0.25, 0.5, 0.75), c(0, 0, 2), list()),
    list(together, sum_shortfall_bounds, c(0.25, 0.75), c(4 / 3, 2), list())
  )
  for (case in cases) {
    bounds <- suppressWarnings(do.call(case[[2]], c(list(case[[3]], case[[1]]$grid, case[[1]]$margins),
                                                    case[[5]])), classes = "vantrelo_low_level")
    expect_equal(unname(bounds[, "lower"]), case[[4]], tolerance = 1e-12)
    expect_equal(unname(bounds[, "upper"]), case[[4]], tolerance = 1e-12)
  }
  skip_if_not_installed("Rglpk")
  sharp <- distribution_bounds(c(0, 1, 2.5), independent$margins, independent$grid,
                               method = "sharp", resolution = c(sharp = 10))
  expect_identical(unname(sharp[, c("lower", "upper")]), cbind(c(0.25, 0.5, 0.75), c(0.25, 0.5, 0.75)))
  # The programs by themselves, before the fast bounds tighten them, count an
  # atom ending at a lattice column's left end outside the column too.
  problem <- vantrelo:::sum_problem(independent$grid, NULL, NULL, independent$margins, c(1, 1),
                                    environment())(0)
  programs <- vantrelo:::sharp_bounds(c(0, 1, 2.5), vantrelo:::sharp_setting(
    independent$grid, problem$qx, problem$py, 10))
  expect_equal(unname(programs), matrix(c(0.25, 0.5, 0.75), 3, 4), tolerance = 1e-12)
  # Sharp expected shortfall with a sample's margins, at a level whose tail
  # points would have fallen below 0.
  shortfall <- suppressWarnings(shortfall_bounds(c(0.25, 0.75), together$margins,
                                                 together$grid, method = "sharp",
                                                 resolution = c(sharp = 20)),
                                classes = "vantrelo_low_level")
  expect_equal(unname(shortfall[, -1]), matrix(c(4 / 3, 2), 2, 4), tolerance = 1e-9)
})

test_that("a quantile end with a sample's margins is a value the sum takes", {
  # Tail levels of small samples: the warning of unseen tails is tested in
  # test-margin-methods.R.
  old <- options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(old), add = TRUE)
  set.seed(11)
  x <- round(rnorm(60), 2)
  y <- round(rexp(60), 2)
  grid <- empirical_grid(x, y)
  q <- quantile_bounds(c(0.05, 0.5, 0.95), dependence = grid, weights = c(1, -0.5))
  values <- c(outer(x, -0.5 * y, `+`))
  # The value as the distribution bounds count it, within a few units in
  # the last place of the values added.
  for (end in q[, c("lower", "upper")]) {
    expect_lt(min(abs(values - end)), 16 * .Machine$double.eps * max(abs(c(x, y))))
  }
  # The sample's own law lies within them.
  truth <- vapply(c(0.05, 0.5, 0.95), function(a) quantile(x - 0.5 * y, a, type = 1, names = FALSE),
                  numeric(1))
  expect_true(all(q[, "lower"] <= truth & truth <= q[, "upper"]))
})
