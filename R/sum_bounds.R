#' Bounds on the distribution of a sum of two risks
#'
#' For two risks \eqn{X} and \eqn{Y} with known margins whose copula is known
#' only on a grid, `sum_bounds()` gives a lower and an upper bound on
#' \eqn{P(X + Y \le s)}{P(X + Y <= s)} for each total `s`.
#'
#' With \eqn{(X, Y) = (q_X(U), q_Y(V))}{(X, Y) = (qx(U), qy(V))} for a pair
#' \eqn{(U, V)} distributed by the copula, the event \eqn{X + Y \le s}{X + Y <= s}
#' is the region of the unit square below the non-increasing curve
#' \eqn{v = h(u) = p_Y(s - q_X(u))}{v = h(u) = py(s - qx(u))}. Two bounds are
#' computed and the tighter of each kind is returned:
#'
#' * Cell masses. Values of a copula on the grid fix the probability mass of
#'   every cell between neighbouring grid points, the borders of the unit
#'   square included. The cells that lie wholly below the curve (their top
#'   at most \eqn{h} at their right edge) give a lower bound, the cells that
#'   reach below it (their bottom below \eqn{h} at their left edge) an upper
#'   bound. Both tighten as the grid gets finer and converge to the true
#'   probability.
#' * Rectangles. For every \eqn{u} in (0, 1), with \eqn{x = q_X(u)}{x = qx(u)}
#'   and \eqn{w = h(u)}, the event holds \eqn{\{X \le x, Y \le s - x\}}{{X <= x, Y <= s - x}}
#'   and misses \eqn{\{X \ge x, Y > s - x\}}{{X >= x, Y > s - x}}, so
#'   \deqn{\sup_u L(u, w) \le P(X + Y \le s) \le \inf_u \left(u + w - L(u, w)\right),}{sup L(u, w) <= P(X + Y <= s) <= inf (u + w - L(u, w)),}
#'   with \eqn{L} the pointwise lower bound of [lower_limit()]. With \eqn{L}
#'   replaced by \eqn{\max(u + v - 1, 0)}{max(u + v - 1, 0)} these are the
#'   classical dependency bounds of Makarov (1981), Frank, Nelsen and
#'   Schweizer (1987) and Williamson and Downs (1990). The supremum and
#'   infimum are taken over a finite set of \eqn{u}, which keeps both bounds
#'   valid: the grid points, the multiples of `1 / n` and the points
#'   \eqn{2^{-k}}{2^-k} and \eqn{1 - 2^{-k}}{1 - 2^-k} for \eqn{k = 1, \dots, 40}{k = 1, ..., 40},
#'   for the tails. In the tails these bounds beat the cell masses.
#'
#' Both bounds are valid for any margins, continuous or not, but they are not
#' the best possible in general: that would take an optimisation over all the
#' copulas that take the known values, which is not attempted here. The cell
#' masses close in on the true probability as the grid gets finer; on a
#' coarse grid the width of the bounds is about the mass of the cells that
#' the curve crosses.
#'
#' @param s Totals, a numeric vector.
#' @param grid A value grid whose values a copula can take (see
#'   [value_grid()]), with margins strictly ascending in \[0, 1\] and a corner
#'   of at least 1, as [value_grid()] and [empirical_grid()] return it.
#' @param qx The quantile function of \eqn{X}: a vectorised function that
#'   maps probabilities in \[0, 1\] to non-decreasing numbers, such as
#'   `qnorm` or, for a sample `x`, `function(p) quantile(x, p, type = 1,
#'   names = FALSE)`.
#' @param py The distribution function of \eqn{Y}: a vectorised function that
#'   returns probabilities, such as `pnorm` or, for a sample, `ecdf(y)`.
#' @param n The rectangle bound's resolution: the multiples of `1 / n` are
#'   among its points.
#' @return A `length(s)` x 3 matrix with columns `"s"`, `"lower"` and
#'   `"upper"`.
#' @references
#' Makarov, G. D. (1981). Estimates for the distribution function of a sum of
#' two random variables when the marginal distributions are fixed. *Theory
#' of Probability and its Applications* 26(4), 803–806.
#'
#' Frank, M. J., Nelsen, R. B. and Schweizer, B. (1987). Best-possible bounds
#' for the distribution of a sum — a problem of Kolmogorov. *Probability
#' Theory and Related Fields* 74(2), 199–211.
#'
#' Williamson, R. C. and Downs, T. (1990). Probabilistic arithmetic I:
#' numerical methods for calculating convolutions and dependency bounds.
#' *International Journal of Approximate Reasoning* 4(2), 89–158.
#' @seealso [sum_quantile_bounds()] for the quantiles of the sum.
#' @examples
#' # Two standard normal risks, independent, with the copula known at the
#' # deciles: P(X + Y <= s) is pnorm(s / sqrt(2)).
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' s <- c(-2, 0, 2)
#' cbind(sum_bounds(s, grid, qnorm, pnorm), true = pnorm(s / sqrt(2)))
#' @export
sum_bounds <- function(s, grid, qx, py, n = 1000) {
  check_totals(s)
  setting <- sum_setting(grid, qx, py, n)
  bounds <- sum_distribution_bounds(as.double(s), setting)
  cbind(s = as.double(s), lower = bounds$lower, upper = bounds$upper)
}

#' Bounds on the quantiles of a sum of two risks
#'
#' Bounds on the `alpha`-quantile \eqn{\inf\{s : P(X + Y \le s) \ge \alpha\}}{inf{s : P(X + Y <= s) >= alpha}}
#' of the sum of two risks whose margins are known and whose copula is known
#' on a grid (its Value-at-Risk at level `alpha`): the `alpha`-quantile of the
#' upper bound of [sum_bounds()] is a lower bound, that of its lower bound an
#' upper bound.
#'
#' Each is found by bisection over `s`, after doubling a bracket outwards
#' from `qx(1/2)`, until the bracket is no wider than `tol` times
#' `max(1, |s|)`. The end of the bracket on the safe side is returned: for
#' the lower bound, a total at which the upper distribution bound is still
#' below `alpha`; for the upper bound, one at which the lower distribution
#' bound has reached it. When no finite total is found on the safe side
#' (`alpha` beyond what the bounds can certify), the bound is `-Inf` or
#' `Inf`.
#'
#' @inheritParams sum_bounds
#' @param alpha Levels, numbers strictly between 0 and 1.
#' @param tol Relative width of the bracket at which the search stops.
#' @return A `length(alpha)` x 3 matrix with columns `"alpha"`, `"lower"` and
#'   `"upper"`.
#' @seealso [sum_bounds()], which states the bounds and their references.
#' @examples
#' # Value-at-Risk of the sum of two standard normal risks whose copula is
#' # known at the percentiles to be an equal mixture of the comonotone and
#' # the independence copula.
#' p <- (1:99) / 100
#' mixture <- function(u, v) 0.5 * pmin(u, v) + 0.5 * u * v
#' grid <- value_grid(p, p, mixture)
#' sum_quantile_bounds(c(0.9, 0.99), grid, qnorm, pnorm)
#' @export
sum_quantile_bounds <- function(alpha, grid, qx, py, n = 1000, tol = 1e-8) {
  if (!is.numeric(alpha) || length(alpha) == 0L || anyNA(alpha) ||
      any(alpha <= 0 | alpha >= 1)) {
    stop("`alpha` must be a non-empty numeric vector of levels strictly between 0 and 1.",
         call. = FALSE)
  }
  check_scalar(tol, "tol", "a single number strictly between 0 and 1",
               function(tol) tol > 0 && tol < 1)
  setting <- sum_setting(grid, qx, py, n)
  alpha <- as.double(alpha)
  lower <- first_total_reaching(alpha, setting, "upper", tol)
  upper <- first_total_reaching(alpha, setting, "lower", tol)
  cbind(alpha = alpha, lower = lower$below, upper = upper$above)
}

check_totals <- function(s) {
  if (!is.numeric(s) || anyNA(s)) {
    stop("`s` must be a numeric vector without missing values.", call. = FALSE)
  }
}

# What both bounds need and that does not depend on s: the grid as a
# copula's cells, the quantiles of X at the cells' edges and at the
# rectangle bound's points, and the margin functions.
sum_setting <- function(grid, qx, py, n) {
  known <- check_full_grid(grid, "grid")
  check_frechet_limits(known$values, known$u, known$v, "grid")
  check_rectangle_masses(known$values, known$u, known$v, "grid")
  if (!is.function(qx)) stop("`qx` must be a function, the quantile function of X.", call. = FALSE)
  if (!is.function(py)) stop("`py` must be a function, the distribution function of Y.", call. = FALSE)
  check_scalar(n, "n", "a single number between 1 and 1e6", function(n) n >= 1 && n <= 1e6)
  extended <- extended_grid(known$values, known$u, known$v)
  # Column strips: strip[i, k] is the mass of [u[i], u[i + 1]] x [0, v[k]].
  strip <- diff(extended$values)
  tails <- 2^-(1:40)
  points <- sort(unique(c(known$u, seq_len(ceiling(n) - 1L) / ceiling(n), tails, 1 - tails)))
  points <- points[points > 0 & points < 1]
  edges <- extended$u
  quantiles <- quantiles_of_x(qx, c(edges, points))
  list(grid = grid, v = extended$v, strip = strip, py = py,
       left = quantiles[seq_along(edges)][-length(edges)],
       right = quantiles[seq_along(edges)][-1L],
       points = points, at_points = quantiles[-seq_along(edges)])
}

# qx at the given probabilities, checked to be non-decreasing numbers. At 0
# and 1 a quantile function may have no value (NaN, NA): there -Inf and Inf
# stand for it, which only widens the bounds.
quantiles_of_x <- function(qx, p) {
  order <- order(p)
  x <- failing_as(qx(p[order]), "qx", " on probabilities in [0, 1]")
  if (!is.numeric(x) || length(x) != length(p)) {
    stop(sprintf("`qx` must return one number for each of the %d probabilities it is given.",
                 length(p)), call. = FALSE)
  }
  x <- as.double(x)
  ends <- p[order] == 0 | p[order] == 1
  x[ends & is.na(x)] <- ifelse(p[order][ends & is.na(x)] == 0, -Inf, Inf)
  if (anyNA(x) || is.unsorted(x)) {
    stop("`qx` must return non-decreasing numbers for increasing probabilities.", call. = FALSE)
  }
  x[order] <- x
  x
}

# py at the given points, checked to be probabilities.
probabilities_of_y <- function(py, y) {
  p <- failing_as(py(y), "py")
  if (!is.numeric(p) || length(p) != length(y)) {
    stop(sprintf("`py` must return one probability for each of the %d numbers it is given.",
                 length(y)), call. = FALSE)
  }
  p <- as.double(p)
  if (anyNA(p) || any(p < 0 | p > 1)) {
    stop("`py` must return probabilities in [0, 1].", call. = FALSE)
  }
  p
}

# Both bounds at the totals s, each the tighter of the cell masses and the
# rectangles.
sum_distribution_bounds <- function(s, setting) {
  # X + Y is finite: nothing to bound at infinite totals.
  lower <- upper <- as.double(s == Inf)
  finite <- is.finite(s)
  if (any(finite)) {
    cells <- cell_mass_bounds(s[finite], setting)
    rectangles <- rectangle_bounds(s[finite], setting)
    lower[finite] <- pmin(pmax(cells$lower, rectangles$lower, 0), 1)
    upper[finite] <- pmax(pmin(cells$upper, rectangles$upper, 1), 0)
  }
  list(lower = lower, upper = upper)
}

# For each total and each column of cells [a, b] x [.], the curve h is at
# least h(b) and at most h(a) over the column: the cells up to h(b) lie
# below it, and the cells starting below h(a) reach below it.
cell_mass_bounds <- function(s, setting) {
  columns <- length(setting$left)
  v <- setting$v
  at_right <- probabilities_of_y(setting$py, c(outer(setting$right, s, function(x, t) t - x)))
  at_left <- probabilities_of_y(setting$py, c(outer(setting$left, s, function(x, t) t - x)))
  column <- rep(seq_len(columns), length(s))
  below <- findInterval(at_right, v)
  reaching <- pmin(findInterval(at_left, v, left.open = TRUE), length(v) - 1L) + 1L
  total <- rep(seq_along(s), each = columns)
  list(lower = rowsum_by(setting$strip[cbind(column, below)], total, length(s)),
       upper = rowsum_by(setting$strip[cbind(column, reaching)], total, length(s)))
}

rowsum_by <- function(x, group, groups) {
  as.vector(rowsum(x, group, reorder = TRUE))[seq_len(groups)]
}

# The rectangle bounds, in chunks of totals so that no more than about a
# million points are evaluated at once.
rectangle_bounds <- function(s, setting) {
  points <- setting$points
  per_chunk <- max(1L, floor(1e6 / length(points)))
  lower <- upper <- numeric(length(s))
  for (start in seq(1L, length(s), by = per_chunk)) {
    chunk <- start:min(length(s), start + per_chunk - 1L)
    w <- probabilities_of_y(setting$py, c(outer(setting$at_points, s[chunk],
                                                 function(x, t) t - x)))
    # Down each column the points py is taken at decrease.
    steps <- diff(matrix(w, length(points)))
    if (any(steps > 0)) {
      stop("`py` must be non-decreasing, as a distribution function is.", call. = FALSE)
    }
    u <- rep(points, length(chunk))
    known <- lower_limit(u, w, setting$grid)[, 1L]
    lower[chunk] <- column_maxima(matrix(known, length(points)))
    upper[chunk] <- -column_maxima(matrix(known - u - w, length(points)))
  }
  list(lower = lower, upper = upper)
}

column_maxima <- function(m) {
  m[cbind(max.col(t(m), ties.method = "first"), seq_len(ncol(m)))]
}

# For each level, a bracket [below, above] of totals with the chosen bound
# of the distribution below alpha at `below` and at least alpha at `above`,
# narrowed by bisection; -Inf or Inf where even the largest finite totals do
# not give one. The bound is non-decreasing in s, which the search relies on.
first_total_reaching <- function(alpha, setting, side, tol) {
  bound <- function(s) sum_distribution_bounds(s, setting)[[side]]
  far <- .Machine$double.xmax / 4
  ends <- bound(c(-far, far))
  below <- ifelse(ends[1L] >= alpha, -Inf, -far)
  above <- ifelse(ends[2L] >= alpha, far, Inf)
  open <- is.finite(below) & is.finite(above)
  # Bring both ends in from the far totals by doubling steps out from the
  # middle of X's distribution.
  centre <- setting$at_points[which.min(abs(setting$points - 0.5))]
  if (!is.finite(centre)) centre <- 0
  step <- 1 + abs(centre)
  while (step < far) {
    trial <- c(centre - step, centre + step)
    value <- bound(trial)
    for (end in 1:2) {
      hits <- open & value[end] >= alpha
      above[hits] <- pmin(above[hits], trial[end])
      below[open & !hits] <- pmax(below[open & !hits], trial[end])
    }
    if (all(value[1L] < alpha[open]) && all(value[2L] >= alpha[open])) break
    step <- step * 2
  }
  searching <- open
  while (any(searching)) {
    width <- above - below
    searching <- searching & width > tol * pmax(1, abs(above), abs(below))
    if (!any(searching)) break
    middle <- (below[searching] + above[searching]) / 2
    hits <- bound(middle) >= alpha[searching]
    above[searching][hits] <- middle[hits]
    below[searching][!hits] <- middle[!hits]
  }
  list(below = below, above = above)
}
