# The package's example job: bounds at a handful of query points for the
# Clayton copula known at the quintiles, printed beside the true values and
# the Frechet-Hoeffding limits, the bounds on three measures of association,
# and the two pictures of plot_bounds() (man/figures/width.png and
# man/figures/band.png).
library(vantrelo)

clayton <- function(u, v, theta = 2) {
  pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
}

quintiles <- c(0.2, 0.4, 0.6, 0.8)
grid <- value_grid(quintiles, quintiles, clayton)

u <- c(0.05, 0.25, 0.33, 0.5, 0.62, 0.75, 0.95)
v <- c(0.50, 0.15, 0.71, 0.5, 0.38, 0.85, 0.97)
known <- copula_bounds(u, v, grid)
bounds <- data.frame(
  u = u, v = v,
  frechet_lower = pmax(u + v - 1, 0),
  lower = known[, "lower"],
  copula = clayton(u, v),
  upper = known[, "upper"],
  frechet_upper = pmin(u, v)
)
cat("Bounds for the Clayton copula (theta = 2) known at the quintiles\n\n")
print(format(bounds, digits = 4), row.names = FALSE)
stopifnot(all(bounds$lower <= bounds$copula), all(bounds$copula <= bounds$upper))

cat(sprintf("\nBounds on measures of association (the Clayton copula's Blomqvist's beta: %.4f)\n\n",
            4 * clayton(0.5, 0.5) - 1))
print(round(association_bounds(grid), 4))

# The two pictures of plot_bounds(): the width of the bounds over the unit
# square, and the band between them along the diagonal with the copula.
figures <- file.path("man", "figures")
dir.create(figures, recursive = TRUE, showWarnings = FALSE)
png(file.path(figures, "width.png"), width = 760, height = 620, res = 110, type = "cairo")
plot_bounds(grid, main = "Width of the bounds, Clayton copula known at the quintiles")
invisible(dev.off())
png(file.path(figures, "band.png"), width = 760, height = 560, res = 110, type = "cairo")
band <- plot_bounds(grid, "path", copula = clayton)
invisible(dev.off())
stopifnot(all(band$lower <= band$copula), all(band$copula <= band$upper))
cat("\nPictures of the bounds written to", file.path(figures, c("width.png", "band.png")), "\n")
