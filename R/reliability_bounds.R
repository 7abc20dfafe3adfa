# Bounds on a scale's mean inter-item correlation and standardised alpha,
# from an item set's pairwise correlation bounds.

#' Bounds on the reliability of a scale
#'
#' For a scale of \eqn{k} items, the mean inter-item correlation
#' \eqn{\bar r}{rbar}, the mean of the \eqn{k(k-1)/2} correlations of its
#' pairs, and the standardised alpha
#' \deqn{\alpha_{st} = \frac{k \bar r}{1 + (k - 1) \bar r}}{alpha = k rbar / (1 + (k - 1) rbar)}
#' (Cronbach's alpha of the standardised items; with latent correlations,
#' the "ordinal alpha" of Zumbo, Gadermann and Zeisser, 2007) follow from
#' the correlations alone; so their bounds follow from the item set's
#' bounds, those of [correlation_bounds()] on a data frame.
#'
#' @section What the bounds rest on:
#' Each pair's correlation lies between its bounds \eqn{l_{ij}}{l_ij} and
#' \eqn{u_{ij}}{u_ij}, so the mean lies between the means of the bounds.
#' One joint fact is added: the correlations of \eqn{k} items form a
#' correlation matrix \eqn{R}, positive semi-definite with unit diagonal,
#' so that \eqn{0 \le 1^\top R 1 = k + k(k-1)\bar r}{0 <= 1'R1 = k + k(k - 1) rbar},
#' that is \eqn{\bar r \ge -1/(k-1)}{rbar >= -1/(k - 1)}. The bounds are
#' \deqn{\max\left(-\frac{1}{k-1}, \frac{2}{k(k-1)}\sum_{i<j} l_{ij}\right) \le \bar r \le \frac{2}{k(k-1)}\sum_{i<j} u_{ij},}{max(-1/(k - 1), mean(l)) <= rbar <= mean(u),}
#' valid for every set of correlations inside the pairwise bounds that is
#' a correlation matrix. The floor matters when many pairs may be
#' negative: the mean of the pairwise lower bounds of 8 four-category
#' items can be -0.24, below -1/7 = -0.143. Standardised alpha has the
#' derivative \eqn{k/(1 + (k-1)\bar r)^2 > 0}{k / (1 + (k - 1) rbar)^2 > 0}
#' in \eqn{\bar r}{rbar} on \eqn{(-1/(k-1), 1]}{(-1/(k - 1), 1]}, so its
#' bounds are the image of the mean's, \eqn{-\infty}{-Inf} where the mean's
#' lower bound is the floor. No other joint argument is used: the range
#' rests on the pairwise bounds and the floor, and the upper end, or a lower
#' end above the floor, need not be attained by a correlation matrix (a
#' semi-definite program would say; this function solves none), so the
#' range is valid but may be wider than the sharpest.
#'
#' Items scored in the reverse direction are named with a minus (`"-A1"`)
#' or given as negative numbers: a pair of one reversed and one forward
#' item has its correlation, and so its bounds, negated.
#'
#' @section Intervals:
#' An item set with bootstrap replicates (`replicates` of
#' [correlation_bounds()]) bounds each scale again in the same resamples of
#' the rows, the mean's ends in each; the interval of the mean is computed
#' from those ends as every interval of the package is (see
#' [bootstrap_intervals]), of the kind and level of the item set, and
#' alpha's is its image. This costs as much as the item set's own
#' replicates for the scale's pairs.
#'
#' @param x An `"item_bounds"` object from [correlation_bounds()] on a data
#'   frame; or a data frame, given with `...` to [correlation_bounds()]
#'   first.
#' @param items The scale's items: names or numbers, those of reversed
#'   items with a minus; or a list of such vectors, one per scale (named by
#'   the scales); `NULL` (the default) for every item, forward.
#' @param ... For a data frame `x`, passed to [correlation_bounds()].
#' @return An object of class `"reliability_bounds"`, a data frame with a
#'   row per scale: `scale`, `items` (how many), `mean_lower`,
#'   `mean_upper`, `alpha_lower`, `alpha_upper`, `floor`
#'   (\eqn{-1/(k-1)}{-1/(k - 1)}) and `floored` (whether the mean's lower
#'   bound is the floor), with replicates the intervals (`mean_ci_lower`,
#'   `mean_ci_upper`, `alpha_ci_lower`, `alpha_ci_upper`, or `cs` for
#'   `ci` with `interval = "set"`), and `reason`, `NA` unless a pair of the
#'   scale has no bounds. It has print, summary, as.data.frame and plot
#'   methods.
#' @references
#' Cronbach, L. J. (1951). Coefficient alpha and the internal structure of
#' tests. *Psychometrika* 16(3), 297–334. \doi{10.1007/BF02310555}
#'
#' Zumbo, B. D., Gadermann, A. M. and Zeisser, C. (2007). Ordinal versions
#' of coefficients alpha and theta for Likert rating scales. *Journal of
#' Modern Applied Statistical Methods* 6(1), 21–29.
#' \doi{10.22237/jmasm/1177992180}
#' @examples
#' set.seed(1)
#' z <- rnorm(400) %o% rep(0.7, 6) + matrix(rnorm(400 * 6, sd = 0.71), 400)
#' items <- as.data.frame(matrix(findInterval(z, c(-1, 0, 1)), 400))
#' bounds <- correlation_bounds(items)
#' reliability_bounds(bounds)
#' # Two subscales, the second with a reversed item.
#' items$V6 <- 3 - items$V6
#' scales <- reliability_bounds(correlation_bounds(items),
#'                              list(first = c("V1", "V2", "V3"), second = c("V4", "V5", "-V6")))
#' scales
#' summary(scales)
#' plot(scales)
#' @export
reliability_bounds <- function(x, items = NULL, ...) {
  if (is.data.frame(x) && !inherits(x, "reliability_bounds")) {
    x <- correlation_bounds(x, ...)
  } else if (length(list(...)) > 0L) {
    abort("`...` is passed to correlation_bounds() for a data frame `x`, and takes nothing here.")
  }
  if (!inherits(x, "item_bounds")) {
    abort(sprintf("`x` must be an item set from correlation_bounds() on a data frame, not %s.",
                  describe_type(x)))
  }
  if (!identical(attr(x, "measure"), "pearson")) {
    abort(paste0("`x` must hold correlation bounds (correlation_bounds()), not those of ",
                 attr(x, "measure"), ": alpha is a function of correlations."))
  }
  scales <- scale_items(items, rownames(x$lower))
  rows <- lapply(seq_along(scales), function(s) scale_bounds(x, scales[[s]]))
  out <- do.call(rbind, rows)
  out <- cbind(data.frame(scale = names(scales), stringsAsFactors = FALSE), out)
  rownames(out) <- NULL
  structure(out, class = c("reliability_bounds", "data.frame"), what = attr(x, "what"),
            interval = attr(x, "interval"), level = attr(x, "level"),
            replicates = attr(x, "replicates"),
            members = lapply(scales, function(s) ifelse(s$sign < 0, paste0("-", s$names), s$names)))
}

# The scales asked for, each as its items' positions, names and signs.
scale_items <- function(items, names) {
  if (is.null(items)) items <- list(all = names)
  if (!is.list(items)) items <- list(scale = items)
  if (is.null(names(items))) names(items) <- paste0("scale", seq_along(items))
  unnamed <- names(items) == "" | is.na(names(items))
  names(items)[unnamed] <- paste0("scale", which(unnamed))
  scales <- lapply(seq_along(items), function(s) {
    one <- items[[s]]
    arg <- if (length(items) == 1L) "items" else sprintf("items[[%d]]", s)
    if (is.character(one)) {
      sign <- ifelse(startsWith(one, "-"), -1, 1)
      bare <- sub("^-", "", one)
      at <- match(bare, names)
      # A name that itself starts with a minus is taken as it is.
      literal <- match(one, names)
      sign[!is.na(literal)] <- 1
      at[!is.na(literal)] <- literal[!is.na(literal)]
    } else if (is.numeric(one) && all(one == round(one), na.rm = TRUE)) {
      sign <- ifelse(one < 0, -1, 1)
      at <- abs(one)
      at[at < 1 | at > length(names)] <- NA
    } else {
      abort(sprintf("`%s` must be item names or numbers, not %s.", arg, describe_type(one)))
    }
    if (anyNA(at)) {
      abort(sprintf("`%s` must name or number items of `x`; %s is none.", arg,
                    encodeString(as.character(one[is.na(at)][1L]), quote = "`")))
    }
    if (anyDuplicated(at)) {
      abort(sprintf("`%s` names the item `%s` twice.", arg, names[at[duplicated(at)][1L]]))
    }
    if (length(at) < 2L) abort(sprintf("`%s` must hold at least two items.", arg))
    list(at = at, names = names[at], sign = sign)
  })
  stats::setNames(scales, names(items))
}

# One scale's row: the mean's and alpha's bounds and, with the item set's
# replicates, their intervals.
scale_bounds <- function(x, scale) {
  k <- length(scale$at)
  pairs <- which(upper.tri(diag(k)), arr.ind = TRUE)
  at <- cbind(scale$at[pairs[, 1L]], scale$at[pairs[, 2L]])
  flip <- scale$sign[pairs[, 1L]] * scale$sign[pairs[, 2L]] < 0
  oriented <- function(low, high) {
    list(lower = ifelse(flip, -high, low), upper = ifelse(flip, -low, high))
  }
  ends <- oriented(x$lower[at], x$upper[at])
  floor <- -1 / (k - 1)
  bounds <- mean_bounds(ends$lower, ends$upper, floor)
  out <- data.frame(items = k, mean_lower = bounds[1L], mean_upper = bounds[2L])
  interval <- attr(x, "interval")
  replay <- attr(x, "replay")
  columns <- if (interval != "none") paste0("mean_", interval_columns[[interval]])
  if (length(columns)) {
    ends_of <- if (anyNA(bounds) || is.null(replay)) c(NA_real_, NA_real_) else
      scale_interval(replay, scale, pairs, flip, floor, attr(x, "level"), interval)
    out[columns] <- as.list(ends_of)
  }
  out$alpha_lower <- alpha_of(out$mean_lower, k)
  out$alpha_upper <- alpha_of(out$mean_upper, k)
  for (column in columns) out[[sub("^mean_", "alpha_", column)]] <- alpha_of(out[[column]], k)
  out$floor <- floor
  out$floored <- !is.na(bounds[1L]) && bounds[1L] == floor
  out$reason <- if (anyNA(bounds)) {
    bad <- is.na(ends$lower) | is.na(ends$upper)
    sprintf("no bounds for %s: %s", count_of(sum(bad), "pair"),
            listed_pairs(scale$names[pairs[bad, 1L]], scale$names[pairs[bad, 2L]]))
  } else NA_character_
  out
}

# The mean's bounds from the pairs' (NA if a pair has none), with the floor
# -1/(k - 1) under the lower one.
mean_bounds <- function(lower, upper, floor) {
  if (anyNA(lower) || anyNA(upper)) return(c(NA_real_, NA_real_))
  # Estimated pairwise upper bounds whose mean falls below the floor admit
  # no correlation matrix: the range is then the floor alone.
  c(max(floor, mean(lower)), max(floor, min(1, mean(upper))))
}

# Standardised alpha of k items with mean correlation `rbar`, -Inf at the
# floor -1/(k - 1).
alpha_of <- function(rbar, k) {
  alpha <- k * rbar / (1 + (k - 1) * rbar)
  alpha[!is.na(rbar) & rbar <= -1 / (k - 1) + 1e-12] <- -Inf
  alpha
}

# The interval of a scale's mean from the item set's resamples: its pairs'
# grids rebuilt from the columns as read and the same resampled rows, the
# mean's ends bounded in each replicate by with_replicates().
scale_interval <- function(replay, scale, pairs, flip, floor, level, interval) {
  at <- match(scale$names, replay$names)
  grids <- lapply(seq_len(nrow(pairs)), function(p) {
    i <- at[pairs[p, 1L]]
    j <- at[pairs[p, 2L]]
    pair_grid(replay$values[[i]], replay$values[[j]], replay$names[c(i, j)],
              replay$categories[c(i, j)], replay$points, replay$draws)
  })
  env <- parent.frame()
  own <- identical(replay$margins, "sample")
  fixed <- if (!own) correlation_margins(replay$margins, env)
  margins <- lapply(grids, function(g) attr(g, "sample_margins"))
  replicates <- lapply(grids, function(g) attr(g, "replicates"))
  of_grids <- function(b) if (b == 0L) grids else lapply(replicates, `[[`, b)
  mean_of <- function(low, high) {
    mean_bounds(ifelse(flip, -high, low), ifelse(flip, -low, high), floor)
  }
  estimate <- function(one, b) {
    ends <- if (own) {
      vapply(seq_along(grids), function(p) {
        used <- correlation_margins(margins[[p]](b), env, check = FALSE)
        correlation_of_grid(of_grids(b)[[p]], used)[1L, c("lower", "upper")]
      }, numeric(2))
    } else {
      both <- correlation_of_grids(of_grids(b), fixed)
      rbind(both$lower, both$upper)
    }
    matrix(mean_of(ends[1L, ], ends[2L, ]), 1L, dimnames = list("mean", c("lower", "upper")))
  }
  # With fixed margins, each replicate's pairs in one stacked pass.
  all_at_once <- if (!own) {
    function(chunk, b) {
      ends <- vapply(b, function(one) {
        both <- correlation_of_grids(of_grids(one), fixed)
        mean_of(both$lower[1L, ], both$upper[1L, ])
      }, numeric(2))
      list(lower = ends[1L, , drop = FALSE], upper = ends[2L, , drop = FALSE])
    }
  }
  result <- withCallingHandlers(
    with_replicates(grids[[1L]], estimate, level, interval, range = c(floor, 1),
                    all_at_once = all_at_once),
    vantrelo_few_replicates = function(w) invokeRestart("muffleWarning"))
  unname(result[1L, interval_columns[[interval]]])
}

#' @rdname reliability_bounds
#' @param digits Digits to print.
#' @export
print.reliability_bounds <- function(x, digits = 3L, ...) {
  check_digits(digits)
  cat(reliability_header(x), "\n", sep = "")
  shown <- as.data.frame(x)
  keep <- setdiff(names(shown), c("floor", "floored", "reason"))
  text <- format(shown[keep], digits = digits)
  print(text, row.names = FALSE)
  if (any(shown$floored)) {
    cat(sprintf("The mean's lower bound is the floor -1/(k - 1) for %s, where alpha has none.\n",
                some_names(shown$scale[shown$floored])))
  }
  if (any(!is.na(shown$reason))) {
    cat(sprintf("No bounds: %s.\n", paste(sprintf("%s (%s)", shown$scale[!is.na(shown$reason)],
                                                 shown$reason[!is.na(shown$reason)]),
                                         collapse = "; ")))
  }
  invisible(x)
}

reliability_header <- function(x) {
  sprintf(paste0("Bounds on the mean inter-item correlation and standardised alpha of %s,\n",
                 "from the pairwise bounds on %s%s."),
          count_of(nrow(x), "scale"), attr(x, "what"),
          if (attr(x, "interval") == "none") "" else
            sprintf(";\nintervals from the item set's %d replicates at level %s",
                    attr(x, "replicates"), format(attr(x, "level"))))
}

#' @rdname reliability_bounds
#' @param row.names,optional Ignored.
#' @export
as.data.frame.reliability_bounds <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- x
  attributes(out) <- attributes(x)[c("names", "row.names")]
  class(out) <- "data.frame"
  out
}

#' @rdname reliability_bounds
#' @param object A `"reliability_bounds"` object.
#' @export
summary.reliability_bounds <- function(object, ...) {
  structure(list(header = reliability_header(object), table = as.data.frame(object),
                 members = attr(object, "members")),
            class = "summary.reliability_bounds")
}

#' @rdname reliability_bounds
#' @export
print.summary.reliability_bounds <- function(x, digits = 3L, ...) {
  cat(x$header, "\n", sep = "")
  number <- function(v) formatC(v, digits = digits, format = "f")
  rows <- x$table
  ci <- grep("^alpha_c[is]_", names(rows), value = TRUE)
  for (s in seq_len(nrow(rows))) {
    row <- rows[s, ]
    cat(sprintf("\n%s: %s (%s)\n", row$scale, count_of(row$items, "item"),
                some_names(x$members[[s]], 8L)))
    if (!is.na(row$reason)) {
      cat(sprintf("  %s.\n", row$reason))
      next
    }
    cat(sprintf("  mean inter-item correlation in [%s, %s]%s\n", number(row$mean_lower),
                number(row$mean_upper),
                if (row$floored) sprintf(" (the lower end the floor -1/%d)", row$items - 1L)
                else ""))
    cat(sprintf("  standardised alpha in [%s, %s]\n", number(row$alpha_lower),
                number(row$alpha_upper)))
    if (length(ci)) {
      cat(sprintf("  %s: [%s, %s]\n",
                  if (grepl("_ci_", ci[1L])) "confidence interval for alpha" else
                    "confidence set for alpha's range",
                  number(row[[ci[1L]]]), number(row[[ci[2L]]])))
    }
  }
  invisible(x)
}

#' @rdname reliability_bounds
#' @param which For `plot()`: `"alpha"` (the default) or `"mean"`.
#' @param main,xlab A title and the axis label.
#' @export
plot.reliability_bounds <- function(x, which = c("alpha", "mean"), main = NULL, xlab = NULL,
                                    ...) {
  which <- check_choice(which, "which", c("alpha", "mean"))
  rows <- as.data.frame(x)
  low <- rows[[paste0(which, "_lower")]]
  high <- rows[[paste0(which, "_upper")]]
  ci <- grep(sprintf("^%s_c[is]_", which), names(rows), value = TRUE)
  # Alpha without a lower bound is drawn from the axis' left end.
  shown <- c(low, high, if (length(ci)) unlist(rows[ci]))
  limits <- range(shown[is.finite(shown)], 0, na.rm = TRUE)
  left <- limits[1L] - 0.05 * diff(limits)
  n <- nrow(rows)
  at <- rev(seq_len(n))
  if (is.null(xlab)) {
    xlab <- if (which == "alpha") "standardised alpha" else "mean inter-item correlation"
  }
  width <- max(graphics::strwidth(rows$scale, "inches", cex = 0.85)) + 0.3
  op <- graphics::par(mai = c(1, width, 0.9, 0.3))
  on.exit(graphics::par(op))
  graphics::plot(c(left, limits[2L]), c(0.5, n + 0.5), type = "n", yaxt = "n", ylab = "",
                 xlab = xlab, main = main, ...)
  graphics::abline(v = 0, col = "grey80")
  clip <- function(v) ifelse(is.infinite(v) & v < 0, left, v)
  if (length(ci)) {
    graphics::segments(clip(rows[[ci[1L]]]), at, clip(rows[[ci[2L]]]), at, col = "grey45")
  }
  graphics::segments(clip(low), at, clip(high), at, lwd = 7, col = "steelblue", lend = 1)
  open <- is.infinite(low) & low < 0
  if (any(open)) graphics::points(rep(left, sum(open)), at[open], pch = "<", cex = 1.2)
  graphics::axis(2, at = at, labels = rows$scale, las = 1, cex.axis = 0.85, tick = FALSE)
  marks <- c("bounds", if (length(ci)) sprintf("interval at level %s", format(attr(x, "level"))),
             if (any(open)) "no lower bound")
  graphics::legend("bottom", inset = c(0, 1), xpd = NA, horiz = TRUE, bty = "n", cex = 0.75,
                   legend = marks, lwd = c(7, if (length(ci)) 1, if (any(open)) NA),
                   col = c("steelblue", if (length(ci)) "grey45", if (any(open)) "black"),
                   pch = c(NA, if (length(ci)) NA, if (any(open)) "<"), seg.len = 1.5)
  invisible(x)
}
