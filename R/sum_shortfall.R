#' Bounds on the expected shortfall of a sum of two risks (deprecated)
#'
#' Deprecated: write `shortfall_bounds(alpha, margins, grid, weights)` (see
#' [risk_bounds]), which gives these numbers; each level is computed on its
#' own. This page describes the two-risk engine that [shortfall_bounds()]
#' calls with a value grid.
#'
#' Bounds on the expected shortfall at level `alpha` of \eqn{S = aX + bY},
#' for two risks whose margins are known and whose copula is known on a
#' grid, over all copulas that take the grid's values:
#' \deqn{\mathrm{ES}_\alpha(S) = \frac{1}{1 - \alpha} \int_\alpha^1 \mathrm{VaR}_p(S)\, dp,}{ES_alpha(S) = 1 / (1 - alpha) * integral of VaR_p(S) over p from alpha to 1,}
#' with \eqn{\mathrm{VaR}_p(S)}{VaR_p(S)} the `p`-quantile of
#' [sum_quantile_bounds()]: the mean of the upper tail of \eqn{S} beyond its
#' `alpha`-quantile (for a continuous law, \eqn{E[S \mid S \ge \mathrm{VaR}_\alpha(S)]}{E[S | S >= VaR_alpha(S)]}).
#' It is the upper tail that is averaged: when the risks are returns and the
#' loss is what matters, ask for the loss, `loss = TRUE`, which bounds the
#' expected shortfall of \eqn{-(aX + bY)}{-(a X + b Y)} (the same as
#' `weights = -c(a, b)`, said as a loss in the result); the mean of the lower
#' `1 - alpha` tail of \eqn{aX + bY} is minus that. At `alpha` below 0.5 the
#' mean is over more than half of the law and is no tail measure: a warning
#' of class `vantrelo_low_level` says so.
#'
#' @section The fast method:
#' Every copula that takes the known values has its quantile \eqn{\mathrm{VaR}_p(S)}{VaR_p(S)}
#' between the quantile bounds \eqn{l(p)} and \eqn{u(p)} of
#' [sum_quantile_bounds()] at every level \eqn{p}, so the integrals of
#' \eqn{l} and \eqn{u} over \eqn{(\alpha, 1)}{(alpha, 1)} bound its expected
#' shortfall. The upper end is improved by the subadditivity of expected
#' shortfall: for every \eqn{\beta \ge \alpha}{beta >= alpha} the integral of
#' \eqn{\mathrm{VaR}_p(S)}{VaR_p(S)} over \eqn{(\beta, 1)}{(beta, 1)} is at most
#' that of \eqn{q_{aX}(p) + q_{bY}(p)}{q_aX(p) + q_bY(p)}, the comonotone sum,
#' so \deqn{(1 - \alpha)\, \mathrm{ES}_\alpha(S) \le \int_\alpha^\beta u(p)\, dp + \int_\beta^1 \left(q_{aX}(p) + q_{bY}(p)\right) dp;}{(1 - alpha) ES_alpha(S) <= integral of u(p) over (alpha, beta) + integral of q_aX(p) + q_bY(p) over (beta, 1);}
#' the least of these over a dozen values of \eqn{\beta}{beta} from
#' \eqn{\alpha}{alpha} up is returned. At \eqn{\beta = \alpha}{beta = alpha}
#' it is the comonotone expected shortfall \eqn{\mathrm{ES}_\alpha(aX) + \mathrm{ES}_\alpha(bY)}{ES_alpha(aX) + ES_alpha(bY)},
#' the best upper bound the margins alone give; a grid that rules out
#' comonotone tails gives less.
#'
#' How the integrals are computed: the integral of a quantile function over
#' levels is an integral of its distribution function over totals,
#' \deqn{\int_\alpha^\beta l(p)\, dp = (\beta - \alpha)\, t + \int_t^\infty \left(\beta - \min(\max(F(s), \alpha), \beta)\right) ds}{integral of l(p) over (alpha, beta) = (beta - alpha) t + integral over s > t of (beta - min(max(F(s), alpha), beta))}
#' for the distribution bound \eqn{F} whose quantiles \eqn{l} are (the upper
#' bound of [sum_bounds()]; the lower one for \eqn{u}) and any \eqn{t} below
#' \eqn{l(\alpha)}{l(alpha)}. The integrand is non-increasing in \eqn{s} and
#' vanishes beyond \eqn{l(\beta)}{l(beta)}, so its sums over a set of totals
#' taken at the right or at the left ends of the intervals between them are
#' below and above the integral: the sum on the safe side is used, and the
#' other one says how far from the exact integral it can be. The totals are
#' placed where the integrand falls (a first pass of 48 equally spaced
#' totals, then more totals in each interval in proportion to the square
#' root of its share of the difference between the two sums, until that
#' difference is below `tol` times the width of the bounds, or after 2000
#' totals); they serve every level at once, and each pass is one call of
#' the distribution bounds at all its totals. Above the level
#' \eqn{\beta = 1 - 10^{-4} (1 - \alpha)}{beta = 1 - 1e-4 (1 - alpha)} the
#' lower end takes \eqn{l(\beta)}{l(beta)} for \eqn{l(p)} and the upper end
#' the comonotone sum, which moves each by at most \eqn{10^{-4}}{1e-4} times
#' the spread of the sum's tail there. The attribute `"integration_error"`
#' of the result holds, for each level and end, the difference between the
#' two sums divided by \eqn{1 - \alpha}{1 - alpha}: the returned bound is at
#' most that much wider than the exact integral of the quantile bound.
#'
#' @section The sharp method:
#' `method = "sharp"` brackets the least and the most expected shortfall
#' over all copulas that take the known values with linear programs over the
#' masses of the cells of the lattice of [sum_bounds()]' sharp method, with
#' points added in the upper tails of both coordinates (at which
#' \eqn{1 - p}{1 - p} halves every four points, from four times
#' \eqn{1 - \alpha}{1 - alpha} down), where the quantile functions are steep.
#' Each lattice interval is cut into eight equal sub-intervals, at whose
#' ends the quantiles are taken.
#'
#' * The upper end. By the dual form of expected shortfall,
#'   \eqn{\mathrm{ES}_\alpha(S) = \max\{E[S Z] : 0 \le Z \le 1/(1 - \alpha), E[Z] = 1\}}{ES_alpha(S) = max { E[S Z] : 0 <= Z <= 1 / (1 - alpha), E[Z] = 1 }},
#'   the most expected shortfall is the maximum of \eqn{E[S Z]} jointly over
#'   the cell masses \eqn{m_c}{m[c]} and the weights \eqn{z_c = E[Z; c]}{z[c] = E[Z; cell c]},
#'   with \eqn{0 \le z_c \le m_c / (1 - \alpha)}{0 <= z[c] <= m[c] / (1 - alpha)}
#'   and \eqn{\sum_c z_c = 1}{sum z[c] = 1}: one linear program. `upper`:
#'   since \eqn{U} is uniform on each lattice column whatever the copula,
#'   \eqn{E[X Z]} over a column is at most the integral of the quantile
#'   function of \eqn{X} over the top of the column that its weight can
#'   cover, a concave function of the weight bounded by the pieces whose
#'   slopes are the quantiles at the sub-intervals' right ends (and the mean
#'   excess over the last sub-interval towards 1, where a quantile may be
#'   infinite); the same for \eqn{Y} by rows. `upper_attained`: with each
#'   cell's coefficient a lower bound on the mean of \eqn{S} over it, the
#'   optimum is the value of \eqn{E[S Z]}, so at most the expected
#'   shortfall, of a checkerboard copula of the lattice that takes the known
#'   values.
#' * The lower end. By \eqn{\mathrm{ES}_\alpha(S) = \min_t \{t + E[(S - t)^+] / (1 - \alpha)\}}{ES_alpha(S) = min over t of t + E[(S - t)^+] / (1 - alpha)},
#'   the least expected shortfall is the least over \eqn{t} of linear
#'   programs in the masses. The minimising \eqn{t} is the
#'   `alpha`-quantile of the minimising copula, at least the fast lower
#'   bound of [sum_quantile_bounds()] and at most any expected shortfall
#'   attained, so the programs are solved at totals in that range, and a
#'   search halves the interval between them whose lower bound is least.
#'   `lower`: on the cells where \eqn{S \ge t}{S >= t} throughout,
#'   \eqn{(S - t)^+ = X + Y - t}, bounded by columns and rows as above
#'   from the sub-intervals' left ends, and elsewhere by 0; between two
#'   totals tried, \eqn{t_l \le t \le t_r}{t_l <= t <= t_r}, the function
#'   of \eqn{t} is at least a linear one that matches it at \eqn{t_r} and
#'   is bounded at \eqn{t_l} by one more program, so the least over the
#'   interval is bounded too. `lower_attained`: the least over the totals
#'   tried of \eqn{t} plus an upper bound on \eqn{E[(S - t)^+]} for a
#'   copula of the lattice's masses, each cell's mass spread evenly or
#'   along its descending diagonal, whichever bound is less.
#'
#' So the sharp lower end lies in `[lower, lower_attained]` and the sharp
#' upper end in `[upper_attained, upper]`; each end is also kept within the
#' fast bounds. The brackets close as `resolution` grows. Only the blocks
#' between grid points where \eqn{S} can exceed the fast lower bound on the
#' `alpha`-quantile enter the upper program, and only those where it can
#' exceed \eqn{t} the lower ones. The programs are solved with GLPK through
#' 'Rglpk'; a program that GLPK cannot solve, with and without its
#' presolver, counts at its widest value (an infinite end, or no weight),
#' so that the result stays a bound. For two standard normal risks whose copula is the independence
#' copula known at the deciles, at levels 0.975 and 0.99, the brackets were
#' below 1.2% of the width of the fast bounds at the default resolution
#' (`bench/shortfall.R`). The dual form and the minimisation form of
#' expected shortfall are those of Acerbi and Tasche (2002) and Rockafellar
#' and Uryasev (2002); bounds on risk measures of dependent sums as
#' optimisation problems over joint laws are treated by Embrechts and
#' Puccetti (2006) and, for Value-at-Risk with partial dependence
#' information, by Puccetti, Rüschendorf and Manko (2016).
#'
#' @section Margins:
#' `margins` takes one margin for both risks or a list of two, each a
#' sample, the name of a distribution or its functions, as [margin()]
#' describes; the older form of [sum_bounds()] (`qx` and `py`) is not
#' taken, since both quantile functions are needed. Given margins are held
#' fixed across bootstrap replicates; for a grid from [empirical_grid()]
#' they may be left out, and the grid's own sample gives them, resampled
#' with each replicate. When the grid is estimated from a
#' sample ([empirical_grid()]), the bounds are estimates of the bounds for
#' the population's copula.
#'
#' @section Grid points and the tails:
#' Expected shortfall at 97.5% or 99% averages the quantiles beyond, where a
#' grid of deciles knows the copula only through the masses of its border
#' cells: grid points in the tail ([tail_points()]) narrow the bounds.
#'
#' @inheritParams sum_quantile_bounds
#' @inheritParams sum_bounds
#' @param resolution The sharp method's lattice: the multiples of
#'   `1 / resolution` are among its points, besides the points added in the
#'   tails. A whole number from 2 to 10000; the default, 100, is lower than
#'   the 400 of [sum_bounds()], since the programs here span the whole tail:
#'   for the independence copula known at the deciles with normal margins,
#'   at level 0.975, resolution 100 took 30 s with brackets 0.027 and 0.013
#'   wide (of bounds 1.85 wide), and 200 took 63 s for brackets of 0.024 and
#'   0.013 (`bench/shortfall.R`).
#' @param margins The margins of X and Y: one margin for both or a list of
#'   two, each a sample, the name of a distribution or its functions (see
#'   [margin()]); both quantile functions are used. Not needed for a grid
#'   from [empirical_grid()], whose own sample, resampled with each
#'   replicate, gives them, as in [sum_bounds()].
#' @param tol As in [sum_quantile_bounds()], the relative width of the
#'   bracket that holds each end's exact value at which computing stops (the
#'   end on its safe side is returned): here the bracket between the two sums
#'   of the fast method's integrals, relative to the width of the bounds.
#' @param rectangle_resolution The number of equally spaced levels in the
#'   rectangle bound, as in [sum_bounds()].
#' @return A `length(alpha)` x 3 matrix (one such block per portfolio for a
#'   matrix of `weights`, and the attribute `"loss"` with `loss = TRUE`) with
#'   columns `"alpha"`, `"lower"`
#'   and `"upper"`, the bounds on \eqn{\mathrm{ES}_\alpha(aX + bY)}{ES_alpha(aX + bY)};
#'   with `method = "sharp"` two more, `"lower_attained"` and
#'   `"upper_attained"`; for a grid with bootstrap replicates, the columns
#'   of the interval that `interval` chooses (see [bootstrap_intervals]),
#'   with the margins held fixed when they are given.
#'   The fast method's result has the attribute `"integration_error"`.
#' @references
#' Acerbi, C. and Tasche, D. (2002). On the coherence of expected
#' shortfall. *Journal of Banking & Finance* 26(7), 1487–1503.
#' \doi{10.1016/S0378-4266(02)00283-2}
#'
#' Rockafellar, R. T. and Uryasev, S. (2002). Conditional value-at-risk for
#' general loss distributions. *Journal of Banking & Finance* 26(7),
#' 1443–1471. \doi{10.1016/S0378-4266(02)00271-6}
#'
#' Embrechts, P. and Puccetti, G. (2006). Bounds for functions of dependent
#' risks. *Finance and Stochastics* 10(3), 341–352.
#' \doi{10.1007/s00780-006-0005-5}
#'
#' Puccetti, G., Rüschendorf, L. and Manko, D. (2016). VaR bounds for joint
#' portfolios with dependence constraints. *Dependence Modeling* 4(1),
#' 368–381. \doi{10.1515/demo-2016-0021}
#' @seealso [sum_quantile_bounds()] for the quantiles (Value-at-Risk),
#'   [plot_sum_bounds()] for a picture.
#' @examples
#' # Two standard normal risks whose copula is known at the deciles to be
#' # the independence copula: the expected shortfall of their sum, which is
#' # 2.063 * sqrt(2) = 2.918 at 97.5% for the independence copula itself.
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' sum_shortfall_bounds(c(0.975, 0.99), grid, "norm")
#'
#' # The loss of a long position in both, and of two portfolios at once.
#' sum_shortfall_bounds(0.975, grid, "norm", loss = TRUE)
#' sum_shortfall_bounds(0.975, grid, "norm", weights = rbind(even = c(0.5, 0.5),
#'                                                          tilted = c(0.2, 0.8)),
#'                      loss = TRUE)
#'
#' # The sharp method solves linear programs, which takes about a minute
#' # here (see the sharp method):
#' # sum_shortfall_bounds(c(0.975, 0.99), grid, "norm", method = "sharp")
#' @export
sum_shortfall_bounds <- function(alpha, grid, margins = NULL, weights = c(1, 1), loss = FALSE,
                                 method = c("fast", "sharp"), resolution = 100,
                                 rectangle_resolution = 1000, tol = 2e-3, level = 0.95,
                                 interval = c("points", "set", "none")) {
  warn_retired("sum_shortfall_bounds", "shortfall_bounds(alpha, margins, grid, ...)")
  check_levels(alpha)
  warn_low_level(alpha, "ES")
  sum_shortfall_fit(alpha, grid, margins, weights, loss, method, resolution,
                    rectangle_resolution, tol, level, interval, env = parent.frame())
}

# The engine of the ES bounds of two risks over a value grid, which
# shortfall_bounds() calls, as sum_bounds_fit() is that of the distribution
# bounds. The fast integrals place their totals where the levels' tails
# fall, so each level is computed on its own: a level's numbers do not
# depend on the other levels asked.
sum_shortfall_fit <- function(alpha, grid, margins, weights, loss, method, resolution,
                              rectangle_resolution, tol, level, interval, env = parent.frame()) {
  check_levels(alpha)
  check_tolerance(tol)
  method <- check_method(method)
  checks <- function() {
    check_rectangle_resolution(rectangle_resolution, "rectangle_resolution")
    check_resolution(resolution, method)
  }
  error <- NULL
  estimate <- function(grid, problem, b) {
    ordered <- canonical_pair(grid, problem)
    parts <- lapply(as.double(alpha), function(a) {
      shortfall_estimate(a, ordered$grid, ordered$problem, rectangle_resolution, tol, method,
                         resolution)
    })
    out <- do.call(rbind, parts)
    if (b == 0L && method == "fast") {
      error <<- do.call(rbind, lapply(parts, attr, which = "integration_error"))
    }
    out
  }
  estimate <- finite_mean_estimate(estimate, as.double(alpha), "sum", method == "sharp")
  # The integration error of the grid's own bounds, not of the replicates'.
  finish <- function(result) {
    # The result first: computing it sets `error`.
    force(result)
    if (method == "fast") attr(result, "integration_error") <- error
    result
  }
  sum_portfolios(grid, margins, weights, loss, env, checks, estimate, level, interval,
                 finish = finish,
                 possible = function(problem) sum_shortfall_possible(as.double(alpha), problem))
}

# What the margins of a problem allow the ES of the sum S = X' + Y' at
# each level whatever the dependence, as rows of two columns: below, the
# best of the mean of the sum, which every ES is at least, and a risk's ES
# plus the other's least value (S >= X' + min Y', and the ES is monotone);
# nothing above (see sum_quantile_possible()). An ES of Inf (a replicate
# whose fitted tail has no mean) holds too, and leaves the other
# replicates' floors to say how low the interval may reach.
sum_shortfall_possible <- function(alpha, problem) {
  pair <- list(problem$margins$x, problem$margins$y)
  w <- problem$weights
  least <- sum_least_values(problem)
  means <- vapply(1:2, function(j) tail_integral(pair[[j]], w[j], 0), numeric(1))
  tails <- lapply(1:2, function(j) tail_integral(pair[[j]], w[j], alpha) / (1 - alpha))
  candidates <- cbind(sum(means), tails[[1L]] + least[2L], least[1L] + tails[[2L]],
                      deparse.level = 0)
  candidates[is.nan(candidates)] <- -Inf
  cbind(apply(candidates, 1L, max), NA_real_, deparse.level = 0)
}

# The bounds of sum_shortfall_bounds() from one grid, in the positive-weight
# form.
shortfall_estimate <- function(alpha, grid, problem, n, tol, method, resolution) {
  setting <- sum_setting(grid, problem$qx, problem$py, n)
  fast <- fast_shortfall(alpha, setting, problem, tol)
  if (method == "fast") return(fast)
  sharp_shortfall(alpha, grid, problem, fast, n, resolution)
}

# The integral of the margins' comonotone sum over (beta, 1), for each beta:
# the integrals of the quantile functions of a X and b Y.
comonotone_tail <- function(problem, beta) {
  tail_integral(problem$margins[[1L]], problem$weights[1L], beta) +
    tail_integral(problem$margins[[2L]], problem$weights[2L], beta)
}

# The fast bounds: the quantile bounds integrated over the levels, by sums
# over totals that bracket each integral.
fast_shortfall <- function(alpha, setting, problem, tol) {
  bounds <- function(s) sum_distribution_bounds(s, setting)
  first <- min(alpha)
  # The levels above which the tail is taken from its end.
  top <- pmin(1 - (1 - alpha) * 1e-4, 1 - 2^-36)
  centre <- setting$at_points[which.min(abs(setting$points - 0.5))]
  spread <- margin_spread(setting)
  search <- function(level, side) {
    first_total_reaching(level, function(s) bounds(s)[[side]], centre, spread, 1e-3)
  }
  start <- search(first, "upper")$below
  end <- search(max(top), "lower")$above
  if (!is.finite(end)) end <- search(max(top), "upper")$above
  lower_open <- !is.finite(start)
  if (lower_open) start <- -.Machine$double.xmax / 4
  if (!is.finite(end)) end <- .Machine$double.xmax / 4
  totals <- seq(start, end, length.out = 48L)
  values <- bounds(totals)
  widths <- function(state) {
    pmax(state$upper - state$lower, 1e-12 * pmax(1, abs(state$upper), abs(state$lower)))
  }
  # The levels at which the upper end may switch to the comonotone tail, and
  # the tail's integral from each.
  betas <- lapply(seq_along(alpha), function(k) {
    beta <- unique(c(alpha[k], 1 - (1 - alpha[k]) * 10^-(1:12 / 3)))
    beta <- beta[beta <= top[k]]
    list(beta = beta, tail = comonotone_tail(problem, beta))
  })
  repeat {
    state <- shortfall_sums(alpha, top, betas, totals, values)
    gap <- max(state$error / (tol * widths(state)))
    if (!is.finite(gap) || gap <= 1 || length(totals) >= 2000L) break
    added <- refine_totals(totals, values, alpha, top,
                           min(2000L, length(totals) * 2L) - length(totals))
    if (length(added) == 0L) break
    more <- bounds(added)
    order <- order(c(totals, added))
    totals <- c(totals, added)[order]
    values <- list(lower = c(values$lower, more$lower)[order],
                   upper = c(values$upper, more$upper)[order])
  }
  lower <- state$lower
  if (lower_open) lower[] <- -Inf
  out <- cbind(alpha = alpha, lower = lower, upper = pmax(state$upper, lower))
  attr(out, "integration_error") <- cbind(lower = state$error[, 1L], upper = state$error[, 2L])
  out
}

# Both ends at every level from the distribution bounds `values` at the
# ascending `totals` (the first below every lower quantile bound, the last
# beyond the upper one at `top`), and the difference between the two sums
# that bracket each integral, per unit of 1 - alpha.
shortfall_sums <- function(alpha, top, betas, totals, values) {
  steps <- diff(totals)
  m <- length(totals)
  lower <- upper <- numeric(length(alpha))
  error <- matrix(0, length(alpha), 2L)
  for (k in seq_along(alpha)) {
    a <- alpha[k]
    b <- top[k]
    clamp <- function(f) b - pmin(pmax(f, a), b)
    # The lower end: right-hand sums of the upper distribution bound, then
    # its quantile at `top` for the levels above.
    falling <- clamp(values$upper)
    right <- sum(falling[-1L] * steps)
    left <- sum(falling[-m] * steps)
    before_top <- max(totals[values$upper < b])
    lower[k] <- ((b - a) * totals[1L] + right + (1 - b) * before_top) / (1 - a)
    error[k, 1L] <- (left - right) / (1 - a)
    # The upper end: left-hand sums of the lower distribution bound up to
    # each beta, and the comonotone tail above it.
    tails <- betas[[k]]$tail
    beta <- betas[[k]]$beta
    candidates <- vapply(seq_along(beta), function(j) {
      falling <- beta[j] - pmin(pmax(values$lower, a), beta[j])
      (beta[j] - a) * totals[1L] + sum(falling[-m] * steps) + tails[j]
    }, numeric(1))
    best <- which.min(candidates)
    upper[k] <- candidates[best] / (1 - a)
    if (best > 1L) {
      falling <- beta[best] - pmin(pmax(values$lower, a), beta[best])
      error[k, 2L] <- sum((falling[-m] - falling[-1L]) * steps) / (1 - a)
    }
  }
  list(lower = lower, upper = upper, error = error)
}

# Totals to add between the given ones, in each interval in proportion to
# the square root of its share of the sums' difference at each level, per
# unit of 1 - alpha (so that the highest levels, whose tails are thinnest,
# get their share).
refine_totals <- function(totals, values, alpha, top, count) {
  steps <- diff(totals)
  share <- numeric(length(steps))
  for (k in seq_along(alpha)) {
    for (f in list(values$upper, values$lower)) {
      drop <- -diff(top[k] - pmin(pmax(f, alpha[k]), top[k]))
      share <- share + sqrt(pmax(drop, 0) * steps / (1 - alpha[k]))
    }
  }
  if (!any(share > 0) || count < 1L) return(numeric())
  extra <- floor(count * share / sum(share))
  added <- unlist(lapply(which(extra > 0), function(i) {
    totals[i] + steps[i] * seq_len(extra[i]) / (extra[i] + 1)
  }))
  setdiff(added, totals)
}
