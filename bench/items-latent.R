# Item sets simulated from a latent normal model and stored as integer codes:
# how often the data-frame bounds on the latent correlation hold the true
# latent correlation and the polychoric (tetrachoric) estimate, pair by pair;
# and whether logical and ordered-factor storage give the same bounds.
# From the repository's top folder:
#   R_LIBS=.lib Rscript bench/items-latent.R [samples]
suppressPackageStartupMessages(library(vantrelo))
args <- commandArgs(trailingOnly = TRUE)
samples <- if (length(args) >= 1L) as.integer(args[1]) else 100L
set.seed(29)
# Six items: two blocks of three, latent correlations 0.6 within, 0.4 between.
r <- matrix(0.4, 6, 6)
r[1:3, 1:3] <- r[4:6, 4:6] <- 0.6
diag(r) <- 1
pairs <- lower.tri(r)
designs <- list(binary = list(cuts = lapply(c(-0.5, 0, 0.5, -0.3, 0.3, 0.8), identity)),
                five = list(cuts = rep(list(c(-1.2, -0.4, 0.4, 1.2)), 6)))
tally <- NULL
for (design in names(designs)) {
  truth <- tetra <- same <- 0
  for (s in seq_len(samples)) {
    z <- matrix(rnorm(500 * 6), 500) %*% chol(r)
    codes <- as.data.frame(sapply(1:6, function(k) findInterval(z[, k], designs[[design]]$cuts[[k]])))
    bounds <- correlation_bounds(codes, estimate = TRUE)
    truth <- truth + sum(bounds$lower[pairs] <= r[pairs] & r[pairs] <= bounds$upper[pairs])
    tetra <- tetra + sum(!bounds$outside[pairs])
    stored <- if (design == "binary") as.data.frame(codes == 1) else
      as.data.frame(lapply(codes, factor, ordered = TRUE))
    other <- correlation_bounds(stored)
    same <- same + (identical(other$lower, bounds$lower) && identical(other$upper, bounds$upper))
  }
  tally <- rbind(tally, data.frame(design = design, samples = samples,
                                   pairs = samples * sum(pairs),
                                   truth_inside = truth / (samples * sum(pairs)),
                                   estimate_inside = tetra / (samples * sum(pairs)),
                                   storages_identical = same / samples))
}
print(tally, row.names = FALSE)
