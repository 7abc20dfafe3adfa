# Four ten-category items of a latent normal model at n = 500, the design
# on which one polychoric fit in about fourteen samples used to stop the
# whole call: how many calls now stop, how many pairs lose their estimate,
# whether the bounds hold the true latent correlations, whether each kept
# estimate equals psych's on its two columns alone, and whether the
# reliability bounds hold the standardised alpha of the true correlations.
# From the repository's top folder:
#   R_LIBS=.lib Rscript bench/items-estimates.R [samples]
suppressPackageStartupMessages(library(vantrelo))
args <- commandArgs(trailingOnly = TRUE)
samples <- if (length(args) >= 1L) as.integer(args[1]) else 200L
set.seed(31)
r <- matrix(c(1, 0.85, 0.6, 0.5,
              0.85, 1, 0.55, 0.45,
              0.6, 0.55, 1, 0.7,
              0.5, 0.45, 0.7, 1), 4)
cuts <- list(qnorm((1:9) / 10), qnorm(c(0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 0.7, 0.85, 0.95)),
             qnorm((1:9) / 10), qnorm(c(0.05, 0.1, 0.15, 0.3, 0.5, 0.6, 0.7, 0.8, 0.9)))
pairs <- which(upper.tri(r), arr.ind = TRUE)
alpha <- function(rbar, k) k * rbar / (1 + (k - 1) * rbar)
true_alpha <- alpha(mean(r[upper.tri(r)]), 4)
stopped <- lost <- held <- equal <- kept <- alpha_held <- 0
for (s in seq_len(samples)) {
  z <- matrix(rnorm(500 * 4), 500) %*% chol(r)
  codes <- as.data.frame(sapply(1:4, function(k) findInterval(z[, k], cuts[[k]]) + 1L))
  bounds <- tryCatch(suppressWarnings(correlation_bounds(codes, estimate = TRUE)),
                     error = function(e) NULL)
  if (is.null(bounds)) {
    stopped <- stopped + 1
    next
  }
  at <- pairs
  lost <- lost + sum(is.na(bounds$estimate[at]))
  held <- held + sum(bounds$lower[at] <= r[at] & r[at] <= bounds$upper[at])
  for (p in seq_len(nrow(at))) {
    e <- bounds$estimate[at[p, , drop = FALSE]]
    if (is.na(e)) next
    pair <- codes[at[p, ]]
    cap <- diff(range(unlist(pair))) + 1
    alone <- suppressWarnings(psych::polychoric(pair, smooth = FALSE, global = FALSE,
                                                max.cat = cap)$rho[1, 2])
    kept <- kept + 1
    equal <- equal + (abs(alone - e) < 1e-12)
  }
  scale <- reliability_bounds(bounds)
  alpha_held <- alpha_held + (scale$alpha_lower <= true_alpha && true_alpha <= scale$alpha_upper)
}
cat(sprintf(paste0("%d samples of four ten-category items, n = 500:\n",
                   "  calls stopped: %d\n",
                   "  pairs without an estimate: %d of %d\n",
                   "  pairs whose bounds hold the latent correlation: %d of %d\n",
                   "  kept estimates equal to psych's on the pair alone: %d of %d\n",
                   "  samples whose alpha bounds hold the true alpha %.3f: %d of %d\n"),
            samples, stopped, lost, 6 * samples, held, 6 * (samples - stopped), equal, kept,
            true_alpha, alpha_held, samples - stopped))
