# A cross-table with suppressed cells, or cells known only within ranges,
# as table_grid() takes it: its row and column totals fix the grid points,
# the cells given keep their counts, and each other cell is known to lie
# in its range (by default from 0 to what its row and its column leave).
# The result is a known set whose `cells` hold the masses' ranges, with
# the ranges they imply for the copula's values at the grid points.

# Whether table_grid()'s `x` is a table in this form: one given with its
# totals (a cell not known needs its row's and its column's), as counts
# with NA, as text, or in two layers of lower and upper counts.
is_suppressed_form <- function(x, row_totals, column_totals) {
  (is.matrix(x) || is.array(x)) && !is.data.frame(x) &&
    (!is.null(row_totals) || !is.null(column_totals))
}

# The lower and upper counts of each cell of such a table (NA for a side
# not given).
table_ranges <- function(x) {
  if (length(dim(x)) == 3L && dim(x)[3L] == 2L) {
    lower <- x[, , 1L]
    upper <- x[, , 2L]
    if (!is.numeric(lower) && !all(is.na(lower))) {
      abort("`x` must hold numeric counts in both layers.")
    }
    dim(lower) <- dim(upper) <- dim(x)[1:2]
    return(list(lower = lower + 0, upper = upper + 0))
  }
  if (length(dim(x)) != 2L) {
    abort(sprintf("`x` must be a two-way table, not one of %d dimensions.", length(dim(x))))
  }
  if (is.character(x)) return(parsed_cells(x))
  if (!is.numeric(x) && !all(is.na(x))) {
    abort(sprintf("`x` must hold numeric counts, not %s.", describe_type(unclass(x))))
  }
  counts <- matrix(as.double(x), nrow(x), ncol(x))
  list(lower = counts, upper = counts)
}

# Cells written as text: a count ("12"), a range ("1 to 4", "1-4"), an
# upper limit ("<5", read as 0 to 5), or a mark of suppression (NA, "",
# "x", "..", "*": anything without a digit).
parsed_cells <- function(x) {
  text <- trimws(as.vector(x))
  lower <- upper <- rep(NA_real_, length(text))
  number <- "([0-9]+(\\.[0-9]*)?([eE][+]?[0-9]+)?)"
  single <- grepl(paste0("^", number, "$"), text)
  range <- grepl(paste0("^", number, "\\s*(to|-|\u2013)\\s*", number, "$"), text)
  below <- grepl(paste0("^<=?\\s*", number, "$"), text)
  lower[single] <- upper[single] <- as.double(text[single])
  ends <- regmatches(text[range], gregexpr(number, text[range]))
  lower[range] <- vapply(ends, function(e) as.double(e[1L]), numeric(1))
  upper[range] <- vapply(ends, function(e) as.double(e[length(e)]), numeric(1))
  upper[below] <- as.double(sub("^<=?\\s*", "", text[below]))
  lower[below] <- 0
  unread <- which(!is.na(text) & grepl("[0-9]", text) & !(single | range | below))
  if (length(unread) > 0L) {
    k <- unread[1L]
    abort(sprintf(paste0("`x[%d, %d]` is \"%s\": a cell must be a count, a range (\"1 to 4\"), ",
                         "an upper limit (\"<5\") or a mark of suppression (NA, \"x\", \"..\")."),
                  (k - 1L) %% nrow(x) + 1L, (k - 1L) %/% nrow(x) + 1L, text[k]))
  }
  list(lower = matrix(lower, nrow(x)), upper = matrix(upper, nrow(x)))
}

# The totals of one margin: those given, checked, or the sums of the rows
# (columns) whose cells are all known.
table_totals <- function(totals, lower, upper, arg, along) {
  sums <- apply(ifelse(lower == upper, lower, NA), along, sum)
  if (is.null(totals)) {
    open <- which(is.na(sums))
    if (length(open) > 0L) {
      abort(sprintf("`%s` must be given: %s %d has cells that are suppressed or within ranges.",
                    arg, c("row", "column")[along], open[1L]))
    }
    return(sums)
  }
  if (!is.numeric(totals) || length(totals) != length(sums) || anyNA(totals) ||
      any(!is.finite(totals) | totals < 0)) {
    abort(sprintf("`%s` must be %d finite, non-negative numbers, one per %s.", arg,
                  length(sums), c("row", "column")[along]))
  }
  given <- which(!is.na(sums) & abs(sums - totals) > 1e-9 * pmax(1, totals))
  if (length(given) > 0L) {
    k <- given[1L]
    no_copula(sprintf("%s %d of the table sums to %s, but `%s[%d]` is %s.",
                      c("row", "column")[along], k, format(sums[k]), arg, k, format(totals[k])))
  }
  as.double(totals)
}

# Each cell's range narrowed by what the other cells of its row and column
# hold at least and at most, until it no longer moves (each pass can only
# narrow).
narrowed_ranges <- function(lower, upper, rows, columns) {
  upper <- pmin(upper, outer(rows, columns, pmin))
  for (pass in 1:20) {
    before <- c(lower, upper)
    upper <- pmin(upper, totals_less(lower, rows, 1L), totals_less(lower, columns, 2L))
    lower <- pmax(lower, totals_less(upper, rows, 1L), totals_less(upper, columns, 2L))
    if (identical(before, c(lower, upper))) break
  }
  list(lower = lower, upper = upper)
}

# A margin's total less the other cells of each cell's row (along = 1) or
# column (2).
totals_less <- function(cells, totals, along) {
  sums <- if (along == 1L) rowSums(cells) else colSums(cells)
  others <- if (along == 1L) sums - cells else t(sums - t(cells))
  if (along == 1L) totals - others else t(totals - t(others))
}

# The known set of a table with suppressed cells, or the counts of one
# whose cells are all known.
suppressed_table <- function(x, row_totals, column_totals) {
  ranges <- table_ranges(x)
  lower <- ranges$lower
  upper <- ranges$upper
  bad <- which(!is.na(lower) & (lower < 0 | !is.finite(lower)) |
                 !is.na(upper) & upper < 0 | !is.na(lower) & !is.na(upper) & lower > upper)
  if (length(bad) > 0L) {
    k <- bad[1L]
    abort(sprintf(paste0("`x` must hold non-negative counts and ranges whose lower end is not ",
                         "above the upper; cell [%d, %d] is %s to %s."),
                  (k - 1L) %% nrow(lower) + 1L, (k - 1L) %/% nrow(lower) + 1L,
                  format(lower[k]), format(upper[k])))
  }
  rows <- table_totals(row_totals, lower, upper, "row_totals", 1L)
  columns <- table_totals(column_totals, lower, upper, "column_totals", 2L)
  if (abs(sum(rows) - sum(columns)) > 1e-9 * max(1, sum(rows))) {
    no_copula(sprintf("the row totals sum to %s and the column totals to %s.",
                      format(sum(rows)), format(sum(columns))))
  }
  if (sum(rows) <= 0) abort("`x` must hold some observations: its totals are 0.", "data")
  lower[is.na(lower)] <- 0
  upper[is.na(upper)] <- Inf
  narrowed <- narrowed_ranges(lower, upper, rows, columns)
  crossed <- which(narrowed$lower > narrowed$upper * (1 + 1e-12) + 1e-12)
  if (length(crossed) > 0L) {
    k <- crossed[1L]
    no_copula(sprintf(paste0("cell [%d, %d] of the table would have to hold at least %s and ",
                             "at most %s, given its row's and its column's totals."),
                      (k - 1L) %% nrow(lower) + 1L, (k - 1L) %/% nrow(lower) + 1L,
                      format(narrowed$lower[k]), format(narrowed$upper[k])))
  }
  # Cells that the totals pin down are known: a table whose cells all are
  # is the value grid of its counts.
  lower <- pmin(narrowed$lower, narrowed$upper)
  table_known_set(lower, narrowed$upper, rows, columns, sum(lower != narrowed$upper))
}

# The known set of a table's cell ranges with its totals (empty rows and
# columns give no grid point), or, with every cell known, its counts, for
# the value grid that table_grid() makes of them.
table_known_set <- function(lower, upper, rows, columns, open) {
  if (open == 0L) return(lower)
  keep_rows <- rows > 0
  keep_columns <- columns > 0
  shape <- sprintf("%d x %d table", nrow(lower), ncol(lower))
  lower <- lower[keep_rows, keep_columns, drop = FALSE]
  upper <- upper[keep_rows, keep_columns, drop = FALSE]
  index <- list(which(keep_rows), which(keep_columns))
  total <- sum(rows)
  u <- c(0, cumsum(rows[keep_rows]) / total)
  v <- c(0, cumsum(columns[keep_columns]) / total)
  u[length(u)] <- v[length(v)] <- 1
  cells <- list(u = u, v = v, lower = lower / total, upper = upper / total,
                labels = cell_labels(lower, upper, index))
  points <- table_points(cells)
  article <- if (grepl("^(8|11 |18 )", shape)) "an" else "a"
  source <- sprintf("%s %s of %s observations, %d cell%s known only within ranges", article, shape,
                    format(total, big.mark = ",", scientific = FALSE), open,
                    if (open == 1L) "" else "s")
  known_set_from(points, cells, source, TRUE)
}

cell_labels <- function(lower, upper, index) {
  r <- index[[1L]][row(lower)]
  k <- index[[2L]][col(lower)]
  ifelse(lower == upper, sprintf("cell [%d, %d] = %s", r, k, format(lower)),
         sprintf("cell [%d, %d] in [%s, %s]", r, k, format(lower), format(upper)))
}

# The ranges of the copula's values at a table's interior grid points that
# its cells' ranges imply: the mass below and to the left of a point, or
# its margin less the mass beside it, or the mass above and to the right
# less what the margins leave.
table_points <- function(cells) {
  m <- nrow(cells$lower)
  n <- ncol(cells$lower)
  if (m < 2L || n < 2L) {
    return(data.frame(u = numeric(), v = numeric(), lower = numeric(), upper = numeric()))
  }
  cumulative <- function(masses) t(column_cumsums(t(column_cumsums(masses))))
  quadrants <- function(masses) {
    all <- cumulative(masses)
    i <- rep(seq_len(m - 1L), n - 1L)
    j <- rep(seq_len(n - 1L), each = m - 1L)
    below <- all[cbind(i, j)]
    list(i = i, j = j, below = below, left = all[cbind(i, rep(n, length(i)))] - below,
         right = all[cbind(rep(m, length(j)), j)] - below,
         beyond = all[m, n] - all[cbind(i, rep(n, length(i)))] -
           all[cbind(rep(m, length(j)), j)] + below)
  }
  low <- quadrants(cells$lower)
  high <- quadrants(cells$upper)
  u <- cells$u[low$i + 1L]
  v <- cells$v[low$j + 1L]
  lower <- pmax(low$below, u - high$left, v - high$right, u + v - 1 + low$beyond)
  upper <- pmin(high$below, u - low$left, v - low$right, u + v - 1 + high$beyond)
  known_points(u, v, lower, pmax(upper, lower))
}
