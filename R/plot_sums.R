#' Picture of the bounds on the distribution of a portfolio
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
#' The legend takes the right margin, clear of the curves.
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
#' @param main,xlab,ylab Title and axis labels; `NULL` chooses them.
#' @param ... Further graphical parameters, such as `xlim`, `ylim`, `las` or
#'   `cex.main`, passed to [plot.default()], which draws the frame; they
#'   override its defaults.
#' @return Invisibly, a list: `bounds`, the data frame of the totals `s` and
#'   the bounds drawn (`lower`, `upper`, the interval's columns, and
#'   `classical_lower`, `classical_upper` when drawn); `sharp`, the matrix of
#'   [sum_bounds()] with `method = "sharp"` (or `NULL`); `quantile` and
#'   `shortfall`, the rows of [sum_quantile_bounds()] and
#'   [sum_shortfall_bounds()] at `alpha` (or `NULL`).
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
#' # The loss of a long position, a closer look at its upper tail.
#' plot_sum_bounds(grid, "norm", weights = c(-1, -1), xlim = c(0, 6), ylim = c(0.8, 1))
#' @export
plot_sum_bounds <- function(grid, margins = NULL, weights = c(1, 1), alpha = 0.99, s = NULL,
                            n = 201, method = c("fast", "sharp"), resolution = 100,
                            sharp_points = 15, classical = TRUE, level = 0.95,
                            interval = c("points", "set", "none"), col = NULL, main = NULL, xlab = NULL, ylab = NULL, ...) {
  picture <- sum_picture(grid, margins, weights, alpha, s, n, method, resolution,
                         sharp_points, classical, level, interval, list(...), parent.frame())
  draw_sum_picture(picture, weights, alpha, classical, level, picture$interval, col, main,
                   xlab, ylab, list(...))
  invisible(picture[c("bounds", "sharp", "quantile", "shortfall")])
}

# Draws what sum_picture() computed.
draw_sum_picture <- function(picture, weights, alpha, classical, level, interval, col, main,
                             xlab, ylab, user) {
  drawn <- picture$bounds
  sharp <- picture$sharp
  marks <- picture[c("quantile", "shortfall")]
  s <- drawn$s
  if (is.null(col)) col <- c("#1b6ca8", "#c0392b", "#dfe7f0", "#6a3d9a", "#f1dfbd")
  col <- rep_len(col, 5L)
  if (is.null(main)) {
    main <- sprintf("Bounds on P(%s <= s)", portfolio_label(weights))
  }

  op <- graphics::par(mar = c(4.2, 4.2, 3, 11), las = 1)
  on.exit(graphics::par(op))
  frame <- with_defaults(list(NA), list(xlim = range(s), ylim = c(0, 1),
                                        xlab = if (is.null(xlab)) "s" else xlab,
                                        ylab = if (is.null(ylab)) "probability" else ylab,
                                        main = main),
                         user)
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
  if (!is.null(sharp)) {
    graphics::lines(sharp[, "s"], sharp[, "lower"], col = col[4L], lwd = 1.5, type = "o",
                    pch = 20, cex = 0.6)
    graphics::lines(sharp[, "s"], sharp[, "upper"], col = col[4L], lwd = 1.5, type = "o",
                    pch = 20, cex = 0.6)
  }
  if (!is.null(alpha)) {
    graphics::abline(h = alpha, col = "grey60", lty = 3)
    var_at <- marks$quantile[1L, c("lower", "upper")]
    es_at <- marks$shortfall[1L, c("lower", "upper")]
    graphics::points(var_at, c(alpha, alpha), pch = 19, col = c(col[2L], col[1L]))
    graphics::points(es_at, c(alpha, alpha), pch = 17, col = c(col[2L], col[1L]))
  }
  sum_picture_legend(!is.null(sharp), classical, alpha, col, has_band, interval, level)
  invisible()
}

# The legend in the right margin: the curves and marks at the top, the
# confidence band at the bottom.
sum_picture_legend <- function(has_sharp, classical, alpha, col, has_band, interval, level) {
  what <- c("upper bound", "lower bound", if (has_sharp) "sharp bounds",
            if (classical) "margins alone", if (!is.null(alpha)) c(
              sprintf("level %s", format(alpha)), "VaR bounds", "ES bounds"))
  graphics::legend(graphics::par("usr")[2L], graphics::par("usr")[4L], xpd = TRUE,
                   bty = "n", cex = 0.8, legend = what,
                   col = c(col[2L], col[1L], if (has_sharp) col[4L],
                           if (classical) "grey45",
                           if (!is.null(alpha)) c("grey60", "black", "black")),
                   lty = c(1, 1, if (has_sharp) 1, if (classical) 2,
                           if (!is.null(alpha)) c(3, NA, NA)),
                   lwd = c(2, 2, if (has_sharp) 1.5, if (classical) 1,
                           if (!is.null(alpha)) c(1, NA, NA)),
                   pch = c(NA, NA, if (has_sharp) 20, if (classical) NA,
                           if (!is.null(alpha)) c(NA, 19, 17)))
  if (has_band) {
    graphics::legend(graphics::par("usr")[2L], graphics::par("usr")[3L], yjust = 0,
                     xpd = TRUE, bty = "n", cex = 0.8, fill = col[5L], border = NA,
                     legend = sprintf(if (interval == "set") "%s%% confidence\nset (pointwise)" else
                                        "%s%% confidence\nband (pointwise)", format(100 * level)))
  }
}

# "X + Y", "X - Y", "0.5 X + 0.5 Y", ...
portfolio_label <- function(weights) {
  term <- function(w, name) {
    size <- abs(w)
    paste0(if (size == 1) "" else paste0(format(size), " "), name)
  }
  first <- paste0(if (weights[1L] < 0) "-" else "", term(weights[1L], "X"))
  paste(first, if (weights[2L] < 0) "-" else "+", term(weights[2L], "Y"))
}
