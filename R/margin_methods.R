# What the bounds need of a margin, one method per kind of margin: a sample
# (class "vantrelo_sample_margin", also a margin with fitted tails, whose
# values and masses stand for its fitted distribution), a sample with fitted
# tails ("vantrelo_tail_margin") and a margin given by its functions
# ("vantrelo_function_margin", also a named law). The engines call these and
# never ask which kind a margin is; a bare list(q = ) or list(p = ), as the
# older arguments `qx` and `py` give, is taken by the function margin's
# methods.

#' What a margin gives: quantiles, probabilities, tail integrals, its mean
#'
#' A margin (see [margin()]) answers the same questions whatever it was made
#' from, a sample, a named distribution, its functions or a sample with
#' fitted tails, in the manner of the [stats::family] objects: its quantile
#' function, its distribution function, the integral of its quantile
#' function over the levels above `beta` (which an expected shortfall
#' divides by `1 - beta`) and its mean, with whether each tail's mean is
#' finite. `c * m` is the margin of \eqn{cX}{c X} for a number `c` other than
#' 0 (a negative one reverses the margin, so that its upper tail is the
#' lower tail of `m`), and `m / c` that of \eqn{X / c}{X / c}; for a margin
#' with fitted tails the thresholds and scales are multiplied by
#' \eqn{|c|}{|c|} and the shapes kept, which is the fit of the sample
#' `c * x` (see [margin()]).
#'
#' @section Infinite means:
#' A tail's mean is infinite when the tail is that heavy: a fitted
#' generalised Pareto tail of shape 1 or more, or a distribution whose
#' quantile function grows in a tail like \eqn{p^{-a}}{p^-a} with
#' \eqn{a \ge 1}{a >= 1} (a Pareto law of index 1 or less, a Cauchy law),
#' which is judged from the quantiles at \eqn{10^{-10}}{1e-10} and
#' \eqn{10^{-14}}{1e-14} of the tail. A sample's mean is always finite. The
#' tail integral of a tail whose mean is infinite is infinite, and the
#' expected shortfall of a sum in which it enters is infinite for every
#' dependence: [sum_shortfall_bounds()] and [portfolio_shortfall_bounds()]
#' then return `Inf` at both ends, with a warning of class
#' `vantrelo_warning_infinite_mean`.
#'
#' @param m A margin, or anything [margin()] takes.
#' @param p Probabilities.
#' @param x Values.
#' @param beta Levels in \[0, 1\].
#' @return `margin_quantile()` and `margin_distribution()` a vector as
#'   long as their second argument; `margin_tail_integral()` one number per
#'   level, \eqn{\int_\beta^1 F^{-1}(p)\,dp}{integral of qF(p) over (beta, 1)};
#'   `margin_mean()` a list with the `mean` (`Inf`, `-Inf` or `NaN` when a
#'   tail's mean is infinite), `finite` (whether it is) and `tails`, a
#'   logical vector saying for `"lower"` and `"upper"` whether the tail's mean
#'   is finite.
#' @examples
#' m <- margin("lnorm", sdlog = 0.5)
#' margin_quantile(m, c(0.5, 0.99))
#' margin_distribution(m, 1)
#' margin_tail_integral(m, 0.975) / (1 - 0.975)   # its expected shortfall
#' margin_mean(m)$mean                          # exp(0.125)
#' margin_mean(2 * m)$mean
#'
#' # A Pareto law of index 0.8 has no mean.
#' qpareto <- function(p, index) (1 - p)^(-1 / index)
#' ppareto <- function(q, index) ifelse(q < 1, 0, 1 - pmax(q, 1)^-index)
#' margin_mean(margin("pareto", index = 0.8))
#' @name margin_methods
NULL

#' @rdname margin_methods
#' @export
margin_quantile <- function(m, p) UseMethod("margin_quantile")

#' @export
margin_quantile.default <- function(m, p) as_margin(m, arg = "m")$q(p)

#' @export
margin_quantile.vantrelo_margin <- function(m, p) m$q(p)

#' @rdname margin_methods
#' @export
margin_distribution <- function(m, x) UseMethod("margin_distribution")

#' @export
margin_distribution.default <- function(m, x) as_margin(m, arg = "m")$p(x)

#' @export
margin_distribution.vantrelo_margin <- function(m, x) m$p(x)

#' @rdname margin_methods
#' @export
margin_tail_integral <- function(m, beta) {
  if (!inherits(m, "vantrelo_margin")) m <- as_margin(m, arg = "m")
  if (!is.numeric(beta) || length(beta) == 0L || anyNA(beta) || any(beta < 0 | beta > 1)) {
    abort("`beta` must be a non-empty numeric vector of levels in [0, 1].")
  }
  tail_integral(m, 1, beta)
}

#' @rdname margin_methods
#' @export
margin_mean <- function(m) {
  if (!inherits(m, "vantrelo_margin")) m <- as_margin(m, arg = "m")
  tails <- tail_means_finite(m)
  mean <- if (all(tails)) margin_mean_value(m) else if (!any(tails)) NaN else
    if (tails[["lower"]]) Inf else -Inf
  list(mean = mean, finite = all(tails), tails = tails)
}

# Whether each tail's mean is finite: c(lower = , upper = ).
tail_means_finite <- function(m) UseMethod("tail_means_finite")

#' @export
tail_means_finite.vantrelo_sample_margin <- function(m) c(lower = TRUE, upper = TRUE)

#' @export
tail_means_finite.vantrelo_tail_margin <- function(m) {
  fits <- m$fits
  finite <- function(side) !(side %in% rownames(fits)) || fits[side, "shape"] < 1
  c(lower = finite("lower"), upper = finite("upper"))
}

#' @export
tail_means_finite.default <- function(m) {
  if (!is.null(m$tails_finite)) return(m$tails_finite)
  quantile_tails_finite(m$q)
}

# The mean of a margin whose tails' means are finite.
margin_mean_value <- function(m) UseMethod("margin_mean_value")

#' @export
margin_mean_value.vantrelo_sample_margin <- function(m) sample_moments(m$sample, m$mass)$mean

#' @export
margin_mean_value.default <- function(m) {
  tail_integral(m, 1, 0)
}

# The integral over (beta, 1) of the quantile function of w M, for a margin
# M and a non-zero weight w: exact for a sample, by integrate() from the
# margin's own tail otherwise (so that levels near 1 keep their digits),
# and infinite where the tail it reaches has an infinite mean.
tail_integral <- function(m, w, beta) UseMethod("tail_integral")

#' @export
tail_integral.vantrelo_sample_margin <- function(m, w, beta) {
  # A sample's distinct values and their masses (see discrete_margin()).
  mass <- if (is.null(m$mass)) rep(1, length(m$sample)) else m$mass
  x <- w * m$sample
  order <- order(x)
  x <- x[order]
  share <- mass[order] / sum(mass)
  ends <- cumsum(share)
  # q(p) = x[k] on (ends[k - 1], ends[k]].
  above <- rev(cumsum(rev(x * share)))
  k <- findInterval(beta - 64 * .Machine$double.eps, ends, left.open = TRUE) + 1L
  k <- pmin(pmax(k, 1L), length(x))
  x[k] * (ends[k] - beta) + c(above[-1L], 0)[k]
}

#' @export
tail_integral.vantrelo_tail_margin <- function(m, w, beta) {
  infinite <- infinite_tail_integral(m, w, beta)
  out <- NextMethod()
  out[!is.na(infinite)] <- infinite[!is.na(infinite)]
  out
}

#' @export
tail_integral.default <- function(m, w, beta) {
  infinite <- infinite_tail_integral(m, w, beta)
  q <- if (w > 0) upper_tail_quantile(m) else m$q
  out <- vapply(beta, function(b) {
    if (b >= 1) return(0)
    value <- tryCatch(stats::integrate(q, 0, 1 - b, rel.tol = 1e-10,
                                       subdivisions = 1000L)$value,
                      error = function(e) if (w > 0) Inf else -Inf)
    w * value
  }, numeric(1))
  out[!is.na(infinite)] <- infinite[!is.na(infinite)]
  out
}

# The tail integrals of w M that are infinite (NA where they are not): the
# tail that w M's upper tail comes from, at every level below 1, and, from
# level 0, the other tail as well.
infinite_tail_integral <- function(m, w, beta) {
  finite <- tail_means_finite(m)
  if (w < 0) finite <- rev(finite)
  out <- rep(NA_real_, length(beta))
  if (!finite[[2L]]) out[beta < 1] <- Inf
  if (!finite[[1L]]) out[beta <= 0] <- if (finite[[2L]]) -Inf else NaN
  out
}

# The integral of the quantile function of w M over (from, to).
quantile_integral <- function(m, w, from, to) {
  tail_integral(m, w, from) - tail_integral(m, w, to)
}

# The quantile function of a X for a non-zero weight a: a q(u), or, for a
# negative weight, a q(1 - u), which differs from the left-continuous
# quantile function of a X at most at the countably many levels where that
# jumps, a set of probability zero for a uniform U.
#
# For a sample the function carries, as its attribute "right", the quantile
# function's right limits q(p+), the least value above the share p: an atom
# whose share ends at p lies wholly below p, and a cell starting at p holds
# none of it.
weighted_quantiles <- function(m, a) UseMethod("weighted_quantiles")

#' @export
weighted_quantiles.vantrelo_sample_margin <- function(m, a) {
  weighted <- discrete_margin(weighted_sample(m$sample, a), m$mass)
  q <- weighted$q
  attr(q, "right") <- right_quantiles(weighted)
  q
}

#' @export
weighted_quantiles.default <- function(m, a) {
  q <- m$q
  if (a > 0) function(p) a * q(p) else function(p) a * q(1 - p)
}

# The distribution function of b Y: p(t / b), or, for a negative weight,
# 1 - P(Y < t / b); for a margin given by functions, unless it names a
# continuous distribution, P(Y < y) is taken as the distribution function
# just below y.
weighted_distribution <- function(m, b) UseMethod("weighted_distribution")

#' @export
weighted_distribution.vantrelo_sample_margin <- function(m, b) {
  discrete_margin(weighted_sample(m$sample, b), m$mass)$p
}

#' @export
weighted_distribution.default <- function(m, b) {
  p <- m$p
  if (b > 0) return(function(y) p(y / b))
  if (isTRUE(m$name %in% continuous_distributions) || isTRUE(m$continuous)) {
    return(function(y) 1 - p(y / b))
  }
  function(y) {
    y <- y / b
    1 - p(y - ifelse(is.finite(y), pmax(abs(y), 1) * 4 * .Machine$double.eps, 0))
  }
}

# The values a margin can take, ascending, for a sample (the values of
# positive mass); NULL for a margin of functions.
margin_atoms <- function(m) UseMethod("margin_atoms")

#' @export
margin_atoms.vantrelo_sample_margin <- function(m) {
  if (is.null(m$mass)) m$sample else m$sample[m$mass > 0]
}

#' @export
margin_atoms.default <- function(m) NULL

# What makes two margins the same distribution, for the portfolio's test of
# identical risks: a sample's values and masses, a named law's name and
# parameters, or the functions themselves.
margin_identity <- function(m) UseMethod("margin_identity")

#' @export
margin_identity.vantrelo_sample_margin <- function(m) list("sample", m$sample, m$mass)

#' @export
margin_identity.vantrelo_named_margin <- function(m) list("named", m$name, m$parameters)

#' @export
margin_identity.default <- function(m) list("functions", m$p, m$q)

#' @export
Ops.vantrelo_margin <- function(e1, e2) {
  if (.Generic == "*") {
    if (inherits(e1, "vantrelo_margin") && is.numeric(e2)) return(scale_margin(e1, e2))
    if (inherits(e2, "vantrelo_margin") && is.numeric(e1)) return(scale_margin(e2, e1))
  }
  if (.Generic == "/" && inherits(e1, "vantrelo_margin") && is.numeric(e2)) {
    return(scale_margin(e1, 1 / e2))
  }
  abort(sprintf(paste0("A margin can only be multiplied by a number or divided by one ",
                       "(c * margin, margin / c), not combined by `%s`."), .Generic),
        kind = "argument")
}

# The margin of c X.
scale_margin <- function(m, c) {
  if (!is.numeric(c) || length(c) != 1L || is.na(c) || !is.finite(c) || c == 0) {
    abort("A margin can only be multiplied by a single finite non-zero number.",
          kind = "argument")
  }
  UseMethod("scale_margin")
}

#' @export
scale_margin.vantrelo_sample_margin <- function(m, c) {
  out <- discrete_margin(weighted_sample(m$sample, c), m$mass, "empirical")
  out$label <- scaled_label(m$label, c)
  out
}

#' @export
scale_margin.vantrelo_tail_margin <- function(m, c) {
  fits <- m$fits
  fits[, "threshold"] <- c * fits[, "threshold"]
  fits[, "scale"] <- abs(c) * fits[, "scale"]
  if (c < 0) rownames(fits) <- c(upper = "lower", lower = "upper")[rownames(fits)]
  out <- tailed_margin(c * m$body$values, m$body$mass, fits[order(rownames(fits) != "upper"), ,
                                                           drop = FALSE],
                       m$share, "")
  out$label <- scaled_label(m$label, c)
  out
}

#' @export
scale_margin.default <- function(m, c) {
  p <- m$p
  q <- m$q
  upper <- upper_tail_quantile(m)
  continuous <- isTRUE(m$name %in% continuous_distributions) || isTRUE(m$continuous)
  out <- list(p = weighted_distribution(m, c), q = weighted_quantiles(m, c),
              label = scaled_label(m$label, c),
              tails_finite = if (c > 0) tail_means_finite(m) else
                stats::setNames(rev(tail_means_finite(m)), c("lower", "upper")),
              upper_q = if (c > 0) function(p) c * upper(p) else function(p) c * q(p),
              continuous = continuous)
  structure(out, class = class(m)[class(m) != "vantrelo_named_margin"])
}

scaled_label <- function(label, c) sprintf("%s times %s", format(c), label)

# The right limits of a discrete margin's quantile function: the value after
# each share's end. The rounding guard is that of the margin's own quantile
# function, so that a share within rounding of an end counts as the end.
right_quantiles <- function(m) {
  ends <- cumsum(m$mass)
  total <- ends[length(ends)]
  function(p) {
    k <- findInterval(total * p + 64 * .Machine$double.eps * total, ends) + 1L
    m$sample[pmin(pmax(k, 1L), length(m$sample))]
  }
}

# A sample times its weight, which must stay within the doubles' range.
weighted_sample <- function(x, weight) {
  weighted <- weight * x
  if (!all(is.finite(weighted))) {
    abort(sprintf(paste0("`weights` times the sample in `margins` leaves the doubles' range: ",
                        "%s times %s is %s."), format(weight), format(x[!is.finite(weighted)][1L]),
                 format(weighted[!is.finite(weighted)][1L])), kind = "margin")
  }
  weighted
}

# The distributions of 'stats' that are continuous, whose P(X < x) is P(X <= x).
continuous_distributions <- c("norm", "exp", "unif", "lnorm", "gamma", "beta", "t",
                              "chisq", "f", "cauchy", "logis", "weibull")
