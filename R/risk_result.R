# The one result of the three fronts: a numeric matrix of bounds with a
# class and the attributes that say what it bounds, built from an engine's
# bare result and the problem it solved.

new_risk_bounds <- function(raw, problem) {
  values <- unclass(raw)
  out <- matrix(as.double(values), nrow(values), ncol(values), dimnames = dimnames(values))
  for (name in c("outer", "details", "integration_error", "level", "replicates", "weights")) {
    attr(out, name) <- attr(raw, name, exact = TRUE)
  }
  weights <- if (is.null(problem$weights)) rep(1, problem$d) else problem$weights
  # Rows are named by their portfolio, for a matrix of weights alone.
  if (!is.matrix(weights)) rownames(out) <- NULL
  attr(out, "measure") <- problem$measure
  attr(out, "loss") <- problem$loss
  attr(out, "method") <- problem$method
  attr(out, "dependence") <- problem$dependence
  attr(out, "risks") <- problem$names
  attr(out, "sum") <- risk_sum_label(weights, problem$names, problem$loss)
  attr(out, "dropped") <- problem$dropped
  attr(out, "inputs") <- list(margins = problem$margins, grid = problem$grid,
                              data = problem$data, weights = weights, env = problem$env)
  class(out) <- c("vantrelo_risk_bounds", "matrix", "array")
  out
}

# "X + Y", "0.5 DAX - 0.5 FTSE", "the loss -(X1 + X2 + X3)"; for a matrix of
# weights, each portfolio of the risks.
risk_sum_label <- function(weights, names, loss) {
  if (is.matrix(weights)) {
    body <- sprintf("each portfolio of %s", paste(names, collapse = " and "))
    return(if (loss) sprintf("the loss of %s", body) else body)
  }
  body <- signed_sum_text(weights, names)
  if (loss) sprintf("the loss -(%s)", body) else body
}

risk_measure_name <- function(measure) {
  switch(measure, VaR = "Value-at-Risk", ES = "expected shortfall",
         distribution = "distribution function")
}

# The one header line: the measure, of what, the method and the dependence.
risk_header <- function(x) {
  sprintf("Bounds on the %s of %s; method %s; dependence: %s",
          risk_measure_name(attr(x, "measure")), attr(x, "sum"), attr(x, "method"),
          attr(x, "dependence"))
}

#' @export
print.vantrelo_risk_bounds <- function(x, digits = 4, ...) {
  cat(risk_header(x), "\n", sep = "")
  table <- as.data.frame(unclass(x)[, , drop = FALSE])
  if (!is.null(rownames(x))) table <- cbind(portfolio = rownames(x), table)
  print(table, digits = digits, row.names = FALSE)
  notes <- risk_notes(x)
  if (length(notes) > 0L) cat(notes, sep = "\n")
  invisible(x)
}

risk_notes <- function(x) {
  dropped <- attr(x, "dropped")
  c(if (isTRUE(dropped > 0L)) {
      sprintf("Dropped from the sample: %s.", missing_count(dropped, attr(dropped, "unit")))
    },
    if (!is.null(attr(x, "replicates"))) {
      sprintf("Intervals at %s from %d bootstrap replicates.", format(attr(x, "level")),
              attr(x, "replicates"))
    })
}

#' @export
as.data.frame.vantrelo_risk_bounds <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- as.data.frame(unclass(x)[, , drop = FALSE], row.names = row.names)
  if (!is.null(rownames(x)) && is.null(row.names)) {
    table <- cbind(portfolio = rownames(x), table)
    rownames(table) <- NULL
  }
  outer <- attr(x, "outer")
  if (!is.null(outer)) {
    table$lower_is <- outer[, "lower"]
    table$upper_is <- outer[, "upper"]
  }
  table
}

#' @export
summary.vantrelo_risk_bounds <- function(object, ...) {
  values <- unclass(object)[, , drop = FALSE]
  table <- data.frame(values[, 1L, drop = FALSE], lower = values[, "lower"],
                      upper = values[, "upper"], width = values[, "upper"] - values[, "lower"])
  if (all(c("lower_attained", "upper_attained") %in% colnames(values))) {
    table$lower_gap <- values[, "lower_attained"] - values[, "lower"]
    table$upper_gap <- values[, "upper"] - values[, "upper_attained"]
  }
  if (!is.null(rownames(values))) table <- cbind(portfolio = rownames(values), table)
  measure <- attr(object, "measure")
  beside <- if (measure != "distribution") beside_bounds(object, values[, 1L])
  if (!is.null(beside)) table <- cbind(table, beside)
  outer <- attr(object, "outer")
  structure(list(header = risk_header(object), table = table, outer = outer,
                 notes = risk_notes(object), measure = measure),
            class = "summary.vantrelo_risk_bounds")
}

#' @export
print.summary.vantrelo_risk_bounds <- function(x, digits = 4, ...) {
  cat(x$header, "\n", sep = "")
  print(x$table, digits = digits, row.names = FALSE)
  if (!is.null(x$outer)) {
    ends <- unique(c(paste("lower:", x$outer[, "lower"]), paste("upper:", x$outer[, "upper"])))
    cat("Outer ends: ", paste(ends, collapse = "; "), ".\n", sep = "")
  }
  if ("lower_gap" %in% names(x$table)) {
    cat("width: upper - lower; gaps: how far each sharp end is left open.\n")
  }
  if ("comonotone" %in% names(x$table)) {
    cat("comonotone: the ", x$measure, " of the comonotone sum of the margins",
        if ("historical" %in% names(x$table)) "; historical: the sample's own" else "", ".\n",
        sep = "")
  }
  if (length(x$notes) > 0L) cat(x$notes, sep = "\n")
  invisible(x)
}

# Beside the bounds on a VaR or an ES: that of the comonotone sum of the
# margins and, for a sample of the risks' rows, the sample's own. NULL for
# several portfolios.
beside_bounds <- function(x, alpha) {
  inputs <- attr(x, "inputs")
  if (is.matrix(inputs$weights)) return(NULL)
  measure <- attr(x, "measure")
  coefficients <- if (isTRUE(attr(x, "loss"))) -inputs$weights else inputs$weights
  margins <- tryCatch(result_margins(inputs), error = function(e) NULL)
  out <- list()
  if (!is.null(margins)) {
    out$comonotone <- tryCatch(comonotone_measure(margins, coefficients, alpha, measure),
                               error = function(e) rep(NA_real_, length(alpha)))
  }
  if (!is.null(inputs$data)) {
    history <- as.vector(inputs$data %*% coefficients)
    out$historical <- vapply(alpha, function(a) history_measure(history, a, measure),
                             numeric(1))
  }
  if (length(out) == 0L) NULL else as.data.frame(out)
}

# The VaR or ES of the comonotone sum: the sum of the weighted risks' own.
comonotone_measure <- function(margins, coefficients, alpha, measure) {
  vapply(alpha, function(a) {
    parts <- vapply(seq_along(margins), function(j) {
      if (measure == "VaR") weighted_quantiles(margins[[j]], coefficients[j])(a)
      else tail_integral(margins[[j]], coefficients[j], a) / (1 - a)
    }, numeric(1))
    sum(parts)
  }, numeric(1))
}

# The margins of a result as margin objects: the sample's columns, those
# given, or a sample grid's own.
result_margins <- function(inputs) {
  if (!is.null(inputs$data)) {
    return(lapply(seq_len(ncol(inputs$data)), function(j) sample_margin(inputs$data[, j], "margins")))
  }
  if (is.null(inputs$margins)) return(grid_sample_margins(inputs$grid))
  d <- length(inputs$weights)
  if (listed_margins(inputs$margins)) {
    return(lapply(seq_along(inputs$margins), function(j) {
      as_margin(inputs$margins[[j]], list(), sprintf("margins[[%d]]", j), inputs$env)
    }))
  }
  rep(list(as_margin(inputs$margins, list(), "margins", inputs$env)), d)
}

# The sample's own VaR (its empirical alpha-quantile, the least value whose
# share reaches alpha) and ES (the mean of its upper 1 - alpha tail, the
# value at the quantile counted by its share).
history_measure <- function(x, alpha, measure) {
  x <- sort(x)
  n <- length(x)
  k <- max(1L, ceiling(alpha * n - 1e-9 * n))
  if (measure == "VaR") return(x[k])
  above <- if (k < n) sum(x[(k + 1L):n]) else 0
  (above + (k - alpha * n) * x[k]) / (n * (1 - alpha))
}
