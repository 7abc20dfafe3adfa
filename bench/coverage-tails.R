# Coverage of the default call and of fitted tails on heavy-tailed designs:
# how often the bootstrap intervals of sum_quantile_bounds() at 0.99 and of
# sum_shortfall_bounds() at 0.975 reach past the ends of the population's
# identified set, for a sample grid with its own margins (the default call,
# `sum_*_bounds(alpha, grid)`) and for the same grid with fitted upper tails
# (`with_fitted_tails(grid, "upper")`, the profile shapes by default).
#
# Designs (DESIGNS, comma-separated; both by default), with X Lomax of index
# 3 (P(X > x) = (1 + x)^-3) and Y lognormal(0, 0.8):
#   gauss  the Gaussian copula with rho = -0.3;
#   t      the t copula with rho = 0.5 and 4 degrees of freedom.
# n = 500 and 2000 pairs (SIZES), the grid tail_points(0.01, "upper") with
# REPLICATES resamples (100), SAMPLES samples per cell (100), on CORES cores
# (12) by parallel::mclapply over the samples. The population's identified
# set is that of the true margins and the true copula's grid at the same
# points (mvtnorm's distribution functions, to 1e-7). A seed per sample, the
# same for both kinds of margins. Each sample's warnings are counted by
# class, and the replicates whose fitted shape is 1 or more.
#
# Run from the package's top folder, after installing it into .lib:
#   R_LIBS=.lib Rscript bench/coverage-tails.R
# A reduced run: SAMPLES=4 SIZES=500 DESIGNS=gauss (about a minute);
# KINDS=default or KINDS=fitted runs one kind of margins alone.
library(vantrelo)

samples <- as.integer(Sys.getenv("SAMPLES", "100"))
replicates <- as.integer(Sys.getenv("REPLICATES", "100"))
cores <- as.integer(Sys.getenv("CORES", "12"))
sizes <- as.integer(strsplit(Sys.getenv("SIZES", "500,2000"), ",")[[1L]])
designs <- strsplit(Sys.getenv("DESIGNS", "gauss,t"), ",")[[1L]]
kinds <- strsplit(Sys.getenv("KINDS", "default,fitted"), ",")[[1L]]
output <- Sys.getenv("OUTPUT", "")

index <- 3
sdlog <- 0.8
var_level <- 0.99
es_level <- 0.975
points <- tail_points(0.01, "upper")
lomax <- list(p = function(x) ifelse(x <= 0, 0, 1 - (1 + pmax(x, 0))^-index),
              q = function(p) (1 - p)^(-1 / index) - 1)
true_margins <- list(lomax, list("lnorm", list(sdlog = sdlog)))

copulas <- list(
  gauss = list(
    draw = function(n) {
      z <- matrix(stats::rnorm(2 * n), n) %*% chol(matrix(c(1, -0.3, -0.3, 1), 2))
      stats::pnorm(z)
    },
    cdf = function(u, v) {
      mvtnorm::pmvnorm(upper = stats::qnorm(c(u, v)),
                       corr = matrix(c(1, -0.3, -0.3, 1), 2),
                       algorithm = mvtnorm::GenzBretz(abseps = 1e-8))[[1L]]
    }),
  t = list(
    draw = function(n) {
      z <- matrix(stats::rnorm(2 * n), n) %*% chol(matrix(c(1, 0.5, 0.5, 1), 2))
      stats::pt(z / sqrt(stats::rchisq(n, 4) / 4), 4)
    },
    cdf = function(u, v) {
      mvtnorm::pmvt(upper = stats::qt(c(u, v), 4), df = 4,
                    corr = matrix(c(1, 0.5, 0.5, 1), 2),
                    algorithm = mvtnorm::GenzBretz(abseps = 1e-8))[[1L]]
    }))

# The population's identified set of both quantities.
truth <- function(copula) {
  values <- outer(points, points, Vectorize(copula$cdf))
  population <- value_grid(points, points, values)
  rbind(sum_quantile_bounds(var_level, population, margins = true_margins)[, c("lower", "upper")],
        sum_shortfall_bounds(es_level, population, margins = true_margins)[, c("lower", "upper")])
}

# Both quantities' estimates and intervals from one grid, with the warnings
# the calls gave counted by class.
both_quantities <- function(grid) {
  said <- character()
  out <- withCallingHandlers(
    rbind(sum_quantile_bounds(var_level, grid)[, c("lower", "upper", "ci_lower", "ci_upper")],
          sum_shortfall_bounds(es_level, grid)[, c("lower", "upper", "ci_lower", "ci_upper")]),
    warning = function(w) {
      said <<- c(said, class(w)[1L])
      invokeRestart("muffleWarning")
    })
  list(result = out, warnings = said)
}

one_sample <- function(copula, n, seed) {
  set.seed(seed)
  uv <- copula$draw(n)
  x <- lomax$q(uv[, 1L])
  y <- stats::qlnorm(uv[, 2L], sdlog = sdlog)
  grid <- empirical_grid(x, y, points, replicates = replicates)
  out <- list()
  if ("default" %in% kinds) {
    started <- proc.time()[["elapsed"]]
    out$default <- both_quantities(grid)
    out$default$seconds <- proc.time()[["elapsed"]] - started
  }
  if ("fitted" %in% kinds) {
    started <- proc.time()[["elapsed"]]
    tailed <- suppressWarnings(with_fitted_tails(grid, "upper"))
    out$fitted <- both_quantities(tailed)
    out$fitted$seconds <- proc.time()[["elapsed"]] - started
    shapes <- vapply(0:replicates, function(b) max(grid_tail_fits(tailed, b)$shape), numeric(1))
    out$fitted$infinite_replicates <- sum(shapes[-1L] >= 1)
  }
  out
}

started <- Sys.time()
rows <- list()
for (design in designs) {
  copula <- copulas[[design]]
  set <- truth(copula)
  for (n in sizes) {
    runs <- parallel::mclapply(seq_len(samples), function(r) {
      try(one_sample(copula, n, 1e6 + 1e4 * n + r + if (design == "t") 5e5 else 0))
    }, mc.cores = cores, mc.preschedule = FALSE)
    failed <- vapply(runs, inherits, logical(1), "try-error")
    if (any(failed)) {
      cat(sprintf("%s, n = %d: %d samples failed, the first with: %s", design, n, sum(failed),
                  as.character(runs[[which(failed)[1L]]])))
      runs <- runs[!failed]
    }
    for (kind in kinds) {
      result <- simplify2array(lapply(runs, function(run) run[[kind]]$result))
      warned <- vapply(runs, function(run) length(run[[kind]]$warnings) > 0L, logical(1))
      for (q in 1:2) {
        lower_held <- result[q, "ci_lower", ] <= set[q, "lower"] + 1e-12
        upper_held <- result[q, "ci_upper", ] >= set[q, "upper"] - 1e-12
        rows[[length(rows) + 1L]] <- data.frame(
          design = design, quantity = c(sprintf("VaR %.2f", var_level),
                                        sprintf("ES %.3f", es_level))[q],
          n = n, margins = kind, samples = length(runs),
          set_lower = set[q, "lower"], set_upper = set[q, "upper"],
          lower = mean(lower_held), upper = mean(upper_held),
          both = mean(lower_held & upper_held),
          infinite_upper = mean(!is.finite(result[q, "ci_upper", ])),
          warned = mean(warned),
          seconds = mean(vapply(runs, function(run) run[[kind]]$seconds, numeric(1))),
          infinite_replicates = if (kind == "fitted")
            mean(vapply(runs, function(run) run$fitted$infinite_replicates, numeric(1))) else NA)
      }
    }
    cat(sprintf("%s, n = %d done after %.1f minutes\n", design, n,
                as.numeric(difftime(Sys.time(), started, units = "mins"))))
  }
}
table <- do.call(rbind, rows)
print(table, digits = 3, row.names = FALSE)
if (nzchar(output)) saveRDS(table, output)
cat(sprintf("%d samples per cell, B = %d, %d cores: %.1f minutes\n", samples, replicates,
            cores, as.numeric(difftime(Sys.time(), started, units = "mins"))))
