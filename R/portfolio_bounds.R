portfolio_resolutions <- c(rearrangement = 10000, lattice = 10, tail = 1, subcells = 4)

check_portfolio_resolutions <- function(resolutions) {
  out <- portfolio_resolutions
  if (is.null(resolutions)) return(out)
  known <- names(portfolio_resolutions)
  if (!is.numeric(resolutions) || is.null(names(resolutions)) || anyNA(resolutions) ||
      !all(names(resolutions) %in% known)) {
    abort(sprintf("`resolutions` must be a named numeric vector with names among %s.",
                  paste0("\"", known, "\"", collapse = ", ")))
  }
  out[names(resolutions)] <- resolutions
  limits <- list(rearrangement = c(10, 1e7), lattice = c(1, 100), tail = c(0, 20),
                 subcells = c(1, 16))
  for (name in known) {
    value <- out[[name]]
    range <- limits[[name]]
    if (value != round(value) || value < range[1L] || value > range[2L]) {
      abort(sprintf("`resolutions[\"%s\"]` must be a whole number from %s to %s, not %s.",
                    name, format(range[1L]), format(range[2L], scientific = FALSE),
                    format(value)))
    }
  }
  out
}

# The problem, the grids and the replicates that both fronts share.
portfolio_setup <- function(margins, weights, loss, dependence, method, resolutions, tol, env) {
  method <- check_choice(method, "method", c("auto", "rearrangement", "lattice"))
  check_tolerance(tol)
  resolutions <- check_portfolio_resolutions(resolutions)
  collection <- if (!is.null(dependence)) as_pairwise_grids(dependence, "dependence")
  from_data <- is.null(margins) && !is.null(collection$data)
  if (from_data) margins <- collection$data
  problem <- portfolio_problem(margins, weights, loss, env)
  has_grids <- !is.null(collection) && length(collection$grids) > 0L
  if (method == "auto") method <- if (has_grids) "lattice" else "rearrangement"
  if (method == "lattice") {
    if (!has_grids) {
      abort("`method = \"lattice\"` needs pairwise grids in `dependence`; see pairwise_grids().")
    }
    check_pairwise_fit(collection, problem$d)
    lp_available_for("lattice")
    check_joint_feasibility(collection, problem$d)
  }
  list(problem = problem, collection = collection, method = method,
       resolutions = resolutions, from_data = from_data)
}

# The solver, before any work.
lp_available_for <- function(what) {
  if (!rglpk_available()) {
    abort(sprintf(paste0("`method = \"%s\"` needs the package 'Rglpk'; on Debian or Ubuntu ",
                         "install it with `apt-get install r-cran-rglpk`."), what),
          kind = "solver")
  }
}

# The estimate for the data (b = 0) and, where the collection carries
# resamples, the interval asked for from the estimates of its resamples,
# through the package's one path from replicates to intervals
# (with_replicates()); then the result object. A probability stays in
# [0, 1]; a VaR or an ES above what the margins allow whatever the
# dependence (see portfolio_possible()).
portfolio_with_replicates <- function(setup, estimate, level, interval, measure) {
  draws <- setup$collection$draws
  own <- NULL
  one <- function(x, b) {
    problem <- replicate_problem(setup, b)
    out <- estimate(problem, replicate_collection(setup, b))
    if (measure != "distribution") attr(out, "possible") <- portfolio_possible(out, problem, measure)
    if (b == 0L) own <<- out
    out
  }
  result <- with_replicates(setup, one, level, interval,
                            range = if (measure == "distribution") c(0, 1),
                            replicates = if (!is.null(draws)) seq_len(ncol(draws)))
  if (!is.null(draws) && check_interval(interval) != "none") {
    kept <- attributes(own)[c("outer", "details")]
    attributes(result)[names(kept)] <- kept
    attr(result, "level") <- level
    attr(result, "replicates") <- ncol(draws)
  }
  attr(result, "possible") <- NULL
  new_portfolio_bounds(result, measure, setup)
}

# The problem of replicate b (0: the data's): with the sample margins of
# its resample when the margins come from the data, refitted tails and all
# (see with_fitted_tails()).
replicate_problem <- function(setup, b) {
  collection <- setup$collection
  if (!setup$from_data) return(setup$problem)
  if (!is.null(collection$fitted_tails)) {
    problem <- setup$problem
    rows <- if (b == 0L) seq_len(nrow(collection$data)) else collection$draws[, b]
    return(problem_from(fitted_tail_margins_of(collection, b, problem$names),
                        problem$coefficients, problem$loss, problem$names,
                        collection$data[rows, , drop = FALSE]))
  }
  if (b == 0L) return(setup$problem)
  resampled_problem(setup$problem, collection$draws[, b])
}

# The collection of replicate b (0: the data's), with its resample's grids.
replicate_collection <- function(setup, b) {
  collection <- setup$collection
  if (b > 0L && setup$method == "lattice") {
    collection$grids <- resampled_grids_of(collection, collection$draws[, b])
  }
  collection
}

# What the margins of a replicate's problem allow a VaR or an ES of the
# sum at each level whatever the dependence, as rows of two columns: below,
# for the VaR the bound that holds for every dependence (the sum of the
# lower-tail means, or a quantile plus the other risks' least values), for
# the ES the mean of the sum. Nothing above: a resample's sample margins
# hold no value beyond the sample's largest, so their upper ends (the
# comonotone ES) would pull an upper interval onto its estimate.
portfolio_possible <- function(result, problem, measure) {
  moments <- moment_bounds(result[, "alpha"], problem)
  low <- if (measure == "VaR") moments$lower else rep(moments$mean, nrow(result))
  cbind(low, Inf, deparse.level = 0)
}

new_portfolio_bounds <- function(result, measure, setup) {
  problem <- setup$problem
  attr(result, "measure") <- measure
  attr(result, "loss") <- problem$loss
  attr(result, "method") <- setup$method
  attr(result, "sum") <- portfolio_sum_label(problem)
  attr(result, "margins") <- vapply(problem$margins, `[[`, "", "label")
  class(result) <- c("vantrelo_portfolio_bounds", "matrix", "array")
  result
}

# The margins-only VaR bounds at each level (see the help page): the risks
# in their canonical order, the certified ends outer, the rearrangement's
# attained values inside them.
rearrangement_quantile_bounds <- function(alpha, problem, resolutions, tol) {
  problem <- canonical_problem(problem)
  N <- resolutions[["rearrangement"]]
  ra <- rearranged_quantiles(alpha, problem, N, tol)
  certified <- certified_quantile_ends(alpha, problem)
  out <- attained_within(alpha, certified$lower, certified$upper, ra[, "best_above"],
                         ra[, "worst_below"])
  attr(out, "outer") <- cbind(lower = certified$lower_is, upper = certified$upper_is)
  attr(out, "details") <- list(rearrangement = ra, rows = N, order = attr(problem, "order"))
  out
}

# The margins-only ES bounds at each level: the comonotone ES exact above,
# the certified lower end below, the rearrangement's flattest sum inside.
# A sum whose tail has an infinite mean never reaches here: the fronts'
# finite_mean_estimate() gives its infinite ends.
rearrangement_shortfall_bounds <- function(alpha, problem, resolutions, tol) {
  problem <- canonical_problem(problem)
  N <- resolutions[["rearrangement"]]
  certified <- certified_shortfall_ends(alpha, problem)
  flat <- rearranged_shortfall(alpha, problem, N, tol)
  out <- attained_within(alpha, certified$lower, certified$upper, flat, certified$upper)
  attr(out, "outer") <- cbind(lower = certified$lower_is, upper = certified$upper_is)
  attr(out, "details") <- list(rearrangement = flat, rows = N, order = attr(problem, "order"))
  out
}

# The levels at which the margins-only attained distribution values are
# read off the rearrangement.
distribution_levels <- sort(unique(c(seq(0.02, 0.98, by = 0.04), 1 - 2^-(5:10), 2^-(5:10))))

# The margins-only bounds on P(S <= s): the certified ones at each total
# directly (see certified_distribution_functions()), the attained ones read
# off the rearrangement's attained VaR at fixed levels as a step function:
# an arrangement whose VaR at a level exceeds s has P(S <= s) below it.
rearrangement_distribution_bounds <- function(s, problem, resolutions, tol) {
  problem <- canonical_problem(problem)
  coarse <- resolutions
  coarse[["rearrangement"]] <- min(coarse[["rearrangement"]], 2000)
  a <- distribution_levels
  ra <- rearranged_quantiles(a, problem, coarse[["rearrangement"]], tol)
  bounds <- certified_distribution_functions(problem)
  lower <- vapply(s, bounds$lower, numeric(1))
  upper <- vapply(s, bounds$upper, numeric(1))
  largest <- function(ok) vapply(seq_along(s), function(i) max(c(0, a[ok[, i]])), numeric(1))
  smallest <- function(ok) vapply(seq_along(s), function(i) min(c(1, a[ok[, i]])), numeric(1))
  out <- attained_within(s, lower, upper, smallest(outer(ra[, "worst_below"], s, `>`)),
                         largest(outer(ra[, "best_above"], s, `<=`)), first = "s")
  attr(out, "details") <- list(levels = a, rows = coarse[["rearrangement"]],
                               order = attr(problem, "order"))
  out
}

# The bounds on P(S <= s) from pairwise grids: the four programs at each
# total, intersected with the margins-only certified bounds (more
# information never widens a bound), each a probability.
lattice_distribution_bounds <- function(s, problem, collection, resolutions) {
  problem <- canonical_problem(problem)
  collection <- canonical_collection(collection, attr(problem, "order"))
  setting <- portfolio_lattice_setting(problem, collection, c(0.9, 0.99), resolutions)
  sides <- c("lower", "upper", "lower_attained", "upper_attained")
  found <- run_over(as.list(s), function(total, index, setting) {
    vapply(sides, function(side) lattice_program(total, setting, side), numeric(1))
  }, setting = setting, label = "linear programs at the totals")
  value <- matrix(unlist(found), length(s), 4L, byrow = TRUE, dimnames = list(NULL, sides))
  certified <- certified_distribution_functions(problem)
  lower <- pmax(value[, "lower"], vapply(s, certified$lower, numeric(1)))
  upper <- pmin(value[, "upper"], vapply(s, certified$upper, numeric(1)))
  upper <- pmax(upper, lower)
  out <- attained_within(s, lower, upper, pmin(value[, "lower_attained"], upper),
                         pmax(value[, "upper_attained"], lower), first = "s")
  attr(out, "details") <- list(cells = setting$count, points = lengths(setting$points))
  out
}
