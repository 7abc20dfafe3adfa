# The margins a sample grid carries, with the tails with_fitted_tails() fits
# to them, and the warning for grid points inside their tie blocks.

# The margins of a sample grid's pairs, for the grid itself (b = 0) or for
# its b-th replicate, whose resample holds each distinct value as often as
# its counts say; NULL for a grid that carries no sample. A grid from
# with_fitted_tails() gives them with the tails fitted to that (re)sample.
grid_sample_margins <- function(grid, b = 0L) {
  sample <- attr(grid, "sample", exact = TRUE)
  if (is.null(sample)) return(NULL)
  mass <- function(margin, counts, blocks) {
    if (b == 0L) {
      return(if (is.null(margin$mass)) rep.int(1L, length(margin$values)) else margin$mass)
    }
    if (is.null(counts)) {
      return(tabulate(blocks[sample$rows[, b]], length(margin$values)))
    }
    counts[, b]
  }
  margins <- list(discrete_margin(sample$x$values, mass(sample$x, sample$counts_x, sample$blocks_x),
                                  "the grid's first coordinate"),
                  discrete_margin(sample$y$values, mass(sample$y, sample$counts_y, sample$blocks_y),
                                  "the grid's second coordinate"))
  # Tails fitted by with_fitted_tails(), to the sample or to resample b.
  tails <- attr(grid, "fitted_tails", exact = TRUE)
  if (is.null(tails)) margins else fitted_tail_margins(margins, tails, b)
}

#' A sample grid whose margins have fitted tails
#'
#' Gives a grid from [empirical_grid()] margins whose tails are
#' generalised Pareto distributions fitted to its sample (see
#' [margin()] with `tails`), which the functions that take margins
#' ([distribution_bounds()], [quantile_bounds()], [shortfall_bounds()],
#' [correlation_bounds()]) then use when `margins` is not given. Each
#' bootstrap replicate's margins are its resample's, with the threshold at
#' the same share of the resample and the tails fitted again on it, so that
#' the intervals carry the fit's sampling error.
#'
#' @section The shape's uncertainty:
#' A resample holds no value beyond its sample's largest: a sample whose
#' fitted tail is light resamples light tails, and with a few dozen values
#' beyond the threshold the fitted shape varies far more from sample to
#' sample than from resample to resample of one sample. With
#' `shape = "profile"` (the default) the replicates' shapes are instead the
#' quantiles of the profile-likelihood confidence distribution of the
#' sample's shape: with \eqn{r(\xi)}{r(xi)} the signed root of twice the
#' drop of the profile log-likelihood from its maximum (Coles, 2001,
#' sec. 2.6.6 and 4.3.4), whose normal quantiles give the profile-likelihood
#' intervals, the replicate that ranks \eqn{k}-th of \eqn{B} by its own
#' fitted shape takes the shape \eqn{\xi}{xi} with
#' \eqn{r(\xi) = \Phi^{-1}((k - 1/2) / B)}{r(xi) = qnorm((k - 1/2) / B)},
#' plus the first-order bias of the maximum-likelihood shape from \eqn{k}
#' exceedances, \eqn{(1 + \xi)(3 + \xi) / (k (1 + 3\xi))}{(1 + xi)(3 + xi) / (k (1 + 3 xi))}
#' at the fitted \eqn{\xi}{xi} or 0, whichever is larger (Giles, Feng and
#' Godwin, 2016; about 0.06 for 50 exceedances), and the scale that
#' maximises its resample's likelihood for that shape. The replicates then
#' spread the shape as widely, and as asymmetrically, as the profile
#' likelihood does, while each keeps its resample's body, threshold and
#' copula and the order of the resamples' tails. The percentile of the
#' replicates at 0.975 is then the shape's 95% profile-likelihood upper
#' limit, moved by the bias. `shape = "refit"` keeps each resample's own
#' maximum-likelihood fit. The grid's own fit (`b = 0`) is the
#' maximum-likelihood fit of [evd::fpot()] either way.
#'
#' The profile likelihood is the choice over a double bootstrap because its
#' upper limit is where a light-tailed sample's resamples cannot reach, at
#' the cost of one fit per point of a grid of shapes rather than \eqn{B^2}{B^2}
#' sums. How often the intervals then hold the ends of the sums' identified
#' sets, against the sample's own margins, is measured in
#' `bench/coverage-tails.R` (Lomax and lognormal margins, Gaussian and t
#' copulas) and `bench/coverage-margins.R` (t margins, a Clayton copula):
#' the "Coverage" sections of [shortfall_bounds()] and
#' [quantile_bounds()] give the figures of the first, where fitted tails
#' held the expected shortfall's upper end in 0.94-0.99 of the samples and
#' the own margins in 0.59-0.86. A replicate whose fitted shape is 1 or more
#' has no mean in its tail: its expected shortfall's upper end is infinite
#' (see [margin_methods]).
#'
#' @param grid A value grid from [empirical_grid()], with or without
#'   replicates, without case weights; or [pairwise_grids()] of a sample,
#'   whose columns get their tails fitted alike, each resample's refitted,
#'   for the portfolio bounds (see [portfolio_quantile_bounds()]).
#' @param tails Which tails to fit, for both coordinates: `"both"` (the
#'   default), `"upper"` or `"lower"`.
#' @param share The share of the sample beyond each threshold, strictly
#'   between 0 and 1/2; each tail of the sample needs at least 20 values
#'   beyond it.
#' @param shape How the replicates' shapes are found: `"profile"` or
#'   `"refit"`, see "The shape's uncertainty".
#' @return The grid, with its fitted tails in the attribute `fitted_tails`.
#'   [grid_tail_fits()] lists them.
#' @references
#' Coles, S. (2001). *An Introduction to Statistical Modeling of Extreme
#' Values*. Springer, London. \doi{10.1007/978-1-4471-3675-0}
#'
#' Giles, D. E., Feng, H. and Godwin, R. T. (2016). Bias-corrected maximum
#' likelihood estimation of the parameters of the generalized Pareto
#' distribution. *Communications in Statistics - Theory and Methods* 45(8),
#' 2465–2483.
#'
#' Schweder, T. and Hjort, N. L. (2016). *Confidence, Likelihood,
#' Probability*. Cambridge University Press, ch. 3 (confidence
#' distributions from the signed root likelihood ratio).
#' @examples
#' set.seed(1)
#' x <- rt(500, df = 4)
#' y <- x + rt(500, df = 4)
#' grid <- with_fitted_tails(empirical_grid(x, y, tail_points(0.01, "upper"),
#'                                          replicates = 41), "upper")
#' grid_tail_fits(grid)
#' quantile_bounds(0.99, dependence = grid)
#' @export
with_fitted_tails <- function(grid, tails = c("both", "upper", "lower"), share = 0.1,
                              shape = c("profile", "refit")) {
  tails <- check_tails(tails)
  check_share(share)
  shape <- check_choice(shape, "shape", c("profile", "refit"))
  if (inherits(grid, "vantrelo_pairwise_grids")) return(pairwise_fitted_tails(grid, tails, share, shape))
  own <- grid_sample_margins(grid)
  if (is.null(own)) {
    abort("`grid` must be a grid from empirical_grid(), which carries its sample.",
          kind = "grid")
  }
  masses <- c(own[[1L]]$mass, own[[2L]]$mass)
  if (any(masses != round(masses))) {
    abort(paste0("`grid` has case weights: a tail is fitted to a sample of whole ",
                 "counts; build the grid without `weights`."), kind = "grid")
  }
  attr(grid, "fitted_tails") <- NULL
  B <- length(attr(grid, "replicates", exact = TRUE))
  margins <- lapply(0:B, function(b) grid_sample_margins(grid, b))
  names <- c("the grid's first coordinate", "the grid's second coordinate")
  fits <- lapply(1:2, function(k) {
    own <- fit_tails(margins[[1L]][[k]]$sample, margins[[1L]][[k]]$mass, tails, share,
                     names[k])
    replicated <- lapply(margins[-1L], function(m) {
      fit_tails(m[[k]]$sample, m[[k]]$mass, tails, share, names[k], minimum = 5L)
    })
    if (shape == "profile" && B > 0L) {
      replicated <- profile_shapes(own, replicated, margins[[1L]][[k]], margins[-1L], k,
                                   share)
    }
    c(list(own), replicated)
  })
  attr(grid, "fitted_tails") <- list(tails = tails, share = share, shape = shape,
                                     fits = fits)
  grid
}

#' The tail fits of a grid with fitted tails
#'
#' @param grid A grid from [with_fitted_tails()].
#' @param b 0 (the default) for the grid's own sample, or the index of a
#'   replicate.
#' @return A data frame, one row per coordinate and tail: the threshold, the
#'   number of values beyond it, their share `zeta`, and the fitted `scale`
#'   and `shape` (for a replicate under `shape = "profile"`, the
#'   profile-likelihood shape and the scale fitted for it).
#' @examples
#' set.seed(2)
#' x <- rt(400, 4)
#' grid_tail_fits(with_fitted_tails(empirical_grid(x, x + rt(400, 4))))
#' @export
grid_tail_fits <- function(grid, b = 0L) {
  setting <- attr(grid, "fitted_tails", exact = TRUE)
  if (is.null(setting)) {
    abort("`grid` carries no fitted tails: see with_fitted_tails().", kind = "grid")
  }
  check_scalar(b, "b", sprintf("a whole number from 0 to %d", length(setting$fits[[1L]]) - 1L),
               function(b) b >= 0 && b == round(b) && b < length(setting$fits[[1L]]))
  rows <- lapply(1:2, function(k) {
    fit <- setting$fits[[k]][[b + 1L]]
    data.frame(coordinate = c("first", "second")[k], tail = rownames(fit), fit,
               row.names = NULL, stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# The hook of grid_sample_margins(): a grid's sample margins (for b = 0 or
# the b-th replicate) with the tails that with_fitted_tails() fitted to
# them.
fitted_tail_margins <- function(margins, setting, b) {
  lapply(1:2, function(k) {
    tailed_margin(margins[[k]]$sample, margins[[k]]$mass, setting$fits[[k]][[b + 1L]],
                  setting$share, margins[[k]]$label)
  })
}

# Whether grid points `at` fall strictly inside a tie block of a sample's
# margin (a discrete_margin() of its distinct values and their counts),
# where a checkerboard copula's values are its own way of breaking the ties
# rather than anything the sample says. Masses that are not whole counts
# (case weights) do not tell ties apart, and count as none.
inside_ties <- function(margin, at) {
  mass <- margin$mass
  if (any(mass != round(mass))) return(FALSE)
  ends <- c(0, cumsum(mass) / sum(mass))
  k <- findInterval(at, ends, left.open = TRUE)
  k <- pmin(pmax(k, 1L), length(mass))
  any(mass[k] > 1 & at > ends[k] + 1e-12 & at < ends[k + 1L] - 1e-12)
}

# The warning for a quantity of a continuous latent pair (the measures of
# association, a correlation with continuous margins) from a sample grid
# whose points fall inside tie blocks of its sample.
# options(vantrelo.warn_ties = FALSE) silences it, for a session that has
# taken note, as a script on a tied sample would otherwise repeat it.
warn_ties <- function(grid) {
  if (isFALSE(getOption("vantrelo.warn_ties", TRUE))) return(invisible(FALSE))
  margins <- grid_sample_margins(grid)
  if (is.null(margins)) return(invisible(FALSE))
  points <- grid_points(grid)
  tied <- c(inside_ties(margins[[1L]], points$u), inside_ties(margins[[2L]], points$v))
  if (any(tied)) {
    warn(sprintf(paste0("Grid points of %s fall inside tie blocks of the sample, where ",
                        "the checkerboard copula's values are its own way of breaking the ",
                        "ties, not what the sample says about a continuous latent pair; ",
                        "empirical_grid(snap = TRUE) moves them to the cumulative shares ",
                        "of the distinct values."),
                 if (all(tied)) "both coordinates" else
                   paste("the", c("first", "second")[tied], "coordinate")),
         "ties", class = "vantrelo_inside_ties")
  }
  invisible(any(tied))
}
