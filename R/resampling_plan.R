#' A resampling plan: the draws of B bootstrap resamples, made once
#'
#' A bootstrap resample is an index array: which rows of the sample it
#' holds, or, for a table of counts, how many observations it puts in each
#' cell. `resampling_plan()` draws those of `replicates` resamples once, on
#' the main process, with R's random-number generator, so that
#' [set.seed()] makes them reproducible and no later computation draws
#' anything: the grids and bounds computed from a plan are the same under
#' every [future::plan()] and every split of the work between workers.
#'
#' Every function that resamples takes a plan where it takes a number of
#' replicates: [empirical_grid()], [table_grid()], [pairwise_grids()] and
#' the data-frame forms of [correlation_bounds()] and
#' [association_bounds()]. `replicates = B` draws the plan
#' `resampling_plan(n, B)` itself, with the same numbers. One plan given to
#' several of them for one sample makes their replicates the same
#' resamples, so that their intervals are joint: replicate `b` of each is
#' computed from the same rows. The grids carry their plan (attribute
#' `"plan"`, or `$plan` of a collection), and [as.matrix()] drops it with
#' the replicates.
#'
#' @section The draws:
#' Replicate `b` of a plan of rows is `sample.int(n, n, replace = TRUE,
#' prob = case_weights)`, the `b`-th of `replicates` such draws made in
#' order: the draws that `empirical_grid(replicates = B)` has always made.
#' A plan of a table is `stats::rmultinom(replicates, sum(x), x / sum(x))`,
#' the draws of `table_grid(x, replicates = B)`. A plan of rows given to a
#' function that drops rows (the incomplete rows of a pair of columns, say)
#' leaves out of each resample the draws of the rows it drops.
#'
#' The plan of rows holds 4 bytes per row and replicate (80 MB for 200
#' replicates of \eqn{10^5}{1e5} rows), which a sample grid shares rather
#' than copies.
#'
#' @param x The number of rows of the sample, a data frame or matrix whose
#'   rows are resampled, or a two-way `table` of counts whose observations
#'   are (a multinomial plan).
#' @param replicates The number of resamples, at least 2.
#' @param case_weights For a plan of rows: `NULL` (the default), or one
#'   finite non-negative weight per row, the rows drawn with probabilities
#'   proportional to them (see "Case weights" in [empirical_grid()]).
#' @return An object of class `"vantrelo_resampling_plan"`: a list with
#'   `kind` (`"rows"` or `"table"`), `n` (the rows, or the table's total),
#'   `replicates` and `draws`, the integer matrix of the resamples' rows (n x
#'   B) or the double matrix of their cells' counts (cells x B), with print,
#'   summary, as.data.frame, as.matrix and plot methods.
#' @references
#' Davison, A. C. and Hinkley, D. V. (1997). *Bootstrap Methods and their
#' Application*. Cambridge University Press, sec. 2.3 and 9.1 (resamples as
#' index arrays).
#' @examples
#' set.seed(1)
#' plan <- resampling_plan(nrow(faithful), 200)
#' plan
#' # Two grids of one sample from the same resamples: joint intervals.
#' coarse <- empirical_grid(faithful, replicates = plan)
#' fine <- empirical_grid(faithful, u = (1:19) / 20, replicates = plan)
#' # The same numbers as replicates = 200 drawn from the same seed.
#' set.seed(1)
#' identical(attr(coarse, "replicates"),
#'           attr(empirical_grid(faithful, replicates = 200), "replicates"))
#' @export
resampling_plan <- function(x, replicates, case_weights = NULL) {
  check_scalar(replicates, "replicates", "a whole number of at least 2",
               function(b) is.finite(b) && b == round(b) && b >= 2)
  if (is.table(x)) {
    if (!is.null(case_weights)) abort("`case_weights` are for a plan of rows, not of a table.")
    counts <- unclass(x)
    if (length(dim(counts)) != 2L || !is.numeric(counts) || anyNA(counts) ||
        any(!is.finite(counts)) || any(counts < 0) || any(counts != round(counts)) ||
        sum(counts) <= 0) {
      abort("`x` must be a two-way table of counts (whole non-negative numbers, not all 0).",
            "argument")
    }
    counts <- matrix(as.double(counts), nrow(counts))
    if (sum(counts) > .Machine$integer.max) {
      abort("`x` must hold at most 2^31 - 1 observations.", "argument")
    }
    return(multinomial_plan(counts, replicates))
  }
  n <- if (is.data.frame(x) || is.matrix(x)) nrow(x) else x
  check_scalar(n, "x", "a number of rows (a whole number of at least 1), a data frame or a table",
               function(n) is.finite(n) && n == round(n) && n >= 1 && n <= .Machine$integer.max)
  weights <- check_case_weights(case_weights, n)
  if (!is.null(weights) && !any(weights > 0)) {
    abort("`case_weights` must not all be 0.")
  }
  rows_plan(as.integer(n), replicates, weights)
}

# The plan of `replicates` resamples of n rows, each drawn in order by one
# call of sample.int(), as empirical_grid() has always drawn them.
rows_plan <- function(n, replicates, prob = NULL) {
  draws <- matrix(0L, n, replicates)
  for (b in seq_len(replicates)) draws[, b] <- sample.int(n, n, replace = TRUE, prob = prob)
  new_resampling_plan("rows", n, draws, weighted = !is.null(prob))
}

# The multinomial plan of a table of counts: the draws of all its cells,
# empty ones included (they draw nothing and stay 0).
multinomial_plan <- function(counts, replicates) {
  observed <- counts[rowSums(counts) > 0, colSums(counts) > 0, drop = FALSE]
  # Drawn over the observed categories, as table_grid() has always drawn
  # them; an empty row or column is 0 in every resample.
  drawn <- stats::rmultinom(replicates, sum(observed), observed / sum(observed))
  draws <- matrix(0, length(counts), replicates)
  cells <- as.vector(matrix(seq_along(counts), nrow(counts))[rowSums(counts) > 0,
                                                             colSums(counts) > 0])
  draws[cells, ] <- drawn
  new_resampling_plan("table", sum(counts), draws, dim = dim(counts))
}

new_resampling_plan <- function(kind, n, draws, weighted = FALSE, dim = NULL) {
  structure(list(kind = kind, n = n, replicates = ncol(draws), draws = draws,
                 weighted = weighted, dim = dim),
            class = "vantrelo_resampling_plan")
}

is_resampling_plan <- function(x) inherits(x, "vantrelo_resampling_plan")

# The `replicates` argument of the functions that resample: a number (0
# for none, or at least 2) or a plan. Gives the number of replicates.
replicate_count <- function(replicates) {
  # As a number, as the count form gives it.
  if (is_resampling_plan(replicates)) return(as.double(replicates$replicates))
  check_replicates(replicates)
  replicates
}

# The plan that `replicates` gives for a sample of n rows: NULL for none,
# the plan itself, checked to be one of n rows, or one drawn here.
plan_of_rows <- function(replicates, n, prob = NULL, what = "the sample") {
  if (is_resampling_plan(replicates)) {
    if (replicates$kind != "rows") {
      abort(sprintf("`replicates` is a plan of a table's cells; %s needs a plan of rows, resampling_plan(%d, B).",
                    what, n), "argument")
    }
    if (replicates$n != n) {
      abort(sprintf("`replicates` is a plan of %d rows, but %s has %d.", replicates$n, what, n),
            "argument")
    }
    if (replicates$weighted && is.null(prob)) {
      warn("`replicates` was drawn with case weights; they are used as drawn.", "argument")
    }
    return(replicates)
  }
  check_replicates(replicates)
  if (replicates == 0) return(NULL)
  rows_plan(as.integer(n), replicates, prob)
}

# Case weights: NULL, or non-negative finite numbers, one per pair, not all
# zero.
check_case_weights <- function(weights, n, arg = "case_weights") {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights) || !is.null(dim(weights)) && length(dim(weights)) > 1L &&
      ncol(weights) != 1L) {
    abort(sprintf("`%s` must be a numeric vector of case weights.", arg))
  }
  if (length(weights) != n) {
    abort(sprintf("`%s` must have one weight per pair, %d, not %d.", arg, n, length(weights)))
  }
  bad <- is.na(weights) | !is.finite(weights) | weights < 0
  if (any(bad)) {
    abort(sprintf("`%s` must be finite and non-negative; weight %d is %s.", arg,
                  which(bad)[1L], format(weights[which(bad)[1L]])))
  }
  as.double(weights)
}

#' @export
print.vantrelo_resampling_plan <- function(x, ...) {
  if (x$kind == "rows") {
    cat(sprintf("A resampling plan: %d resamples of %d rows%s\n", x$replicates, x$n,
                if (x$weighted) ", drawn with case weights" else ""))
  } else {
    cat(sprintf("A resampling plan: %d multinomial resamples of a %d x %d table of %s observations\n",
                x$replicates, x$dim[1L], x$dim[2L], format(x$n, big.mark = ",")))
  }
  invisible(x)
}

#' @export
summary.vantrelo_resampling_plan <- function(object, ...) {
  # The share of the rows (or cells) that each resample draws at least once.
  share <- colMeans(plan_counts(object) > 0)
  structure(list(kind = object$kind, n = object$n, replicates = object$replicates,
                 distinct = summary(share)),
            class = "summary.vantrelo_resampling_plan")
}

#' @export
print.summary.vantrelo_resampling_plan <- function(x, ...) {
  cat(sprintf("A resampling plan of %d resamples of %s %s\n", x$replicates,
              format(x$n, big.mark = ","), if (x$kind == "rows") "rows" else "observations of a table"))
  cat(sprintf("Share of the %s a resample holds at least once:\n",
              if (x$kind == "rows") "rows" else "cells"))
  print(x$distinct)
  invisible(x)
}

# How often each row (or cell) is drawn in each resample: a matrix with a
# column per resample.
plan_counts <- function(plan) {
  if (plan$kind == "table") return(plan$draws)
  n <- plan$n
  vapply(seq_len(plan$replicates), function(b) tabulate(plan$draws[, b], n), integer(n))
}

#' @export
as.data.frame.vantrelo_resampling_plan <- function(x, row.names = NULL, optional = FALSE, ...) {
  counts <- plan_counts(x)
  data.frame(replicate = rep(seq_len(ncol(counts)), each = nrow(counts)),
             row = rep(seq_len(nrow(counts)), ncol(counts)), count = as.vector(counts))
}

#' @export
as.matrix.vantrelo_resampling_plan <- function(x, ...) x$draws

#' @export
plot.vantrelo_resampling_plan <- function(x, main = "How often the resamples draw each row",
                                          xlab = "times drawn in a resample",
                                          ylab = "share of rows", col = "grey70", ...) {
  counts <- as.vector(plan_counts(x))
  shares <- tabulate(counts + 1L) / length(counts)
  at <- seq_along(shares) - 1L
  graphics::barplot(shares, names.arg = at, main = main, xlab = xlab, ylab = ylab, col = col,
                    ...)
  invisible(data.frame(times = at, share = shares))
}
