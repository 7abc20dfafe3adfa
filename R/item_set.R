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
#'   estimates, and `outside`, whether each falls outside the bounds;
#' * `problems`: the pairs without bounds (`item1`, `item2`, `reason`).
#'
#' Its attributes say what the numbers are (`what`, `measure`), the margins
#' (`margins`), the interval (`interval`, `level`) and the number of
#' replicates (`replicates`).
#'
#' `print()` shows one matrix, the lower bounds below the diagonal and the
#' upper bounds above, for at most `max_items` items; `summary()` the number
#' of items and pairs, the widths, how many intervals exclude 0 and the
#' pairs with the fewest complete cases; `as.data.frame()` the long form, one
#' row per pair; `plot()` every pair's bounds as a segment, ordered by items
#' or by width, with the interval as a thinner band and the estimate as a
#' point. `x[items]` keeps the items named or numbered (`x[c("A1", "A2")]`),
#' as an object of the same class; `x[c("lower", "upper")]`, names of the
#' elements rather than of items, gives those elements as a list, as before.
#'
#' @param x,object An object of class `"item_bounds"`.
#' @param digits Digits to print.
#' @param max_items The most items printed in full; more are left out with a
#'   note of how many.
#' @param i Items: their names, numbers or a logical vector; or names of the
#'   list's elements.
#' @param order For `plot()`: the pairs ordered by `"items"` (the default)
#'   or by `"width"`.
#' @param row.names,optional Ignored (for [as.data.frame()]).
#' @param ... Ignored; for `plot()`, passed to [graphics::plot()].
#' @return `as.data.frame()`: a data frame with a row per pair and columns
#'   `item1`, `item2`, `pairs`, `lower`, `upper`, `width`, the interval's
#'   columns with replicates, `estimate` and `outside` when asked, and
#'   `reason` (`NA` unless the pair has no bounds). `summary()`: an object of
#'   class `"summary.item_bounds"`. `[`: an `"item_bounds"` object.
#'   `print()` and `plot()`: `x`, invisibly.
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
#' @name item_bounds
NULL

# The object from the pairs' results of bound_item_pairs() and the plan of
# item_plan(), with one warning naming the items and pairs left without
# bounds.
new_item_set <- function(set, plan, what, margins, measure = "pearson") {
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
                             reason = set$reason[bad], stringsAsFactors = FALSE)
  if (any(bad)) warn_problems(plan, out$problems)
  structure(out, class = "item_bounds", what = what, measure = measure, margins = margins,
            interval = if (plan$replicates > 0) plan$interval else "none", level = plan$level,
            replicates = plan$replicates)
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
    sprintf("%s-%s (%s)", problems$item1[own], problems$item2[own], problems$reason[own])
  }
  listed <- c(if (length(said)) paste("items", paste(said, collapse = ", ")),
              if (length(pairs)) paste("pairs", paste(utils::head(pairs, 5L), collapse = ", "),
                                       if (length(pairs) > 5L) sprintf("and %d more", length(pairs) - 5L)))
  warn(sprintf("%d of %d pairs have no bounds, NA in the result: %s. See `$problems`.",
               nrow(problems), nrow(plan$pairs), paste(listed, collapse = "; ")), "data",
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
    cat(sprintf("... and %d more items (print(x, max_items = %d), as.data.frame(x) or x[items]).\n",
                k - max_items, k))
  }
  cat(item_footer(x), sep = "\n")
  invisible(x)
}

# What the numbers of an item set are, in a line or two.
item_header <- function(x) {
  k <- nrow(x$lower)
  margins <- attr(x, "margins")
  sprintf(paste0("Bounds on %s of %d items (%d pairs)%s;\n",
                 "lower bounds below the diagonal, upper bounds above%s."),
          attr(x, "what"), k, k * (k - 1L) / 2L,
          if (is.null(margins)) "" else paste(",\nmargins", margins),
          if (attr(x, "interval") == "none") "" else
            sprintf(";\n%d replicates, %s at level %s in summary() and as.data.frame()",
                    attr(x, "replicates"),
                    if (attr(x, "interval") == "points") "confidence intervals for the points"
                    else "confidence sets", format(attr(x, "level"))))
}

# The rules the columns were read by, the problems and the estimates.
item_footer <- function(x) {
  rules <- table(sprintf("%s (%s)", x$columns$rule, x$columns$why))
  lines <- sprintf("Columns: %s.", paste(sprintf("%d as %s", as.integer(rules), names(rules)),
                                         collapse = "; "))
  if (nrow(x$problems) > 0L) {
    lines <- c(lines, sprintf("No bounds for %d pairs (NA): see `$problems`.", nrow(x$problems)))
  }
  if (!is.null(x$estimate)) {
    outside <- x$outside[lower.tri(x$outside)]
    lines <- c(lines, sprintf(paste0("Polychoric estimates (assuming a bivariate normal ",
                                     "latent pair) outside the bounds: %d of %d pairs."),
                              sum(outside, na.rm = TRUE), sum(!is.na(outside))))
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
  p <- x$problems
  found <- match(key, paste(p$item1, p$item2, sep = "\r"))
  swapped <- match(key, paste(p$item2, p$item1, sep = "\r"))
  found[is.na(found)] <- swapped[is.na(found)]
  out$reason <- p$reason[found]
  out
}

#' @rdname item_bounds
#' @export
summary.item_bounds <- function(object, ...) {
  long <- as.data.frame(object)
  ends <- intersect(c("ci_lower", "ci_upper", "cs_lower", "cs_upper"), names(long))
  low <- if (length(ends)) long[[ends[1L]]] else long$lower
  high <- if (length(ends)) long[[ends[2L]]] else long$upper
  fewest <- long[order(long$pairs), c("item1", "item2", "pairs")]
  structure(list(items = nrow(object$lower), pairs = nrow(long),
                 bounded = sum(!is.na(long$lower)),
                 widths = stats::quantile(long$width, c(0, 0.5, 1), na.rm = TRUE, names = FALSE),
                 excluding_zero = sum(low > 0 | high < 0, na.rm = TRUE),
                 by = if (length(ends)) "interval" else "bounds",
                 fewest = utils::head(fewest, 3L), header = item_header(object),
                 outside = if (!is.null(long$outside)) sum(long$outside, na.rm = TRUE)),
            class = "summary.item_bounds")
}

#' @rdname item_bounds
#' @export
print.summary.item_bounds <- function(x, digits = 3L, ...) {
  cat(x$header, "\n", sep = "")
  cat(sprintf("%d items, %d pairs, %d with bounds.\n", x$items, x$pairs, x$bounded))
  cat(sprintf("Widths (upper - lower): from %s to %s, median %s.\n",
              format(x$widths[1L], digits = digits), format(x$widths[3L], digits = digits),
              format(x$widths[2L], digits = digits)))
  cat(sprintf("%d of the %s exclude 0.\n", x$excluding_zero,
              if (x$by == "interval") "confidence intervals" else "bounds' intervals"))
  if (!is.null(x$outside)) cat(sprintf("%d polychoric estimates outside the bounds.\n", x$outside))
  cat("Fewest complete cases:\n")
  print(x$fewest, row.names = FALSE)
  invisible(x)
}

#' @rdname item_bounds
#' @export
`[.item_bounds` <- function(x, i) {
  names <- rownames(x$lower)
  if (is.character(i) && !all(i %in% names) && all(i %in% names(unclass(x)))) {
    return(unclass(x)[i])
  }
  keep <- stats::setNames(seq_along(names), names)[i]
  if (anyNA(keep)) {
    abort(sprintf("`i` must name or number items of `x`; %s is none.",
                  encodeString(as.character(i[is.na(keep)][1L]), quote = "`")))
  }
  out <- unclass(x)
  for (element in names(out)) {
    if (is.matrix(out[[element]])) out[[element]] <- out[[element]][keep, keep, drop = FALSE]
  }
  kept <- names[keep]
  out$columns <- out$columns[match(kept, out$columns$column), , drop = FALSE]
  rownames(out$columns) <- NULL
  out$problems <- out$problems[out$problems$item1 %in% kept & out$problems$item2 %in% kept, ,
                               drop = FALSE]
  attributes(out) <- c(attributes(out)["names"], attributes(x)[setdiff(names(attributes(x)),
                                                                       "names")])
  out
}

#' @rdname item_bounds
#' @export
plot.item_bounds <- function(x, order = c("items", "width"), ...) {
  order <- check_choice(order, "order", c("items", "width"))
  long <- as.data.frame(x)
  if (order == "width") long <- long[order(long$width, na.last = TRUE), , drop = FALSE]
  n <- nrow(long)
  at <- rev(seq_len(n))
  ends <- intersect(c("ci_lower", "ci_upper", "cs_lower", "cs_upper"), names(long))
  labels <- paste(long$item1, long$item2, sep = "-")
  range <- range(c(long$lower, long$upper, if (length(ends)) unlist(long[ends]), long$estimate),
                 na.rm = TRUE)
  graphics::plot(range, c(0.5, n + 0.5), type = "n", yaxt = "n", ylab = "",
                 xlab = attr(x, "what"), ...)
  graphics::abline(v = 0, col = "grey80")
  if (length(ends)) {
    graphics::segments(long[[ends[1L]]], at, long[[ends[2L]]], at, col = "grey70", lwd = 1)
  }
  graphics::segments(long$lower, at, long$upper, at, lwd = if (n > 60) 2 else 4,
                     col = "steelblue", lend = 1)
  if (!is.null(long$estimate)) {
    graphics::points(long$estimate, at, pch = 19, cex = if (n > 60) 0.4 else 0.7,
                     col = ifelse(long$outside %in% TRUE, "firebrick", "black"))
  }
  step <- max(1L, ceiling(n / 60))
  shown <- seq(1L, n, by = step)
  graphics::axis(2, at = at[shown], labels = labels[shown], las = 1, cex.axis = 0.6,
                 tick = FALSE)
  invisible(x)
}
