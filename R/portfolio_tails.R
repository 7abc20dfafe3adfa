# Fitted tails for the pairwise grids of a sample: with_fitted_tails() of a
# pairwise_grids() collection fits generalised Pareto tails to each column
# of its sample and to each column of every resample, as it does for the
# two coordinates of a sample grid, and the portfolio bounds then take each
# replicate's margins with its own refitted tails.

# The collection with its fits: `fitted_tails` holds the tails, the share,
# the shape rule and, per column, the fit to the sample and to each
# resample (in the order of the plan's resamples).
pairwise_fitted_tails <- function(grid, tails, share, shape) {
  data <- grid$data
  if (is.null(data)) {
    abort("`grid` must be pairwise_grids() of a sample, which carries its rows.", kind = "grid")
  }
  draws <- grid$draws
  B <- if (is.null(draws)) 0L else ncol(draws)
  names <- colnames(data)
  if (is.null(names)) names <- sprintf("column %d", seq_len(ncol(data)))
  fits <- lapply(seq_len(ncol(data)), function(j) {
    what <- sprintf("`%s`", names[j])
    margins <- lapply(0:B, function(b) {
      column <- if (b == 0L) data[, j] else data[draws[, b], j]
      sample_margin(column, "grid")
    })
    own <- fit_tails(margins[[1L]]$sample, margins[[1L]]$mass, tails, share, what)
    replicated <- lapply(margins[-1L], function(m) {
      fit_tails(m$sample, m$mass, tails, share, what, minimum = 5L)
    })
    if (shape == "profile" && B > 0L) {
      replicated <- profile_shapes(own, replicated, margins[[1L]], lapply(margins[-1L], list),
                                   1L, share)
    }
    c(list(own), replicated)
  })
  grid$fitted_tails <- list(tails = tails, share = share, shape = shape, fits = fits)
  grid
}

# The margins of replicate b (0: the sample's) of a collection with fitted
# tails: each column's sample margin of the replicate's rows with the tails
# fitted to it, labelled by `names`.
fitted_tail_margins_of <- function(collection, b, names) {
  setting <- collection$fitted_tails
  data <- collection$data
  rows <- if (b == 0L) seq_len(nrow(data)) else collection$draws[, b]
  lapply(seq_len(ncol(data)), function(j) {
    sample <- sample_margin(data[rows, j], "margins")
    tailed_margin(sample$sample, sample$mass, setting$fits[[j]][[b + 1L]], setting$share,
                  names[j])
  })
}
