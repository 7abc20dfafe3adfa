# The data-frame form of correlation_bounds(): the bounds of every pair of
# columns, each pair's grid built from its complete rows.

#' @rdname correlation_bounds
#' @export
correlation_bounds.data.frame <- function(x, margins = "norm", level = 0.95,
                                          interval = c("points", "set", "none"),
                                          replicates = 0, numeric_as = (1:9) / 10,
                                          na.rm = FALSE, max_categories = 10,
                                          estimate = FALSE, ...) {
  refuse_dots(...)
  env <- parent.frame()
  check_flag(estimate, "estimate")
  own <- identical(margins, "sample")
  # NULL, as before, is the latent correlation.
  label <- if (own) "each column's own sample, resampled with the rows" else
    if (is.null(margins) || identical(margins, "norm")) "standard normal (the latent correlations)" else
      "as given, held fixed across the replicates"
  fixed <- if (!own) correlation_margins(if (is.null(margins)) "norm" else margins, env)
  bound <- function(grid, sample) {
    if (!own) {
      return(with_replicates(grid, function(one, b) correlation_of_grid(one, fixed),
                             level, interval, range = c(-1, 1),
                             all_at_once = function(grids, b) correlation_of_grids(grids, fixed)))
    }
    with_replicates(grid, function(one, b) {
      correlation_of_grid(one, correlation_margins(sample(b), env, check = FALSE))
    }, level, interval, range = c(-1, 1))
  }
  plan <- item_plan(x, replicates, numeric_as, na.rm, max_categories, level, interval)
  set <- bound_item_pairs(plan, bound, "pearson")
  if (estimate) set <- with_estimates(set, plan)
  new_item_set(set, plan, what = if (own) "Pearson's correlation of the columns' values" else
    "the latent (Pearson) correlation", margins = label,
    replay = list(values = plan$values, names = plan$names, categories = plan$categories,
                  points = plan$points, draws = plan$draws,
                  margins = if (own) "sample" else if (is.null(margins)) "norm" else margins))
}

# A data-frame method takes no argument beyond its own.
refuse_dots <- function(...) {
  extra <- names(list(...))
  if (length(list(...)) > 0L) {
    said <- if (is.null(extra) || any(extra == "")) "an unnamed argument" else
      paste0("`", extra, "`", collapse = ", ")
    abort(sprintf("A data frame takes no %s here; see the data-frame form's arguments.", said))
  }
}

# Everything the loop over pairs of columns needs, drawn and checked before
# it: the columns read by their rules (see item_columns()), the resamples of
# the rows (the b-th the b-th column of
# matrix(sample.int(n, n * replicates, replace = TRUE), n); each pair keeps
# those of its rows complete in both its columns) and the pairs to bound.
item_plan <- function(data, replicates, numeric_as, na.rm, max_categories, level, interval) {
  if (ncol(data) < 2L) {
    abort("`x` must be a value grid or a data frame of at least two columns.", "data")
  }
  count <- replicate_count(replicates)
  check_flag(na.rm, "na.rm")
  check_level(level)
  interval <- check_interval(interval)
  # Said once for the whole item set; each pair's own warning is muffled.
  if (count > 0 && interval != "none") warn_few_replicates(count, level)
  items <- item_columns(data, numeric_as, max_categories, na.rm)
  # Drawn before the pairs as B draws of sample.int(n, n, replace = TRUE),
  # the numbers of one draw of n B.
  draws <- plan_of_rows(replicates, nrow(data), what = "`grid`")$draws
  replicates <- count
  pairs <- which(upper.tri(diag(ncol(data))), arr.ind = TRUE)
  pairs <- pairs[order(pairs[, 1L], pairs[, 2L]), , drop = FALSE]
  c(items, list(draws = draws, pairs = pairs, replicates = replicates, level = level,
                interval = interval))
}

# The bounds of every pair of the plan, through the package's loop engine:
# bound(grid, sample) gives a one-row matrix (lower, upper and the interval's
# columns) for a pair's grid, with sample(b) the pair's margins in the b-th
# resample (b = 0: the rows themselves). A pair that a bad column or the
# missing values leave without a grid gets NA and its reason.
bound_item_pairs <- function(plan, bound, measure) {
  columns <- c("lower", "upper", interval_columns[[plan$interval]][plan$replicates > 0])
  values <- plan$values
  names <- plan$names
  results <- run_over(lapply(seq_len(nrow(plan$pairs)), function(k) plan$pairs[k, ]),
                      function(pair, k) {
    i <- pair[[1L]]
    j <- pair[[2L]]
    reason <- pair_problem(values[[i]], values[[j]], names[c(i, j)], plan$problem[c(i, j)])
    if (!is.na(reason)) {
      return(list(bounds = stats::setNames(rep(NA_real_, length(columns)), columns),
                  pairs = sum(!is.na(values[[i]]) & !is.na(values[[j]])), reason = reason))
    }
    grid <- pair_grid(values[[i]], values[[j]], names[c(i, j)], plan$categories[c(i, j)],
                      plan$points, plan$draws)
    result <- withCallingHandlers(bound(grid, attr(grid, "sample_margins")),
      vantrelo_few_replicates = function(w) invokeRestart("muffleWarning"))
    list(bounds = result[measure, columns], pairs = attr(grid, "pairs"), reason = NA_character_)
  }, label = "pairs of columns")
  list(bounds = do.call(rbind, lapply(results, `[[`, "bounds")),
       pairs = vapply(results, function(r) as.integer(r$pairs), integer(1)),
       reason = vapply(results, `[[`, "", "reason"), columns = columns)
}

# Why a pair of columns has no bounds, or NA: a bad column, no complete pair,
# or a column with one value in the complete pairs.
pair_problem <- function(x, y, names, problems) {
  if (any(!is.na(problems))) {
    bad <- !is.na(problems)
    return(paste(sprintf("`%s`: %s", names[bad], problems[bad]), collapse = "; "))
  }
  keep <- !is.na(x) & !is.na(y)
  if (!any(keep)) return("no complete pair")
  for (k in 1:2) {
    z <- list(x, y)[[k]][keep]
    if (all(z == z[1L])) {
      return(sprintf("`%s` takes the single value %s in the complete pairs", names[k],
                     format(z[1L])))
    }
  }
  NA_character_
}

# The grid of one pair of columns, from the rows complete in both, with the
# replicates of the resampled rows `draws` (NULL for none). Every grid
# point is one the sample identifies its copula at: a column read as
# categories at its classes' cumulative shares, a cut one at the levels
# `points`, each inside a tie block moved to a cumulative share (see
# snapped_levels()), and each replicate at those of its own resample, as
# the estimate is. Both columns categories: the cross-table's grid. The
# grid carries the pair's margins as the function sample_margins(b) of the
# resample (b = 0: the rows themselves) for bounds with the sample's own
# margins.
pair_grid <- function(x, y, names, as_categories, points, draws) {
  keep <- !is.na(x) & !is.na(y)
  x <- x[keep]
  y <- y[keep]
  position <- cumsum(keep)
  position[!keep] <- NA_integer_
  count <- if (is.null(draws)) 0L else ncol(draws)
  draw <- function(b) {
    if (b == 0L) return(seq_along(x))
    drawn <- position[draws[, b]]
    drawn[!is.na(drawn)]
  }
  grid <- if (all(as_categories)) {
    category_grid(x, y, count, draw, names)
  } else {
    at <- function(z, categories) {
      if (categories) category_shares(z) else snapped_levels(z, as.double(points))
    }
    one <- function(rows) {
      xs <- x[rows]
      ys <- y[rows]
      # A resample with one value in a column keeps the sample's points.
      u <- at(xs, as_categories[1L])
      v <- at(ys, as_categories[2L])
      if (length(u) == 0L) u <- at(x, as_categories[1L])
      if (length(v) == 0L) v <- at(y, as_categories[2L])
      sample_grid(list(x = xs, y = ys, weights = NULL, names = names), u, v)
    }
    grid <- one(seq_along(x))
    if (count > 0) {
      attr(grid, "replicates") <- lapply(seq_len(count), function(b) as.matrix(one(draw(b))))
    }
    attr(grid, "sample") <- NULL
    grid
  }
  attr(grid, "sample_margins") <- function(b) {
    rows <- draw(b)
    lapply(list(x[rows], y[rows]), function(z) {
      values <- sort(unique(z))
      discrete_margin(values, tabulate(match(z, values), length(values)))
    })
  }
  attr(grid, "pairs") <- length(x)
  grid
}

# The cumulative shares of the distinct values of a complete column, the
# last (1) left out.
category_shares <- function(z) {
  counts <- tabulate(match(z, sort(unique(z))))
  cumsum(counts)[-length(counts)] / length(z)
}

# The polychoric estimate of every pair of columns read as categories,
# beside the bounds, and whether it falls outside them. Each pair is
# estimated from its own two columns alone, by one call of
# psych::polychoric() whose category cap is that pair's range of codes,
# so that no other column changes it. A pair the routine fails on gets NA
# and its reason, which new_item_set() adds to the problems; what the
# routine warns or says of a pair is kept in `notes`. Pairs without bounds,
# or with a column cut at quantiles, get no estimate and no reason.
with_estimates <- function(set, plan) {
  if (!requireNamespace("psych", quietly = TRUE)) {
    abort("`estimate = TRUE` needs the package 'psych' (Debian: r-cran-psych).", "argument")
  }
  # One pair is one task: psych's own parallel map would fork for it.
  old <- options(mc.cores = 1L)
  on.exit(options(old))
  pairs <- plan$pairs
  use <- plan$categories[pairs[, 1L]] & plan$categories[pairs[, 2L]] &
    !is.na(set$bounds[, "lower"])
  one <- lapply(seq_len(nrow(pairs)), function(k) {
    if (!use[k]) return(list(estimate = NA_real_, reason = NA_character_, notes = character(0)))
    pair_estimate(plan$values[pairs[k, ]], plan$names[pairs[k, ]])
  })
  set$estimate <- vapply(one, `[[`, numeric(1), "estimate")
  set$estimate_reason <- vapply(one, `[[`, "", "reason")
  said <- lapply(one, `[[`, "notes")
  times <- lengths(said)
  set$notes <- data.frame(item1 = plan$names[rep(pairs[, 1L], times)],
                          item2 = plan$names[rep(pairs[, 2L], times)],
                          note = as.character(unlist(said)), stringsAsFactors = FALSE)
  set$outside <- set$estimate < set$bounds[, "lower"] - 1e-9 |
    set$estimate > set$bounds[, "upper"] + 1e-9
  set$outside[is.na(set$bounds[, "lower"])] <- NA
  set
}

# One pair's polychoric estimate: psych::polychoric() on the two columns as
# they were read (missing values left to it), each item with its own
# thresholds (global = FALSE, for which its warning about unequal numbers
# of categories says nothing new), unsmoothed (a 2 x 2 matrix needs no
# smoothing). Its other warnings and messages are caught as notes, its
# error as the reason.
pair_estimate <- function(columns, names) {
  codes <- stats::setNames(as.data.frame(columns), names)
  notes <- character(0)
  if (nrow(codes) == 2L) {
    # Two rows are read by the routine as a 2 x 2 table.
    return(list(estimate = NA_real_, notes = notes,
                reason = "polychoric estimate: two rows are too few"))
  }
  cap <- diff(range(unlist(columns), na.rm = TRUE)) + 1
  result <- tryCatch(withCallingHandlers(
    psych::polychoric(codes, smooth = FALSE, global = FALSE, max.cat = cap,
                      progress = FALSE)$rho[1L, 2L],
    warning = function(w) {
      text <- conditionMessage(w)
      if (!grepl("equal number of response alternatives", text)) notes <<- c(notes, trimws(text))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      notes <<- c(notes, trimws(conditionMessage(m)))
      invokeRestart("muffleMessage")
    }), error = function(e) e)
  if (inherits(result, "error")) {
    return(list(estimate = NA_real_, notes = unique(notes),
                reason = paste("polychoric estimate failed:", trimws(conditionMessage(result)))))
  }
  if (!is.finite(result)) {
    return(list(estimate = NA_real_, notes = unique(notes),
                reason = "polychoric estimate not finite"))
  }
  list(estimate = result, reason = NA_character_, notes = unique(notes))
}
