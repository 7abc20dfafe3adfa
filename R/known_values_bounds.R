# The bounds at query points from a known set: the fast closed form and the
# sharp programs (R/known_values_program.R), and the dispatch of
# copula_bounds() for a known set.

# The fast bounds at points with coordinates in [0, 1] (no NA): the
# tightest of the known points' bounds, each point (a, b) with values in
# [lower, upper] giving lower - pos(a - u) - pos(b - v) below and
# upper + pos(u - a) + pos(v - b) above, and the Frechet-Hoeffding limits.
# One vectorised pass over the query points per known point.
known_fast_bounds <- function(u, v, known) {
  p <- known$points
  lower <- pmax(u + v - 1, 0)
  upper <- pmin(u, v)
  for (k in seq_len(nrow(p))) {
    du <- p$u[k] - u
    dv <- p$v[k] - v
    lower <- pmax(lower, p$lower[k] - pmax(du, 0) - pmax(dv, 0))
    upper <- pmin(upper, p$upper[k] + pmax(-du, 0) + pmax(-dv, 0))
  }
  list(lower = lower, upper = upper)
}

# copula_bounds() for a known set that is no full grid of exact values
# (which copula_bounds() bounds as its value grid): the closed form, or the
# programs with method "sharp".
known_bounds <- function(points, known, method) {
  n <- length(points$u)
  given <- !(is.na(points$u) | is.na(points$v))
  lower <- upper <- rep(NA_real_, n)
  fast <- known_fast_bounds(points$u[given], points$v[given], known)
  lower[given] <- pmin(fast$lower, fast$upper)
  upper[given] <- fast$upper
  bounds <- cbind(lower = lower, upper = upper)
  if (method == "fast") return(bounds)
  require_solver()
  sharp <- known_sharp_bounds(points$u[given], points$v[given], known,
                              list(lower = lower[given], upper = upper[given]))
  attained_lower <- attained_upper <- rep(NA_real_, n)
  bounds[given, "lower"] <- sharp$lower
  bounds[given, "upper"] <- sharp$upper
  attained_lower[given] <- sharp$lower_attained
  attained_upper[given] <- sharp$upper_attained
  with_attained(bounds, attained_lower, attained_upper)
}

with_attained <- function(bounds, lower, upper) {
  cbind(bounds[, 1:2, drop = FALSE], lower_attained = unname(lower),
        upper_attained = unname(upper), bounds[, -(1:2), drop = FALSE])
}

# The sharp bounds at points (u, v) without NA: for each point, the
# largest and smallest value a copula taking the known values can have
# there, by two programs on the lattice with the point's coordinates added.
# `lower` and `upper` are the dual bounds, widened as dual_bound() says,
# within the fast bounds `fast`; the attained values are the solutions'
# values at the point, kept within them. A point on a border of the square,
# where every copula has the same value, keeps the fast bounds, which are
# that value; so does a point whose program the solver fails on (then
# nothing is attained).
known_sharp_bounds <- function(u, v, known, fast) {
  n <- length(u)
  out <- list(lower = fast$lower, upper = fast$upper, lower_attained = rep(NA_real_, n),
              upper_attained = rep(NA_real_, n))
  border <- u <= 0 | u >= 1 | v <= 0 | v >= 1
  out$lower_attained[border] <- fast$lower[border]
  out$upper_attained[border] <- fast$upper[border]
  for (q in which(!border)) {
    lattice <- known_lattice(known, u[q], v[q])
    program <- known_program(known, lattice)
    objective <- value_objective(lattice, u[q], v[q])
    high <- known_solve(program$rows, objective, program$lower, program$upper, TRUE)
    low <- known_solve(program$rows, objective, program$lower, program$upper, FALSE)
    if (!is.null(high)) {
      out$upper[q] <- min(fast$upper[q], high$bound)
    }
    if (!is.null(low)) {
      out$lower[q] <- max(fast$lower[q], low$bound)
    }
    out$lower[q] <- min(out$lower[q], out$upper[q])
    within <- function(x) min(max(x, out$lower[q]), out$upper[q])
    if (!is.null(high)) out$upper_attained[q] <- within(sum(objective * high$solution))
    if (!is.null(low)) out$lower_attained[q] <- within(sum(objective * low$solution))
  }
  out
}
