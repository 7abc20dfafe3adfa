# The data-frame form of correlation_bounds(): the bounds of every pair of
# columns, each pair's grid built from its complete rows.

# The lower and upper correlation matrices of the columns of a data frame,
# with intervals from `replicates` resamples of its rows, drawn here, before
# the loop over pairs: resample b is the b-th column of
# matrix(sample.int(n, n * replicates, replace = TRUE), n), and each pair
# keeps the rows of it that are complete in both its columns.
correlation_matrices <- function(data, margins, level, interval, replicates,
                                 numeric_as, na.rm) {
  if (ncol(data) < 2L) {
    stop("`grid` must be a value grid or a data frame of at least two columns.",
         call. = FALSE)
  }
  check_replicates(replicates)
  check_flag(na.rm, "na.rm")
  check_level(level)
  interval <- check_interval(interval)
  categories <- identical(numeric_as, "categories")
  if (!categories) check_grid_points(numeric_as, "numeric_as")
  if (!categories && (any(numeric_as <= 0 | numeric_as >= 1))) {
    stop("`numeric_as` must be \"categories\" or probabilities strictly between 0 and 1.",
         call. = FALSE)
  }
  names <- column_labels(data)
  read <- lapply(seq_along(data), function(k) column_values(data[[k]], names[k]))
  values <- stats::setNames(lapply(read, `[[`, "values"), names)
  complete_rows(values, na.rm)
  as_categories <- vapply(read, function(r) r$kind != "numeric" || categories, logical(1))
  n <- nrow(data)
  draws <- if (replicates > 0) matrix(sample.int(n, n * replicates, replace = TRUE), n)
  pairs <- which(upper.tri(diag(ncol(data))), arr.ind = TRUE)
  pairs <- lapply(seq_len(nrow(pairs)), function(k) pairs[k, ])
  results <- run_over(pairs, function(pair, k) {
    i <- min(pair)
    j <- max(pair)
    grid <- pair_grid(values[[i]], values[[j]], names[c(i, j)], as_categories[c(i, j)],
                      numeric_as, draws)
    bounds <- with_replicates(grid, function(one, b) correlation_of_grid(one, margins),
                              level, interval, range = c(-1, 1),
                              all_at_once = function(grids, b) correlation_of_grids(grids, margins))
    c(i = i, j = j, bounds[1L, ], pairs = attr(grid, "pairs"))
  }, label = "pairs of columns")
  results <- do.call(rbind, results)
  shape <- function(diagonal) {
    m <- diag(diagonal, ncol(data))
    dimnames(m) <- list(names, names)
    m
  }
  fill <- function(m, column) {
    m[results[, c("i", "j"), drop = FALSE]] <- results[, column]
    m[results[, c("j", "i"), drop = FALSE]] <- results[, column]
    m
  }
  out <- list(lower = fill(shape(1), "lower"), upper = fill(shape(1), "upper"))
  if (replicates > 0) {
    for (column in interval_columns[[interval]]) out[[column]] <- fill(shape(1), column)
  }
  used <- fill(shape(vapply(values, function(x) sum(!is.na(x)), numeric(1))), "pairs")
  storage.mode(used) <- "integer"
  out$pairs <- used
  kinds <- vapply(read, `[[`, "", "kind")
  out$columns <- data.frame(
    column = names, type = kinds,
    grid = ifelse(as_categories, "categories: every distinct value a class",
                  sprintf("quantiles at %s", paste(format(numeric_as), collapse = ", "))),
    row.names = NULL, stringsAsFactors = FALSE)
  out
}

# The grid of one pair of columns, from the rows complete in both, with the
# replicates of the resampled rows `draws` (NULL for none): a table's grid
# when both columns are read as categories, the checkerboard copula's grid
# otherwise, at every category's cumulative share for a column read as
# categories and at the quantile levels `points` for one that is cut.
pair_grid <- function(x, y, names, as_categories, points, draws) {
  keep <- !is.na(x) & !is.na(y)
  x <- x[keep]
  y <- y[keep]
  if (length(x) == 0L) {
    stop(sprintf("`%s` and `%s` have no complete pair.", names[1L], names[2L]),
         call. = FALSE)
  }
  check_varies(x, names[1L])
  check_varies(y, names[2L])
  position <- cumsum(keep)
  position[!keep] <- NA_integer_
  count <- if (is.null(draws)) 0L else ncol(draws)
  draw <- function(b) {
    drawn <- position[draws[, b]]
    drawn[!is.na(drawn)]
  }
  grid <- if (all(as_categories)) {
    category_grid(x, y, count, draw, names)
  } else {
    shares <- function(z) {
      counts <- tabulate(match(z, sort(unique(z))))
      cumsum(counts)[-length(counts)] / length(z)
    }
    u <- if (as_categories[1L]) shares(x) else as.double(points)
    v <- if (as_categories[2L]) shares(y) else as.double(points)
    sample_grid(list(x = x, y = y, weights = NULL, names = names), u, v, count, draw)
  }
  attr(grid, "pairs") <- length(x)
  grid
}
