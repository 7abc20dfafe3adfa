# The coverage of the sums' bootstrap intervals on heavy-tailed designs,
# measured by bench/coverage-tails.R, for the help page of the fronts.

#' @section Coverage of the expected shortfall's intervals:
#' How often the interval for the points (`interval = "points"`, level
#' 0.95, 100 replicates) held the ends of the population's bounds, in 96
#' samples per cell (a share's standard error is about 0.022 at 0.95), for
#' a sample grid at the points `tail_points(0.01, "upper")` with its own
#' margins (the default call, `shortfall_bounds(0.975, dependence = grid)`) and with
#' fitted upper tails (`with_fitted_tails(grid, "upper")`), on two designs
#' with Lomax margins of index 3 and lognormal(0, 0.8) margins: a Gaussian
#' copula with \eqn{\rho = -0.3}{rho = -0.3} and a t copula with
#' \eqn{\rho = 0.5}{rho = 0.5} and 4 degrees of freedom
#' (`bench/coverage-tails.R`). The upper end, where the default falls short:
#'
#' | ES 0.975, upper end | n = 500 | n = 2000 |
#' |---|---|---|
#' | Gaussian, own margins | 0.59 | 0.73 |
#' | Gaussian, fitted tails | 0.99 | 0.97 |
#' | t, own margins | 0.85 | 0.86 |
#' | t, fitted tails | 0.99 | 0.94 |
#'
#' The lower end was held in 0.98-0.99 of the samples with the own margins
#' and in all of them with fitted tails. The sample's own margins end at its
#' largest values, which the expected shortfall's average over the tail
#' needs beyond: their intervals fall short of the population's upper end
#' far more often than the level says, and more data helps little. The
#' call therefore warns (class `vantrelo_warning_unseen_tails`, naming
#' [with_fitted_tails()]) rather than fitting tails by itself: fitting takes
#' about three times as long, needs 20 values beyond each threshold, and at
#' 500 pairs 34-38% of the samples had so many replicates with a fitted
#' shape of 1 or more (no mean; about 3 of 100 replicates on average) that
#' the interval's upper end was infinite, while at 2000 pairs none had.
#' Given margins (a sample, a distribution, a sample with fitted tails)
#' are held fixed, and the warning is not given.
#' @rdname risk_bounds
#' @name risk_bounds
NULL

#' @section Coverage of the Value-at-Risk's intervals:
#' On the heavy-tailed designs of the section above (`bench/coverage-tails.R`: Lomax(3) and
#' lognormal(0, 0.8) margins, a Gaussian copula with
#' \eqn{\rho = -0.3}{rho = -0.3} or a t copula with \eqn{\rho = 0.5}{rho = 0.5}
#' and 4 degrees of freedom, 96 samples per cell, 95% intervals for the
#' points from 100 replicates), the interval of the Value-at-Risk at 0.99
#' from a sample grid held the population's upper end in these shares of
#' the samples:
#'
#' | VaR 0.99, upper end | n = 500 | n = 2000 |
#' |---|---|---|
#' | Gaussian, own margins | 0.89 | 0.97 |
#' | Gaussian, fitted tails | 0.94 | 1.00 |
#' | t, own margins | 0.97 | 0.96 |
#' | t, fitted tails | 0.98 | 0.96 |
#'
#' and the lower end in 0.97-1.00 of them either way. At 0.99 and 500
#' pairs a margin has five values beyond the level, and the interval from
#' the sample's own margins holds less often than its level says on the
#' Gaussian design; with fitted tails ([with_fitted_tails()]) it holds.
#' At 2000 pairs, 20 values beyond, it held in 0.96-0.97. So the VaR from a
#' sample grid's own margins warns (class `vantrelo_warning_unseen_tails`,
#' naming [with_fitted_tails()]) at a level that leaves fewer than 10 of
#' the sample's `n` values beyond it in the tail the VaR reads, that is when
#' \eqn{n \min(\alpha, 1 - \alpha) < 10}{n min(alpha, 1 - alpha) < 10}
#' (`n` the sum of the case weights, for a weighted sample); the expected
#' shortfall, which always averages beyond the last value, warns at every
#' level. `options(vantrelo.warn_unseen_tails = FALSE)` silences both.
#' @rdname risk_bounds
#' @name risk_bounds
NULL
