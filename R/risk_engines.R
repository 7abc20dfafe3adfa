# From a problem of risk_problem() to its result: one call of one engine,
# as glm() calls glm.fit(). The engines are documented where they live:
# sum_bounds_fit(), sum_quantile_fit() and sum_shortfall_fit() for two risks
# over a value grid; the rearrangement and the lattice programs of
# portfolio_setup() and portfolio_with_replicates() for more.

risk_fit <- function(problem) {
  missing <- is.na(problem$at)
  if (any(missing)) return(new_risk_bounds(with_missing_rows(problem, missing), problem))
  raw <- if (problem$engine == "sums") sums_engine(problem) else portfolio_engine(problem)
  new_risk_bounds(raw, problem)
}

# NA in, NA out: the engine bounds the totals or levels given (each on its
# own, so the others' rows are those of a call without the missing ones;
# with none given, one placeholder whose row is then missing), and each
# missing entry gets a row of NA in every portfolio's block, in the
# result and in its attributes of one row per bound.
with_missing_rows <- function(problem, missing) {
  at <- problem$at
  problem$at <- if (all(missing)) (if (problem$measure == "distribution") 0 else 0.5) else
    at[!missing]
  raw <- if (problem$engine == "sums") sums_engine(problem) else portfolio_engine(problem)
  known <- length(problem$at)
  blocks <- nrow(raw) %/% known
  within <- cumsum(!missing)
  within[missing] <- NA
  if (all(missing)) within[] <- NA
  index <- unlist(lapply(seq_len(blocks) - 1L, function(k) within + k * known))
  out <- raw[index, , drop = FALSE]
  out[, 1L] <- rep(at, blocks)
  labels <- rownames(raw)
  rownames(out) <- if (!is.null(labels)) rep(labels[seq(1L, by = known, length.out = blocks)],
                                             each = length(at))
  kept <- attributes(raw)[setdiff(names(attributes(raw)), c("dim", "dimnames"))]
  for (name in names(kept)) {
    value <- kept[[name]]
    if (is.matrix(value) && nrow(value) == nrow(raw)) {
      value <- value[index, , drop = FALSE]
      rownames(value) <- rownames(out)
    }
    attr(out, name) <- value
  }
  out
}

sums_engine <- function(p) {
  r <- p$resolution
  weights <- if (is.null(p$weights)) c(1, 1) else p$weights
  switch(p$measure,
         distribution = sum_bounds_fit(p$at, p$grid, p$margins, weights, p$loss, p$method,
                                       r[["sharp"]], r[["rectangle"]], p$level, p$interval,
                                       env = p$env),
         VaR = sum_quantile_fit(p$at, p$grid, p$margins, weights, p$loss, p$method,
                                r[["sharp"]], r[["rectangle"]], p$tol, p$level, p$interval,
                                env = p$env),
         ES = sum_shortfall_fit(p$at, p$grid, p$margins, weights, p$loss, p$method,
                                r[["sharp"]], r[["rectangle"]], p$tol, p$level, p$interval,
                                env = p$env))
}

portfolio_engine <- function(p) {
  setup <- portfolio_setup(p$margins, p$weights, p$loss, p$collection, p$method, p$resolution,
                           p$tol, p$env)
  estimate <- portfolio_estimate(p$measure, p$at, setup, p$tol)
  if (p$measure == "ES") estimate <- finite_mean_estimate(estimate, p$at, "portfolio")
  portfolio_with_replicates(setup, estimate, p$level, p$interval, p$measure)
}

# The engine's estimate for one problem and collection (the data's, or a
# resample's). The lattice is refined towards the tails of the levels it is
# given, so each level is computed on its own there: a level's numbers do
# not depend on the other levels asked.
portfolio_estimate <- function(measure, at, setup, tol) {
  resolutions <- setup$resolutions
  lattice <- setup$method == "lattice"
  one <- switch(measure,
    distribution = function(problem, collection, at) {
      if (lattice) lattice_distribution_bounds(at, problem, collection, resolutions)
      else rearrangement_distribution_bounds(at, problem, resolutions, tol)
    },
    VaR = function(problem, collection, at) {
      if (lattice) lattice_quantile_bounds(at, problem, collection, resolutions, tol)
      else rearrangement_quantile_bounds(at, problem, resolutions, tol)
    },
    ES = function(problem, collection, at) {
      margins_only <- rearrangement_shortfall_bounds(at, problem, resolutions, tol)
      if (!lattice) return(margins_only)
      lattice_shortfall_bounds(at, problem, collection, resolutions, tol, margins_only)
    })
  if (!lattice || measure == "distribution") {
    return(function(problem, collection) one(problem, collection, at))
  }
  function(problem, collection) {
    bind_levels(lapply(at, function(a) one(problem, collection, a)))
  }
}

# The rows of results computed level by level, with their attributes
# "outer" bound by rows and "details" of the first.
bind_levels <- function(parts) {
  out <- do.call(rbind, lapply(parts, unclass))
  outer <- lapply(parts, attr, which = "outer", exact = TRUE)
  if (!any(vapply(outer, is.null, logical(1)))) attr(out, "outer") <- do.call(rbind, outer)
  attr(out, "details") <- attr(parts[[1L]], "details", exact = TRUE)
  out
}
