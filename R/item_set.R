#' Bounds for every pair of items of a data frame
#'
#' [correlation_bounds()] and [association_bounds()] on a data frame of
#' items (a questionnaire, a test's scores) return an object of class
#' `"item_bounds"`: the bounds of every pair of columns as symmetric
#' matrices, as correlation matrices are, with their methods.
#'
#' The object is a list, whose elements are reached with `$` and `[[`:
#' * `lower`, `upper`: the matrices of the bounds, named by the columns, 1
#'   on the diagonal;
#' * with replicates, `ci_lower` and `ci_upper` (or `cs_lower` and
#'   `cs_upper` for `interval = "set"`): the confidence interval's matrices
#'   (see [bootstrap_intervals]);
#' * `pairs`: the number of complete pairs each entry used (on the
#'   diagonal, each column's non-missing values);
#' * `columns`: how each column was read (`type`), by which rule (`rule`,
#'   `"categories"` or `"quantiles"`) and why (`why`), its grid points
#'   (`grid`), and what makes it unusable (`problem`, `NA` for none);
#' * with `estimate = TRUE`, `estimate`, the matrix of the polychoric
#'   estimates (`NA` where a column is cut at quantiles, where the pair has
#'   no bounds, or where the routine failed), `outside`, whether each falls
#'   outside the bounds, and `notes`, what the routine warned or said of a
#'   pair (`item1`, `item2`, `note`);
#' * `problems`: the pairs without bounds or without an estimate (`item1`,
#'   `item2`, `part`, `"bounds"` or `"estimate"`, and `reason`).
#'
#' Its attributes say what the numbers are (`what`, `measure`), the margins
#' (`margins`), the interval (`interval`, `level`) and the number of
#' replicates (`replicates`).
#'
#' `print()` shows one matrix, the lower bounds below the diagonal and the
#' upper bounds above, for at most `max_items` items, and names the columns
#' by how each was read; `summary()` the number of items and pairs, the
#' widths of the bounds and (with replicates) of the confidence intervals,
#' how many of those intervals (without replicates, of the intervals
#' between the bounds) exclude 0, the three widest and narrowest of them,
#' the estimates' count and, where some pair lost rows to missing values,
#' the
#' pairs with the fewest complete cases; `as.data.frame()` the long form, one
#' row per pair; `plot()` a matrix of the bounds or every pair's bounds as a
#' bar (see [plot.item_bounds()]). `x[items]` and `x[items, items]` keep the
#' items named or numbered (`x[c("A1", "A2")]`, `x[1:3, 1:3]`), as an
#' object of the same class, the same items in its rows and its columns
#' (other rows than columns are an error); `x[c("lower", "upper")]`, names
#' of the elements rather than of items, gives those elements as a list, as
#' before.
#'
#' @param x,object An object of class `"item_bounds"`.
#' @param digits Digits to print.
#' @param max_items The most items printed in full; more are left out with a
#'   note of how many.
#' @param i,j Items: their names, numbers or a logical vector, `j` the same
#'   items as `i` or empty; or, in `x[i]`, names of the list's elements.
#' @param row.names,optional Ignored (for [as.data.frame()]).
#' @param ... Ignored.
#' @return `as.data.frame()`: a data frame with a row per pair and columns
#'   `item1`, `item2`, `pairs`, `lower`, `upper`, `width`, the interval's
#'   columns with replicates, `estimate` and `outside` when asked, `reason`
#'   (`NA` unless the pair has no bounds) and, with estimates,
#'   `estimate_problem` (`NA` unless the routine failed on the pair). `summary()`: an object of
#'   class `"summary.item_bounds"`. `[`: an `"item_bounds"` object.
#'   `print()`: `x`, invisibly.
#' @examples
#' set.seed(1)
#' latent <- matrix(rnorm(900), 300) %*% chol(matrix(c(1, 0.5, 0.3, 0.5, 1, 0.4,
#'                                                      0.3, 0.4, 1), 3))
#' items <- as.data.frame(apply(latent, 2, cut, c(-Inf, -1, 0, 1, Inf), labels = FALSE))
#' bounds <- correlation_bounds(items)
#' bounds
#' summary(bounds)
#' as.data.frame(bounds)
#' plot(bounds)
#' bounds[c("V1", "V3")]
#' bounds[1:2, 1:2]
#' @name item_bounds
NULL

# The object from the pairs' results of bound_item_pairs() and the plan of
# item_plan(), with one warning naming the items and pairs left without
# bounds, one naming the pairs without an estimate and one for what the
# estimating routine said. `replay`, kept only with replicates, is what
# reliability_bounds() needs to bound a scale in the same resamples: the
# columns as read, the resamples' rows and the margins as the user gave
# them (data, never a function, so that equal calls give identical
# objects).
new_item_set <- function(set, plan, what, margins, measure = "pearson", replay = NULL) {
  names <- plan$names
  k <- length(names)
  at <- plan$pairs
  fill <- function(values, diagonal) {
    m <- matrix(NA_real_, k, k, dimnames = list(names, names))
    diag(m) <- diagonal
    m[at] <- values
    m[at[, 2:1, drop = FALSE]] <- values
    m
  }
  out <- list()
  for (column in set$columns) out[[column]] <- fill(set$bounds[, column], 1)
  count <- vapply(plan$values, function(x) sum(!is.na(x)), numeric(1))
  out$pairs <- fill(set$pairs, count)
  storage.mode(out$pairs) <- "integer"
  out$columns <- plan$table
  if (!is.null(set$estimate)) {
    out$estimate <- fill(set$estimate, 1)
    out$outside <- fill(set$outside, FALSE)
    storage.mode(out$outside) <- "logical"
  }
  bad <- !is.na(set$reason)
  out$problems <- data.frame(item1 = names[at[bad, 1L]], item2 = names[at[bad, 2L]],
                             part = rep("bounds", sum(bad)), reason = set$reason[bad],
                             stringsAsFactors = FALSE)
  failed <- if (is.null(set$estimate_reason)) logical(0) else !is.na(set$estimate_reason)
  if (any(failed)) {
    out$problems <- rbind(out$problems,
                          data.frame(item1 = names[at[failed, 1L]], item2 = names[at[failed, 2L]],
                                     part = "estimate", reason = set$estimate_reason[failed],
                                     stringsAsFactors = FALSE))
  }
  if (!is.null(set$notes)) out$notes <- set$notes
  if (any(bad)) warn_problems(plan, out$problems[out$problems$part == "bounds", , drop = FALSE])
  if (any(failed)) warn_estimates(out$problems[out$problems$part == "estimate", , drop = FALSE])
  if (!is.null(set$notes) && nrow(set$notes) > 0L) warn_notes(set$notes)
  structure(out, class = "item_bounds", what = what, measure = measure, margins = margins,
            interval = if (plan$replicates > 0) plan$interval else "none", level = plan$level,
            replicates = plan$replicates, rows = length(plan$values[[1L]]),
            replay = if (plan$replicates > 0) replay)
}

# "A-B (why), C-D (why) and 3 more" for at most five pairs.
listed_pairs <- function(item1, item2, why = NULL) {
  said <- paste(item1, item2, sep = "-")
  if (!is.null(why)) said <- sprintf("%s (%s)", said, why)
  paste0(paste(utils::head(said, 5L), collapse = ", "),
         if (length(said) > 5L) sprintf(" and %d more", length(said) - 5L) else "")
}

# Pairs whose polychoric estimate failed: their bounds stand.
warn_estimates <- function(failed) {
  warn(sprintf(paste0("The polychoric estimate failed for %s (%s), NA in `$estimate`; ",
                      "the bounds stand. See `$problems`."),
               count_of(nrow(failed), "pair"), listed_pairs(failed$item1, failed$item2)),
       "estimate", class = "vantrelo_estimate_failed")
  invisible()
}

# What the estimating routine warned or said, once for all pairs.
warn_notes <- function(notes) {
  pairs <- unique(notes[c("item1", "item2")])
  kinds <- sort(table(notes$note), decreasing = TRUE)
  said <- sprintf("\"%s\"%s", names(kinds),
                  ifelse(kinds > 1, sprintf(" (%d times)", as.integer(kinds)), ""))
  warn(sprintf("The polychoric routine warned on %s (%s): %s. See `$notes`.",
               count_of(nrow(pairs), "pair"), listed_pairs(pairs$item1, pairs$item2),
               paste0(paste(utils::head(said, 3L), collapse = "; "),
                      if (length(said) > 3L) sprintf("; and %d more", length(said) - 3L) else "")),
       "estimate", class = "vantrelo_estimate_notes")
  invisible()
}

# "1 pair", "3 pairs".
count_of <- function(n, noun, plural = paste0(noun, "s")) {
  sprintf("%d %s", n, ifelse(n == 1, noun, plural))
}

# One warning for every pair left without bounds: the bad items by name,
# and the pairs that fail on their own.
warn_problems <- function(plan, problems) {
  bad <- !is.na(plan$problem)
  said <- if (any(bad)) {
    sprintf("%s (%s)", paste0("`", plan$names[bad], "`"), plan$problem[bad])
  }
  # A bad item's pairs say "`item`: why"; the others failed on their own.
  own <- !grepl("^`[^`]*`: ", problems$reason)
  pairs <- if (any(own)) {
    listed_pairs(problems$item1[own], problems$item2[own], problems$reason[own])
  }
  listed <- c(if (length(said)) paste("items", paste(said, collapse = ", ")),
              if (length(pairs)) paste("pairs", pairs))
  warn(sprintf("%d of %s %s no bounds, NA in the result: %s. See `$problems`.",
               nrow(problems), count_of(nrow(plan$pairs), "pair"),
               if (nrow(problems) == 1L) "has" else "have",
               paste(listed, collapse = "; ")), "data",
       class = "vantrelo_bad_items")
}

#' @rdname item_bounds
#' @export
print.item_bounds <- function(x, digits = 2L, max_items = 12L, ...) {
  check_digits(digits)
  names <- rownames(x$lower)
  k <- length(names)
  shown <- seq_len(min(k, max_items))
  cat(item_header(x), "\n", sep = "")
  text <- matrix("", length(shown), length(shown))
  number <- function(v) ifelse(is.na(v), "NA", formatC(v, digits = digits, format = "f"))
  low <- lower.tri(text)
  high <- upper.tri(text)
  text[low] <- number(x$lower[shown, shown][low])
  text[high] <- number(x$upper[shown, shown][high])
  diag(text) <- "-"
  short <- abbreviate(names[shown], max(4L, digits + 4L))
  dimnames(text) <- list(names[shown], short)
  print(noquote(text), right = TRUE)
  if (k > max_items) {
    cat(sprintf("... and %s (print(x, max_items = %d), as.data.frame(x) or x[items]).\n",
                count_of(k - max_items, "more item"), k))
  }
  cat(item_footer(x), sep = "\n")
  invisible(x)
}

# What the numbers of an item set are, in a line or two.
item_header <- function(x) {
  k <- nrow(x$lower)
  margins <- attr(x, "margins")
  sprintf(paste0("Bounds on %s of %s (%s)%s;\n",
                 "lower bounds below the diagonal, upper bounds above%s."),
          attr(x, "what"), count_of(k, "item"), count_of(k * (k - 1L) / 2L, "pair"),
          if (is.null(margins)) "" else paste(",\nmargins", margins),
          if (attr(x, "interval") == "none") "" else
            sprintf(";\n%d replicates, %s at level %s in summary() and as.data.frame()",
                    attr(x, "replicates"),
                    if (attr(x, "interval") == "points") "confidence intervals for the points"
                    else "confidence sets", format(attr(x, "level"))))
}

# Names, at most `most` of them, then how many more.
some_names <- function(names, most = 6L) {
  if (length(names) <= most) return(paste(names, collapse = ", "))
  sprintf("%s and %d more", paste(names[seq_len(most - 1L)], collapse = ", "),
          length(names) - most + 1L)
}

# The columns by how they were read, the problems and the estimates.
item_footer <- function(x) {
  read <- sprintf("%s (%s)", x$columns$rule, x$columns$why)
  groups <- split(x$columns$column, factor(read, unique(read)))
  lines <- c("Columns read as:",
             sprintf("  %s: %s", names(groups), vapply(groups, some_names, "")))
  if (any(x$problems$part == "bounds")) {
    lines <- c(lines, sprintf("No bounds for %s (NA): see `$problems`.",
                              count_of(sum(x$problems$part == "bounds"), "pair")))
  }
  if (!is.null(x$estimate)) {
    outside <- x$outside[lower.tri(x$outside)]
    lines <- c(lines, sprintf(paste0("Polychoric estimates (assuming a bivariate normal ",
                                     "latent pair) outside the bounds: %d of %s."),
                              sum(outside, na.rm = TRUE),
                              count_of(sum(!is.na(x$estimate[lower.tri(x$estimate)])), "pair")))
    failed <- sum(x$problems$part == "estimate")
    if (failed > 0L) {
      lines <- c(lines, sprintf("No estimate for %s, where the routine failed: see `$problems`.",
                                count_of(failed, "pair")))
    }
    if (!is.null(x$notes) && nrow(x$notes) > 0L) {
      lines <- c(lines, sprintf("The routine warned on %s: see `$notes`.",
                                count_of(nrow(unique(x$notes[c("item1", "item2")])), "pair")))
    }
  }
  lines
}

#' @rdname item_bounds
#' @export
as.data.frame.item_bounds <- function(x, row.names = NULL, optional = FALSE, ...) {
  names <- rownames(x$lower)
  at <- which(lower.tri(x$lower), arr.ind = TRUE)
  at <- at[order(at[, 2L], at[, 1L]), , drop = FALSE]
  first <- cbind(at[, 2L], at[, 1L])
  out <- data.frame(item1 = names[first[, 1L]], item2 = names[first[, 2L]],
                    pairs = x$pairs[first], lower = x$lower[first], upper = x$upper[first],
                    stringsAsFactors = FALSE)
  out$width <- out$upper - out$lower
  for (column in intersect(c("ci_lower", "ci_upper", "cs_lower", "cs_upper"), names(x))) {
    out[[column]] <- x[[column]][first]
  }
  if (!is.null(x$estimate)) {
    out$estimate <- x$estimate[first]
    out$outside <- x$outside[first]
  }
  key <- paste(out$item1, out$item2, sep = "\r")
  reason_of <- function(part) {
    p <- x$problems[x$problems$part == part, , drop = FALSE]
    found <- match(key, paste(p$item1, p$item2, sep = "\r"))
    swapped <- match(key, paste(p$item2, p$item1, sep = "\r"))
    found[is.na(found)] <- swapped[is.na(found)]
    p$reason[found]
  }
  out$reason <- reason_of("bounds")
  if (!is.null(x$estimate)) out$estimate_problem <- reason_of("estimate")
  out
}

#' @rdname item_bounds
#' @export
summary.item_bounds <- function(object, ...) {
  long <- as.data.frame(object)
  ends <- intersect(c("ci_lower", "ci_upper", "cs_lower", "cs_upper"), names(long))
  low <- if (length(ends)) long[[ends[1L]]] else long$lower
  high <- if (length(ends)) long[[ends[2L]]] else long$upper
  long$interval_width <- high - low
  by_width <- long[!is.na(long$interval_width), , drop = FALSE]
  by_width <- by_width[order(-by_width$interval_width, by_width$item1, by_width$item2), ,
                       drop = FALSE]
  shown <- c("item1", "item2", "lower", "upper", ends, if (length(ends)) "interval_width" else
    "width")
  count <- min(3L, floor(nrow(by_width) / 2))
  extremes <- function(rows) {
    out <- by_width[rows, shown, drop = FALSE]
    rownames(out) <- NULL
    out
  }
  rows <- attr(object, "rows")
  fewest <- long[order(long$pairs), c("item1", "item2", "pairs")]
  structure(list(items = nrow(object$lower), pairs = nrow(long),
                 bounded = sum(!is.na(long$lower)),
                 widths = stats::quantile(long$width, c(0, 0.5, 1), na.rm = TRUE, names = FALSE),
                 interval_widths = if (length(ends)) {
                   stats::quantile(long$interval_width, c(0, 0.5, 1), na.rm = TRUE, names = FALSE)
                 },
                 widest = if (count > 0) extremes(seq_len(count)),
                 narrowest = if (count > 0) extremes(rev(nrow(by_width) - seq_len(count) + 1L)),
                 excluding_zero = sum(low > 0 | high < 0, na.rm = TRUE),
                 by = if (length(ends)) "interval" else "bounds",
                 fewest = if (is.null(rows) || any(long$pairs < rows)) utils::head(fewest, 3L),
                 header = item_header(object),
                 estimated = if (!is.null(long$estimate)) sum(!is.na(long$estimate)),
                 outside = if (!is.null(long$outside)) sum(long$outside, na.rm = TRUE),
                 failed = sum(object$problems$part == "estimate"),
                 notes = if (!is.null(object$notes)) nrow(object$notes)),
            class = "summary.item_bounds")
}

#' @rdname item_bounds
#' @export
print.summary.item_bounds <- function(x, digits = 3L, ...) {
  number <- function(v) format(v, digits = digits)
  cat(x$header, "\n", sep = "")
  cat(sprintf("%s, %s, %d with bounds.\n", count_of(x$items, "item"), count_of(x$pairs, "pair"),
              x$bounded))
  if (x$bounded > 0L) {
    cat(sprintf("Widths of the bounds (upper - lower): from %s to %s, median %s.\n",
                number(x$widths[1L]), number(x$widths[3L]), number(x$widths[2L])))
  }
  if (!is.null(x$interval_widths) && x$bounded > 0L) {
    cat(sprintf("Widths of the confidence intervals: from %s to %s, median %s.\n",
                number(x$interval_widths[1L]), number(x$interval_widths[3L]),
                number(x$interval_widths[2L])))
  }
  what <- if (x$by == "interval") "confidence intervals" else "intervals between the bounds"
  cat(sprintf("%d of %s %s 0.\n", x$excluding_zero,
              count_of(x$bounded, sub("s( |$)", "\\1", what), what),
              if (x$excluding_zero == 1L) "excludes" else "exclude"))
  if (!is.null(x$widest)) {
    cat(sprintf("Widest %s:\n", what))
    print(x$widest, row.names = FALSE, digits = digits)
    cat(sprintf("Narrowest %s:\n", what))
    print(x$narrowest, row.names = FALSE, digits = digits)
  }
  if (!is.null(x$estimated)) {
    cat(sprintf("Polychoric estimates for %s, %d outside the bounds",
                count_of(x$estimated, "pair"), x$outside))
    if (x$failed > 0L) cat(sprintf("; failed on %s (see `$problems`)", count_of(x$failed, "pair")))
    if (!is.null(x$notes) && x$notes > 0L) {
      cat(sprintf("; %s from the routine (see `$notes`)", count_of(x$notes, "note")))
    }
    cat(".\n")
  }
  if (!is.null(x$fewest)) {
    cat("Fewest complete cases:\n")
    print(x$fewest, row.names = FALSE)
  }
  invisible(x)
}

#' @rdname item_bounds
#' @export
`[.item_bounds` <- function(x, i, j, ...) {
  names <- rownames(x$lower)
  if (missing(j) && nargs() == 2L && is.character(i) && !all(i %in% names) &&
      all(i %in% names(unclass(x)))) {
    return(unclass(x)[i])
  }
  items_of <- function(index, arg) {
    if (missing(index)) return(seq_along(names))
    keep <- stats::setNames(seq_along(names), names)[index]
    if (anyNA(keep)) {
      abort(sprintf("`%s` must name or number items of `x`; %s is none.", arg,
                    encodeString(as.character(index[is.na(keep)][1L]), quote = "`")))
    }
    unname(keep)
  }
  keep <- items_of(i, "i")
  if (nargs() > 2L) {
    columns <- items_of(j, "j")
    if (!identical(columns, keep)) {
      abort(paste0("An item set keeps the same items in its rows and its columns: `x[i, j]` ",
                   "must ask for the same items in `i` and `j` (or leave `j` empty). For ",
                   "other rows and columns, take them from a matrix: `x$lower[i, j]`."))
    }
  }
  out <- unclass(x)
  for (element in names(out)) {
    if (is.matrix(out[[element]])) out[[element]] <- out[[element]][keep, keep, drop = FALSE]
  }
  kept <- names[keep]
  out$columns <- out$columns[match(kept, out$columns$column), , drop = FALSE]
  rownames(out$columns) <- NULL
  within <- function(frame) {
    if (is.null(frame)) return(NULL)
    frame <- frame[frame$item1 %in% kept & frame$item2 %in% kept, , drop = FALSE]
    rownames(frame) <- NULL
    frame
  }
  out$problems <- within(out$problems)
  if (!is.null(out$notes)) out$notes <- within(out$notes)
  attributes(out) <- c(attributes(out)["names"], attributes(x)[setdiff(names(attributes(x)),
                                                                       "names")])
  out
}
