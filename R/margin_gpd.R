# The generalised Pareto fit of a tail's excesses, by maximum likelihood, in
# units that the data choose: the excesses are divided by their mean before
# evd::fpot() sees them, and the fit is carried to the likelihood's maximum
# by solving its score equation (Grimshaw, 1993) rather than left where the
# optimiser stopped, so that a sample in other units, c * x, gets the same
# shape and c times the scale to rounding. Without it, excesses of the size
# of daily returns leave the optimiser at its starting shape of 0.

# Maximum likelihood of a generalised Pareto distribution for the excesses
# of `x` over `threshold`, with the shape held at `shape` when given:
# c(scale, shape, deviance), the deviance in the data's own units, and the
# attribute "notes" holding what evd said, if anything.
gpd_fit <- function(x, threshold, what, shape = NULL) {
  if (!requireNamespace("evd", quietly = TRUE)) {
    abort("Fitting a tail needs the package evd (Debian: r-cran-evd).", kind = "margin")
  }
  excess <- x[x > threshold] - threshold
  unit <- mean(excess)
  if (!is.finite(unit) || unit <= 0) {
    abort(sprintf("The generalised Pareto fit to %s needs positive, finite excesses.", what),
          kind = "solver")
  }
  y <- excess / unit
  notes <- character()
  fit <- withCallingHandlers(
    tryCatch(
      if (is.null(shape)) evd::fpot(y, 0, model = "gpd", std.err = FALSE) else
        evd::fpot(y, 0, model = "gpd", std.err = FALSE, shape = shape,
                  start = list(scale = fixed_shape_start(y, shape))),
      error = function(e) {
        abort(sprintf("The generalised Pareto fit to %s failed: %s", what,
                      conditionMessage(e)), kind = "solver")
      }),
    # What the optimiser says of its own stop is kept with the fit, which
    # the score equation then carries to the maximum.
    warning = function(w) {
      notes <<- c(notes, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  start <- c(scale = fit$estimate[["scale"]],
             shape = if (is.null(shape)) fit$estimate[["shape"]] else shape)
  best <- if (is.null(shape)) gpd_maximum(y, start) else
    c(scale = gpd_scale_for_shape(y, shape), shape = shape)
  if (isTRUE(attr(best, "unsolved", exact = TRUE))) {
    notes <- c(notes, "the likelihood's score equation has no root in the shape's range; the optimiser's fit is kept")
  }
  if (!all(is.finite(best)) || gpd_nll(y, best) > gpd_nll(y, start)) best <- start
  out <- c(scale = best[["scale"]] * unit, shape = best[["shape"]],
           deviance = 2 * gpd_nll(y, best) + 2 * length(y) * log(unit))
  if (length(notes) > 0L) attr(out, "notes") <- sprintf("evd::fpot() on %s: %s", what, notes)
  out
}

# A scale at which the likelihood of a held shape is finite (a negative
# shape ends the support at scale / -shape, which must lie beyond every
# excess): the method-of-moments scale, or further out.
fixed_shape_start <- function(excess, shape) {
  max(mean(excess) * max(1 - shape, 0.1), -shape * max(excess) * 1.05)
}

# The negative log-likelihood of excesses `y` under c(scale, shape); Inf
# outside the support.
gpd_nll <- function(y, parameters) {
  sigma <- parameters[["scale"]]
  xi <- parameters[["shape"]]
  if (!is.finite(sigma) || sigma <= 0) return(Inf)
  z <- xi * y / sigma
  if (any(z <= -1)) return(Inf)
  length(y) * log(sigma) + sum(log1p(z)) + sum(y / sigma * log1p_ratio(z))
}

# log1p(z) / z, 1 at 0, by its series near 0.
log1p_ratio <- function(z) {
  out <- log1p(z) / z
  small <- abs(z) < 1e-4
  zs <- z[small]
  out[small] <- 1 - zs / 2 + zs^2 / 3 - zs^3 / 4
  out
}

# The maximum of the likelihood over both parameters, in theta = shape /
# scale: for a fixed theta the likelihood's best shape is mean(log1p(theta
# y)), and the profile's stationary points are the roots of Grimshaw's
# equation (1 + shape(theta)) mean(1 / (1 + theta y)) = 1, divided here by
# theta^2, which removes the double root at theta = 0 that every sample
# has. The roots are bracketed on a grid of theta over the support and the
# one of least negative log-likelihood is kept, with the start's.
gpd_maximum <- function(y, start) {
  top <- max(y)
  theta_start <- start[["shape"]] / start[["scale"]]
  # Theta above -1 / max(y), where the likelihood is finite; a grid dense
  # near that end and near 0 on both sides.
  t <- c(-1 + 10^seq(-8, -0.01, length.out = 40), -10^seq(-0.3, -6, length.out = 30),
         10^seq(-6, 9, length.out = 90))
  grid <- sort(unique(c(t / top, theta_start)))
  grid <- grid[grid > -1 / top]
  values <- vapply(grid, function(theta) grimshaw(theta, y), numeric(1))
  # Maxima of the profile: where the score falls through 0.
  crossing <- which(values[-length(values)] > 0 & values[-1L] <= 0 &
                      is.finite(values[-length(values)]) & is.finite(values[-1L]))
  candidates <- list(start)
  for (k in crossing) {
    root <- tryCatch(
      stats::uniroot(grimshaw, c(grid[k], grid[k + 1L]), y = y,
                     f.lower = values[k], f.upper = values[k + 1L],
                     tol = 1e-15 * max(abs(grid[k]), abs(grid[k + 1L]), 1e-300),
                     maxiter = 200L)$root,
      error = function(e) NA_real_)
    if (is.finite(root)) candidates <- c(candidates, list(gpd_at_theta(root, y)))
  }
  nll <- vapply(candidates, function(p) gpd_nll(y, p), numeric(1))
  best <- candidates[[which.min(nll)]]
  if (length(crossing) == 0L) attr(best, "unsolved") <- TRUE
  best
}

# The parameters that the likelihood gives theta = shape / scale.
gpd_at_theta <- function(theta, y) {
  scale <- mean(y * log1p_ratio(theta * y))
  c(scale = scale, shape = theta * scale)
}

# Grimshaw's equation over theta^2, computed without the cancellation that
# its terms' near-equality brings for small theta: with t = theta y,
# ((1 + xi) m - 1) / theta^2 = mean(f(t)) / theta^2 - (xi / theta) (a / theta),
# xi = mean(log1p(t)), a = mean(t / (1 + t)), m = 1 - a, f(t) = log1p(t) -
# t / (1 + t). Positive where the profile likelihood rises with theta.
grimshaw <- function(theta, y) {
  t <- theta * y
  if (any(t <= -1)) return(NA_real_)
  small <- abs(t) < 1e-4
  f_over <- numeric(length(t))
  f_over[!small] <- (log1p(t[!small]) - t[!small] / (1 + t[!small])) / theta^2
  ts <- t[small]
  f_over[small] <- y[small]^2 * (1 / 2 - 2 * ts / 3 + 3 * ts^2 / 4 - 4 * ts^3 / 5)
  xi_over <- mean(y * log1p_ratio(t))
  a_over <- mean(y / (1 + t))
  mean(f_over) - xi_over * a_over
}

# The scale that maximises the likelihood at a held shape: the root of the
# scale's score, (1 + xi) mean(y / (scale + xi y)) = 1, which falls in the
# scale from +Inf (or a positive number) at the support's end to -1.
gpd_scale_for_shape <- function(y, xi) {
  score <- function(log_scale) {
    sigma <- exp(log_scale)
    (1 + xi) * mean(y / (sigma + xi * y)) - 1
  }
  lowest <- if (xi < 0) -xi * max(y) else 0
  from <- log(max(lowest * (1 + 1e-12), 1e-300))
  if (xi < 0) from <- log(lowest) + 1e-12
  if (xi <= -1) return(NA_real_)
  to <- log(max(mean(y) * (1 + abs(xi)) * 4, lowest * 2, 1))
  while (score(to) > 0) to <- to + 1
  if (xi >= 0) {
    from <- to
    while (score(from) < 0) from <- from - 1
  }
  root <- tryCatch(stats::uniroot(score, c(from, to), tol = 1e-15, maxiter = 200L)$root,
                   error = function(e) NA_real_)
  exp(root)
}
