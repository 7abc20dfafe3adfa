# Calls both routines and both exported functions with random R objects and
# checks that every call ends in an n x 1 double result or an R error, and
# that the arguments are unchanged afterwards.
#
#   Rscript tools/fuzz.R [count] [seed]
#
# A seed and a count make a run repeatable; the defaults make a short run.
library(vantrelo)

args <- commandArgs(trailingOnly = TRUE)
count <- if (length(args) >= 1) as.numeric(args[[1]]) else 2000
seed <- if (length(args) >= 2) as.integer(args[[2]]) else 1L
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
cat(sprintf("fuzz: %d passed, %d failed\n", count - problems, problems))
quit(status = if (problems > 0) 1 else 0)
