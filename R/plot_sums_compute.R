# What plot_sum_bounds() draws: the bounds at the totals, the classical
# bounds, the sharp bounds and the marks at the level, computed apart from
# the drawing so that either can be read (and tested) on its own.
sum_picture <- function(grid, margins, weights, alpha, s, n, method, resolution, sharp_points,
                        classical, level, interval, user, env) {
  method <- check_method(method)
  sum_problem(grid, NULL, NULL, margins, weights, env)
  # The classical bounds of a sample grid's own margins.
  fixed <- if (is.null(margins)) grid_sample_margins(grid) else margins
  if (!is.null(alpha)) check_levels(alpha)
  if (!is.null(alpha) && length(alpha) != 1L) {
    abort("`alpha` must be a single level, or NULL.", kind = "argument")
  }
  check_scalar(n, "n", "a single number between 2 and 10000", function(n) n >= 2 && n <= 1e4)
  check_scalar(sharp_points, "sharp_points", "a single number between 2 and 1000",
               function(n) n >= 2 && n <= 1000)
  check_flag(classical, "classical")
  interval <- check_interval(interval)
  bounds_of <- function(fun, first, g, ...) {
    fun(first, g, margins = margins, weights = weights, level = level, interval = interval, ...)
  }
  marks <- if (!is.null(alpha)) {
    list(quantile = bounds_of(sum_quantile_bounds, alpha, grid),
         shortfall = bounds_of(sum_shortfall_bounds, alpha, grid))
  }
  if (is.null(s)) {
    if (!is.null(user$xlim)) {
      if (!is.numeric(user$xlim) || length(user$xlim) != 2L || anyNA(user$xlim) ||
          user$xlim[1L] == user$xlim[2L]) {
        abort("`xlim` must be two different numbers.", kind = "argument")
      }
      span <- sort(user$xlim)
    } else {
      ends <- sum_quantile_bounds(c(0.001, 0.999), grid, margins = margins, weights = weights)
      span <- c(ends[1L, "lower"], ends[2L, "upper"])
      if (!is.null(alpha)) span <- range(span, marks$shortfall[, c("lower", "upper")])
      span <- span[is.finite(span)]
      if (length(span) < 2L) span <- c(-1, 1)
    }
    s <- seq(span[1L], span[2L], length.out = n)
  } else {
    check_totals(s)
    s <- sort(s)
  }
  drawn <- as.data.frame(bounds_of(sum_bounds, s, grid))
  if (classical) {
    nothing <- value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v))
    known <- sum_bounds(s, nothing, margins = fixed, weights = weights)
    drawn$classical_lower <- known[, "lower"]
    drawn$classical_upper <- known[, "upper"]
  }
  sharp <- if (method == "sharp") {
    at <- seq(min(s), max(s), length.out = sharp_points)
    bounds_of(sum_bounds, at, grid, method = "sharp", resolution = resolution)
  }
  list(bounds = drawn, sharp = sharp, quantile = marks$quantile, shortfall = marks$shortfall,
       interval = interval)
}
