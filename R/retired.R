# Older forms of arguments, still accepted for one version, with a warning
# where an argument was renamed.

# Warns that `old` of `fun` is deprecated in favour of `new`.
warn_deprecated <- function(old, new, fun) {
  message <- sprintf("`%s` of %s() is deprecated; use `%s`, which means the same.",
                     old, fun, new)
  warn(message, kind = "deprecated", class = c("vantrelo_deprecated", "deprecatedWarning"))
}

# The formals of `fun` that the arguments of `call` given without a name
# fill, in order (names matched exactly or partially, as R matches them).
positional_formals <- function(call, fun) {
  formal <- names(formals(fun))
  given <- names(as.list(call)[-1L])
  if (is.null(given)) given <- rep("", length(call) - 1L)
  named <- formal[pmatch(given[given != ""], formal, duplicates.ok = TRUE)]
  setdiff(formal, named)[seq_len(sum(given == ""))]
}

# sum_bounds() and sum_quantile_bounds() before 0.3.0 took, after the grid,
# the quantile function of X and the distribution function of Y (`qx`,
# `py`), then the rectangle resolution `n` (and, for the quantiles, `tol`);
# `margins` now follows the grid and `n` is `rectangle_resolution`. Reads
# the arguments of a call in the older form as they were meant, in `env`,
# the frame of `fun`: two functions in the old third and fourth positions are
# `qx` and `py`, and numbers after them `rectangle_resolution` and `tol`.
# Returns the name under which the user gave the rectangle resolution.
read_older_sum_form <- function(env, call, fun, name, n_given) {
  filled <- positional_formals(call, fun)
  if (length(filled) >= 4L) {
    values <- mget(filled, envir = env)
    if (is.function(values[[3L]]) && is.function(values[[4L]]) &&
        !inherits(values[[3L]], "vantrelo_margin") && is.null(env$qx) && is.null(env$py)) {
      defaults <- formals(fun)
      for (formal in filled[-(1:2)]) assign(formal, eval(defaults[[formal]]), envir = env)
      env$qx <- values[[3L]]
      env$py <- values[[4L]]
      later <- c("rectangle_resolution", if (name == "sum_quantile_bounds") "tol")
      for (k in seq_len(min(length(later), length(filled) - 4L))) {
        assign(later[k], values[[4L + k]], envir = env)
      }
    }
  }
  if (n_given) {
    warn_deprecated("n", "rectangle_resolution", name)
    env$rectangle_resolution <- env$n
    return("n")
  }
  "rectangle_resolution"
}
