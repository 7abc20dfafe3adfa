# The methods of a known set: print, summary, as.data.frame and plot. The
# summary reports the fast bounds on Spearman's rho, so it sits above the
# measures (R/known_values_measures.R).

#' Methods of a known set
#'
#' `print()` shows what is known (the points and their values, the first
#' and last ones of a long set), `summary()` counts it and gives the bounds
#' it puts on Spearman's rho (the fast ones), `as.data.frame()` gives the
#' points with columns `u`, `v`, `lower` and `upper` (one row per point,
#' sorted by `u`, then `v`; `known_values(as.data.frame(x))` builds the set
#' again, without a table's cells), and `plot()` draws the width of the
#' bounds over the unit square (`view = "width"`) or the band along a path
#' (`view = "path"`), as [plot_bounds()] does for a value grid, with the
#' known points marked.
#'
#' @param x,object A known set, as [known_values()] returns it.
#' @param digits The number of significant digits to print.
#' @param row.names,optional As for [as.data.frame()].
#' @param y For `plot()`, the view, `"width"` or `"path"`, as `view` of
#'   [plot_bounds()].
#' @param ... For `plot()`: `view`, `path`, `at`, `n`, `col`, `main`, `xlab`
#'   and `ylab` as for [plot_bounds()]; `method`, `"fast"` or `"sharp"`
#'   bounds (see [copula_bounds()]; the sharp ones cost a pair of programs
#'   per point drawn); and graphical parameters such as `xlim`. Unused by
#'   the other methods.
#' @return `print()` and `plot()`: `x` or what was drawn, invisibly;
#'   `summary()`: an object of class `"summary.known_values"`, a list with
#'   `points`, `exact`, `intervals`, `cells` (a table's known and suppressed
#'   cells, or `NULL`), `source`, `checked`, the ranges `u` and `v`, and
#'   `spearman_rho`, printed by its `print()` method.
#' @examples
#' known <- known_values(c(0.25, 0.5, 0.75), c(0.5, 0.25, 0.75),
#'                       lower = c(0.1, 0.1, 0.5), upper = c(0.15, 0.2, 0.6))
#' known
#' summary(known)
#' as.data.frame(known)
#' plot(known)
#' plot(known, "path")
#' @name known_values_methods
NULL

#' @rdname known_values_methods
#' @export
print.known_values <- function(x, digits = getOption("digits") - 3L, ...) {
  check_digits(digits)
  cat(known_header(x), sep = "\n")
  p <- x$points
  shown <- if (nrow(p) > 12L) c(1:5, nrow(p) - 4:0) else seq_len(nrow(p))
  low <- format(p$lower[shown], digits = digits)
  high <- format(p$upper[shown], digits = digits)
  # An interval narrower than the digits shown prints as one value.
  text <- data.frame(u = format(p$u[shown], digits = digits), v = format(p$v[shown], digits = digits),
                     value = ifelse(low == high, low, paste(low, "to", high)))
  if (nrow(p) > 0L) print(text, row.names = FALSE, right = TRUE)
  if (length(shown) < nrow(p)) {
    cat(sprintf("(%d known points, %d shown; as.data.frame() gives them all.)\n", nrow(p),
                length(shown)))
  }
  invisible(x)
}

known_header <- function(x) {
  p <- x$points
  intervals <- sum(p$lower != p$upper)
  checked <- attr(x, "checked", exact = TRUE)
  c(sprintf("Known values of a copula: %d point%s%s, %s.", nrow(p),
            if (nrow(p) == 1L) "" else "s",
            if (intervals > 0L) sprintf(" (%d within intervals)", intervals) else "",
            attr(x, "source", exact = TRUE)),
    if (isTRUE(checked)) "Checked: some copula takes these values." else if (is.na(checked)) {
      "Checked in closed form only (the full check needs the package 'Rglpk')."
    } else "Not checked to be values a copula can take.")
}

#' @rdname known_values_methods
#' @export
summary.known_values <- function(object, ...) {
  p <- object$points
  rho <- tryCatch(known_association(object)["spearman_rho", ],
                  error = function(e) c(lower = NA_real_, upper = NA_real_))
  cells <- object$cells
  structure(list(points = nrow(p), exact = sum(p$lower == p$upper),
                 intervals = sum(p$lower != p$upper),
                 cells = if (!is.null(cells)) c(known = sum(cells$lower == cells$upper),
                                                suppressed = sum(cells$lower != cells$upper)),
                 source = attr(object, "source", exact = TRUE),
                 checked = attr(object, "checked", exact = TRUE),
                 u = if (nrow(p) > 0L) range(p$u) else c(NA_real_, NA_real_),
                 v = if (nrow(p) > 0L) range(p$v) else c(NA_real_, NA_real_),
                 spearman_rho = rho),
            class = "summary.known_values")
}

#' @rdname known_values_methods
#' @export
print.summary.known_values <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_digits(digits)
  f <- function(r) paste(vapply(r, format, "", digits = digits), collapse = " to ")
  lines <- c(
    sprintf("Known values of a copula, %s: %d point%s, %d exact and %d within intervals.",
            x$source, x$points, if (x$points == 1L) "" else "s", x$exact, x$intervals),
    if (!is.null(x$cells)) sprintf("Table cells: %d known, %d suppressed or within ranges.",
                                   x$cells[["known"]], x$cells[["suppressed"]]),
    if (isTRUE(x$checked)) "Checked: some copula takes these values." else
      if (is.na(x$checked)) "Checked in closed form only." else "Not checked.",
    sprintf("Points: u from %s, v from %s.", f(x$u), f(x$v)),
    if (!anyNA(x$spearman_rho)) {
      sprintf("Spearman's rho of every copula taking them: %s (fast bounds).", f(x$spearman_rho))
    }
  )
  cat(lines, sep = "\n")
  invisible(x)
}

#' @rdname known_values_methods
#' @export
as.data.frame.known_values <- function(x, row.names = NULL, optional = FALSE, ...) {
  p <- x$points
  data.frame(u = p$u, v = p$v, lower = p$lower, upper = p$upper, row.names = row.names)
}

#' @rdname known_values_methods
#' @export
plot.known_values <- function(x, y, ...) {
  if (missing(y)) plot_known_values(x, ...) else plot_known_values(x, y, ...)
}
