# The sharp method of sum_bounds() and sum_quantile_bounds() beside the fast
# one: time, the bracket of the sharp bounds and the widths. bench/bench.R
# adds these figures to its table; alone, from the repository's top folder:
#   R_LIBS=.lib Rscript bench/sums-sharp.R
sharp_sum_figures <- function(rounds = 3) {
  deciles <- (1:9) / 10
  quintiles <- (1:4) / 5
  independence <- vantrelo::value_grid(deciles, deciles, function(u, v) u * v)
  clayton <- vantrelo::value_grid(quintiles, quintiles, function(u, v) {
    pmax(u^-2 + v^-2 - 1, 0)^(-1 / 2)
  })
  totals <- c(-2, 0, 0.001, 1, 2)
  rows <- list()
  add <- function(name, value, target) {
    rows[[length(rows) + 1]] <<- data.frame(figure = name, value = signif(value, 3),
                                            target = target)
  }
  time <- function(expr) {
    expr <- substitute(expr)
    frame <- parent.frame()
    median(vapply(seq_len(rounds), function(i) {
      system.time(eval(expr, frame))[["elapsed"]]
    }, numeric(1)))
  }
  fast_time <- time(fast <- vantrelo::sum_bounds(totals, independence, margins = "norm"))
  sharp_time <- time(sharp <- vantrelo::sum_bounds(totals, independence, margins = "norm",
                                                   method = "sharp"))
  add("sum_bounds, 5 totals, deciles, fast method, seconds", fast_time, "")
  add("sum_bounds, 5 totals, deciles, sharp method (resolution 400), seconds", sharp_time, "< 10")
  bracket <- function(b) max(b[, "lower_attained"] - b[, "lower"], b[, "upper"] - b[, "upper_attained"])
  add("sharp bracket (outer - attained), independence at the deciles, s = -2, 0, 0.001, 1, 2",
      bracket(sharp), "< 0.01")
  add("sharp / fast width, the same totals, largest",
      max((sharp[, "upper"] - sharp[, "lower"]) / (fast[, "upper"] - fast[, "lower"])), "<= 1")
  add("sharp / fast width, the same totals, smallest",
      min((sharp[, "upper"] - sharp[, "lower"]) / (fast[, "upper"] - fast[, "lower"])), "<= 1")
  s <- c(-1.5, -0.5, 0, 0.5, 1.5)
  fast <- vantrelo::sum_bounds(s, clayton, margins = "norm")
  sharp <- vantrelo::sum_bounds(s, clayton, margins = "norm", method = "sharp")
  add("sharp bracket, Clayton(2) at the quintiles, s = -1.5, -0.5, 0, 0.5, 1.5", bracket(sharp),
      "< 0.01")
  ratio <- (sharp[, "upper"] - sharp[, "lower"]) / (fast[, "upper"] - fast[, "lower"])
  add("sharp / fast width, Clayton(2) at the quintiles, smallest", min(ratio), "<= 1")
  add("sharp / fast width, Clayton(2) at the quintiles, largest", max(ratio), "<= 1")
  alpha <- c(0.9, 0.99)
  quantile_fast <- time(qf <- vantrelo::sum_quantile_bounds(alpha, independence, margins = "norm"))
  quantile_sharp <- system.time(qs <- vantrelo::sum_quantile_bounds(alpha, independence,
                                                                    margins = "norm",
                                                                    method = "sharp"))[["elapsed"]]
  add("sum_quantile_bounds(c(0.9, 0.99)), deciles, fast method, seconds", quantile_fast, "")
  add("sum_quantile_bounds(c(0.9, 0.99)), deciles, sharp method, seconds", quantile_sharp, "< 60")
  add("sharp quantile bracket, largest", max(qs[, "lower_attained"] - qs[, "lower"],
                                             qs[, "upper"] - qs[, "upper_attained"]), "")
  add("sharp / fast quantile width at 0.9",
      (qs[1, "upper"] - qs[1, "lower"]) / (qf[1, "upper"] - qf[1, "lower"]), "<= 1")
  add("sharp / fast quantile width at 0.99",
      (qs[2, "upper"] - qs[2, "lower"]) / (qf[2, "upper"] - qf[2, "lower"]), "<= 1")
  # The picture's default resolution (100, where sum_bounds() takes 400): its
  # 15 totals at both, side by side.
  picture <- seq(-4, 4, length.out = 15)
  for (resolution in c(100, 400)) {
    seconds <- time(at <- vantrelo::sum_bounds(picture, independence, margins = "norm",
                                               method = "sharp", resolution = resolution))
    add(sprintf("plot_sum_bounds()' 15 sharp totals, resolution %d, seconds", resolution),
        seconds, "")
    add(sprintf("plot_sum_bounds()' 15 sharp totals, resolution %d, largest bracket", resolution),
        bracket(at), "")
  }
  do.call(rbind, rows)
}

if (sys.nframe() == 0L) {
  suppressPackageStartupMessages(library(vantrelo))
  options(width = 200)
  print(sharp_sum_figures(), row.names = FALSE, right = FALSE)
}
