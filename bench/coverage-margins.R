# Coverage of the bootstrap intervals when the margins come from the sample
# too: the Value-at-Risk of X + Y (sum_quantile_bounds()) and P(X + Y <= s)
# (sum_bounds()), with the grid's own margins, resampled with its pairs.
#
# Design: X and Y with Student t(4) margins and a Clayton(2) copula (lower
# tail dependence), n = 250, 1000, 5000 pairs, the deciles and the deciles
# with extra tail points (0.01, 0.025, 0.05 and 0.95, 0.975, 0.99); VaR at 0.95 and 0.99,
# P(X + Y <= s) at s = -4 and 4. The population's identified set is that of
# the true margins and the population copula's grid (value_grid() of the
# Clayton copula at the same grid points). For each end we count how often
# the interval reaches past it (ci_lower <= lower end, ci_upper >= upper
# end), and both together; widths are the mean interval width beside the
# identified set's.
#
# Run from the package's top folder, after installing it into .lib:
#   R_LIBS=.lib Rscript bench/coverage-margins.R
# Environment: SAMPLES (default 150), REPLICATES (100), CORES (3), and
# MARGINS: "own" (the default) for the grid's own margins, resampled with
# it, or "fixed" for the sample given as `margins`, held fixed across the
# replicates, for comparison.
#
# DESIGN=heavy runs instead the heavy-tailed design of the fitted tails:
#   DESIGN=heavy R_LIBS=.lib Rscript bench/coverage-margins.R
# X and Y with Student t(DF) margins (DF = 4 by default) and the Clayton(3)
# copula rotated by 180 degrees (upper-tail dependence in X + Y, the loss),
# at n = 500 and 2000 pairs (SIZES, comma-separated), the grid
# tail_points(0.01, "upper") with REPLICATES resamples, and the VaR of
# X + Y at 0.95 and 0.99 and its expected shortfall at 0.975, side by side
# with the margins of each kind in KINDS (comma-separated; all by default):
#   sample   the grid's own sample margins, resampled with it;
#   refit    with_fitted_tails(grid, "upper"), each replicate's tail refitted
#            on its resample (shape = "refit");
#   profile  the same with the replicates' shapes from the profile
#            likelihood (shape = "profile", the default).
# Each sample's replicates are bounded once and both intervals formed from
# their ends, by the package's own routines: the interval for the points
# (interval = "points", the default) and the set interval (interval =
# "set"). For each end we count how often the interval for the points
# reaches past it, and how often the set interval reaches past both ends at
# once. A seed per sample, the same for every kind.
library(vantrelo)


# The heavy-tailed design (DESIGN=heavy), side by side for the kinds of
# margins.
heavy_design <- function() {
  samples <- as.integer(Sys.getenv("SAMPLES", "100"))
  replicates <- as.integer(Sys.getenv("REPLICATES", "100"))
  cores <- as.integer(Sys.getenv("CORES", "3"))
  df <- as.numeric(Sys.getenv("DF", "4"))
  sizes <- as.integer(strsplit(Sys.getenv("SIZES", "500,2000"), ",")[[1L]])
  kinds <- strsplit(Sys.getenv("KINDS", "sample,refit,profile"), ",")[[1L]]
  theta <- 3
  alpha <- c(0.95, 0.99)
  beta <- 0.975
  level <- 0.95
  points <- tail_points(0.01, "upper")
  # (1 - U, 1 - V) for (U, V) from the Clayton copula: its survival copula.
  clayton <- function(u, v) pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
  survival <- function(u, v) u + v - 1 + clayton(1 - u, 1 - v)
  rsurvival <- function(n) {
    u <- stats::runif(n)
    w <- stats::runif(n)
    v <- ((w^(-theta / (1 + theta)) - 1) * u^(-theta) + 1)^(-1 / theta)
    1 - cbind(u, v)
  }
  population <- value_grid(points, points, survival)
  true_margins <- list("t", list(df = df))
  truth <- rbind(
    sum_quantile_bounds(alpha, population, margins = true_margins)[, c("lower", "upper")],
    sum_shortfall_bounds(beta, population, margins = true_margins)[, c("lower", "upper")])
  quantities <- c(sprintf("VaR %.2f", alpha), sprintf("ES %.3f", beta))

  # The three quantities' bounds on one grid with the given margins.
  bounds <- function(grid, margins) {
    rbind(sum_quantile_bounds(alpha, grid, margins = margins, interval = "none"),
          sum_shortfall_bounds(beta, grid, margins = margins, interval = "none"))[
      , c("lower", "upper")]
  }
  # The estimate and both intervals from the replicates' ends, as the sums
  # form them from a grid's own margins.
  intervals <- function(grid) {
    u <- grid_points(grid)$u
    estimate <- bounds(grid, vantrelo:::grid_sample_margins(grid, 0L))
    ends <- vapply(seq_len(replicates), function(b) {
      one <- value_grid(u, u, grid_values(structure(attr(grid, "replicates")[[b]],
                                                    class = NULL)))
      bounds(one, vantrelo:::grid_sample_margins(grid, b))
    }, matrix(0, length(quantities), 2L))
    lower <- estimate[, "lower"]
    upper <- estimate[, "upper"]
    lower_ends <- matrix(ends[, 1L, ], length(quantities))
    upper_ends <- matrix(ends[, 2L, ], length(quantities))
    points <- vantrelo:::within_range(
      vantrelo:::points_interval(lower, upper, lower_ends, upper_ends, level),
      lower, upper, NULL)
    set <- vantrelo:::within_range(
      vantrelo:::set_interval(lower, upper, lower_ends, upper_ends, level),
      lower, upper, NULL)
    cbind(lower = lower, upper = upper, ci_lower = points$lower, ci_upper = points$upper,
          set_lower = set$lower, set_upper = set$upper)
  }
  one_sample <- function(n, seed) {
    set.seed(seed)
    uv <- rsurvival(n)
    x <- stats::qt(uv[, 1L], df)
    y <- stats::qt(uv[, 2L], df)
    grid <- empirical_grid(x, y, points, replicates = replicates)
    out <- lapply(kinds, function(kind) {
      started <- proc.time()[["elapsed"]]
      tailed <- switch(kind, sample = grid,
                       refit = with_fitted_tails(grid, "upper", shape = "refit"),
                       profile = with_fitted_tails(grid, "upper", shape = "profile"))
      fits <- if (kind == "sample") c(NA, NA) else grid_tail_fits(tailed)$shape
      list(result = intervals(tailed), shapes = fits,
           seconds = proc.time()[["elapsed"]] - started)
    })
    names(out) <- kinds
    out
  }

  started <- Sys.time()
  rows <- list()
  for (n in sizes) {
    rows_before <- length(rows)
    runs <- parallel::mclapply(seq_len(samples), function(r) one_sample(n, 1e6 + 1e4 * n + r),
                               mc.cores = cores, mc.preschedule = FALSE)
    failed <- vapply(runs, inherits, logical(1), "try-error")
    if (any(failed)) {
      cat(sprintf("n = %d: %d samples failed, the first with: %s", n, sum(failed),
                  as.character(runs[[which(failed)[1L]]])))
      runs <- runs[!failed]
    }
    for (kind in kinds) {
      result <- simplify2array(lapply(runs, function(run) run[[kind]]$result))
      seconds <- mean(vapply(runs, function(run) run[[kind]]$seconds, numeric(1)))
      for (q in seq_along(quantities)) {
        lower_held <- result[q, "ci_lower", ] <= truth[q, "lower"] + 1e-12
        upper_held <- result[q, "ci_upper", ] >= truth[q, "upper"] - 1e-12
        set_held <- result[q, "set_lower", ] <= truth[q, "lower"] + 1e-12 &
          result[q, "set_upper", ] >= truth[q, "upper"] - 1e-12
        set_width <- truth[q, "upper"] - truth[q, "lower"]
        rows[[length(rows) + 1L]] <- data.frame(
          quantity = quantities[q], n = n, margins = kind, samples = length(runs),
          set_lower = truth[q, "lower"], set_upper = truth[q, "upper"],
          lower_end = mean(lower_held), upper_end = mean(upper_held),
          both = mean(lower_held & upper_held), set_interval = mean(set_held),
          estimate_below = mean(result[q, "upper", ] < truth[q, "upper"]),
          width_ratio = median(result[q, "ci_upper", ] - result[q, "ci_lower", ]) / set_width,
          set_width_ratio = median(result[q, "set_upper", ] - result[q, "set_lower", ]) /
            set_width,
          infinite = mean(!is.finite(result[q, "ci_upper", ])),
          seconds = seconds)
      }
    }
    # Each size's figures as soon as they are in, for a run cut short.
    print(format(do.call(rbind, rows[rows_before + seq_len(length(rows) - rows_before)]),
                 digits = 3), row.names = FALSE)
    shapes <- simplify2array(lapply(runs, function(run) run[[kinds[length(kinds)]]]$shapes))
    cat(sprintf("done: n = %d (%.1f min); the fitted upper shapes of X: mean %.3f, sd %.3f\n", n,
                as.numeric(difftime(Sys.time(), started, units = "mins")),
                mean(shapes[1L, ]), stats::sd(shapes[1L, ])))
  }
  result <- do.call(rbind, rows)
  result <- result[order(result$quantity, result$n, match(result$margins, kinds)), ]
  cat(sprintf(paste0("\nStudent t(%g) margins, survival Clayton(%g) copula, grid ",
                     "tail_points(0.01, \"upper\"); %d samples per cell, %d replicates, ",
                     "95%% intervals; %.1f minutes on %d cores\n\n"),
              df, theta, samples, replicates,
              as.numeric(difftime(Sys.time(), started, units = "mins")), cores))
  print(format(result, digits = 3), row.names = FALSE)
  invisible(result)
}

if (identical(Sys.getenv("DESIGN"), "heavy")) {
  heavy_design()
  quit(save = "no")
}

samples <- as.integer(Sys.getenv("SAMPLES", "150"))
replicates <- as.integer(Sys.getenv("REPLICATES", "100"))
cores <- as.integer(Sys.getenv("CORES", "3"))
fixed <- identical(Sys.getenv("MARGINS", "own"), "fixed")
theta <- 2
df <- 4
alpha <- c(0.95, 0.99)
totals <- c(-4, 4)
tol <- 1e-4

clayton <- function(u, v) pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
# By the conditional distribution of V given U.
rclayton <- function(n) {
  u <- stats::runif(n)
  w <- stats::runif(n)
  v <- ((w^(-theta / (1 + theta)) - 1) * u^(-theta) + 1)^(-1 / theta)
  cbind(u, v)
}

grids <- list(deciles = (1:9) / 10,
              tails = c(0.01, 0.025, 0.05, (1:9) / 10, 0.95, 0.975, 0.99))
true_margins <- list("t", list(df = df))
truth <- lapply(grids, function(u) {
  population <- value_grid(u, u, clayton)
  list(var = sum_quantile_bounds(alpha, population, margins = true_margins),
       cdf = sum_bounds(totals, population, margins = true_margins))
})

one_sample <- function(n, grid_name, seed) {
  set.seed(seed)
  uv <- rclayton(n)
  x <- stats::qt(uv[, 1L], df)
  y <- stats::qt(uv[, 2L], df)
  grid <- empirical_grid(x, y, grids[[grid_name]], replicates = replicates)
  margins <- if (fixed) list(x, y)
  var <- sum_quantile_bounds(alpha, grid, tol = tol, margins = margins)
  cdf <- sum_bounds(totals, grid, margins = margins)
  rbind(var[, c("lower", "upper", "ci_lower", "ci_upper")],
        cdf[, c("lower", "upper", "ci_lower", "ci_upper")])
}

quantities <- c(sprintf("VaR %.2f", alpha), sprintf("P(X+Y <= %g)", totals))
cells <- expand.grid(n = c(250, 1000, 5000), grid = names(grids), stringsAsFactors = FALSE)
started <- Sys.time()
rows <- list()
for (k in seq_len(nrow(cells))) {
  n <- cells$n[k]
  grid_name <- cells$grid[k]
  runs <- parallel::mclapply(seq_len(samples), function(r) one_sample(n, grid_name, 1e5 * k + r),
                             mc.cores = cores)
  runs <- simplify2array(runs)
  true_set <- rbind(truth[[grid_name]]$var[, c("lower", "upper")],
                    truth[[grid_name]]$cdf[, c("lower", "upper")])
  for (q in seq_along(quantities)) {
    lower_held <- runs[q, "ci_lower", ] <= true_set[q, "lower"] + 1e-12
    upper_held <- runs[q, "ci_upper", ] >= true_set[q, "upper"] - 1e-12
    rows[[length(rows) + 1L]] <- data.frame(
      quantity = quantities[q], grid = grid_name, n = n,
      set_lower = true_set[q, "lower"], set_upper = true_set[q, "upper"],
      lower_end = mean(lower_held), upper_end = mean(upper_held),
      both = mean(lower_held & upper_held),
      set_width = true_set[q, "upper"] - true_set[q, "lower"],
      estimate_width = mean(runs[q, "upper", ] - runs[q, "lower", ]),
      interval_width = mean(runs[q, "ci_upper", ] - runs[q, "ci_lower", ]))
  }
  cat(sprintf("done: n = %d, %s (%.1f min)\n", n, grid_name,
              as.numeric(difftime(Sys.time(), started, units = "mins"))))
}
result <- do.call(rbind, rows)
result <- result[order(result$quantity, result$grid, result$n), ]
cat(sprintf("\n%d samples per cell, %d replicates, 95%% intervals, margins %s; %.1f minutes on %d cores\n\n",
            samples, replicates, if (fixed) "fixed" else "resampled with the grid",
            as.numeric(difftime(Sys.time(), started, units = "mins")), cores))
print(format(result, digits = 3), row.names = FALSE)
