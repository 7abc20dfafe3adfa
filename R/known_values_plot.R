# The pictures of a known set, as plot_bounds() draws them for a value grid:
# the width of the bounds over the unit square, or the band along a path,
# with the known points marked.

plot_known_values <- function(x, view = c("width", "path"),
                              path = c("diagonal", "antidiagonal", "u", "v"), at = 0.5,
                              method = c("fast", "sharp"),
                              n = if (view == "width") 101L else 401L, col = NULL,
                              main = NULL, xlab = NULL, ylab = NULL, ...) {
  view <- check_choice(view, "view", c("width", "path"))
  path <- check_choice(path, "path", c("diagonal", "antidiagonal", "u", "v"))
  method <- check_choice(method, "method", c("fast", "sharp"))
  check_scalar(n, "n", "a single number between 2 and 10000", function(n) n >= 2 && n <= 1e4)
  check_scalar(at, "at", "a single number in [0, 1]", function(at) at >= 0 && at <= 1)
  check_colours(col)
  n <- as.integer(n)
  user <- list(...)
  for (arg in intersect(c("xlim", "ylim"), names(user))) check_limits(user[[arg]], arg, view)
  bounds <- function(u, v) copula_bounds(u, v, x, method = method)
  p <- x$points
  if (view == "width") {
    span <- function(lim) if (is.null(lim)) c(0, 1) else pmin(pmax(sort(lim), 0), 1)
    tu <- seq(span(user$xlim)[1L], span(user$xlim)[2L], length.out = n)
    tv <- seq(span(user$ylim)[1L], span(user$ylim)[2L], length.out = n)
    b <- bounds(rep(tu, n), rep(tv, each = n))
    lower <- matrix(b[, "lower"], n, n)
    upper <- matrix(b[, "upper"], n, n)
    if (is.null(col)) col <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
    breaks <- seq(0, max(upper - lower, 1e-12), length.out = length(col) + 1L)
    op <- graphics::par(mar = c(4.2, 4.2, 3, 1), las = 1)
    on.exit(graphics::par(op))
    frame <- with_defaults(list(tu, tv, upper - lower, col = col, breaks = breaks),
                           list(xlim = c(0, 1), ylim = c(0, 1), xaxs = "i", yaxs = "i",
                                xlab = if (is.null(xlab)) "u" else xlab,
                                ylab = if (is.null(ylab)) "v" else ylab,
                                main = if (is.null(main)) "Width of the bounds, upper - lower" else main),
                           user)
    do.call(graphics::image, frame)
    graphics::points(p$u, p$v, pch = ifelse(p$lower == p$upper, 19, 1), cex = 0.7)
    graphics::box()
    return(invisible(list(u = tu, v = tv, lower = lower, upper = upper)))
  }
  t <- seq(0, 1, length.out = n)
  u <- switch(path, diagonal = t, antidiagonal = t, u = rep(at, n), v = t)
  v <- switch(path, diagonal = t, antidiagonal = 1 - t, u = t, v = rep(at, n))
  b <- bounds(u, v)
  drawn <- data.frame(t = t, u = u, v = v, lower = b[, "lower"], upper = b[, "upper"])
  if (is.null(col)) col <- c("#1b6ca8", "#c0392b", "#dfe7f0")
  col <- rep_len(col, 3L)
  op <- graphics::par(mar = c(4.2, 4.2, 3, 1), las = 1)
  on.exit(graphics::par(op))
  frame <- with_defaults(list(NA), list(xlim = c(0, 1), ylim = c(0, max(drawn$upper, 0)),
                                        xlab = if (is.null(xlab)) "t" else xlab,
                                        ylab = if (is.null(ylab)) "C" else ylab,
                                        main = if (is.null(main)) path_title(path, at) else main),
                         user)
  do.call(graphics::plot.default, frame)
  graphics::polygon(c(t, rev(t)), c(drawn$lower, rev(drawn$upper)), col = col[3L], border = NA)
  graphics::lines(t, pmax(u + v - 1, 0), lty = 2, col = "grey45")
  graphics::lines(t, pmin(u, v), lty = 2, col = "grey45")
  graphics::lines(t, drawn$lower, col = col[1L], lwd = 2)
  graphics::lines(t, drawn$upper, col = col[2L], lwd = 2)
  invisible(drawn)
}
