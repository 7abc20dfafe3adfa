#' Picture of what a value grid says about its copula
#'
#' Draws, in base graphics on the current device, either the width of the
#' bounds over the unit square or the band between them along a path.
#'
#' * `view = "width"`: the width `upper - lower` of [copula_bounds()] as a heat
#'   map with a colour key, the grid lines dotted and the grid points marked.
#'   The width is 0 at the grid points, where the known values pin the copula
#'   down, and largest where the grid leaves it most open.
#' * `view = "path"`: the lower and upper bounds along the diagonal
#'   `C(t, t)` (`path = "diagonal"`), the anti-diagonal `C(t, 1 - t)`
#'   (`path = "antidiagonal"`, the informative one under negative
#'   dependence), the section `C(at, t)` with the first coordinate fixed
#'   (`path = "u"`) or `C(t, at)` (`path = "v"`), with the
#'   Frechet-Hoeffding limits, the grid lines that the path crosses, the
#'   known values on the path, and the curve of `copula` when it is given.
#'   The legend goes in the right margin, clear of the curves.
#'
#' The bounds are those of [copula_bounds()], so the width is never
#' negative. `plot()` of a value grid calls `plot_bounds()`.
#'
#' @section Confidence band:
#' For a grid that carries bootstrap replicates ([empirical_grid()] with
#' `replicates = B`), the path view also draws, around the band, the
#' pointwise confidence band at level `level` (95% unless asked) for the
#' range the population copula's values leave open: at each point of the
#' path, the interval of [bootstrap_intervals] from the replicates' bounds
#' there, `ci_lower` below the lower bound and `ci_upper` above the upper
#' bound (with `interval = "set"`, the confidence set for the whole range at
#' that point, `cs_lower` and `cs_upper`; `interval = "none"` draws no
#' band). It is shaded darker than the band between the bounds and edged
#' with dash-dotted lines, so that it shows in grey scale too, it has its
#' entry in the one legend, and the y-axis is chosen to hold it. It is
#' pointwise: each point's interval holds with probability `level` on its
#' own, not all of them at once. The returned data frame then has those two
#' columns as well. The width view draws no band: `level` and `interval`
#' are for the path view.
#'
#' @param grid A value grid whose corner is at least 1, so that every point
#'   of the unit square has bounds: a `"value_grid"` object, or a plain
#'   matrix in its layout, checked as [copula_bounds()] checks it.
#' @param view `"width"` or `"path"`.
#' @param path For `view = "path"`: `"diagonal"`, `"antidiagonal"`, `"u"` or
#'   `"v"`.
#' @param at The fixed coordinate of a section, in \[0, 1\].
#' @param copula Optional: a vectorised function `C(u, v)`, drawn along the
#'   path for comparison.
#' @param n The number of points along each side of the square, or of the
#'   part that `xlim` and `ylim` show (`"width"`), or along the path
#'   (`"path"`).
#' @param col For `"width"`, the colours of the heat map, lowest width first;
#'   for `"path"`, the colours of the lower bound, the upper bound, the band
#'   between them and `copula`'s curve.
#' @param main,xlab,ylab Title and axis labels; `NULL` chooses them.
#' @inheritParams interval_arguments
#' @param ... Further graphical parameters, such as `xlim`, `ylim`, `las`
#'   or `cex.main`, passed to the plotting call that draws the frame
#'   (`plot.default()` for paths, [graphics::image()] for the heat map); they
#'   override the defaults of that call.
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
#' plot_bounds(grid, "path", path = "antidiagonal", copula = clayton)
#' band <- plot_bounds(grid, "path", path = "v", at = 0.5, n = 51)
#' head(band)
#'
#' # A closer look at the lower tail, and the plot() method.
#' plot_bounds(grid, xlim = c(0, 0.4), ylim = c(0, 0.4))
#' plot(grid, "path", xlim = c(0, 0.5))
#' @export
plot_bounds <- function(grid, view = c("width", "path"),
                        path = c("diagonal", "antidiagonal", "u", "v"), at = 0.5,
                        copula = NULL,
                        n = if (view == "width") 101L else 401L, col = NULL,
                        main = NULL, xlab = NULL, ylab = NULL, level = 0.95,
                        interval = c("points", "set", "none"), ...) {
  view <- check_choice(view, "view", c("width", "path"))
  path <- check_choice(path, "path", c("diagonal", "antidiagonal", "u", "v"))
  grid <- check_grid(grid, "grid", "full")
  known <- split_grid(grid, "grid")
  check_scalar(n, "n", "a single number between 2 and 10000", function(n) n >= 2 && n <= 1e4)
  n <- as.integer(n)
  if (!is.null(copula) && !is.function(copula)) {
    abort(sprintf("`copula` must be a function C(u, v) or NULL. It is %s.",
                  describe_value(copula)))
  }
  check_colours(col)
  user <- list(...)
  for (arg in intersect(c("xlim", "ylim"), names(user))) check_limits(user[[arg]], arg, view)
  if (view == "width") {
    plot_width(grid, known, n, col, main, xlab, ylab, ...)
  } else {
    check_scalar(at, "at", "a single number in [0, 1]", function(at) at >= 0 && at <= 1)
    plot_path(grid, known, path, at, copula, n, col, main, xlab, ylab, level, interval, ...)
  }
}

# The plot() method of a value grid lives here, with what it draws, so that
# the grid class calls nothing above it; its help text is on the
# value_grid_object page.

#' @rdname value_grid_object
#' @export
plot.value_grid <- function(x, y, ...) {
  if (missing(y)) plot_bounds(x, ...) else plot_bounds(x, y, ...)
}

plot_width <- function(grid, known, n, col, main, xlab, ylab, ...) {
  # The lattice spans what is shown, so that a close look keeps its detail.
  user <- list(...)
  span <- function(lim) if (is.null(lim)) c(0, 1) else pmin(pmax(sort(lim), 0), 1)
  tu <- seq(span(user$xlim)[1L], span(user$xlim)[2L], length.out = n)
  tv <- seq(span(user$ylim)[1L], span(user$ylim)[2L], length.out = n)
  u <- rep(tu, n)
  v <- rep(tv, each = n)
  bounds <- bounds_at(u, v, grid)
  lower <- matrix(bounds[, "lower"], n, n)
  upper <- matrix(bounds[, "upper"], n, n)
  width <- upper - lower
  if (is.null(col)) col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  top <- max(width, 1e-12)
  breaks <- seq(0, top, length.out = length(col) + 1L)

  # The heat map and, to its right, the key, placed with fig rather than
  # layout() so that restoring the settings changed here restores all.
  # Only those are saved and restored: restoring every setting would reset
  # cex, which setting mfrow or mfcol changes.
  # The title goes in the outer margin, centred over the heat map and its
  # key together, so that a long one is not clipped at the device's edge.
  op <- graphics::par(fig = c(0, 0.84, 0, 1), mar = c(4.2, 4.2, 1, 1), oma = c(0, 0, 2.5, 0),
                      las = 1)
  on.exit(graphics::par(op))
  frame <- with_defaults(list(tu, tv, width, col = col, breaks = breaks),
                         list(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i",
                              xlab = if (is.null(xlab)) "u" else xlab,
                              ylab = if (is.null(ylab)) "v" else ylab),
                         list(...))
  do.call(graphics::image, frame)
  graphics::title(if (is.null(main)) "Width of the bounds, upper - lower" else main,
                  outer = TRUE, cex.main = frame$cex.main)
  graphics::abline(v = known$u, h = known$v, col = "grey35", lty = 3)
  graphics::points(rep(known$u, length(known$v)), rep(known$v, each = length(known$u)),
                   pch = 19, cex = 0.5)
  graphics::box()
  graphics::par(fig = c(0.84, 1, 0, 1), mar = c(4.2, 0.5, 1, 3.5), new = TRUE)
  key <- (breaks[-1L] + breaks[-length(breaks)]) / 2
  graphics::image(1, key, matrix(key, 1L), col = col, breaks = breaks,
                  axes = FALSE, xlab = "", ylab = "", xaxs = "i", yaxs = "i")
  graphics::axis(4)
  graphics::box()
  invisible(list(u = tu, v = tv, lower = lower, upper = upper))
}

# `level` and `interval` choose the confidence band, for a grid with replicates.
plot_path <- function(grid, known, path, at, copula, n, col, main, xlab, ylab, level,
                      interval, ...) {
  drawn <- path_bounds(grid, path, at, copula, n, level, interval)
  t <- drawn$t
  if (is.null(col)) col <- c("#1b6ca8", "#c0392b", "#dfe7f0", "black")
  col <- rep_len(col, 4L)
  if (is.null(main)) main <- path_title(path, at)
  confidence_col <- path_confidence_colours
  crossings <- path_crossings(known, path)
  on_path <- path_known_values(known, path, at)

  # The legend takes the right margin, so that it covers no curve.
  op <- graphics::par(mar = c(4.2, 4.2, 3, 10.5), las = 1)
  on.exit(graphics::par(op))
  # The limits hold the confidence band, which reaches beyond the bounds.
  top <- max(drawn$upper, drawn$ci_upper, drawn$cs_upper, 0, na.rm = TRUE)
  frame <- with_defaults(list(NA), list(xlim = c(0, 1), ylim = c(0, top),
                                        xlab = if (is.null(xlab)) "t" else xlab,
                                        ylab = if (is.null(ylab)) "C" else ylab, main = main),
                         list(...))
  do.call(graphics::plot.default, frame)
  graphics::abline(v = crossings, col = "grey80", lty = 3)
  graphics::polygon(c(t, rev(t)), c(drawn$lower, rev(drawn$upper)), col = col[3L],
                    border = NA)
  draw_path_confidence(drawn, confidence_col)
  graphics::lines(t, pmax(drawn$u + drawn$v - 1, 0), lty = 2, col = "grey45")
  graphics::lines(t, pmin(drawn$u, drawn$v), lty = 2, col = "grey45")
  graphics::lines(t, drawn$lower, col = col[1L], lwd = 2)
  graphics::lines(t, drawn$upper, col = col[2L], lwd = 2)
  if (!is.null(copula)) graphics::lines(t, drawn$copula, col = col[4L], lwd = 1.5)
  if (length(on_path$t) > 0L) graphics::points(on_path$t, on_path$value, pch = 19, cex = 0.7)
  band <- path_band(drawn)
  draw_path_legend(path_legend(col, !is.null(copula), length(on_path$t) > 0L,
                               if (!is.null(band)) level,
                               if (identical(band, "cs")) "the set" else "its points",
                               confidence_col))
  invisible(drawn)
}

# The points of the path, the bounds there (with the pointwise confidence
# band when the grid carries replicates) and `copula`'s values, as the data
# frame that plot_bounds() returns.
path_bounds <- function(grid, path, at, copula, n, level = 0.95, interval = "points") {
  t <- seq(0, 1, length.out = n)
  u <- switch(path, diagonal = t, antidiagonal = t, u = rep(at, n), v = t)
  v <- switch(path, diagonal = t, antidiagonal = 1 - t, u = t, v = rep(at, n))
  bounds <- with_replicates(grid, function(g, b) bounds_at(u, v, g), level, interval,
                            range = frechet_range(u, v))
  drawn <- data.frame(t = t, u = u, v = v, bounds)
  if (!is.null(copula)) {
    values <- call_copula(copula, u, v, "copula")
    if (!is.numeric(values) || length(values) != n) {
      abort(sprintf("`copula` must return %d numbers for the %d points of the path.", n, n))
    }
    drawn$copula <- as.double(values)
  }
  drawn
}

path_title <- function(path, at) {
  switch(path, diagonal = "Along the diagonal: C(t, t)",
         antidiagonal = "Along the anti-diagonal: C(t, 1 - t)",
         u = sprintf("Along the section u = %s: C(%s, t)", format(at), format(at)),
         v = sprintf("Along the section v = %s: C(t, %s)", format(at), format(at)))
}

# The values of t at which the path crosses a grid line.
path_crossings <- function(known, path) {
  switch(path, diagonal = sort(unique(c(known$u, known$v))),
         antidiagonal = sort(unique(c(known$u, 1 - known$v))),
         u = known$v, v = known$u)
}

# The known values on the path: the grid points it passes through, by their
# t, and the values there.
path_known_values <- function(known, path, at) {
  switch(path,
    diagonal = {
      common <- intersect(known$u, known$v)
      list(t = common, value = known$values[cbind(match(common, known$u),
                                                  match(common, known$v))])
    },
    antidiagonal = {
      # Grid points (u, v) with v = 1 - u, to rounding.
      j <- vapply(known$u, function(x) {
        hit <- which(abs(known$v - (1 - x)) <= 1e-12)
        if (length(hit) == 0L) NA_integer_ else hit[1L]
      }, integer(1))
      i <- which(!is.na(j))
      list(t = known$u[i], value = known$values[cbind(i, j[i])])
    },
    u = if (at %in% known$u) list(t = known$v, value = known$values[match(at, known$u), ]),
    v = if (at %in% known$v) list(t = known$u, value = known$values[, match(at, known$v)]))
}

# The legend of the path view as a table, one row per entry drawn: lines,
# points and, for the two bands, filled boxes. `level` is that of the
# confidence band, NULL when there is none, and `covering` what it covers.
path_legend <- function(col, has_copula, has_points, level = NULL, covering = "its points",
                        confidence_col = path_confidence_colours) {
  entries <- data.frame(
    legend = c("upper bound", "copula", "lower bound", "between the bounds",
               if (is.null(level)) "" else
                 sprintf("%s%% confidence band\n(pointwise, %s)", format(100 * level), covering),
               "Frechet-Hoeffding limits", "grid lines crossed", "known values"),
    col = c(col[2L], col[4L], col[1L], NA, confidence_col[["line"]], "grey45", "grey80",
            "black"),
    lty = c(1, 1, 1, NA, 4, 2, 3, NA), lwd = c(2, 1.5, 2, NA, 1, 1, 1, NA),
    pch = c(NA, NA, NA, NA, NA, NA, NA, 19),
    fill = c(NA, NA, NA, col[3L], confidence_col[["fill"]], NA, NA, NA),
    stringsAsFactors = FALSE)
  entries[c(TRUE, has_copula, TRUE, TRUE, !is.null(level), TRUE, TRUE, has_points), ,
          drop = FALSE]
}

# Draws the legend table in the right margin, from the top of the plot.
draw_path_legend <- function(entries) {
  graphics::legend(graphics::par("usr")[2L], graphics::par("usr")[4L], xpd = TRUE,
                   bty = "n", cex = 0.8, legend = entries$legend, col = entries$col,
                   lty = entries$lty, lwd = entries$lwd, pch = entries$pch,
                   fill = entries$fill, border = ifelse(is.na(entries$fill), NA, "grey40"),
                   y.intersp = 1.2)
}

# Colours, when given: a non-empty vector that grDevices can read.
check_colours <- function(col) {
  if (is.null(col)) return(invisible())
  if (length(col) == 0L || anyNA(col) || !(is.character(col) || is.numeric(col))) {
    abort(sprintf(paste0("`col` must be a non-empty vector of colours, such as ",
                         "c(\"navy\", \"firebrick\"), or NULL for the default ones; ",
                         "it is %s."), describe_value(col)))
  }
  known <- vapply(col, function(one) {
    !inherits(tryCatch(grDevices::col2rgb(one), error = identity), "error")
  }, logical(1))
  if (!all(known)) {
    abort(sprintf("`col` must hold colours; %s is none (see colors()).",
                  encodeString(as.character(col[!known][1L]), quote = "\"")))
  }
}

# Limits of the picture: two different numbers, which for the width view
# must overlap the unit square, where the bounds are.
check_limits <- function(lim, arg, view) {
  if (!is.numeric(lim) || length(lim) != 2L || anyNA(lim) || lim[1L] == lim[2L]) {
    abort(sprintf("`%s` must be two different numbers, such as c(0, 0.5); it is %s.",
                  arg, describe_value(lim)))
  }
  if (view == "width" && (max(lim) <= 0 || min(lim) >= 1)) {
    abort(sprintf(paste0("`%s` = c(%s) shows none of the unit square, where the bounds ",
                         "are; give limits within [0, 1], such as c(0, 0.5)."),
                  arg, paste(format(lim), collapse = ", ")))
  }
}

# The arguments of a plotting call: the fixed ones, then the defaults, each
# of which a user's graphical parameter of the same name replaces.
with_defaults <- function(fixed, defaults, user) {
  c(fixed, defaults[setdiff(names(defaults), names(user))], user)
}
