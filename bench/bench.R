# Speed and memory of the bound functions, as ratios measured side by side in
# one run. Run from the repository's top folder with tools/run-bench.
suppressPackageStartupMessages({
  library(vantrelo)
  library(bench)
})

# The reference: a full search of both margins for every point.
reference <- new.env()
Rcpp::sourceCpp("bench/full_search.cpp", env = reference)
full_search <- reference$full_search_lower
# The same, behind the R side of lower_limit(), for calls where that counts.
full_search_from_r <- lower_limit
body(full_search_from_r)[[3]] <- quote(full_search(u, v, grid))
environment(full_search_from_r) <- list2env(list(full_search = full_search),
                                            parent = asNamespace("vantrelo"))
full_search_from_r <- compiler::cmpfun(full_search_from_r)

clayton <- function(u, v, theta = 2) pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
# A value grid of (size - 1) x (size - 1) known values.
grid_of_size <- function(size) {
  points <- seq_len(size - 1) / size
  value_grid(points, points, clayton)
}

# Median seconds of each named expression, from bench::mark(), with the time
# R's garbage collector takes included.
seconds <- function(..., iterations = 25) {
  timings <- bench::mark(..., iterations = iterations, check = FALSE,
                         filter_gc = FALSE, memory = FALSE)
  stats::setNames(as.numeric(timings$median), names(timings$expression))
}

# The same from rounds in which every expression runs twice, in turn, and
# the second run is timed: on a shared machine whose speed drifts,
# expressions timed side by side see the same machine, and each finds the
# caches warm with its own data, as in repeated calls. Each pays for the
# garbage collections its allocations start. Returns a rounds x expressions
# matrix of seconds.
interleaved <- function(..., rounds = 25) {
  expressions <- as.list(substitute(list(...)))[-1]
  frame <- parent.frame()
  timings <- matrix(NA_real_, rounds, length(expressions),
                    dimnames = list(NULL, names(expressions)))
  for (round in seq_len(rounds)) {
    # A different expression goes first in each round.
    for (e in (seq_along(expressions) + round - 2) %% length(expressions) + 1) {
      eval(expressions[[e]], frame)
      start <- bench::hires_time()
      eval(expressions[[e]], frame)
      timings[round, e] <- bench::hires_time() - start
    }
  }
  timings
}

set.seed(1)
figures <- list()
add <- function(name, value, target) {
  figures[[length(figures) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                                target = target)
}

# 1. The improved bounds for the price of the classical one.
grid <- grid_of_size(101)
u <- runif(4e6)
v <- runif(4e6)
t <- interleaved(lower = lower_limit(u, v, grid), upper = upper_limit(u, v, grid),
                 classical = pmax(u + v - 1, 0))
for (statistic in c("median", "min")) {
  s <- apply(t, 2, statistic)
  label <- if (statistic == "median") "medians" else "fastest runs"
  add(sprintf("lower_limit / pmax(u + v - 1, 0), 101 x 101 grid, 4e6 points, %s", label),
      s[["lower"]] / s[["classical"]], "<= 1")
  add(sprintf("upper_limit / pmax(u + v - 1, 0), 101 x 101 grid, 4e6 points, %s", label),
      s[["upper"]] / s[["classical"]], "<= 1")
}
# As bench::mark() times them, one expression after the other.
t <- seconds(lower = lower_limit(u, v, grid), upper = upper_limit(u, v, grid),
             classical = pmax(u + v - 1, 0))
add("the same, bench::mark() medians: lower_limit / pmax", t[["lower"]] / t[["classical"]], "<= 1")
add("the same, bench::mark() medians: upper_limit / pmax", t[["upper"]] / t[["classical"]], "<= 1")

# 1b. The front door: both bounds, checked input, NA passed through, the
# lower bound never above the upper one, for little more than the two
# low-level calls.
t <- interleaved(front_door = copula_bounds(u, v, grid),
                 low_level = {lower_limit(u, v, grid); upper_limit(u, v, grid)})
for (statistic in c("median", "min")) {
  s <- apply(t, 2, statistic)
  add(sprintf("copula_bounds / lower_limit + upper_limit, 101 x 101 grid, 4e6 points, %s",
              if (statistic == "median") "medians" else "fastest runs"),
      s[["front_door"]] / s[["low_level"]], "<= 1.5")
}

# 2. Against the full search on a fine grid.
fine <- grid_of_size(1001)
u <- runif(2e5)
v <- runif(2e5)
stopifnot(identical(full_search(u, v, fine), lower_limit(u, v, fine)))
t <- apply(interleaved(full_search = full_search(u, v, fine),
                       indexed = lower_limit(u, v, fine), rounds = 15), 2, median)
add("full search / lower_limit, 1001 x 1001 grid, 2e5 points",
    t[["full_search"]] / t[["indexed"]], ">= 100")

# 3. Time per point hardly depends on the grid's size.
coarse <- grid_of_size(11)
u <- runif(1e6)
v <- runif(1e6)
t <- apply(interleaved(fine = lower_limit(u, v, fine), coarse = lower_limit(u, v, coarse)),
           2, median)
add("lower_limit on 1001 x 1001 / on 11 x 11, 1e6 points",
    t[["fine"]] / t[["coarse"]], "<= 3")

# 4. Single query points, as from integrate() or optimise().
for (g in list(coarse, fine)) {
  t <- seconds(full_search = full_search_from_r(0.3, 0.6, g),
                      single = lower_limit(0.3, 0.6, g), iterations = 20000)
  add(sprintf("lower_limit / full search, one point, %d x %d grid",
              nrow(g), ncol(g)),
      t[["single"]] / t[["full_search"]], "<= 1")
}

# 5. The result is the only allocation.
u <- runif(1e5)
v <- runif(1e5)
m <- bench::mark(lower_limit(u, v, grid), iterations = 5)
add("memory allocated by lower_limit / size of its result, 1e5 points",
    as.numeric(m$mem_alloc) / as.numeric(object.size(matrix(0, 1e5, 1))), "1")

# 6. From a sample to a value grid, beside its floors: the two sorts,
# outer() of the grid's size, the samples' size for the peak memory
# (bench/empirical-grid.R, which also runs alone).
source("bench/empirical-grid.R", local = TRUE)

# 7. Bounds on measures of association: linear in the number of cells.
small <- grid_of_size(101)
large <- grid_of_size(1001)
t <- apply(interleaved(large = association_bounds(large), small = association_bounds(small),
                       rounds = 5), 2, median)
add("association_bounds on 1001 x 1001 / on 101 x 101 (100x the cells)",
    t[["large"]] / t[["small"]], "<= 150")

# 8. Bounds on the distribution of a sum: 1000 totals on a 99 x 99 grid,
# beside lower_limit() at as many points as the rectangle bound evaluates.
percentile_grid <- grid_of_size(100)
totals <- seq(-5, 5, length.out = 1000)
rectangle_points <- length(vantrelo:::sum_setting(percentile_grid, qnorm, pnorm, 1000)$points)
u <- runif(rectangle_points * 1000)
v <- runif(rectangle_points * 1000)
t <- apply(interleaved(sums = sum_bounds(totals, percentile_grid, "norm"),
                       limit = lower_limit(u, v, percentile_grid), rounds = 9), 2, median)
add(sprintf("sum_bounds, 1000 totals, 99 x 99 grid / lower_limit at %d points", length(u)),
    t[["sums"]] / t[["limit"]], "well under 1 s")
add("sum_bounds, 1000 totals, 99 x 99 grid, seconds", t[["sums"]], "< 1")

# 9. The sharp method beside the fast one (bench/sums-sharp.R, which also
# runs alone).
if (requireNamespace("Rglpk", quietly = TRUE)) {
  source("bench/sums-sharp.R")
  sharp <- sharp_sum_figures()
  for (k in seq_len(nrow(sharp))) add(sharp$figure[k], sharp$value[k], sharp$target[k])
}

# 10. Ordinal tables: table_grid() and correlation_bounds().
source("bench/ordinal.R", local = TRUE)

# 11. Bootstrap replicates of a sample's grid, beside a loop of
# empirical_grid() calls; bench/bootstrap.R runs alone too.
source("bench/bootstrap.R", local = TRUE)

# 12. Expected shortfall beside the quantile bounds (bench/shortfall.R, which
# also runs alone).
source("bench/shortfall.R")
shortfall <- shortfall_figures()
for (k in seq_len(nrow(shortfall))) add(shortfall$figure[k], shortfall$value[k], shortfall$target[k])

figures <- do.call(rbind, figures)
cat(sprintf("R %s, %s, %s\n\n", getRversion(), R.version$platform,
            trimws(sub(".*: ", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1]))))
options(width = 200)
print(figures, row.names = FALSE, right = FALSE)
