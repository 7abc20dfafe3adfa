# Midpoint sums of the bounds on a fine subgrid: the integrals to about 1e-5.
brute_association <- function(grid, points = 400) {
  t <- (seq_len(points) - 0.5) / points
  u <- rep(t, points)
  v <- rep(t, each = points)
  on_paths <- function(limit) {
    mean(limit(t, t, grid)) + mean(limit(t, 1 - t, grid))
  }
  rbind(spearman_rho = 12 * c(lower = mean(lower_limit(u, v, grid)),
                              upper = mean(upper_limit(u, v, grid))) - 3,
        gini_gamma = 4 * c(on_paths(lower_limit), on_paths(upper_limit)) - 2)
}

copulas <- list(
  independence = list(C = function(u, v) u * v, rho = 0, gamma = 0, tau = 0),
  upper_limit = list(C = function(u, v) pmin(u, v), rho = 1, gamma = 1, tau = 1),
  lower_limit = list(C = function(u, v) pmax(u + v - 1, 0), rho = -1, gamma = -1, tau = -1),
  # Farlie-Gumbel-Morgenstern: rho = theta / 3, gamma = 4 theta / 15,
  # tau = 2 theta / 9.
  fgm = list(C = function(u, v) u * v * (1 + 0.9 * (1 - u) * (1 - v)), rho = 0.3, gamma = 0.24,
             tau = 0.2),
  # Clayton with theta = 2: tau = theta / (theta + 2), rho and gamma by
  # numerical integration.
  clayton = list(C = function(u, v) (pmax(u, 1e-300)^-2 + pmax(v, 1e-300)^-2 - 1)^-0.5,
                 rho = NA, gamma = NA, tau = 0.5)
)

test_that("association_bounds() integrates the pointwise bounds exactly", {
  set.seed(21)
  for (name in names(copulas)) {
    C <- copulas[[name]]$C
    for (borders in c(FALSE, TRUE)) {
      u <- sort(unique(c(runif(sample(2:6, 1)), if (borders) c(0, 1))))
      v <- sort(unique(c(runif(sample(2:6, 1)), if (borders) 1)))
      grid <- value_grid(u, v, C)
      bounds <- association_bounds(grid)
      label <- paste(name, if (borders) "with border grid points")
      expect_identical(dimnames(bounds), list(c("spearman_rho", "gini_gamma", "blomqvist_beta",
                                                "kendall_tau"), c("lower", "upper")))
      expect_equal(bounds[1:2, ], brute_association(grid), tolerance = 1e-4, label = label)
      expect_identical(bounds[3, ], 4 * c(lower = lower_limit(0.5, 0.5, grid)[1, 1],
                                          upper = upper_limit(0.5, 0.5, grid)[1, 1]) - 1)
      # The copula's own measures lie within the bounds.
      rho <- copulas[[name]]$rho
      gamma <- copulas[[name]]$gamma
      if (is.na(rho)) {
        inner <- function(f) integrate(Vectorize(f), 0, 1, rel.tol = 1e-10)$value
        rho <- 12 * inner(function(a) integrate(function(b) C(a, b), 0, 1,
                                               rel.tol = 1e-10)$value) - 3
        gamma <- 4 * (inner(function(t) C(t, t)) + inner(function(t) C(t, 1 - t))) - 2
      }
      beta <- 4 * C(0.5, 0.5) - 1
      truth <- c(rho, gamma, beta, copulas[[name]]$tau)
      expect_true(all(bounds[, "lower"] <= truth + 1e-12 & truth <= bounds[, "upper"] + 1e-12),
                  label = label)
    }
  }
})

test_that("a finer grid gives nested bounds that close in on the measure", {
  C <- copulas$fgm$C
  widths <- NULL
  previous <- NULL
  for (points in list((1:4) / 5, (1:9) / 10, (1:19) / 20)) {
    bounds <- association_bounds(value_grid(points, points, C))
    if (!is.null(previous)) {
      expect_true(all(bounds[, "lower"] >= previous[, "lower"] - 1e-12 &
                        bounds[, "upper"] <= previous[, "upper"] + 1e-12))
    }
    previous <- bounds
    widths <- rbind(widths, bounds[1:2, "upper"] - bounds[1:2, "lower"])
  }
  expect_true(all(widths[3, ] < widths[1, ] / 3))
  # A grid that leaves nothing open: the comonotone copula known on a grid
  # with 0 and 1 in both margins still leaves the diagonal cells free, but
  # the countermonotone one known everywhere on a fine grid gives -1.
  expect_equal(association_bounds(value_grid(c(0, 0.5, 1), c(0, 0.5, 1), pmin))[3, ],
               c(lower = 1, upper = 1))
  fine <- (0:50) / 50
  countermonotone <- association_bounds(value_grid(fine, fine, function(u, v) pmax(u + v - 1, 0)))
  expect_equal(unname(countermonotone[, "lower"]), rep(-1, 4))
  expect_lt(max(countermonotone[, "upper"] + 1), 0.05)
})

test_that("association_bounds() works on an empirical grid", {
  bounds <- association_bounds(empirical_grid(faithful))
  rho <- cor(faithful, method = "spearman")[1, 2]
  # The sample's rho with ties is that of its checkerboard copula (up to the
  # ties' correction), which the bounds hold.
  expect_true(bounds["spearman_rho", "lower"] < rho && rho < bounds["spearman_rho", "upper"])
})

test_that("association_bounds() and plot_bounds() need a grid that covers the square", {
  q <- c(0.25, 0.5, 0.75)
  good <- value_grid(q, q, function(u, v) u * v)
  covers <- paste0("`grid` must have grid points strictly ascending in [0, 1] and a corner of ",
                   "at least 1, so that every point of the unit square has bounds.")
  layout <- "`grid` must be a value grid: a numeric matrix with at least two rows and two columns."
  changed <- paste0("`grid` is no longer a value grid: its grid points must be strictly ascending, ",
                    "its values not missing and its corner not below the last grid point.")
  cases <- list(
    list(value_grid(q, q, outer(q, q), corner = 0.9), covers),
    list(replace(as.matrix(good), 16, 0.9),
         "`grid` must have a corner (its bottom-right element) of at least 1."),
    list(good[c(2, 1, 3, 4), ],
         "`grid` must have grid points (its last column and last row) strictly ascending in [0, 1]."),
    # A changed grid is a plain matrix, checked in full; a value grid object
    # whose layout was broken behind the class's back is caught all the same.
    list(replace(good, 12, NA),
         "`grid` must have grid points (its last column and last row) strictly ascending in [0, 1]."),
    list(replace(good, 1, NA), "`grid` must hold finite known values; [1, 1] is NA."),
    list(structure(replace(as.matrix(good), 1, NA), class = class(good), checked = TRUE), changed),
    list(replace(as.matrix(good), 1, Inf), "`grid` must hold finite known values; [1, 1] is Inf."),
    list(c(good), layout),
    list(good[1, , drop = FALSE], layout)
  )
  for (case in cases) {
    expect_error(association_bounds(case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
    expect_error(plot_bounds(case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
  }
  # A data frame is a set of items to association_bounds(), never a grid.
  expect_error(plot_bounds(data.frame(good)), layout, fixed = TRUE)
})

# Kendall's tau of both bounds from central differences at the midpoints of
# a fine lattice: 1 - 4 times the mean product of the partial derivatives.
brute_tau <- function(grid, points = 1000, step = 1e-7) {
  t <- (seq_len(points) - 0.5) / points
  u <- rep(t, points)
  v <- rep(t, each = points)
  tau <- function(limit) {
    du <- (limit(u + step, v, grid) - limit(u - step, v, grid)) / (2 * step)
    dv <- (limit(u, v + step, grid) - limit(u, v - step, grid)) / (2 * step)
    1 - 4 * mean(du * dv)
  }
  c(lower = tau(lower_limit), upper = tau(upper_limit))
}

# Frank's copula: tau = 1 - 4 / theta (1 - D1(theta)), D1 the Debye function.
frank <- function(theta) {
  list(C = function(u, v) -log1p(expm1(-theta * u) * expm1(-theta * v) / expm1(-theta)) / theta,
       tau = 1 - 4 / theta * (1 - integrate(function(t) t / expm1(t), 0, theta)$value / theta))
}

test_that("Kendall's tau bounds are the tau of the pointwise bounds and hold the copula's", {
  set.seed(22)
  cases <- c(copulas[c("independence", "fgm", "clayton")],
             list(frank_5 = frank(5), frank_minus_8 = frank(-8)))
  for (name in names(cases)) {
    for (size in c(2, 5)) {
      u <- sort(runif(size))
      v <- sort(runif(size + 1))
      grid <- value_grid(u, v, cases[[name]]$C)
      tau <- association_bounds(grid)["kendall_tau", ]
      label <- sprintf("%s on %d x %d grid points", name, size, size + 1)
      # The lattice misses the kinks by about one lattice step.
      expect_lt(max(abs(tau - brute_tau(grid))), 1e-2, label = label)
      truth <- cases[[name]]$tau
      expect_true(tau[["lower"]] <= truth && truth <= tau[["upper"]], label = label)
    }
  }
  # A finer grid closes in on the copula's tau.
  fine <- association_bounds(value_grid((1:49) / 50, (1:49) / 50, cases$clayton$C))
  expect_lt(abs(fine["kendall_tau", "lower"] - 0.5), 0.05)
  expect_lt(abs(fine["kendall_tau", "upper"] - 0.5), 0.05)
})

test_that("Kendall's tau is NA for values not checked to be a copula's", {
  q <- c(0.25, 0.5, 0.75)
  unchecked <- value_grid(q, q, outer(q, q), check = FALSE)
  expect_identical(association_bounds(unchecked)["kendall_tau", ], c(lower = NA_real_, upper = NA_real_))
  checked <- value_grid(q, q, outer(q, q))
  expect_false(anyNA(association_bounds(checked)))
  expect_identical(association_bounds(as.matrix(checked)), association_bounds(checked))
})
