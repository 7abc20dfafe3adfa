#' Picture of what a value grid says about its copula
#'
#' Draws, in base graphics on the current device, either the width of the
#' bounds over the unit square or the band between them along a path.
#'
#' * `view = "width"`: the width `upper_limit() - lower_limit()` as a heat
#'   map with a colour key, the grid lines dotted and the grid points marked.
#'   The width is 0 at the grid points, where the known values pin the copula
#'   down, and largest where the grid leaves it most open.
#' * `view = "path"`: the lower and upper bounds along the diagonal
#'   `C(t, t)` (`path = "diagonal"`), along the section `C(at, t)` with the
#'   first coordinate fixed (`path = "u"`) or along `C(t, at)` (`path = "v"`),
#'   with the Frechet-Hoeffding limits, the grid lines that the path crosses,
#'   the known values on the path, and the curve of `copula` when it is
#'   given.
#'
#' @param grid A value grid whose margins are strictly ascending in \[0, 1\]
#'   and whose corner is at least 1, as [value_grid()] and [empirical_grid()]
#'   return it.
#' @param view `"width"` or `"path"`.
#' @param path For `view = "path"`: `"diagonal"`, `"u"` or `"v"`.
#' @param at The fixed coordinate of a section, in \[0, 1\].
#' @param copula Optional: a vectorised function `C(u, v)`, drawn along the
#'   path for comparison.
#' @param n The number of points along each side of the square (`"width"`)
#'   or along the path (`"path"`).
#' @param col For `"width"`, the colours of the heat map, lowest width first;
#'   for `"path"`, the colours of the lower bound, the upper bound, the band
#'   between them and `copula`'s curve.
#' @param main,xlab,ylab Title and axis labels; `NULL` chooses them.
#' @param ... Further graphical parameters, passed to the plotting call that
#'   draws the frame (`plot.default()` for paths, [graphics::image()] for
#'   the heat map).
#' @return Invisibly, what was drawn: for `"width"`, a list with the points
#'   `u` and `v` along the sides and the `length(u)` x `length(v)` matrices
#'   `lower` and `upper` of the bounds at `(u[i], v[j])`; for `"path"`, a
#'   data frame with columns `t`, `u`, `v`, `lower`, `upper` and, if
#'   `copula` was given, `copula`.
#' @examples
#' clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
#' q <- c(0.2, 0.4, 0.6, 0.8)
#' grid <- value_grid(q, q, clayton)
#' plot_bounds(grid)
#' plot_bounds(grid, "path", copula = clayton)
#' band <- plot_bounds(grid, "path", path = "v", at = 0.5, n = 51)
#' head(band)
#' @export
plot_bounds <- function(grid, view = c("width", "path"),
                        path = c("diagonal", "u", "v"), at = 0.5, copula = NULL,
                        n = if (view == "width") 101L else 401L, col = NULL,
                        main = NULL, xlab = NULL, ylab = NULL, ...) {
  view <- match.arg(view)
  path <- match.arg(path)
  known <- check_full_grid(grid, "grid")
  check_scalar(n, "n", "a single number between 2 and 10000", function(n) n >= 2 && n <= 1e4)
  n <- as.integer(n)
  if (!is.null(copula) && !is.function(copula)) {
    stop("`copula` must be a function C(u, v) or NULL.", call. = FALSE)
  }
  if (view == "width") {
    plot_width(grid, known, n, col, main, xlab, ylab, ...)
  } else {
    check_scalar(at, "at", "a single number in [0, 1]", function(at) at >= 0 && at <= 1)
    plot_path(grid, known, path, at, copula, n, col, main, xlab, ylab, ...)
  }
}

plot_width <- function(grid, known, n, col, main, xlab, ylab, ...) {
  t <- seq(0, 1, length.out = n)
  u <- rep(t, n)
  v <- rep(t, each = n)
  lower <- matrix(lower_limit(u, v, grid), n, n)
  upper <- matrix(upper_limit(u, v, grid), n, n)
  width <- upper - lower
  if (is.null(col)) col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  top <- max(width, 1e-12)
  breaks <- seq(0, top, length.out = length(col) + 1L)

  # The heat map and, to its right, the key, placed with fig rather than
  # layout() so that restoring the settings changed here restores all.
  # Only those are saved and restored: restoring every setting would reset
  # cex, which setting mfrow or mfcol changes.
  op <- graphics::par(fig = c(0, 0.84, 0, 1), mar = c(4.2, 4.2, 3, 1), las = 1)
  on.exit(graphics::par(op))
  graphics::image(t, t, width, col = col, breaks = breaks,
                  xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i",
                  xlab = if (is.null(xlab)) "u" else xlab,
                  ylab = if (is.null(ylab)) "v" else ylab,
                  main = if (is.null(main)) "Width of the bounds, upper - lower" else main,
                  ...)
  graphics::abline(v = known$u, h = known$v, col = "grey35", lty = 3)
  graphics::points(rep(known$u, length(known$v)), rep(known$v, each = length(known$u)),
                   pch = 19, cex = 0.5)
  graphics::box()
  graphics::par(fig = c(0.84, 1, 0, 1), mar = c(4.2, 0.5, 3, 3.5), new = TRUE)
  key <- (breaks[-1L] + breaks[-length(breaks)]) / 2
  graphics::image(1, key, matrix(key, 1L), col = col, breaks = breaks,
                  axes = FALSE, xlab = "", ylab = "", xaxs = "i", yaxs = "i")
  graphics::axis(4)
  graphics::box()
  invisible(list(u = t, v = t, lower = lower, upper = upper))
}

plot_path <- function(grid, known, path, at, copula, n, col, main, xlab, ylab, ...) {
  t <- seq(0, 1, length.out = n)
  u <- switch(path, diagonal = t, u = rep(at, n), v = t)
  v <- switch(path, diagonal = t, u = t, v = rep(at, n))
  drawn <- data.frame(t = t, u = u, v = v, lower = lower_limit(u, v, grid)[, 1],
                      upper = upper_limit(u, v, grid)[, 1])
  drawn <- path_confidence(grid, drawn)
  if (!is.null(copula)) {
    values <- call_copula(copula, u, v, "copula")
    if (!is.numeric(values) || length(values) != n) {
      stop(sprintf("`copula` must return %d numbers for the %d points of the path.", n, n),
           call. = FALSE)
    }
    drawn$copula <- as.double(values)
  }
  if (is.null(col)) col <- c("#1b6ca8", "#c0392b", "#dfe7f0", "black")
  col <- rep_len(col, 4L)
  if (is.null(main)) {
    main <- switch(path, diagonal = "Along the diagonal: C(t, t)",
                   u = sprintf("Along the section u = %s: C(%s, t)", format(at), format(at)),
                   v = sprintf("Along the section v = %s: C(t, %s)", format(at), format(at)))
  }
  # Grid lines the path crosses, and the known values on the path.
  crossings <- switch(path, diagonal = sort(unique(c(known$u, known$v))),
                      u = known$v, v = known$u)
  on_path <- switch(path,
    diagonal = {
      common <- intersect(known$u, known$v)
      list(t = common, value = known$values[cbind(match(common, known$u),
                                                  match(common, known$v))])
    },
    u = if (at %in% known$u) list(t = known$v, value = known$values[match(at, known$u), ]),
    v = if (at %in% known$v) list(t = known$u, value = known$values[, match(at, known$v)]))

  op <- graphics::par(mar = c(4.2, 4.2, 3, 1), las = 1)
  on.exit(graphics::par(op))
  graphics::plot.default(NA, xlim = c(0, 1), ylim = c(0, max(drawn$upper, 0)),
                         xlab = if (is.null(xlab)) "t" else xlab,
                         ylab = if (is.null(ylab)) "C" else ylab, main = main, ...)
  graphics::abline(v = crossings, col = "grey80", lty = 3)
  graphics::polygon(c(t, rev(t)), c(drawn$lower, rev(drawn$upper)), col = col[3L],
                    border = NA)
  draw_path_confidence(drawn)
  graphics::lines(t, pmax(u + v - 1, 0), lty = 2, col = "grey45")
  graphics::lines(t, pmin(u, v), lty = 2, col = "grey45")
  graphics::lines(t, drawn$lower, col = col[1L], lwd = 2)
  graphics::lines(t, drawn$upper, col = col[2L], lwd = 2)
  if (!is.null(copula)) graphics::lines(t, drawn$copula, col = col[4L], lwd = 1.5)
  if (length(on_path$t) > 0L) graphics::points(on_path$t, on_path$value, pch = 19, cex = 0.7)
  has_copula <- !is.null(copula)
  has_points <- length(on_path$t) > 0L
  graphics::legend("topleft", bty = "n", cex = 0.85,
                   legend = c("upper bound", if (has_copula) "copula", "lower bound",
                              "Frechet-Hoeffding limits", "grid lines crossed",
                              if (has_points) "known values"),
                   col = c(col[2L], if (has_copula) col[4L], col[1L], "grey45", "grey80",
                           if (has_points) "black"),
                   lty = c(1, if (has_copula) 1, 1, 2, 3, if (has_points) NA),
                   lwd = c(2, if (has_copula) 1.5, 2, 1, 1, if (has_points) NA),
                   pch = c(NA, if (has_copula) NA, NA, NA, NA, if (has_points) 19))
  invisible(drawn)
}
