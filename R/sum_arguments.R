# The checks of the arguments that the sums of two risks share.

check_method <- function(method) check_choice(method, "method", c("fast", "sharp"))

check_resolution <- function(resolution, method) {
  check_scalar(resolution, "resolution", "a single whole number between 2 and 10000",
               function(x) x >= 2 && x <= 1e4 && x == round(x))
  # Before any work, the solver.
  if (method == "sharp") require_solver()
  invisible()
}

check_totals <- function(s) {
  if (!is.numeric(s) || anyNA(s)) {
    abort("`s` must be a numeric vector without missing values.")
  }
}

check_rectangle_resolution <- function(x, arg) {
  check_scalar(x, arg, "a single number between 1 and 1e6", function(n) n >= 1 && n <= 1e6)
}

# What the three sums share: for each portfolio (see over_portfolios()),
# its problem (the margins and weights brought to positive weights), the
# checks that come after the problem's, and the bounds from the grid and
# from each of its replicates, `estimate(grid, problem, b)` on the grid in
# the problem's orientation; `finish` adds to each portfolio's result.
# `possible(problem)`, where given, says what each replicate's margins
# allow whatever the dependence (a matrix of a row per level and two
# columns, NA where they say nothing), within which with_replicates()
# keeps the interval.
sum_portfolios <- function(grid, margins, weights, loss, env, checks, estimate, level, interval,
                           range = NULL, qx = NULL, py = NULL, finish = identity,
                           possible = NULL) {
  over_portfolios(weights, loss, function(weights) {
    problem <- sum_problem(grid, qx, py, margins, weights, env)
    checks()
    possible_of <- remembered(possible)
    # The bounds from one grid in the orientation given, so that bootstrap
    # replicates of it can be bounded alike.
    one <- function(grid, b) {
      margins <- problem(b)
      out <- estimate(reflect_grid(grid, weights), margins, b)
      if (b > 0L && !is.null(possible)) attr(out, "possible") <- possible_of(margins)
      out
    }
    finish(with_replicates(grid, one, level, interval, range = range))
  })
}

# f, computed again only for a problem other than the last one: given
# margins are the same for every replicate, and their tail integrals cost
# integrate() calls.
remembered <- function(f) {
  last <- NULL
  value <- NULL
  function(problem) {
    if (is.null(last) || !identical(problem, last)) {
      value <<- f(problem)
      last <<- problem
    }
    value
  }
}

# The sums for each portfolio: `one(w)` bounds the sum with weights w, the
# coefficients of the position (`loss = FALSE`) or, for its loss, their
# negatives. A matrix of weights gives one block of rows per portfolio,
# named after its row, each equal to a call with that row alone.
over_portfolios <- function(weights, loss, one) {
  check_flag(loss, "loss")
  check_weights(weights)
  sign <- if (loss) -1 else 1
  if (!is.matrix(weights)) return(said_as_loss(one(sign * weights), loss, weights))
  labels <- rownames(weights)
  if (is.null(labels)) labels <- as.character(seq_len(nrow(weights)))
  parts <- lapply(seq_len(nrow(weights)), function(k) one(sign * weights[k, ]))
  counts <- vapply(parts, nrow, integer(1))
  out <- do.call(rbind, parts)
  rownames(out) <- rep(labels, counts)
  errors <- lapply(parts, attr, which = "integration_error", exact = TRUE)
  if (!any(vapply(errors, is.null, logical(1)))) {
    attr(out, "integration_error") <- do.call(rbind, errors)
    rownames(attr(out, "integration_error")) <- rep(labels, counts)
  }
  attr(out, "weights") <- weights
  said_as_loss(out, loss, weights)
}

# A result for a loss says so, in an attribute that its print shows.
said_as_loss <- function(out, loss, weights) {
  if (!loss) return(out)
  what <- if (is.matrix(weights)) "minus each portfolio's weighted sum" else
    sprintf("-(%s)", portfolio_label(weights))
  attr(out, "loss") <- sprintf("the loss %s; levels are those of its upper tail", what)
  out
}

# "X + Y", "X - Y", "0.5 X + 0.5 Y", ...
portfolio_label <- function(weights, names = c("X", "Y")) {
  term <- function(w, name) {
    size <- abs(w)
    paste0(if (size == 1) "" else paste0(format(size), " "), name)
  }
  first <- paste0(if (weights[1L] < 0) "-" else "", term(weights[1L], names[1L]))
  paste(first, if (weights[2L] < 0) "-" else "+", term(weights[2L], names[2L]))
}
