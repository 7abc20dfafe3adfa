#' Pairwise value grids of a sample of d risks
#'
#' The value grids of the empirical checkerboard copulas of every pair of
#' columns of a sample, at grid points shared by each coordinate, for
#' [portfolio_quantile_bounds()] and [portfolio_shortfall_bounds()]: the
#' dependence information that bounds a portfolio tighter than its margins
#' alone. Each grid is [empirical_grid()] of a pair of columns. In the tails
#' the bounds need grid points there: see [tail_points()].
#'
#' With `replicates = B`, the collection carries B resamples of the rows
#' (drawn here, with [sample.int()], so that [set.seed()] makes them
#' reproducible; the d columns resampled together), from which the bounds'
#' functions recompute each pair's grid and the sample margins for the
#' intervals. With `u = NULL` it carries no grids, only the sample and its
#' resamples, for intervals of the bounds from the margins alone.
#'
#' @param x A data frame or matrix of d numeric columns, one per risk.
#' @param u The grid points: one vector for every coordinate, or a list of
#'   d vectors; `NULL` for no grids.
#' @param replicates The number of bootstrap resamples of the rows: 0 or at
#'   least 2; or a [resampling_plan()] of the rows, whose resamples they are
#'   (the same plan as the two-risk grids of the sample, say, for joint
#'   intervals).
#' @param na.rm Whether to drop the rows of `x` with a missing value (their
#'   count is kept as `dropped` and printed); without it such rows are
#'   refused, with their count.
#' @return An object of class `"vantrelo_pairwise_grids"`: a list with the
#'   `grids` (one per pair, named `"1-2"`, `"1-3"`, ...), the `pairs` (a
#'   2-row matrix), the grid `points` of each coordinate, the `data` and the
#'   resamples' row indices `draws` (n x B, or `NULL`) and their `plan`.
#' @examples
#' returns <- apply(EuStockMarkets[, 1:3], 2, function(x) diff(log(x)))
#' grids <- pairwise_grids(returns, u = tail_points(0.01, side = "lower"))
#' grids
#' @export
pairwise_grids <- function(x, u = (1:9) / 10, replicates = 0, na.rm = FALSE) {
  x <- rows_without_missing(x, na.rm, "x")
  dropped <- attr(x, "dropped")
  data <- portfolio_data(x, "x")
  d <- ncol(data)
  replicate_count(replicates)
  points <- if (is.null(u)) NULL else if (is.list(u)) u else rep(list(u), d)
  if (!is.null(points)) {
    if (length(points) != d) abort(sprintf("`u` must be one vector or a list of %d, one per column.", d))
    for (j in seq_len(d)) check_grid_points(points[[j]], sprintf("u[[%d]]", j))
  }
  plan <- plan_of_rows(replicates, nrow(data), what = "`x`")
  pairs <- all_pairs(d)
  grids <- if (!is.null(points)) grids_of_rows(data, pairs, points, seq_len(nrow(data)))
  structure(list(grids = grids, pairs = pairs, points = points, data = data,
                 draws = plan$draws, plan = plan, dropped = dropped),
            class = "vantrelo_pairwise_grids")
}

# The pairs' grids of the given rows of the data.
grids_of_rows <- function(data, pairs, points, rows) {
  grids <- lapply(seq_len(ncol(pairs)), function(k) {
    a <- pairs[1L, k]
    b <- pairs[2L, k]
    empirical_grid(data[rows, a], data[rows, b], u = points[[a]], v = points[[b]])
  })
  stats::setNames(grids, paste(pairs[1L, ], pairs[2L, ], sep = "-"))
}

# The grids of a resample of the collection's data.
resampled_grids_of <- function(collection, rows) {
  grids_of_rows(collection$data, collection$pairs, collection$points, rows)
}

#' @export
print.vantrelo_pairwise_grids <- function(x, ...) {
  d <- if (!is.null(x$data)) ncol(x$data) else max(x$pairs)
  cat(sprintf("Pairwise value grids of %d risks: %d pair%s", d, length(x$grids),
              if (length(x$grids) == 1L) "" else "s"))
  if (!is.null(x$data)) cat(sprintf(", from a sample of %d rows", nrow(x$data)))
  if (!is.null(x$draws)) cat(sprintf(", with %d resamples", ncol(x$draws)))
  if (isTRUE(x$dropped > 0L)) cat(sprintf(" (%s dropped)", missing_count(x$dropped, "rows")))
  if (!is.null(x$fitted_tails)) {
    cat(sprintf(", %s tails fitted (share %s%s)", x$fitted_tails$tails,
                format(x$fitted_tails$share),
                if (!is.null(x$draws)) paste0(", refitted on each resample, shapes by ",
                                              x$fitted_tails$shape) else ""))
  }
  cat("\n")
  for (j in seq_along(x$points)) {
    cat(sprintf("  coordinate %d: %d grid points from %s to %s\n", j, length(x$points[[j]]),
                format(min(x$points[[j]])), format(max(x$points[[j]]))))
  }
  invisible(x)
}

# A collection from what `dependence` holds: a pairwise_grids() object, or
# a list of value grids named "a-b" (or in the order of combn(d, 2)). The
# grids of one coordinate must share their grid points.
as_pairwise_grids <- function(x, arg) {
  if (inherits(x, "vantrelo_pairwise_grids")) return(x)
  if (!is.list(x) || length(x) == 0L || inherits(x, "value_grid")) {
    abort(sprintf(paste0("`%s` must be pairwise_grids() of a sample or a list of value ",
                         "grids named by their pairs, such as \"1-2\"."), arg))
  }
  names <- names(x)
  pairs <- if (!is.null(names) && all(grepl("^[0-9]+[-:][0-9]+$", names))) {
    matrix(as.integer(unlist(strsplit(names, "[-:]"))), 2L)
  } else {
    d <- (1 + sqrt(1 + 8 * length(x))) / 2
    if (d != round(d)) {
      abort(sprintf(paste0("`%s` must name its grids by their pairs (\"1-2\", \"1-3\", ...) ",
                           "or hold one grid per pair in the order of combn(d, 2)."), arg))
    }
    all_pairs(d)
  }
  if (any(pairs[1L, ] >= pairs[2L, ]) || anyDuplicated(t(pairs)) || any(pairs < 1L)) {
    abort(sprintf("`%s` must name each pair once, the smaller coordinate first (\"1-2\").", arg))
  }
  for (k in seq_along(x)) check_grid(x[[k]], sprintf("%s[[%d]]", arg, k), "copula")
  points <- list()
  for (k in seq_along(x)) {
    known <- split_grid(x[[k]], "grid")
    for (side in 1:2) {
      j <- pairs[side, k]
      these <- if (side == 1L) known$u else known$v
      if (j > length(points) || is.null(points[[j]])) {
        points[[j]] <- these
      } else if (!isTRUE(all.equal(points[[j]], these, tolerance = 1e-12))) {
        abort(sprintf(paste0("The grid of the pair %d-%d in `%s` has other grid points for ",
                             "coordinate %d than the grids before it: the grids of one ",
                             "coordinate must share their grid points."),
                      pairs[1L, k], pairs[2L, k], arg, j), kind = "grid")
      }
    }
  }
  structure(list(grids = stats::setNames(unname(x), paste(pairs[1L, ], pairs[2L, ], sep = "-")),
                 pairs = pairs, points = points, data = NULL, draws = NULL, plan = NULL),
            class = "vantrelo_pairwise_grids")
}

# The lattice programs take three or four risks.
check_pairwise_fit <- function(collection, d) {
  if (d > 4L) {
    abort(sprintf(paste0("Pairwise grids bound portfolios of 3 or 4 risks, not %d: a lattice ",
                         "of [0, 1]^%d fine enough for a tail has too many cells. Use the ",
                         "margins alone, `dependence = NULL` (the rearrangement algorithm)."),
                  d, d))
  }
  if (d < 3L) {
    abort("Pairwise grids bound portfolios of 3 or 4 risks; for two use quantile_bounds().")
  }
  if (max(collection$pairs) > d) {
    abort(sprintf("`dependence` names coordinate %d, but the portfolio has %d risks.",
                  max(collection$pairs), d))
  }
  if (!is.null(collection$data) && ncol(collection$data) != d) {
    abort(sprintf("`dependence` holds a sample of %d columns, but the portfolio has %d risks.",
                  ncol(collection$data), d))
  }
}

# The pairs of 1, ..., d as the columns of a 2-row matrix, in the order of
# combn(d, 2): (1, 2), (1, 3), ..., (d - 1, d).
all_pairs <- function(d) {
  both <- which(upper.tri(diag(d)), arr.ind = TRUE)
  both <- both[order(both[, 1L], both[, 2L]), , drop = FALSE]
  unname(t(both))
}
