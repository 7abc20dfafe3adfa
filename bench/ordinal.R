# Ordinal tables: speed of table_grid() and correlation_bounds(), and the
# accuracy of correlation_bounds() against a brute-force integration.
# Part of bench/bench.R; runs alone too, from the repository's top folder:
#   R_LIBS=.lib Rscript bench/ordinal.R
standalone <- !exists("add", mode = "function")
if (standalone) {
  suppressPackageStartupMessages(library(vantrelo))
  figures <- list()
  add <- function(name, value, target) {
    figures[[length(figures) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                                  target = target)
  }
  median_seconds <- function(expr, rounds = 5) {
    expr <- substitute(expr)
    frame <- parent.frame()
    median(vapply(seq_len(rounds), function(i) system.time(eval(expr, frame))[["elapsed"]],
                  numeric(1)))
  }
} else {
  median_seconds <- function(expr, rounds = 5) {
    expr <- substitute(expr)
    frame <- parent.frame()
    median(vapply(seq_len(rounds), function(i) {
      start <- bench::hires_time()
      eval(expr, frame)
      bench::hires_time() - start
    }, numeric(1)))
  }
}
set.seed(9)

# A 100 x 100 table of counts, and the bounds on its latent correlation.
counts <- matrix(rpois(1e4, 20), 100)
add("table_grid, 100 x 100 table, seconds", median_seconds(table_grid(counts)), "< 1")
grid <- table_grid(counts)
add("correlation_bounds, its grid, normal margins, seconds",
    median_seconds(correlation_bounds(grid)), "< 1")
add("correlation_bounds, its grid, exponential margins, seconds",
    median_seconds(correlation_bounds(grid, "exp")), "< 1")

# Two ordinal variables of 1e7 observations: table_grid() beside table().
x <- sample.int(7, 1e7, replace = TRUE)
y <- pmin(x + sample(0:2, 1e7, replace = TRUE), 9L)
tabulated <- c(grid = median_seconds(table_grid(x, y), 3), table = median_seconds(table(x, y), 3))
add("table_grid(x, y) / table(x, y), 1e7 observations, 7 x 9 categories",
    tabulated[["grid"]] / tabulated[["table"]], "<= 2")
fx <- factor(x)
fy <- factor(y)
tabulated <- c(grid = median_seconds(table_grid(fx, fy), 3), table = median_seconds(table(fx, fy), 3))
add("the same, factors", tabulated[["grid"]] / tabulated[["table"]], "<= 2")
rm(x, y, fx, fy)

# Accuracy: Hoeffding's integral of the pointwise bounds by nested adaptive
# quadrature over x and y, split at the grid points' quantiles, against
# correlation_bounds(); for standard normal margins and for Student's t with
# 4 degrees of freedom (variance 2), whose tails are heavy.
brute_force <- function(grid, limit, p = pnorm, q = qnorm, variance = 1) {
  points <- grid_points(grid)
  piecewise <- function(f, at) {
    ends <- c(-Inf, q(at), Inf)
    sum(vapply(seq_len(length(ends) - 1), function(k) {
      integrate(f, ends[k], ends[k + 1], rel.tol = 1e-9, abs.tol = 1e-10,
                subdivisions = 5000, stop.on.error = FALSE)$value
    }, numeric(1)))
  }
  piecewise(function(y) vapply(y, function(b) {
    piecewise(function(x) limit(p(x), rep(p(b), length(x)), grid)[, 1] -
                p(x) * p(b), points$u)
  }, numeric(1)), points$v) / variance
}
tables <- lapply(1:3, function(case) table_grid(matrix(rpois(9, 30), 3)))
errors <- vapply(tables, function(grid) {
  abs(c(correlation_bounds(grid)) - c(brute_force(grid, lower_limit),
                                      brute_force(grid, upper_limit)))
}, numeric(2))
add("correlation_bounds against brute force, 3 x 3 tables, normal margins, largest error",
    max(errors), "<= 1e-6")
t4 <- list(p = function(x) pt(x, 4), q = function(p) qt(p, 4), variance = 2)
errors <- vapply(tables[1:2], function(grid) {
  abs(c(correlation_bounds(grid, list("t", list(df = 4)))) -
        c(brute_force(grid, lower_limit, t4$p, t4$q, t4$variance),
          brute_force(grid, upper_limit, t4$p, t4$q, t4$variance)))
}, numeric(2))
add("the same, t margins with 4 degrees of freedom, largest error", max(errors), "<= 1e-6")

if (standalone) {
  figures <- do.call(rbind, figures)
  options(width = 200)
  print(figures, row.names = FALSE, right = FALSE)
}
