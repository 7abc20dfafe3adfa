# What plot_sum_bounds() draws: the bounds at the totals, the classical
# bounds, the sharp bounds and the marks at the level, computed apart from
# the drawing so that either can be read (and tested) on its own.
sum_picture <- function(grid, margins, weights, loss, alpha, s, n, method, resolution,
                        sharp_points, classical, level, interval, overlay, user, env) {
  method <- check_method(method)
  check_flag(loss, "loss")
  if (is.matrix(weights)) {
    abort("`weights` must be two finite non-zero numbers: a picture shows one portfolio.")
  }
  sum_problem(grid, NULL, NULL, margins, weights, env)
  # The classical bounds of a sample grid's own margins.
  fixed <- if (is.null(margins)) grid_sample_margins(grid) else margins
  if (!is.null(alpha)) check_levels(alpha)
  if (!is.null(alpha) && length(alpha) != 1L) abort("`alpha` must be a single level, or NULL.")
  check_scalar(n, "n", "a single number between 2 and 10000", function(n) n >= 2 && n <= 1e4)
  check_scalar(sharp_points, "sharp_points", "a single number between 2 and 1000",
               function(n) n >= 2 && n <= 1000)
  check_flag(classical, "classical")
  interval <- check_interval(interval)
  overlay <- picture_overlays(overlay)
  bounds_of <- function(fun, first, g, ...) {
    without_retired_warnings(fun(first, g, margins = margins, weights = weights, loss = loss,
                                 level = level, interval = interval, ...))
  }
  band_time <- announce_band(grid, interval, level)
  marks <- if (!is.null(alpha)) {
    list(quantile = bounds_of(sum_quantile_bounds, alpha, grid),
         shortfall = bounds_of(sum_shortfall_bounds, alpha, grid))
  }
  s <- picture_totals(s, n, user$xlim, alpha, marks, function(levels) {
    without_retired_warnings(sum_quantile_bounds(levels, grid, margins = margins,
                                                 weights = weights, loss = loss))
  })
  drawn <- as.data.frame(bounds_of(sum_bounds, s, grid)[, , drop = FALSE])
  if (classical) {
    nothing <- value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v))
    known <- without_retired_warnings(sum_bounds(s, nothing, margins = fixed, weights = weights,
                                                 loss = loss))
    drawn$classical_lower <- known[, "lower"]
    drawn$classical_upper <- known[, "upper"]
  }
  sharp <- if (method == "sharp") {
    at <- seq(min(s), max(s), length.out = sharp_points)
    bounds_of(sum_bounds, at, grid, method = "sharp", resolution = resolution)
  }
  overlaid <- lapply(overlay, function(f) f(s))
  list(bounds = drawn, sharp = sharp, quantile = marks$quantile, shortfall = marks$shortfall,
       overlay = if (length(overlaid) > 0L) as.data.frame(c(list(s = s), overlaid)),
       seconds = if (!is.null(band_time)) band_time(), interval = interval)
}

# The totals to draw at: those given, or `n` spread over `xlim`, or over the
# range from the lower bound on the 0.1% quantile to the upper bound on the
# 99.9% quantile, widened to the expected shortfall's bounds.
picture_totals <- function(s, n, xlim, alpha, marks, quantiles) {
  if (!is.null(s)) {
    check_totals(s)
    return(sort(s))
  }
  if (!is.null(xlim)) {
    if (!is.numeric(xlim) || length(xlim) != 2L || anyNA(xlim) || xlim[1L] == xlim[2L]) {
      abort("`xlim` must be two different numbers.")
    }
    span <- sort(xlim)
  } else {
    ends <- quantiles(c(0.001, 0.999))
    span <- c(ends[1L, "lower"], ends[2L, "upper"])
    if (!is.null(alpha)) span <- range(span, marks$shortfall[, c("lower", "upper")])
    span <- span[is.finite(span)]
    if (length(span) < 2L) span <- c(-1, 1)
  }
  seq(span[1L], span[2L], length.out = n)
}

# What may be drawn over the bounds: a sample of the sum (or the loss), as
# its empirical distribution function, or a model's distribution function;
# one or a list of them, named for the legend. Each becomes a function of
# the totals.
picture_overlays <- function(overlay) {
  if (is.null(overlay)) return(list())
  if (is.function(overlay) || is.numeric(overlay)) overlay <- list(overlay)
  if (!is.list(overlay)) {
    abort(paste0("`overlay` must be a sample of the sum, a distribution function or a list ",
                 "of them."))
  }
  labels <- names(overlay)
  if (is.null(labels)) labels <- character(length(overlay))
  unnamed <- labels == ""
  labels[unnamed] <- ifelse(vapply(overlay[unnamed], is.numeric, logical(1)),
                            "empirical", "model")
  labels <- make.unique(labels, sep = " ")
  functions <- lapply(seq_along(overlay), function(k) {
    f <- overlay[[k]]
    if (is.numeric(f) && length(f) > 0L && !anyNA(f)) return(stats::ecdf(f))
    if (is.function(f)) return(function(s) failing_as(f(s), sprintf("`overlay` \"%s\"", labels[k])))
    abort(sprintf("`overlay` \"%s\" must be a numeric sample without missing values or a function.",
                  labels[k]))
  })
  stats::setNames(functions, labels)
}

# For a grid with replicates, says before the work what the band rests on
# and how to follow it; returns a function that gives the seconds since.
announce_band <- function(grid, interval, level) {
  replicates <- grid_replicates(grid)
  if (is.null(replicates) || interval == "none") return(NULL)
  message(sprintf(paste0("The %s%% band rests on the bounds of all %d bootstrap replicates, ",
                         "each about as long as the bounds without it; ",
                         "progressr::with_progress() shows its progress, and ",
                         "`interval = \"none\"` draws the bounds alone."),
                  format(100 * level), length(replicates)))
  start <- proc.time()[["elapsed"]]
  function() proc.time()[["elapsed"]] - start
}
