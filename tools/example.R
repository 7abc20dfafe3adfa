# The package's example job: bounds at a handful of query points for the
# Clayton copula known at the deciles, printed beside the true values and the
# Frechet-Hoeffding limits.
library(vantrelo)

clayton <- function(u, v, theta = 2) {
  pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
}

deciles <- seq(0.1, 0.9, by = 0.1)
grid <- value_grid(deciles, deciles, clayton)

u <- c(0.05, 0.25, 0.33, 0.5, 0.62, 0.75, 0.95)
v <- c(0.50, 0.15, 0.71, 0.5, 0.38, 0.85, 0.97)
bounds <- data.frame(
  u = u, v = v,
  frechet_lower = pmax(u + v - 1, 0),
  lower = lower_limit(u, v, grid)[, 1],
  copula = clayton(u, v),
  upper = upper_limit(u, v, grid)[, 1],
  frechet_upper = pmin(u, v)
)
cat("Bounds for the Clayton copula (theta = 2) known at the deciles\n\n")
print(format(bounds, digits = 4), row.names = FALSE)
stopifnot(all(bounds$lower <= bounds$copula + 1e-12),
          all(bounds$copula <= bounds$upper + 1e-12))
