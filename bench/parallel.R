# The long loops on one core and on four, side by side in one run: the
# latent-correlation matrix of a questionnaire with bootstrap intervals, the
# sharp quantile bounds of a sum with intervals, the replicates of
# association_bounds() and copula_bounds() in chunks sized to the workers, a
# 12-item matrix with intervals, and the ES of a portfolio of three risks
# from pairwise grids with intervals. Every figure checks that both runs
# give identical numbers.
# Run from the repository's top folder (about 30 minutes; at most 4
# workers, or BENCH_WORKERS):
#   R_LIBS=.lib Rscript bench/parallel.R [sections]
# where `sections` picks some of "questionnaire", "sharp", "replicates",
# "items" and "portfolio" (all by default); "replicates" alone takes a
# minute, "items" two, "portfolio" three.
suppressPackageStartupMessages({
  library(vantrelo)
  library(future)
})
if (!exists("add", inherits = FALSE)) {
  figures <- list()
  add <- function(name, value, target) {
    figures[[length(figures) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                                  target = target)
  }
  alone <- TRUE
} else {
  alone <- FALSE
}
seconds_of <- function(expression) {
  expression <- substitute(expression)
  frame <- parent.frame()
  seconds <- system.time(value <- eval(expression, frame))[["elapsed"]]
  list(seconds = seconds, value = value)
}
workers <- as.integer(Sys.getenv("BENCH_WORKERS", "4"))
sections <- commandArgs(trailingOnly = TRUE)
if (length(sections) == 0L) {
  sections <- c("questionnaire", "sharp", "replicates", "items", "portfolio")
}
# The workers, started and with the package loaded before any timing.
on_four <- function() {
  plan(multisession, workers = workers)
  invisible(future.apply::future_lapply(seq_len(workers), function(i) loadNamespace("vantrelo")))
}

# 1. A questionnaire the size of the bfi items: 2800 people, 25 items in
# five groups of five, each a latent normal cut into six categories.
if ("questionnaire" %in% sections) {
set.seed(24)
people <- 2800
factors <- matrix(rnorm(people * 5), people)
cuts <- c(-Inf, -1.4, -0.7, -0.1, 0.5, 1.2, Inf)
items <- as.data.frame(lapply(1:25, function(k) {
  latent <- 0.6 * factors[, (k - 1) %/% 5 + 1] + 0.8 * rnorm(people)
  findInterval(latent, cuts)
}))
names(items) <- sprintf("item%02d", 1:25)

plan(sequential)
plain <- seconds_of(correlation_bounds(items))
add("correlation_bounds(), 25-item data frame, no replicates, seconds", plain$seconds, "")

# With intervals, B = 1000: the pairs' grids with their replicates, drawn on
# the main process, then the package's loop over the pairs, each pair's
# correlation_bounds() with its replicates. (The data-frame form does not
# take replicates yet: these are the per-pair calls it will make.)
B <- 1000
pairs <- which(upper.tri(diag(25)), arr.ind = TRUE)
draws <- seconds_of(lapply(seq_len(nrow(pairs)), function(k) {
  table_grid(items[[pairs[k, 1]]], items[[pairs[k, 2]]], replicates = B)
}))
grids <- draws$value
pair_loop <- function() {
  vantrelo:::run_over(grids, function(grid, k) correlation_bounds(grid),
                      label = "pairs of columns")
}
sequential_run <- seconds_of(pair_loop())
on_four()
parallel_run <- seconds_of(pair_loop())
plan(sequential)
stopifnot(identical(sequential_run$value, parallel_run$value))
add(sprintf("table_grid(replicates = %d) for the 300 pairs (the draws), seconds", B),
    draws$seconds, "")
add(sprintf("correlation_bounds() of the 300 pairs with %d replicates, sequential, seconds", B),
    sequential_run$seconds, "<= 300")
add(sprintf("the same on %d workers / sequential (identical numbers)", workers),
    parallel_run$seconds / sequential_run$seconds, "<= 0.35")
}

# 2. The sharp quantile bounds of a sum with intervals: B = 50 replicates of
# a sample's deciles grid, the replicates spread over the workers.
set.seed(25)
x <- rnorm(500)
y <- x + rnorm(500)
sample_grid <- empirical_grid(x, y, replicates = 50)
sharp <- function() {
  sum_quantile_bounds(c(0.95, 0.99), sample_grid, margins = "norm", method = "sharp")
}
if ("sharp" %in% sections && requireNamespace("Rglpk", quietly = TRUE)) {
  sequential_run <- seconds_of(sharp())
  on_four()
  parallel_run <- seconds_of(sharp())
  plan(sequential)
  stopifnot(identical(sequential_run$value, parallel_run$value))
  add("sum_quantile_bounds(c(0.95, 0.99), sharp), B = 50, sequential, seconds",
      sequential_run$seconds, "")
  add(sprintf("the same on %d workers / sequential (identical numbers)", workers),
      parallel_run$seconds / sequential_run$seconds, "<= 0.35")
}

# 3. Replicates bounded in chunks sized to the workers, and the intervals'
# rows split over them: association_bounds() on a 49 x 49 grid and
# copula_bounds() at 1e4 points, B = 200; medians of three runs.
if ("replicates" %in% sections) {
  median_of <- function(expression) {
    expression <- substitute(expression)
    frame <- parent.frame()
    runs <- lapply(1:3, function(i) eval(call("seconds_of", expression), frame))
    list(seconds = stats::median(vapply(runs, `[[`, 1, "seconds")), value = runs[[1]]$value)
  }
  set.seed(26)
  x <- rnorm(2000)
  y <- x + rnorm(2000)
  fine <- empirical_grid(x, y, (1:49) / 50, replicates = 200)
  deciles <- empirical_grid(x, y, replicates = 200)
  points <- cbind(runif(1e4), runif(1e4))
  calls <- list(
    "association_bounds(), 49 x 49 grid, B = 200" = function() association_bounds(fine),
    "copula_bounds(), 1e4 points, B = 200" = function() copula_bounds(points, grid = deciles),
    "copula_bounds(interval = \"set\"), the same" =
      function() copula_bounds(points, grid = deciles, interval = "set"))
  for (name in names(calls)) {
    plan(sequential)
    sequential_run <- median_of(calls[[name]]())
    on_four()
    parallel_run <- median_of(calls[[name]]())
    plan(sequential)
    stopifnot(identical(sequential_run$value, parallel_run$value))
    add(sprintf("%s, sequential, seconds", name), sequential_run$seconds, "")
    add(sprintf("the same on %d workers / sequential (identical numbers)", workers),
        parallel_run$seconds / sequential_run$seconds, "<= 0.35")
  }
}

# 4. A 12-item questionnaire with intervals, B = 200: the pairs' grids and
# their replicates over the workers, the plan of the rows drawn once.
if ("items" %in% sections) {
  set.seed(28)
  people <- 1000
  factors <- matrix(rnorm(people * 3), people)
  cuts <- c(-Inf, -1.4, -0.7, -0.1, 0.5, 1.2, Inf)
  items <- as.data.frame(lapply(1:12, function(k) {
    findInterval(0.6 * factors[, (k - 1) %/% 4 + 1] + 0.8 * rnorm(people), cuts)
  }))
  names(items) <- sprintf("item%02d", 1:12)
  plan_of_rows <- resampling_plan(people, 200)
  matrix_call <- function() correlation_bounds(items, replicates = plan_of_rows)
  plan(sequential)
  sequential_run <- seconds_of(matrix_call())
  on_four()
  parallel_run <- seconds_of(matrix_call())
  plan(sequential)
  stopifnot(identical(sequential_run$value, parallel_run$value))
  add("correlation_bounds(), 12-item data frame, B = 200, sequential, seconds",
      sequential_run$seconds, "")
  add(sprintf("the same on %d workers / sequential (identical numbers)", workers),
      parallel_run$seconds / sequential_run$seconds, "<= 0.35")
}

# 5. The ES of a book of three indices from pairwise grids at the lower
# tail points, with intervals from B = 50 resamples of the rows: one
# replicate (its grids and its linear programs) per element.
if ("portfolio" %in% sections && requireNamespace("Rglpk", quietly = TRUE)) {
  set.seed(29)
  returns <- apply(EuStockMarkets[, 1:3], 2, function(x) diff(log(x)))
  book <- pairwise_grids(returns, u = tail_points(0.01, side = "lower"), replicates = 50)
  shortfall <- function() {
    portfolio_shortfall_bounds(0.99, dependence = book, weights = rep(1 / 3, 3), loss = TRUE)
  }
  plan(sequential)
  sequential_run <- seconds_of(shortfall())
  on_four()
  parallel_run <- seconds_of(shortfall())
  plan(sequential)
  stopifnot(identical(sequential_run$value, parallel_run$value))
  add("portfolio_shortfall_bounds(), 3 risks, pairwise grids, B = 50, sequential, seconds",
      sequential_run$seconds, "")
  add(sprintf("the same on %d workers / sequential (identical numbers)", workers),
      parallel_run$seconds / sequential_run$seconds, "<= 0.35")
}

if (alone) {
  figures <- do.call(rbind, figures)
  options(width = 200)
  print(figures, row.names = FALSE, right = FALSE)
}
