# Expected shortfalls of sums that enter a tail whose mean is infinite. If
# a weighted risk c X has an upper tail of infinite mean, then so has the
# sum S = c X + (the others) whenever the others' lower tails have finite
# means, whatever the dependence: (S)^+ >= (c X)^+ - sum (others)^-. Its
# expected shortfall at every level below 1 is then infinite, and no
# finite number stands for it: both ends are Inf. When another weighted
# risk's lower tail has an infinite mean too, the sum's tail can be anything
# and the ends are -Inf and Inf. The fronts pass their estimates through
# finite_mean_estimate(), which gives these ends where they are due.

# Whether the expected shortfall of the sum of the weighted margins is
# infinite for every dependence ("infinite"), may be anything ("unknown"),
# or is computed ("finite"): margins a list, coefficients their signed
# weights.
shortfall_finiteness <- function(margins, coefficients) {
  tails <- Map(function(m, w) {
    finite <- tail_means_finite(m)
    if (w < 0) finite <- stats::setNames(rev(finite), c("lower", "upper"))
    finite
  }, margins, coefficients)
  upper <- all(vapply(tails, `[[`, logical(1), "upper"))
  lower <- all(vapply(tails, `[[`, logical(1), "lower"))
  if (upper) "finite" else if (lower) "infinite" else "unknown"
}

# The warning that an expected shortfall is infinite, naming the margins.
warn_infinite_mean <- function(which, unknown) {
  warn(sprintf(paste0("The margin%s of %s %s a tail whose mean is infinite (a fitted shape of ",
                      "1 or more, or a law as heavy), so the expected shortfall of the sum is ",
                      "%s: both ends are %s."),
               if (length(which) == 1L) "" else "s", paste(which, collapse = ", "),
               if (length(which) == 1L) "has" else "have",
               if (unknown) "not bounded by the margins' tails" else "infinite for every dependence",
               if (unknown) "-Inf and Inf" else "Inf"),
       kind = "margin", class = "vantrelo_warning_infinite_mean")
}

# The margins in the sum's tail whose means are infinite, named as the user
# gave them.
infinite_margin_names <- function(margins, coefficients, names) {
  heavy <- vapply(seq_along(margins), function(j) {
    finite <- tail_means_finite(margins[[j]])
    !finite[[if (coefficients[j] > 0) "upper" else "lower"]]
  }, logical(1))
  names[heavy]
}

# An expected shortfall's estimate that is infinite wherever the margins
# of the problem it is given say so, and the front's own `estimate`
# elsewhere: for each portfolio, for the grid and for each bootstrap
# replicate (a replicate whose fitted tail has a shape of 1 or more has an
# infinite upper end, which the interval's upper end then reaches when
# such replicates are as many as its tail share, and the grid's own lower
# end). `kind` is "sum" for
# sum_shortfall_bounds(), whose estimates take (grid, problem, b), or
# "portfolio" for portfolio_shortfall_bounds(), whose take (problem,
# collection). The first estimate, the grid's own, warns.
finite_mean_estimate <- function(estimate, alpha, kind = c("sum", "portfolio"),
                                 attained = TRUE) {
  # Forced now: the front rebinds its own `estimate` to the result.
  force(estimate)
  kind <- kind[[1L]]
  first <- TRUE
  warned <- FALSE
  # One warning per call, from the first estimate of a grid's own margins
  # (of any portfolio) whose expected shortfall is infinite.
  said <- function(margins, coefficients, names, own) {
    state <- shortfall_finiteness(margins, coefficients)
    if (own && !warned && state != "finite") {
      warn_infinite_mean(infinite_margin_names(margins, coefficients, names),
                         state == "unknown")
      warned <<- TRUE
    }
    first <<- FALSE
    state
  }
  if (kind == "sum") {
    own <- NULL
    return(function(grid, problem, b) {
      margins <- list(problem$margins$x, problem$margins$y)
      if (first && isTRUE(problem$unseen_tails)) warn_unseen_tails("expected shortfall")
      state <- said(margins, problem$weights, c("X", "Y"), b == 0L)
      if (state == "finite") {
        out <- estimate(grid, problem, b)
        if (b == 0L) own <<- out
        return(out)
      }
      out <- infinite_ends(alpha, state, attained)
      # A replicate's infinite lower end would say nothing of how low the
      # grid's own lower end could be, and the intervals reach out by the
      # larger of both sides' spread: it takes the grid's own.
      if (b > 0L && !is.null(own) && state == "infinite") {
        out[, "lower"] <- own[, "lower"]
        if (attained) out[, "lower_attained"] <- own[, "lower_attained"]
      }
      out
    })
  }
  function(problem, collection) {
    state <- said(problem$margins, problem$coefficients, problem$names, first)
    if (state == "finite") return(estimate(problem, collection))
    out <- infinite_ends(alpha, state, TRUE)
    attr(out, "outer") <- cbind(lower = rep("infinite mean", length(alpha)),
                                upper = rep("infinite mean", length(alpha)))
    out
  }
}

# The rows of an expected shortfall whose ends are infinite.
infinite_ends <- function(alpha, state, attained) {
  lower <- if (state == "unknown") -Inf else Inf
  out <- cbind(alpha = alpha, lower = lower, upper = Inf)
  if (attained) out <- cbind(out, lower_attained = lower, upper_attained = Inf)
  out
}

# The warning for a sample grid's own empirical margins under a measure
# that reaches beyond the sample's last values: an expected shortfall
# averages the tail beyond its level, which such margins end at the
# largest value seen, and their bootstrap intervals fall short of the
# population's bounds far more often than their level says (see the
# coverage in the help of sum_shortfall_bounds()).
# options(vantrelo.warn_unseen_tails = FALSE) silences it.
# A VaR warns only at levels with fewer than `unseen_count` of the sample's
# values beyond them (see unseen_quantile_levels()), said in `where`.
warn_unseen_tails <- function(what, where = NULL) {
  if (isFALSE(getOption("vantrelo.warn_unseen_tails", TRUE))) return(invisible())
  ends <- if (is.null(where)) "which end at the sample's largest values" else where
  warn(sprintf(paste0("The %s is taken from the grid's own sample margins, %s: its bounds and ",
                      "intervals are too short in a heavy tail. with_fitted_tails(grid) gives ",
                      "the margins generalised Pareto tails; ",
                      "options(vantrelo.warn_unseen_tails = FALSE) silences this."), what, ends),
       kind = "margin", class = "vantrelo_warning_unseen_tails")
}

# The VaR at level alpha reads the margins' tails beyond it (above alpha for
# its upper end, below for its lower): a sample of n values has about
# n min(alpha, 1 - alpha) there. Fewer than `unseen_count` fall short in
# the coverage figures of the fronts' help (R/doc_coverage.R).
unseen_count <- 10

# The levels at which a sample of total mass `n` has fewer than
# `unseen_count` values beyond, said for the warning (NULL for none).
unseen_quantile_levels <- function(alpha, n) {
  beyond <- n * pmin(alpha, 1 - alpha)
  short <- beyond < unseen_count
  if (!any(short)) return(NULL)
  sprintf(paste0("of which %s beyond `alpha` = %s (fewer than %d, where the VaR's interval ",
                 "holds less often than its level says)"),
          if (sum(short) == 1L) sprintf("%s values lie", format(signif(beyond[short], 3)))
          else sprintf("at most %s values lie", format(signif(max(beyond[short]), 3))),
          paste(vapply(alpha[short], format, ""), collapse = ", "), unseen_count)
}
