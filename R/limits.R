#' Bounds for a copula known on a grid: the low-level form
#'
#' `lower_limit()` and `upper_limit()` give, at each query point
#' `(u[i], v[i])`, the tightest lower and upper bound for the value there of a
#' copula whose values are known at the points of a rectangular grid. They
#' return exactly what the package's compiled routines return and check
#' nothing, for code that relies on that behaviour; for everyday use,
#' [copula_bounds()] gives both bounds in one call, checks its input, passes
#' `NA` through and recycles a single coordinate.
#'
#' The value grid is a numeric matrix. Its last column holds the
#' first-coordinate grid points, its last row the second-coordinate grid
#' points, and its other elements the known values: element `[i, j]` is the
#' value at the grid point `(grid[i, ncol(grid)], grid[nrow(grid), j])`. The
#' bottom-right corner closes both margins; with 1 there, every query
#' coordinate up to 1 finds its neighbours. [value_grid()] builds such a
#' matrix.
#'
#' For a query point the known values at the (up to four) neighbouring grid
#' points each imply both a lower and an upper bound, since a copula is
#' non-decreasing in each coordinate and grows by at most the growth of
#' either coordinate: the value at a grid point `(x, y)` gives the lower
#' bound `value - pos(x - u) - pos(y - v)` and the upper bound
#' `value + pos(u - x) + pos(v - y)`, with `pos(d) = max(d, 0)`. (A grid
#' point above and to the right of the query point lowers its value by the
#' distance for the lower bound and keeps it for the upper bound; one below
#' and to the left does the opposite.) The tightest of these is combined
#' with the Frechet-Hoeffding limits, `max(u + v - 1, 0)` below and
#' `min(u, v)` above.
#'
#' The first grid point not below a coordinate is searched in position order,
#' so margins are best given in ascending order; `NA` and `NaN` grid points
#' never match. Nothing checks that the known values are a copula's: on
#' values that are not, the lower bound can come out above the upper bound.
#'
#' @param u First coordinates of the query points, a numeric vector (logical,
#'   integer, double, complex or raw); its length is the number of points.
#' @param v Second coordinates, at least as long as `u`; further entries are
#'   ignored.
#' @param grid The value grid, a numeric matrix as described above.
#' @return A `length(u)` x 1 double matrix of bounds.
#'
#'   A call fails with an error of class `"std::out_of_range"` when `v` is
#'   shorter than `u`, when a coordinate is `NA`, `NaN` or above every grid
#'   point of its margin (the corner included), or when the grid has fewer
#'   than two rows or two columns. Before the error, the message is also
#'   written to R's error console, even when the error is caught.
#' @examples
#' grid <- value_grid(c(0.25, 0.5, 0.75), c(0.25, 0.5, 0.75),
#'                    function(u, v) u * v)
#' u <- c(0.1, 0.3, 0.6, 0.9)
#' v <- c(0.2, 0.6, 0.4, 0.95)
#' cbind(lower = lower_limit(u, v, grid)[, 1], true = u * v,
#'       upper = upper_limit(u, v, grid)[, 1])
#'
#' # The same with the front door.
#' copula_bounds(u, v, grid)
#' @name limits
NULL

# Both functions call their routine with .Call() themselves rather than
# through lower_limit_cpp() and upper_limit_cpp(), which Rcpp generates in
# R/RcppExports.R: a failure of the routine names the innermost R call, and
# through the wrapper that would be the wrapper's, not the user's
# lower_limit(u, v, grid); nor does a call from integrate() pay for a second
# frame. Rcpp generates no R wrapper only for a source file that declares
# a C++ interface, which would register a third routine.

#' @rdname limits
#' @export
lower_limit <- function(u, v, grid) {
  # One cheap test keeps single-point calls, as from integrate(), fast.
  if (is.complex(u) || is.complex(v) || is.complex(grid) ||
      length(u) > max_count || length(v) > max_count || length(grid) > max_count) {
    check_counts(u, v, grid)
    u <- without_complex(u)
    v <- without_complex(v)
    grid <- without_complex(grid)
  }
  .Call(`_vantrelo_lower_limit_cpp`, u, v, grid)
}

#' @rdname limits
#' @export
upper_limit <- function(u, v, grid) {
  # One cheap test keeps single-point calls, as from integrate(), fast.
  if (is.complex(u) || is.complex(v) || is.complex(grid) ||
      length(u) > max_count || length(v) > max_count || length(grid) > max_count) {
    check_counts(u, v, grid)
    u <- without_complex(u)
    v <- without_complex(v)
    grid <- without_complex(grid)
  }
  .Call(`_vantrelo_upper_limit_cpp`, u, v, grid)
}
