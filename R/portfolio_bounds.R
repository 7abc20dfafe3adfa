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
# resamples, for each of them through the engine, with the interval asked
# for; then the result object.
portfolio_with_replicates <- function(setup, estimate, level, interval, measure) {
  check_level(level)
  interval <- check_interval(interval)
  problem <- setup$problem
  collection <- setup$collection
  result <- estimate(problem, collection)
  draws <- collection$draws
  if (!is.null(draws) && interval != "none") {
    ends <- run_over(seq_len(ncol(draws)), function(b, index, setup, estimate) {
      rows <- setup$collection$draws[, b]
      one <- if (setup$from_data) resampled_problem(setup$problem, rows) else setup$problem
      collection <- setup$collection
      if (setup$method == "lattice") collection$grids <- resampled_grids_of(collection, rows)
      out <- estimate(one, collection)
      c(out[, "lower"], out[, "upper"])
    }, setup = setup, estimate = estimate, label = "bootstrap replicates")
    rows <- nrow(result)
    ends <- matrix(unlist(ends, use.names = FALSE), 2L * rows, ncol(draws))
    lower_ends <- ends[seq_len(rows), , drop = FALSE]
    upper_ends <- ends[rows + seq_len(rows), , drop = FALSE]
    lower <- unname(result[, "lower"])
    upper <- unname(result[, "upper"])
    bounds <- switch(interval,
                     points = points_interval(lower, upper, lower_ends, upper_ends, level),
                     set = set_interval(lower, upper, lower_ends, upper_ends, level))
    bounds <- within_range(bounds, lower, upper, NULL)
    extra <- cbind(bounds$lower, bounds$upper)
    colnames(extra) <- interval_columns[[interval]]
    kept <- attributes(result)[c("outer", "details")]
    result <- cbind(unclass(result)[, , drop = FALSE], extra)
    attributes(result)[names(kept)] <- kept
    attr(result, "level") <- level
    attr(result, "replicates") <- ncol(draws)
  }
  new_portfolio_bounds(result, measure, setup)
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

# The margins-only VaR bounds at each level (see the help page).
rearrangement_quantile_bounds <- function(alpha, problem, resolutions, tol) {
  N <- resolutions[["rearrangement"]]
  ra <- rearranged_quantiles(alpha, problem, N, tol)
  moments <- moment_bounds(alpha, problem)
  upper_attained <- ra[, "worst_below"]
  lower_attained <- ra[, "best_above"]
  dual <- identical_risks(problem)
  upper <- if (dual) dual_quantile_bound(alpha, problem, 1e-10) else ra[, "worst_above"]
  upper_source <- rep(if (dual) "dual bound" else "rearrangement from above, estimate",
                      length(alpha))
  capped <- moments$upper < upper
  upper[capped] <- moments$upper[capped]
  upper_source[capped] <- "sum of the expected shortfalls"
  certified_lower <- moments$lower >= ra[, "best_below"]
  lower <- ifelse(certified_lower, moments$lower, ra[, "best_below"])
  lower_source <- ifelse(certified_lower, "moment bound", "rearrangement from below, estimate")
  out <- cbind(alpha = alpha, lower = pmin(lower, lower_attained), upper = pmax(upper, upper_attained),
               lower_attained = lower_attained, upper_attained = upper_attained)
  rownames(out) <- NULL
  attr(out, "outer") <- cbind(lower = lower_source, upper = upper_source)
  attr(out, "details") <- list(rearrangement = ra, rows = N, dual = dual)
  out
}

# The margins-only ES bounds at each level.
rearrangement_shortfall_bounds <- function(alpha, problem, resolutions, tol) {
  N <- resolutions[["rearrangement"]]
  moments <- moment_bounds(alpha, problem)
  flat <- matrix(rearranged_shortfall(alpha, problem, N, tol), length(alpha), 2L)
  upper <- moments$upper
  lower_attained <- pmin(flat[, 2L], upper)
  lower <- pmin(pmax(flat[, 1L], moments$mean), lower_attained)
  out <- cbind(alpha = alpha, lower = lower, upper = upper, lower_attained = lower_attained,
               upper_attained = upper)
  rownames(out) <- NULL
  attr(out, "outer") <- cbind(lower = ifelse(flat[, 1L] >= moments$mean,
                                             "rearrangement from below, estimate",
                                             "mean of the sum"),
                              upper = rep("comonotone, exact", length(alpha)))
  attr(out, "details") <- list(rearrangement = flat, rows = N)
  out
}

# The levels at which the margins-only distribution bounds are read off.
distribution_levels <- sort(unique(c(seq(0.02, 0.98, by = 0.04), 1 - 2^-(5:10), 2^-(5:10))))

rearrangement_distribution_bounds <- function(s, problem, resolutions, tol) {
  coarse <- resolutions
  coarse[["rearrangement"]] <- min(coarse[["rearrangement"]], 2000)
  a <- distribution_levels
  var <- rearrangement_quantile_bounds(a, problem, coarse, tol)
  largest <- function(ok) vapply(seq_along(s), function(i) max(c(0, a[ok[, i]])), numeric(1))
  smallest <- function(ok) vapply(seq_along(s), function(i) min(c(1, a[ok[, i]])), numeric(1))
  at <- function(column, test) outer(var[, column], s, test)
  out <- cbind(s = s, lower = largest(at("upper", `<=`)), upper = smallest(at("lower", `>`)),
               lower_attained = smallest(at("upper_attained", `>`)),
               upper_attained = largest(at("lower_attained", `<=`)))
  out[, "lower_attained"] <- pmax(out[, "lower_attained"], out[, "lower"])
  out[, "upper_attained"] <- pmin(out[, "upper_attained"], out[, "upper"])
  attr(out, "details") <- list(levels = a, rows = coarse[["rearrangement"]])
  out
}

lattice_distribution_bounds <- function(s, problem, collection, resolutions) {
  setting <- portfolio_lattice_setting(problem, collection, c(0.9, 0.99), resolutions)
  sides <- c("lower", "upper", "lower_attained", "upper_attained")
  found <- run_over(as.list(s), function(total, index, setting) {
    vapply(sides, function(side) lattice_program(total, setting, side), numeric(1))
  }, setting = setting, label = "linear programs at the totals")
  value <- matrix(unlist(found), length(s), 4L, byrow = TRUE, dimnames = list(NULL, sides))
  lower <- value[, "lower"]
  upper <- pmax(value[, "upper"], lower)
  out <- cbind(s = s, lower = lower, upper = upper,
               lower_attained = pmin(pmax(value[, "lower_attained"], lower), upper),
               upper_attained = pmax(pmin(value[, "upper_attained"], upper), lower))
  attr(out, "details") <- list(cells = setting$count, points = lengths(setting$points))
  out
}
