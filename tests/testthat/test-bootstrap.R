test_that("each replicate is the grid of the pairs its draw resamples", {
  set.seed(21)
  samples <- list(
    "no ties" = list(x = rnorm(40), y = rnorm(40), u = (1:9) / 10),
    "heavy ties, blocks across grid points" = list(x = sample(1:3, 30, TRUE),
                                                   y = sample(c(-Inf, 1:2), 30, TRUE),
                                                   u = c(0.1, 0.2, 0.5, 0.7)),
    "grid points on multiples of 1 / n" = list(x = round(rnorm(25), 1), y = rpois(25, 2),
                                                u = c(0, (1:5) / 25, 0.5, 1))
  )
  for (label in names(samples)) {
    s <- samples[[label]]
    set.seed(5)
    grid <- empirical_grid(s$x, s$y, s$u, rev(1 - s$u), replicates = 8)
    set.seed(5)
    n <- length(s$x)
    for (b in 1:8) {
      draw <- sample.int(n, n, replace = TRUE)
      expect_identical(attr(grid, "replicates")[[b]],
                       as.matrix(empirical_grid(s$x[draw], s$y[draw], s$u, rev(1 - s$u))),
                       label = sprintf("%s, replicate %d", label, b))
    }
    # The grid itself is the one without replicates.
    expect_identical(as.matrix(grid), as.matrix(empirical_grid(s$x, s$y, s$u, rev(1 - s$u))))
  }
  # Pairs with a missing value are dropped before the draws.
  set.seed(6)
  with_missing <- empirical_grid(c(1, NA, 3, 2), c(4, 1, NA, 2), na.rm = TRUE, replicates = 3)
  set.seed(6)
  expect_identical(attr(with_missing, "replicates"),
                   attr(empirical_grid(c(1, 2), c(4, 2), replicates = 3), "replicates"))
})

test_that("replicates are reproducible, optional and announced", {
  set.seed(1)
  first <- empirical_grid(faithful, replicates = 20)
  set.seed(1)
  expect_identical(empirical_grid(faithful, replicates = 20), first)
  expect_length(attr(first, "replicates"), 20)
  expect_null(attr(empirical_grid(faithful), "replicates"))
  expect_identical(empirical_grid(faithful, replicates = 0), empirical_grid(faithful))
  expect_output(print(first), "Carries 20 bootstrap replicates", fixed = TRUE)
  for (bad in list(-1, 1, 1.5, NA, Inf, "10", c(1, 2))) {
    expect_error(empirical_grid(faithful, replicates = bad),
                 "`replicates` must be 0 or a whole number of at least 2.", fixed = TRUE,
                 label = deparse(bad))
  }
})

# The two intervals recomputed from the replicates' ends in plain R, one
# quantity at a time, with stats::quantile().
oracle_intervals <- function(estimate, ends, level) {
  rows <- nrow(estimate)
  # How far an end reaches out from its inward deviations at probability p.
  reach <- function(d, p) {
    max(quantile(d, p, names = FALSE), -quantile(d, 1 - p, names = FALSE)) + abs(mean(d))
  }
  t(vapply(seq_len(rows), function(k) {
    lower <- estimate[k, "lower"]
    upper <- estimate[k, "upper"]
    below <- ends[k, ] - lower
    above <- upper - ends[rows + k, ]
    ratio <- (upper - lower) / max(sd(ends[k, ]), sd(ends[rows + k, ]))
    critical <- uniroot(function(c) pnorm(c + ratio) - pnorm(-c) - level,
                        c(qnorm(level), qnorm((1 + level) / 2)), tol = 1e-13)$root
    p_points <- pnorm(critical)
    points <- c(lower - reach(below, p_points), upper + reach(above, p_points))
    B <- length(below)
    # Ties take their highest rank, and the set reaches at least as far as
    # the points.
    inward <- pmax(rank(below, ties.method = "max"), rank(above, ties.method = "max")) - 1
    p <- max(quantile(inward / (B - 1), level, names = FALSE), p_points)
    set <- c(lower - reach(below, p), upper + reach(above, p))
    c(pmin(pmax(points[1], -1), lower), pmax(pmin(points[2], 1), upper),
      pmin(pmax(set[1], -1), lower), pmax(pmin(set[2], 1), upper))
  }, numeric(4)))
}

test_that("association_bounds() gives the interval for the points and the confidence set", {
  skip_if_instrumented()
  set.seed(3)
  grid <- empirical_grid(faithful, replicates = 200)
  plain <- association_bounds(empirical_grid(faithful))
  points <- association_bounds(grid)
  set <- association_bounds(grid, interval = "set")
  expect_identical(colnames(points), c("lower", "upper", "ci_lower", "ci_upper"))
  expect_identical(colnames(set), c("lower", "upper", "cs_lower", "cs_upper"))
  expect_identical(association_bounds(grid, interval = "none"), plain)
  expect_identical(points[, 1:2], plain)
  ends <- sapply(attr(grid, "replicates"), association_bounds)
  oracle <- oracle_intervals(plain, ends, 0.95)
  expect_equal(unname(points[, 3:4]), oracle[, 1:2], tolerance = 1e-9)
  expect_equal(unname(set[, 3:4]), oracle[, 3:4], tolerance = 1e-9)
  # It is not a plain percentile interval of the replicates' ends, one-sided
  # or two-sided.
  rows <- seq_len(nrow(plain))
  for (tail in c(0.05, 0.025)) {
    percentile <- cbind(apply(ends[rows, ], 1, quantile, tail),
                        apply(ends[4 + rows, ], 1, quantile, 1 - tail))
    expect_gt(max(abs(points[, 3:4] - percentile)), 0.01, label = format(tail))
  }
  narrower <- association_bounds(grid, level = 0.8)
  expect_true(all(narrower[, "ci_lower"] >= points[, "ci_lower"] &
                    narrower[, "ci_upper"] <= points[, "ci_upper"]))
})

test_that("the Imbens-Manski critical value runs from the two-sided to the one-sided quantile", {
  ns <- asNamespace("vantrelo")
  # Ratio 0: a point, two-sided; ratio 1 and 0.9: solved to 1e-10; a wide
  # set: one-sided.
  cases <- data.frame(ratio = c(0, 1, 1, 40),
                      level = c(0.95, 0.95, 0.9, 0.95),
                      critical = c(qnorm(0.975), 1.6814774423, 1.3387511891, qnorm(0.95)))
  critical <- ns$im_critical_value(cases$ratio, 0.95)
  critical[3] <- ns$im_critical_value(1, 0.9)
  expect_equal(critical, cases$critical, tolerance = 1e-10)
  solves <- pnorm(critical + cases$ratio) - pnorm(-critical)
  expect_equal(solves, cases$level, tolerance = 1e-12)
})

test_that("a level never fails for a grid without replicates, and the choice is checked", {
  set.seed(9)
  with_ci <- empirical_grid(faithful, u = c(0.25, 0.5, 0.75), replicates = 50)
  plain <- empirical_grid(faithful, u = c(0.25, 0.5, 0.75))
  wrapper <- function(g, level = 0.95) copula_bounds(0.5, 0.5, g, level = level)
  expect_identical(wrapper(plain), copula_bounds(0.5, 0.5, plain))
  expect_identical(colnames(wrapper(with_ci)), c("lower", "upper", "ci_lower", "ci_upper"))
  expect_identical(copula_bounds(0.3, 0.6, plain, level = 0.8, interval = "set"),
                   copula_bounds(0.3, 0.6, plain))
  for (bad in list(1.5, 0, NA, "0.9", c(0.9, 0.95))) {
    expect_error(association_bounds(with_ci, level = bad),
                 "`level` must be a single number strictly between 0 and 1.", fixed = TRUE,
                 label = deparse(bad))
    expect_error(association_bounds(plain, level = bad),
                 "`level` must be a single number strictly between 0 and 1.", fixed = TRUE,
                 label = deparse(bad))
  }
  for (bad in list("all", NA_character_, c("points", "set"), 1)) {
    expect_error(copula_bounds(0.5, 0.5, with_ci, interval = bad),
                 '`interval` must be one of "points", "set", "none", "both".', fixed = TRUE,
                 label = deparse(bad))
  }
})

test_that("too few replicates for the level are warned about, and the interval keeps the bounds", {
  set.seed(10)
  x <- rnorm(60)
  grid <- empirical_grid(x, x + rnorm(60), replicates = 10)
  t <- seq(0.02, 0.98, length.out = 200)
  for (interval in c("points", "set")) {
    expect_warning(bounds <- copula_bounds(t, rev(t), grid, interval = interval),
                   paste0("With 10 bootstrap replicates the interval at level 0.95 rests on ",
                          "the replicates' extreme ends; it needs at least"),
                   fixed = TRUE, class = "vantrelo_few_replicates")
    expect_true(all(bounds[, 3] <= bounds[, "lower"] & bounds[, "upper"] <= bounds[, 4]),
                label = interval)
    # Within the Frechet-Hoeffding limits.
    expect_true(all(bounds[, 3] >= pmax(t + rev(t) - 1, 0) &
                      bounds[, 4] <= pmin(t, rev(t))), label = interval)
  }
  expect_warning(copula_bounds(0.4, 0.4, empirical_grid(x, x, replicates = 2), level = 0.5),
                 "it needs at least 5 replicates", fixed = TRUE)
  expect_no_warning(copula_bounds(t, rev(t), empirical_grid(x, x, replicates = 41)))
  expect_no_warning(copula_bounds(t, rev(t), grid, level = 0.6))
})

test_that("a table's replicates may drop a category that no resample drew", {
  # The third category holds one observation of 101: some resamples miss it.
  set.seed(1)
  x <- rep(1:3, c(50, 50, 1))
  y <- sample(1:3, 101, TRUE)
  grid <- table_grid(x, y, replicates = 50)
  sizes <- vapply(attr(grid, "replicates"), nrow, 1L)
  expect_true(any(sizes < nrow(grid)))
  bounds <- association_bounds(grid)
  expect_true(all(bounds[, "ci_lower"] <= bounds[, "lower"] &
                    bounds[, "upper"] <= bounds[, "ci_upper"]))
  # A replicate of another size must still be a grid.
  bad <- grid
  smaller <- which(sizes < nrow(grid))[1]
  attr(bad, "replicates")[[smaller]][1, ncol(grid)] <- 2
  expect_error(association_bounds(bad),
               sprintf("`attr(grid, \"replicates\")[[%d]]` is no longer a value grid", smaller),
               fixed = TRUE)
})

test_that("the replicates a level needs follow from the level alone, and every interval warns alike", {
  ns <- asNamespace("vantrelo")
  # The least B with (B - 1) (1 - (1 + level) / 2) >= 1.
  levels <- data.frame(level = c(0.5, 0.8, 0.9, 0.95, 0.99), needed = c(5, 11, 21, 41, 201))
  expect_identical(vapply(levels$level, ns$replicates_needed, 1), levels$needed)
  # Ends on the lattice of a small sample, many replicates tied.
  set.seed(14)
  x <- rnorm(20)
  y <- x + rnorm(20)
  few <- function(B) empirical_grid(x, y, u = c(0.25, 0.5, 0.75), replicates = B)
  calls <- list(copula = function(g, level, interval) copula_bounds(0.3, 0.6, g, level, interval),
                association = function(g, level, interval) association_bounds(g, level, interval))
  for (k in 1:3) {
    level <- levels$level[k]
    needed <- levels$needed[k]
    for (B in c(needed - 1, needed)) {
      set.seed(B)
      grid <- few(B)
      for (call in names(calls)) for (interval in c("points", "set")) {
        label <- sprintf("%s, %s, level %s, %d replicates", call, interval, level, B)
        if (B < needed) {
          expect_warning(calls[[call]](grid, level, interval),
                         sprintf("With %d bootstrap replicates the interval at level %s rests on the replicates' extreme ends; it needs at least %d replicates.",
                                 B, level, needed),
                         fixed = TRUE, class = "vantrelo_few_replicates", label = label)
        } else {
          expect_no_warning(calls[[call]](grid, level, interval), message = label)
        }
      }
    }
  }
})

test_that("the set reaches out at least as far as the points' interval, ties on the lattice included", {
  ns <- asNamespace("vantrelo")
  # Ends of a sample of 30 and their replicates' on its 1/30 lattice, with
  # the ties that brought the set's calibration below the level.
  set.seed(12)
  n <- 30
  rows <- 300
  B <- 50
  lattice <- function(x) round(x * n) / n
  lower <- lattice(runif(rows, 0.1, 0.4))
  upper <- lower + lattice(runif(rows, 0, 0.2))
  spread <- sample(c(0.01, 0.03, 0.08), rows, TRUE)
  lower_ends <- lattice(lower + matrix(rnorm(rows * B, 0.01, spread), rows))
  upper_ends <- lattice(upper + matrix(rnorm(rows * B, -0.01, spread), rows))
  expect_gt(mean(apply(lower_ends, 1, anyDuplicated) > 0), 0.9)
  for (level in c(0.8, 0.95, 0.99)) {
    points <- ns$points_interval(lower, upper, lower_ends, upper_ends, level)
    set <- ns$set_interval(lower, upper, lower_ends, upper_ends, level)
    expect_true(all(set$lower <= points$lower & set$upper >= points$upper), label = format(level))
  }
  # All ends tied: the set is the points' interval, both at the estimate.
  flat <- matrix(0.2, 3, 10)
  expect_identical(ns$set_interval(rep(0.2, 3), rep(0.2, 3), flat, flat, 0.9),
                   ns$points_interval(rep(0.2, 3), rep(0.2, 3), flat, flat, 0.9))
  # Ranks count ties in full: three tied at the top of five.
  expect_identical(ns$row_ranks_at_most(rbind(c(3, 1, 3, 2, 3))), rbind(c(4, 0, 4, 1, 4)))
})

test_that("replicates that are no grid are refused before any bound", {
  grid <- empirical_grid(faithful, u = c(0.25, 0.5, 0.75), replicates = 3)
  layout <- "in a grid's layout, at least 2 x 2 like the grid's own 4 x 4, not"
  cases <- list(
    list(replicates = list(matrix(0.5, 1, 1), matrix(0.5, 1, 1), matrix(0.5, 1, 1)),
         message = paste("`attr(grid, \"replicates\")[[1]]` must be a numeric matrix", layout,
                         "a 1 x 1 double matrix.")),
    list(replicates = c(attr(grid, "replicates")[1:2], list(letters)),
         message = "`attr(grid, \"replicates\")[[3]]` must be a numeric matrix"),
    list(replicates = as.matrix(grid),
         message = "`attr(grid, \"replicates\")` must be a list of bootstrap replicate grids"),
    list(replicates = attr(grid, "replicates")[1],
         message = "`grid` must carry at least 2 bootstrap replicates for an interval.")
  )
  for (case in cases) {
    bad <- grid
    attr(bad, "replicates") <- case$replicates
    for (call in list(function(g) copula_bounds(0.5, 0.5, g), association_bounds,
                      function(g) sum_bounds(0, g, margins = "norm"))) {
      expect_error(call(bad), case$message, fixed = TRUE, label = case$message)
    }
    # Nothing reaches the console: the refusal comes before the compiled code.
    expect_silent(try(copula_bounds(0.5, 0.5, bad), silent = TRUE))
  }
})

test_that("the path view draws the pointwise confidence band of a grid with replicates", {
  set.seed(4)
  grid <- empirical_grid(faithful, replicates = 100)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  drawn <- plot_bounds(grid, "path", n = 21)
  expect_identical(names(drawn), c("t", "u", "v", "lower", "upper", "ci_lower", "ci_upper"))
  expect_true(all(drawn$ci_lower <= drawn$lower & drawn$upper <= drawn$ci_upper))
  # At (1/2, 1/2), a grid point, the band is Blomqvist's beta's interval.
  beta <- association_bounds(grid)["blomqvist_beta", ]
  expect_equal(4 * unlist(drawn[drawn$t == 0.5, c("ci_lower", "ci_upper")]) - 1,
               beta[c("ci_lower", "ci_upper")], ignore_attr = TRUE, tolerance = 1e-14)
  expect_identical(names(plot_bounds(empirical_grid(faithful), "path", n = 21)),
                   c("t", "u", "v", "lower", "upper"))
  # The level and the kind of band are the user's.
  narrower <- plot_bounds(grid, "path", n = 21, level = 0.8)
  expect_true(all(narrower$ci_lower >= drawn$ci_lower & narrower$ci_upper <= drawn$ci_upper))
  expect_identical(names(plot_bounds(grid, "path", n = 21, interval = "set"))[6:7],
                   c("cs_lower", "cs_upper"))
  expect_identical(names(plot_bounds(grid, "path", n = 21, interval = "none")),
                   c("t", "u", "v", "lower", "upper"))
})

test_that("every function that takes a grid reports intervals from its replicates", {
  skip_if_instrumented()
  set.seed(8)
  x <- rnorm(80)
  y <- x + rnorm(80)
  sample_grid <- empirical_grid(x, y, u = c(0.25, 0.5, 0.75), replicates = 60)
  tab <- table(cut(x, c(-Inf, -1, 0, 1, Inf)), cut(y, c(-Inf, -1, 0, 1, Inf)))
  table_of_counts <- table_grid(tab, replicates = 60)
  calls <- list(
    copula_bounds = function(g, ...) copula_bounds(c(0.1, 0.5, NA), 0.4, g, ...),
    association_bounds = function(g, ...) association_bounds(g, ...),
    correlation_bounds = function(g, ...) correlation_bounds(g, ...),
    sum_bounds = function(g, ...) sum_bounds(c(-1, 0, 2), g, margins = "norm", ...),
    sum_quantile_bounds = function(g, ...) sum_quantile_bounds(0.9, g, margins = "norm", ...)
  )
  for (name in names(calls)) {
    for (grid in list(sample_grid, table_of_counts)) {
      label <- sprintf("%s, %s", name, attr(grid, "source"))
      plain <- calls[[name]](structure(grid, replicates = NULL))
      with_ci <- calls[[name]](grid)
      expect_identical(colnames(with_ci), c(colnames(plain), "ci_lower", "ci_upper"), label = label)
      expect_identical(with_ci[, colnames(plain), drop = FALSE], plain, label = label)
      known <- !is.na(plain[, "lower"])
      expect_true(all(with_ci[known, "ci_lower"] <= plain[known, "lower"] + 1e-12 &
                        plain[known, "upper"] <= with_ci[known, "ci_upper"] + 1e-12), label = label)
      expect_true(all(is.na(with_ci[!known, c("ci_lower", "ci_upper")])), label = label)
      expect_identical(calls[[name]](structure(grid, replicates = NULL), level = 0.9), plain,
                       label = label)
      expect_identical(calls[[name]](grid, interval = "none"), plain, label = label)
      set <- calls[[name]](grid, interval = "set")
      expect_identical(colnames(set), c(colnames(plain), "cs_lower", "cs_upper"), label = label)
      expect_true(all(set[known, "cs_lower"] <= plain[known, "lower"] &
                        plain[known, "upper"] <= set[known, "cs_upper"]), label = label)
      # Both from the same replicates: the two intervals side by side.
      expect_identical(calls[[name]](grid, interval = "both"),
                       cbind(with_ci, set[, c("cs_lower", "cs_upper"), drop = FALSE]),
                       label = label)
    }
  }
})

test_that("a resampling plan is the draws of replicates = B, shared by the grids of one sample", {
  set.seed(31)
  x <- rpois(120, 3)
  y <- x + rpois(120, 1)
  set.seed(4)
  plan <- resampling_plan(120, 30)
  set.seed(4)
  counted <- empirical_grid(x, y, replicates = 30)
  given <- empirical_grid(x, y, replicates = plan)
  expect_identical(given, counted)
  expect_identical(attr(given, "plan"), plan)
  expect_identical(dim(as.matrix(plan)), c(120L, 30L))
  # One plan for two grids of one sample: replicate b of each is the grid of
  # the same rows, so the intervals are joint.
  fine <- empirical_grid(x, y, u = (1:19) / 20, replicates = plan)
  table <- table_grid(x, y, replicates = plan)
  for (b in c(1, 17, 30)) {
    rows <- plan$draws[, b]
    expect_identical(attr(fine, "replicates")[[b]],
                     as.matrix(empirical_grid(x[rows], y[rows], u = (1:19) / 20)),
                     label = sprintf("fine grid, replicate %d", b))
    expect_identical(attr(table, "replicates")[[b]], as.matrix(table_grid(x[rows], y[rows])),
                     label = sprintf("table, replicate %d", b))
  }
  # A plan of all the rows leaves out the draws of those dropped.
  z <- replace(x, 5, NA)
  dropped <- empirical_grid(z, y, na.rm = TRUE, replicates = plan)
  rows <- plan$draws[, 2]
  rows <- rows[rows != 5]
  expect_identical(attr(dropped, "replicates")[[2]],
                   as.matrix(empirical_grid(z[rows], y[rows])))
  # Case weights draw the rows with their probabilities, as the grid does.
  w <- rep(1:3, 40)
  set.seed(7)
  weighted <- resampling_plan(120, 10, case_weights = w)
  set.seed(7)
  expect_identical(empirical_grid(x, y, case_weights = w, replicates = weighted),
                   empirical_grid(x, y, case_weights = w, replicates = 10))
  # A table's multinomial plan is the draws of table_grid(replicates = B).
  counts <- table(x, y)
  set.seed(5)
  cells <- resampling_plan(counts, 20)
  set.seed(5)
  expect_identical(attr(table_grid(counts, replicates = cells), "replicates"),
                   attr(table_grid(counts, replicates = 20), "replicates"))
  # The data-frame forms and pairwise_grids() take one too.
  items <- data.frame(a = x, b = y, c = rpois(120, 2))
  set.seed(4)
  drawn <- suppressWarnings(correlation_bounds(items, replicates = 30))
  expect_identical(suppressWarnings(correlation_bounds(items, replicates = plan)), drawn)
  set.seed(4)
  expect_identical(pairwise_grids(cbind(x, y, x - y), u = NULL, replicates = 30)$draws,
                   pairwise_grids(cbind(x, y, x - y), u = NULL, replicates = plan)$draws)
  # What a plan is for.
  errors <- list(
    list(quote(empirical_grid(x[-1], y[-1], replicates = plan)), "a plan of 120 rows, but the sample has 119"),
    list(quote(table_grid(counts, replicates = plan)), "a plan of rows, which needs the observations"),
    list(quote(empirical_grid(x, y, replicates = cells)), "a plan of a table's cells"),
    list(quote(resampling_plan(10, 1)), "`replicates` must be a whole number of at least 2"),
    list(quote(resampling_plan(-3, 5)), "`x` must be a number of rows"))
  for (case in errors) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
  expect_output(print(plan), "30 resamples of 120 rows", fixed = TRUE)
  expect_output(print(summary(plan)), "Share of the rows a resample holds", fixed = TRUE)
  long <- as.data.frame(plan)
  expect_identical(nrow(long), 120L * 30L)
  expect_identical(sum(long$count), 120L * 30L)
  pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(sum(plot(plan)$share), 1)
})

test_that("portfolio intervals warn, and stay within what the margins allow", {
  skip_if_instrumented()
  set.seed(12)
  # Heavy-tailed positive losses, few of them: a 0.99 level rests on a
  # handful of values beyond it.
  losses <- matrix(rexp(3 * 150)^2, 150)
  grids <- pairwise_grids(losses, u = NULL, replicates = 5)
  few <- expect_warning(portfolio_shortfall_bounds(c(0.9, 0.99), dependence = grids,
                                                   resolutions = c(rearrangement = 200)),
                        class = "vantrelo_few_replicates")
  expect_warning(portfolio_quantile_bounds(0.9, dependence = grids,
                                           resolutions = c(rearrangement = 200)),
                 class = "vantrelo_few_replicates")
  set.seed(13)
  grids <- pairwise_grids(losses, u = NULL, replicates = 41)
  possible <- function(rows) {
    margins <- lapply(1:3, function(j) losses[rows, j])
    problem <- vantrelo:::portfolio_problem(margins, NULL, FALSE, globalenv())
    vantrelo:::moment_bounds(c(0.9, 0.99), problem)
  }
  each <- lapply(seq_len(41), function(b) possible(grids$draws[, b]))
  floor_var <- do.call(pmin, lapply(each, `[[`, "lower"))
  floor_es <- do.call(pmin, lapply(each, function(m) rep(m$mean, 2)))
  for (interval in c("points", "set")) {
    var <- portfolio_quantile_bounds(c(0.9, 0.99), dependence = grids, interval = interval,
                                     resolutions = c(rearrangement = 200))
    es <- portfolio_shortfall_bounds(c(0.9, 0.99), dependence = grids, interval = interval,
                                     resolutions = c(rearrangement = 200))
    ends <- vantrelo:::interval_columns[[interval]]
    expect_true(all(var[, ends[1]] >= pmin(floor_var, var[, "lower"]) - 1e-12), label = interval)
    expect_true(all(es[, ends[1]] >= pmin(floor_es, es[, "lower"]) - 1e-12), label = interval)
    # Nothing caps the upper end: the resamples' own comonotone ES would
    # pull it onto the estimate.
    expect_true(all(es[, ends[2]] > es[, "upper"]), label = interval)
    expect_identical(attr(es, "replicates"), 41L)
  }
  # A probability's interval stays in [0, 1].
  probability <- portfolio_bounds(c(0.5, 3, 40), dependence = grids,
                                  resolutions = c(rearrangement = 200), interval = "both")
  expect_true(all(probability[, c("ci_lower", "cs_lower")] >= 0 &
                    probability[, c("ci_upper", "cs_upper")] <= 1))
})

test_that("two-risk intervals of positive losses stay within what the margins allow", {
  skip_if_instrumented()
  options(vantrelo.warn_unseen_tails = FALSE)
  on.exit(options(vantrelo.warn_unseen_tails = NULL), add = TRUE)
  alpha <- c(0.5, 0.9, 0.99)
  set.seed(21)
  x <- rexp(150)^2
  y <- rexp(150)^2
  grid <- empirical_grid(x, y, u = tail_points(0.05, "upper"), replicates = 41)
  rows <- attr(grid, "sample")$rows
  each <- lapply(seq_len(41), function(b) sample_floors(x[rows[, b]], y[rows[, b]], alpha))
  floors <- list(VaR = do.call(pmin, lapply(each, `[[`, "VaR")),
                 ES = do.call(pmin, lapply(each, `[[`, "ES")))
  for (interval in c("points", "set")) {
    ends <- vantrelo:::interval_columns[[interval]]
    results <- list(VaR = quantile_bounds(alpha, dependence = grid, interval = interval),
                    ES = shortfall_bounds(alpha, dependence = grid, interval = interval))
    for (measure in names(results)) {
      result <- results[[measure]]
      floor <- pmin(floors[[measure]], result[, "lower"])
      label <- paste(measure, interval)
      expect_true(all(result[, ends[1]] >= floor - 1e-10), label = label)
      # At 0.99 the resamples' spread would take the end below the floor.
      expect_equal(unname(result[3, ends[1]]), floor[3], tolerance = 1e-10, label = label)
    }
  }
  # A loss's floors are those of the reflected risks: minus the largest
  # values, never above the interval's lower end.
  loss <- quantile_bounds(0.99, dependence = grid, loss = TRUE)
  expect_true(loss[, "ci_lower"] >= min(vapply(seq_len(41), function(b) {
    -max(x[rows[, b]]) - max(y[rows[, b]])
  }, numeric(1))))
})

test_that("with fitted tails each replicate's own margins set the floor", {
  skip_if_instrumented()
  skip_if_not_installed("evd")
  set.seed(23)
  x <- rexp(200)^2
  y <- rexp(200)^2
  grid <- with_fitted_tails(empirical_grid(x, y, replicates = 41), "upper")
  each <- lapply(seq_len(41), function(b) {
    margins <- vantrelo:::grid_sample_margins(grid, b)
    margins_only_floors(
      0.99, function(j, p) margin_quantile(margins[[j]], p),
      # A replicate's fitted tail without a mean leaves the lower tail's
      # mean as a difference of infinities: that candidate then says nothing.
      function(j, p) {
        whole <- margin_tail_integral(margins[[j]], 0)
        if (is.finite(whole)) (whole - margin_tail_integral(margins[[j]], p)) / p else -Inf
      },
      function(j, p) margin_tail_integral(margins[[j]], p) / (1 - p),
      function(j) margin_mean(margins[[j]])$mean)
  })
  var <- quantile_bounds(0.99, dependence = grid, interval = "both")
  es <- shortfall_bounds(0.99, dependence = grid, interval = "both")
  for (end in c("ci_lower", "cs_lower")) {
    # Without the floors these ends were -62 and -42. The sums read a fitted
    # tail through its strata's atoms, whose quantile at 0.99 differs from
    # the fitted law's by a few parts in 10^4.
    expect_equal(unname(var[, end]), min(vapply(each, `[[`, 1, "VaR")), tolerance = 1e-3,
                 label = end)
    expect_equal(unname(es[, end]), min(vapply(each, `[[`, 1, "ES")), tolerance = 1e-8,
                 label = end)
  }
  # A probability's interval stays in [0, 1].
  probability <- distribution_bounds(c(0.1, 1, 5, 50), dependence = grid, interval = "both")
  expect_true(all(probability[, c("ci_lower", "cs_lower")] >= 0 &
                    probability[, c("ci_upper", "cs_upper")] <= 1))
  expect_identical(unname(probability[4, "ci_upper"]), 1)
})

test_that("the pairwise grids of a sample refit their tails on every resample", {
  skip_if_instrumented()
  skip_if_not_installed("evd")
  set.seed(14)
  losses <- matrix(abs(rt(3 * 400, 3)), 400)
  grids <- with_fitted_tails(pairwise_grids(losses, u = NULL, replicates = 41), "upper")
  expect_output(print(grids), "upper tails fitted", fixed = TRUE)
  fits <- grids$fitted_tails$fits
  expect_length(fits, 3L)
  expect_length(fits[[1]], 42L)
  # The sample's own fit is the maximum-likelihood fit of a sample grid of
  # the same column.
  two <- with_fitted_tails(empirical_grid(losses[, 1], losses[, 2]), "upper")
  expect_equal(fits[[1]][[1]], attr(two, "fitted_tails")$fits[[1]][[1]])
  refit <- with_fitted_tails(pairwise_grids(losses, u = NULL, replicates = 41), "upper",
                             shape = "refit")
  rows <- refit$draws[, 7]
  expect_identical(refit$fitted_tails$fits[[2]][[8]],
                   vantrelo:::fit_tails(sort(unique(losses[rows, 2])),
                                        as.vector(table(losses[rows, 2])), "upper", 0.1,
                                        "`column 2`", minimum = 5L))
  es <- portfolio_shortfall_bounds(0.99, dependence = grids,
                                   resolutions = c(rearrangement = 200))
  plain <- portfolio_shortfall_bounds(0.99, dependence = pairwise_grids(losses, u = NULL),
                                      resolutions = c(rearrangement = 200))
  # The tails reach past the sample's largest loss.
  expect_gt(es[, "upper"], plain[, "upper"])
  expect_true(es[, "ci_lower"] > 0)
  given <- empirical_grid(losses[, 1], losses[, 2])
  without_data <- list("1-2" = given, "1-3" = given, "2-3" = given)
  expect_error(portfolio_shortfall_bounds(0.9, losses, dependence = with_fitted_tails(
    vantrelo:::as_pairwise_grids(without_data, "x"))),
    "`grid` must be pairwise_grids() of a sample", fixed = TRUE)
})
