# The fronts beside the calls they replace: distribution_bounds(),
# quantile_bounds() and shortfall_bounds() against the engines as version
# 0.4.0's sum_*() and portfolio_*() called them (all levels in one pass),
# each pair timed in alternating rounds in one run, the ratio of medians.
# The ES of two risks and the lattice compute each level on its own, so
# that a level's numbers do not depend on the others asked: their rows say
# what that costs. From the repository's top folder:
#   R_LIBS=.lib Rscript bench/fronts.R [rounds]
library(vantrelo)
ns <- asNamespace("vantrelo")
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 11L
options(vantrelo.warn_deprecated = FALSE)

# Each timing repeats its call often enough to take about 0.2 s, so that
# the clock's resolution does not decide a ratio of short calls; the figures
# are per call.
side_by_side <- function(old, new, rounds) {
  reps <- max(1L, ceiling(0.2 / max(system.time(old())[["elapsed"]], 1e-3)))
  times <- matrix(NA_real_, rounds, 2L, dimnames = list(NULL, c("old", "new")))
  for (r in seq_len(rounds)) {
    times[r, "old"] <- system.time(for (k in seq_len(reps)) old())[["elapsed"]] / reps
    times[r, "new"] <- system.time(for (k in seq_len(reps)) new())[["elapsed"]] / reps
  }
  medians <- apply(times, 2, stats::median)
  c(medians, ratio = medians[["new"]] / medians[["old"]])
}

p99 <- (1:99) / 100
d10 <- (1:9) / 10
fine <- value_grid(p99, p99, function(u, v) u * v)
deciles <- value_grid(d10, d10, function(u, v) 0.5 * pmin(u, v) + 0.5 * u * v)
totals <- seq(-4, 4, length.out = 1000)
levels <- c(0.95, 0.975, 0.99)

# The two-risk engines as 0.4.0 reached them: the problem, then one call of
# the estimate for all levels.
two_risk <- function(grid, measure, at) {
  problem <- ns$sum_problem(grid, NULL, NULL, "norm", c(1, 1), globalenv())(0L)
  switch(measure,
         distribution = ns$sum_bounds_estimate(at, grid, problem$qx, problem$py, 1000, "fast", 400),
         VaR = ns$sum_quantiles_estimate(at, grid, problem$qx, problem$py, 1000, 1e-8, "fast",
                                         400),
         ES = ns$shortfall_estimate(at, grid, problem, 1000, 2e-3, "fast", 100))
}
margins3 <- list("norm", "exp", "lnorm")
problem3 <- function() ns$portfolio_problem(margins3, NULL, TRUE, globalenv())
resolutions <- ns$portfolio_resolutions

half <- value_grid(c(0.1, 0.5, 0.9), c(0.1, 0.5, 0.9), function(u, v) u * v)
grids <- list("1-2" = half, "1-3" = half, "2-3" = half)
small <- c(rearrangement = 10000, lattice = 6, tail = 1, subcells = 2)
lattice_old <- function() {
  problem <- ns$portfolio_problem("norm", c(1, 1, 1), TRUE, globalenv())
  collection <- ns$as_pairwise_grids(grids, "dependence")
  ns$check_joint_feasibility(collection, 3L)
  ns$lattice_quantile_bounds(c(0.95, 0.99), problem, collection, small, 1e-3)
}

cases <- list(
  "distribution, 1000 totals, 99 x 99 grid" = list(
    function() two_risk(fine, "distribution", totals),
    function() distribution_bounds(totals, "norm", fine, c(1, 1))),
  "VaR, 3 levels, deciles" = list(
    function() two_risk(deciles, "VaR", levels),
    function() quantile_bounds(levels, "norm", deciles, c(1, 1))),
  "ES, 1 level, deciles" = list(
    function() two_risk(deciles, "ES", 0.975),
    function() shortfall_bounds(0.975, "norm", deciles, c(1, 1))),
  "ES, 3 levels, deciles (each level on its own)" = list(
    function() two_risk(deciles, "ES", levels),
    function() shortfall_bounds(levels, "norm", deciles, c(1, 1))),
  "VaR, 3 risks, margins alone, 2 levels, N = 10^4" = list(
    function() ns$rearrangement_quantile_bounds(c(0.975, 0.99), problem3(), resolutions, 1e-6),
    function() quantile_bounds(c(0.975, 0.99), margins3, loss = TRUE)),
  "ES, 3 risks, margins alone, 2 levels, N = 10^4" = list(
    function() ns$rearrangement_shortfall_bounds(c(0.975, 0.99), problem3(), resolutions, 1e-6),
    function() shortfall_bounds(c(0.975, 0.99), margins3, loss = TRUE)),
  "VaR, 3 risks, pairwise grids, 2 levels (each level on its own)" = list(
    lattice_old,
    function() quantile_bounds(c(0.95, 0.99), "norm", grids, c(1, 1, 1), loss = TRUE,
                               resolution = small, tol = 1e-3))
)
rows <- lapply(names(cases), function(name) {
  figures <- side_by_side(cases[[name]][[1L]], cases[[name]][[2L]], rounds)
  data.frame(case = name, old_s = signif(figures[["old"]], 3),
             new_s = signif(figures[["new"]], 3), ratio = round(figures[["ratio"]], 3))
})
options(width = 160)
print(do.call(rbind, rows), row.names = FALSE)
