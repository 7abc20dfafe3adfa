# The ends that hold for every dependence of the margins: bounds on the
# distribution function of the sum from the dual bound (see
# portfolio_dual.R) and from each margin alone, and the VaR and ES ends read
# off them and off the moment bounds. Every other method's ends are
# intersected with these, as more information never widens a bound.

# The risks in one order whatever the order given: by their weighted
# quantiles at a fine set of levels (risks alike there are alike for every
# bound below), then by their place. Returns the permutation.
canonical_order <- function(problem) {
  keys <- risk_keys(problem)
  do.call(order, c(lapply(seq_len(nrow(keys)), function(i) keys[i, ]), list(seq_len(problem$d))))
}

# The problem with its risks in the canonical order.
canonical_problem <- function(problem) {
  order <- canonical_order(problem)
  problem$margins <- problem$margins[order]
  problem$coefficients <- problem$coefficients[order]
  problem$quantiles <- problem$quantiles[order]
  problem$names <- problem$names[order]
  if (!is.null(problem$data)) problem$data <- problem$data[, order, drop = FALSE]
  attr(problem, "order") <- order
  problem
}

# The bounds on P(S <= s) that hold for every dependence, as functions of
# s: the lower one from the dual bound on P(S >= s) and from each margin
# with the others at their largest values, the upper one from the dual
# bound on the reflected risks and each margin with the others at their
# least values.
certified_distribution_functions <- function(problem) {
  d <- problem$d
  setting <- dual_setting(problem)
  reflected <- dual_setting(reflected_problem(problem))
  F <- lapply(seq_len(d), function(j) {
    weighted_distribution(problem$margins[[j]], problem$coefficients[j])
  })
  least <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], 0), numeric(1))
  most <- vapply(seq_len(d), function(j) quantiles_of_x(problem$quantiles[[j]], 1), numeric(1))
  alone <- function(s, others, fold, empty) {
    values <- vapply(seq_len(d), function(j) {
      rest <- sum(others[-j])
      if (!is.finite(rest)) return(empty)
      F[[j]](s - rest)
    }, numeric(1))
    fold(values)
  }
  list(lower = function(s) {
    max(0, 1 - dual_tail_bound(s, setting), alone(s, most, max, 0))
  }, upper = function(s) {
    min(1, dual_tail_bound(-s, reflected), alone(s, least, min, 1))
  })
}

# The VaR ends at each level that hold for every dependence: the upper the
# least total at which the lower distribution bound reaches the level, or
# the sum of the expected shortfalls where that is less; the lower the
# largest total below which the upper distribution bound stays short of
# it, or the moment bounds where those are more. A total read off a bound
# on the distribution function is checked against that function in its own
# arithmetic, so that the distribution bound at the upper end reaches the
# level and the one just below the lower end stays short of it.
certified_quantile_ends <- function(alpha, problem, bounds = certified_distribution_functions(problem),
                                    sides = c("lower", "upper")) {
  moments <- moment_bounds(alpha, problem)
  scale <- problem_scale(problem)
  at <- matrix(vapply(seq_len(problem$d), function(j) {
    quantiles_of_x(problem$quantiles[[j]], alpha)
  }, numeric(length(alpha))), length(alpha), problem$d)
  comonotone <- rowSums(at)
  n <- length(alpha)
  lower <- rep(-Inf, n)
  upper <- rep(Inf, n)
  lower_is <- upper_is <- character(n)
  for (k in seq_len(n)) {
    a <- alpha[k]
    reaches <- function(s) bounds$lower(s) >= a
    short <- function(s) bounds$upper(s) < a
    start <- if (is.finite(comonotone[k])) comonotone[k] else 0
    if ("upper" %in% sides) {
      top <- dual_total(function(s) bounds$lower(s) - a, start, moments$upper[k], scale)
      upper[k] <- top
      upper_is[k] <- "dual bound"
      if (moments$upper[k] < top && reaches(moments$upper[k])) {
        upper[k] <- moments$upper[k]
        upper_is[k] <- "sum of the expected shortfalls"
      }
    }
    if ("lower" %in% sides) {
      # The least z = -s at which P(S <= -z) is short of a.
      # Just above -L for the moment bound L the bound should hold.
      end <- if (is.finite(moments$lower[k])) next_double(-moments$lower[k]) else Inf
      bottom <- -dual_total(function(z) a - bounds$upper(-z), -start, end, scale, strict = TRUE)
      for (step in 1:64) {
        if (!is.finite(bottom) || short(prior_double(bottom))) break
        bottom <- prior_double(bottom)
      }
      lower[k] <- bottom
      lower_is[k] <- "dual bound of the reflected risks"
      if (moments$lower[k] > bottom && short(prior_double(moments$lower[k]))) {
        lower[k] <- moments$lower[k]
        lower_is[k] <- "moment bound"
      }
    }
  }
  list(lower = lower, upper = upper, lower_is = lower_is, upper_is = upper_is,
       moments = moments)
}

# The certified ES ends at each level: the upper the comonotone sum's ES,
# the sum of the risks' ES, exact; the lower the larger of the mean of the
# sum and a lower Riemann sum of the least VaR's lower ends over (alpha, 1)
# (at alpha, 1 - (1 - alpha) / 2 and 1 - (1 - alpha) / 4),
# as ES is the mean of the VaR over (alpha, 1) and the VaR is non-decreasing
# in the level.
certified_shortfall_ends <- function(alpha, problem, pieces = 2L) {
  moments <- moment_bounds(alpha, problem)
  bounds <- certified_distribution_functions(problem)
  riemann <- vapply(alpha, function(a) {
    levels <- 1 - (1 - a) * 2^-(0:pieces)
    ends <- certified_quantile_ends(levels, problem, bounds, "lower")$lower
    weights <- c(2^-(seq_len(pieces)), 2^-pieces)
    sum(weights * ends)
  }, numeric(1))
  lower <- pmax(riemann, moments$mean)
  list(lower = lower, upper = moments$upper,
       lower_is = ifelse(riemann >= moments$mean, "least VaR's lower ends", "mean of the sum"),
       upper_is = rep("comonotone, exact", length(alpha)))
}

# The result matrix of certified ends and attained values. An attained
# value outside its certified end (which only rounding can put there) is
# brought to it; attained values that cross are kept, with a note saying
# why (they come from two searches, each of which reaches a value that a
# dependence takes, and the bounds are closer than the searches resolve).
attained_within <- function(alpha, lower, upper, lower_attained, upper_attained,
                            first = "alpha") {
  lower_attained <- pmax(lower_attained, lower)
  upper_attained <- pmin(upper_attained, upper)
  out <- cbind(alpha, lower, upper, lower_attained, upper_attained)
  colnames(out)[1L] <- first
  rownames(out) <- NULL
  crossed <- lower_attained > upper_attained
  if (any(crossed, na.rm = TRUE)) {
    note <- rep(NA_character_, length(alpha))
    note[which(crossed)] <- paste0("the attained values cross: each is reached by a ",
                                   "dependence, and the bounds are closer than the ",
                                   "discretisations resolve")
    attr(out, "notes") <- note
  }
  out
}
