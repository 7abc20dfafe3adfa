# The margins and weights of sum_bounds() and sum_quantile_bounds(), brought
# to one case: a grid and the margins of two risks X' and Y' whose sum's
# distribution is asked for, X's quantile function and Y's distribution
# function being all that the bounds need.

# The positive-weight problem equivalent to P(a X + b Y <= s): with X' = a X
# and Y' = b Y, a negative weight reverses a margin, and the copula of
# (X', Y') is that of (X, Y) reflected in that coordinate.
sum_problem <- function(grid, qx, py, margins, weights, env) {
  check_grid(grid, "grid", "copula")
  from_grid <- is.null(margins) && is.null(qx) && is.null(py) &&
    !is.null(attr(grid, "sample", exact = TRUE))
  pair <- if (!from_grid) sum_margins(qx, py, margins, env)
  check_weights(weights)
  weighted <- function(pair) {
    subjects <- if (is.null(pair$subjects)) c(NA_character_, NA_character_) else pair$subjects
    list(qx = labelled(weighted_quantiles(pair$x, weights[1L]), subjects[1L]),
         py = labelled(weighted_distribution(pair$y, weights[2L]), subjects[2L]),
         margins = pair, weights = weights)
  }
  # A sample grid's own margins are those of its sample for the grid (b = 0)
  # and of its b-th resample for the b-th replicate; margins given are held
  # fixed.
  # `unseen_tails` marks a sample grid's own empirical margins, which end at
  # the sample's last values (see warn_unseen_tails()).
  if (from_grid) {
    unseen <- is.null(attr(grid, "fitted_tails", exact = TRUE))
    return(function(b) {
      margins <- grid_sample_margins(grid, b)
      c(weighted(list(x = margins[[1L]], y = margins[[2L]])), list(unseen_tails = unseen))
    })
  }
  fixed <- weighted(pair)
  function(b) fixed
}

# A margin function that carries what its errors call it: the user passed
# `margins`, never the internal quantile and distribution functions.
labelled <- function(f, subject) {
  if (!is.na(subject)) attr(f, "subject") <- subject
  f
}

margin_subject <- function(f, default) {
  subject <- attr(f, "subject", exact = TRUE)
  if (is.null(subject)) default else subject
}

# A grid (or a bootstrap replicate of it) in the orientation of (X', Y'):
# reflected in each coordinate whose weight is negative.
reflect_grid <- function(grid, weights) {
  known <- split_grid(grid, "grid")
  values <- known$values
  u <- known$u
  v <- known$v
  if (weights[1L] < 0) {
    # The copula of (-X, Y) is v - C(1 - u, v).
    values <- matrix(v, length(u), length(v), byrow = TRUE) - values[rev(seq_along(u)), , drop = FALSE]
    u <- round(1 - rev(u), 15)
  }
  if (weights[2L] < 0) {
    values <- matrix(u, length(u), length(v)) - values[, rev(seq_along(v)), drop = FALSE]
    v <- round(1 - rev(v), 15)
  }
  values <- pmin(pmax(values, 0), outer(u, v, pmin))
  reflected <- bind_grid(values, u, v, known$corner)
  set <- attr(grid, "known_set", exact = TRUE)
  if (!is.null(set)) attr(reflected, "known_set") <- reflect_known(set, weights)
  reflected
}

# Two finite non-zero weights, or a matrix of them with one row per
# portfolio.
check_weights <- function(weights) {
  usable <- is.numeric(weights) && !anyNA(weights) && all(is.finite(weights)) &&
    all(weights != 0)
  if (is.matrix(weights)) {
    if (!usable || ncol(weights) != 2L || nrow(weights) == 0L) {
      abort(paste0("`weights` as a matrix must have two columns of finite non-zero numbers, ",
                   "the weights of X and Y, and one row per portfolio."))
    }
    return(invisible())
  }
  if (!usable || length(weights) != 2L) {
    abort("`weights` must be two finite non-zero numbers, the weights of X and Y.")
  }
}

# X's quantile function and Y's distribution function from either form:
# `margins` (see margin()) or the functions `qx` and `py`. For X only the
# quantile function is kept, for Y the distribution function, and for a
# sample the sample, so that a reversed margin is again a sample.
sum_margins <- function(qx, py, margins, env) {
  if (!is.null(margins)) {
    if (!is.null(qx) || !is.null(py)) {
      abort("Give the margins either as `margins` or as `qx` and `py`, not both.",
            kind = "argument")
    }
    pair <- as_margins(margins, "margins", env)
    args <- if (identical(pair[[1L]], pair[[2L]])) c("margins", "margins") else
      c("margins[[1]]", "margins[[2]]")
    return(list(x = pair[[1L]], y = pair[[2L]],
                subjects = c(sprintf("The quantile function of `%s`", args[1L]),
                             sprintf("The distribution function of `%s`", args[2L]))))
  }
  if (is.null(qx) || is.null(py)) {
    abort(paste0("`margins` must be given: one margin for both risks or a list of two ",
                "(see margin()); only a grid from empirical_grid() carries its own."),
                      kind = "argument")
  }
  check_margin_function(qx, "qx", "q")
  check_margin_function(py, "py", "p")
  list(x = list(q = qx), y = list(p = py), subjects = c(NA_character_, NA_character_))
}

# Distribution functions where a quantile function is asked for, and the
# other way round, are refused by what can be told of them: an ecdf() is a
# distribution function, and so are the p-functions of 'stats'.
check_margin_function <- function(f, arg, kind) {
  expected <- if (kind == "q") "the quantile function of X" else "the distribution function of Y"
  if (!is.function(f)) {
    abort(sprintf("`%s` must be a function, %s.", arg, expected), kind = "argument")
  }
  if (kind == "q" && inherits(f, "stepfun")) {
    abort(sprintf(paste0("`%s` must be %s, not an ecdf() or other step function, which is a ",
                        "distribution function; for samples pass them as `margins = list(x, y)`, ",
                        "for a distribution list(p = , q = ) or its name."), arg, expected),
                              kind = "argument")
  }
  wrong <- if (kind == "q") "p" else "q"
  for (name in stats_distributions) {
    if (identical(f, get(paste0(wrong, name), envir = asNamespace("stats")))) {
      abort(sprintf("`%s` must be %s, not %s%s(); pass %s%s, or the margins as `margins = \"%s\"`.",
                   arg, expected, wrong, name, kind, name, name), kind = "argument")
    }
  }
}

stats_distributions <- c("norm", "exp", "unif", "lnorm", "gamma", "beta", "t", "chisq",
                         "f", "cauchy", "logis", "weibull", "pois", "binom", "nbinom",
                         "geom")

# The values each weighted risk of a problem (see sum_problem()) can take,
# ascending, when both margins are samples (with their masses, the values
# of positive mass); NULL otherwise.
sum_atoms <- function(problem) {
  pair <- problem$margins
  atoms <- list(margin_atoms(pair$x), margin_atoms(pair$y))
  if (is.null(atoms[[1L]]) || is.null(atoms[[2L]])) return(NULL)
  list(x = sort(unique(problem$weights[1L] * atoms[[1L]])),
       y = sort(unique(problem$weights[2L] * atoms[[2L]])))
}

# The least value of each weighted risk of a problem (-Inf for a margin
# without one), from the whole margins that it keeps.
sum_least_values <- function(problem) {
  pair <- list(problem$margins$x, problem$margins$y)
  vapply(1:2, function(j) quantiles_of_x(weighted_quantiles(pair[[j]], problem$weights[j]), 0),
         numeric(1))
}

# qx at the given probabilities, checked to be non-decreasing numbers. At 0
# and 1 a quantile function may have no value (NaN, NA): there -Inf and Inf
# stand for it, which only widens the bounds.
quantiles_of_x <- function(qx, p) {
  order <- order(p)
  what <- margin_subject(qx, "`qx`")
  x <- failing_as(qx(p[order]), what, " on probabilities in [0, 1]")
  if (!is.numeric(x) || length(x) != length(p)) {
    abort(sprintf("%s must return one number for each of the %d probabilities it is given.",
                 what, length(p)), kind = "margin")
  }
  x <- as.double(x)
  ends <- p[order] == 0 | p[order] == 1
  x[ends & is.na(x)] <- ifelse(p[order][ends & is.na(x)] == 0, -Inf, Inf)
  if (anyNA(x) || is.unsorted(x)) {
    abort(sprintf("%s must return non-decreasing numbers for increasing probabilities.", what),
          kind = "margin")
  }
  x[order] <- x
  x
}

# py at the given points, checked to be probabilities.
probabilities_of_y <- function(py, y) {
  what <- margin_subject(py, "`py`")
  p <- failing_as(py(y), what)
  if (!is.numeric(p) || length(p) != length(y)) {
    abort(sprintf("%s must return one probability for each of the %d numbers it is given.",
                 what, length(y)), kind = "margin")
  }
  p <- as.double(p)
  if (anyNA(p) || any(p < 0 | p > 1)) {
    abort(sprintf("%s must return probabilities in [0, 1].", what), kind = "margin")
  }
  p
}
