# Expected shortfall bounds beside the quantile bounds they integrate: time
# ratios measured side by side in one run, the sharp method's bracket and
# the fast integral's accuracy. bench/bench.R adds these figures to its
# table; alone, from the repository's top folder:
#   R_LIBS=.lib Rscript bench/shortfall.R
shortfall_figures <- function(rounds = 7) {
  deciles <- (1:9) / 10
  independence <- vantrelo::value_grid(deciles, deciles, function(u, v) u * v)
  rows <- list()
  add <- function(name, value, target) {
    rows[[length(rows) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                            target = target)
  }
  # Rounds in which each expression runs twice, in turn, and the second run
  # is timed, as in bench/bench.R.
  side_by_side <- function(expressions, rounds) {
    frame <- parent.frame()
    times <- matrix(NA_real_, rounds, length(expressions),
                    dimnames = list(NULL, names(expressions)))
    for (r in seq_len(rounds)) for (e in names(expressions)) {
      eval(expressions[[e]], frame)
      times[r, e] <- system.time(eval(expressions[[e]], frame))[["elapsed"]]
    }
    apply(times, 2, stats::median)
  }
  levels <- c(0.95, 0.975, 0.99)
  fast <- side_by_side(list(
    var = quote(vantrelo::sum_quantile_bounds(levels, independence, margins = "norm")),
    es = quote(es <- vantrelo::sum_shortfall_bounds(levels, independence, "norm"))
  ), rounds)
  add("sum_shortfall_bounds / sum_quantile_bounds, 3 levels, deciles, fast, medians",
      fast[["es"]] / fast[["var"]], "<= 2")
  add("sum_shortfall_bounds, 3 levels, deciles, fast, seconds", fast[["es"]], "")
  width <- es[, "upper"] - es[, "lower"]
  add("fast ES: largest difference of the bracketing sums / width of the bounds",
      max(attr(es, "integration_error") / width), "<= tol = 0.002")
  if (requireNamespace("Rglpk", quietly = TRUE)) {
    two <- c(0.975, 0.99)
    var_time <- system.time(vantrelo::sum_quantile_bounds(two, independence, margins = "norm",
                                                          method = "sharp"))[["elapsed"]]
    es_time <- system.time(sharp <- vantrelo::sum_shortfall_bounds(two, independence, "norm",
                                                                    method = "sharp"))[["elapsed"]]
    add("sum_shortfall_bounds / sum_quantile_bounds, c(0.975, 0.99), deciles, sharp",
        es_time / var_time, "<= 3")
    add("sum_shortfall_bounds(c(0.975, 0.99), method = \"sharp\"), deciles, seconds",
        es_time, "")
    fast_two <- vantrelo::sum_shortfall_bounds(two, independence, "norm")
    bracket <- pmax(sharp[, "lower_attained"] - sharp[, "lower"],
                    sharp[, "upper"] - sharp[, "upper_attained"])
    add("sharp ES bracket / fast ES width, independence at the deciles, largest",
        max(bracket / (fast_two[, "upper"] - fast_two[, "lower"])), "< 0.01")
    add("sharp / fast ES width at 0.975",
        (sharp[1, "upper"] - sharp[1, "lower"]) / (fast_two[1, "upper"] - fast_two[1, "lower"]),
        "<= 1")
    add("sharp / fast ES width at 0.99",
        (sharp[2, "upper"] - sharp[2, "lower"]) / (fast_two[2, "upper"] - fast_two[2, "lower"]),
        "<= 1")
    # The default resolution of the sharp ES (100, where the other sums take
    # 400): time and brackets at 100 and 200, side by side, at 0.975.
    for (resolution in c(100, 200)) {
      time <- system.time(at <- vantrelo::sum_shortfall_bounds(0.975, independence, "norm",
                                                                method = "sharp",
                                                                resolution = resolution))
      add(sprintf("sharp ES at 0.975, resolution %d, seconds", resolution), time[["elapsed"]], "")
      add(sprintf("sharp ES at 0.975, resolution %d, larger bracket / width", resolution),
          max(at[, "lower_attained"] - at[, "lower"], at[, "upper"] - at[, "upper_attained"]) /
            (at[, "upper"] - at[, "lower"]), "")
    }
  }
  do.call(rbind, rows)
}

if (sys.nframe() == 0L) {
  options(width = 200)
  print(shortfall_figures(), row.names = FALSE, right = FALSE)
}
