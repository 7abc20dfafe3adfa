#' @export
print.vantrelo_margin <- function(x, ...) {
  cat("Margin:", x$label, "\n")
  invisible(x)
}

# One margin from any of the forms margin() takes; `arg` names it in errors.
as_margin <- function(x, parameters = list(), arg = "margins", env = parent.frame()) {
  if (inherits(x, "vantrelo_margin")) return(x)
  if (is.factor(x)) {
    abort(sprintf("`%s` must be a numeric sample, not a factor.", arg), kind = "argument")
  }
  if (is.numeric(x) && is.null(dim(x))) {
    return(sample_margin(x, arg))
  }
  if (is.character(x)) {
    return(named_margin(x, parameters, arg, env))
  }
  if (is.list(x) && !is.data.frame(x)) {
    if (all(c("p", "q") %in% names(x))) {
      return(function_margin(x$p, x$q, arg))
    }
    if (length(x) >= 1L && is.character(x[[1L]])) {
      rest <- x[-1L]
      if (length(rest) == 1L && is.list(rest[[1L]]) && is.null(names(rest))) {
        rest <- rest[[1L]]
      }
      return(named_margin(x[[1L]], rest, arg, env))
    }
  }
  if (inherits(x, "ecdf") || is.function(x)) {
    abort(sprintf(paste0("`%s` must be a margin: a numeric sample, the name of a ",
                        "distribution (\"norm\") or list(p = , q = ) with both its ",
                        "distribution and quantile functions, not a single function."),
                 arg), kind = "argument")
  }
  abort(sprintf(paste0("`%s` must be a margin: a numeric sample, the name of a ",
                      "distribution (\"norm\") or list(p = , q = ) with its ",
                      "distribution and quantile functions."), arg), kind = "argument")
}

# Both margins: one margin for both, or a list of two.
as_margins <- function(margins, arg = "margins", env = parent.frame()) {
  if ((is.matrix(margins) || is.data.frame(margins)) && NCOL(margins) == 2L) {
    two_column_margins(arg)
  }
  if (is.list(margins) && !is.data.frame(margins) && length(margins) == 2L &&
      !inherits(margins, "vantrelo_margin") && !all(c("p", "q") %in% names(margins)) &&
      !(is.character(margins[[1L]]) && is.list(margins[[2L]]) &&
          !is_margin_form(margins[[2L]]))) {
    return(list(as_margin(margins[[1L]], list(), sprintf("%s[[1]]", arg), env),
                as_margin(margins[[2L]], list(), sprintf("%s[[2]]", arg), env)))
  }
  one <- as_margin(margins, list(), arg, env)
  list(one, one)
}

# Whether x is by itself one of the forms of a margin (and not a list of
# parameters).
is_margin_form <- function(x) {
  inherits(x, "vantrelo_margin") || (is.numeric(x) && is.null(dim(x))) ||
    is.character(x) ||
    (is.list(x) && (all(c("p", "q") %in% names(x)) ||
                      (length(x) >= 1L && is.character(x[[1L]]))))
}

sample_margin <- function(x, arg) {
  if (length(x) == 0L) {
    abort(sprintf("`%s` must be a non-empty sample.", arg), kind = "argument")
  }
  if (anyNA(x) || any(is.infinite(x))) {
    abort(sprintf("`%s` must be a sample of finite numbers.", arg), kind = "argument")
  }
  sorted <- sort(as.double(x))
  n <- length(sorted)
  starts <- c(TRUE, sorted[-1L] != sorted[-n])
  values <- sorted[starts]
  discrete_margin(values, diff(c(which(starts), n + 1L)),
                  sprintf("empirical, a sample of %d", n))
}

# The distribution that puts mass `mass[k]` (a count or a sum of case
# weights) on `values[k]`: a sample's empirical distribution, weighted or
# not. Values of no mass are left out. `sample` holds the distinct values
# ascending and `mass` their masses.
discrete_margin <- function(values, mass, label = NULL) {
  keep <- mass > 0
  values <- as.double(values[keep])
  mass <- as.double(mass[keep])
  if (is.unsorted(values, strictly = TRUE)) {
    order <- order(values)
    values <- values[order]
    mass <- mass[order]
    # A weight that reversed the sign of a sample leaves no ties to merge.
  }
  total <- sum(mass)
  if (is.null(label)) {
    label <- sprintf("empirical, a sample of %s", format(total))
  } else if (!grepl("^empirical", label)) {
    label <- sprintf("empirical, the sample of %s (%s)", label, format(total))
  }
  ends <- cumsum(mass)
  shares <- ends / total
  p <- function(q) {
    k <- findInterval(q, values)
    out <- c(0, shares)[k + 1L]
    out[is.na(q)] <- NA_real_
    out
  }
  q <- function(p) {
    # The smallest value whose share of the sample reaches p; the rounding
    # guard keeps k / n from landing above count k.
    k <- findInterval(total * p - 64 * .Machine$double.eps * total, ends,
                      left.open = TRUE) + 1L
    out <- values[pmin(pmax(k, 1L), length(values))]
    out[is.na(p) | p < 0 | p > 1] <- NaN
    out
  }
  # q jumps just after each share at which the values step up.
  jumps <- shares[-length(shares)]
  structure(list(p = p, q = q, label = label, sample = values, mass = mass,
                 jumps = jumps),
            class = c("vantrelo_sample_margin", "vantrelo_margin"))
}

named_margin <- function(name, parameters, arg, env) {
  if (length(name) != 1L || is.na(name) || !grepl("^[A-Za-z][A-Za-z0-9._]*$", name)) {
    abort(sprintf("`%s` must name one distribution, such as \"norm\".", arg), kind = "argument")
  }
  if (!is.list(parameters) || (length(parameters) > 0L &&
                                 (is.null(names(parameters)) || any(names(parameters) == "")))) {
    abort(sprintf("The parameters of `%s` must be a list of named values, such as list(mean = 0, sd = 1).",
                 arg), kind = "argument")
  }
  lengths <- lengths(parameters)
  if (any(lengths != 1L)) {
    wrong <- which(lengths != 1L)[1L]
    abort(sprintf(paste0("The parameter `%s` of `%s` must be a single value, not %d values: ",
                        "a margin is one distribution."),
                 names(parameters)[wrong], arg, lengths[wrong]), kind = "argument")
  }
  p_name <- paste0("p", name)
  q_name <- paste0("q", name)
  p_fun <- get0(p_name, envir = env, mode = "function")
  q_fun <- get0(q_name, envir = env, mode = "function")
  if (is.null(p_fun) || is.null(q_fun)) {
    abort(sprintf("`%s` names the distribution \"%s\", but no functions %s() and %s() are found.",
                 arg, name, p_name, q_name), kind = "margin")
  }
  p <- function(q) do.call(p_fun, c(list(q), parameters))
  q <- function(p) do.call(q_fun, c(list(p), parameters))
  shown <- if (length(parameters) == 0L) "" else
    paste0("(", paste(names(parameters), vapply(parameters, function(x) {
      paste(format(x), collapse = ", ")
    }, ""), sep = " = ", collapse = ", "), ")")
  checked <- function_margin(p, q, arg)
  checked$label <- paste0(name, shown)
  checked$name <- name
  checked$parameters <- parameters
  checked$q_function <- q_fun
  class(checked) <- c("vantrelo_named_margin", class(checked))
  checked
}

function_margin <- function(p, q, arg) {
  if (!is.function(p) || !is.function(q)) {
    abort(sprintf("`%s` must give `p` and `q` as functions.", arg), kind = "argument")
  }
  if (inherits(q, "ecdf")) {
    abort(sprintf(paste0("`%s`'s `q` is an ecdf(), a distribution function; for a ",
                        "sample pass the sample itself as the margin."), arg), kind = "argument")
  }
  # A quick look at both functions, so that a wrong one fails here, naming
  # the margin, rather than deep inside a computation.
  probe <- c(0.1, 0.5, 0.9)
  # A warning on the probes (NaNs for parameters outside a family's range)
  # says the margin is no distribution.
  quantiles <- withCallingHandlers(
    failing_as(q(probe), sprintf("The quantile function of `%s`", arg)),
    warning = function(w) {
      abort(sprintf("The quantile function of `%s` warned on probabilities 0.1, 0.5 and 0.9: %s",
                   arg, conditionMessage(w)), kind = "margin")
    })
  if (!is.numeric(quantiles) || length(quantiles) != 3L || anyNA(quantiles) ||
      is.unsorted(quantiles)) {
    abort(sprintf("`%s`'s quantile function must return non-decreasing numbers for increasing probabilities.",
                 arg), kind = "margin")
  }
  # A random variable's quantiles inside (0, 1) are finite; an infinite one
  # is a distribution beyond the doubles' range.
  if (!all(is.finite(quantiles))) {
    abort(sprintf(paste0("`%s`'s quantile function must return finite numbers at 0.1, 0.5 ",
                        "and 0.9, not %s: its distribution reaches beyond the doubles' range."),
                 arg, paste(format(quantiles), collapse = ", ")), kind = "margin")
  }
  probabilities <- failing_as(p(quantiles), sprintf("The distribution function of `%s`", arg))
  if (!is.numeric(probabilities) || length(probabilities) != 3L || anyNA(probabilities) ||
      any(probabilities < 0 | probabilities > 1)) {
    abort(sprintf("`%s`'s distribution function must return probabilities in [0, 1].", arg),
         kind = "margin")
  }
  check_inverse(p, q, quantiles, probe, arg)
  # Whether each tail has a mean is asked by every expected shortfall, and
  # is told once, here.
  structure(list(p = p, q = q, label = "given by its distribution and quantile functions",
                 tails_finite = quantile_tails_finite(q)),
            class = c("vantrelo_function_margin", "vantrelo_margin"))
}

# A quantile function is the left-continuous inverse of its distribution
# function: p(q(a)) >= a, and p is below a just left of q(a). Checked, to
# rounding, at the probes; "just left" is a millionth of the spread of the
# probes' quantiles, so that a margin of any scale is judged alike.
check_inverse <- function(p, q, quantiles, probe, arg) {
  spread <- quantiles[length(quantiles)] - quantiles[1L]
  step <- if (is.finite(spread) && spread > 0) spread * 1e-6 else pmax(abs(quantiles), 1) * 1e-6
  at <- failing_as(p(quantiles), sprintf("The distribution function of `%s`", arg))
  before <- failing_as(p(quantiles - step), sprintf("The distribution function of `%s`", arg))
  wrong <- which(!(at >= probe - 1e-6 & before <= probe + 1e-6))
  if (length(wrong) > 0L) {
    k <- wrong[1L]
    abort(sprintf(paste0("`%s`'s distribution function does not invert its quantile ",
                        "function: the quantile function gives %s at %s, where the ",
                        "distribution function is %s."),
                 arg, format(quantiles[k], digits = 4), format(probe[k]),
                 format(at[k], digits = 4)), kind = "margin")
  }
}

# The mean and standard deviation of a margin: exact for a sample (its
# empirical distribution, divisor n), from the quantile function otherwise,
# as the integrals of q(p) and q(p)^2 over (0, 1). Such a margin must be
# continuous, and its quantile function must not grow in a tail like p^-a
# with a >= 1/2, which leaves the variance infinite.
#
# Both are computed in the margin's own units: a sample divided by its
# largest magnitude and centred on its mean, a distribution centred on its
# median and divided by its interquartile range, so that neither a location
# far from 0 nor a scale near the ends of the doubles' range loses digits or
# overflows. `standard_q` is the margin's quantile function in standard
# units, (q(p) - mean) / sd, formed from (q(p) - median) / IQR, so that no
# square or product is ever taken in the original units.
margin_moments <- function(m, arg) UseMethod("margin_moments")

#' @export
margin_moments.vantrelo_sample_margin <- function(m, arg) sample_moments(m$sample, m$mass)

#' @export
margin_moments.default <- function(m, arg) {
  probes <- c(0.1, 0.37, 0.5, 0.63, 0.9)
  back <- m$p(m$q(probes))
  if (anyNA(back) || any(abs(back - probes) > 1e-6)) {
    abort(sprintf(paste0("`%s` must be a continuous distribution: its distribution ",
                        "function must undo its quantile function. For a discrete ",
                        "distribution give a sample of it."), arg), kind = "margin")
  }
  centre <- m$q(0.5)
  scale <- m$q(0.75) - m$q(0.25)
  if (!is.finite(scale) || scale <= 0) scale <- m$q(0.9) - m$q(0.1)
  if (!is.finite(scale) || scale <= 0) scale <- 1
  far <- c(1e-10, 1e-14)
  growth <- function(q) {
    size <- pmax(abs(q - centre) / scale, 1)
    log(size[2L] / size[1L]) / log(far[1L] / far[2L])
  }
  tails <- c(m$q(far), m$q(1 - far))
  if (!all(is.finite(tails))) {
    abort(sprintf(paste0("`%s` reaches beyond the doubles' range: its quantile function is ",
                        "infinite at 1e-14 or 1 - 1e-14."), arg), kind = "margin")
  }
  exponent <- max(growth(tails[1:2]), growth(tails[3:4]))
  if (!is.finite(exponent) || exponent >= 0.49) {
    abort(sprintf(paste0("`%s` must have a finite variance; its quantile function ",
                        "grows in a tail like p^-%s, and needs an exponent below 1/2."),
                 arg, format(round(exponent, 2))), kind = "margin")
  }
  # Each half of (0, 1) from its end: the upper one by the upper-tail
  # quantile function where the distribution has one, since 1 - p loses
  # the small p. Over each half p = pnorm(z), z < 0, which turns the
  # tails' growth into a normal density's decay: a lognormal's square, say,
  # whose integral over p is too steep for adaptive quadrature near 0.
  upper_q <- upper_tail_quantile(m)
  own <- function(q) function(p) (q(p) - centre) / scale
  halves <- list(own(m$q), own(upper_q))
  shift <- halves_integral(halves, 1, arg)
  second <- halves_integral(halves, 2, arg)
  spread <- sqrt(max(second - shift^2, 0))
  if (!is.finite(spread) || spread <= 0) {
    abort(sprintf("`%s` must have a positive, finite variance.", arg), kind = "margin")
  }
  standardise <- function(q) function(p) ((q(p) - centre) / scale - shift) / spread
  list(mean = centre + scale * shift, sd = scale * spread,
       standard_q = standardise(m$q), standard_upper = standardise(upper_q))
}

# The sum over both halves of (0, 1) of the integral of a standardised
# quantile function's `power` (see margin_moments(), which holds the halves
# and why they are integrated this way); a function of its own so that
# margin_moments() keeps to its checks and its standardising.
halves_integral <- function(halves, power, arg) {
  sum(vapply(halves, function(f) {
    integrand <- function(z) {
      p <- stats::pnorm(z)
      out <- numeric(length(z))
      inside <- p > 0
      out[inside] <- f(p[inside])^power * stats::dnorm(z[inside])
      # Further out than 1e-14, whose quantile is finite, a quantile
      # beyond the doubles' range adds a mass too small to count.
      out[!is.finite(out) & p < 1e-14] <- 0
      out
    }
    value <- tryCatch(
      stats::integrate(integrand, -Inf, 0, rel.tol = 1e-11, subdivisions = 1000L,
                       stop.on.error = FALSE),
      error = function(e) list(message = conditionMessage(e)))
    # A roundoff report says the tolerance is beyond what rounding allows,
    # not that the value is wrong.
    if (value$message != "OK" && !grepl("roundoff", value$message, fixed = TRUE)) {
      abort(sprintf("`%s` has moments that cannot be integrated: %s.", arg,
                   value$message), kind = "margin")
    }
    value$value
  }, numeric(1)))
}

# The moments of a sample, and its values in standard units. The values are
# divided by a power of 2 near their largest magnitude, which is exact and
# neither overflows nor underflows, and centred in two passes: the first
# mean's rounding, a share of the values' magnitude rather than of their
# spread, is taken out by the mean of the deviations from it, so that a
# location far from 0 costs no digits of the deviations (Chan, Golub and
# LeVeque, 1983).
sample_moments <- function(x, mass = NULL) {
  # The distinct values with their masses (counts or sums of case weights).
  share <- if (is.null(mass)) rep(1 / length(x), length(x)) else mass / sum(mass)
  size <- power_of_two_below(max(abs(x)))
  scaled <- x / size
  centre <- sum(share * scaled)
  deviations <- scaled - centre
  correction <- sum(share * deviations)
  deviations <- deviations - correction
  spread <- sqrt(sum(share * deviations^2))
  standard <- if (spread > 0) deviations / spread else deviations
  list(mean = size * (centre + correction), sd = size * spread, standard_sample = standard)
}

# The largest power of 2 at most `size` (1 for 0, and `size` itself when it
# is not finite).
power_of_two_below <- function(size) {
  if (!is.finite(size)) return(size)
  if (size == 0) return(1)
  2^floor(log2(size))
}

# q(1 - p), from the quantile function's upper tail for a named
# distribution whose quantile function has `lower.tail`.
upper_tail_quantile <- function(m) {
  if (is.function(m$upper_q)) return(m$upper_q)
  q_fun <- m$q_function
  if (is.function(q_fun) && "lower.tail" %in% names(formals(q_fun))) {
    parameters <- m$parameters
    return(function(p) do.call(q_fun, c(list(p), parameters, list(lower.tail = FALSE))))
  }
  # Otherwise 1 - p, which cannot come closer to 1 than a unit in the last
  # place: below that the quantile function is taken there.
  function(p) m$q(1 - pmax(p, .Machine$double.eps))
}

# A quantile function's tails judged by their growth between the levels
# 1e-10 and 1e-14 from each end, in the units of the quantiles' spread: a
# growth like p^-a with a at least 1 (less a margin for rounding) leaves
# the tail's mean infinite, and so does a quantile beyond the doubles'
# range there.
quantile_tails_finite <- function(q) {
  far <- c(1e-10, 1e-14)
  values <- tryCatch(suppressWarnings(q(c(far, 0.25, 0.5, 0.75, 1 - far))),
                     error = function(e) rep(NA_real_, 7L))
  if (!is.numeric(values) || length(values) != 7L || anyNA(values[3:5])) {
    return(c(lower = TRUE, upper = TRUE))
  }
  centre <- values[4L]
  scale <- values[5L] - values[3L]
  if (!is.finite(scale) || scale <= 0) scale <- max(abs(centre), 1)
  finite <- function(tail) {
    if (anyNA(tail)) return(TRUE)
    if (!all(is.finite(tail))) return(FALSE)
    size <- pmax(abs(tail - centre) / scale, 1)
    log(size[2L] / size[1L]) / log(far[1L] / far[2L]) < 1 - 1e-3
  }
  c(lower = finite(values[1:2]), upper = finite(values[6:7]))
}
