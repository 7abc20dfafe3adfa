#' Picture of the bounds on the distribution of a portfolio (deprecated)
#'
#' Deprecated: `plot(distribution_bounds(s, margins, grid, weights))` draws
#' the bounds on the distribution function, and `plot()` of
#' [quantile_bounds()] and [shortfall_bounds()] those on the VaR and ES.
#'
#' Draws, in base graphics on the current device, the bounds of
#' [sum_bounds()] on \eqn{P(aX + bY \le s)}{P(aX + bY <= s)} over a range of
#' totals `s`, with the bounds on the Value-at-Risk and the expected
#' shortfall at level `alpha` marked on it:
#'
#' * the fast bounds, and with `method = "sharp"` the sharp ones (at
#'   `sharp_points` totals, which the linear programs make slow);
#' * when the grid carries bootstrap replicates, the confidence band that
#'   `interval` chooses around the band between the bounds (pointwise, see
#'   [bootstrap_intervals]);
#' * the classical bounds from the margins alone, those of a grid that knows
#'   nothing, `value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v))`
#'   (Makarov, 1981; Frank, Nelsen and Schweizer, 1987), dashed;
#' * the level `alpha` as a horizontal line, the bounds of
#'   [sum_quantile_bounds()] on the `alpha`-quantile where it meets the
#'   bounds (filled circles), and those of [sum_shortfall_bounds()] on the
#'   expected shortfall as triangles on it.
#'
#' The legend takes the right margin, clear of the curves. The title and the
#' horizontal axis name the sum, or with `loss = TRUE` the loss, in the
#' names of a named list of two `margins` (`margins = list(SMI = x, CAC = y)`),
#' or as X and Y.
#'
#' @section Drawing on it:
#' The plot region is left as the picture set it (its margins, with the
#' right one wide for the legend), so that [lines()] and [points()] added
#' afterwards land where the totals and probabilities say; `par(drawn$par)`
#' restores the graphical parameters it replaced. `overlay` draws, in the
#' picture itself and its legend, the empirical distribution of a sample of
#' the sum or the loss (the portfolio's history, say) and a model's
#' distribution function.
#'
#' @section Time:
#' With bootstrap replicates the band costs the bounds of every replicate,
#' each about as long as the bounds of the grid itself: 200 replicates make
#' the picture about 200 times slower. A message says so before the work
#' starts; the loops go through `progressr`, so that
#' `progressr::with_progress(plot_sum_bounds(...))` shows their progress; the
#' result's `seconds` says how long it took, and `interval = "none"` draws
#' the bounds alone.
#'
#' @inheritParams sum_shortfall_bounds
#' @param alpha The level at which Value-at-Risk and expected shortfall are
#'   marked, or `NULL` for none.
#' @param s The totals at which the bounds are drawn; `NULL` spreads `n`
#'   totals over `xlim` when it is given, otherwise from the lower bound on
#'   the 0.1% quantile to the upper bound on the 99.9% quantile (wider when
#'   `alpha` asks for more).
#' @param n The number of totals when `s` is `NULL`.
#' @param method `"fast"`, or `"sharp"` to draw the sharp bounds as well.
#' @param resolution The resolution of the sharp bounds (see [sum_bounds()]);
#'   the default, 100, is below the 400 of [sum_bounds()] because a picture
#'   needs less: for the independence copula known at the deciles with
#'   normal margins, the 15 totals took 1.2 s at 100 and 9.0 s at 400, with
#'   brackets of the sharp bounds at most 0.020 and 0.005 wide, both below a
#'   line's width on the probability axis.
#' @param sharp_points The number of totals at which the sharp bounds are
#'   computed.
#' @param classical Whether to draw the classical bounds.
#' @param level,interval The confidence level and the kind of interval, for
#'   a grid with replicates, as in [sum_bounds()].
#' @param col The colours of the lower bound, the upper bound, the band
#'   between them, the sharp bounds and the confidence band.
#' @param overlay What to draw over the bounds: a numeric sample of the sum
#'   (or of the loss, with `loss = TRUE`), drawn as its empirical
#'   distribution function, or a distribution function, such as a model's;
#'   or a list of them, whose names label them in the legend.
#' @param main,xlab,ylab Title and axis labels; `NULL` chooses them.
#' @param ... Further graphical parameters, such as `xlim`, `ylim`, `las` or
#'   `cex.main`, passed to [plot.default()], which draws the frame; they
#'   override its defaults.
#' @return Invisibly, a list: `bounds`, the data frame of the totals `s` and
#'   the bounds drawn (`lower`, `upper`, the interval's columns, and
#'   `classical_lower`, `classical_upper` when drawn); `sharp`, the matrix of
#'   [sum_bounds()] with `method = "sharp"` (or `NULL`); `quantile` and
#'   `shortfall`, the rows of [sum_quantile_bounds()] and
#'   [sum_shortfall_bounds()] at `alpha` (or `NULL`); `overlay`, the data
#'   frame of the totals and the overlays' values there (or `NULL`);
#'   `seconds`, for a grid with replicates, the time the picture's bounds
#'   took (or `NULL`); `par`, the graphical parameters the picture replaced.
#' @references
#' Makarov, G. D. (1981). Estimates for the distribution function of a sum
#' of two random variables when the marginal distributions are fixed.
#' *Theory of Probability and its Applications* 26(4), 803–806.
#' \doi{10.1137/1126086}
#'
#' Frank, M. J., Nelsen, R. B. and Schweizer, B. (1987). Best-possible
#' bounds for the distribution of a sum: a problem of Kolmogorov.
#' *Probability Theory and Related Fields* 74(2), 199–211.
#' \doi{10.1007/BF00569989}
#' @seealso [sum_bounds()], [sum_quantile_bounds()], [sum_shortfall_bounds()].
#' @examples
#' d <- (1:9) / 10
#' grid <- value_grid(d, d, function(u, v) u * v)
#' drawn <- plot_sum_bounds(grid, "norm", alpha = 0.975)
#' drawn$shortfall
#'
#' # The loss of a long position, a closer look at its upper tail, with the
#' # loss's law if the copula were the independence copula itself.
#' plot_sum_bounds(grid, "norm", loss = TRUE, xlim = c(0, 6), ylim = c(0.8, 1),
#'                 overlay = list(independence = function(s) pnorm(s / sqrt(2))))
#'
#' # Two indices' returns, the grid's own margins, and the losses of the
#' # history drawn over the bounds, then a line added where it belongs.
#' returns <- apply(EuStockMarkets[, c("SMI", "CAC")], 2, function(x) diff(log(x)))
#' sample_grid <- empirical_grid(returns, u = tail_points(0.99))
#' history <- -(returns %*% c(0.5, 0.5))
#' drawn <- plot_sum_bounds(sample_grid, weights = c(0.5, 0.5), loss = TRUE,
#'                          overlay = list(history = history), n = 101)
#' abline(v = quantile(history, 0.99), lty = 3)
#' par(drawn$par)
#' @export
plot_sum_bounds <- function(grid, margins = NULL, weights = c(1, 1), loss = FALSE,
                            alpha = 0.99, s = NULL, n = 201, method = c("fast", "sharp"),
                            resolution = 100, sharp_points = 15, classical = TRUE,
                            level = 0.95, interval = c("points", "set", "none"),
                            overlay = NULL, col = NULL, main = NULL, xlab = NULL, ylab = NULL,
                            ...) {
  warn_retired("plot_sum_bounds", "plot(distribution_bounds(s, margins, grid, ...))")
  picture <- sum_picture(grid, margins, weights, loss, alpha, s, n, method, resolution,
                         sharp_points, classical, level, interval, overlay, list(...),
                         parent.frame())
  labels <- picture_labels(weights, loss, risk_names(margins), main, xlab, ylab)
  old <- draw_sum_picture(picture, alpha, classical, level, picture$interval, col, labels,
                          list(...))
  invisible(c(picture[c("bounds", "sharp", "quantile", "shortfall", "overlay", "seconds")],
              list(par = old)))
}

# The names of the two risks: those of a named list of two margins, or X
# and Y.
risk_names <- function(margins) {
  given <- names(margins)
  if (is.list(margins) && length(margins) == 2L && !is.null(given) && all(given != "") &&
      !all(c("p", "q") %in% given)) {
    return(given)
  }
  c("X", "Y")
}

# The title and axis labels, where the user gave none: the sum, or the loss,
# in the risks' names.
picture_labels <- function(weights, loss, names, main, xlab, ylab) {
  sum <- portfolio_label(weights, names)
  what <- if (loss) sprintf("-(%s)", sum) else sum
  list(main = if (is.null(main)) sprintf("Bounds on P(%s <= s)", what) else main,
       xlab = if (is.null(xlab)) sprintf("s, %s %s", if (loss) "loss" else "total", what) else xlab,
       ylab = if (is.null(ylab)) "probability" else ylab)
}

# Draws what sum_picture() computed. The plot region is left as drawn, so
# that lines() and points() added afterwards land on the frame; the
# graphical parameters it replaced are returned, for par() to restore.
draw_sum_picture <- function(picture, alpha, classical, level, interval, col, labels, user) {
  drawn <- picture$bounds
  s <- drawn$s
  if (is.null(col)) col <- c("#1b6ca8", "#c0392b", "#dfe7f0", "#6a3d9a", "#f1dfbd")
  col <- rep_len(col, 5L)
  old <- graphics::par(mar = c(4.2, 4.2, 3, 11), las = 1)
  frame <- with_defaults(list(NA), list(xlim = range(s), ylim = c(0, 1), xlab = labels$xlab,
                                        ylab = labels$ylab, main = labels$main), user)
  do.call(graphics::plot.default, frame)
  graphics::polygon(c(s, rev(s)), c(drawn$lower, rev(drawn$upper)), col = col[3L], border = NA)
  band <- interval_columns[[interval]]
  has_band <- length(band) == 2L && all(band %in% names(drawn))
  if (has_band) {
    graphics::polygon(c(s, rev(s)), c(drawn[[band[1L]]], rev(drawn$lower)), col = col[5L],
                      border = NA)
    graphics::polygon(c(s, rev(s)), c(drawn$upper, rev(drawn[[band[2L]]])), col = col[5L],
                      border = NA)
  }
  if (classical) {
    graphics::lines(s, drawn$classical_lower, lty = 2, col = "grey45")
    graphics::lines(s, drawn$classical_upper, lty = 2, col = "grey45")
  }
  graphics::lines(s, drawn$lower, col = col[1L], lwd = 2, type = "s")
  graphics::lines(s, drawn$upper, col = col[2L], lwd = 2, type = "s")
  draw_sum_marks(picture, alpha, col)
  sum_picture_legend(!is.null(picture$sharp), classical, alpha, col, has_band, interval, level,
                     names(picture$overlay)[-1L])
  invisible(old)
}

overlay_colours <- c("black", "#1a9850", "#d95f02", "#7570b3")

# The sharp bounds, the overlays and the marks at the level.
draw_sum_marks <- function(picture, alpha, col) {
  sharp <- picture$sharp
  if (!is.null(sharp)) {
    graphics::lines(sharp[, "s"], sharp[, "lower"], col = col[4L], lwd = 1.5, type = "o",
                    pch = 20, cex = 0.6)
    graphics::lines(sharp[, "s"], sharp[, "upper"], col = col[4L], lwd = 1.5, type = "o",
                    pch = 20, cex = 0.6)
  }
  overlay <- picture$overlay
  for (k in seq_len(max(0L, ncol(overlay) - 1L))) {
    graphics::lines(overlay$s, overlay[[k + 1L]], type = "s", lwd = 1.5,
                    col = overlay_colours[(k - 1L) %% length(overlay_colours) + 1L])
  }
  if (!is.null(alpha)) {
    graphics::abline(h = alpha, col = "grey60", lty = 3)
    var_at <- picture$quantile[1L, c("lower", "upper")]
    es_at <- picture$shortfall[1L, c("lower", "upper")]
    graphics::points(var_at, c(alpha, alpha), pch = 19, col = c(col[2L], col[1L]))
    graphics::points(es_at, c(alpha, alpha), pch = 17, col = c(col[2L], col[1L]))
  }
}

# The legend in the right margin: the curves and marks at the top, the
# confidence band at the bottom.
sum_picture_legend <- function(has_sharp, classical, alpha, col, has_band, interval, level,
                               overlays = character()) {
  marks <- !is.null(alpha)
  drawn <- overlay_colours[(seq_along(overlays) - 1L) %% length(overlay_colours) + 1L]
  none <- rep(NA, length(overlays))
  graphics::legend(graphics::par("usr")[2L], graphics::par("usr")[4L], xpd = TRUE,
                   bty = "n", cex = 0.8,
                   legend = c("upper bound", "lower bound", if (has_sharp) "sharp bounds",
                              if (classical) "margins alone", overlays,
                              if (marks) c(sprintf("level %s", format(alpha)), "VaR bounds",
                                           "ES bounds")),
                   col = c(col[2L], col[1L], if (has_sharp) col[4L], if (classical) "grey45",
                           drawn, if (marks) c("grey60", "black", "black")),
                   lty = c(1, 1, if (has_sharp) 1, if (classical) 2, rep(1, length(overlays)),
                           if (marks) c(3, NA, NA)),
                   lwd = c(2, 2, if (has_sharp) 1.5, if (classical) 1, rep(1.5, length(overlays)),
                           if (marks) c(1, NA, NA)),
                   pch = c(NA, NA, if (has_sharp) 20, if (classical) NA, none,
                           if (marks) c(NA, 19, 17)))
  if (has_band) {
    graphics::legend(graphics::par("usr")[2L], graphics::par("usr")[3L], yjust = 0,
                     xpd = TRUE, bty = "n", cex = 0.8, fill = col[5L], border = NA,
                     legend = sprintf(if (interval == "set") "%s%% confidence\nset (pointwise)" else
                                        "%s%% confidence\nband (pointwise)", format(100 * level)))
  }
}
