# Methods of the portfolio bounds: what every number is about, said where
# it is printed.

portfolio_measure_label <- function(x) {
  what <- switch(attr(x, "measure"), VaR = "Value-at-Risk", ES = "expected shortfall",
                 distribution = "distribution function")
  sprintf("Bounds on the %s of %s", what, attr(x, "sum"))
}

#' @export
print.vantrelo_portfolio_bounds <- function(x, digits = 4, ...) {
  cat(portfolio_measure_label(x), "\n", sep = "")
  cat(sprintf("%s; %s\n", if (isTRUE(attr(x, "loss"))) "loss of the position, positive numbers"
              else "the weighted sum",
              if (attr(x, "method") == "lattice") "copulas whose pairs take the grid values"
              else "margins alone, every dependence"))
  table <- as.data.frame(x)
  print(table, digits = digits, row.names = FALSE)
  cat("The sharp bounds lie in [lower, lower_attained] and [upper_attained, upper].\n")
  invisible(x)
}

#' @export
as.data.frame.vantrelo_portfolio_bounds <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- as.data.frame(unclass(x)[, , drop = FALSE], row.names = row.names)
  outer <- attr(x, "outer")
  if (!is.null(outer)) {
    table$lower_is <- outer[, "lower"]
    table$upper_is <- outer[, "upper"]
  }
  table$measure <- attr(x, "measure")
  table$loss <- isTRUE(attr(x, "loss"))
  table
}

#' @export
summary.vantrelo_portfolio_bounds <- function(object, ...) {
  values <- unclass(object)[, , drop = FALSE]
  structure(list(title = portfolio_measure_label(object), method = attr(object, "method"),
                 loss = isTRUE(attr(object, "loss")), margins = attr(object, "margins"),
                 levels = values[, 1L], first = colnames(values)[1L], width = values[, "upper"] - values[, "lower"],
                 gaps = cbind(lower = values[, "lower_attained"] - values[, "lower"],
                              upper = values[, "upper"] - values[, "upper_attained"]),
                 outer = attr(object, "outer"), replicates = attr(object, "replicates")),
            class = "summary.vantrelo_portfolio_bounds")
}

#' @export
print.summary.vantrelo_portfolio_bounds <- function(x, digits = 4, ...) {
  cat(x$title, "\n", sep = "")
  cat("Method: ", if (x$method == "lattice") "linear programs over a lattice, pairwise grids"
      else "rearrangement, margins alone", if (x$loss) "; the loss" else "", "\n", sep = "")
  cat("Margins:", paste(unique(x$margins), collapse = "; "), "\n")
  if (!is.null(x$replicates)) cat("Bootstrap replicates:", x$replicates, "\n")
  table <- data.frame(at = x$levels, width = x$width,
                      lower_gap = x$gaps[, "lower"], upper_gap = x$gaps[, "upper"])
  if (!is.null(x$outer)) {
    table$lower_is <- x$outer[, "lower"]
    table$upper_is <- x$outer[, "upper"]
  }
  names(table)[1L] <- x$first
  print(table, digits = digits, row.names = FALSE)
  cat("width: upper - lower; gaps: how far each sharp end is left open.\n")
  invisible(x)
}
