# Coverage of the bootstrap confidence intervals of grids from a sample.
#
# For each design (a population, a sample size, a grid), draws `samples`
# samples, builds each one's grid with `B` bootstrap replicates and records,
# for Spearman's rho (association_bounds()) and for the pointwise bounds at
# five fixed points, the estimated bounds [lower, upper] and the confidence
# interval [ci_lower, ci_upper]. Reports the share of samples whose interval
# holds the population's value and the mean widths of the interval and of
# the estimated bounds.
#
# The population's value: with continuous margins the grid estimates the
# population copula's values at the grid points, so the target is the
# population copula itself: its value at each point, and its Spearman's rho
# (12 times the integral of C, less 3, by numerical integration; 0 for
# independence). With discrete margins (the Poisson pair) the checkerboard
# grid estimates the values of the population's checkerboard copula (the
# multilinear extension of the joint distribution function in the margins'
# probability scale), so the target is that copula: its values at the points
# and its rho, both computed exactly from the joint probabilities on a
# truncated support. In both cases the target is one copula that takes the
# population's values at the grid points, so it lies in the identified set
# whose ends the bounds estimate.
#
# Run from the repository's top folder, with the package installed, e.g.
#   R_LIBS=.lib Rscript bench/coverage.R                 # 500 samples, B = 500
#   R_LIBS=.lib Rscript bench/coverage.R samples=50 B=100 cores=4
#   R_LIBS=.lib Rscript bench/coverage.R large=TRUE      # adds the Poisson pair at n = 1e4
#   R_LIBS=.lib Rscript bench/coverage.R atoms=TRUE only_extra=TRUE
#   R_LIBS=.lib Rscript bench/coverage.R from=/tmp/coverage.rds   # the table of a saved run
# The last runs only the Poisson pair with its grid at the margins' atoms
# (the grid points are the population's F(0), ..., F(3)), at n = 1e3 and 1e4,
# where the checkerboard copula's bootstrap is not valid.
# Each sample has a seed of its own, so the figures do not depend on the
# number of cores.
suppressPackageStartupMessages(library(vantrelo))

settings <- list(samples = 500, B = 500, cores = 12, large = FALSE, atoms = FALSE,
                 only_extra = FALSE, from = "",
                 output = file.path(tempdir(), "coverage.rds"))
for (argument in commandArgs(trailingOnly = TRUE)) {
  parts <- strsplit(argument, "=", fixed = TRUE)[[1]]
  if (length(parts) != 2 || !parts[1] %in% names(settings)) {
    stop(sprintf("Unknown argument '%s'; use name=value with a name among %s.",
                 argument, paste(names(settings), collapse = ", ")))
  }
  settings[[parts[1]]] <- if (is.character(settings[[parts[1]]])) parts[2] else
    methods::as(parts[2], class(settings[[parts[1]]]))
}

# The populations: a sampler of n pairs and the copula whose values the grid
# estimates, C(u, v).
clayton_theta <- 2
frank_theta <- -5
poisson_means <- c(1, 1, 1)  # X = Z1 + Z3, Y = Z2 + Z3

clayton <- function(u, v) (u^-clayton_theta + v^-clayton_theta - 1)^(-1 / clayton_theta)
frank <- function(u, v) {
  -log(1 + (exp(-frank_theta * u) - 1) * (exp(-frank_theta * v) - 1) /
         (exp(-frank_theta) - 1)) / frank_theta
}
# By the conditional distribution of the second coordinate given the first.
draw_clayton <- function(n) {
  u <- runif(n)
  w <- runif(n)
  cbind(u, (u^-clayton_theta * (w^(-clayton_theta / (1 + clayton_theta)) - 1) + 1)^(-1 / clayton_theta))
}
draw_frank <- function(n) {
  u <- runif(n)
  w <- runif(n)
  cbind(u, -log(1 + w * (exp(-frank_theta) - 1) / (w + (1 - w) * exp(-frank_theta * u))) /
          frank_theta)
}
draw_independence <- function(n) cbind(runif(n), runif(n))
draw_poisson <- function(n) {
  z <- matrix(rpois(3 * n, poisson_means), 3)
  cbind(z[1, ] + z[3, ], z[2, ] + z[3, ])
}

# The Poisson pair's joint probabilities on 0..top in both coordinates
# (the rest has probability below 1e-15), its margins and its checkerboard
# copula.
poisson_support <- 0:30
poisson_joint <- Reduce(`+`, lapply(poisson_support, function(k) {
  dpois(k, poisson_means[3]) *
    outer(dpois(poisson_support - k, poisson_means[1]), dpois(poisson_support - k, poisson_means[2]))
}))
poisson_margins <- list(x = c(0, cumsum(rowSums(poisson_joint))),
                        y = c(0, cumsum(colSums(poisson_joint))))
# Each atom's share below u: the checkerboard spreads it uniformly over its
# step of the distribution function.
atom_shares <- function(steps, u) {
  lo <- steps[-length(steps)]
  hi <- steps[-1]
  below <- outer(u, lo, "-") / rep(hi - lo, each = length(u))
  # An atom too small for the scale of the distribution function (far in
  # the tail) is a step of width 0.
  below[, hi == lo] <- outer(u, lo[hi == lo], ">=")
  pmin(pmax(below, 0), 1)
}
poisson_checkerboard <- function(u, v) {
  rowSums((atom_shares(poisson_margins$x, u) %*% poisson_joint) *
            atom_shares(poisson_margins$y, v))
}

integrated_rho <- function(C) {
  inner <- function(u) vapply(u, function(a) {
    integrate(function(v) C(a, v), 0, 1, rel.tol = 1e-10)$value
  }, numeric(1))
  12 * integrate(inner, 0, 1, rel.tol = 1e-10)$value - 3
}
# The checkerboard copula's rho: its mass p[i, j] is uniform on the cell
# [F(i-1), F(i)] x [G(j-1), G(j)], so rho = 12 E[U V] - 3 with the cells'
# centres.
checkerboard_rho <- function(p, fx, gy) {
  centres <- function(steps) (steps[-1] + steps[-length(steps)]) / 2
  12 * sum(p * outer(centres(fx), centres(gy))) - 3
}

populations <- list(
  clayton = list(draw = draw_clayton, copula = clayton, rho = integrated_rho(clayton),
                 label = "Clayton(2)"),
  frank = list(draw = draw_frank, copula = frank, rho = integrated_rho(frank),
               label = "Frank(-5)"),
  independence = list(draw = draw_independence, copula = function(u, v) u * v, rho = 0,
                      label = "independence"),
  poisson = list(draw = draw_poisson, copula = poisson_checkerboard,
                 rho = checkerboard_rho(poisson_joint, poisson_margins$x, poisson_margins$y),
                 label = "Poisson pair (checkerboard)")
)

# The five fixed points, off the grid points of every grid.
# Beside them, one grid point, where the identified set is a single value
# and the interval has nothing to spare: (0.4, 0.6) of the deciles and the
# quintiles, and (F(1), G(1)) of the grid at the Poisson pair's atoms.
points_u <- c(0.15, 0.35, 0.45, 0.65, 0.95, 0.4, poisson_margins$x[3])
points_v <- c(0.25, 0.35, 0.55, 0.65, 0.85, 0.6, poisson_margins$y[3])
grids <- list(deciles = (1:9) / 10, quintiles = (1:4) / 5)
atom_grid <- list(atoms = poisson_margins$x[2:5])

# The estimated bounds on rho and at the five points from one grid, as
# association_bounds() and the pointwise bounds compute them.
ns <- asNamespace("vantrelo")
quantities <- c("spearman_rho", sprintf("C(%s, %s)", points_u[1:6], points_v[1:6]),
                "C(F(1), G(1))")
estimate <- function(grid) {
  attr(grid, "replicates") <- NULL
  rho <- association_bounds(grid)["spearman_rho", ]
  pointwise <- cbind(lower_limit(points_u, points_v, grid)[, 1],
                     upper_limit(points_u, points_v, grid)[, 1])
  matrix(rbind(rho, pointwise), 8, 2, dimnames = list(quantities, c("lower", "upper")))
}
# The same for a list of grids at once, the cells of all of them in one
# call of the integration (the ends of rho as association_bounds() computes
# them, to rounding): a 6 x length(grids) matrix of each end.
estimate_all <- function(grids) {
  cells <- lapply(grids, ns$grid_cells, "grid")
  stacked <- function(name) do.call(rbind, lapply(cells, function(c) cbind(c[[name]])))
  width <- stacked("width")[, 1]
  height <- stacked("height")[, 1]
  grid_of_cell <- rep(seq_along(grids), vapply(cells, function(c) length(c$width), 1))
  lower <- 12 * rowsum(ns$cell_integrals(stacked("lower"), width, height), grid_of_cell) - 3
  upper <- 12 * -rowsum(ns$cell_integrals(ns$flip_upper(stacked("upper"), width, height),
                                          width, height), grid_of_cell) - 3
  list(lower = rbind(c(lower), vapply(grids, function(g) lower_limit(points_u, points_v, g)[, 1],
                                      numeric(7))),
       upper = rbind(c(upper), vapply(grids, function(g) upper_limit(points_u, points_v, g)[, 1],
                                      numeric(7))))
}
# with_replicates(grid, estimate), the interval association_bounds() and
# the pointwise bounds report for a grid with replicates, from estimate_all().
with_intervals <- function(grid) {
  ends <- estimate_all(c(list(grid), attr(grid, "replicates")))
  interval <- ns$set_interval(ends$lower[, 1], ends$upper[, 1], ends$lower[, -1, drop = FALSE],
                              ends$upper[, -1, drop = FALSE], 0.95)
  cbind(lower = ends$lower[, 1], upper = ends$upper[, 1], ci_lower = interval$lower,
        ci_upper = interval$upper)
}
local({
  set.seed(1)
  grid <- empirical_grid(draw_clayton(100), replicates = 50)
  stopifnot(isTRUE(all.equal(with_intervals(grid), ns$with_replicates(grid, estimate),
                             tolerance = 1e-13, check.attributes = FALSE)))
})

targets <- lapply(populations, function(p) c(p$rho, p$copula(points_u, points_v)))

one_sample <- function(design) {
  set.seed(design$seed)
  population <- populations[[design$population]]
  pairs <- population$draw(design$n)
  grids <- if (design$atoms) atom_grid else grids
  do.call(rbind, lapply(names(grids), function(g) {
    grid <- empirical_grid(pairs, u = grids[[g]], replicates = settings$B)
    data.frame(population = design$population, n = design$n, grid = g,
               quantity = quantities, truth = targets[[design$population]],
               with_intervals(grid), row.names = NULL)
  }))
}

design_table <- function(n, population, atoms = FALSE) {
  designs <- expand.grid(sample = seq_len(settings$samples), n = n, population = population,
                         stringsAsFactors = FALSE)
  designs$atoms <- rep(atoms, nrow(designs))
  designs
}
designs <- if (settings$only_extra) NULL else
  design_table(c(50L, 272L, 1000L), names(populations))
if (settings$large) designs <- rbind(designs, design_table(10000L, "poisson"))
if (settings$atoms) designs <- rbind(designs, design_table(c(1000L, 10000L), "poisson", TRUE))
# A seed per sample, fixed by its design.
designs$seed <- 1e6 * match(designs$population, names(populations)) +
  1e4 * match(designs$n, c(50L, 272L, 1000L, 10000L)) + designs$sample

if (nzchar(settings$from)) {
  saved <- readRDS(settings$from)
  runs <- saved$runs
  settings[c("samples", "B", "cores")] <- saved$settings[c("samples", "B", "cores")]
  elapsed <- saved$elapsed
} else {
  started <- Sys.time()
  runs <- parallel::mclapply(split(designs, seq_len(nrow(designs))), one_sample,
                             mc.cores = settings$cores, mc.preschedule = FALSE)
  failed <- vapply(runs, inherits, logical(1), "try-error")
  if (any(failed)) stop("A sample failed: ", as.character(runs[[which(failed)[1]]]))
  runs <- do.call(rbind, runs)
  elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  saveRDS(list(settings = settings, runs = runs, elapsed = elapsed), settings$output)
}

# The identified set: the bounds from the population's own values at the
# grid points, whose ends the sample's bounds estimate.
identified <- do.call(rbind, lapply(names(populations), function(p) {
  do.call(rbind, lapply(names(c(grids, atom_grid)), function(g) {
    points <- c(grids, atom_grid)[[g]]
    ends <- estimate(value_grid(points, points, populations[[p]]$copula))
    data.frame(population = p, grid = g, quantity = quantities, set_lower = ends[, "lower"],
               set_upper = ends[, "upper"])
  }))
}))
runs <- merge(runs, identified, sort = FALSE)

# Tolerance for a value on an end of the interval, as at a grid point.
tolerance <- 1e-12
runs$covered <- runs$ci_lower - tolerance <= runs$truth & runs$truth <= runs$ci_upper + tolerance
runs$set_covered <- runs$ci_lower - tolerance <= runs$set_lower &
  runs$set_upper <= runs$ci_upper + tolerance
runs$bounds_hold <- runs$lower - tolerance <= runs$truth & runs$truth <= runs$upper + tolerance
runs$ci_width <- runs$ci_upper - runs$ci_lower
runs$width <- runs$upper - runs$lower
runs$kind <- ifelse(runs$quantity == "spearman_rho", "rho",
                    ifelse(runs$quantity %in% c("C(0.4, 0.6)", "C(F(1), G(1))"), "grid point",
                           "points"))
runs <- runs[runs$quantity != ifelse(runs$grid == "atoms", "C(0.4, 0.6)", "C(F(1), G(1))"), ]

summarise <- function(rows) {
  by_quantity <- split(rows, rows$quantity)
  coverage <- vapply(by_quantity, function(r) mean(r$covered), numeric(1))
  data.frame(
    population = populations[[rows$population[1]]]$label, n = rows$n[1], grid = rows$grid[1],
    quantity = rows$kind[1],
    coverage = round(100 * mean(rows$covered), 1),
    lowest = round(100 * min(coverage), 1),
    set = round(100 * mean(rows$set_covered), 1),
    bounds_hold = round(100 * mean(rows$bounds_hold), 1),
    ci_width = signif(mean(rows$ci_width), 3),
    bounds_width = signif(mean(rows$width), 3),
    # At a grid point the bounds have no width.
    ratio = if (mean(rows$width) > 0) round(mean(rows$ci_width) / mean(rows$width), 2) else NA)
}
table <- do.call(rbind, lapply(split(runs, list(runs$kind, runs$grid, runs$n, runs$population),
                                     drop = TRUE), summarise))
table <- table[order(match(table$population, vapply(populations, `[[`, "", "label")),
                     table$n, table$grid, -xtfrm(table$quantity)), ]

cat(sprintf("%d samples per design, B = %d replicates, %d cores, %.0f s.\n",
            settings$samples, settings$B, settings$cores, elapsed))
cat("Population values: rho of Clayton(2) =", format(populations$clayton$rho, digits = 6),
    ", of Frank(-5) =", format(populations$frank$rho, digits = 6),
    ", of the Poisson pair's checkerboard copula =", format(populations$poisson$rho, digits = 6), "\n")
cat("coverage: % of samples whose interval holds the population's value (points: over all",
    "five points; lowest: the lowest point);\nset: % of samples whose interval holds the whole",
    "identified set (both ends; the interval aims at its points, so about 90% is as designed);",
    "\nbounds_hold: % of samples whose estimated bounds [lower, upper], without the interval,",
    "hold the population's value;\nci_width, bounds_width: mean widths; ratio: their ratio.\n\n")
options(width = 200)
print(table, row.names = FALSE, right = FALSE)
