#' Value grid of a two-way table of ordinal data
#'
#' Two ordinal variables (grades, Likert items, income bands) are often read
#' as a continuous latent pair cut at unknown thresholds. Their cross-table of
#' counts then gives the latent pair's copula exactly at the grid of
#' cumulative marginal proportions, and nowhere else: `table_grid()` lays
#' those values out as a value grid.
#'
#' With \eqn{N} observations, \eqn{R_i}{R[i]} the number in the first \eqn{i}
#' rows, \eqn{S_j}{S[j]} the number in the first \eqn{j} columns and
#' \eqn{K_{ij}}{K[i, j]} the number in both, the grid points are
#' \eqn{u_i = R_i / N}{u[i] = R[i] / N} and \eqn{v_j = S_j / N}{v[j] = S[j] / N}
#' (the final 1 left out) and the known values
#' \eqn{C(u_i, v_j) = K_{ij} / N}{C(u[i], v[j]) = K[i, j] / N}. An empty
#' category would repeat a grid point and is left out, and so is one whose
#' share is below the rounding of the shares before it (a count of 1 beside
#' one of 1e20), which repeats it in doubles. A table whose margin has one
#' non-empty category says nothing about the copula and is refused, as data
#' (vectors or columns) with a single value are, naming the variable.
#'
#' @section Reading data:
#' A variable is read as what it is: an ordered factor by its levels'
#' order, logical values as FALSE < TRUE, whole numbers as codes in
#' ascending order. An unordered factor or text is an error naming it,
#' wherever it comes (vectors, a data frame, the formula form's data): its
#' order is not known, and is given with `factor(x, levels = ..., ordered =
#' TRUE)`. A table object (from `table()` or `xtabs()`) carries no order
#' flag, since the table of an ordered and of an unordered factor are the
#' same: its rows and columns are taken in their stored order, which is
#' the user's to get right. Missing values are an error that names each variable holding
#' some and counts them, unless `na.rm = TRUE`, which drops the incomplete
#' observations. Data in long form, one row per combination with a column
#' of counts (as `as.data.frame()` of a table gives them), are taken by a
#' formula as in [xtabs()]: `table_grid(Freq ~ row + column, data)`; a
#' formula without a left-hand side counts each row once. A group after
#' `|` (`Freq ~ row + column | group`) gives one grid per value of the
#' group, in a named list of class `"value_grid_list"` that
#' [correlation_bounds()] (a row per group) and [association_bounds()] (a
#' list) take as a whole; `subset` keeps the rows of `data` for which it is
#' `TRUE`, as in [xtabs()].
#'
#' The grid needs only the shares of the counts, which are formed after
#' scaling the counts by a power of 2 (exact), so that no sum overflows,
#' even for counts whose total is beyond the largest double. The printed
#' total has every digit below \eqn{2^{53}}{2^53}, where doubles count
#' exactly, and three significant ones beyond.
#'
#' These are the latent copula's values if the table is the population's.
#' A table of a sample's counts gives estimates, and the bounds computed
#' from it are bounds for the copula that the estimates describe, not for
#' the population's; `replicates` shows how much they move from sample to
#' sample.
#'
#' @section Suppressed cells:
#' A published table often withholds its small counts. Given with its
#' `row_totals` and `column_totals`, as a matrix with `NA` for each
#' suppressed cell, as text (`"12"`, a range `"1 to 4"` or `"1-4"`, an upper
#' limit `"<5"`, read as 0 to 5, or a mark such as `"x"`, `".."` or `NA`),
#' or as an array of two layers (`x[, , 1]` the lower counts, `x[, , 2]`
#' the upper ones, `NA` for a side not known), the table gives a known set
#' (see [known_values()]) rather than a value grid: the totals fix the grid
#' points, the cells given keep their counts, and each other cell lies in
#' its range, narrowed to what the other cells of its row and column leave
#' (from 0 to the smaller of the row's and the column's remainders when
#' nothing else is said). The sharp method of [copula_bounds()] takes the
#' cells' masses themselves as what is known, tighter than the values at
#' the grid points that they imply, which the fast method uses. A table
#' whose cells are all known is the value grid it is without totals.
#'
#' @section Replicates:
#' With `replicates = B`, the grid carries the attribute `replicates`: a
#' list of `B` bare matrices in the same layout, the grids of `B` tables
#' drawn from the multinomial distribution with the table's total and
#' proportions (which is the bootstrap of the observations behind the
#' table, drawn with R's random-number generator, so that `set.seed()`
#' reproduces it). Each
#' resampled table has its own grid points, and its own empty categories
#' left out. This needs counts: a table of proportions says nothing of the
#' sample's size. The grid carries the draws as attribute `plan`, a
#' [resampling_plan()].
#'
#' @param x A two-way `table` (as `table()` or `xtabs()` return it) or a
#'   numeric matrix of non-negative counts or proportions, rows the
#'   categories of the first variable in their order; or the first
#'   variable, an ordered factor, a logical vector or a vector of whole
#'   numbers (see "Reading data"); or a data frame with two such columns;
#'   or a formula `count ~ row + column` (or `~ row + column`) whose
#'   variables are looked up in `data`.
#' @param y The second variable when `x` is the first, or `NULL`; for the
#'   formula form, it may be the data frame.
#' @param data For the formula form: the data frame in long form.
#' @param subset For the formula form: a logical condition on the columns
#'   of `data`, the rows to count.
#' @param na.rm If `TRUE`, observations with a missing value in either
#'   variable are dropped; if `FALSE` (the default) they are an error. A
#'   table must hold no missing counts either way.
#' @param replicates The number of resampled grids to carry: 0 for none, or
#'   at least 2; or a [resampling_plan()]: of the table (`resampling_plan(x,
#'   B)` for a `table`), or of the observations' rows for vectors or a data
#'   frame (shared with [empirical_grid()] of the same sample, say), whose
#'   resamples the replicates are.
#' @param row_totals,column_totals For a table with suppressed cells: the
#'   totals of its rows and columns, as published beside it. A margin's
#'   totals may be left out when each of its rows (columns) is known in
#'   full.
#' @return A value grid (see [value_grid_object]) with corner 1, checked to
#'   hold a copula's values, and with attribute `replicates` when asked; for
#'   a formula with a group, a named list of such grids, one per group.
#' @references
#' Olsson, U. (1979). Maximum likelihood estimation of the polychoric
#' correlation coefficient. *Psychometrika* 44(4), 443–460.
#' @examples
#' grid <- table_grid(occupationalStatus)
#' grid
#'
#' # Two ordinal items; the empty category 3 of the first gives no grid point.
#' x <- factor(c(1, 1, 2, 4, 4, 5), levels = 1:5, ordered = TRUE)
#' y <- c(1, 2, 2, 3, 3, 3)
#' table_grid(x, y)
#'
#' # Long form with a count column, as xtabs() takes it.
#' long <- as.data.frame(occupationalStatus)
#' long$origin <- factor(long$origin, levels = 1:8, ordered = TRUE)
#' long$destination <- factor(long$destination, levels = 1:8, ordered = TRUE)
#' all.equal(table_grid(Freq ~ origin + destination, long),
#'           table_grid(occupationalStatus), check.attributes = FALSE)
#'
#' # One grid per group, from the rows kept.
#' long$group <- ifelse(as.integer(long$origin) <= 4, "low", "high")
#' grids <- table_grid(Freq ~ origin + destination | group, long,
#'                     subset = destination != "1")
#' correlation_bounds(grids)
#'
#' # Small counts suppressed, with the published totals.
#' counts <- unclass(occupationalStatus)
#' shown <- counts
#' shown[counts < 5] <- NA
#' known <- table_grid(shown, row_totals = rowSums(counts),
#'                     column_totals = colSums(counts))
#' known
#' copula_bounds(0.5, 0.5, known)
#'
#' # Replicates for confidence intervals.
#' set.seed(1)
#' length(attr(table_grid(occupationalStatus, replicates = 20), "replicates"))
#' @export
table_grid <- function(x, y = NULL, na.rm = FALSE, replicates = 0, data = NULL, subset,
                       row_totals = NULL, column_totals = NULL) {
  check_flag(na.rm, "na.rm")
  replicate_count(replicates)
  if (is.null(y) && is_suppressed_form(x, row_totals, column_totals)) {
    if (replicate_count(replicates) > 0) {
      abort("`replicates` needs a table whose cells are all known.")
    }
    known <- suppressed_table(x, row_totals, column_totals)
    return(if (inherits(known, "known_values")) known else counts_grid(known, 0))
  }
  if (!is.null(row_totals) || !is.null(column_totals)) {
    abort("`row_totals` and `column_totals` are for a table, table_grid(x, row_totals = , column_totals = ).")
  }
  formula <- inherits(x, "formula")
  # The data of a formula may come second, as in xtabs().
  if (formula && is.null(data) && is.data.frame(y)) {
    data <- y
    y <- NULL
  }
  if (!formula && (!is.null(data) || !missing(subset))) {
    abort(sprintf("`%s` is for the formula form, table_grid(count ~ row + column, data).",
                  if (is.null(data)) "subset" else "data"), "argument")
  }
  rows <- if (formula && !missing(subset)) formula_rows(substitute(subset), x, data)
  if (formula) {
    parts <- formula_groups(x)
    if (!is.null(parts$group)) {
      if (is_resampling_plan(replicates)) {
        abort("`replicates` must be a number with a group: each group's table draws its own resamples.",
              "argument")
      }
      return(grouped_grids(parts, data, rows, na.rm, replicates))
    }
  }
  counts <- if (formula) formula_counts(x, data, na.rm, rows) else table_counts(x, y, na.rm)
  counts_grid(counts, replicates)
}

# The grid of a table of counts, with `replicates` multinomial resamples
# (a number, or a plan of the table's cells or of its observations' rows).
counts_grid <- function(counts, replicates) {
  # Beyond the doubles' range the total is Inf; the grid needs only the
  # shares, which counts_layout() forms in scaled units.
  total <- sum(counts)
  whole <- all(counts == round(counts))
  resampled <- replicate_count(replicates) > 0
  if (resampled && !whole) {
    abort("`replicates` needs a table of counts (whole numbers), not of proportions.", "argument")
  }
  if (resampled && total > .Machine$integer.max) {
    abort("`replicates` needs a table of at most 2^31 - 1 observations.", "argument")
  }
  shape <- sprintf("%d x %d table", nrow(counts), ncol(counts))
  article <- if (grepl("^(8|11 |18 )", shape)) "an" else "a"
  source <- if (whole) {
    sprintf("%s %s of %s observation%s", article, shape, format_total(counts),
            if (total == 1) "" else "s")
  } else {
    sprintf("%s %s of proportions", article, shape)
  }
  empty <- c(sum(rowSums(counts) == 0), sum(colSums(counts) == 0))
  if (any(empty > 0)) {
    source <- sprintf("%s (empty: %d row%s, %d column%s)", source, empty[1L],
                      if (empty[1L] == 1) "" else "s", empty[2L], if (empty[2L] == 1) "" else "s")
  }
  layout <- counts_layout(counts)
  extra <- if (resampled) {
    plan <- table_plan(replicates, counts)
    list(replicates = multinomial_grids(counts, plan), plan = plan)
  }
  do.call(value_grid_from, c(list(layout$u, layout$v, layout$values, 1, TRUE, source), extra))
}

# The plan of a table's resamples: drawn here for a number, or the plan
# given, checked to be one of this table's cells or of its observations'
# rows.
table_plan <- function(replicates, counts) {
  if (!is_resampling_plan(replicates)) return(multinomial_plan(counts, replicates))
  if (replicates$kind == "table") {
    if (!identical(as.integer(replicates$dim), dim(counts)) || replicates$n != sum(counts)) {
      abort(sprintf(paste0("`replicates` is a plan of a %d x %d table of %s observations, not ",
                           "of this %d x %d table of %s."), replicates$dim[1L],
                    replicates$dim[2L], format(replicates$n), nrow(counts), ncol(counts),
                    format(sum(counts))), "argument")
    }
    return(replicates)
  }
  cells <- attr(counts, "cell_of_row", exact = TRUE)
  if (is.null(cells)) {
    abort(paste0("`replicates` is a plan of rows, which needs the observations themselves ",
                 "(vectors or a data frame); a table takes resampling_plan(table, B)."),
          "argument")
  }
  if (replicates$n != length(cells)) {
    abort(sprintf("`replicates` is a plan of %d rows, but the data have %d.", replicates$n,
                  length(cells)), "argument")
  }
  replicates
}

# The grid of the cross-table of two complete columns read as categories
# (every distinct value a class), with the replicates of the resamples
# draw(1), ..., draw(count) of its observations.
category_grid <- function(x, y, count = 0, draw = NULL, names = c("x", "y")) {
  codes <- function(z) {
    values <- sort(unique(z))
    list(codes = match(z, values), levels = length(values))
  }
  first <- codes(x)
  second <- codes(y)
  counts <- cross_counts(first, second, FALSE, labels = names)
  tabulated <- function(drawn) {
    cells <- first$codes[drawn] + first$levels * (second$codes[drawn] - 1L)
    matrix(as.double(tabulate(cells, first$levels * second$levels)), first$levels)
  }
  grids <- lapply(seq_len(count), function(b) {
    layout <- counts_layout(tabulated(draw(b)))
    as.matrix(value_grid_from(layout$u, layout$v, layout$values, 1, FALSE, ""))
  })
  layout <- counts_layout(counts)
  value_grid_from(layout$u, layout$v, layout$values, 1, TRUE,
              sprintf("a %d x %d table of %d observations", nrow(counts), ncol(counts),
                      length(x)),
              replicates = if (count > 0) grids)
}

# The table of counts of table_grid(count ~ row + column, data): the
# observations' counts (1 each without a left-hand side) summed by the two
# variables on the right.
formula_counts <- function(formula, data, na.rm, rows = NULL) {
  if (!is.null(data) && !is.data.frame(data) && !is.list(data)) {
    abort("`data` must be a data frame.", "argument")
  }
  env <- environment(formula)
  if (!is.null(rows)) data <- data[rows, , drop = FALSE]
  right <- formula[[length(formula)]]
  terms <- list()
  while (is.call(right) && identical(right[[1L]], as.name("+"))) {
    terms <- c(list(right[[3L]]), terms)
    right <- right[[2L]]
  }
  terms <- c(list(right), terms)
  if (length(terms) != 2L) {
    abort(sprintf("The formula must name two variables on its right, not %d: count ~ row + column.",
                 length(terms)), "argument")
  }
  labels <- vapply(terms, function(term) paste(deparse(term), collapse = ""), "")
  get <- function(term) eval(term, data, env)
  columns <- stats::setNames(lapply(terms, get), labels)
  counts <- NULL
  if (length(formula) == 3L) {
    label <- paste(deparse(formula[[2L]]), collapse = "")
    counts <- get(formula[[2L]])
    if (!is.numeric(counts) || length(counts) != length(columns[[1L]])) {
      abort(sprintf("`%s` must be a numeric column of counts, one per row.", label), "argument")
    }
    bad <- !is.na(counts) & (!is.finite(counts) | counts < 0)
    if (any(bad)) {
      abort(sprintf("`%s` must hold finite, non-negative counts; row %d holds %s.", label,
                   which(bad)[1L], format(counts[which(bad)[1L]])), "argument")
    }
    columns[[label]] <- counts
  }
  if (length(columns[[1L]]) != length(columns[[2L]])) {
    abort(sprintf("`%s` and `%s` must have the same length.", labels[1L], labels[2L]), "argument")
  }
  first <- category_codes(columns[[1L]], labels[1L])
  second <- category_codes(columns[[2L]], labels[2L])
  keep <- complete_rows(lapply(columns, function(z) if (is.factor(z)) as.integer(z) else z),
                        na.rm)
  cross_counts(first, second, TRUE, if (is.null(counts)) NULL else counts, keep,
               labels)
}

# A table's total for a reader: every digit while doubles count exactly
# (below 2^53), three significant ones beyond, also past the doubles'
# range, where the sum is formed from counts scaled by a power of 2.
format_total <- function(counts) {
  total <- sum(counts)
  if (total < 2^53) return(format(total, big.mark = ",", scientific = FALSE))
  exponent <- ceiling(log2(max(counts)))
  digits <- log10(sum(scaled_to_one(counts))) + exponent * log10(2)
  power <- floor(digits)
  sprintf("about %se+%d", format(round(10^(digits - power), 2), nsmall = 2), power)
}

# Counts times the power of 2 that brings the largest into (1/2, 1], in two
# factors so that neither overflows for subnormal counts.
scaled_to_one <- function(counts) {
  exponent <- ceiling(log2(max(counts)))
  half <- exponent %/% 2
  counts * 2^-half * 2^-(exponent - half)
}

# The grid points and known values of a table, whose empty rows and
# columns give no grid point twice and are left out. Cumulative sums of
# counts are exact, so dividing once keeps the values within the
# Frechet-Hoeffding limits up to one rounding; what is left over (as from
# proportions) is clamped.
counts_layout <- function(counts) {
  counts <- counts[rowSums(counts) > 0, colSums(counts) > 0, drop = FALSE]
  # Scaled by a power of 2, which is exact, so that no sum overflows.
  counts <- scaled_to_one(counts)
  cumulative <- t(column_cumsums(t(column_cumsums(counts))))
  m <- nrow(counts)
  n <- ncol(counts)
  # The total as the cumulative sums form it (sum() accumulates in a wider
  # type), so that no share exceeds 1.
  total <- cumulative[m, n]
  # The grid points of one margin, without the final 1 (a margin of one
  # category keeps it), and which cumulative sums they index.
  points <- function(shares) {
    k <- length(shares)
    keep <- if (k == 1L) 1L else seq_len(k - 1L)
    # A category whose share is below the rounding of the ones before it
    # repeats a grid point, as an empty one would, and is left out.
    keep <- keep[!duplicated(shares[keep])]
    list(at = if (k == 1L) 1 else shares[keep], keep = keep)
  }
  rows <- points(cumulative[, n] / total)
  cols <- points(cumulative[m, ] / total)
  u <- rows$at
  v <- cols$at
  values <- cumulative[rows$keep, cols$keep, drop = FALSE] / total
  values <- pmin(pmax(values, outer(u, v, `+`) - 1, 0), outer(u, v, pmin))
  list(u = u, v = v, values = matrix(values, length(u), length(v)))
}

# The grids of a plan's resamples of the table's counts, as bare
# matrices: a multinomial plan gives each resample's counts, a plan of the
# observations' rows the table of the rows each resample draws.
multinomial_grids <- function(counts, plan) {
  cells <- attr(counts, "cell_of_row", exact = TRUE)
  lapply(seq_len(plan$replicates), function(b) {
    drawn <- if (plan$kind == "table") plan$draws[, b] else
      tabulate(cells[plan$draws[, b]], length(counts))
    layout <- counts_layout(matrix(as.double(drawn), nrow(counts), ncol(counts)))
    bind_grid(layout$values, layout$u, layout$v)
  })
}

# The table of counts, as a double matrix, from any of the forms
# table_grid() takes.
table_counts <- function(x, y, na.rm) {
  if (is.null(y) && (is.table(x) || is.array(x))) {
    return(check_table(x))
  }
  if (is.null(y)) {
    if (!is.data.frame(x)) {
      abort(paste0("`x` must be a two-way table, a matrix of counts or a data frame ",
                  "of two variables when `y` is NULL."), "argument")
    }
    if (ncol(x) != 2L) {
      abort(sprintf("`x` must have exactly two columns, not %d.", ncol(x)), "argument")
    }
    labels <- column_labels(x)
    first <- category_codes(x[[1L]], labels[1L])
    second <- category_codes(x[[2L]], labels[2L])
  } else {
    if (is.table(x) || is.matrix(x) || is.data.frame(x)) {
      abort("`x` must be a vector or factor when `y` is given.", "argument")
    }
    first <- category_codes(x, "x")
    second <- category_codes(y, "y")
    if (length(first$codes) != length(second$codes)) {
      abort(sprintf("`x` and `y` must have the same length, not %d and %d.",
                   length(first$codes), length(second$codes)), "argument")
    }
  }
  cross_counts(first, second, na.rm)
}

# The rows of the formula form's data that `subset` (unevaluated) keeps; a
# missing value keeps none, as in xtabs().
formula_rows <- function(subset, formula, data) {
  if (!is.data.frame(data)) abort("`subset` needs the data frame `data`.", "argument")
  keep <- eval(subset, data, environment(formula))
  if (!is.logical(keep) || length(keep) != nrow(data)) {
    abort(sprintf("`subset` must be a logical condition with one value per row of `data`, %d.",
                  nrow(data)), "argument")
  }
  keep & !is.na(keep)
}

# A formula count ~ row + column | group split into the formula without the
# group and the group's term (NULL for none).
formula_groups <- function(formula) {
  right <- formula[[length(formula)]]
  if (!is.call(right) || !identical(right[[1L]], as.name("|"))) return(list(formula = formula))
  formula[[length(formula)]] <- right[[2L]]
  list(formula = formula, group = right[[3L]])
}

# One grid per value of the group (a factor's levels in order, other
# values sorted) among the rows kept, as a named list of class
# "value_grid_list", which the bound functions take as a whole.
grouped_grids <- function(parts, data, rows, na.rm, replicates) {
  group <- eval(parts$group, data, environment(parts$formula))
  label <- paste(deparse(parts$group), collapse = "")
  if (is.null(data) || length(group) != nrow(data)) {
    abort(sprintf("The group `%s` must be a column of `data`, one value per row.", label),
          "argument")
  }
  if (is.null(rows)) rows <- rep(TRUE, nrow(data))
  values <- if (is.factor(group)) levels(droplevels(group[rows])) else
    as.character(sort(unique(group[rows])))
  grids <- lapply(values, function(value) {
    tryCatch(counts_grid(formula_counts(parts$formula, data, na.rm,
                                        rows & !is.na(group) & as.character(group) == value),
                         replicates),
             vantrelo_error = function(e) {
               kind <- grep("^vantrelo_error_", class(e), value = TRUE)[1L]
               abort(sprintf("In the group %s = %s: %s", label, value, conditionMessage(e)),
                     sub("^vantrelo_error_", "", kind))
             })
  })
  structure(stats::setNames(grids, values), class = "value_grid_list", group = label)
}

#' @export
print.value_grid_list <- function(x, ...) {
  cat(sprintf("%d value grids, one per value of %s:\n", length(x), attr(x, "group")))
  for (name in names(x)) {
    cat("\n$", name, ": ", sep = "")
    print(x[[name]], ...)
  }
  invisible(x)
}

check_table <- function(x) {
  if (length(dim(x)) != 2L) {
    abort(sprintf("`x` must be a two-way table, not one of %d dimensions.",
                 length(dim(x))), "argument")
  }
  if (!is.numeric(x) || is.object(x) && !is.table(x)) {
    abort(sprintf("`x` must hold numeric counts, not %s.", describe_type(unclass(x))), "argument")
  }
  if (length(x) == 0L) {
    abort("`x` must have at least one row and one column.", "argument")
  }
  if (anyNA(x) || any(!is.finite(x)) || any(x < 0)) {
    first <- first_cell(is.na(x) | !is.finite(x) | x < 0)
    abort(sprintf("`x` must hold finite, non-negative counts; [%d, %d] is %s.",
                 first[1L], first[2L], format(x[first[1L], first[2L]])), "argument")
  }
  if (sum(x) <= 0) {
    abort("`x` must hold some observations: all its counts are 0.", "argument")
  }
  counts <- unclass(x)
  attributes(counts) <- list(dim = dim(x))
  storage.mode(counts) <- "double"
  occupied <- c(sum(rowSums(counts) > 0), sum(colSums(counts) > 0))
  if (any(occupied == 1L)) {
    abort(sprintf(paste0("`x` has a single non-empty %s: a margin of one category leaves ",
                         "no dependence to bound."), c("row", "column")[occupied == 1L][1L]),
          "data")
  }
  counts
}

# The integer codes 1, ..., levels of one ordinal variable, with NA kept.
category_codes <- function(x, arg) {
  if (!is.null(dim(x)) && !(length(dim(x)) == 2L && ncol(x) == 1L)) {
    abort(sprintf("`%s` must be a vector or factor.", arg), "argument")
  }
  read <- column_values(drop_dim(x), arg)
  if (!is.null(read$levels)) {
    # FALSE and TRUE are 0 and 1, a factor's codes start at 1.
    codes <- as.integer(read$values) + if (read$kind == "logical") 1L else 0L
    return(list(codes = codes, levels = length(read$levels), arg = arg))
  }
  x <- read$values
  present <- x[!is.na(x)]
  if (any(!is.finite(present)) || any(present != round(present))) {
    abort(sprintf(paste0("`%s` must be a factor or a vector of whole numbers coding ",
                        "ordered categories; for continuous data use empirical_grid()."),
                 arg), "argument")
  }
  if (length(present) == 0L) {
    return(list(codes = as.integer(x), levels = 0L, arg = arg))
  }
  low <- min(present)
  span <- max(present) - low + 1
  if (span <= max(1e6, 2 * length(present))) {
    # Codes in a compact range: shifted, they are the categories' indices.
    return(list(codes = as.integer(x - (low - 1)), levels = as.integer(span), arg = arg))
  }
  values <- sort(unique(present))
  list(codes = match(x, values), levels = length(values), arg = arg)
}

# The cross-table of two coded variables, by one tabulate() of combined
# codes.
cross_counts <- function(first, second, na.rm, weights = NULL, keep = NULL,
                         labels = c(first$arg, second$arg)) {
  if (is.null(keep)) {
    keep <- complete_rows(stats::setNames(list(first$codes, second$codes), labels), na.rm)
  }
  if (!all(keep)) {
    first$codes <- first$codes[keep]
    second$codes <- second$codes[keep]
    if (!is.null(weights)) weights <- weights[keep]
  }
  if (length(first$codes) == 0L) {
    abort("The data have no complete observation.", "data")
  }
  cells <- as.double(first$levels) * second$levels
  if (cells > .Machine$integer.max) {
    abort("The two variables have too many categories to be cross-tabulated.", "data")
  }
  index <- first$codes + first$levels * (second$codes - 1L)
  counts <- if (is.null(weights)) as.double(tabulate(index, cells)) else
    tabulate_sums(index, weights, cells)
  counts <- matrix(counts, first$levels, second$levels)
  if (is.null(weights)) {
    # Each observation's cell (NA for one dropped), for a plan of rows.
    cell_of_row <- rep(NA_integer_, length(keep))
    cell_of_row[keep] <- index
    attr(counts, "cell_of_row") <- cell_of_row
  }
  occupied <- c(sum(rowSums(counts) > 0), sum(colSums(counts) > 0))
  for (k in 1:2) {
    if (occupied[k] == 1L) {
      abort(sprintf("`%s` takes a single value in the complete observations: no dependence can be bounded.",
                   labels[k]), "data")
    }
  }
  if (sum(counts) <= 0) {
    abort("The data must hold some observations: all the counts are 0.", "data")
  }
  counts
}
