# Older forms of arguments, still accepted for one version, with a warning
# where an argument was renamed.

# Warns that `old` of `fun` is deprecated in favour of `new`.
warn_deprecated <- function(old, new, fun) {
  message <- sprintf("`%s` of %s() is deprecated; use `%s`, which means the same.",
                     old, fun, new)
  warn(message, kind = "deprecated", class = c("vantrelo_deprecated", "deprecatedWarning"))
}

# Warns that the function `old` is deprecated, saying what to write instead.
# The old names of the bounds on sums and portfolios stay for one version,
# giving the numbers of the fronts that replace them;
# options(vantrelo.warn_deprecated = FALSE) silences these warnings while
# code is moved over.
warn_retired <- function(old, instead) {
  if (isFALSE(getOption("vantrelo.warn_deprecated"))) return(invisible())
  warn(sprintf("%s() is deprecated and goes in the next version; write %s instead.", old,
               instead),
       kind = "deprecated", class = c("vantrelo_deprecated", "deprecatedWarning"))
}

# The value of `expr` without the warnings of the retired names, for the
# retired functions that call one another.
without_retired_warnings <- function(expr) {
  old <- options(vantrelo.warn_deprecated = FALSE)
  on.exit(options(old))
  expr
}

# sum_bounds() and sum_quantile_bounds() before 0.3.0 took, after the grid,
# the quantile function of X and the distribution function of Y (`qx`,
# `py`), then the rectangle resolution `n`. Since 0.4.0 that positional form
# is refused, saying what to write; `qx` and `py` given by name are taken
# with a warning, for one more version, and so is `n` (now
# `rectangle_resolution`). Returns the rectangle resolution and the name the
# user gave it under.
older_sum_form <- function(fun, margins, weights, qx, py, n, rectangle_resolution) {
  if (is.function(margins) && is.function(weights)) {
    abort(sprintf(paste0("%s(s, grid, qx, py) is no longer read: the third argument is ",
                         "`margins` and the fourth `weights`. Give the margins as `margins` ",
                         "(a sample, a distribution's name or list(p = , q = ); see margin())."),
                  fun))
  }
  if (!is.null(qx) || !is.null(py)) {
    warn(sprintf(paste0("`qx` and `py` of %s() are deprecated; give the margins as `margins` ",
                        "(see margin())."), fun),
         kind = "deprecated", class = c("vantrelo_deprecated", "deprecatedWarning"))
  }
  if (is.null(n)) return(list(value = rectangle_resolution, arg = "rectangle_resolution"))
  warn_deprecated("n", "rectangle_resolution", fun)
  list(value = n, arg = "n")
}
