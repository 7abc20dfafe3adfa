# The documentation of arguments that several functions share, written once
# here and taken by each function's page with @inheritParams, so that the
# pages cannot drift apart.

#' Arguments shared by the functions that give confidence intervals
#'
#' `level` and `interval` mean the same in every function that reports
#' bounds for a grid with bootstrap replicates, and their help pages take
#' the text below from this one. How the intervals are computed, and what
#' they cover, is in [bootstrap_intervals].
#'
#' @param level The confidence level, a number strictly between 0 and 1, for
#'   a grid that carries bootstrap replicates; a grid without replicates gives
#'   the bounds alone, whatever the level, so a default passed on never fails.
#' @param interval For a grid with replicates, which confidence statement:
#'   `"points"` (the default), an interval `ci_lower`, `ci_upper` that holds
#'   each point of the population's identified set, its ends included, with
#'   probability `level`; `"set"`, a confidence set `cs_lower`, `cs_upper`
#'   that holds the whole identified set with probability `level`; `"none"`,
#'   the estimated bounds alone. See [bootstrap_intervals].
#' @name interval_arguments
#' @keywords internal
NULL
