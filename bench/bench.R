# Speed and memory of the bound functions, as ratios measured side by side in
# one run. Run from the repository's top folder with tools/run-bench.
suppressPackageStartupMessages({
  library(vantrelo)
  library(bench)
})

# The point-wise kernel applied point by point from native code: each point
# searches both margins from their start.
lib <- system.file("libs", paste0("vantrelo", .Platform$dynlib.ext), package = "vantrelo")
Sys.setenv(PKG_CPPFLAGS = paste0("-I", shQuote(system.file("include", package = "vantrelo"))),
           PKG_LIBS = shQuote(lib))
baseline <- new.env()
Rcpp::sourceCpp("tests/testthat/kernels.cpp", env = baseline)
point_by_point <- function(u, v, grid) baseline$native_point_by_point(u, v, grid, FALSE)

clayton <- function(u, v, theta = 2) pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
# A value grid of (size - 1) x (size - 1) known values.
grid_of_size <- function(size) {
  points <- seq_len(size - 1) / size
  value_grid(points, points, clayton)
}

median_seconds <- function(...) {
  timings <- bench::mark(..., iterations = 15, check = FALSE,
                         filter_gc = FALSE, memory = FALSE)
  stats::setNames(as.numeric(timings$median), names(list(...)))
}

set.seed(1)
figures <- list()
add <- function(name, value, target) {
  figures[[length(figures) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                                target = target)
}

# 1. The improved bounds for the price of the classical one.
grid <- grid_of_size(101)
u <- runif(4e6)
v <- runif(4e6)
t <- median_seconds(lower = lower_limit(u, v, grid), upper = upper_limit(u, v, grid),
                    classical = pmax(u + v - 1, 0))
add("lower_limit / pmax(u + v - 1, 0), 101 x 101 grid, 4e6 points",
    t[["lower"]] / t[["classical"]], "<= 1")
add("upper_limit / pmax(u + v - 1, 0), 101 x 101 grid, 4e6 points",
    t[["upper"]] / t[["classical"]], "<= 1")

# 2. Against the point-by-point search on a fine grid.
fine <- grid_of_size(1001)
u <- runif(2e5)
v <- runif(2e5)
t <- median_seconds(point_by_point = point_by_point(u, v, fine),
                    indexed = lower_limit(u, v, fine))
add("point-by-point search / lower_limit, 1001 x 1001 grid, 2e5 points",
    t[["point_by_point"]] / t[["indexed"]], ">= 100")

# 3. Time per point hardly depends on the grid's size.
coarse <- grid_of_size(11)
u <- runif(1e6)
v <- runif(1e6)
t <- median_seconds(fine = lower_limit(u, v, fine), coarse = lower_limit(u, v, coarse))
add("lower_limit on 1001 x 1001 / on 11 x 11, 1e6 points",
    t[["fine"]] / t[["coarse"]], "<= 3")

# 4. Single query points, as from integrate() or optimise().
for (g in list(coarse, fine)) {
  t <- median_seconds(point_by_point = point_by_point(0.3, 0.6, g),
                      single = lower_limit(0.3, 0.6, g))
  add(sprintf("lower_limit / point-by-point search, one point, %d x %d grid",
              nrow(g), ncol(g)),
      t[["single"]] / t[["point_by_point"]], "<= 1")
}

# 5. The result is the only allocation.
u <- runif(1e5)
v <- runif(1e5)
m <- bench::mark(lower_limit(u, v, grid), iterations = 5)
add("memory allocated by lower_limit / size of its result, 1e5 points",
    as.numeric(m$mem_alloc) / as.numeric(object.size(matrix(0, 1e5, 1))), "1")

figures <- do.call(rbind, figures)
cat(sprintf("R %s, %s, %s\n\n", getRversion(), R.version$platform,
            trimws(sub(".*: ", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1]))))
print(figures, row.names = FALSE, right = FALSE)
