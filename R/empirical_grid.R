#' Value grid of a sample's empirical checkerboard copula
#'
#' Computes, from a sample of pairs, the values of its empirical checkerboard
#' copula at the grid points `u` x `v`, as a value grid for
#' [copula_bounds()] and the other functions that take one.
#'
#' @section The checkerboard copula:
#' The empirical margins of a sample of \eqn{n} pairs pin its empirical
#' copula down only where they take their values: at the multiples of
#' \eqn{1/n} when there are no ties, at fewer points when there are. The
#' checkerboard copula fills in the rest by spreading the mass of each cell
#' between neighbouring values of the margins uniformly over the cell. It is a
#' genuine copula whatever the ties, and it is the extension of the empirical
#' copula that Genest, Nešlehová and Rémillard (2014) study.
#'
#' In formulas: let the value of \eqn{x_i} take the cumulative counts
#' \eqn{N_{l-1} + 1}{N[l-1] + 1} to \eqn{N_l}{N[l]} among the sorted first
#' coordinates (one count, its rank, when it is not tied). Its share below
#' \eqn{u} is
#' \deqn{a_i(u) = \min(\max((n u - N_{l-1}) / (N_l - N_{l-1}), 0), 1),}{a[i](u) = min(max((n u - N[l-1]) / (N[l] - N[l-1]), 0), 1),}
#' its share \eqn{b_i(v)}{b[i](v)} below \eqn{v} is defined alike from the
#' second coordinates, and
#' \deqn{C(u, v) = \frac{1}{n} \sum_{i=1}^n a_i(u) b_i(v).}{C(u, v) = mean(a[i](u) b[i](v)).}
#' Without ties, at multiples of \eqn{1/n} this is the empirical copula
#' \eqn{\frac{1}{n}\sum_i 1\{R_i \le n u, S_i \le n v\}}{mean(R <= n u & S <= n v)}
#' of the ranks \eqn{R_i, S_i}{R, S}.
#'
#' Because the values are those of a copula, the bounds computed from the
#' grid hold for the checkerboard copula everywhere. About the copula the
#' sample came from they are estimates: the grid's values estimate that
#' copula's values at the grid points (for discrete margins, those of its
#' checkerboard copula), and the bounds estimate the ends of the range that
#' its values leave open. The sampling error is shown by the bootstrap
#' replicates below, not by the grid itself.
#'
#' @section Ties:
#' With ties, every bound computed from the grid is a bound on a measure of
#' the sample's checkerboard copula, which is not the familiar tie-corrected
#' coefficient of the same name. The checkerboard copula's Spearman's rho is
#' the mid-rank Spearman coefficient (`cor(x, y, method = "spearman")`)
#' times \eqn{\sqrt{(1 - \sum_i p_i^3)(1 - \sum_j q_j^3)}}{sqrt((1 - sum(p^3)) (1 - sum(q^3)))},
#' with \eqn{p_i}{p} and \eqn{q_j}{q} the shares of the distinct values
#' (Nešlehová, 2007), and its Kendall's tau is \eqn{(n_c - n_d) \cdot 2 / n^2}{2 (nc - nd) / n^2}
#' with \eqn{n_c}{nc} and \eqn{n_d}{nd} the numbers of concordant and
#' discordant pairs, not tau-b. For `mtcars`' cylinders and gears (32 cars,
#' 3 values each) the checkerboard copula's rho is -0.481 against a
#' mid-rank coefficient of -0.564, and its tau -0.322 against a tau-b of
#' -0.513 (computed in `vignette("sample", package = "vantrelo")`). Without
#' ties the two agree up to terms of order \eqn{1/n}{1/n}. The checkerboard
#' copula's own measures can be computed exactly from its grid at the
#' cumulative shares of all distinct values, where it is bilinear in each
#' cell; the vignette does so.
#'
#' @section The sample's margins:
#' The grid keeps, as attribute `sample`, the distinct values of each
#' coordinate and their masses (counts, or sums of case weights), and for
#' each replicate the integer counts with which its resample holds each
#' distinct value (or, when there are few ties, the plan's rows of each
#' resample, shared with the plan, which give both margins at once): never
#' a copy of the sample per replicate. With few ties
#' that is 4 bytes per pair and replicate, 80 MB for 200 replicates of
#' \eqn{10^5}{1e5} pairs, beside 0.2 MB for the replicate grids at the
#' deciles. The functions
#' that take margins ([correlation_bounds()], [distribution_bounds()],
#' [quantile_bounds()]) use the sample's margins when `margins` is not
#' given, and for the `b`-th replicate the margins of the `b`-th resample,
#' the same draw as its grid, so that the intervals include the sampling
#' error of the margins as well as that of the copula. Margins given
#' explicitly, even the sample itself, are held fixed across the
#' replicates. [as.matrix()] drops the sample with the replicates.
#'
#' @section Bootstrap replicates:
#' With `replicates = B`, the grid carries attribute `replicates`: a list of
#' `B` bare matrices in the same layout, the grids of `B` resamples of the
#' pairs drawn with replacement (with [sample.int()], so that [set.seed()]
#' makes them reproducible; replicate `b` is the grid of
#' `x[i], y[i]` for the `b`-th draw `i <- sample.int(n, n, replace = TRUE)`,
#' `n` the number of complete pairs), and attribute `plan`, the
#' [resampling_plan()] of those draws. A plan given as `replicates` gives
#' the grids of its resamples: the same plan for several grids of one
#' sample makes their intervals joint.
#' The functions that take a grid then report confidence intervals beside
#' the bounds (see [bootstrap_intervals]). The draws are made in order on
#' the main process; the replicates' grids are computed wherever the user's
#' [future::plan()] says, with the same numbers under every plan, and show
#' their progress through 'progressr' once a handler is chosen
#' (`progressr::handlers()`, `progressr::with_progress()`).
#'
#' How often the intervals hold the population's identified set in a
#' simulation, and where the bootstrap of a checkerboard copula falls short
#' (grid points where the margins' atoms meet), is in
#' [bootstrap_intervals].
#'
#' @section Case weights:
#' With `case_weights`, each pair counts with its weight: the grid is the
#' checkerboard copula of the weighted sample (a tie block's mass is the sum
#' of its pairs' weights), and the sample's margins are the weighted
#' empirical distributions. Whole-number weights give the grid of the
#' sample with each pair repeated that often; weights scaled by a constant
#' give the same grid. Pairs of weight 0 are left out. The replicates draw
#' `n` pairs with probabilities proportional to the weights
#' (`sample.int(n, n, replace = TRUE, prob = case_weights)`), each drawn pair
#' counting once. This bootstrap assumes that the sample is one of
#' independent draws and that the weights are known inverse selection
#' probabilities, each case standing for a share of the population
#' proportional to its weight; it ignores strata, clusters and the variation
#' of weights estimated from the sample, which a survey's design-based
#' bootstrap would respect.
#'
#' @section Cost:
#' The work is one sort of each coordinate and a few passes over the pairs,
#' whatever the grid's size, and one pass over the grid points, whatever the
#' sample's size; no pair-by-grid-point matrix is formed. A resample's sorted
#' sample is the original one with each pair repeated as often as it was
#' drawn, so the sort is done once for all replicates and each replicate
#' costs its draw and a few passes over it.
#'
#' @section Grid points and the tails:
#' The grid points decide what the bounds can say in the tails: below the
#' first grid point and above the last the copula is known only through the
#' masses of the border cells, so quantities of the tails beyond them (a 1%
#' Value-at-Risk from a grid of deciles) get wide bounds. Grid points at and
#' around the tail probability narrow them; [tail_points()] gives such
#' points, with a measured example on stock returns.
#'
#' @param x A numeric or logical vector or an ordered factor (ranked by its
#'   levels' order; FALSE < TRUE), or a matrix or data frame with exactly
#'   two such columns (then `y` must be `NULL`). An unordered factor or text
#'   is refused: give its order with `factor(x, levels = ..., ordered = TRUE)`.
#'   A coordinate with a single value is refused: no dependence can be
#'   bounded.
#' @param y A vector of the same kinds as long as `x`, or `NULL`.
#' @param u,v First- and second-coordinate grid points, strictly ascending in
#'   \[0, 1\]; the deciles by default.
#' @param na.rm If `TRUE`, pairs with a missing value (`NA` or `NaN`) in
#'   either coordinate are dropped; if `FALSE` (the default) they are an
#'   error that names each column holding one and counts them. Infinite
#'   values are ordinary values: they rank.
#' @param replicates The number of bootstrap replicates to carry: 0 (the
#'   default) for none, or at least 2; or a [resampling_plan()] of the
#'   sample's rows (all of them, or the complete pairs only), whose
#'   resamples the replicates are.
#' @param case_weights Case weights, one finite non-negative number per
#'   pair, or `NULL` (the default) for none; see "Case weights".
#' @param snap If `TRUE`, each of `u` and `v` that falls inside a tie block
#'   moves to the nearer cumulative share of the distinct values, where the
#'   sample identifies its copula (see "Ties"); levels that meet are merged.
#' @param ... Only the older name `weights` of `case_weights`, deprecated:
#'   it warns and means the same.
#' @return A value grid (see [value_grid_object]), with corner 1.
#' @references
#' Genest, C., Nešlehová, J. G. and Rémillard, B. (2014). On the empirical
#' multilinear copula process for count data. *Bernoulli* 20(3),
#' 1344–1371. \href{https://arxiv.org/abs/1407.1200}{arXiv:1407.1200}
#'
#' Fermanian, J.-D., Radulović, D. and Wegkamp, M. (2004). Weak convergence
#' of empirical copula processes. *Bernoulli* 10(5), 847–860.
#' \doi{10.3150/bj/1099579158}
#'
#' Nešlehová, J. (2007). On rank correlation measures for non-continuous
#' random variables. *Journal of Multivariate Analysis* 98(3), 544–567.
#' \doi{10.1016/j.jmva.2005.11.007}
#' @examples
#' grid <- empirical_grid(faithful)
#' print(grid, digits = 3)
#'
#' # Bounds between the deciles, for the checkerboard copula of the sample.
#' copula_bounds(0.35, 0.35, grid)
#'
#' # What the sample says about the geyser: intervals from 200 resamples.
#' set.seed(1)
#' resampled <- empirical_grid(faithful, replicates = 200)
#' copula_bounds(0.35, 0.35, resampled)
#' association_bounds(resampled)["spearman_rho", ]
#'
#' # The sample's own margins, resampled with the pairs, for a correlation.
#' correlation_bounds(resampled)
#'
#' # Case weights: whole numbers repeat pairs.
#' w <- rep(1:2, length.out = nrow(faithful))
#' all.equal(as.matrix(empirical_grid(faithful, case_weights = w)),
#'           as.matrix(empirical_grid(faithful[rep(seq_along(w), w), ])))
#' @export
empirical_grid <- function(x, y = NULL, u = (1:9) / 10, v = u, na.rm = FALSE,
                           replicates = 0, case_weights = NULL, snap = FALSE, ...) {
  given <- renamed_case_weights(case_weights, ...)
  check_flag(na.rm, "na.rm")
  columns <- data_pair(x, y)
  check_grid_points(u, "u")
  check_grid_points(v, "v")
  replicate_count(replicates)
  weights <- check_case_weights(given$weights, length(columns[[1L]]), given$arg)
  pairs <- sample_pairs(columns, na.rm, weights)
  points <- snap_grid_points(pairs, u, v, snap)
  # A plan of the sample's rows, given or drawn here: a given plan of all
  # the rows leaves out the draws of those dropped.
  rows <- length(columns[[1L]])
  plan <- if (is_resampling_plan(replicates) && !is.null(pairs$kept) &&
              replicates$n == rows) {
    replicates
  } else {
    plan_of_rows(replicates, length(pairs$x), pairs$weights)
  }
  sample_grid(pairs, as.double(points$u), as.double(points$v), plan)
}

# The grid of a sample of pairs (from sample_pairs()), with its sample's
# margins and, with a resampling plan (NULL for none), the grids and margins
# of its resamples. A plan of the rows before sample_pairs() dropped some
# (`pairs$kept`) leaves out the draws of the rows dropped.
sample_grid <- function(pairs, u, v, plan = NULL) {
  xs <- tie_blocks(pairs$x)
  ys <- tie_blocks(pairs$y)
  values <- checkerboard(xs, ys, u, v, weights = pairs$weights)
  n <- length(pairs$x)
  source <- sprintf("the checkerboard copula of a sample of %d pair%s%s", n,
                    if (n == 1L) "" else "s",
                    if (is.null(pairs$weights)) "" else " with case weights")
  rows <- plan_rows_of_pairs(plan, pairs$kept)
  resampled <- resampled_grids(xs, ys, u, v, rows)
  sample <- c(list(x = block_margin(pairs$x, xs, pairs$weights),
                   y = block_margin(pairs$y, ys, pairs$weights)),
              resampled[setdiff(names(resampled), "grids")])
  # The values are a checkerboard copula's by construction: the checks that
  # a user's values take are not repeated on them, and the grid is marked
  # as checked.
  new_value_grid(bind_grid(values, u, v, 1), source, TRUE, replicates = resampled$grids,
                 sample = sample, plan = plan)
}

# The plan's draws as positions among the pairs kept (NA for a draw of a
# row dropped), a column per resample; the plan's own matrix, shared, when
# every row was kept.
plan_rows_of_pairs <- function(plan, kept) {
  if (is.null(plan)) return(NULL)
  if (is.null(kept) || plan$n != length(kept)) return(plan$draws)
  position <- cumsum(kept)
  position[!kept] <- NA_integer_
  matrix(position[plan$draws], nrow(plan$draws))
}

# The distinct values of one coordinate, ascending, and the mass of each:
# its count, or the sum of its cases' weights. Without ties or weights every
# mass is 1, and none is stored (`mass` NULL): grid_sample_margins() puts
# them in when asked.
block_margin <- function(x, blocks, weights) {
  values <- numeric(blocks$count)
  values[blocks$block] <- x
  mass <- if (!is.null(weights)) tabulate_sums(blocks$block, weights, blocks$count) else
    if (blocks$count < length(x)) tabulate(blocks$block, blocks$count)
  list(values = values, mass = mass)
}

# The bare value grids of the resamples whose rows are the columns of
# `rows` (positions among the pairs, NA for none; NULL for no resamples),
# and how often each resample holds each distinct value: `counts_x` and
# `counts_y`, integer matrices with one row per distinct value of each
# coordinate and a column per resample, or, when there are more distinct
# values in all than pairs (few ties), the plan's rows themselves
# (`rows`), from which both follow by the pairs' tie blocks `blocks_x` and
# `blocks_y`.
resampled_grids <- function(xs, ys, u, v, rows) {
  if (is.null(rows)) return(list())
  count <- ncol(rows)
  n <- length(xs$block)
  by_pair <- xs$count + ys$count > n
  if (!by_pair) {
    counts_x <- matrix(0L, xs$count, count)
    counts_y <- matrix(0L, ys$count, count)
  }
  grids <- vector("list", count)
  one <- replicate_of_draw(xs, ys, u, v, by_pair)
  keep <- function(index, done) {
    for (k in seq_along(index)) {
      b <- index[k]
      grids[[b]] <<- done[[k]]$grid
      if (!by_pair) {
        counts_x[, b] <<- done[[k]]$tallies[[1L]]
        counts_y[, b] <<- done[[k]]$tallies[[2L]]
      }
    }
  }
  draw <- function(b) {
    drawn <- rows[, b]
    if (anyNA(drawn)) drawn[!is.na(drawn)] else drawn
  }
  # The draws of a round, about 64 MB of them (or the forced chunk size of
  # chunk_size()), are sent from the main process in order; each
  # replicate's grid and counts wherever the plan says, with progress.
  run_in_rounds(count, function(index) lapply(index, draw), one, keep,
                round = getOption("vantrelo.chunk_size", max(1L, floor(2^24 / n))),
                label = "bootstrap replicates")
  if (by_pair) {
    return(list(grids = grids, rows = rows, blocks_x = xs$block, blocks_y = ys$block))
  }
  list(grids = grids, counts_x = counts_x, counts_y = counts_y)
}

# The grid and the counts of one resample from its draw, as a function made
# here, so that a worker is sent the tie blocks and the grid points alone
# with it.
replicate_of_draw <- function(xs, ys, u, v, by_pair) {
  n <- length(xs$block)
  function(drawn) {
    tallies <- if (!by_pair) {
      list(tabulate(xs$block[drawn], xs$count), tabulate(ys$block[drawn], ys$count))
    }
    list(grid = bind_grid(checkerboard(xs, ys, u, v, drawn), u, v), tallies = tallies)
  }
}

# The case weights of empirical_grid() and the name they were given by:
# `case_weights` or, before 0.4.0, `weights` (by name only: it came last);
# any other argument in `...` is an error, as it was before `...` took the
# older name.
renamed_case_weights <- function(case_weights, ...) {
  extra <- list(...)
  if (length(extra) == 0L) return(list(weights = case_weights, arg = "case_weights"))
  given <- names(extra)
  if (is.null(given) || any(!nzchar(given)) || any(given != "weights")) {
    unknown <- if (is.null(given)) "" else given[given != "weights"][1L]
    abort(if (is.na(unknown) || !nzchar(unknown)) "empirical_grid() takes no further unnamed argument." else
      sprintf("empirical_grid() has no argument `%s`.", unknown))
  }
  if (!is.null(case_weights)) {
    abort("Give the case weights once, as `case_weights`.")
  }
  warn_deprecated("weights", "case_weights", "empirical_grid")
  list(weights = extra$weights, arg = "weights")
}

# The two coordinates of the sample as plain numeric vectors of equal length,
# read by the package's rule for data (see column_values()), with complete
# pairs of positive weight only. A sample with every pair kept is not
# copied.
sample_pairs <- function(columns, na.rm, weights = NULL) {
  names <- names(columns)
  read <- lapply(1:2, function(k) column_values(columns[[k]], names[k]))
  x <- read[[1L]]$values
  y <- read[[2L]]$values
  rm(read)
  keep <- if (anyNA(x) || anyNA(y)) complete_rows(stats::setNames(list(x, y), names), na.rm)
  if (!is.null(weights) && any(weights <= 0)) {
    keep <- if (is.null(keep)) weights > 0 else keep & weights > 0
  }
  kept <- NULL
  if (!is.null(keep) && !all(keep)) {
    x <- x[keep]
    y <- y[keep]
    if (!is.null(weights)) weights <- weights[keep]
    kept <- keep
  }
  if (length(x) == 0L) {
    abort(if (is.null(weights)) "The sample has no complete pair." else
      "The sample has no complete pair of positive weight.", kind = "data")
  }
  check_varies(x, names[1L])
  check_varies(y, names[2L])
  list(x = x, y = y, weights = weights, names = names, kept = kept)
}

# The checkerboard copula at the grid points, of the sample (`draw` NULL) or
# of its resample `x[draw], y[draw]`; `xs` and `ys` are the coordinates'
# tie blocks (see tie_blocks()). In the counts of one coordinate, the pairs
# of a tie block spanning counts (lo, hi] have the share
# min(max((t - lo) / (hi - lo), 0), 1) at a grid point u[k], with
# t = n u[k]: 0 or 1 unless t falls strictly inside the block. Cutting the
# sorted sample at the ends of the blocks that hold some t gives at most
# 2 length(u) + 1 segments whose pairs share every share, and whose shares
# follow from the same formula with the segment's own ends: a segment that
# holds some t strictly inside is one tie block, any other gets 0 or 1. So
#   n C(u[k], v[m]) = sum over segments j, l of A[j, k] T[j, l] B[l, m],
# with T the counts of pairs by their segments in both coordinates and A, B
# the segments' shares: one pass over the pairs, then work on the segments.
#
# A resample's sorted sample is the original one with each pair repeated as
# often as it was drawn, so its tie blocks are the original ones with new
# sizes (some empty): the sort is done once for all resamples, and a
# resample costs a few passes over its draws.
checkerboard <- function(xs, ys, u, v, draw = NULL, weights = NULL) {
  bx <- if (is.null(draw)) xs$block else xs$block[draw]
  by <- if (is.null(draw)) ys$block else ys$block[draw]
  weighted <- !is.null(weights)
  n <- if (weighted) sum(weights) else length(bx)
  sizes <- function(group, groups) {
    if (weighted) tabulate_sums(group, weights, groups) else tabulate(group, groups)
  }
  # Segments whose pairs have whole shares everywhere are merged where the
  # sums over them stay whole numbers, and so exact in any order: always in
  # the first coordinate's counts, in the second's only when the first gives
  # whole shares at every grid point.
  sx <- segments(sizes(bx, xs$count), u, merge = !weighted)
  sy <- segments(sizes(by, ys$count), v, merge = !weighted && all(sx$fraction == 0))
  if (as.double(sx$count) * sy$count > .Machine$integer.max) {
    abort("The sample and the grid are too large to be tabulated together; use fewer grid points.",
          kind = "too_long")
  }
  cells <- sx$count * sy$count
  if (weighted) {
    pairs <- matrix(tabulate_sums(sx$of_block[bx] + sx$count * (sy$of_block[by] - 1L),
                                  weights, cells), sx$count, sy$count)
  } else {
    # In pieces, so that no index as long as the sample is made, but none
    # shorter than the table, so that no table is made more often than
    # needed.
    piece <- max(piece_size, cells)
    pairs <- NULL
    for (start in seq(1L, n, by = piece)) {
      at <- start:min(n, start + piece - 1L)
      counts <- tabulate(sx$of_block[bx[at]] + sx$count * (sy$of_block[by[at]] - 1L), cells)
      pairs <- if (is.null(pairs)) counts else pairs + counts
    }
    dim(pairs) <- c(sx$count, sy$count)
  }
  # Rows first: the counts are summed exactly, and the second pass works on
  # a matrix with a row per grid point rather than per segment.
  by_u <- shares_down(pairs, sx)
  shares_across(by_u, sy) / n
}

# The tie blocks of one coordinate: `block`, each pair's block, numbered in
# ascending order of the values, and `count`, their number.
tie_blocks <- function(x) {
  order <- order(x, method = "radix")
  n <- length(x)
  # Where a new value starts in the sorted sample, found and counted in
  # pieces: a copy of the sorted sample, or a vector of where values start,
  # would take as much memory as the sample.
  block <- integer(n)
  count <- 0L
  for (start in seq(1L, n, by = piece_size)) {
    at <- start:min(n, start + piece_size - 1L)
    index <- order[at]
    sorted <- x[index]
    before <- if (start == 1L) NA_real_ else x[order[start - 1L]]
    starts <- c(before, sorted[-length(sorted)]) != sorted
    starts[1L] <- start == 1L || starts[1L]
    blocks <- cumsum(starts) + count
    block[index] <- blocks
    count <- blocks[length(blocks)]
  }
  list(block = block, count = count)
}

# Pairs taken at a time where a whole sample's worth of memory is not needed.
piece_size <- 2^16

# The segments of one coordinate's sorted sample (see checkerboard()), from
# the sizes of its tie blocks, some of which may be 0 (with `merge`, a block
# that ends exactly at a grid point's count joins the segment before it):
# `of_block`, each
# block's segment; `count`, their number; and, for each grid point, `full`,
# the number of segments whose share there is 1 (the first ones), and
# `partial` and `fraction`, the one segment after them with a share strictly
# between 0 and 1 and that share (0 where there is none).
segments <- function(sizes, points, merge = FALSE) {
  ends <- cumsum(sizes)
  n <- ends[length(ends)]
  counts <- n * points
  # n * points[k] is a whole count whenever points[k] is a multiple of 1/n,
  # but for the rounding of the product.
  whole <- round(counts)
  exact <- abs(counts - whole) <= 4 * .Machine$double.eps * pmax(counts, 1)
  counts[exact] <- whole[exact]

  inside <- counts > 0 & counts < n
  # The tie block holding count t is the first whose end reaches ceiling(t),
  # never an empty one.
  # Counts are whole; sums of weights may be too.
  holding <- if (is.integer(sizes) || all(sizes == round(sizes))) {
    ends_at_most(ceiling(counts[inside]) - 1, ends) + 1L
  } else {
    # Weighted masses: the first block whose end reaches t.
    findInterval(counts[inside], ends, left.open = TRUE) + 1L
  }
  # A block whose end is the count itself is full there, and needs no cut
  # before it; leaving that cut out is exact where the sums over the
  # segments are of whole numbers (`merge`).
  cut_before <- if (merge) ends[holding] != counts[inside] else TRUE
  cuts <- sort(unique(c(0L, holding[cut_before] - 1L, holding, length(sizes))))
  count <- length(cuts) - 1L
  of_block <- rep.int(seq_len(count), diff(cuts))
  # The segments' ends in counts; an empty segment repeats its start, and
  # findInterval() then counts it among the full ones, so that the partial
  # segment is never empty.
  at <- as.double(ends[pmax(cuts, 1L)])
  at[cuts == 0L] <- 0

  full <- findInterval(counts, at[-1L])
  partial <- pmin(full + 1L, count)
  fraction <- ifelse(full < count,
                     (counts - at[partial]) / (at[partial + 1L] - at[partial]), 0)
  list(of_block = of_block, count = count, full = full, partial = partial,
       fraction = pmax(fraction, 0))
}

# findInterval(t, ends) for a few t and a long non-decreasing integer
# `ends`, by bisection, which needs no double-precision copy of `ends`.
ends_at_most <- function(t, ends) {
  low <- rep(0L, length(t))
  high <- rep(length(ends), length(t))
  while (any(low < high)) {
    middle <- (low + high + 1L) %/% 2L
    reaches <- ends[pmax(middle, 1L)] <= t
    low <- ifelse(reaches, middle, low)
    high <- ifelse(reaches, high, middle - 1L)
  }
  low
}

# t(S) %*% m, where S is the segments x grid points matrix of shares that
# `margin` describes: 1 for the first `full` segments, `fraction` for the
# next, 0 after. The rows of m are summed by the bands between successive
# numbers of full segments (one pass of rowsum()), and the bands' sums
# accumulated; whole counts add up exactly.
shares_down <- function(m, margin) {
  full <- margin$full
  out <- matrix(0, length(full), ncol(m))
  ends <- unique(full[full > 0L])
  if (length(ends) > 0L) {
    # Rows beyond the last band go to one more, left out.
    band <- findInterval(seq_len(nrow(m)) - 1L, ends) + 1L
    # A band per column, so that the running sums over the bands add
    # contiguous columns: a loop over the grid points, each step one vector
    # sum.
    sums <- t(rowsum(m, band, reorder = TRUE))[, seq_along(ends), drop = FALSE]
    for (b in seq_len(ncol(sums))[-1L]) sums[, b] <- sums[, b - 1L] + sums[, b]
    some <- full > 0L
    out[some, ] <- t(sums[, match(full[some], ends), drop = FALSE])
  }
  out + m[margin$partial, , drop = FALSE] * margin$fraction
}

# m %*% S, with S the segments x grid points matrix of shares that `margin`
# describes (see shares_down()): t(shares_down(t(m), margin)), to the bit,
# without the two transposes of a matrix as large as the grid. The columns
# of a band are added in order, as rowsum() adds rows; a loop over the
# segments, each step one vector sum.
shares_across <- function(m, margin) {
  full <- margin$full
  out <- matrix(0, nrow(m), length(full))
  ends <- unique(full[full > 0L])
  if (length(ends) > 0L) {
    sums <- matrix(0, nrow(m), length(ends))
    first <- c(1L, ends[-length(ends)] + 1L)
    for (b in seq_along(ends)) {
      band <- numeric(nrow(m))
      for (j in first[b]:ends[b]) band <- band + m[, j]
      sums[, b] <- if (b == 1L) band else sums[, b - 1L] + band
    }
    some <- full > 0L
    out[, some] <- sums[, match(full[some], ends), drop = FALSE]
  }
  out + m[, margin$partial, drop = FALSE] * rep(margin$fraction, each = nrow(m))
}
