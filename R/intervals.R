#' Confidence intervals for bounds computed from a sample
#'
#' A value grid computed from a sample ([empirical_grid()], [table_grid()])
#' holds estimates of the population copula's values, so every bound
#' computed from it is an estimate of one end of the population's
#' identified set: the range of the quantity over all copulas that take the
#' population's values at the grid points. Built with `replicates = B`, the
#' grid carries `B` bootstrap replicate grids, and every function that takes
#' a grid then returns, beside the two estimated ends `lower` and `upper`,
#' one of two confidence statements at level `level`, chosen by the
#' argument `interval`:
#' * `interval = "points"` (the default): columns `ci_lower` and `ci_upper`,
#'   a confidence interval for the points of the identified set. Each point
#'   of the set, its two ends included, lies in the interval with
#'   probability at least `level`; the set as a whole need not.
#' * `interval = "set"`: columns `cs_lower` and `cs_upper`, a confidence set
#'   for the identified set itself: the whole set, both ends at once, lies in
#'   it with probability at least `level`. It is wider.
#' * `interval = "both"`: the four columns, both statements from the same
#'   replicates, bounded once.
#' * `interval = "none"`: the estimated bounds alone, without the work of
#'   bounding every replicate.
#'
#' The replicates are the resamples of a [resampling_plan()], drawn once on
#' the main process: the same plan for several grids of one sample gives
#' intervals from the same resamples.
#'
#' A grid without replicates gives the estimated bounds alone, whatever
#' `level` and `interval` say, so that a function passing its own default
#' `level` on works for either kind of grid.
#'
#' @section Why not plain percentiles:
#' A lower bound is a maximum of pieces (pointwise, the known values at the
#' neighbouring grid points and the Fréchet–Hoeffding limit; for a measure,
#' an integral of those maxima), so its estimate leans upward, inward: the
#' noisiest piece wins. An upper bound, a minimum, leans downward. Where two
#' pieces lie within their sampling error of each other the bias is a
#' sizeable share of the standard error, a larger sample does not remove
#' it, and bootstrap percentiles repeat it rather than correct it. This is
#' the problem of intersection bounds, which Chernozhukov, Lee and Rosen
#' (2013) solve by precision-corrected, half-median-unbiased estimators: each
#' piece is lowered by a critical value times its standard error before the
#' maximum is taken. Those need the pieces one by one; here most ends are
#' integrals over a continuum of pointwise maxima, and the bootstrap of such
#' a functional is not consistent at a tie (Fang and Santos, 2019; Hong and
#' Li, 2018). The correction is therefore made from the replicates of each
#' end alone, and it is a conservative one.
#'
#' The replicates' deviations from an estimated end are shifted against the
#' estimate's own error, and the sign of the shift is not to be trusted:
#' near a tie the replicates lean further inward than the estimate, while
#' the pairs a resample repeats are ties that pull its checkerboard copula
#' towards independence, which moves both ends the same way. A percentile
#' interval reaches out from an end by the lower tail of the deviations, a
#' reflected ("basic") one by their upper tail, and each fails when the
#' shift goes the other way. Here an end reaches out by the larger of the
#' two at the probability asked, and by the size of the replicates' mean
#' deviation on top: near a tie of pieces whose errors are independent the
#' replicates show only about \eqn{\sqrt 2 - 1}{sqrt(2) - 1} of the
#' estimate's bias (the error is, to first order, a positively homogeneous,
#' sublinear function \eqn{f} of a Gaussian \eqn{Z}, and a replicate deviates
#' by \eqn{f(Z + Z^*) - f(Z)}{f(Z + Z*) - f(Z)}, with \eqn{Z + Z^*}{Z + Z*}
#' distributed as \eqn{\sqrt 2 Z}{sqrt(2) Z}), and this is the allowance for
#' the rest. Where an end is smooth in the grid's values and the
#' bootstrap's shift is small, the interval is that of the percentiles.
#'
#' @section The interval for the points:
#' The interval is that of Imbens and Manski (2004) with the reach of each
#' end in place of normal quantiles: with \eqn{\hat\sigma_l}{sl} and
#' \eqn{\hat\sigma_u}{su} the standard deviations of the replicates' lower
#' and upper ends and \eqn{\hat\Delta}{D} the estimated width
#' `upper - lower`, the critical value \eqn{c} solves
#' \deqn{\Phi(c + \hat\Delta / \max(\hat\sigma_l, \hat\sigma_u)) - \Phi(-c) = \mathrm{level},}{pnorm(c + D / max(sl, su)) - pnorm(-c) = level,}
#' and each end reaches out at probability \eqn{\Phi(c)}{pnorm(c)}. When the
#' set is a point, \eqn{c} is the two-sided normal quantile; as the set
#' widens relative to the sampling error, \eqn{c} falls to the one-sided
#' one, since a point of the set can then be near only one of its ends.
#'
#' @section The confidence set for the set:
#' Both ends are calibrated jointly on the replicates: each replicate is
#' ranked by the more inward of its two ends (the rank of its lower end's
#' inward deviation among the replicates', and of its upper end's, whichever
#' is higher; a replicate tied with others takes the highest rank of the
#' tie, so that ties, as on the lattice of a small sample's values, never
#' lower the calibration), and the `level` quantile \eqn{p} of those ranks is
#' the probability at which both ends reach out, so that a share `level` of
#' the replicates lies within both ends at once. When the two ends move
#' together, \eqn{p} is about the one-sided level; when they move
#' independently, about \eqn{\sqrt{\mathrm{level}}}{sqrt(level)}. A set that
#' holds the whole identified set holds each of its points: \eqn{p} is never
#' below the probability of the interval for the points, so the set is never
#' narrower than that interval at any point.
#'
#' @section Range, estimates and replicates:
#' Either interval is kept within the quantity's range (the Fréchet–Hoeffding
#' limits for a copula's value, \[-1, 1\] for a measure or a correlation,
#' \[0, 1\] for a probability; for the VaR and the ES of a portfolio, above
#' the lower bound that its margins imply whatever the dependence, with
#' sample margins the least of the replicates' own, so that an interval for
#' positive losses never reaches below what every dependence allows) and
#' never excludes the estimated bounds. A
#' quantile at probability \eqn{p} of \eqn{B} replicates rests on their
#' extreme order statistic unless \eqn{(B - 1)(1 - p) \ge 1}{(B - 1)(1 - p)
#' >= 1}. Both intervals take their quantiles at probabilities up to
#' \eqn{(1 + \mathrm{level}) / 2}{(1 + level) / 2} (the points' critical value
#' is at most the two-sided quantile, and the larger of two ranks is within
#' \eqn{p} for a share at least \eqn{2p - 1} of the replicates), so a level
#' needs at least \eqn{1 + 2 / (1 - \mathrm{level})}{1 + 2 / (1 - level)}
#' replicates, whatever their values: 21 at level 0.9, 41 at 0.95, 201 at
#' 0.99, and 1000 or more for stable figures. With fewer, every function
#' that computes an interval, with either kind, warns (class
#' `"vantrelo_few_replicates"`, through the warning kind "replicates") and
#' says how many the level needs.
#'
#' The nonparametric bootstrap of the empirical copula is valid for
#' continuous margins (Fermanian, Radulović and Wegkamp, 2004). With ties
#' (count data, ordinal tables) the checkerboard copula's bootstrap converges
#' only away from the points where the grid meets the margins' atoms
#' (Genest, Nešlehová and Rémillard, 2014), and coverage can fall short of
#' `level` there.
#'
#' @section Coverage:
#' In a simulation (the package's `bench/coverage.R`: a Gumbel copula with
#' \eqn{\theta = 2}{theta = 2} at 200 pairs, deciles and quintiles, and 1000
#' pairs; a t copula with 3 degrees of freedom and correlation 0.5 at 200
#' pairs; a 5 x 4 ordinal table of a latent normal pair at 300 and 2000
#' observations; a pair of correlated Poisson counts at 500 pairs, at the
#' deciles and at grid points on the margins' atoms; 200 samples each with
#' 120 replicates; the four measures, the latent correlation and the
#' copula's value at two points, 56 cells) the 95% interval for the points
#' held each end of the identified set in at least 94% of samples in 48 of
#' the 56 cells (the interval of version 0.2, with plain percentiles: 15),
#' the lowest 89.0% (0.2: 80.0%), at 1.07 times the width of 0.2's. The
#' confidence set held both ends at once in at least 94% of samples in 53
#' cells (0.2's interval: 7), the lowest 90.5%, at 1.11 times the width. The
#' shortfalls are lower ends at 200 pairs of copulas with tail dependence
#' (the t copula: 89-93% for rho, gamma, tau, the latent correlation and
#' C(0.45, 0.55); the latent correlation of the Gumbel copula, 93.5% at the
#' deciles and 91% at the quintiles) and the latent correlation of the
#' ordinal table at 300 observations (89.5%): there a corner cell that
#' decides the bound holds few pairs, and no resample shows more. At 1000
#' and 2000 every end was held in at least 94.5% of samples.
#'
#' @references
#' Imbens, G. W. and Manski, C. F. (2004). Confidence intervals for partially
#' identified parameters. *Econometrica* 72(6), 1845–1857.
#' \doi{10.1111/j.1468-0262.2004.00555.x}
#'
#' Chernozhukov, V., Lee, S. and Rosen, A. M. (2013). Intersection bounds:
#' estimation and inference. *Econometrica* 81(2), 667–737.
#' \doi{10.3982/ECTA8718}
#'
#' Fang, Z. and Santos, A. (2019). Inference on directionally differentiable
#' functions. *Review of Economic Studies* 86(1), 377–412.
#' \doi{10.1093/restud/rdy049}
#'
#' Hong, H. and Li, J. (2018). The numerical delta method. *Journal of
#' Econometrics* 206(2), 379–394.
#'
#' Chernozhukov, V., Hong, H. and Tamer, E. (2007). Estimation and
#' confidence regions for parameter sets in econometric models.
#' *Econometrica* 75(5), 1243–1284. \doi{10.1111/j.1468-0262.2007.00794.x}
#'
#' Fermanian, J.-D., Radulović, D. and Wegkamp, M. (2004). Weak convergence
#' of empirical copula processes. *Bernoulli* 10(5), 847–860.
#' \doi{10.3150/bj/1099579158}
#'
#' Genest, C., Nešlehová, J. G. and Rémillard, B. (2014). On the empirical
#' multilinear copula process for count data. *Bernoulli* 20(3),
#' 1344–1371. \href{https://arxiv.org/abs/1407.1200}{arXiv:1407.1200}
#' @examples
#' set.seed(1)
#' grid <- empirical_grid(faithful, replicates = 200)
#' # Each point of the set of rho's values, with probability 0.95:
#' association_bounds(grid)["spearman_rho", ]
#' # The whole set of rho's values, with probability 0.95:
#' association_bounds(grid, interval = "set")["spearman_rho", ]
#' # The estimated bounds alone:
#' association_bounds(grid, interval = "none")["spearman_rho", ]
#' @name bootstrap_intervals
NULL

# A number of bootstrap replicates: none, or enough for a spread.
check_replicates <- function(replicates) {
  check_scalar(replicates, "replicates", "0 or a whole number of at least 2",
               function(b) is.finite(b) && b == round(b) && (b == 0 || b >= 2))
}

# The kinds of interval, by the name the `interval` argument takes, and the
# columns each adds to a result.
# "both" gives the two from the same replicates.
interval_columns <- list(points = c("ci_lower", "ci_upper"), set = c("cs_lower", "cs_upper"),
                         none = character(0),
                         both = c("ci_lower", "ci_upper", "cs_lower", "cs_upper"))

check_interval <- function(interval) {
  choices <- names(interval_columns)
  # The default of the exported functions, the first three choices or all.
  if (identical(interval, choices[1:3]) || identical(interval, choices)) return(choices[1L])
  if (!is.character(interval) || length(interval) != 1L || is.na(interval) ||
      !interval %in% choices) {
    abort(sprintf("`interval` must be one of %s.",
                  paste0('"', choices, '"', collapse = ", ")))
  }
  interval
}

check_level <- function(level) {
  check_scalar(level, "level", "a single number strictly between 0 and 1",
               function(x) x > 0 && x < 1)
}

# The replicates a grid carries, refused unless they are a list of at least
# two numeric matrices, each in a grid's layout: the compiled routines index
# a replicate by its own layout, so this comes before any of them runs. A
# sample grid's replicates share its grid points; a table's resample that
# draws none of a rare category has one grid point fewer, so a replicate of
# another size is checked as a layout of its own.
grid_replicates <- function(grid) {
  replicates <- attr(grid, "replicates", exact = TRUE)
  if (is.null(replicates)) return(NULL)
  arg <- 'attr(grid, "replicates")'
  if (!is.list(replicates) || is.object(replicates)) {
    abort(sprintf("`%s` must be a list of bootstrap replicate grids, not %s.", arg,
                  describe_type(replicates)), kind = "grid")
  }
  if (length(replicates) < 2L) {
    abort("`grid` must carry at least 2 bootstrap replicates for an interval.", kind = "grid")
  }
  layout <- dim(grid)
  for (b in seq_along(replicates)) {
    one <- replicates[[b]]
    if (!is.numeric(one) || !is.matrix(one) || any(dim(one) < 2L)) {
      abort(sprintf(paste0("`%s[[%d]]` must be a numeric matrix in a grid's layout, at least ",
                           "2 x 2 like the grid's own %d x %d, not %s."),
                    arg, b, layout[1L], layout[2L],
                    if (is.matrix(one)) sprintf("a %d x %d %s matrix", nrow(one), ncol(one),
                                                typeof(one)) else describe_type(one)),
            kind = "grid")
    }
    if (!identical(dim(one), layout)) {
      check_object_layout(one, sprintf("%s[[%d]]", arg, b))
    }
  }
  replicates
}

# The one path from replicates to intervals. `estimate(x, b)` gives a
# matrix with columns `lower` and `upper` (and others before them): for
# the object itself as estimate(grid, 0L), and for the b-th replicate as
# estimate(replicates[[b]], b), so that a caller can fetch what belongs to
# that replicate (its sample's margins, its resample's rows). The result is
# the estimate with the columns of the interval chosen by `interval`
# appended (see interval_columns; "none" appends nothing); without
# replicates it is the estimate alone, whatever the level: a level passed on
# by a caller's default is never an error.
#
# Everything else about replicates happens here, and only here:
# * the loop: one replicate at a time through run_over(), which hands the
#   workers equal shares; or, with `all_at_once` (all_at_once(replicates, b)
#   for the replicates of indices b, giving list(lower = , upper = ) with a
#   column per replicate), in chunks sized to the workers and to the work
#   of a replicate (see replicate_chunks(); at most `chunk` replicates
#   where a chunk's memory is the limit);
# * the split of the rows over the workers: with `split`, a list of
#   `count` (the rows), `data` and `share(at, data)`, a function of the
#   namespace that gives list(grid, estimate, range, all_at_once, chunk) for
#   the rows `at` alone (a closure made in a function costs a multisession
#   future more to send), each worker bounds its rows with all the
#   replicates and sends back its rows' result; else the intervals of many
#   rows are split over them (interval_by_rows());
# * the warning for too few replicates, once per call;
# * the range: `range` is the quantity's range, two numbers or two vectors
#   with a value per row (NULL for none), or a function that gives it when
#   there is an interval to keep in it; an estimate may carry, as the
#   attribute "possible", a rows x 2 matrix of what its own margins allow
#   whatever the dependence (a VaR or ES of a sum beyond its margins-only
#   bounds is impossible), and the interval is kept within the widest of the
#   replicates' own, so that with sample margins the margins' sampling
#   error stays in the interval.
# Each replicate's ends depend on nothing but its own input, and every draw
# was made before, on the main process, so the numbers are the same for
# every chunking and every plan.
with_replicates <- function(grid, estimate, level = 0.95, interval = "points", range = NULL,
                            all_at_once = NULL, chunk = Inf, replicates = grid_replicates(grid),
                            split = NULL) {
  check_level(level)
  interval <- check_interval(interval)
  if (is.null(replicates) || interval == "none") {
    return(estimate(grid, 0L))
  }
  # A job of a few million rows' bounds (a few tenths of a second) stays in
  # this process: a multisession loop costs about as much to start.
  small <- !is.null(split) && split$count * length(replicates) < small_job()
  if (!is.null(split) && !small) {
    pieces <- min(worker_count(), floor(split$count / rows_per_piece))
    if (pieces > 1L) return(split_over_workers(split, pieces, length(replicates), level, interval))
  }
  result <- estimate(grid, 0L)
  lower <- unname(result[, "lower"])
  upper <- unname(result[, "upper"])
  ends <- if (is.null(all_at_once)) {
    one_at_a_time(replicates, estimate, length(lower))
  } else if (small) {
    all_at_once(replicates, seq_along(replicates))
  } else {
    replicate_chunks(replicates, all_at_once, chunk)
  }
  columns <- if (small) {
    interval_of_rows(interval, lower, upper, ends$lower, ends$upper, level)
  } else {
    interval_by_rows(interval, lower, upper, ends$lower, ends$upper, level)
  }
  warn_few_replicates(length(replicates), level)
  if (is.function(range)) range <- range()
  range <- possible_range(range, ends$possible)
  for (k in seq(1L, length(columns), by = 2L)) {
    kept <- within_range(list(lower = columns[[k]], upper = columns[[k + 1L]]), lower, upper,
                         range)
    columns[[k]] <- kept$lower
    columns[[k + 1L]] <- kept$upper
  }
  out <- do.call(cbind, c(list(result), unname(columns), list(deparse.level = 0)))
  colnames(out) <- c(colnames(result), names(columns))
  out
}

# The replicates one at a time: a matrix each of their lower and upper ends
# and, where the estimates carry it, of the least and the most that their
# margins allow (see with_replicates()), a column per replicate.
one_at_a_time <- function(replicates, estimate, rows) {
  ends <- run_over(replicates, ends_of_replicate, estimate = estimate,
                   label = "bootstrap replicates")
  ends <- matrix(unlist(ends, use.names = FALSE), 4L * rows, length(replicates))
  at <- function(k) ends[(k - 1L) * rows + seq_len(rows), , drop = FALSE]
  possible <- if (!all(is.na(ends[2L * rows + seq_len(2L * rows), ]))) {
    list(lower = at(3L), upper = at(4L))
  }
  list(lower = at(1L), upper = at(2L), possible = possible)
}

# One replicate's lower ends, its upper ends, and what its margins allow
# (NA where its estimate does not say).
ends_of_replicate <- function(replicate, b, estimate) {
  one <- estimate(replicate, b)
  possible <- attr(one, "possible", exact = TRUE)
  if (is.null(possible)) possible <- matrix(NA_real_, nrow(one), 2L)
  c(one[, "lower"], one[, "upper"], possible[, 1L], possible[, 2L])
}

# The range within which an interval is kept: the quantity's own, narrowed
# to what the widest of the replicates' margins allow.
possible_range <- function(range, possible) {
  if (is.null(possible)) return(range)
  low <- matrixStats::rowMins(possible$lower)
  high <- matrixStats::rowMaxs(possible$upper)
  low[is.na(low)] <- -Inf
  high[is.na(high)] <- Inf
  if (is.null(range)) return(list(low, high))
  list(pmax(range[[1L]], low), pmin(range[[2L]], high))
}

# A call's rows in `pieces` shares, one per worker, each bounded with all
# the replicates where it runs (see with_replicates()'s `split`); the
# warning about too few replicates is the call's, given once.
split_over_workers <- function(split, pieces, replicates, level, interval) {
  count <- split$count
  at <- split(seq_len(count), cut(seq_len(count), pieces, labels = FALSE))
  parts <- run_over(unname(at), rows_of_share, share = split$share, data = split$data,
                    level = level, interval = interval, label = "rows over the workers")
  warn_few_replicates(replicates, level)
  do.call(rbind, parts)
}

rows_of_share <- function(at, k, share, data, level, interval) {
  args <- share(at, data)
  withCallingHandlers(
    with_replicates(args$grid, args$estimate, level, interval, args$range, args$all_at_once,
                    if (is.null(args$chunk)) Inf else args$chunk),
    vantrelo_few_replicates = function(w) invokeRestart("muffleWarning"))
}

# The columns of the interval of each row (quantity) from its replicates'
# ends alone, as a named list (see interval_columns): many rows are split
# over the workers, in as many pieces as there are workers, each a share of
# the rows; few rows, or one worker, make one piece.
interval_by_rows <- function(interval, lower, upper, lower_ends, upper_ends, level) {
  n <- length(lower)
  pieces <- min(worker_count(), ceiling(n / rows_per_piece))
  if (pieces <= 1L) {
    return(interval_of_rows(interval, lower, upper, lower_ends, upper_ends, level))
  }
  groups <- split(seq_len(n), cut(seq_len(n), pieces, labels = FALSE))
  parts <- lapply(groups, function(at) {
    list(lower = lower[at], upper = upper[at], lower_ends = lower_ends[at, , drop = FALSE],
         upper_ends = upper_ends[at, , drop = FALSE])
  })
  done <- run_over(unname(parts), interval_of_part, interval = interval, level = level,
                   label = "bootstrap intervals")
  out <- lapply(seq_along(done[[1L]]), function(k) {
    unlist(lapply(done, `[[`, k), use.names = FALSE)
  })
  stats::setNames(out, names(done[[1L]]))
}

interval_of_part <- function(part, k, interval, level) {
  interval_of_rows(interval, part$lower, part$upper, part$lower_ends, part$upper_ends, level)
}

# The columns of one kind of interval, or of both from the same replicates.
interval_of_rows <- function(interval, lower, upper, lower_ends, upper_ends, level) {
  named <- function(bounds, kind) stats::setNames(bounds[c("lower", "upper")],
                                                  interval_columns[[kind]])
  if (interval != "set") {
    points <- named(points_interval(lower, upper, lower_ends, upper_ends, level), "points")
    if (interval == "points") return(points)
  }
  set <- named(set_interval(lower, upper, lower_ends, upper_ends, level), "set")
  if (interval == "set") set else c(points, set)
}

# Rows below which splitting the intervals over workers costs more in
# transfer than it saves.
rows_per_piece <- 2000L

# The rows' bounds over all replicates (rows times replicates) below which
# a job that says how many rows it has (`split`) is not sent to workers;
# the option `vantrelo.small_job` changes it, for tests of the claim that
# the split changes no number.
small_job <- function() getOption("vantrelo.small_job", 5e6)

# How far an interval reaches outward from an estimated end, at probability
# p, from the replicates' deviations from it (one row per quantity;
# positive deviations point inward). The bootstrap distribution of an end
# is shifted against the estimate's own distribution, and the sign of the
# shift is not to be trusted: a lower end is a maximum of pieces, so near a
# tie the estimate leans inward and the replicates lean further in, while
# a resample's repeated pairs are ties that pull its checkerboard copula
# towards independence, either way. Percentile intervals reach out by the
# lower tail of the deviations, reflected ("basic") intervals by the upper
# tail, and each fails when the shift goes the other way: the reach is the
# larger of the two, and the size of the replicates' mean shift on top, as
# the allowance for the share of an inward bias that the replicates do not
# show.
outward_reach <- function(deviations, p) {
  shift <- abs(rowMeans(deviations))
  # An end that some replicate puts at infinity has no mean shift to speak
  # of; its quantiles carry the infinity.
  shift[!is.finite(shift)] <- 0
  tails <- row_quantiles(deviations, list(p, 1 - p))
  pmax(tails[[1L]], -tails[[2L]]) + shift
}

# The replicates' inward deviations from an estimated end (`side` 1 for a
# lower end, -1 for an upper one); an infinite end that a replicate shares
# deviates by nothing.
deviations_from <- function(ends, estimate, side) {
  # -(a - b) is b - a exactly: no second matrix for the sign.
  deviations <- if (side > 0) ends - estimate else estimate - ends
  # Only an infinite estimate can be shared: the search over the whole
  # matrix is made only then.
  if (any(is.infinite(estimate))) {
    deviations[is.infinite(ends) & ends == estimate] <- 0
  }
  deviations
}

# The largest probability at which an interval at `level` takes its
# quantiles, by its construction alone. The points' critical value lies
# between the one- and the two-sided normal quantile, so each end reaches
# out at probability at most (1 + level) / 2. The set's calibration takes the
# `level` quantile of the larger of each replicate's two ranks; a share of
# at least 2 p - 1 of the replicates has both ranks within p, so that
# quantile is at most (1 + level) / 2 as well, before ties; the set reaching
# out at least as far as the points only lifts it towards the same figure.
largest_probability <- function(level) (1 + level) / 2


# The interval for the points of the identified set (Imbens and Manski,
# 2004) with the replicates' deviations in place of normal quantiles: one
# row per quantity, the replicates' ends in the columns of `lower_ends` and
# `upper_ends`.
points_interval <- function(lower, upper, lower_ends, upper_ends, level) {
  p <- points_probability(lower, upper, lower_ends, upper_ends, level)
  # One end at a time, so that only one end's matrices are held at once.
  lower <- lower - outward_reach(deviations_from(lower_ends, lower, 1), p)
  upper <- upper + outward_reach(deviations_from(upper_ends, upper, -1), p)
  list(lower = lower, upper = upper)
}

# The probability at which the points' interval reaches out from each end.
points_probability <- function(lower, upper, lower_ends, upper_ends, level) {
  spread <- pmax(row_sd(lower_ends), row_sd(upper_ends))
  ratio <- pmax(upper - lower, 0) / spread
  # A set whose ends do not vary: any critical value gives the same
  # interval, the two-sided one is taken.
  ratio[!is.finite(ratio)] <- 0
  stats::pnorm(im_critical_value(ratio, level))
}

# The confidence set for the identified set: both ends at once with
# probability `level`. Each replicate is ranked by its more inward end (the
# share of the replicates whose deviation at that end is at most its own,
# ties counted in full, so that a tie never lowers the calibration); the
# `level` quantile of those ranks is the probability at which both ends
# reach out, so that `level` of the replicates lie inside at both ends
# together. A set that holds the whole identified set holds each of its
# points: it reaches out at least as far as the interval for the points.
set_interval <- function(lower, upper, lower_ends, upper_ends, level) {
  below <- deviations_from(lower_ends, lower, 1)
  above <- deviations_from(upper_ends, upper, -1)
  B <- ncol(below)
  inward <- pmax(row_ranks_at_most(below), row_ranks_at_most(above)) / (B - 1)
  p <- row_quantile(inward, level)
  p <- pmax(p, points_probability(lower, upper, lower_ends, upper_ends, level))
  rm(inward)
  list(lower = lower - outward_reach(below, p), upper = upper + outward_reach(above, p))
}

# The interval within the quantity's range, and never excluding the
# estimated bounds.
within_range <- function(bounds, lower, upper, range) {
  if (!is.null(range)) {
    bounds$lower <- pmax(bounds$lower, range[[1L]])
    bounds$upper <- pmin(bounds$upper, range[[2L]])
  }
  list(lower = pmin(bounds$lower, lower), upper = pmax(bounds$upper, upper))
}

# A quantile at probability p of B replicates rests on their extreme order
# statistic unless (B - 1) (1 - p) >= 1, as boot.ci() warns. The
# probability is the largest that the interval's construction takes at the
# level (largest_probability()), whatever the replicates' values, so that
# every function and both kinds of interval warn in the same cases, and the
# number asked for is the least that does not warn.
replicates_needed <- function(level) {
  p <- largest_probability(level)
  # The least B with (B - 1) (1 - p) >= 1, allowing for the rounding of p.
  needed <- ceiling(1 + 1 / (1 - p) - 1e-9)
  if ((needed - 2) * (1 - p) >= 1 - 1e-9) needed <- needed - 1
  needed
}

warn_few_replicates <- function(B, level) {
  needed <- replicates_needed(level)
  if (B >= needed) return(invisible())
  warn(sprintf(paste0("With %d bootstrap replicates the interval at level %s rests on the ",
                      "replicates' extreme ends; it needs at least %.0f replicates."),
               B, format(level), needed),
       kind = "replicates", class = "vantrelo_few_replicates")
}

# The c that solves pnorm(c + ratio) - pnorm(-c) = level, between the
# one-sided and the two-sided normal quantile, for all rows at once; equal
# ratios are solved once. The left side is increasing and concave in c, so
# Newton's steps from the one-sided quantile climb to the root without
# passing it, a few steps for all rows; rows whose ratio is so large that
# pnorm(c + ratio) is 1 to the last bit all along are solved by bisection,
# all alike.
im_critical_value <- function(ratio, level) {
  wide <- stats::qnorm(level) + ratio >= 9
  ratio[wide] <- Inf
  distinct <- unique(ratio)
  low <- stats::qnorm(level)
  high <- stats::qnorm((1 + level) / 2)
  out <- numeric(length(distinct))
  finite <- is.finite(distinct)
  out[!finite] <- critical_by_bisection(distinct[!finite], level, low, high)
  r <- distinct[finite]
  c <- rep(low, length(r))
  for (step in 1:50) {
    excess <- stats::pnorm(c + r) - stats::pnorm(-c) - level
    moved <- pmin(pmax(c - excess / (stats::dnorm(c + r) + stats::dnorm(c)), c), high)
    if (identical(moved, c)) break
    c <- moved
  }
  out[finite] <- c
  out[match(ratio, distinct)]
}

critical_by_bisection <- function(ratio, level, low, high) {
  low <- rep(low, length(ratio))
  high <- rep(high, length(ratio))
  for (step in 1:60) {
    middle <- (low + high) / 2
    above <- stats::pnorm(middle + ratio) - stats::pnorm(-middle) >= level
    high[above] <- middle[above]
    low[!above] <- middle[!above]
  }
  high
}

# The rows' standard deviations, by 'matrixStats' (a pass in compiled code,
# no centred copy of the matrix).
row_sd <- function(m) matrixStats::rowSds(m)

# The rows of m each sorted ascending (missing values last), as one vector,
# row after row: one radix sort of all rows at once, by row and then by
# value.
row_sorted <- function(m) {
  order <- order(rep.int(seq_len(nrow(m)), ncol(m)), m, method = "radix")
  list(values = m[order])
}

# The order statistics of each row at the ranks of each vector of `ranks`
# (a rank per row; rows with a missing element give anything). An
# interval's quantiles lie near the two ends of a row, within a few ranks
# of each other: the rows' order statistics at the innermost ranks asked
# for (matrixStats::rowOrderStats(), a selection in compiled code) cut off
# the few elements beyond them, which are all that is sorted; a rank
# beyond the elements strictly past the cut is the cut itself, however
# many elements are tied with it. Ranks far from the ends (a quarter of
# the row or more) sort every row. The statistics are the same elements
# either way.
row_order_statistics <- function(m, ranks, missing = rows_missing(m)) {
  B <- ncol(m)
  nr <- nrow(m)
  everything <- unlist(ranks, use.names = FALSE)
  low <- everything[everything <= B / 2]
  high <- everything[everything > B / 2]
  innermost_low <- if (length(low)) max(low) else 0
  innermost_high <- if (length(high)) min(high) else B + 1
  if (innermost_low + B + 1 - innermost_high > B / 4) return(sorted_statistics(m, ranks))
  if (any(missing)) m[missing, ] <- 0
  # The elements strictly beyond a row's order statistic at `rank`, sorted
  # by row and value, with the cut and where each row's elements end.
  beyond <- function(rank, upper) {
    if (upper && rank > B || !upper && rank < 1) return(NULL)
    cut <- matrixStats::rowOrderStats(m, which = rank)
    at <- which(if (upper) m > cut else m < cut)
    row <- (at - 1L) %% nr + 1L
    values <- m[at]
    values <- values[order(row, values, method = "radix")]
    counts <- tabulate(row, nr)
    list(values = values, cut = cut, counts = counts, ends = cumsum(counts))
  }
  lows <- beyond(innermost_low, FALSE)
  highs <- beyond(innermost_high, TRUE)
  lapply(ranks, function(k) {
    out <- numeric(nr)
    upper <- k > B / 2
    if (any(upper)) {
      # The j-th largest.
      j <- B - k[upper] + 1
      inside <- j <= highs$counts[upper]
      value <- highs$cut[upper]
      value[inside] <- highs$values[(highs$ends[upper] - j + 1)[inside]]
      out[upper] <- value
    }
    if (any(!upper)) {
      j <- k[!upper]
      inside <- j <= lows$counts[!upper]
      value <- lows$cut[!upper]
      value[inside] <- lows$values[(lows$ends[!upper] - lows$counts[!upper] + j)[inside]]
      out[!upper] <- value
    }
    out
  })
}

# The same from a sort of every row.
sorted_statistics <- function(m, ranks) {
  values <- row_sorted(m)$values
  start <- (seq_len(nrow(m)) - 1) * ncol(m)
  lapply(ranks, function(k) values[start + k])
}

# Rows holding a missing element, which give NA.
rows_missing <- function(m) {
  if (!anyNA(m)) return(rep(FALSE, nrow(m)))
  matrixStats::rowAnyNAs(m)
}

# Row-wise quantiles of type 7 (stats::quantile()'s default) at one
# probability for all rows, from the two order statistics it lies between
# (matrixStats::rowOrderStats(), a selection in compiled code rather than
# a sort); rows with a missing element give NA.
row_quantile <- function(m, p) {
  B <- ncol(m)
  missing <- rows_missing(m)
  if (any(missing)) m[missing, ] <- 0
  h <- (B - 1) * p + 1
  below <- floor(h)
  first <- matrixStats::rowOrderStats(m, which = below)
  second <- if (below < B) matrixStats::rowOrderStats(m, which = below + 1L) else first
  out <- ifelse(first == second, first, first + (h - below) * (second - first))
  out[missing] <- NA_real_
  out
}

# Row-wise quantiles of type 7 at a probability per row, for several
# probability vectors, from the order statistics they lie between (see
# row_order_statistics()).
row_quantiles <- function(m, probabilities) {
  B <- ncol(m)
  missing <- rows_missing(m)
  where <- lapply(probabilities, function(p) {
    p[is.na(p)] <- 0.5
    h <- (B - 1) * p + 1
    below <- floor(h)
    list(h = h, below = below, above = pmin(below + 1, B))
  })
  ranks <- unlist(lapply(where, function(w) list(w$below, w$above)), recursive = FALSE)
  statistics <- row_order_statistics(m, ranks, missing)
  lapply(seq_along(where), function(k) {
    first <- statistics[[2L * k - 1L]]
    second <- statistics[[2L * k]]
    h <- where[[k]]$h
    below <- where[[k]]$below
    # Equal order statistics, infinite ones included, are the quantile; so
    # is an infinite one that the quantile lies beside (an infinite end of a
    # replicate whose tail has no mean), where interpolating gives NaN.
    weight <- h - below
    out <- ifelse(first == second | weight == 0 | is.infinite(first), first,
                  ifelse(is.infinite(second), second, first + weight * (second - first)))
    out[missing] <- NA_real_
    out
  })
}

# For each element, how many of the other elements of its row are at most
# as large: its rank less one, ties given their highest rank, by
# matrixStats::rowRanks(). Rows with a missing element give NA.
row_ranks_at_most <- function(m) {
  out <- matrixStats::rowRanks(m, ties.method = "max") - 1
  missing <- rows_missing(m)
  if (any(missing)) out[missing, ] <- NA_real_
  out
}

# The range of a copula's value at each point: the Fréchet-Hoeffding limits.
frechet_range <- function(u, v) list(pmax(u + v - 1, 0), pmin(u, v))
