# The pictures of an item set: a matrix of the bounds, or every pair's
# bounds as a bar with its interval and estimate.

#' Pictures of an item set's bounds
#'
#' `plot()` of an [item_bounds] object draws one of two views.
#'
#' `view = "matrix"`, the default for more than 12 items, draws the items
#' as rows and columns of a coloured matrix: with `show = "bounds"` the
#' lower bounds below the diagonal and the upper bounds above it, on one
#' colour scale from -1 (blue) through 0 (white) to 1 (red); with
#' `show = "width"` the width `upper - lower` in both triangles, from 0
#' (white) to the largest width (dark). A pair whose polychoric estimate
#' falls outside its bounds is marked with a cross in a white disc in both
#' its cells, and a pair without bounds is grey. A colour key is drawn at
#' the right.
#'
#' `view = "intervals"`, the default for at most 12 items, draws each pair
#' as a row: a thick bar from its lower to its upper bound, a thin line for
#' its confidence interval (with replicates), a dot for its estimate (red
#' when outside the bounds), with a legend saying which is which. The pairs
#' are in the order of the items, or by `order`; the left margin is made
#' wide enough for the longest label, and with many pairs only every few
#' labels are written.
#'
#' Both views save the graphical parameters they change and restore them.
#'
#' @param x An object of class `"item_bounds"`.
#' @param view `"matrix"`, `"intervals"`, or `"auto"` (the default): the
#'   matrix for more than 12 items, the intervals otherwise.
#' @param show For the matrix: `"bounds"` (the default) or `"width"`.
#' @param order For the intervals: the pairs ordered by `"items"` (the
#'   default), `"width"` (narrowest first, at the top), `"lower"`,
#'   `"upper"` or `"estimate"` (smallest first).
#' @param main,xlab A title and, for the intervals, the axis label (by
#'   default what the bounds are on).
#' @param col For the matrix: the colours of the scale (by default a blue,
#'   white and red one for the bounds, a white to dark purple one for the
#'   widths).
#' @param cex Text size of the labels (by default smaller as there are more
#'   items or pairs).
#' @param ... Passed to [graphics::image()] (matrix) or
#'   [graphics::plot.default()] (intervals).
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' z <- rnorm(300) %o% rep(0.7, 14) + matrix(rnorm(300 * 14, sd = 0.7), 300)
#' items <- as.data.frame(matrix(findInterval(z, c(-1, 0, 1)), 300))
#' bounds <- correlation_bounds(items)
#' plot(bounds)
#' plot(bounds, show = "width")
#' plot(bounds[1:5], order = "width")
#' @seealso [item_bounds]
#' @name plot.item_bounds
NULL

#' @rdname plot.item_bounds
#' @export
plot.item_bounds <- function(x, view = c("auto", "matrix", "intervals"),
                             show = c("bounds", "width"),
                             order = c("items", "width", "lower", "upper", "estimate"),
                             main = NULL, xlab = attr(x, "what"), col = NULL, cex = NULL,
                             ...) {
  view <- check_choice(view, "view", c("auto", "matrix", "intervals"))
  show <- check_choice(show, "show", c("bounds", "width"))
  order <- check_choice(order, "order", c("items", "width", "lower", "upper", "estimate"))
  if (view == "auto") view <- if (nrow(x$lower) > 12L) "matrix" else "intervals"
  if (view == "matrix") {
    item_matrix_plot(x, show, main, col, cex, ...)
  } else {
    item_interval_plot(x, order, main, xlab, cex, ...)
  }
  invisible(x)
}

# The matrix of the bounds (or widths), with its key.
item_matrix_plot <- function(x, show, main, col, cex, ...) {
  names <- rownames(x$lower)
  k <- length(names)
  if (show == "bounds") {
    values <- x$lower
    values[upper.tri(values)] <- x$upper[upper.tri(values)]
    limits <- c(-1, 1)
    if (is.null(col)) col <- grDevices::hcl.colors(41L, "Blue-Red 3")
    key <- "lower bounds below the diagonal, upper above"
  } else {
    values <- x$upper - x$lower
    limits <- c(0, max(values, 1e-9, na.rm = TRUE))
    if (is.null(col)) col <- rev(grDevices::hcl.colors(40L, "Purples 3"))
    key <- "width (upper - lower)"
  }
  diag(values) <- NA
  if (is.null(main)) main <- paste("Bounds on", attr(x, "what"))
  if (is.null(cex)) cex <- max(0.45, min(0.9, 14 / k))
  width <- max(graphics::strwidth(names, "inches", cex = cex)) + 0.25
  op <- graphics::par(mai = c(width, width, 0.9, 1.1), xpd = FALSE)
  on.exit(graphics::par(op))
  # Row 1 at the top, as a printed matrix.
  shown <- t(values[rev(seq_len(k)), , drop = FALSE])
  graphics::image(seq_len(k), seq_len(k), shown, zlim = limits, col = col, axes = FALSE,
                  xlab = "", ylab = "", main = main, ...)
  missing <- is.na(shown)
  diag(missing[, rev(seq_len(k))]) <- FALSE
  if (any(missing)) {
    graphics::image(seq_len(k), seq_len(k), ifelse(missing, 1, NA), col = "grey70", add = TRUE)
  }
  graphics::image(seq_len(k), seq_len(k), ifelse(row(shown) + col(shown) == k + 1, 1, NA),
                  col = "grey30", add = TRUE)
  graphics::box()
  graphics::axis(1, seq_len(k), names, las = 2, cex.axis = cex, tick = FALSE, line = -0.5)
  graphics::axis(2, seq_len(k), rev(names), las = 1, cex.axis = cex, tick = FALSE, line = -0.5)
  graphics::mtext(key, side = 3, line = 0.2, cex = 0.8, adj = 0)
  if (!is.null(x$outside) && any(x$outside, na.rm = TRUE)) {
    at <- which(x$outside %in% TRUE & row(x$outside) != col(x$outside))
    # Black on white, seen on every colour of the scale.
    graphics::points(col(x$outside)[at], k + 1 - row(x$outside)[at], pch = 21, bg = "white",
                     col = "black", cex = max(0.6, cex) * 2)
    graphics::points(col(x$outside)[at], k + 1 - row(x$outside)[at], pch = 4,
                     cex = max(0.6, cex) * 1.2, lwd = 1.5)
    graphics::mtext("marked: polychoric estimate outside the bounds", side = 3, adj = 1,
                    line = 0.2, cex = 0.8)
  }
  colour_key(limits, col)
}

# A vertical colour bar right of the plot region.
colour_key <- function(limits, col) {
  usr <- graphics::par("usr")
  plot_width <- usr[2L] - usr[1L]
  inches <- graphics::par("pin")[1L]
  left <- usr[2L] + 0.25 * plot_width / inches
  right <- left + 0.2 * plot_width / inches
  steps <- seq(usr[3L], usr[4L], length.out = length(col) + 1L)
  op <- graphics::par(xpd = NA)
  on.exit(graphics::par(op))
  graphics::rect(left, steps[-length(steps)], right, steps[-1L], col = col, border = NA)
  graphics::rect(left, usr[3L], right, usr[4L], border = "grey30")
  ticks <- pretty(limits, 4L)
  ticks <- ticks[ticks >= limits[1L] & ticks <= limits[2L]]
  at <- usr[3L] + (ticks - limits[1L]) / diff(limits) * (usr[4L] - usr[3L])
  graphics::segments(right, at, right + 0.05 * plot_width / inches, at, col = "grey30")
  graphics::text(right + 0.08 * plot_width / inches, at, format(ticks), adj = 0, cex = 0.7)
}

# Every pair's bounds as a bar, its interval as a line, its estimate as a
# dot, with a legend.
item_interval_plot <- function(x, order, main, xlab, cex, ...) {
  long <- as.data.frame(x)
  ends <- intersect(c("ci_lower", "ci_upper", "cs_lower", "cs_upper"), names(long))
  if (order == "estimate" && is.null(long$estimate)) {
    abort("`order = \"estimate\"` needs estimates: correlation_bounds(..., estimate = TRUE).")
  }
  if (order != "items") {
    key <- long[[order]]
    long <- long[base::order(key, na.last = TRUE), , drop = FALSE]
  }
  n <- nrow(long)
  at <- rev(seq_len(n))
  labels <- paste(long$item1, long$item2, sep = " - ")
  if (is.null(cex)) cex <- max(0.5, min(0.85, 30 / n))
  step <- max(1L, ceiling(n / 60))
  written <- seq(1L, n, by = step)
  width <- max(graphics::strwidth(labels[written], "inches", cex = cex)) + 0.3
  legend_space <- 0.5
  op <- graphics::par(mai = c(1, width, 0.6 + legend_space, 0.3))
  on.exit(graphics::par(op))
  range <- range(c(long$lower, long$upper, if (length(ends)) unlist(long[ends]), long$estimate),
                 na.rm = TRUE)
  if (!all(is.finite(range))) range <- c(-1, 1)
  graphics::plot(range, c(0.5, n + 0.5), type = "n", yaxt = "n", ylab = "", xlab = xlab,
                 main = main, yaxs = "i", ...)
  graphics::abline(v = 0, col = "grey80")
  if (length(ends)) {
    graphics::segments(long[[ends[1L]]], at, long[[ends[2L]]], at, col = "grey45", lwd = 1)
  }
  thick <- if (n > 60) 2 else if (n > 25) 4 else 7
  graphics::segments(long$lower, at, long$upper, at, lwd = thick, col = "steelblue", lend = 1)
  has_estimate <- !is.null(long$estimate)
  if (has_estimate) {
    graphics::points(long$estimate, at, pch = 19, cex = if (n > 60) 0.4 else 0.8,
                     col = ifelse(long$outside %in% TRUE, "firebrick", "black"))
  }
  graphics::axis(2, at = at[written], labels = labels[written], las = 1, cex.axis = cex,
                 tick = FALSE)
  marks <- c("bounds (lower to upper)",
             if (length(ends)) sprintf("%s at level %s",
                                       if (ends[1L] == "ci_lower") "confidence interval"
                                       else "confidence set", format(attr(x, "level"))),
             if (has_estimate) c("polychoric estimate", "estimate outside the bounds"))
  graphics::legend("bottom", inset = c(0, 1), xpd = NA, horiz = TRUE, bty = "n",
                   legend = marks, cex = 0.75,
                   lwd = c(thick, if (length(ends)) 1, if (has_estimate) c(NA, NA)),
                   col = c("steelblue", if (length(ends)) "grey45",
                           if (has_estimate) c("black", "firebrick")),
                   pch = c(NA, if (length(ends)) NA, if (has_estimate) c(19, 19)),
                   seg.len = 1.5)
}
