# Known sets: the cost of the fast closed form per known point and query
# point, beside one vectorised primitive of the same length, and the cost of
# the sharp method per query point for 10, 25 and 50 scattered known points
# (target: at most 0.5 s), with the check at construction. From the
# repository's top folder, after building the package into .lib/:
#   R_LIBS=.lib Rscript bench/known-values.R [rounds]
known_value_figures <- function(rounds = 3) {
  rows <- list()
  add <- function(name, value, target = "") {
    rows[[length(rows) + 1L]] <<- data.frame(figure = name, value = signif(value, 3),
                                             target = target)
  }
  time <- function(expr) {
    expr <- substitute(expr)
    frame <- parent.frame()
    stats::median(vapply(seq_len(rounds), function(i) {
      system.time(eval(expr, frame))[["elapsed"]]
    }, numeric(1)))
  }
  clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
  set.seed(1)
  a <- stats::runif(50)
  b <- stats::runif(50)
  known <- vantrelo::known_values(a, b, clayton(a, b))
  u <- stats::runif(1e5)
  v <- stats::runif(1e5)
  fast <- time(vantrelo::copula_bounds(u, v, known))
  primitive <- time(for (k in 1:50) pmax(u + v - 1, 0))
  add("fast bounds, 50 known points, 1e5 query points / 50 passes of pmax(u + v - 1, 0)",
      fast / primitive, "small")
  add("fast bounds, 50 known points, 1e5 query points, seconds", fast)
  q <- cbind(stats::runif(10), stats::runif(10))
  for (k in c(10L, 25L, 50L)) {
    check <- time(set <- vantrelo::known_values(a[1:k], b[1:k], clayton(a[1:k], b[1:k])))
    sharp <- time(vantrelo::copula_bounds(q, grid = set, method = "sharp")) / nrow(q)
    add(sprintf("sharp bounds, %d known points, seconds per query point", k), sharp, "<= 0.5")
    add(sprintf("the check at construction, %d known points, seconds", k), check)
  }
  add("association_bounds(method = \"sharp\"), 50 known points, seconds",
      time(vantrelo::association_bounds(known, method = "sharp")))
  counts <- unclass(datasets::occupationalStatus)
  shown <- counts
  shown[counts < 30] <- NA
  add(sprintf("table_grid() of occupationalStatus with its %d counts below 30 suppressed, seconds",
              sum(counts < 30)),
      time(table <- vantrelo::table_grid(shown, row_totals = rowSums(counts),
                                         column_totals = colSums(counts))))
  add("the same, sharp bounds, seconds per query point",
      time(vantrelo::copula_bounds(q, grid = table, method = "sharp")) / nrow(q), "<= 0.5")
  do.call(rbind, rows)
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 3L
  print(known_value_figures(rounds), row.names = FALSE, right = FALSE)
}
