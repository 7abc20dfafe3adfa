# The measures of association and the correlation from a known set. The
# fast bounds are, inside each cell of the grid that the known coordinates
# induce, the maximum (lower) or minimum (upper) of four affine pieces with
# gradients in {0, 1}^2, as a value grid's bounds are (R/grid_cells.R): so
# the same exact integrals apply. The sharp method adds values attained by
# copulas that take the known values, from the programs' solutions.

# A known set carries no replicates: `level` and `interval`, which a caller
# may pass on, change nothing; any other argument is refused.
known_arguments_only <- function(...) {
  dots <- list(...)
  extra <- setdiff(if (is.null(names(dots))) rep("", length(dots)) else names(dots),
                   c("level", "interval"))
  if (length(extra) > 0L) {
    abort(if (extra[1L] == "") {
      "A known set takes `method` (and `margins` for the correlation), and no unnamed argument."
    } else {
      sprintf("`%s` is no argument for a known set.", extra[1L])
    })
  }
}

# Kendall's tau from the range of Spearman's rho, by Daniels' inequality
# |3 tau - 2 rho| <= 1, which holds for every copula.
daniels_tau <- function(rho) {
  pmin(pmax(c((2 * rho[1L] - 1) / 3, (2 * rho[2L] + 1) / 3), -1), 1)
}

# The cells of the grid induced by the known coordinates, the borders
# included, in the form of grid_cells(): the constants of the pieces of the
# fast bounds in each cell. Each group of known points (by which side of
# the cell they lie on in each coordinate) gives one piece, the largest (or
# smallest) constant of the group, found by running maxima (minima) over
# the grid in the two directions. The four corners of the square, with
# their values 0, 0, 0 and 1, give the Frechet-Hoeffding limits.
known_cells <- function(known) {
  p <- known$points
  lattice <- known_lattice(known)
  xs <- lattice$xs
  ys <- lattice$ys
  a <- c(p$u, 0, 0, 1, 1)
  b <- c(p$v, 0, 1, 0, 1)
  lo <- c(p$lower, 0, 0, 0, 1)
  hi <- c(p$upper, 0, 0, 0, 1)
  ia <- match(a, xs)
  ib <- match(b, ys)
  size <- c(length(xs), length(ys))
  # The running extreme of values placed at (ia, ib), from the low (TRUE) or
  # high (FALSE) end of each coordinate.
  running <- function(values, largest, from_low_u, from_low_v) {
    m <- matrix(if (largest) -Inf else Inf, size[1L], size[2L])
    best <- if (largest) max else min
    cells <- tapply(values, list(factor(ia, seq_len(size[1L])), factor(ib, seq_len(size[2L]))), best)
    m[!is.na(cells)] <- cells[!is.na(cells)]
    f <- if (largest) cummax else cummin
    along <- function(x, low) if (low) f(x) else rev(f(rev(x)))
    m <- matrix(apply(m, 2L, along, low = from_low_u), size[1L], size[2L])
    t(matrix(apply(m, 1L, along, low = from_low_v), size[2L], size[1L]))
  }
  i <- rep(seq_len(size[1L] - 1L), size[2L] - 1L)
  j <- rep(seq_len(size[2L] - 1L), each = size[1L] - 1L)
  at <- function(m, di, dj) m[cbind(i + di, j + dj)]
  left <- xs[i]
  bottom <- ys[j]
  lower <- cbind(at(running(lo, TRUE, TRUE, TRUE), 0L, 0L),
                 at(running(lo - a, TRUE, FALSE, TRUE), 1L, 0L) + left,
                 at(running(lo - b, TRUE, TRUE, FALSE), 0L, 1L) + bottom,
                 at(running(lo - a - b, TRUE, FALSE, FALSE), 1L, 1L) + left + bottom)
  upper <- cbind(at(running(hi, FALSE, FALSE, FALSE), 1L, 1L),
                 at(running(hi - a, FALSE, TRUE, FALSE), 0L, 1L) + left,
                 at(running(hi - b, FALSE, FALSE, TRUE), 1L, 0L) + bottom,
                 at(running(hi - a - b, FALSE, TRUE, TRUE), 0L, 0L) + left + bottom)
  list(u = list(xs), v = list(ys), left = left, bottom = bottom, width = xs[i + 1L] - left,
       height = ys[j + 1L] - bottom, lower = lower, upper = upper,
       grid = rep(1L, length(i)), first = 1L)
}

# The fast bounds on the four measures from a known set, a 4 x 2 matrix as
# association_bounds() gives it: rho and gamma integrate the fast pointwise
# bounds, beta is their value at (1/2, 1/2), tau comes from rho by Daniels'
# inequality.
known_association <- function(known, beta = NULL) {
  cells <- known_cells(known)
  w <- cells$width
  h <- cells$height
  rho <- c(12 * sum(cell_integrals(cells$lower, w, h)) - 3,
           -12 * sum(cell_integrals(flip_upper(cells$upper, w, h), w, h)) - 3)
  gamma <- 4 * (path_integrals(cells, diagonal = TRUE) +
                  path_integrals(cells, diagonal = FALSE)) - 2
  if (is.null(beta)) {
    half <- known_fast_bounds(0.5, 0.5, known)
    beta <- 4 * c(half$lower, half$upper) - 1
  }
  rho <- bounds_in_range(rho, -1, 1)
  out <- rbind(spearman_rho = rho, gini_gamma = bounds_in_range(c(gamma), -1, 1),
               blomqvist_beta = bounds_in_range(beta, -1, 1),
               kendall_tau = daniels_tau(rho))
  colnames(out) <- c("lower", "upper")
  out
}

#' @rdname association_bounds
#' @param method For a known set ([known_values()]): `"fast"` or `"sharp"`;
#'   see "From a known set".
#' @section From a known set:
#' For a known set that is no full grid ([known_values()], [value_grid()]
#' with missing or interval values, [table_grid()] with suppressed cells),
#' the fast method integrates the fast pointwise bounds of
#' [copula_bounds()] exactly, as for a grid: every copula that takes the
#' known values lies between them, so Spearman's rho and Gini's gamma,
#' integrals of the copula, lie between the integrals of the bounds, and
#' Blomqvist's beta between the bounds at (1/2, 1/2). These ranges are
#' proven but need not be attained: the fast bounds need not be copulas.
#' Kendall's tau is not monotone in a function that is no copula; its range
#' rests on Daniels' inequality \eqn{|3\tau - 2\rho_S| \le 1}{|3 tau - 2 rho| <= 1}
#' applied to the range of rho, a wide one.
#'
#' `method = "sharp"` keeps those ranges as `lower` and `upper` (for beta
#' it takes the sharp bounds at (1/2, 1/2), which are exact) and adds
#' `lower_attained` and `upper_attained`, values of the measures attained by
#' copulas that take the known values (up to the solver's tolerance): two
#' programs choose the values at the induced lattice that make the
#' checkerboard copula's integral largest and smallest, and the pointwise
#' bounds of each of the two full grids (copulas taking the known values)
#' give the measures. The true range lies between the attained values and
#' the outer bounds. It is not found by one linear program: a measure's
#' range over the copulas is not linear in the lattice's cell masses (a
#' single known value C(1/2, 1/2) = 1/4 fixes every cell mass of its 2 x 2
#' grid, yet Spearman's rho ranges over \[-0.8125, 0.8125\]).
#' @export
association_bounds.known_values <- function(x, method = c("fast", "sharp"), ...) {
  grid <- x
  known_arguments_only(...)
  method <- check_choice(method, "method", c("fast", "sharp"))
  full <- known_as_grid(grid)
  if (!is.null(full)) {
    bounds <- association_bounds(full, interval = "none")
    return(if (method == "sharp") cbind(bounds, lower_attained = bounds[, 1L],
                                        upper_attained = bounds[, 2L]) else bounds)
  }
  if (method == "fast") return(known_association(grid))
  require_solver()
  half <- known_sharp_bounds(0.5, 0.5, grid, known_fast_bounds(0.5, 0.5, grid))
  bounds <- known_association(grid, beta = 4 * c(half$lower, half$upper) - 1)
  grids <- attaining_grids(grid, function(lattice) {
    cell_centres(lattice, function(t) 1 - t, function(t) 1 - t)
  })
  measures <- lapply(grids, association_of_grid)
  attained <- attained_range(measures, bounds)
  attained["blomqvist_beta", ] <- 4 * c(half$lower_attained, half$upper_attained) - 1
  cbind(bounds, lower_attained = attained[, 1L], upper_attained = attained[, 2L])
}

#' @rdname correlation_bounds
#' @param method For a known set ([known_values()]): `"fast"` integrates the
#'   fast pointwise bounds (proven, by Hoeffding's identity, which is
#'   increasing in the copula point by point); `"sharp"` adds
#'   `lower_attained` and `upper_attained`, correlations attained by copulas
#'   that take the known values (see [association_bounds()], "From a known
#'   set"). Standard normal margins by default.
#' @export
correlation_bounds.known_values <- function(x, margins = NULL, method = c("fast", "sharp"),
                                            ...) {
  grid <- x
  env <- parent.frame()
  known_arguments_only(...)
  method <- check_choice(method, "method", c("fast", "sharp"))
  margins <- correlation_margins(if (is.null(margins)) "norm" else margins, env)
  full <- known_as_grid(grid)
  if (!is.null(full)) {
    bounds <- correlation_of_grid(full, margins)
  } else {
    cells <- known_cells(grid)
    x <- margins$standard[[1L]]
    y <- margins$standard[[2L]]
    bounds <- matrix(bounds_in_range(c(product_moment(cells, cells$lower, TRUE, x, y),
                                       product_moment(cells, cells$upper, FALSE, x, y)), -1, 1),
                     1L, dimnames = list("pearson", c("lower", "upper")))
  }
  if (method == "fast") return(bounds)
  if (!is.null(full)) return(cbind(bounds, lower_attained = bounds[, 1L],
                                   upper_attained = bounds[, 2L]))
  require_solver()
  grids <- attaining_grids(grid, function(lattice) {
    cell_centres(lattice, margins$standard[[1L]]$q, margins$standard[[2L]]$q)
  })
  attained <- attained_range(lapply(grids, correlation_of_grid, margins = margins), bounds)
  cbind(bounds, lower_attained = attained[, 1L], upper_attained = attained[, 2L])
}

# The weight of each lattice cell (in column-major order):
# f at the centre of its first coordinate times g at the centre of its
# second, a linear stand-in for a measure of the checkerboard copula.
cell_centres <- function(lattice, f, g) {
  centre <- function(t) (t[-1L] + t[-length(t)]) / 2
  c(outer(f(centre(lattice$xs)), g(centre(lattice$ys))))
}

# Two full grids of values that copulas taking the known values take: the
# solutions of the programs that make the sum of the cells' masses times
# `weights(lattice)` largest and smallest. A program the solver fails on
# gives no grid.
attaining_grids <- function(known, weights) {
  lattice <- known_lattice(known)
  program <- known_program(known, lattice)
  objective <- weights(lattice)
  grids <- lapply(c(TRUE, FALSE), function(maximum) {
    solved <- known_solve(program$rows, objective, program$lower, program$upper, maximum)
    if (is.null(solved)) return(NULL)
    values <- lattice_values(lattice, solved$solution)
    values <- pmin(pmax(values, pmax(outer(lattice$x, lattice$y, `+`) - 1, 0)),
                   outer(lattice$x, lattice$y, pmin))
    new_value_grid(bind_grid(values, lattice$x, lattice$y),
                   "a copula taking the known values", TRUE)
  })
  grids[!vapply(grids, is.null, logical(1))]
}

# The smallest and largest of the measures of the attaining grids' pointwise
# bounds (each a copula taking the known values), within the outer bounds;
# NA where no grid was found.
attained_range <- function(measures, bounds) {
  if (length(measures) == 0L) return(matrix(NA_real_, nrow(bounds), 2L))
  all <- do.call(cbind, measures)
  low <- pmax(apply(all, 1L, min), bounds[, 1L])
  high <- pmin(apply(all, 1L, max), bounds[, 2L])
  cbind(pmin(low, high), high)
}
