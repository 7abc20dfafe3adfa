#' Bounds on the VaR and expected shortfall of a portfolio of d risks
#'
#' For a weighted sum \eqn{S = c_1 X_1 + \dots + c_d X_d}{S = c1 X1 + ... + cd Xd}
#' of risks with known margins and unknown (or partly known) dependence,
#' `portfolio_quantile_bounds()` bounds its Value-at-Risk, the
#' `alpha`-quantile \eqn{\inf\{s : P(S \le s) \ge \alpha\}}{inf{s : P(S <= s) >= alpha}},
#' and `portfolio_shortfall_bounds()` its expected shortfall, the mean of
#' its quantiles over (`alpha`, 1), over every dependence the information
#' allows. With `loss = TRUE` the bounded quantity is the loss of the
#' position, \eqn{-S}, so that VaR and ES at levels such as 0.99 are its
#' upper-tail measures, reported as positive numbers. A negative weight
#' reflects a margin.
#'
#' @section Margins alone: the rearrangement algorithm:
#' With `dependence = NULL` (or `method = "rearrangement"`) only the margins
#' are used. The worst VaR, the largest over all dependence, is found by the
#' rearrangement algorithm of Embrechts, Puccetti and Rüschendorf (2013): an
#' N x d matrix of the weighted risks' quantiles at N levels of (`alpha`, 1),
#' each column in turn ordered oppositely to the sum of the others until a
#' sweep changes nothing (or the least row sum moves by less than `tol` of
#' itself); its least row sum is the VaR of the arrangement. Quantiles at the
#' left ends of the N cells (from below) make the risks stochastically
#' smaller, so that VaR is reached by a dependence of the true risks: it is a
#' certified value below the worst VaR, reported as `upper_attained`.
#' Quantiles at the right ends (from above) estimate the worst VaR from
#' above, reported as `upper`; where all weighted risks have one
#' distribution the dual bound of Embrechts and Puccetti (2006), which holds
#' for every dependence, takes its place, a certified upper end (the worst
#' VaR itself when the distribution has a decreasing density in its upper
#' tail, Puccetti and Rüschendorf, 2013). The best VaR, the least, comes from
#' the rearrangement of (0, `alpha`) that minimises the largest row sum: from
#' above a certified value reached by a dependence (`lower_attained`), from
#' below an estimate (`lower`), which is replaced by the bound that holds for
#' every dependence, the larger of the sum of the lower-tail means and of
#' \eqn{\max_j q_j(\alpha) + \sum_{k \ne j} q_k(0)}{max_j qj(alpha) + sum of the other risks' least values},
#' where that is larger. The attribute `outer` says for each row which of
#' these the outer ends are; the two discretisations differ by about d / N.
#'
#' The worst expected shortfall over all dependence is that of the
#' comonotone sum, the sum of the risks' expected shortfalls, exact. The best
#' one is estimated by the rearrangement of the whole range (0, 1), which
#' makes the sum as flat as the margins allow (Puccetti, 2013): from above
#' (`lower_attained`) and from below (`lower`, never below the mean of the
#' sum, which holds for every dependence). An infinite quantile at an end of
#' the range is replaced by the mean of the quantile function over its cell.
#'
#' @section Pairwise grids:
#' With `dependence` a collection of value grids of pairs of the risks (from
#' [pairwise_grids()], or a list of [value_grid()]s named `"1-2"`, `"1-3"`,
#' ...), for d = 3 or 4, the bounds hold for every d-dimensional copula
#' whose pairwise margins take the grid values. They are linear programs
#' over the masses of the cells of a lattice of \eqn{[0, 1]^d}{[0, 1]^d}
#' whose points are each coordinate's grid points, the multiples of
#' 1 / `resolutions["lattice"]` and points closing in on 0 and 1 (where the
#' quantiles of the weighted risks are steep): the masses are non-negative,
#' each slab of each coordinate holds its width and each block of each pair's
#' grid the mass its values fix. `lower` and `upper` (outer) come from the
#' cells wholly inside the event \eqn{S \le s}{S <= s} and the cells that
#' reach into it, and hold for every such copula; `lower_attained` and
#' `upper_attained` from the lattice's checkerboard copulas (each cell's mass
#' spread evenly over it, the event's share of a cell counted over
#' `resolutions["subcells"]`^d sub-cells on the safe side), values that such
#' copulas reach. The sharp bounds lie in `[lower, lower_attained]` and
#' `[upper_attained, upper]`; the pairwise margins do not determine a
#' d-copula, and the bounds are not sharp in general. The search over totals
#' solves one program per total tried, the four searches at each level
#' through the package's engine (see "Large jobs" in the README), so a
#' [future::plan()] spreads them over workers with the same numbers. The
#' grids are checked for joint feasibility by one program and refused when
#' no copula takes all their values. With d > 4 the lattice is too coarse to
#' resolve a tail: use the margins alone.
#'
#' The expected shortfall from pairwise grids is bounded through the same
#' programs. Its upper end is the most mean of the sum over a tail of mass
#' `1 - alpha` placed on the cells, each cell at its upper corner (the last
#' slab of a coordinate at its start plus the mean excess of the quantile
#' function over it), never above the comonotone value; attained, each cell
#' at its mean under the checkerboard copula. Its lower end uses
#' \eqn{ES_\alpha(S) = \min_t \{t + E[(S - t)^+] / (1 - \alpha)\}}{ES = min over t of t + E[(S - t)^+] / (1 - alpha)},
#' whose minimiser, the VaR, lies between the ends that hold for every
#' dependence: at 7 totals there, and up to 8 more where the least may lie,
#' the least \eqn{E[(S - t)^+]}{E[(S - t)^+]} over the masses with each cell
#' at its lower corner gives an outer lower end (between two totals the
#' function is at least the left total plus the excess at the right one), and
#' an upper bound on it over each cell an attained one.
#'
#' @section Intervals:
#' A [pairwise_grids()] collection built with `replicates = B` carries B
#' resamples of the data's rows (drawn once, with [sample.int()], so that
#' [set.seed()] makes them reproducible; the d columns resampled together).
#' Each replicate's bounds use the grids and, unless `margins` is given, the
#' sample margins of its resample (with its tails refitted, after
#' [with_fitted_tails()] of the collection), computed through the package's
#' engine; the intervals are those of [bootstrap_intervals] with `level` and
#' `interval`, with its warning for too few replicates. An interval for a
#' probability stays in \[0, 1\]; one for a VaR or an ES never reaches
#' below the lower bounds that hold for every dependence (see "Margins
#' alone"; for the ES the mean of the sum), with sample margins the least of
#' the replicates' own.
#'
#' @param alpha Levels, numbers strictly between 0 and 1.
#' @param margins The risks' margins: a list of d margins, each in any form
#'   [margin()] takes (a sample, a distribution's name, `list(p = , q = )`),
#'   one margin for all risks (then `weights` gives d), or a data frame or
#'   matrix of d columns whose sample margins are used. May be left out when
#'   `dependence` carries the data.
#' @param weights The coefficients of the sum, d finite non-zero numbers (a
#'   negative one reflects a margin); all 1 by default.
#' @param loss `TRUE` to bound the loss of the position, minus the weighted
#'   sum, reported as positive numbers at levels such as 0.99.
#' @param dependence `NULL` for the margins alone, or a collection of
#'   pairwise value grids (see "Pairwise grids").
#' @param method `"auto"` (the rearrangement without grids, the lattice
#'   programs with them), `"rearrangement"` or `"lattice"`.
#' @param resolutions A named numeric vector of what to change from the
#'   defaults `c(rearrangement = 10000, lattice = 10, tail = 1, subcells = 4)`:
#'   the rows of the rearrangement's matrix; the body multiples of the
#'   lattice; the points per halving of the tail probability the lattice adds
#'   towards 0 and 1 (down to a sixteenth of the smallest tail of the levels);
#'   the sub-intervals per lattice interval of the attained values.
#' @param tol The rearrangement stops when a sweep moves its objective by at
#'   most `tol` of itself; the lattice's searches over totals stop at a
#'   bracket of `tol` (at least 1e-3) of the range between the VaR ends that
#'   hold for every dependence.
#' @param level,interval The confidence level and which statement, as in
#'   [sum_bounds()], for a `dependence` that carries replicates.
#' @return An object of class `"vantrelo_portfolio_bounds"`, a numeric
#'   matrix with columns `alpha`, `lower`, `upper`, `lower_attained`,
#'   `upper_attained` (and `ci_lower`, `ci_upper` or `cs_lower`, `cs_upper`
#'   with replicates), with attributes `measure` (`"VaR"` or `"ES"`), `loss`,
#'   `method`, `outer` (what each outer end is) and `details`; it has print,
#'   summary, as.data.frame and plot methods.
#' @references
#' Embrechts, P. and Puccetti, G. (2006). Bounds for functions of dependent
#' risks. *Finance and Stochastics* 10(3), 341–352.
#'
#' Embrechts, P., Puccetti, G. and Rüschendorf, L. (2013). Model uncertainty
#' and VaR aggregation. *Journal of Banking & Finance* 37(8), 2750–2764.
#'
#' Puccetti, G. (2013). Sharp bounds on the expected shortfall for a sum of
#' dependent random variables. *Statistics & Probability Letters* 83(4),
#' 1227–1232.
#'
#' Puccetti, G. and Rüschendorf, L. (2013). Sharp bounds for sums of
#' dependent risks. *Journal of Applied Probability* 50(1), 42–53.
#' @seealso [pairwise_grids()], [plot.vantrelo_portfolio_bounds()],
#'   [sum_quantile_bounds()] for two risks.
#' @examples
#' # Three Pareto(2) risks: the worst VaR at 99% is the dual bound 45.99.
#' pareto <- list(p = function(x) 1 - (1 + pmax(x, 0))^-2,
#'                q = function(p) (1 - p)^-0.5 - 1)
#' portfolio_quantile_bounds(0.99, pareto, weights = c(1, 1, 1),
#'                           resolutions = c(rearrangement = 2000))
#' portfolio_shortfall_bounds(0.99, list("lnorm", "lnorm", "exp"),
#'                            resolutions = c(rearrangement = 2000))
#'
#' # The loss of an equally weighted book of three indices.
#' returns <- apply(EuStockMarkets[, 1:3], 2, function(x) diff(log(x)))
#' portfolio_quantile_bounds(c(0.975, 0.99), as.data.frame(returns),
#'                           weights = rep(1 / 3, 3), loss = TRUE,
#'                           resolutions = c(rearrangement = 1000))
#' @export
portfolio_quantile_bounds <- function(alpha, margins = NULL, weights = NULL, loss = FALSE,
                                      dependence = NULL,
                                      method = c("auto", "rearrangement", "lattice"),
                                      resolutions = NULL, tol = 1e-6, level = 0.95,
                                      interval = c("points", "set", "none")) {
  check_levels(alpha)
  setup <- portfolio_setup(margins, weights, loss, dependence, method, resolutions, tol,
                           parent.frame())
  estimate <- function(problem, collection) {
    if (setup$method == "rearrangement") {
      rearrangement_quantile_bounds(alpha, problem, setup$resolutions, tol)
    } else {
      lattice_quantile_bounds(alpha, problem, collection, setup$resolutions, tol)
    }
  }
  portfolio_with_replicates(setup, estimate, level, interval, "VaR")
}

#' @rdname portfolio_quantile_bounds
#' @export
portfolio_shortfall_bounds <- function(alpha, margins = NULL, weights = NULL, loss = FALSE,
                                       dependence = NULL,
                                       method = c("auto", "rearrangement", "lattice"),
                                       resolutions = NULL, tol = 1e-6, level = 0.95,
                                       interval = c("points", "set", "none")) {
  check_levels(alpha)
  setup <- portfolio_setup(margins, weights, loss, dependence, method, resolutions, tol,
                           parent.frame())
  estimate <- function(problem, collection) {
    margins_only <- rearrangement_shortfall_bounds(alpha, problem, setup$resolutions, tol)
    if (setup$method == "rearrangement") return(margins_only)
    lattice_shortfall_bounds(alpha, problem, collection, setup$resolutions, tol, margins_only)
  }
  portfolio_with_replicates(setup, estimate, level, interval, "ES")
}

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

#' @rdname portfolio_quantile_bounds
#' @param s Totals at which `portfolio_bounds()` bounds the distribution
#'   function \eqn{P(S \le s)}{P(S <= s)} (of the loss, with `loss = TRUE`).
#' @section The distribution function:
#' `portfolio_bounds()` bounds \eqn{P(S \le s)}{P(S <= s)}. From pairwise
#' grids: the four programs at each total, directly. From the margins alone:
#' the VaR bounds at a fixed set of levels (steps of 0.04 and points closing
#' in on 0 and 1), read off as a step function on the safe side: the lower
#' end at `s` is the largest level whose upper VaR end is at most `s`, the
#' upper end the smallest level whose lower VaR end exceeds `s`.
#' @export
portfolio_bounds <- function(s, margins = NULL, weights = NULL, loss = FALSE, dependence = NULL,
                             method = c("auto", "rearrangement", "lattice"), resolutions = NULL,
                             tol = 1e-6, level = 0.95, interval = c("points", "set", "none")) {
  if (!is.numeric(s) || length(s) == 0L || anyNA(s)) {
    abort(sprintf("`s` must be a numeric vector of totals without missing values, not %s.",
                  describe_value(s)))
  }
  setup <- portfolio_setup(margins, weights, loss, dependence, method, resolutions, tol,
                           parent.frame())
  estimate <- function(problem, collection) {
    if (setup$method == "rearrangement") {
      rearrangement_distribution_bounds(as.double(s), problem, setup$resolutions, tol)
    } else {
      lattice_distribution_bounds(as.double(s), problem, collection, setup$resolutions)
    }
  }
  portfolio_with_replicates(setup, estimate, level, interval, "distribution")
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
