# The one problem of the three fronts: what is bounded (the measure and its
# levels or totals), of which sum (the margins, the weights, the loss) and
# under what is known of the dependence, brought to the call of one engine:
# the two-risk engines over a value grid ("sums"), the rearrangement from
# the margins alone or the lattice programs from pairwise grids
# ("portfolio").

# `kind`: "grid" (a value grid of two risks), "known" (a known set of two
# risks, see known_values()), "pairwise" (pairwise_grids()
# or a list of grids named by their pairs) or "margins" (nothing known);
# `args` the front's arguments by name, `at` the levels or totals first.
risk_problem <- function(measure, kind, args, env) {
  check_flag(args$na.rm, "na.rm")
  check_flag(args$loss, "loss")
  at <- check_front_at(args$at, measure, args$loss)
  cleaned <- clean_margins(args$margins, args$na.rm)
  problem <- list(measure = measure, at = at, loss = args$loss,
                  margins = cleaned$margins, weights = args$weights, level = args$level,
                  interval = args$interval, tol = args$tol, env = env,
                  dropped = cleaned$dropped, data = cleaned$data, names = cleaned$names)
  problem <- switch(kind, grid = grid_problem(problem, args$dependence),
                    known = known_problem(problem, args$dependence, args$method),
                    pairwise = pairwise_problem(problem, args$dependence, args$method),
                    margins = margins_problem(problem))
  check_risk_weights(problem$weights, problem$d)
  problem$method <- risk_method(args$method, problem)
  problem$resolution <- risk_resolution(args$resolution, problem, measure)
  problem$tol <- risk_tolerance(args$tol, problem$engine, measure)
  if (is.null(problem$names)) {
    problem$names <- if (problem$d == 2L) c("X", "Y") else sprintf("X%d", seq_len(problem$d))
  }
  structure(problem, class = "vantrelo_risk_problem")
}

# A value grid of two risks: the two-risk engines, with the grid's own
# margins when none are given.
grid_problem <- function(problem, grid) {
  if (!is.null(problem$data)) problem$margins <- columns_of(problem$data)
  given <- if (listed_margins(problem$margins)) length(problem$margins) else 2L
  if (given != 2L) {
    abort(sprintf(paste0("`margins` gives %d risks, but a value grid is of two; for more ",
                         "give pairwise grids in `dependence`, or none."), given))
  }
  problem$grid <- grid
  problem$engine <- "sums"
  problem$d <- 2L
  own <- is.null(problem$margins) && !is.null(attr(grid, "sample", exact = TRUE))
  problem$dependence <- if (own) "a sample grid, its own margins" else "a value grid"
  problem
}

# A known set of two risks (known_values(), or value_grid() and table_grid()
# with missing, interval or suppressed values): a full grid of exact values
# is its value grid, with the grid's numbers; any other set rides on the
# grid that knows nothing (see known_carrier()) for the fast bounds, which
# read its pointwise bounds. The sharp programs of two risks fix each grid
# block's mass and do not take a set's intervals: refused.
known_problem <- function(problem, known, method) {
  grid <- known_as_grid(known)
  if (!is.null(grid)) {
    problem <- grid_problem(problem, grid)
    problem$dependence <- "a known set (a full grid)"
    return(problem)
  }
  if (identical(method, "sharp")) {
    abort(paste0("`method = \"sharp\"` needs a value grid of exact values; for a known set ",
                 "with scattered, missing, interval or suppressed values the sums have ",
                 "`method = \"fast\"`, outer bounds from the set's pointwise bounds."),
          class = "vantrelo_error_known_sharp")
  }
  problem <- grid_problem(problem, known_carrier(known))
  problem$dependence <- "a known set"
  problem
}

# Pairwise grids: the lattice for three or four risks, the grid's own engine
# for two; without grids (pairwise_grids(u = NULL)) or with `method =
# "rearrangement"`, the margins alone, with the collection's sample.
pairwise_problem <- function(problem, dependence, method) {
  collection <- pairwise_collection(dependence)
  if (isTRUE(collection$dropped > 0L)) problem$dropped <- collection$dropped
  if (is.null(problem$margins) && !is.null(collection$data)) {
    problem$data <- collection$data
    problem$names <- colnames(collection$data)
    warn_if_prices(collection$data, "A column of `dependence`'s sample")
  }
  has_grids <- length(collection$grids) > 0L
  margins_only <- !has_grids || identical(method, "rearrangement")
  d <- pairwise_count(problem, collection)
  # One margin for all the risks that the grids name.
  if (is.null(problem$weights) && !is.null(problem$margins) && is.null(problem$data) &&
      !listed_margins(problem$margins)) {
    problem$weights <- rep(1, d)
  }
  if (margins_only) {
    collection$grids <- NULL
    problem$collection <- collection
    return(margins_problem(problem, d))
  }
  if (d == 2L) {
    grid <- problem_grid_of_pair(collection)
    if (is.null(problem$margins) && is.null(attr(grid, "sample", exact = TRUE)) &&
        !is.null(collection$data)) {
      problem$margins <- columns_of(collection$data)
    }
    problem <- grid_problem(problem, grid)
    problem$dependence <- "the grid of the pair 1-2"
    return(problem)
  }
  problem$collection <- collection
  problem$engine <- "portfolio"
  problem$d <- d
  problem$dependence <- sprintf("pairwise grids of %d risks", d)
  problem
}

# The number of risks: the margins', else the collection's sample's columns
# or the largest coordinate its grids name.
pairwise_count <- function(problem, collection) {
  margins <- problem$margins
  if (is.null(margins)) {
    return(if (!is.null(collection$data)) ncol(collection$data) else max(collection$pairs))
  }
  if (!is.null(problem$data) || listed_margins(margins) || !is.null(problem$weights)) {
    return(margin_count(margins, problem$weights))
  }
  max(collection$pairs)
}

problem_grid_of_pair <- function(collection) {
  if (!identical(names(collection$grids), "1-2")) {
    abort("`dependence` for two risks must hold the grid of the pair \"1-2\".")
  }
  collection$grids[[1L]]
}

# Nothing known of the dependence: for two risks the grid that knows
# nothing (its bounds are the classical ones of Makarov), for more the
# rearrangement.
margins_problem <- function(problem, d = NULL) {
  if (is.null(d)) d <- margin_count(problem$margins, problem$weights)
  problem$d <- d
  if (d == 2L) {
    if (!is.null(problem$data)) problem$margins <- columns_of(problem$data)
    problem$grid <- grid_knowing_nothing()
    problem$engine <- "sums"
    problem$dependence <- "margins alone"
    return(problem)
  }
  problem$engine <- "portfolio"
  problem$dependence <- "margins alone"
  problem
}

# The grid of two risks that knows nothing but the Frechet-Hoeffding
# limits.
grid_knowing_nothing <- function() value_grid(c(0, 1), c(0, 1), function(u, v) pmin(u, v))

# The number of risks the margins give: the columns of a sample, the
# elements of a list of margins, or for one margin the number of weights.
margin_count <- function(margins, weights) {
  if (is.null(margins)) {
    abort(paste0("`margins` must be given: a list of the risks' margins or a data frame of ",
                 "their samples, unless `dependence` carries a sample."))
  }
  if (is.data.frame(margins) || is.matrix(margins)) return(NCOL(margins))
  if (listed_margins(margins)) return(length(margins))
  count <- if (is.matrix(weights)) ncol(weights) else length(weights)
  if (count < 2L) {
    abort(paste0("`weights` must be given with one number per risk when `margins` is one ",
                 "margin for all of them."))
  }
  count
}

listed_margins <- function(margins) {
  is.list(margins) && !is.data.frame(margins) && !inherits(margins, "vantrelo_margin") &&
    !all(c("p", "q") %in% names(margins)) && length(margins) >= 2L &&
    all(vapply(margins, is_margin_form, logical(1)))
}

columns_of <- function(data) {
  stats::setNames(lapply(seq_len(ncol(data)), function(j) data[, j]), colnames(data))
}

# A collection of pairwise grids from pairwise_grids() or a list of value
# grids named by their pairs; a list without such names is refused with
# the names to give, since reading grids by their position would bound
# another portfolio without a word.
pairwise_collection <- function(dependence) {
  if (inherits(dependence, "vantrelo_pairwise_grids")) return(dependence)
  labels <- names(dependence)
  if (is.null(labels) || !all(grepl("^[0-9]+-[0-9]+$", labels))) {
    d <- (1 + sqrt(1 + 8 * length(dependence))) / 2
    expected <- if (d == round(d) && d >= 2) {
      pairs <- all_pairs(d)
      paste0("\"", pairs[1L, ], "-", pairs[2L, ], "\"", collapse = ", ")
    } else {
      "\"1-2\", \"1-3\", ..."
    }
    abort(sprintf(paste0("`dependence` must name each grid by its pair of risks, such as ",
                         "names(dependence) <- c(%s); a list of grids is not read by ",
                         "position."), expected))
  }
  as_pairwise_grids(dependence, "dependence")
}

# Missing values in the samples of `margins`: an error that counts them, or
# with `na.rm = TRUE` the rows (of a data frame or matrix, all columns
# together) or values (of a sample given alone) dropped and counted. A
# sample that looks like prices is warned of.
clean_margins <- function(margins, na.rm) {
  out <- list(margins = margins, dropped = 0L, data = NULL, names = NULL)
  if (is.data.frame(margins) || is.matrix(margins)) {
    if (NCOL(margins) < 2L) abort("`margins` as a table must have one column per risk.")
    names <- column_labels(margins)
    data <- portfolio_data_frame(margins, names)
    missing <- !stats::complete.cases(data)
    out$dropped <- refuse_missing(sum(missing), na.rm, "rows", "margins")
    data <- data[!missing, , drop = FALSE]
    portfolio_data(data, "margins")
    warn_if_prices(data, "A column of `margins`")
    out$margins <- data
    out$data <- data
    out$names <- colnames(data)
    return(out)
  }
  if (is.numeric(margins) && is.null(dim(margins))) {
    out$dropped <- refuse_missing(sum(is.na(margins)), na.rm, "values", "margins")
    out$margins <- margins[!is.na(margins)]
    warn_if_prices(matrix(out$margins), "`margins`")
    return(out)
  }
  if (listed_margins(margins)) {
    counts <- vapply(margins, function(m) if (is.numeric(m)) sum(is.na(m)) else 0L, integer(1))
    out$dropped <- refuse_missing(sum(counts), na.rm, "values", "margins")
    out$margins <- lapply(margins, function(m) if (is.numeric(m)) m[!is.na(m)] else m)
    for (j in which(vapply(out$margins, is.numeric, logical(1)))) {
      if (looks_like_prices(out$margins[[j]])) warn_prices(sprintf("`margins[[%d]]`", j))
    }
    given <- names(margins)
    if (!is.null(given) && all(given != "")) out$names <- given
  }
  out
}

# The numeric columns of a data frame or matrix as a matrix, missing values
# kept (portfolio_data() then checks the rest).
portfolio_data_frame <- function(x, names) {
  columns <- lapply(seq_len(ncol(x)), function(j) {
    column <- if (is.data.frame(x)) x[[j]] else x[, j]
    if (!is.numeric(column) || is.factor(column)) {
      abort(sprintf("The column `%s` of `margins` must be numeric, not %s.", names[j],
                    describe_type(column)), kind = "data")
    }
    as.double(column)
  })
  data <- do.call(cbind, columns)
  colnames(data) <- names
  data
}

# The method: "auto" takes the engine's own; the others must fit it.
risk_method <- function(method, problem) {
  method <- check_choice(method, "method", c("auto", "fast", "sharp", "rearrangement",
                                             "lattice"))
  d <- problem$d
  allowed <- if (problem$engine == "sums") c("fast", "sharp") else
    if (length(problem$collection$grids) > 0L) "lattice" else "rearrangement"
  if (method == "auto") return(allowed[1L])
  if (!method %in% allowed) {
    abort(sprintf(paste0("`method = \"%s\"` does not fit %d risks with this dependence; ",
                         "the methods here are %s."), method, d,
                  paste0("\"", allowed, "\"", collapse = " and ")))
  }
  method
}

# One `resolution`: a single number sets the engine's main resolution (the
# sharp lattice of two risks, the rearrangement's rows, the lattice's body
# multiples), a named vector any of the engine's settings.
risk_resolution <- function(resolution, problem, measure) {
  defaults <- if (problem$engine == "sums") {
    c(sharp = if (measure == "ES") 100 else 400, rectangle = 1000)
  } else {
    portfolio_resolutions
  }
  main <- if (problem$engine == "sums") "sharp" else if (identical(problem$collection$grids, NULL))
    "rearrangement" else "lattice"
  if (is.null(resolution)) return(defaults)
  if (!is.numeric(resolution) || anyNA(resolution) || length(resolution) == 0L) {
    abort(sprintf("`resolution` must be a number or a named numeric vector, not %s.",
                  describe_value(resolution)))
  }
  if (is.null(names(resolution))) {
    if (length(resolution) != 1L) {
      abort("`resolution` must be a single number or a named numeric vector.")
    }
    names(resolution) <- main
  }
  unknown <- setdiff(names(resolution), names(defaults))
  if (length(unknown) > 0L) {
    abort(sprintf("`resolution` names %s; the names here are %s.",
                  paste0("\"", unknown, "\"", collapse = ", "),
                  paste0("\"", names(defaults), "\"", collapse = ", ")))
  }
  defaults[names(resolution)] <- resolution
  defaults
}

risk_tolerance <- function(tol, engine, measure) {
  if (!is.null(tol)) return(tol)
  if (engine == "portfolio") return(1e-6)
  if (measure == "ES") 2e-3 else 1e-8
}
