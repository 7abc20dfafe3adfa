# The checks of the arguments that the sums of two risks share.

check_method <- function(method) check_choice(method, "method", c("fast", "sharp"))

check_resolution <- function(resolution, method) {
  check_scalar(resolution, "resolution", "a single whole number between 2 and 10000",
               function(x) x >= 2 && x <= 1e4 && x == round(x))
  # Before any work, the solver.
  if (method == "sharp") require_solver()
  invisible()
}

check_totals <- function(s) {
  if (!is.numeric(s) || anyNA(s)) {
    abort("`s` must be a numeric vector without missing values.")
  }
}

check_rectangle_resolution <- function(x, arg) {
  check_scalar(x, arg, "a single number between 1 and 1e6", function(n) n >= 1 && n <= 1e6)
}
