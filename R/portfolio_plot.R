#' Picture of the bounds on a portfolio's distribution function (deprecated)
#'
#' Deprecated: `plot(distribution_bounds(s, margins, dependence, weights))`
#' draws the bounds on the distribution function, and `plot()` of
#' [quantile_bounds()] and [shortfall_bounds()] those on the VaR and ES.
#'
#' Draws the bounds on \eqn{P(S \le s)}{P(S <= s)} (of the loss, with
#' `loss = TRUE`) from [portfolio_bounds()]: from the pairwise grids in
#' `dependence`, when given, with the range from the margins alone beside
#' (dashed), as [plot_sum_bounds()] draws them for two risks; the attained
#' values as thin lines; and at level `alpha` the VaR bounds (circles) and
#' the ES bounds (triangles) of the tightest information given.
#'
#' @inheritParams portfolio_quantile_bounds
#' @param alpha A level at which to mark the VaR and ES bounds, or `NULL`.
#' @param s Totals at which to draw; by default `n` from the margins-only
#'   VaR bounds at 0.02 to the upper end at 0.995.
#' @param n The number of totals by default (each solves four programs with
#'   `dependence`).
#' @param col Colours of the lower and upper bounds, the margins-only range
#'   and the attained values.
#' @param ylim,main,xlab,ylab,... Passed to [graphics::plot.default()]; a
#'   `ylim` such as `c(0.9, 1)` shows an upper tail.
#' @return Invisibly, a list of the bounds drawn: `bounds` (with the grids,
#'   or `NULL`), `margins_only`, `quantile` and `shortfall` (at `alpha`).
#' @examples
#' pareto <- list(p = function(x) 1 - (1 + pmax(x, 0))^-2,
#'                q = function(p) (1 - p)^-0.5 - 1)
#' plot_portfolio_bounds(pareto, weights = c(1, 1, 1), alpha = 0.95,
#'                       resolutions = c(rearrangement = 500))
#' @export
plot_portfolio_bounds <- function(margins = NULL, weights = NULL, loss = FALSE, dependence = NULL,
                                  alpha = 0.99, s = NULL, n = 15, resolutions = NULL,
                                  col = c("#1b6ca8", "#c0392b", "grey45", "#6a3d9a"),
                                  ylim = c(0, 1), main = NULL, xlab = "s", ylab = "probability",
                                  ...) {
  warn_retired("plot_portfolio_bounds", "plot(distribution_bounds(s, margins, dependence, ...))")
  if (!is.null(alpha)) check_levels(alpha)
  if (length(alpha) > 1L) abort("`alpha` must be a single level, or NULL.")
  check_scalar(n, "n", "a whole number from 2 to 1000", function(x) x >= 2 && x <= 1000)
  call <- function(f, first, dependence, method) {
    if (method == "rearrangement") dependence <- margins_only_part(dependence)
    f(first, margins, dependence, weights = weights, loss = loss, resolution = resolutions,
      interval = "none")
  }
  if (is.null(s)) {
    ends <- call(quantile_bounds, c(0.02, 0.995), dependence, "rearrangement")
    s <- seq(ends[1L, "lower"], ends[2L, "upper"], length.out = n)
  }
  s <- sort(s)
  col <- rep_len(col, 4L)
  alone <- call(distribution_bounds, s, dependence, "rearrangement")
  has_grids <- !is.null(dependence) && length(as_pairwise_grids(dependence, "dependence")$grids) > 0L
  grids <- if (has_grids) call(distribution_bounds, s, dependence, "lattice")
  tightest <- if (has_grids) "lattice" else "rearrangement"
  marks <- if (!is.null(alpha)) {
    list(quantile = call(quantile_bounds, alpha, dependence, tightest),
         shortfall = call(shortfall_bounds, alpha, dependence, tightest))
  }
  if (is.null(main)) main <- sprintf("Bounds on P(%s <= s)", attr(alone, "sum"))
  graphics::plot.default(NA, xlim = range(s), ylim = ylim, main = main, xlab = xlab,
                         ylab = ylab, ...)
  draw_portfolio_lines(s, alone, if (has_grids) grids else alone, alpha, marks, col)
  invisible(list(bounds = grids, margins_only = alone, quantile = marks$quantile,
                 shortfall = marks$shortfall))
}

# What of `dependence` the margins-only range keeps: a collection's sample
# and resamples, without its grids.
margins_only_part <- function(dependence) {
  if (!inherits(dependence, "vantrelo_pairwise_grids")) return(NULL)
  dependence$grids <- NULL
  dependence
}

# The lines, marks and legend of plot_portfolio_bounds(): each bound as
# steps on its safe side.
draw_portfolio_lines <- function(s, alone, shown, alpha, marks, col) {
  graphics::lines(s, alone[, "lower"], type = "s", lty = 2, col = col[3L])
  graphics::lines(s, alone[, "upper"], type = "S", lty = 2, col = col[3L])
  graphics::lines(s, shown[, "lower"], type = "s", lwd = 2, col = col[1L])
  graphics::lines(s, shown[, "upper"], type = "S", lwd = 2, col = col[2L])
  attained <- "lower_attained" %in% colnames(shown)
  if (attained) {
    graphics::points(s, shown[, "lower_attained"], pch = 1, cex = 0.7, col = col[4L])
    graphics::points(s, shown[, "upper_attained"], pch = 1, cex = 0.7, col = col[4L])
  }
  if (!is.null(alpha)) {
    graphics::abline(h = alpha, lty = 3, col = "grey60")
    graphics::points(marks$quantile[1L, c("lower", "upper")], c(alpha, alpha), pch = 19,
                     col = col[2:1])
    graphics::points(marks$shortfall[1L, c("lower", "upper")], c(alpha, alpha), pch = 17,
                     col = col[2:1])
  }
  graphics::legend("bottomright", bty = "n", cex = 0.8,
                   legend = c("upper bound", "lower bound", if (attained) "attained",
                              "margins alone", if (!is.null(alpha)) c("VaR bounds", "ES bounds")),
                   col = c(col[2L], col[1L], if (attained) col[4L], col[3L],
                           if (!is.null(alpha)) c("black", "black")),
                   lty = c(1, 1, if (attained) NA, 2, if (!is.null(alpha)) c(NA, NA)),
                   pch = c(NA, NA, if (attained) 1, NA, if (!is.null(alpha)) c(19, 17)))
}
