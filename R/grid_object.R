#' The value grid object
#'
#' [value_grid()], [empirical_grid()] and the other grid builders return a
#' value grid: the numeric matrix that [copula_bounds()] and [lower_limit()]
#' read (the known values in the data cells, the first-coordinate grid points
#' in the last column, the second-coordinate grid points in the last row and
#' the corner where the two meet), with class `"value_grid"` and a note of
#' where the values came from and whether they were checked to be a
#' copula's; a grid from a sample may carry bootstrap replicates as well. It
#' still works wherever the bare matrix does; `as.matrix()` drops the class
#' and the notes.
#'
#' `grid_points()` gives the grid points of both margins, `grid_values()`
#' the known values as a matrix labelled by them, `as.data.frame()` the same
#' in long form, one row per grid point.
#'
#' @section What a value grid promises:
#' The class claims what was true when the grid was built: that its layout
#' is sound, that its values were (or were not) checked to be a copula's,
#' and that its replicates are grids of the same sample. An operation that
#' changes its values or its layout cannot keep those claims, so it returns
#' the bare matrix, without class, notes or replicates: replacing elements
#' (`grid[i, j] <- x`, and so `replace()`, `diag<-`, `is.na<-`), subsetting
#' (`grid[i, j]`), arithmetic and comparison (`grid + 0.1`, `grid > 0.5`),
#' `round()`, `signif()` and the other functions of the `Math` group, `t()`,
#' and setting `dim()` or `dimnames()`. The functions of the package check a
#' bare matrix in full before using it, so a change that leaves values no
#' copula takes is refused there, and one that leaves a copula's values is
#' bounded as such. To keep a changed grid as a value grid, build it again
#' with [value_grid()], which checks it.
#'
#' @param x A value grid, or, for `grid_points()` and `grid_values()`, a
#'   plain matrix of the same layout.
#' @param digits The number of significant digits to print, a whole number
#'   from 1 to 22.
#' @param object A value grid.
#' @param row.names,optional As for [as.data.frame()]: row names of the
#'   result, or `NULL`; `optional` is unused.
#' @param ... Passed on by the methods; unused.
#' @param y For `plot()`, the view, as `view` of [plot_bounds()]:
#'   `plot(grid, "path")` is `plot_bounds(grid, "path")`.
#' @details `plot()` draws the grid's bounds with [plot_bounds()], to which
#'   its further arguments go.
#' @return `grid_points()`: a list with the grid points `u` and `v`.
#'   `grid_values()`: the `length(u)` x `length(v)` matrix of known values,
#'   with the grid points as its dimnames. `as.matrix()`: the bare matrix.
#'   `as.data.frame()`: a data frame with columns `u`, `v` and `value`, one
#'   row per grid point, `u` varying fastest. `summary()`: an object of class
#'   `"summary.value_grid"`, a list with `size` (grid points in each margin),
#'   `source`, `checked`, `replicates` (their number, 0 for none), `corner`,
#'   the ranges `u`, `v` and `values`, and `spearman_rho`, the bounds that
#'   the known values put on Spearman's rho (the grid's own estimate, without
#'   intervals; `NA` for a grid whose corner is below 1), printed by its
#'   `print()` method.
#' @examples
#' q <- c(0.25, 0.5, 0.75)
#' grid <- value_grid(q, q, function(u, v) u * v)
#' grid
#' summary(grid)
#' grid_points(grid)
#' grid_values(grid)["0.5", "0.75"]
#' as.data.frame(grid)
#' as.matrix(grid)
#'
#' # A changed grid is a bare matrix, checked again where it is used.
#' changed <- grid
#' changed[2, 2] <- 0.45
#' class(changed)
#' try(copula_bounds(0.5, 0.5, changed))
#'
#' # A large grid prints its corners.
#' empirical_grid(faithful, u = (1:99) / 100)
#' @name value_grid_object
NULL

#' @rdname value_grid_object
#' @export
grid_points <- function(x) {
  layout <- split_grid(x, "x")
  list(u = layout$u, v = layout$v)
}

#' @rdname value_grid_object
#' @export
grid_values <- function(x) {
  layout <- split_grid(x, "x")
  values <- layout$values
  dimnames(values) <- list(u = format_points(layout$u), v = format_points(layout$v))
  values
}

#' @rdname value_grid_object
#' @export
as.matrix.value_grid <- function(x, ...) {
  attributes(x) <- list(dim = dim(x))
  x
}

#' @rdname value_grid_object
#' @export
print.value_grid <- function(x, digits = getOption("digits") - 3L, ...) {
  # Checked before anything is printed.
  check_digits(digits)
  layout <- split_grid(x, "x")
  cat(grid_header(x, layout), "\n", sep = "")
  print_values(grid_values(x), digits)
  invisible(x)
}

check_digits <- function(digits) {
  check_scalar(digits, "digits", "a whole number from 1 to 22",
               function(d) d >= 1 && d <= 22 && d == round(d))
}

# A values matrix in full when it is small; otherwise, as print.ecdf() does
# for a long function, its first and last rows and columns, with the number
# left out said.
print_values <- function(values, digits, shown = 3L) {
  m <- nrow(values)
  n <- ncol(values)
  limit <- 2L * shown + 2L
  if (m <= limit && n <= limit) {
    print(values, digits = digits)
    return(invisible())
  }
  keep <- function(k) if (k <= limit) seq_len(k) else c(seq_len(shown), k - rev(seq_len(shown)) + 1L)
  rows <- keep(m)
  cols <- keep(n)
  # Column by column, as print() formats a matrix.
  text <- vapply(cols, function(j) format(values[rows, j], digits = digits),
                 character(length(rows)))
  text <- matrix(text, length(rows), length(cols))
  gap <- function(text, at, along) {
    if (along == 1L) rbind(text[seq_len(at), , drop = FALSE], "...",
                           text[-seq_len(at), , drop = FALSE])
    else cbind(text[, seq_len(at), drop = FALSE], "...", text[, -seq_len(at), drop = FALSE])
  }
  labels <- dimnames(values)
  row_labels <- labels[[1L]][rows]
  col_labels <- labels[[2L]][cols]
  if (m > limit) {
    text <- gap(text, shown, 1L)
    row_labels <- c(row_labels[seq_len(shown)], "...", row_labels[-seq_len(shown)])
  }
  if (n > limit) {
    text <- gap(text, shown, 2L)
    col_labels <- c(col_labels[seq_len(shown)], "...", col_labels[-seq_len(shown)])
  }
  dimnames(text) <- stats::setNames(list(row_labels, col_labels), names(labels))
  print(text, quote = FALSE, right = TRUE)
  cat(sprintf("(%d x %d known values, %d shown; grid_values() gives them all.)\n",
              m, n, length(rows) * length(cols)))
  invisible()
}

grid_header <- function(x, layout) {
  source <- attr(x, "source", exact = TRUE)
  checked <- attr(x, "checked", exact = TRUE)
  lines <- sprintf("A value grid: %d x %d grid points%s, corner %s.",
                   length(layout$u), length(layout$v),
                   if (is.null(source)) "" else paste0(", ", source),
                   format(layout$corner))
  lines <- c(lines, if (isTRUE(checked)) {
    "Checked: a copula takes these values."
  } else {
    "Not checked to be values a copula can take."
  })
  replicates <- attr(x, "replicates", exact = TRUE)
  if (!is.null(replicates)) {
    lines <- c(lines, sprintf(paste0("Carries %d bootstrap replicates: bounds computed ",
                                     "from it come with confidence intervals."),
                              length(replicates)))
  }
  paste(lines, collapse = "\n")
}

format_points <- function(x) as.character(signif(x, 4L))

#' @rdname value_grid_object
#' @export
as.data.frame.value_grid <- function(x, row.names = NULL, optional = FALSE, ...) {
  layout <- split_grid(x, "x")
  m <- length(layout$u)
  n <- length(layout$v)
  data.frame(u = rep(layout$u, n), v = rep(layout$v, each = m),
             value = as.vector(layout$values), row.names = row.names)
}

# The class claims only what it can keep (see ?value_grid_object): what
# changes values or layout gives the bare matrix.

#' @export
`[.value_grid` <- function(x, ...) {
  # Subsetting without copying the grid first; even x[] keeps no note.
  bare(NextMethod())
}

# A subset with its dimensions and dimnames only.
bare <- function(x) {
  dims <- dim(x)
  names <- dimnames(x)
  attributes(x) <- NULL
  dim(x) <- dims
  dimnames(x) <- names
  x
}

#' @export
`[<-.value_grid` <- function(x, ..., value) {
  x <- as.matrix(x)
  x[...] <- value
  x
}

#' @export
`[[<-.value_grid` <- function(x, ..., value) {
  x <- as.matrix(x)
  x[[...]] <- value
  x
}

#' @export
Ops.value_grid <- function(e1, e2) {
  if (inherits(e1, "value_grid")) e1 <- as.matrix(e1)
  if (!missing(e2) && inherits(e2, "value_grid")) e2 <- as.matrix(e2)
  if (missing(e2)) get(.Generic)(e1) else get(.Generic)(e1, e2)
}

#' @export
Math.value_grid <- function(x, ...) {
  get(.Generic)(as.matrix(x), ...)
}

#' @export
t.value_grid <- function(x) {
  t(as.matrix(x))
}

#' @export
`dim<-.value_grid` <- function(x, value) {
  x <- as.matrix(x)
  dim(x) <- value
  x
}

#' @export
`dimnames<-.value_grid` <- function(x, value) {
  x <- as.matrix(x)
  dimnames(x) <- value
  x
}
