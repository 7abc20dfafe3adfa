# Cost of empirical_grid()'s bootstrap replicates, beside a loop of
# empirical_grid() calls on the resampled pairs. Section 10 of bench/bench.R;
# runs alone too, from the repository's top folder:
#   R_LIBS=.lib Rscript bench/bootstrap.R
if (!exists("add", inherits = FALSE)) {
  suppressPackageStartupMessages(library(vantrelo))
  figures <- list()
  add <- function(name, value, target) {
    figures[[length(figures) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                                  target = target)
  }
  alone <- TRUE
} else {
  alone <- FALSE
}

# Seconds of one evaluation.
cost <- function(expression) {
  expression <- substitute(expression)
  frame <- parent.frame()
  seconds <- system.time(result <- eval(expression, frame))[["elapsed"]]
  list(seconds = seconds, result = result)
}
# Bytes R allocates in one evaluation, from bench::mark() (NA without
# 'bench', r-cran-bench).
allocated <- function(expression) {
  if (!requireNamespace("bench", quietly = TRUE)) return(NA_real_)
  as.numeric(bench::mark(expression, iterations = 1, check = FALSE)$mem_alloc)
}

set.seed(9)
n <- 1e5
B <- 1000
x <- rnorm(n)
y <- x + rnorm(n)

set.seed(10)
replicated <- cost(empirical_grid(x, y, replicates = B))
set.seed(10)
looped <- cost(lapply(seq_len(B), function(b) {
  draw <- sample.int(n, n, replace = TRUE)
  as.matrix(empirical_grid(x[draw], y[draw]))
}))
stopifnot(identical(attr(replicated$result, "replicates"), looped$result))
draws <- cost(for (b in seq_len(B)) sample.int(n, n, replace = TRUE))
replicates_size <- as.numeric(object.size(attr(replicated$result, "replicates")))

add(sprintf("empirical_grid(replicates = %d), %g pairs, deciles, seconds", B, n),
    replicated$seconds, "< 30")
add("the same / a loop of empirical_grid() on the resampled pairs",
    replicated$seconds / looped$seconds, "< 1")
add("the same / its draws alone (sample.int)", replicated$seconds / draws$seconds, "")
# Memory: what stays is the replicates; what a replicate allocates is
# garbage once it is done, and less than one call of empirical_grid()
# allocates, so at no time does more than one call's working memory and the
# replicates' size live beyond the sample.
per_replicate <- (allocated(empirical_grid(x, y, replicates = 20)) -
                    allocated(empirical_grid(x, y))) / 20
add("memory allocated per replicate / by one empirical_grid() call",
    per_replicate / allocated(empirical_grid(x, y)), "< 1")
add("memory kept: size of the grid with replicates - without, / size of the replicates",
    (as.numeric(object.size(replicated$result)) - as.numeric(object.size(empirical_grid(x, y)))) /
      replicates_size, "1")
add("size of the replicates, MB", replicates_size / 2^20, "")

# With heavy ties: counts of a Poisson pair.
z <- matrix(rpois(3 * n, 1), 3)
x <- z[1, ] + z[3, ]
y <- z[2, ] + z[3, ]
set.seed(11)
replicated <- cost(empirical_grid(x, y, replicates = B))
add(sprintf("the same with heavy ties (a Poisson pair, %d distinct values), seconds",
            length(unique(x))), replicated$seconds, "< 30")
rm(x, y, z, replicated, looped, draws)

# Bounds from grids with replicates, beside the same call on the grid alone:
# the replicates of one layout are bounded together, in chunks.
median_seconds <- function(expression, times) {
  expression <- substitute(expression)
  frame <- parent.frame()
  stats::median(vapply(seq_len(times), function(i) {
    system.time(eval(expression, frame))[["elapsed"]]
  }, numeric(1)))
}
deciles <- (1:9) / 10
set.seed(12)
with_replicates <- empirical_grid(USArrests$Murder, USArrests$Assault, deciles,
                                  replicates = 2000)
alone_grid <- empirical_grid(USArrests$Murder, USArrests$Assault, deciles)
once <- median_seconds(for (i in 1:20) association_bounds(alone_grid), 5) / 20
add("association_bounds(), USArrests deciles, B = 2000 / no replicates",
    median_seconds(association_bounds(with_replicates), 3) / once, "<= 200")
once <- median_seconds(for (i in 1:20) correlation_bounds(alone_grid), 5) / 20
add("correlation_bounds(), the same grid, B = 2000 / no replicates",
    median_seconds(correlation_bounds(with_replicates), 3) / once, "")

x <- rnorm(1000)
y <- x + rnorm(1000)
set.seed(13)
with_replicates <- empirical_grid(x, y, deciles, replicates = 200)
alone_grid <- empirical_grid(x, y, deciles)
points <- cbind(runif(1e5), runif(1e5))
once <- median_seconds(copula_bounds(points, grid = alone_grid), 9)
full <- median_seconds(copula_bounds(points, grid = with_replicates), 3)
add("copula_bounds(), 1e5 points, B = 200 / no replicates", full / once, "<= 600")
add("the same with interval = \"set\" / no replicates",
    median_seconds(copula_bounds(points, grid = with_replicates, interval = "set"), 3) / once, "")
add("the same with interval = \"both\" (one pass) / no replicates",
    median_seconds(copula_bounds(points, grid = with_replicates, interval = "both"), 3) / once, "")
# Where that goes: the replicates' bounds, then the interval from them.
ends <- cost(vantrelo:::replicate_chunks(attr(with_replicates, "replicates"),
                                          function(grids, b) {
  vantrelo:::replicate_bounds_at(points[, 1], points[, 2], grids)
}, 10L))
add("  of which the 200 replicates' bounds / no replicates", ends$seconds / once, "")
ends <- ends$result
bounds <- copula_bounds(points, grid = alone_grid)
add("  and the interval from them (points_interval) / no replicates",
    median_seconds(vantrelo:::points_interval(bounds[, "lower"], bounds[, "upper"], ends$lower,
                                           ends$upper, 0.95), 3) / once, "")
rm(ends, bounds, points)

# A large sample with replicates: what the grid keeps is the replicates'
# grids, no copy of the sample.
x <- rnorm(1e6)
y <- x + rnorm(1e6)
set.seed(14)
large <- cost(empirical_grid(x, y, replicates = 300))
replicates_size <- as.numeric(object.size(attr(large$result, "replicates")))
add("empirical_grid(), 1e6 pairs, B = 300, seconds", large$seconds, "")
# The grid's sample shares its plan's matrix of rows (object.size() counts
# it twice).
plan_size <- as.numeric(object.size(attr(large$result, "plan")$draws))
add("size of that grid, its plan's rows once / (replicates' grids + plan + grid alone)",
    (as.numeric(object.size(large$result)) - plan_size) /
      (replicates_size + plan_size + as.numeric(object.size(empirical_grid(x, y)))), "1")
add("size of that grid / size of the sample", as.numeric(object.size(large$result)) /
      as.numeric(object.size(x) + object.size(y)), "")
rm(x, y, large, with_replicates, alone_grid)

if (alone) {
  figures <- do.call(rbind, figures)
  options(width = 200)
  print(figures, row.names = FALSE, right = FALSE)
}
