# The measures of a list of value grids, one per value of a grouping
# variable (see table_grid()): each grid's bounds by the generic's own method.

#' @export
correlation_bounds.value_grid_list <- function(x, margins = NULL, ...) {
  bounds <- lapply(x, function(one) correlation_bounds(one, margins, ...))
  out <- do.call(rbind, bounds)
  rownames(out) <- names(x)
  out
}

#' @export
association_bounds.value_grid_list <- function(x, ...) {
  lapply(unclass(x), function(one) association_bounds(one, ...))
}
