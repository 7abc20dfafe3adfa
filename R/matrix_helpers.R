# Small helpers on matrices and grouped vectors, used across the package.

# The row and column of the first TRUE cell of a logical matrix, in storage
# order.
first_cell <- function(cells) {
  unname(which(cells, arr.ind = TRUE)[1L, ])
}

# Cumulative sums down the columns of a matrix.
column_cumsums <- function(m) {
  matrix(apply(m, 2L, cumsum), nrow(m), ncol(m))
}

# The sums of `values` by `group`, for groups 1 to `groups`, 0 for a group
# with no values.
tabulate_sums <- function(group, values, groups) {
  out <- numeric(groups)
  sums <- rowsum(values, group)
  out[as.integer(rownames(sums))] <- sums[, 1L]
  out
}

# Sorts each row of a six-column matrix, with a sorting network of twelve
# compare-and-exchange steps applied to all rows at once.
sort_rows <- function(x) {
  network <- list(c(2, 3), c(1, 3), c(1, 2), c(5, 6), c(4, 6), c(4, 5),
                  c(1, 4), c(2, 5), c(3, 6), c(3, 5), c(2, 4), c(3, 4))
  columns <- lapply(seq_len(ncol(x)), function(k) x[, k])
  for (step in network) {
    low <- pmin(columns[[step[1L]]], columns[[step[2L]]])
    columns[[step[2L]]] <- pmax(columns[[step[1L]]], columns[[step[2L]]])
    columns[[step[1L]]] <- low
  }
  do.call(cbind, columns)
}

# Distribution bounds are sums of cell masses and values of the pointwise
# bounds, each carrying rounding errors of a few units in the last place: a
# bound short of a level by no more than `level_rounding` times the level
# counts as reaching it, so that levels that are sums of cell masses, where
# the bounds have plateaus, are found alike whichever way rounding went;
# relative, so that 0 never reaches a positive level. A lower bound within
# it of 0 is 0 and an upper bound within it of 1 is 1, which only widens
# them.
level_rounding <- 64 * .Machine$double.eps

# Whether a distribution bound has reached a level, to rounding.
reaches <- function(value, alpha) {
  value >= alpha - level_rounding * alpha
}
