# The checks of the arguments that the sums of two risks share.

check_method <- function(method) {
  if (identical(method, c("fast", "sharp"))) return("fast")
  if (!is.character(method) || length(method) != 1L || !method %in% c("fast", "sharp")) {
    stop("`method` must be \"fast\" or \"sharp\".", call. = FALSE)
  }
  method
}

check_resolution <- function(resolution, method) {
  check_scalar(resolution, "resolution", "a single whole number between 2 and 10000",
               function(x) x >= 2 && x <= 1e4 && x == round(x))
  # Before any work, the solver.
  if (method == "sharp") lp_solver()
  invisible()
}

# A bracket cannot be narrower than two neighbouring doubles, whose
# distance is at most one unit in the last place of the larger, so a
# relative width below 2^-51 would never be reached.
smallest_tol <- 2 * .Machine$double.eps

check_tol <- function(tol) {
  if (is.numeric(tol) && length(tol) == 1L && !is.na(tol) && tol > 0 && tol < smallest_tol) {
    stop(sprintf(paste0("`tol` must be at least %s, the smallest relative width of a ",
                        "bracket that doubles resolve, not %s."),
                 format(smallest_tol, digits = 3), format(tol, digits = 3)), call. = FALSE)
  }
  check_scalar(tol, "tol", "a single number strictly between 0 and 1",
               function(tol) tol > 0 && tol < 1)
}

check_totals <- function(s) {
  if (!is.numeric(s) || anyNA(s)) {
    stop("`s` must be a numeric vector without missing values.", call. = FALSE)
  }
}

check_levels <- function(alpha) {
  if (!is.numeric(alpha) || length(alpha) == 0L || anyNA(alpha) ||
      any(alpha <= 0 | alpha >= 1)) {
    stop("`alpha` must be a non-empty numeric vector of levels strictly between 0 and 1.",
         call. = FALSE)
  }
}

check_rectangle_resolution <- function(x, arg) {
  check_scalar(x, arg, "a single number between 1 and 1e6", function(n) n >= 1 && n <= 1e6)
}
