test_that("plot_bounds() draws both views and returns what it drew", {
  clayton <- function(u, v) (u^-2 + v^-2 - 1)^(-1 / 2)
  q <- c(0.2, 0.4, 0.6, 0.8)
  grid <- value_grid(q, q, clayton)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  graphics::par(cex = 0.9)
  graphics::par(mar = c(1, 2, 3, 4), las = 2)
  # Every setting but the user coordinates and tick marks of the last plot,
  # which drawing anything changes.
  settings <- function() {
    all <- graphics::par(no.readonly = TRUE)
    all[setdiff(names(all), c("usr", "xaxp", "yaxp"))]
  }
  before <- settings()

  width <- plot_bounds(grid, n = 21)
  expect_identical(settings(), before)
  t <- seq(0, 1, length.out = 21)
  expect_identical(width$u, t)
  bounds <- copula_bounds(rep(t, 21), rep(t, each = 21), grid)
  expect_identical(width$lower, matrix(bounds[, "lower"], 21))
  expect_identical(width$upper, matrix(bounds[, "upper"], 21))

  for (path in c("diagonal", "antidiagonal", "u", "v")) {
    drawn <- plot_bounds(grid, "path", path = path, at = 0.4, copula = clayton, n = 31,
                         main = "A title", col = c("blue", "red", "grey90", "black"))
    expect_identical(settings(), before)
    expect_identical(names(drawn), c("t", "u", "v", "lower", "upper", "copula"))
    bounds <- copula_bounds(drawn$u, drawn$v, grid)
    expect_identical(drawn$lower, bounds[, "lower"])
    expect_identical(drawn$upper, bounds[, "upper"])
    expect_identical(drawn$copula, clayton(drawn$u, drawn$v))
    fixed <- switch(path, diagonal = drawn$u - drawn$t, antidiagonal = drawn$u + drawn$v - 1,
                    u = drawn$u - 0.4, v = drawn$v - 0.4)
    expect_true(all(fixed == 0), label = path)
  }
})

test_that("plot_bounds() takes xlim, ylim and other graphical parameters in both views", {
  grid <- empirical_grid(mtcars[, c("mpg", "wt")])
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  # Rounding once left negative widths here, drawn as holes in the heat map.
  whole <- plot(grid, n = 101)
  expect_gte(min(whole$upper - whole$lower), 0)
  close <- plot_bounds(grid, xlim = c(0, 0.5), ylim = c(0.25, 0.75), n = 11, las = 0,
                       cex.main = 0.8)
  expect_identical(close$u, seq(0, 0.5, length.out = 11))
  expect_identical(close$v, seq(0.25, 0.75, length.out = 11))
  expect_gte(min(close$upper - close$lower), 0)
  path <- plot_bounds(grid, "path", path = "antidiagonal", xlim = c(0.2, 0.8),
                      ylim = c(0, 0.5), lwd = 1, n = 21)
  expect_gte(min(path$upper - path$lower), 0)
  # The known values on the anti-diagonal are the grid's at (u, 1 - u).
  expect_equal(path$lower[path$t %in% c(0.2, 0.5, 0.8)],
               grid_values(grid)[cbind(c(2, 5, 8), c(8, 5, 2))])
})

test_that("plot_bounds() refuses bad arguments, naming them", {
  grid <- value_grid(0.5, 0.5, matrix(0.25))
  cases <- list(
    list(list(grid, "heat"), '`view` must be "width" or "path", not "heat".'),
    list(list(grid, "path", at = 2), "`at` must be a single number in [0, 1]."),
    list(list(grid, n = 1), "`n` must be a single number between 2 and 10000."),
    list(list(grid, "path", copula = "clayton"), "`copula` must be a function C(u, v) or NULL."),
    list(list(grid, "path", copula = function(u, v) 1),
         "`copula` must return 401 numbers for the 401 points of the path.")
  )
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  for (case in cases) {
    expect_error(do.call(plot_bounds, case[[1]]), case[[2]], fixed = TRUE,
                 class = "vantrelo_error_argument", label = case[[2]])
  }
})

test_that("the path view holds the confidence band and names it in its one legend", {
  set.seed(5)
  # Negative dependence: on the anti-diagonal the band reaches above the
  # bounds, where the y-limits were once taken from the bounds alone.
  x <- rnorm(150)
  grid <- empirical_grid(x, -x + rnorm(150), replicates = 50)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit(grDevices::dev.off())
  for (interval in c("points", "set")) {
    for (path in c("diagonal", "antidiagonal", "u")) {
      drawn <- plot_bounds(grid, "path", path = path, n = 41, interval = interval)
      band <- drawn[paste0(if (interval == "points") "ci" else "cs", c("_lower", "_upper"))]
      label <- paste(interval, path)
      expect_true(all(band[[2]] >= drawn$upper) && all(band[[1]] <= drawn$lower), label = label)
      usr <- graphics::par("usr")
      expect_gte(usr[4], max(band[[2]]), label = label)
      expect_lte(usr[3], min(band[[1]]), label = label)
    }
  }
  entries <- path_legend(c("blue", "red", "grey90", "black"), FALSE, TRUE, 0.95)
  expect_identical(entries$legend[5L - 1L], "95% confidence band\n(pointwise, its points)")
  expect_identical(path_legend(c("blue", "red", "grey90", "black"), FALSE, TRUE, 0.9,
                               "the set")$legend[4L],
                   "90% confidence band\n(pointwise, the set)")
  expect_identical(nrow(path_legend(c("blue", "red", "grey90", "black"), FALSE, TRUE)),
                   nrow(entries) - 1L)
  # Colour and grey scale: the two bands differ in lightness, not only in hue.
  lightness <- function(col) sum(c(0.299, 0.587, 0.114) * grDevices::col2rgb(col)) / 255
  expect_gt(abs(lightness("#dfe7f0") - lightness(path_confidence_colours[["fill"]])), 0.08)
  width <- plot_bounds(grid, n = 11)
  expect_named(width, c("u", "v", "lower", "upper"))
})
