# Portfolios of d risks: the rearrangement's speed beside a plain R loop of
# the same sweeps, the certified ends' cost beside the rearrangement's
# starts, its size at d = 50, and the lattice programs of three
# risks with pairwise grids, sequentially and on 4 workers. Time figures are
# medians of rounds run side by side in one run; from the repository's top
# folder:
#   R_LIBS=.lib Rscript bench/portfolio.R
library(vantrelo)
ns <- asNamespace("vantrelo")

side_by_side <- function(expressions, rounds) {
  frame <- parent.frame()
  times <- matrix(NA_real_, rounds, length(expressions),
                  dimnames = list(NULL, names(expressions)))
  for (r in seq_len(rounds)) for (e in names(expressions)) {
    times[r, e] <- system.time(eval(expressions[[e]], frame))[["elapsed"]]
  }
  apply(times, 2, stats::median)
}

# The same sweeps written plainly: each column reordered against the sum of
# the others by a fresh rowSums() and rank(), as many sweeps as given.
plain_sweeps <- function(X, sweeps) {
  X <- X
  for (k in seq_len(sweeps)) {
    for (j in seq_len(ncol(X))) {
      others <- rowSums(X[, -j, drop = FALSE])
      X[, j] <- sort(X[, j], decreasing = TRUE)[rank(others, ties.method = "first")]
    }
  }
  min(rowSums(X))
}

pareto <- list(p = function(x) 1 - (1 + pmax(x, 0))^-2, q = function(p) (1 - p)^-0.5 - 1)
rows <- list()
add <- function(name, value, target) {
  rows[[length(rows) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                          target = target)
}

# The rearrangement at d = 10, N = 1e4: one run of the worst VaR from below.
problem10 <- ns$portfolio_problem(pareto, rep(1, 10), FALSE, globalenv())
X10 <- ns$quantile_matrix(problem10, 0.99, 1, 1e4, 0)
run10 <- ns$rearrange(X10)
times <- side_by_side(list(package = quote(ns$rearrange(X10)),
                           plain = quote(plain_sweeps(X10, run10$sweeps))), 5)
add("RA d = 10, N = 1e4: one run (s)", times[["package"]], "< 0.5")
add("RA d = 10, N = 1e4: time / plain loop of the same sweeps", times[["package"]] / times[["plain"]],
    "<= 2")
add("RA d = 10: sweeps", run10$sweeps, "")
front10 <- side_by_side(list(front = quote(portfolio_quantile_bounds(0.99, pareto, rep(1, 10)))), 3)
add("portfolio_quantile_bounds(), d = 10, N = 1e4, eight runs and the certified ends (s)",
    front10[["front"]], "")

# The certified ends beside the attained ones: the dual bounds (on the risks
# and on their reflections) and the moment bounds, against the
# rearrangement's four starts at both ends, for one level; d = 10 Pareto
# risks of one law, and four unequal ones.
mixed <- ns$canonical_problem(ns$portfolio_problem(list("norm", "exp", list("t", list(df = 4)),
                                                        list("lnorm", list(sdlog = 0.5))),
                                                   NULL, FALSE, globalenv()))
for (case in list(list(name = "d = 10 Pareto", problem = problem10),
                  list(name = "d = 4 unequal", problem = mixed))) {
  split <- side_by_side(list(
    certified = quote(ns$certified_quantile_ends(0.99, case$problem)),
    attained = quote(ns$rearranged_quantiles(0.99, case$problem, 1e4, 1e-6))), 3)
  add(sprintf("%s, N = 1e4: certified ends (s)", case$name), split[["certified"]], "")
  add(sprintf("%s: certified ends / the rearrangement's starts", case$name),
      split[["certified"]] / split[["attained"]], "")
}

problem50 <- ns$portfolio_problem("lnorm", rep(1, 50), FALSE, globalenv())
X50 <- ns$quantile_matrix(problem50, 0.99, 1, 1e4, 0)
times50 <- side_by_side(list(package = quote(run50 <- ns$rearrange(X50))), 3)
add("RA d = 50, N = 1e4: one run (s)", times50[["package"]], "< 2")
add("RA d = 50: sweeps", run50$sweeps, "")

# The lattice programs: three lognormal risks, a Gaussian copula with all
# correlations 0.5, each pair's grid at the deciles and the upper tail
# points of 0.01 and 0.025, its values those of the copula.
gaussian <- function(r) {
  function(u, v) {
    mapply(function(a, b) {
      mvtnorm::pmvnorm(upper = stats::qnorm(c(a, b)), corr = matrix(c(1, r, r, 1), 2))[1]
    }, u, v)
  }
}
u <- tail_points(c(0.01, 0.025), side = "upper")
grid <- value_grid(u, u, gaussian(0.5))
grids <- list("1-2" = grid, "1-3" = grid, "2-3" = grid)
margins <- list("lnorm", "lnorm", "lnorm")
levels <- c(0.975, 0.99)
timed <- function() {
  system.time(out <<- portfolio_quantile_bounds(levels, margins, dependence = grids))[["elapsed"]]
}
future::plan(future::sequential)
sequential <- timed()
sequential_bounds <- out
future::plan(future::multisession, workers = 4L)
invisible(timed()) # workers started and loaded
parallel <- timed()
future::plan(future::sequential)
add("d = 3 pairwise-grid VaR at 0.975 and 0.99, sequential (s)", sequential, "< 120")
add("the same on 4 workers / sequential", parallel / sequential, "<= 0.35")
add("the same numbers on 4 workers", identical(unclass(out), unclass(sequential_bounds)), "TRUE")
es_time <- system.time(es <- portfolio_shortfall_bounds(levels, margins,
                                                         dependence = grids))[["elapsed"]]
add("d = 3 pairwise-grid ES at 0.975 and 0.99, sequential (s)", es_time, "")
print(do.call(rbind, rows), row.names = FALSE)
cat("\nThe d = 3 bounds (true VaR at 0.99 about 24.27, by simulation):\n")
print(sequential_bounds)
print(attr(sequential_bounds, "details")[c("cells", "points")])
cat("\nThe d = 3 ES bounds (true ES at 0.975 about 25.74):\n")
print(es)
