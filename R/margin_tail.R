#' A sample's margin with generalised Pareto tails (deprecated)
#'
#' `tail_margin(x, tails, share)` is `margin(x, tails = tails, share =
#' share)`, where the fitted tails are described; it warns, as deprecated
#' (class `vantrelo_deprecated`), and goes in the next version.
#'
#' @param x A numeric sample of finite numbers.
#' @param tails Which tails to fit: `"both"` (the default), `"upper"` or
#'   `"lower"`.
#' @param share The share of the sample beyond each threshold.
#' @return The margin of `margin(x, tails = tails, share = share)`.
#' @keywords internal
#' @examples
#' set.seed(1)
#' x <- rt(1000, df = 4)
#' # Write instead:
#' margin(x, tails = "upper")
#' @export
tail_margin <- function(x, tails = c("both", "upper", "lower"), share = 0.1) {
  warn("tail_margin() is deprecated; use margin(x, tails = , share = ), which gives the same margin.",
       kind = "deprecated", class = c("vantrelo_deprecated", "deprecatedWarning"))
  fitted_margin(x, tails, share)
}

# A sample's margin with the tails asked for fitted (see margin()).
fitted_margin <- function(x, tails = c("both", "upper", "lower"), share = 0.1) {
  tails <- check_tails(tails)
  check_share(share)
  if (!is.numeric(x) || !is.null(dim(x))) {
    abort("`x` must be a numeric sample.", kind = "margin")
  }
  empirical <- sample_margin(x, "x")
  fits <- fit_tails(empirical$sample, empirical$mass, tails, share, "`x`")
  tailed_margin(empirical$sample, empirical$mass, fits, share,
                sprintf("a sample of %d", length(x)))
}

check_tails <- function(tails) {
  check_choice(tails, "tails", c("both", "upper", "lower"))
}

check_share <- function(share) {
  check_scalar(share, "share", "a single number strictly between 0 and 1/2",
               function(share) share > 0 && share < 0.5)
}

# The tails asked for, fitted to a sample's distinct values and their
# whole-number masses: a matrix with a row per tail ("upper", "lower") and
# the threshold, the exceedances' count and share, and the fitted scale and
# shape. `minimum` exceedances are needed; fewer is refused, naming `what`.
fit_tails <- function(values, mass, tails, share, what, minimum = 20L) {
  sides <- if (tails == "both") c("upper", "lower") else tails
  rows <- lapply(sides, function(side) {
    sign <- if (side == "upper") 1 else -1
    fit_upper_tail(sign * values, mass, share, sprintf("the %s tail of %s", side, what),
                   minimum, sign)
  })
  out <- do.call(rbind, rows)
  rownames(out) <- sides
  notes <- unlist(lapply(rows, attr, which = "notes", exact = TRUE))
  if (length(notes) > 0L) attr(out, "notes") <- notes
  out
}

# The generalised Pareto fit to a sample's values above its quantile at
# 1 - share, by evd::fpot(); `sign` is -1 for a lower tail, fitted on the
# negatives, whose threshold is reported in the sample's own units.
fit_upper_tail <- function(values, mass, share, what, minimum, sign) {
  if (!requireNamespace("evd", quietly = TRUE)) {
    abort("Fitting a tail needs the package evd (Debian: r-cran-evd).", kind = "margin")
  }
  data <- tail_data(values, mass, share)
  if (data$count < minimum) {
    abort(sprintf(paste0("`share` = %s leaves %d value%s beyond the threshold %s of %s; ",
                         "a fit needs at least %d: give a larger `share`."),
                  format(share), data$count, if (data$count == 1L) "" else "s",
                  format(sign * data$threshold, digits = 4), what, minimum),
          kind = "margin", class = "vantrelo_error_too_few_exceedances")
  }
  fit <- gpd_fit(data$x, data$threshold, what)
  structure(c(threshold = sign * data$threshold, exceedances = data$count, zeta = data$zeta,
              scale = fit[["scale"]], shape = fit[["shape"]]),
            notes = attr(fit, "notes", exact = TRUE))
}

# A sample given by distinct values and whole masses, ascending values
# (or descending, for a lower tail's negatives): its threshold at 1 - share
# (the type-1 quantile), the values with their repeats, and the count and
# share above the threshold.
tail_data <- function(values, mass, share) {
  order <- order(values)
  values <- values[order]
  mass <- mass[order]
  total <- sum(mass)
  ends <- cumsum(mass)
  k <- findInterval(total * (1 - share) - 64 * .Machine$double.eps * total, ends,
                    left.open = TRUE) + 1L
  threshold <- values[min(k, length(values))]
  above <- values > threshold
  list(x = rep.int(values, mass), threshold = threshold, count = sum(mass[above]),
       zeta = sum(mass[above]) / total)
}

# The replicates' shapes under shape = "profile" (see with_fitted_tails()):
# the quantiles of the sample's profile-likelihood confidence distribution
# in the order of the resamples' own fitted shapes, each with the scale its
# resample's likelihood gives it.
profile_shapes <- function(own, replicated, sample_margin, resampled, k, share) {
  B <- length(replicated)
  for (side in rownames(own)) {
    sign <- if (side == "upper") 1 else -1
    data <- tail_data(sign * sample_margin$sample, sample_margin$mass, share)
    confidence <- shape_confidence(data, own[side, "shape"], side)
    shapes <- vapply(replicated, function(fit) fit[side, "shape"], numeric(1))
    targets <- stats::qnorm((rank(shapes, ties.method = "first") - 0.5) / B)
    # Centred on the shape corrected for the estimate's own bias, which
    # pulls a few dozen exceedances' shape down by about 0.05.
    new <- confidence(targets) - shape_bias(own[side, "shape"], own[side, "exceedances"])
    for (b in seq_len(B)) {
      m <- resampled[[b]][[k]]
      fit <- replicated[[b]]
      threshold <- sign * fit[side, "threshold"]
      refit <- gpd_fit(rep.int(sign * m$sample, m$mass), threshold,
                       sprintf("the %s tail of replicate %d", side, b), shape = new[b])
      replicated[[b]][side, c("scale", "shape")] <- refit[c("scale", "shape")]
    }
  }
  replicated
}

# The first-order bias of the maximum-likelihood shape from k exceedances
# (Giles, Feng and Godwin, 2016), taken at a shape of at least 0, where it
# is finite and about -3 / k.
shape_bias <- function(shape, k) {
  xi <- max(shape, 0)
  -(1 + xi) * (3 + xi) / (k * (1 + 3 * xi))
}

# The inverse of the signed root of the profile likelihood ratio of the
# shape, r(xi) = sign(xi - xi_hat) sqrt(deviance(xi) - deviance(xi_hat)), on
# a grid of shapes (the profile's deviance by fpot() with the shape held),
# interpolated: a function from normal quantiles to shapes. The grid stops
# at -0.9, below which the likelihood has no regular maximum, and at 2 above
# the estimate.
shape_confidence <- function(data, estimate, side) {
  shapes <- sort(unique(c(seq(max(estimate - 1.2, -0.9), estimate + 2, length.out = 57),
                          estimate)))
  deviance <- vapply(shapes, function(xi) {
    tryCatch(gpd_fit(data$x, data$threshold, side, shape = xi)[["deviance"]],
             vantrelo_error = function(e) NA_real_)
  }, numeric(1))
  keep <- is.finite(deviance)
  shapes <- shapes[keep]
  deviance <- deviance[keep]
  best <- min(deviance)
  root <- sign(shapes - estimate) * sqrt(pmax(deviance - best, 0))
  # The profile is unimodal; rounding can leave a flat or crossing step.
  root <- cummax(root)
  unique_root <- !duplicated(root)
  function(z) {
    stats::approx(root[unique_root], shapes[unique_root], z, rule = 2, ties = "ordered")$y
  }
}

# Strata of a fitted tail, as the remaining probability beyond each one's
# ends, divided by zeta: finer towards the end, where the quantile function
# grows fastest.
tail_strata <- local({
  count <- 2000L
  ends <- (1 - seq_len(count) / count)^2
  c(1, ends[-count], 0)
})

# A margin from a sample's distinct values and masses with the tails of
# `fits` (see fit_tails()); `label` says whose sample it is.
tailed_margin <- function(values, mass, fits, share, label) {
  sample <- list(values = values, mass = mass)
  body <- rep(TRUE, length(values))
  if ("upper" %in% rownames(fits)) body <- body & values <= fits["upper", "threshold"]
  if ("lower" %in% rownames(fits)) body <- body & values >= fits["lower", "threshold"]
  total <- sum(mass)
  inside <- discrete_margin(values[body], mass[body], "empirical")
  atoms <- list(values[body])
  masses <- list(mass[body])
  for (side in rownames(fits)) {
    atom <- tail_atoms(fits[side, ], side)
    atoms <- c(atoms, list(atom$values))
    masses <- c(masses, list(total * fits[side, "zeta"] * atom$share))
  }
  values <- unlist(atoms)
  mass <- unlist(masses)
  order <- order(values)
  discrete <- discrete_margin(values[order], mass[order], "empirical")
  functions <- tail_functions(inside, fits, total, sum(inside$mass))
  label <- sub("^empirical, (the )?", "", label)
  structure(c(list(p = functions$p, q = functions$q,
                   label = sprintf("%s, with fitted generalised Pareto %s", label,
                                   if (nrow(fits) == 2L) "tails" else
                                     paste(rownames(fits), "tail")),
                   sample = discrete$sample, mass = discrete$mass, jumps = discrete$jumps,
                   fits = fits, share = share, body = sample,
                   notes = attr(fits, "notes", exact = TRUE))),
            class = c("vantrelo_tail_margin", "vantrelo_sample_margin", "vantrelo_margin"))
}

# Each stratum's share of a tail and its value: the conditional mean of the
# fitted tail on it (from the integral of the quantile function), or its
# middle quantile for a shape of 1 or more; a lower tail mirrored.
tail_atoms <- function(fit, side) {
  t <- tail_strata
  sign <- if (side == "upper") 1 else -1
  u <- sign * fit[["threshold"]]
  sigma <- fit[["scale"]]
  xi <- fit[["shape"]]
  share <- t[-length(t)] - t[-1L]
  if (xi < 1) {
    # The integral of the excess quantile over remaining probability (0, t],
    # in units of zeta.
    integral <- if (abs(xi) < 1e-8) sigma * t * (1 - log(pmax(t, 1e-300))) else
      sigma / xi * (t^(1 - xi) / (1 - xi) - t)
    integral[t == 0] <- 0
    excess <- (integral[-length(t)] - integral[-1L]) / share
  } else {
    excess <- gpd_excess((t[-length(t)] + t[-1L]) / 2, sigma, xi)
  }
  list(values = sign * (u + excess), share = share)
}

# The excess over the threshold at remaining probability t (in units of
# zeta) of a generalised Pareto tail.
gpd_excess <- function(t, sigma, xi) {
  if (abs(xi) < 1e-8) return(-sigma * log(t))
  sigma / xi * (t^-xi - 1)
}

# The distribution and quantile functions of the body with the fitted
# tails: `body` the body's empirical margin, in its masses, `total` the
# whole sample's mass and `inside` the body's.
tail_functions <- function(body, fits, total, inside) {
  has <- function(side) side %in% rownames(fits)
  lower_zeta <- if (has("lower")) fits["lower", "zeta"] else 0
  upper_zeta <- if (has("upper")) fits["upper", "zeta"] else 0
  body_share <- inside / total
  parts <- function(side) as.list(fits[side, c("threshold", "scale", "shape", "zeta")])
  p <- function(q) {
    out <- lower_zeta + body_share * body$p(q)
    if (has("upper")) {
      f <- parts("upper")
      above <- !is.na(q) & q > f$threshold
      out[above] <- 1 - f$zeta * gpd_survival(q[above] - f$threshold, f$scale, f$shape)
    }
    if (has("lower")) {
      f <- parts("lower")
      below <- !is.na(q) & q < f$threshold
      out[below] <- f$zeta * gpd_survival(f$threshold - q[below], f$scale, f$shape)
    }
    out
  }
  q <- function(p) {
    out <- body$q(pmin(pmax((p - lower_zeta) / body_share, 0), 1))
    if (has("upper")) {
      f <- parts("upper")
      above <- !is.na(p) & p > 1 - f$zeta & p <= 1
      out[above] <- f$threshold + gpd_excess((1 - p[above]) / f$zeta, f$scale, f$shape)
    }
    if (has("lower")) {
      f <- parts("lower")
      below <- !is.na(p) & p < f$zeta & p >= 0
      out[below] <- f$threshold - gpd_excess(p[below] / f$zeta, f$scale, f$shape)
    }
    out[is.na(p) | p < 0 | p > 1] <- NaN
    out
  }
  list(p = p, q = q)
}

# P(excess > y) of a generalised Pareto distribution, 0 beyond the end of a
# negative shape's support.
gpd_survival <- function(y, sigma, xi) {
  if (abs(xi) < 1e-8) return(exp(-y / sigma))
  pmax(1 + xi * y / sigma, 0)^(-1 / xi)
}

#' @export
print.vantrelo_tail_margin <- function(x, ...) {
  cat("Margin:", x$label, "\n")
  fits <- x$fits
  for (side in rownames(fits)) {
    cat(sprintf("  %s tail: beyond %s (%d values, %s of the sample): shape %s, scale %s%s\n",
                side, format(fits[side, "threshold"], digits = 4),
                as.integer(fits[side, "exceedances"]),
                format(fits[side, "zeta"], digits = 3),
                format(fits[side, "shape"], digits = 3),
                format(fits[side, "scale"], digits = 3),
                if (fits[side, "shape"] >= 1) "; its mean is infinite" else ""))
  }
  for (note in x$notes) cat("  note:", note, "\n")
  invisible(x)
}
