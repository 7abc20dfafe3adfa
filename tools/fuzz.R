# Calls both routines and both exported functions with random R objects and
# checks that every call ends in an n x 1 double result or an R error, and
# that the arguments are unchanged afterwards; then calls the functions
# around the bounds (empirical_grid(), value_grid(), copula_bounds(), association_bounds(),
# plot_bounds()) with random samples, grid points and grids, and checks that
# each ends in a result of the documented form or an R error; then holds the
# functions that integrate or sum a grid's bounds (association_bounds(),
# correlation_bounds(), sum_bounds(), sum_quantile_bounds()), margin() and
# table_grid() against properties rather than fixed numbers, on grids with
# points within a unit in the last place of 0 or 1 and margins of any
# scale: measures within their ranges and in order, correlation bounds
# unchanged under a + b x, the same quantile bounds for mirrored forms of
# one problem, probabilities in [0, 1] and in order.
#
#   Rscript tools/fuzz.R [count] [seed] [routines]
#
# A seed and a count make a run repeatable; the defaults make a short run.
# A third argument `routines` stops after the calls of the routines and the
# two exported functions that wrap them: the half whose memory the compiled
# code handles, which the sanitizer and valgrind runs take.
library(vantrelo)
# The sums are called here by their names of version 0.4.0, deprecated
# wrappers of the fronts with the same engines: their warning is no finding.
options(vantrelo.warn_deprecated = FALSE)

args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) >= 1) as.numeric(args[[1]]) else 2000
seed <- if (length(args) >= 2) as.integer(args[[2]]) else 1L
routines_only <- length(args) >= 3 && identical(args[[3]], "routines")
set.seed(seed)

routines <- list(
  lower_routine = function(u, v, grid) .Call(vantrelo:::`_vantrelo_lower_limit_cpp`, u, v, grid),
  upper_routine = function(u, v, grid) .Call(vantrelo:::`_vantrelo_upper_limit_cpp`, u, v, grid),
  lower_limit = lower_limit,
  upper_limit = upper_limit
)

special <- c(NA, NaN, Inf, -Inf, 0, -0, 1, 0.5, 1e-300, -1e300, 2^31, -2^31)

random_numbers <- function(n) {
  x <- switch(sample(4, 1, prob = c(6, 1, 1, 2)),
              runif(n), runif(n, -2, 3), sample(special, n, replace = TRUE),
              sort(runif(n)))
  if (n > 0 && runif(1) < 0.15) {
    pick <- runif(n) < 0.2
    x[pick] <- sample(special, sum(pick), replace = TRUE)
  }
  x
}

random_length <- function() {
  sample(c(0, 1, 2, 3, 5, 8, 13, 50, 1000, 1e5), 1,
         prob = c(3, 4, 4, 4, 3, 3, 2, 2, 1, 0.2))
}

as_type <- function(x, type) {
  switch(type,
         double = x,
         integer = suppressWarnings(as.integer(x)),
         logical = as.logical(round(x)),
         complex = complex(real = x, imaginary = sample(c(0, 0, 1), length(x), TRUE)),
         raw = as.raw(pmin(pmax(round(ifelse(is.finite(x), x, 0)), 0), 255)),
         character = as.character(x),
         list = as.list(x))
}

with_attributes <- function(x) {
  n <- length(x)
  if (runif(1) < 0.2 && n > 0) names(x) <- paste0("n", seq_len(n))
  if (runif(1) < 0.15) attr(x, "extra") <- list(1, "a")
  if (runif(1) < 0.1) class(x) <- sample(c("foo", "numeric_version_like", "Date"), 1)
  x
}

random_shape <- function(x) {
  n <- length(x)
  if (runif(1) < 0.3) {
    divisors <- Filter(function(d) n %% d == 0, seq_len(max(1, min(n, 60))))
    if (n == 0) divisors <- 0
    rows <- sample(divisors, 1)
    dim(x) <- if (n == 0) c(0L, sample(0:3, 1)) else c(rows, n / rows)
  } else if (runif(1) < 0.1 && n %% 2 == 0 && n > 0) {
    dim(x) <- c(2L, n / 2L, 1L)
  }
  x
}

random_vector <- function() {
  n <- random_length()
  type <- sample(c("double", "integer", "logical", "complex", "raw", "character", "list"),
                 1, prob = c(10, 2, 1, 1, 1, 0.5, 0.5))
  x <- as_type(random_numbers(n), type)
  random_shape(with_attributes(x))
}

random_grid <- function() {
  rows <- sample(0:12, 1, prob = c(1, 2, rep(4, 6), 2, 1, 1, 1, 1))
  cols <- sample(0:12, 1, prob = c(1, 2, rep(4, 6), 2, 1, 1, 1, 1))
  grid <- matrix(random_numbers(rows * cols), rows, cols)
  if (rows > 0 && cols > 0 && runif(1) < 0.7) {
    grid[, cols] <- sort(grid[, cols], na.last = TRUE)
    grid[rows, ] <- sort(grid[rows, ], na.last = TRUE)
    grid[rows, cols] <- 1
  }
  type <- sample(c("double", "integer", "logical", "complex", "raw"), 1,
                 prob = c(12, 1, 1, 1, 1))
  converted <- as_type(c(grid), type)
  dim(converted) <- dim(grid)
  with_attributes(converted)
}

odd_object <- function() {
  switch(sample(13, 1),
         NULL, "a", list(1, 2), function(x) x, new.env(), quote(x), quote(f(x)),
         factor(c("a", "b", "a")), data.frame(a = runif(3), b = runif(3)),
         1:10, seq(0, 1, by = 0.25), expression(1 + 2),
         structure(list(), class = "weird"))
}

argument <- function(role) {
  r <- runif(1)
  if (r < 0.08) return(odd_object())
  if (role == "grid" && r < 0.8) return(random_grid())
  random_vector()
}

problems <- 0
results <- 0
report <- function(...) {
  problems <<- problems + 1
  cat("problem:", ..., "\n")
}

elements <- function(x) if (is.object(x)) length(unclass(x)) else length(x)

for (call in seq_len(count)) {
  u <- argument("u")
  v <- if (runif(1) < 0.5 && is.numeric(u)) random_numbers(max(0, elements(u) + sample(-1:2, 1))) else argument("v")
  grid <- argument("grid")
  arguments <- list(u = u, v = v, grid = grid)
  saved <- lapply(arguments, function(x) unserialize(serialize(x, NULL)))
  name <- sample(names(routines), 1)
  old_warn <- options(warn = sample(c(0, 2), 1, prob = c(4, 1)))
  outcome <- tryCatch({
    utils::capture.output(result <- routines[[name]](u, v, grid), type = "message")
    result
  }, error = function(e) e, warning = function(w) w)
  options(old_warn)
  for (arg in names(arguments)) {
    # An environment's copy is another environment, and a function's copy
    # another closure over it.
    same <- is.environment(arguments[[arg]]) ||
      identical(arguments[[arg]], saved[[arg]], ignore.environment = TRUE,
                ignore.bytecode = TRUE, ignore.srcref = TRUE)
    if (!same) {
      report("call", call, name, "changed its argument", arg)
      if (nzchar(Sys.getenv("FUZZ_DEBUG"))) { str(arguments[[arg]]); str(saved[[arg]]) }
    }
  }
  results <- results + !inherits(outcome, "condition")
  if (!inherits(outcome, "condition")) {
    if (!is.double(outcome) || !identical(attributes(outcome), list(dim = c(elements(u), 1L)))) {
      report("call", call, name, "returned", class(outcome), "of dim",
             paste(dim(outcome), collapse = " x "))
    }
  }
}
cat(sprintf("fuzz: %d calls (%d results, %d R errors), seed %d\n", count,
            results, count - results, seed))
if (routines_only) {
  cat(sprintf("fuzz: %d passed, %d failed\n", count - problems, problems))
  quit(status = if (problems > 0) 1 else 0)
}

# The functions around the bounds.
random_points <- function() {
  switch(sample(5, 1, prob = c(5, 2, 1, 1, 1)),
         sort(unique(runif(sample(1:12, 1)))),
         sort(unique(c(0, 1, runif(sample(0:6, 1))))),
         random_numbers(random_length()),
         odd_object(),
         random_vector())
}

random_sample <- function() {
  n <- random_length()
  x <- switch(sample(4, 1), random_numbers(n), round(random_numbers(n), 1),
              sample(c(-Inf, 1:3, Inf, NA), n, TRUE), argument("u"))
  y <- switch(sample(3, 1, prob = c(4, 1, 1)),
              if (is.numeric(x) && is.null(dim(x))) x + random_numbers(length(x)) else random_vector(),
              random_vector(), odd_object())
  if (runif(1) < 0.2) {
    x <- tryCatch(if (runif(1) < 0.5) cbind(x, y) else data.frame(x = x, y = y),
                  error = function(e) x, warning = function(w) x)
    y <- NULL
  }
  list(x = x, y = y)
}

functions <- list(
  empirical_grid = function() {
    pair <- random_sample()
    list(call = quote(empirical_grid(x, y, u, v, na.rm)),
         args = list(x = pair$x, y = pair$y, u = random_points(), v = random_points(),
                     na.rm = sample(list(TRUE, FALSE, NA, "yes"), 1)[[1]]))
  },
  value_grid = function() {
    u <- random_points()
    v <- random_points()
    values <- if (runif(1) < 0.5 && is.numeric(u) && is.numeric(v) && length(u) * length(v) < 1e4) {
      outer(c(u), c(v), function(a, b) pmin(a, b) * runif(1))
    } else {
      argument("grid")
    }
    list(call = quote(value_grid(u, v, values, check = check)),
         args = list(u = u, v = v, values = values, check = sample(list(TRUE, FALSE, NA), 1)[[1]]))
  },
  association_bounds = function() {
    grid <- if (runif(1) < 0.5) {
      q <- sort(unique(c(runif(sample(1:8, 1)), if (runif(1) < 0.3) c(0, 1))))
      value_grid(q, q, function(u, v) u * v * runif(1, 0.9, 1), check = FALSE)
    } else {
      argument("grid")
    }
    list(call = quote(association_bounds(grid)), args = list(grid = grid))
  },
  sum_bounds = function() {
    q <- sort(unique(runif(sample(1:6, 1))))
    grid <- if (runif(1) < 0.7) value_grid(q, q, function(u, v) u * v) else argument("grid")
    margins <- list(qnorm, pnorm, function(p) p, function(p) -p, function(p) 1, ecdf(runif(5)),
                    function(p) stop("no"), "qnorm", function(x) rep(NA, length(x)))
    # qx and py by name are deprecated, with a warning of that class.
    list(call = quote(suppressWarnings(sum_bounds(s, grid, qx = qx, py = py, rectangle_resolution = 50),
                                       classes = "vantrelo_deprecated")),
         args = list(s = if (runif(1) < 0.8) random_numbers(sample(0:5, 1)) else argument("u"),
                     grid = grid, qx = sample(margins, 1)[[1]], py = sample(margins, 1)[[1]]))
  },
  sum_quantile_bounds = function() {
    q <- sort(unique(runif(sample(1:4, 1))))
    grid <- value_grid(q, q, function(u, v) u * v)
    list(call = quote(sum_quantile_bounds(alpha, grid, margins = "norm", rectangle_resolution = 20, tol = 1e-4)),
         args = list(alpha = if (runif(1) < 0.7) runif(sample(1:3, 1)) else random_numbers(2),
                     grid = grid))
  },
  copula_bounds = function() {
    q <- sort(unique(runif(sample(1:6, 1))))
    grid <- switch(sample(3, 1, prob = c(3, 1, 2)),
                   value_grid(q, q, function(u, v) u * v),
                   as.matrix(value_grid(q, q, function(u, v) pmin(u, v) * runif(1, 0.5, 1.5),
                                        check = FALSE)),
                   argument("grid"))
    coordinate <- function() {
      switch(sample(3, 1, prob = c(4, 2, 1)), random_numbers(sample(c(0, 1, 1, 5, 50), 1)),
             argument("u"), odd_object())
    }
    list(call = quote(copula_bounds(u, v, grid)),
         args = list(u = coordinate(), v = coordinate(), grid = grid))
  },
  plot_bounds = function() {
    q <- sort(unique(runif(sample(1:5, 1))))
    grid <- if (runif(1) < 0.6) value_grid(q, q, function(u, v) u * v) else argument("grid")
    list(call = quote(plot_bounds(grid, view, path = "u", at = at, n = 11)),
         args = list(grid = grid, view = sample(c("width", "path"), 1),
                     at = sample(list(0.5, 2, NA, "a"), 1)[[1]]))
  }
)

well_formed <- function(name, result, args) {
  switch(name,
         empirical_grid = is.double(result) && is.matrix(result) &&
           identical(dim(result), c(length(args$u), length(args$v)) + 1L),
         value_grid = is.double(result) && is.matrix(result) || inherits(result, "known_values"),
         association_bounds = is.double(result) && identical(dim(result), c(4L, 2L)),
         sum_bounds = is.double(result) && identical(dim(result), c(length(args$s), 3L)) &&
           all(result[, "lower"] <= result[, "upper"] + 1e-9),
         sum_quantile_bounds = is.double(result) && identical(dim(result), c(length(args$alpha), 3L)) &&
           all(result[, "lower"] <= result[, "upper"]),
         copula_bounds = is.double(result) && is.matrix(result) && ncol(result) == 2L &&
           nrow(result) == (if (min(length(args$u), length(args$v)) == 0) 0 else max(length(args$u), length(args$v))) &&
           all(result[, "lower"] <= result[, "upper"], na.rm = TRUE),
         plot_bounds = is.list(result))
}

grDevices::pdf(NULL)
side_calls <- max(1, count %/% 4)
side_results <- 0
for (call in seq_len(side_calls)) {
  name <- sample(names(functions), 1)
  case <- functions[[name]]()
  old_warn <- options(warn = sample(c(0, 2), 1, prob = c(4, 1)))
  console <- utils::capture.output(
    outcome <- tryCatch(eval(case$call, case$args), error = function(e) e,
                        warning = function(w) w),
    type = "message")
  options(old_warn)
  # The front door checks before the compiled code can fail and report.
  if (name == "copula_bounds" && length(console) > 0L) {
    report("call", call, name, "wrote to the console:", console[1])
  }
  if (!inherits(outcome, "condition")) {
    side_results <- side_results + 1
    if (!well_formed(name, outcome, case$args)) {
      report("call", call, name, "returned", class(outcome))
    }
  }
}
invisible(grDevices::dev.off())
cat(sprintf("fuzz: %d calls around the bounds (%d results, %d R errors)\n", side_calls,
            side_results, side_calls - side_results))
count <- count + side_calls

# Properties at the edges of the doubles' range.
edge_points <- c(5e-324, 1e-310, 1e-300, 1e-17, 1e-16, 2^-52, 0.5, 1 - 2^-53, 1 - 1e-16,
                 1 - 2^-52)
random_grid_points <- function(symmetric = FALSE) {
  p <- c(runif(sample(1:6, 1)), if (runif(1) < 0.6) sample(edge_points, sample(1:3, 1)))
  if (symmetric) p <- c(p, 1 - p)
  p <- sort(unique(p[p > 0 & p < 1]))
  if (length(p) == 0L) 0.5 else p
}
copulas <- list(
  independence = function(u, v) u * v,
  comonotone = function(u, v) pmin(u, v),
  countermonotone = function(u, v) pmax(u + v - 1, 0),
  mixture = function(u, v) 0.5 * pmin(u, v) + 0.5 * u * v,
  clayton = function(u, v) pmax(u^-2 + v^-2 - 1, 0)^-0.5
)
# Values of a copula, put within the Frechet-Hoeffding limits that rounding
# may have left.
copula_grid <- function(u, v, C) {
  values <- outer(u, v, C)
  values[!is.finite(values)] <- 0
  values <- pmin(pmax(values, pmax(outer(u, v, `+`) - 1, 0)), outer(u, v, pmin))
  value_grid(u, v, values)
}
within <- function(x, low, high) all(!is.na(x) & x >= low & x <= high)
ordered <- function(m) all(m[, "lower"] <= m[, "upper"])
attempt <- function(expr) {
  tryCatch(expr, error = function(e) e, warning = function(w) w)
}

property_calls <- max(1, count %/% 15)
property_results <- 0
properties <- list(
  association = function() {
    grid <- copula_grid(random_grid_points(), random_grid_points(), sample(copulas, 1)[[1]])
    out <- association_bounds(grid)
    list(ok = within(out, -1, 1) && ordered(out), what = "measures outside [-1, 1] or crossed")
  },
  correlation_scale = function() {
    grid <- copula_grid(random_grid_points(), random_grid_points(), sample(copulas, 1)[[1]])
    x <- rnorm(sample(c(2, 5, 30), 1))
    b <- 10^runif(1, -250, 250)
    a <- sample(c(0, 1, -1e3, 1e8), 1) * b
    plain <- correlation_bounds(grid, x)
    moved <- correlation_bounds(grid, a + b * x)
    named <- correlation_bounds(grid, list("norm", list(mean = a, sd = b)))
    list(ok = within(plain, -1, 1) && ordered(plain) &&
           isTRUE(all.equal(plain, moved, tolerance = 1e-6)) &&
           isTRUE(all.equal(named, correlation_bounds(grid), tolerance = 1e-6)),
         what = sprintf("correlation bounds move under %g + %g x", a, b))
  },
  sums = function() {
    grid <- copula_grid(random_grid_points(), random_grid_points(), sample(copulas, 1)[[1]])
    s <- sort(c(rnorm(sample(1:5, 1), sd = 3), sample(c(-1e300, 0, 1e300), 1)))
    weights <- sample(c(-2, -1, 0.5, 1), 2, replace = TRUE)
    out <- sum_bounds(s, grid, margins = sample(list("norm", "exp", rnorm(7)), 1)[[1]],
                      weights = weights, rectangle_resolution = 50)
    # Non-decreasing in s, to the rounding of sums of different cells.
    list(ok = within(out[, c("lower", "upper")], 0, 1) && ordered(out) &&
           all(diff(out[, "lower"]) >= -1e-14) && all(diff(out[, "upper"]) >= -1e-14),
         what = "probabilities outside [0, 1], crossed or decreasing")
  },
  quantiles_mirrored = function() {
    p <- random_grid_points(symmetric = TRUE)
    name <- sample(c("independence", "mixture"), 1)
    grid <- copula_grid(p, p, copulas[[name]])
    # Levels on the plateaus: sums of cell masses.
    alpha <- unique(c(p[p > 1e-3 & p < 1 - 1e-3], runif(1)))
    mirror <- if (name == "independence") sample(list(c(1, -1), c(-1, 1)), 1)[[1]] else c(-1, -1)
    tol <- sample(c(1e-9, 2 * .Machine$double.eps), 1)
    plain <- sum_quantile_bounds(alpha, grid, margins = "norm", rectangle_resolution = 50, tol = tol)
    mirrored <- sum_quantile_bounds(alpha, grid, margins = "norm", rectangle_resolution = 50, tol = tol,
                                    weights = mirror)
    list(ok = ordered(plain) && isTRUE(all.equal(plain, mirrored, tolerance = 1e-6)),
         what = "mirrored forms of one problem differ, or crossed quantile bounds")
  },
  quantiles_scale = function() {
    grid <- copula_grid(random_grid_points(), random_grid_points(), sample(copulas, 1)[[1]])
    alpha <- runif(2)
    b <- 10^runif(1, -250, 250)
    plain <- sum_quantile_bounds(alpha, grid, margins = "norm", rectangle_resolution = 50)
    scaled <- sum_quantile_bounds(alpha, grid, margins = list("norm", list(sd = b)), rectangle_resolution = 50)
    finite <- is.finite(plain[, 2:3])
    list(ok = ordered(plain) && ordered(scaled) &&
           identical(finite, is.finite(scaled[, 2:3])) &&
           isTRUE(all.equal(scaled[, 2:3][finite] / b, plain[, 2:3][finite], tolerance = 1e-6)),
         what = sprintf("quantile bounds not in the margins' scale %g", b))
  },
  margin = function() {
    name <- sample(c("norm", "exp", "unif", "lnorm", "gamma", "t"), 1)
    parameter <- list(norm = "sd", exp = "rate", unif = "max", lnorm = "sdlog",
                      gamma = "shape", t = "df")[[name]]
    values <- list(10^runif(sample(0:3, 1), -300, 300))
    names(values) <- parameter
    m <- do.call(margin, c(list(name), values))
    list(ok = inherits(m, "vantrelo_margin") && length(values[[1]]) == 1L &&
           all(m$p(m$q(c(0.1, 0.5, 0.9))) >= c(0.1, 0.5, 0.9) - 1e-6),
         what = "a margin accepted with the wrong parameters or a p that does not invert q")
  },
  table = function() {
    counts <- matrix(10^runif(4 * 3, -320, 308), 4, 3)
    counts[runif(12) < 0.2] <- 0
    grid <- table_grid(counts)
    shown <- utils::capture.output(print(grid))
    values <- as.matrix(grid)
    list(ok = all(is.finite(values)) && within(values, 0, 1) && nchar(shown[1]) < 200,
         what = "a table's grid not finite, or its total printed unreadably")
  }
)
for (call in seq_len(property_calls)) {
  name <- sample(names(properties), 1)
  outcome <- attempt(properties[[name]]())
  if (inherits(outcome, "condition")) {
    # Refusals are fine where a property is not asked of the input; every
    # other condition is a failure.
    refused <- name %in% c("margin", "table") ||
      grepl("`", conditionMessage(outcome), fixed = TRUE)
    if (!refused || inherits(outcome, "warning")) {
      report("property", call, name, "raised:", conditionMessage(outcome))
    }
  } else {
    property_results <- property_results + 1
    if (!isTRUE(outcome$ok)) report("property", call, name, outcome$what)
  }
}
cat(sprintf("fuzz: %d property checks (%d held to the end, the rest refused)\n",
            property_calls, property_results))
count <- count + property_calls
cat(sprintf("fuzz: %d passed, %d failed\n", count - problems, problems))
quit(status = if (problems > 0) 1 else 0)
