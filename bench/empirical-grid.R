# empirical_grid() beside its floors: the two sorts of the sample, outer()
# building a matrix of the grid's size, and the sample's own size for the
# peak memory. Section 6 of bench/bench.R; runs alone too, from the
# repository's top folder:
#   R_LIBS=.lib Rscript bench/empirical-grid.R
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

# Medians of rounds in which each expression runs in turn, so that all see
# the same machine: each timed over enough evaluations to last 50 ms (a
# short one, such as outer(), many times), after one untimed run that warms
# the caches.
side_by_side <- function(..., rounds) {
  expressions <- as.list(substitute(list(...)))[-1]
  frame <- parent.frame()
  repeats <- vapply(expressions, function(e) {
    once <- system.time(eval(e, frame))[["elapsed"]]
    max(1, ceiling(0.05 / max(once, 1e-4)))
  }, numeric(1))
  timings <- matrix(NA_real_, rounds, length(expressions),
                    dimnames = list(NULL, names(expressions)))
  for (round in seq_len(rounds)) {
    for (e in (seq_along(expressions) + round - 2) %% length(expressions) + 1) {
      eval(expressions[[e]], frame)
      timings[round, e] <- system.time(for (i in seq_len(repeats[e]))
        eval(expressions[[e]], frame))[["elapsed"]] / repeats[e]
    }
  }
  apply(timings, 2, median)
}

set.seed(1)
x <- rnorm(1e6)
y <- x + rnorm(1e6)
percentiles <- (1:99) / 100
t <- side_by_side(grid = empirical_grid(x, y, percentiles), sort = {sort(x); sort(y)},
                  rounds = 15)
add("empirical_grid / sort(x); sort(y), 1e6 pairs, 99 x 99 grid",
    t[["grid"]] / t[["sort"]], "<= 2")
# With ties, including blocks that span several grid points.
x <- round(x, 1)
y <- round(y, 1)
t <- side_by_side(grid = empirical_grid(x, y, percentiles), sort = {sort(x); sort(y)},
                  rounds = 15)
add("the same, rounded to one decimal (tie blocks across grid points)",
    t[["grid"]] / t[["sort"]], "<= 2")

# A fine grid from a moderate sample, beside outer() building a matrix of
# the grid's size.
x <- rnorm(1e5)
y <- x + rnorm(1e5)
fine_points <- (1:999) / 1000
t <- side_by_side(grid = empirical_grid(x, y, fine_points),
                  outer = outer(fine_points, fine_points), rounds = 9)
add("empirical_grid, 999 x 999 grid, 1e5 pairs / outer() of that size",
    t[["grid"]] / t[["outer"]], "<= 100")

# Peak: the most R's heap held during the call (garbage not yet collected
# included) above the start, the sample counted, from the high-water mark
# gc() reports, over the size of the two samples.
x <- rnorm(1e7)
y <- x + rnorm(1e7)
sample_size <- as.numeric(object.size(x) + object.size(y))
before <- gc(reset = TRUE)
grid <- empirical_grid(x, y, percentiles)
after <- gc()
add("peak memory of empirical_grid, the samples included / their size, 1e7 pairs",
    (sample_size + (after[2, 6] - before[2, 2]) * 2^20) / sample_size, "<= 4")
add("the grid with its sample's margins / the samples' size, 1e7 pairs",
    as.numeric(object.size(grid)) / sample_size, "")
rm(x, y, grid)

if (alone) {
  options(width = 200)
  print(do.call(rbind, figures), row.names = FALSE, right = FALSE)
}
