# The measures of a list of value grids, one per value of a grouping
# variable (see table_grid()): each grid's bounds by the generic's own method.

#' @export
correlation_bounds.value_grid_list <- function(grid, margins = NULL, ...) {
  bounds <- lapply(grid, function(one) correlation_bounds(one, margins, ...))
  out <- do.call(rbind, bounds)
  rownames(out) <- names(grid)
  out
}

#' @export
association_bounds.value_grid_list <- function(grid, ...) {
  lapply(unclass(grid), function(one) association_bounds(one, ...))
}
