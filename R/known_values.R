#' Known values of a copula on any set
#'
#' `known_values()` takes what is known of a copula when it does not fill a
#' rectangular grid: its values at scattered points, or only lower and upper
#' values there (intervals). [value_grid()] gives the same object for a grid
#' with missing cells (`NA`) or with interval values, and [table_grid()] for
#' a cross-table with suppressed cells. [copula_bounds()],
#' [association_bounds()] and [correlation_bounds()] take it, with a fast
#' closed-form method and a sharp one among copulas.
#'
#' A point with a lower value `NA` says nothing below (the
#' Fréchet–Hoeffding limit `max(u + v - 1, 0)` stands), an upper value `NA`
#' nothing above (`min(u, v)` stands); a point with neither is left out.
#' Values are clipped to the Fréchet–Hoeffding limits at their point, and
#' several values at one point are intersected. The order in which the
#' points are listed changes nothing: they are kept sorted by `u`, then `v`.
#'
#' @section Values a copula can take:
#' The known coordinates, with the borders 0 and 1, induce a grid. Some
#' copula takes the known values exactly when some function on that grid
#' does that takes them, is 0 on the lower and left borders, has uniform
#' margins on the upper and right ones, and gives every rectangle between
#' neighbouring grid points a non-negative mass: its bilinear interpolation
#' is then such a copula. With `check = TRUE` (the default) this is decided
#' in two steps. First, a closed form: each known point bounds the value at
#' every other (see [copula_bounds()]), and two points whose values
#' contradict each other are named. Then a linear program (with the package
#' 'Rglpk') finds the least total amount by which the known values would
#' have to move for such a function to exist, with a bound from its dual
#' that proves the amount positive when it is. When no copula takes the
#' values, the error (class `"vantrelo_error_no_copula"`, a subclass of
#' `"vantrelo_error_grid"`) names a set of conflicting values that is
#' irreducible (every value in it is needed for the conflict), found by
#' dropping the values one by one, for sets of up to 60 known values (or
#' blocks of a table); for larger sets it names the values that the nearest
#' fit moves. Values off by no more than a rounding error (`1e-10` each) are
#' taken as a copula's. Without 'Rglpk', or for a set with more than 200
#' distinct coordinates in a margin, only the closed-form step runs, and the
#' object says it was not checked in full.
#'
#' @param u First coordinates of the known points, in \[0, 1\]; or, with `v`
#'   missing, a data frame with columns `u`, `v` and either `value` or
#'   `lower` and `upper` (as `as.data.frame()` of a known set gives them).
#' @param v Second coordinates, in \[0, 1\]. Arguments of length 1 are
#'   recycled.
#' @param value The known values. Give either `value` or `lower` and
#'   `upper`.
#' @param lower,upper Lower and upper values: the copula's value at each
#'   point lies in \[`lower`, `upper`\]; `NA` for a side that is not known.
#' @param check If `TRUE`, the values are checked to be values some copula
#'   takes (see above); `FALSE` skips the check.
#' @return An object of class `"known_values"`: a list with `points`, a data
#'   frame with columns `u`, `v`, `lower` and `upper` (equal for an exact
#'   value), and `cells`, `NULL` or, for a table, the grid points (borders
#'   included) and the lower and upper masses of its cells; with attributes
#'   `source` and `checked`. It has `print()`, `summary()`,
#'   `as.data.frame()` and `plot()` methods.
#' @seealso [copula_bounds()] for the bounds at any point;
#'   [value_grid_object] for the full grid.
#' @references
#' Nelsen, R. B., Quesada-Molina, J. J., Rodríguez-Lallena, J. A. and
#' Úbeda-Flores, M. (2004). Best-possible bounds on sets of bivariate
#' distribution functions. *Journal of Multivariate Analysis* 90(2), 348–358.
#' \doi{10.1016/j.jmva.2003.09.002}
#'
#' Tankov, P. (2011). Improved Fréchet bounds and model-free pricing of
#' multi-asset options. *Journal of Applied Probability* 48(2), 389–403.
#' \doi{10.1239/jap/1308662634}
#'
#' Omladič, M. and Stopar, N. (2020). Final solution to the problem of
#' relating a true copula to an imprecise copula. *Fuzzy Sets and Systems*
#' 393, 96–112. \doi{10.1016/j.fss.2019.08.004}
#' @examples
#' # Four values of a copula at scattered points.
#' known <- known_values(c(0.64, 0.56, 0.63, 0.61), c(0.19, 0.20, 0.61, 0.65),
#'                       c(0.094199, 0.073874, 0.330216, 0.339202))
#' known
#' copula_bounds(0.55, 0.47, known)
#'
#' # Values known within intervals.
#' known_values(c(0.3, 0.7), c(0.4, 0.6), lower = c(0.1, 0.4), upper = c(0.2, 0.5))
#'
#' # No copula takes these two values: C(0.5, 0.5) = 0.4 forces
#' # C(0.6, 0.6) >= 0.4, and grows by at most 0.2 from it.
#' try(known_values(c(0.5, 0.6), c(0.5, 0.6), c(0.4, 0.36)))
#' @export
known_values <- function(u, v, value = NULL, lower = NULL, upper = NULL, check = TRUE) {
  check_flag(check, "check")
  if (missing(v)) {
    columns <- known_columns(u)
  } else {
    columns <- known_arguments(u, v, value, lower, upper)
  }
  points <- known_points(columns$u, columns$v, columns$lower, columns$upper, columns$names)
  known_set_from(points, NULL, "values at scattered points", check)
}

# The columns of a data frame of known values.
known_columns <- function(data) {
  if (!is.data.frame(data) || !all(c("u", "v") %in% names(data)) ||
      !("value" %in% names(data) || any(c("lower", "upper") %in% names(data)))) {
    abort(paste0("`u` must be the first coordinates, or, with `v` missing, a data frame ",
                 "with columns `u`, `v` and `value` (or `lower` and `upper`)."))
  }
  known_arguments(data$u, data$v, data$value, data$lower, data$upper,
                  names = c("u$u", "u$v", "u$value", "u$lower", "u$upper"))
}

# The arguments of known_values(), checked and recycled to one length.
known_arguments <- function(u, v, value, lower, upper,
                            names = c("u", "v", "value", "lower", "upper")) {
  if (!is.null(value) && (!is.null(lower) || !is.null(upper))) {
    abort(sprintf("Give either `%s` or `%s` and `%s`, not both.", names[3L], names[4L],
                  names[5L]))
  }
  if (is.null(value) && is.null(lower) && is.null(upper)) {
    abort(sprintf("Give the known values: `%s`, or `%s` and `%s`.", names[3L], names[4L],
                  names[5L]))
  }
  if (!is.null(value)) lower <- upper <- value
  if (is.null(lower)) lower <- NA_real_
  if (is.null(upper)) upper <- NA_real_
  given <- list(u, v, lower, upper)
  arg <- names[c(1L, 2L, if (is.null(value)) 4:5 else c(3L, 3L))]
  for (k in seq_along(given)) {
    x <- given[[k]]
    if (!(is.numeric(x) || is.logical(x) && all(is.na(x))) || is.object(x) ||
        !is.null(dim(x)) && length(dim(x)) != 2L) {
      abort(sprintf("`%s` must be a numeric vector, not %s.", arg[k], describe_type(x)))
    }
  }
  size <- max(lengths(given))
  for (k in seq_along(given)) {
    if (!length(given[[k]]) %in% c(1L, size)) {
      abort(sprintf("`%s` must have length 1 or %d, the length of the longest argument, not %d.",
                    arg[k], size, length(given[[k]])))
    }
    given[[k]] <- rep_len(as.double(given[[k]]), size)
  }
  list(u = given[[1L]], v = given[[2L]], lower = given[[3L]], upper = given[[4L]], names = arg)
}

# The known points as a sorted data frame, each value checked and clipped
# to the Frechet-Hoeffding limits, values at one point intersected, points
# with no value left out. `names` are the arguments' names for errors.
known_points <- function(u, v, lower, upper, names = c("u", "v", "lower", "upper")) {
  for (k in 1:2) {
    x <- list(u, v)[[k]]
    bad <- which(is.na(x) | x < 0 | x > 1)
    if (length(bad) > 0L) {
      abort(sprintf("`%s` must lie in [0, 1]; `%s[%d]` is %s.", names[k], names[k], bad[1L],
                    format(x[bad[1L]])))
    }
  }
  for (k in 3:4) {
    x <- list(lower, upper)[[k - 2L]]
    bad <- which(is.infinite(x))
    if (length(bad) > 0L) {
      abort(sprintf("`%s` must hold finite values or NA; `%s[%d]` is %s.", names[k], names[k],
                    bad[1L], format(x[bad[1L]])))
    }
  }
  said <- !(is.na(lower) & is.na(upper))
  index <- which(said)
  u <- u[said]
  v <- v[said]
  low <- pmax(u + v - 1, 0)
  high <- pmin(u, v)
  lower <- lower[said]
  upper <- upper[said]
  crossed <- which(!is.na(lower) & !is.na(upper) & lower > upper + rounding)
  if (length(crossed) > 0L) {
    k <- crossed[1L]
    no_copula(sprintf("`%s[%d]` = %s is above `%s[%d]` = %s.", names[3L], index[k],
                      format(lower[k]), names[4L], index[k], format(upper[k])))
  }
  outside <- which(!is.na(lower) & lower > high + rounding | !is.na(upper) & upper < low - rounding)
  if (length(outside) > 0L) {
    k <- outside[1L]
    no_copula(sprintf(paste0("the value at (%s, %s) (point %d) lies outside the ",
                             "Frechet-Hoeffding limits [%s, %s]."),
                      format(u[k]), format(v[k]), index[k], format(low[k]), format(high[k])))
  }
  lower <- pmin(pmax(ifelse(is.na(lower), low, lower), low), high)
  # Against the lower value, not the lower limit, which rounding may carry
  # a unit in the last place past the upper one on a border.
  upper <- pmax(pmin(ifelse(is.na(upper), high, upper), high), lower)
  merged_points(u, v, lower, upper, index)
}

# Points sorted by u, then v, with the values at one point intersected.
merged_points <- function(u, v, lower, upper, index = seq_along(u)) {
  order <- order(u, v, method = "radix")
  points <- data.frame(u = u[order], v = v[order], lower = lower[order], upper = upper[order])
  index <- index[order]
  key <- paste(points$u, points$v)
  if (anyDuplicated(key)) {
    group <- match(key, unique(key))
    low <- tapply(points$lower, group, max)
    high <- tapply(points$upper, group, min)
    clash <- which(low > high + rounding)
    if (length(clash) > 0L) {
      at <- which(group == clash[1L])
      no_copula(sprintf("the values given at (%s, %s) (points %s) have no value in common.",
                        format(points$u[at[1L]]), format(points$v[at[1L]]),
                        paste(sort(index[at]), collapse = " and ")))
    }
    keep <- !duplicated(group)
    points <- points[keep, , drop = FALSE]
    points$lower <- as.vector(low)
    points$upper <- pmax(as.vector(high), points$lower)
  }
  points$upper <- pmax(points$upper, points$lower)
  rownames(points) <- NULL
  points
}

# The known set of `points` (and a table's `cells`), checked when `check`.
known_set_from <- function(points, cells, source, check) {
  known <- new_known_values(points, cells, source, FALSE)
  if (check) {
    check_known_pairs(known)
    lattice <- known_lattice(known)
    if (rglpk_available() && (lattice$nx + 1) * (lattice$ny + 1) <= largest_check) {
      check_known_program(known)
      attr(known, "checked") <- TRUE
    } else {
      attr(known, "checked") <- NA
    }
  }
  known
}

# The most lattice cells for which the check runs the program (200 distinct
# coordinates in each margin): beyond, the closed form alone.
largest_check <- 201^2

new_known_values <- function(points, cells, source, checked) {
  structure(list(points = points, cells = cells), class = "known_values", source = source,
            checked = checked)
}

# The closed-form step of the check: each point's value within the bounds
# that every other point puts on it, in chunks of the points.
check_known_pairs <- function(known) {
  p <- known$points
  n <- nrow(p)
  pos <- function(x) pmax(x, 0)
  for (rows in split(seq_len(n), ceiling(seq_len(n) / max(1L, floor(1e6 / n))))) {
    # above[i, j]: the upper bound from point j at point i, below its lower value.
    above <- outer(seq_along(rows), seq_len(n), function(i, j) {
      k <- rows[i]
      p$upper[j] + pos(p$u[k] - p$u[j]) + pos(p$v[k] - p$v[j]) < p$lower[k] - rounding
    })
    if (any(above)) {
      at <- which(above, arr.ind = TRUE)[1L, ]
      i <- rows[at[1L]]
      j <- at[2L]
      no_copula(sprintf(paste0("the value at (%s, %s), at most %s, allows at most %s at ",
                               "(%s, %s), where it is at least %s."),
                        format(p$u[j]), format(p$v[j]), format(p$upper[j]),
                        format(p$upper[j] + pos(p$u[i] - p$u[j]) + pos(p$v[i] - p$v[j])),
                        format(p$u[i]), format(p$v[i]), format(p$lower[i])))
    }
  }
  invisible()
}

# Whether a known set is a full grid of exact values (every pair of its
# distinct coordinates known, no interval, no table cells), as a value grid
# would hold them: then the value grid, else NULL.
known_as_grid <- function(known) {
  p <- known$points
  if (!is.null(known$cells) || nrow(p) == 0L || any(p$lower != p$upper)) return(NULL)
  u <- sort(unique(p$u))
  v <- sort(unique(p$v))
  if (nrow(p) != length(u) * length(v)) return(NULL)
  # Sorted by u, then v: the values fill the matrix row by row.
  values <- matrix(p$lower, length(u), length(v), byrow = TRUE)
  checked <- isTRUE(attr(known, "checked", exact = TRUE))
  new_value_grid(bind_grid(values, u, v), attr(known, "source", exact = TRUE), checked)
}
