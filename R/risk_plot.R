#' Picture of bounds on a distribution, VaR or expected shortfall
#'
#' For [distribution_bounds()], both bounds as step functions of the total,
#' each drawn on its safe side: between two totals the distribution function
#' is at least the lower bound at the left one and at most the upper bound
#' at the right one, so the lower bound steps up at each total and the upper
#' bound just before it. For [quantile_bounds()] and [shortfall_bounds()],
#' each level asked gets its place on the horizontal axis, labelled by the
#' level, with the range from `lower` to `upper` as a bar. Attained values
#' and intervals, where the result has them, are drawn and listed in the
#' legend; nothing else is.
#'
#' @param x A result of [distribution_bounds()], [quantile_bounds()] or
#'   [shortfall_bounds()].
#' @param y Unused.
#' @param col Colours of the bounds (lower and upper for a distribution, the
#'   bar for a VaR or ES), the attained values and the intervals.
#' @param legend Whether to draw the legend.
#' @param main,xlab,ylab Title and axis labels; `NULL` chooses them.
#' @param ... Passed to [graphics::plot.default()], such as `ylim` or `xlim`.
#' @return `x`, invisibly.
#' @examples
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' plot(distribution_bounds(seq(-4, 4, by = 0.5), "norm", grid, weights = c(1, 1)))
#' plot(quantile_bounds(0.99, "norm", grid, weights = c(1, 1), loss = TRUE))
#' @export
plot.vantrelo_risk_bounds <- function(x, y, col = c("#1b6ca8", "#c0392b", "#6a3d9a", "grey45"),
                                      legend = TRUE, main = NULL, xlab = NULL, ylab = NULL,
                                      ...) {
  col <- rep_len(col, 4L)
  values <- unclass(x)[, , drop = FALSE]
  if (is.null(main)) main <- sprintf("Bounds on the %s", risk_measure_name(attr(x, "measure")))
  if (attr(x, "measure") == "distribution") {
    draw_distribution_bounds(values, col, legend, main, xlab, ylab, attr(x, "sum"), ...)
  } else {
    draw_level_bounds(values, attr(x, "measure"), col, legend, main, xlab, ylab,
                      attr(x, "sum"), ...)
  }
  invisible(x)
}

interval_pair <- function(values) {
  for (pair in list(c("ci_lower", "ci_upper"), c("cs_lower", "cs_upper"))) {
    if (all(pair %in% colnames(values))) return(pair)
  }
  NULL
}

draw_distribution_bounds <- function(values, col, legend, main, xlab, ylab, sum, ...) {
  values <- values[order(values[, "s"]), , drop = FALSE]
  s <- values[, "s"]
  if (is.null(xlab)) {
    xlab <- if (startsWith(sum, "the loss")) sprintf("s, %s", sum) else
      sprintf("s, the total of %s", sum)
  }
  frame <- with_defaults(list(NA), list(xlim = range(s), ylim = c(0, 1), main = main,
                                        xlab = xlab,
                                        ylab = if (is.null(ylab)) "probability" else ylab),
                         list(...))
  do.call(graphics::plot.default, frame)
  graphics::lines(s, values[, "lower"], type = "s", col = col[1L], lwd = 2)
  graphics::lines(s, values[, "upper"], type = "S", col = col[2L], lwd = 2)
  labels <- c("upper bound", "lower bound")
  colours <- col[2:1]
  lty <- c(1, 1)
  pch <- c(NA, NA)
  if ("lower_attained" %in% colnames(values)) {
    graphics::points(s, values[, "lower_attained"], pch = 1, cex = 0.7, col = col[3L])
    graphics::points(s, values[, "upper_attained"], pch = 1, cex = 0.7, col = col[3L])
    labels <- c(labels, "attained")
    colours <- c(colours, col[3L])
    lty <- c(lty, NA)
    pch <- c(pch, 1)
  }
  band <- interval_pair(values)
  if (!is.null(band)) {
    graphics::lines(s, values[, band[1L]], type = "s", lty = 3, col = col[4L])
    graphics::lines(s, values[, band[2L]], type = "S", lty = 3, col = col[4L])
    labels <- c(labels, "interval")
    colours <- c(colours, col[4L])
    lty <- c(lty, 3)
    pch <- c(pch, NA)
  }
  if (legend) {
    graphics::legend("bottomright", legend = labels, col = colours, lty = lty, pch = pch,
                     lwd = ifelse(is.na(lty), 1, ifelse(lty == 1, 2, 1)), bty = "n", cex = 0.8)
  }
}

draw_level_bounds <- function(values, measure, col, legend, main, xlab, ylab, sum, ...) {
  k <- nrow(values)
  at <- seq_len(k)
  band <- interval_pair(values)
  shown <- c("lower", "upper", if ("lower_attained" %in% colnames(values))
    c("lower_attained", "upper_attained"), band)
  finite <- values[, shown][is.finite(values[, shown])]
  if (length(finite) == 0L) finite <- c(0, 1)
  span <- range(finite)
  span <- span + c(-1, 1) * max(diff(span), abs(span) * 0.05, 1e-8) * 0.08
  labels <- format(values[, 1L])
  if (!is.null(rownames(values))) labels <- paste(rownames(values), labels, sep = "\n")
  frame <- with_defaults(list(NA, xaxt = "n"),
                         list(xlim = c(0.5, k + 0.5), ylim = span, main = main,
                              xlab = if (is.null(xlab)) "level" else xlab,
                              ylab = if (is.null(ylab)) sprintf("%s of %s", measure, sum) else ylab),
                         list(...))
  do.call(graphics::plot.default, frame)
  graphics::axis(1, at = at, labels = labels)
  usr <- graphics::par("usr")
  clip <- function(v) pmin(pmax(v, usr[3L]), usr[4L])
  half <- 0.2
  graphics::rect(at - half, clip(values[, "lower"]), at + half, clip(values[, "upper"]),
                 col = grDevices::adjustcolor(col[1L], 0.35), border = col[1L])
  entries <- list(list("bounds, lower to upper", col[1L], 0, 15))
  if ("lower_attained" %in% colnames(values)) {
    graphics::segments(at - half, clip(values[, "lower_attained"]), at + half,
                       clip(values[, "lower_attained"]), col = col[3L], lwd = 2)
    graphics::segments(at - half, clip(values[, "upper_attained"]), at + half,
                       clip(values[, "upper_attained"]), col = col[3L], lwd = 2)
    entries <- c(entries, list(list("attained", col[3L], 1, NA)))
  }
  if (!is.null(band)) {
    graphics::segments(at, clip(values[, band[1L]]), at, clip(values[, band[2L]]), lty = 3,
                       col = col[4L])
    entries <- c(entries, list(list("interval", col[4L], 3, NA)))
  }
  if (legend) {
    graphics::legend("topleft", legend = vapply(entries, `[[`, "", 1L),
                     col = vapply(entries, `[[`, "", 2L),
                     lty = vapply(entries, function(e) e[[3L]], numeric(1)),
                     pch = vapply(entries, function(e) e[[4L]], numeric(1)),
                     pt.cex = 1.5, bty = "n", cex = 0.8)
  }
}
