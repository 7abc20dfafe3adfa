# The checks of the arguments that distribution_bounds(), quantile_bounds()
# and shortfall_bounds() add to those of R/checks.R.

# The totals or levels of a front, as doubles: missing entries pass (their
# rows are NA, see risk_fit()), the others are checked as the engines check
# them, and a level below 1/2 warns.
check_front_at <- function(at, measure, loss) {
  if (is.logical(at) && length(at) > 0L && all(is.na(at))) at <- as.double(at)
  if (!is.numeric(at)) {
    if (measure != "distribution") check_levels(at)
    abort(sprintf("`s` must be a numeric vector, not %s.", describe_value(at)))
  }
  known <- at[!is.na(at)]
  if (length(known) > 0L || length(at) == 0L) {
    if (measure == "distribution") check_totals(known) else check_levels(known)
  }
  if (measure != "distribution" && length(known) > 0L) warn_low_level(known, measure, loss)
  as.double(at)
}

# A level below 1/2 is no tail level: the ES averages more than half of the
# law, and a VaR of a loss below 1/2 is the loss's lower tail, a gain.
warn_low_level <- function(alpha, measure, loss = FALSE) {
  low <- alpha < 0.5
  if (!any(low)) return(invisible())
  if (measure == "ES") {
    message <- paste0("Expected shortfall at `alpha` = %s averages more than the upper ",
                      "half of the sum's law and is no tail measure; for the loss of a ",
                      "position ask for `loss = TRUE` at a level such as 0.975.")
  } else if (measure == "VaR" && loss) {
    message <- paste0("`alpha` = %s with `loss = TRUE` asks for a quantile of the loss's ",
                      "lower tail, a gain; the loss's VaR is at levels such as 0.99.")
  } else {
    return(invisible())
  }
  warn(sprintf(message, format(min(alpha[low]))), kind = "argument",
       class = "vantrelo_low_level")
}

# Weights: numbers, one per risk, none missing, infinite or zero; a zero
# weight is refused as what it is. A matrix (one portfolio per row) only
# for two risks.
check_risk_weights <- function(weights, d, arg = "weights") {
  if (is.null(weights)) return(invisible())
  if (!is.numeric(weights) || is.object(weights)) {
    abort(sprintf("`%s` must be numeric, not %s.", arg, describe_value(weights)))
  }
  bad <- which(is.na(weights) | !is.finite(weights))
  if (length(bad) > 0L) {
    abort(sprintf("`%s` must hold finite numbers; `%s[%d]` is %s.", arg, arg, bad[1L],
                  format(weights[bad[1L]])))
  }
  zero <- which(weights == 0)
  if (length(zero) > 0L) {
    abort(sprintf(paste0("`%s[%d]` is 0: a risk of weight zero is no part of the sum; ",
                         "leave it out of `margins` (and `dependence`)."), arg, zero[1L]))
  }
  count <- if (is.matrix(weights)) ncol(weights) else length(weights)
  if (!is.null(d) && count != d) {
    abort(sprintf("`%s` must have one number per risk, %d, not %d.", arg, d, count))
  }
  if (is.matrix(weights) && count != 2L) {
    abort(sprintf(paste0("`%s` as a matrix (one portfolio per row) is taken for two risks; ",
                         "for %d risks give one portfolio at a time."), arg, count))
  }
  invisible()
}

# A sample that looks like prices rather than returns: every value
# positive, and each close to the one before (successive differences small
# beside the sample's spread, as in a price path and never in independent
# draws). Monotone samples (sorted losses) are not taken for prices.
looks_like_prices <- function(x) {
  x <- x[!is.na(x)]
  n <- length(x)
  if (n < 20L || any(x <= 0) || !is.unsorted(x) || !is.unsorted(rev(x))) return(FALSE)
  spread <- stats::sd(x)
  spread > 0 && mean(abs(diff(x))) < 0.2 * spread
}

warn_prices <- function(arg) {
  warn(sprintf(paste0("%s looks like prices (every value positive, each close to the one ",
                      "before), but returns are expected: a margin of the risk, such as ",
                      "diff(log(prices))."), arg), kind = "data", class = "vantrelo_prices")
}

# Missing values of a sample: an error that counts them, or with `na.rm =
# TRUE` their count, to be dropped; `unit` is "rows" (a table's, all
# columns together) or "values".
refuse_missing <- function(count, na.rm, unit, arg) {
  if (count > 0L && !na.rm) {
    abort(sprintf("`%s` has %s; `na.rm = TRUE` drops them.", arg, missing_count(count, unit)),
          kind = "data")
  }
  structure(as.integer(count), unit = unit)
}

warn_if_prices <- function(data, what) {
  for (j in seq_len(ncol(data))) {
    if (looks_like_prices(data[, j])) {
      label <- colnames(data)[j]
      warn_prices(if (is.null(label)) what else sprintf("%s, `%s`,", what, label))
      return(invisible())
    }
  }
}

missing_count <- function(count, unit) {
  if (unit == "rows") sprintf("%d row%s with missing values", count, if (count == 1L) "" else "s")
  else sprintf("%d missing value%s", count, if (count == 1L) "" else "s")
}


# The rows of a data frame or matrix without missing values, refused with
# their count unless `na.rm`; the count dropped in the attribute "dropped".
rows_without_missing <- function(x, na.rm, arg) {
  check_flag(na.rm, "na.rm")
  if (!(is.data.frame(x) || is.matrix(x))) return(x)
  missing <- !stats::complete.cases(x)
  dropped <- refuse_missing(sum(missing), na.rm, "rows", arg)
  if (dropped > 0L) x <- x[!missing, , drop = FALSE]
  attr(x, "dropped") <- dropped
  x
}
