# The summary of a value grid. It sits above the grid class, beside the
# measures of association, because it reports the bounds that the known
# values put on Spearman's rho; the class itself (R/grid_object.R) calls
# nothing above the grid layer. Its help text is on the value_grid_object
# page, with the class's other methods.

#' @rdname value_grid_object
#' @export
summary.value_grid <- function(object, ...) {
  layout <- split_grid(object, "object")
  rho <- if (layout$corner >= 1 && all(layout$u >= 0 & layout$u <= 1) &&
               all(layout$v >= 0 & layout$v <= 1)) {
    # A grid built unchecked may hold values whose bounds cannot be integrated.
    tryCatch(association_of_grid(object)["spearman_rho", ],
             error = function(e) c(lower = NA_real_, upper = NA_real_))
  } else {
    c(lower = NA_real_, upper = NA_real_)
  }
  structure(list(size = c(u = length(layout$u), v = length(layout$v)),
                 source = attr(object, "source", exact = TRUE),
                 checked = isTRUE(attr(object, "checked", exact = TRUE)),
                 replicates = length(attr(object, "replicates", exact = TRUE)),
                 corner = layout$corner, u = range(layout$u), v = range(layout$v),
                 values = range(layout$values), spearman_rho = rho),
            class = "summary.value_grid")
}

#' @rdname value_grid_object
#' @export
print.summary.value_grid <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_digits(digits)
  f <- function(r) paste(vapply(r, format, "", digits = digits), collapse = " to ")
  lines <- c(
    sprintf("A value grid of %d x %d grid points%s.", x$size[["u"]], x$size[["v"]],
            if (is.null(x$source)) "" else paste0(", ", x$source)),
    if (x$checked) "Checked: a copula takes these values." else
      "Not checked to be values a copula can take.",
    sprintf("Grid points: u from %s, v from %s; corner %s.", f(x$u), f(x$v),
            format(x$corner, digits = digits)),
    sprintf("Known values: %s.", f(x$values)),
    if (!anyNA(x$spearman_rho)) {
      sprintf("Spearman's rho of every copula taking them: %s (the grid's own bounds).",
              paste(vapply(x$spearman_rho, format, "", digits = digits), collapse = " to "))
    },
    if (x$replicates > 0L) {
      sprintf("Carries %d bootstrap replicates, for confidence intervals.", x$replicates)
    } else "No bootstrap replicates."
  )
  cat(lines, sep = "\n")
  invisible(x)
}
