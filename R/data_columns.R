# How every function that takes data reads it: one rule for empirical_grid(),
# table_grid() and correlation_bounds() on a data frame. A column is read as
# what it is: numbers as numbers, logical values with FALSE < TRUE, an
# ordered factor by its levels' order. An unordered factor or text has no
# order the package could know, and is refused with a way to give one.

# The columns of `x` (and `y`) as a named list of two vectors, named as the
# user wrote them: `x` and `y` for two vectors, the column names (or
# x[, 1], x[, 2]) for a two-column matrix or data frame.
data_pair <- function(x, y, what = "a matrix or data frame with two columns") {
  if (is.null(y)) {
    if (!is.matrix(x) && !is.data.frame(x)) {
      abort(sprintf("`x` must be %s when `y` is NULL.", what), "argument")
    }
    if (ncol(x) != 2L) {
      abort(sprintf("`x` must have exactly two columns, not %d.", ncol(x)), "argument")
    }
    names <- column_labels(x)
    columns <- if (is.data.frame(x)) list(x[[1L]], x[[2L]]) else list(x[, 1L], x[, 2L])
    return(stats::setNames(columns, names))
  }
  check_vector(x, "`x` must be a vector when `y` is given.")
  check_vector(y, "`y` must be a vector.")
  if (length(x) != length(y)) {
    abort(sprintf("`x` and `y` must have the same length, not %d and %d.",
                 length(x), length(y)), "argument")
  }
  list(x = drop_dim(x), y = drop_dim(y))
}

# The names by which errors refer to the columns of a matrix or data frame.
column_labels <- function(x) {
  names <- colnames(x)
  unnamed <- if (is.null(names)) rep(TRUE, ncol(x)) else is.na(names) | names == ""
  if (is.null(names)) names <- character(ncol(x))
  names[unnamed] <- sprintf(if (is.data.frame(x)) "x[[%d]]" else "x[, %d]", which(unnamed))
  names
}

drop_dim <- function(x) {
  if (is.factor(x)) return(x)
  if (!is.null(dim(x))) dim(x) <- NULL
  x
}

# A column as numbers in its order, with NA kept: `values` the numbers (an
# ordered factor's level codes, 0 and 1 for FALSE and TRUE), `kind`, and for
# a factor its `levels`.
column_values <- function(x, arg) {
  if (is.factor(x)) {
    if (!is.ordered(x)) {
      abort(sprintf(paste0("`%s` is an unordered factor, whose levels have no order ",
                          "to rank by; give its order with factor(%s, levels = ..., ",
                          "ordered = TRUE)."), arg, arg), "data")
    }
    return(list(values = as.double(as.integer(x)), kind = "ordered factor",
                levels = levels(x)))
  }
  if (is.logical(x)) {
    return(list(values = as.double(x), kind = "logical", levels = c("FALSE", "TRUE")))
  }
  if (is.character(x)) {
    abort(sprintf(paste0("`%s` holds text, which has no order to rank by; give its ",
                        "order with factor(%s, levels = ..., ordered = TRUE)."), arg, arg), "data")
  }
  if (!is.numeric(x)) {
    abort(sprintf("`%s` must be numeric, logical or an ordered factor, not %s%s.", arg,
                 describe_type(x), numbers_hint(x, arg)), "data")
  }
  list(values = as.double(x), kind = "numeric", levels = NULL)
}

# Which of the rows are complete in every column; with `na.rm = FALSE` a
# missing value is an error that names each column holding one and counts
# them.
complete_rows <- function(columns, na.rm) {
  missing <- vapply(columns, function(x) sum(is.na(x)), numeric(1))
  if (!na.rm && any(missing > 0)) {
    held <- names(columns)[missing > 0]
    counts <- missing[missing > 0]
    said <- sprintf("`%s` has %d missing value%s", held, counts, ifelse(counts == 1, "", "s"))
    listed <- if (length(said) <= 2L) paste(said, collapse = " and ") else
      paste0(paste(said[-length(said)], collapse = ", "), " and ", said[length(said)])
    abort(sprintf("%s; use `na.rm = TRUE` to drop the incomplete pairs.", listed), "argument")
  }
  Reduce(`&`, lapply(columns, function(x) !is.na(x)))
}

# A margin with a single value leaves no dependence to bound.
check_varies <- function(values, arg) {
  if (length(values) > 0L && all(values == values[1L])) {
    abort(sprintf("`%s` takes the single value %s in the complete pairs: no dependence can be bounded.",
                 arg, format(values[1L])), "data")
  }
}

# Quantile levels a sample identifies its copula at: each level that falls
# strictly inside a tie block (a value held by more than one observation)
# moved to the nearer of the block's two cumulative shares, the lower on a
# tie; levels that land on 0 or 1 or on one another are dropped. A block of
# one observation is no tie: without ties nothing moves. `x` holds the
# complete values, `weights` their case weights (NULL for none).
snapped_levels <- function(x, levels, weights = NULL) {
  blocks <- match(x, sort(unique(x)))
  mass <- if (is.null(weights)) tabulate(blocks) else tabulate_sums(blocks, weights, max(blocks))
  held <- tabulate(blocks)
  ends <- c(0, cumsum(mass) / sum(mass))
  ends[length(ends)] <- 1
  k <- findInterval(levels, ends, left.open = TRUE)
  inside <- k >= 1L & k < length(ends) & levels > ends[pmax(k, 1L)] & held[pmax(k, 1L)] > 1L
  low <- ends[pmax(k, 1L)]
  high <- ends[pmin(k + 1L, length(ends))]
  levels[inside] <- ifelse(levels[inside] - low[inside] <= high[inside] - levels[inside],
                           low[inside], high[inside])
  moved <- sort(unique(levels))
  moved <- moved[moved > 0 & moved < 1]
  # Levels all moved onto the borders (a few levels in the first or last
  # block) keep the interior share nearest to them, so that a grid point is
  # left.
  interior <- ends[ends > 0 & ends < 1]
  if (length(moved) == 0L && length(interior) > 0L) {
    moved <- interior[which.min(abs(interior - stats::median(levels)))]
  }
  moved
}

# The columns of a data frame of items, each read by one rule, and what
# makes one unusable. Ordered factors and logical columns are categories;
# a numeric column is too when `numeric_as = "categories"`, or when it
# holds whole numbers with at most `max_categories` distinct values, as
# item codes are; any other numeric column is cut at the levels
# `numeric_as`, each moved out of a tie block (see snapped_levels()). An
# all-missing or single-valued column is not refused: its pairs get NA, and
# the reason is kept (`problem`).
item_columns <- function(data, numeric_as, max_categories, na.rm) {
  categories <- identical(numeric_as, "categories")
  if (!categories) check_grid_points(numeric_as, "numeric_as")
  if (!categories && (any(numeric_as <= 0 | numeric_as >= 1))) {
    abort("`numeric_as` must be \"categories\" or probabilities strictly between 0 and 1.")
  }
  check_scalar(max_categories, "max_categories", "a whole number of at least 0",
               function(m) m >= 0 && m == round(m))
  names <- column_labels(data)
  read <- lapply(seq_along(data), function(k) column_values(data[[k]], names[k]))
  values <- stats::setNames(lapply(read, `[[`, "values"), names)
  kind <- vapply(read, `[[`, "", "kind")
  present <- vapply(values, function(x) sum(!is.na(x)), numeric(1))
  distinct <- vapply(values, function(x) length(unique(x[!is.na(x)])), numeric(1))
  whole <- vapply(values, function(x) all(is.finite(x[!is.na(x)]) & x[!is.na(x)] == round(x[!is.na(x)])),
                  logical(1))
  single <- vapply(values, function(x) format(x[!is.na(x)][1L]), "")
  problem <- ifelse(present == 0, "all values missing",
                    ifelse(distinct == 1, paste("the single value", single), NA_character_))
  # An all-missing column spoils its own pairs; other missing values are
  # the user's to drop.
  complete_rows(values[present > 0], na.rm)
  numeric <- kind == "numeric"
  as_categories <- !numeric | categories | (whole & distinct <= max_categories)
  why <- ifelse(kind == "ordered factor", "an ordered factor: its levels in order",
         ifelse(kind == "logical", "logical: FALSE < TRUE",
         ifelse(rep(categories, length(kind)), "numeric_as = \"categories\"",
         ifelse(as_categories, sprintf("whole numbers, %d distinct values (at most %d)",
                                       distinct, max_categories),
                sprintf("%s, %d distinct values%s", ifelse(whole, "whole numbers", "numbers"),
                        distinct, ifelse(whole, sprintf(" (more than %d)", max_categories), ""))))))
  why[!is.na(problem)] <- problem[!is.na(problem)]
  levels <- if (categories) numeric(0) else as.double(numeric_as)
  moved <- vapply(seq_along(values), function(k) {
    if (as_categories[k] || !is.na(problem[k])) return(0L)
    z <- values[[k]][!is.na(values[[k]])]
    length(setdiff(levels, snapped_levels(z, levels)))
  }, integer(1))
  grid <- ifelse(as_categories, "categories: every distinct value a class",
                 paste0(sprintf("quantiles at %s", paste(format(levels), collapse = ", ")),
                        ifelse(moved > 0, sprintf(" (%d inside ties moved to cumulative shares)",
                                                  moved), "")))
  table <- data.frame(column = names, type = kind,
                      rule = ifelse(as_categories, "categories", "quantiles"), why = why,
                      grid = grid, problem = problem, row.names = NULL, stringsAsFactors = FALSE)
  list(values = values, names = names, categories = as_categories, points = levels,
       distinct = distinct, problem = problem, table = table)
}

# The grid points of empirical_grid(snap = TRUE): each level inside a tie
# block of its coordinate moved to the nearer cumulative share.
snap_grid_points <- function(pairs, u, v, snap) {
  check_flag(snap, "snap")
  if (!snap) return(list(u = u, v = v))
  list(u = snapped_levels(pairs$x, as.double(u), pairs$weights),
       v = snapped_levels(pairs$y, as.double(v), pairs$weights))
}
