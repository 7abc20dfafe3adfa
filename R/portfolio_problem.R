# The margins, weights and loss of a portfolio, brought to one case: d
# margins and the quantile functions of the weighted risks Y_j = c_j X_j
# whose sum is bounded, with c = weights, or c = -weights for the loss.

# The margins of a portfolio from `margins` (a list of d margins in any form
# margin() takes, one margin for all risks, or a data frame or matrix of d
# columns whose sample margins are used) and the number of risks that
# `weights` implies (NULL: none). Returns list(margins, data, names).
portfolio_margins <- function(margins, d, env) {
  if (is.null(margins)) {
    abort("`margins` must be given: a list of the risks' margins or a data frame of their samples.")
  }
  if (is.data.frame(margins) || is.matrix(margins)) {
    data <- portfolio_data(margins, "margins")
    one <- lapply(seq_len(ncol(data)), function(j) {
      as_margin(data[, j], list(), sprintf("margins[[%d]]", j), env)
    })
    return(list(margins = one, data = data, names = colnames(data)))
  }
  listed <- is.list(margins) && !inherits(margins, "vantrelo_margin") &&
    !all(c("p", "q") %in% names(margins)) && length(margins) >= 2L &&
    all(vapply(margins, is_margin_form, logical(1)))
  if (listed) {
    one <- lapply(seq_along(margins), function(j) {
      as_margin(margins[[j]], list(), sprintf("margins[[%d]]", j), env)
    })
    names <- names(margins)
    if (is.null(names) || any(names == "")) names <- sprintf("X%d", seq_along(one))
    return(list(margins = one, data = NULL, names = names))
  }
  if (is.null(d)) {
    abort(paste0("`weights` must be given with one coefficient per risk when `margins` is ",
                 "one margin for all of them."))
  }
  one <- as_margin(margins, list(), "margins", env)
  list(margins = rep(list(one), d), data = NULL, names = sprintf("X%d", seq_len(d)))
}

# A data frame or matrix of the risks' samples, as a numeric matrix with its
# columns named; rows with a missing value are refused.
portfolio_data <- function(x, arg) {
  if (NCOL(x) < 2L) abort(sprintf("`%s` must have at least two columns, one per risk.", arg))
  names <- column_labels(x)
  columns <- lapply(seq_len(ncol(x)), function(j) {
    column <- if (is.data.frame(x)) x[[j]] else x[, j]
    if (!is.numeric(column) || is.factor(column)) {
      abort(sprintf("The column `%s` of `%s` must be numeric, not %s.", names[j], arg,
                    describe_type(column)), kind = "data")
    }
    if (anyNA(column) || any(!is.finite(column))) {
      abort(sprintf("The column `%s` of `%s` must hold finite numbers, without missing values.",
                    names[j], arg), kind = "data")
    }
    as.double(column)
  })
  data <- do.call(cbind, columns)
  colnames(data) <- names
  if (nrow(data) < 2L) abort(sprintf("`%s` must have at least two rows.", arg), kind = "data")
  data
}

# The coefficients of the bounded sum: the weights, or minus them for the
# loss of the position.
portfolio_coefficients <- function(weights, d, loss) {
  if (is.null(weights)) weights <- rep(1, d)
  if (!is.numeric(weights) || length(weights) != d || anyNA(weights) ||
      any(!is.finite(weights)) || any(weights == 0)) {
    abort(sprintf("`weights` must be %d finite non-zero numbers, one per risk, not %s.", d,
                  describe_value(weights)))
  }
  check_flag(loss, "loss")
  if (loss) -as.double(weights) else as.double(weights)
}

# Everything the bounds need of the margins: the margins, the coefficients
# and the quantile function of each weighted risk.
portfolio_problem <- function(margins, weights, loss, env) {
  d <- if (is.numeric(weights) && length(weights) >= 2L) length(weights) else NULL
  given <- portfolio_margins(margins, d, env)
  d <- length(given$margins)
  coefficients <- portfolio_coefficients(weights, d, loss)
  if (d < 2L) abort("`margins` must give at least two risks.")
  problem_from(given$margins, coefficients, loss, given$names, given$data)
}

problem_from <- function(margins, coefficients, loss, names, data = NULL) {
  structure(list(margins = margins, coefficients = coefficients, loss = loss, names = names,
                 d = length(margins), data = data,
                 quantiles = Map(weighted_quantiles, margins, coefficients)),
            class = "vantrelo_portfolio_problem")
}

# The same problem with the margins of a resample of the data's rows.
resampled_problem <- function(problem, rows) {
  data <- problem$data[rows, , drop = FALSE]
  margins <- lapply(seq_len(ncol(data)), function(j) sample_margin(data[, j], "margins"))
  problem_from(margins, problem$coefficients, problem$loss, problem$names, data)
}

# Whether the weighted risks all have one distribution, which the dual bound
# needs: the same margin (by its sample, its named distribution and
# parameters, or its functions) and the same coefficient.
identical_risks <- function(problem) {
  first <- problem$margins[[1L]]
  # Functions typed alike, in separate calls, are the same distribution.
  key <- margin_identity(first)
  same <- function(m) identical(margin_identity(m), key, ignore.srcref = TRUE,
                                ignore.bytecode = TRUE)
  all(problem$coefficients == problem$coefficients[1L]) &&
    all(vapply(problem$margins, same, logical(1)))
}

# What the sum is, for printing: "X1 + X2 + X3", "-(0.5 DAX + 0.5 FTSE)".
portfolio_sum_label <- function(problem) {
  w <- if (problem$loss) -problem$coefficients else problem$coefficients
  body <- signed_sum_text(w, problem$names)
  if (problem$loss) sprintf("loss -(%s)", body) else body
}

# The terms of a weighted sum with their signs, "X1 - 0.5 X2 + X3", the
# middle terms left out past six.
signed_sum_text <- function(weights, names) {
  terms <- paste0(ifelse(abs(weights) == 1, "", paste0(signif(abs(weights), 3), " ")), names)
  signs <- ifelse(weights < 0, "- ", "+ ")
  if (length(terms) > 6L) {
    terms <- c(terms[1:3], "...", terms[length(terms)])
    signs <- c(signs[1:3], "+ ", signs[length(signs)])
  }
  paste0(if (signs[1L] == "- ") "-" else "", terms[1L],
         paste0(" ", signs[-1L], terms[-1L], collapse = ""))
}
