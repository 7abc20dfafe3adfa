# The package's example job: bounds at a handful of query points for the
# Clayton copula known at the quintiles, printed beside the true values and
# the Frechet-Hoeffding limits, and a picture of the bounds along two
# sections of the unit square (man/figures/bounds.png).
library(vantrelo)

clayton <- function(u, v, theta = 2) {
  pmax(u^-theta + v^-theta - 1, 0)^(-1 / theta)
}

quintiles <- c(0.2, 0.4, 0.6, 0.8)
grid <- value_grid(quintiles, quintiles, clayton)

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
cat("Bounds for the Clayton copula (theta = 2) known at the quintiles\n\n")
print(format(bounds, digits = 4), row.names = FALSE)
stopifnot(all(bounds$lower <= bounds$copula), all(bounds$copula <= bounds$upper))

# Along the diagonal u = v = t and along the section v = 0.5.
section <- function(t, u, v, main) {
  curves <- cbind(
    `Frechet-Hoeffding limits` = pmax(u + v - 1, 0),
    lower = lower_limit(u, v, grid)[, 1],
    copula = clayton(u, v),
    upper = upper_limit(u, v, grid)[, 1],
    frechet_upper = pmin(u, v)
  )
  matplot(t, curves, type = "l", lty = c(2, 1, 1, 1, 2), lwd = c(1, 2, 1.5, 2, 1),
          col = c("grey45", "#1b6ca8", "black", "#c0392b", "grey45"),
          xlab = "t", ylab = "C", main = main, las = 1)
  abline(v = quintiles, col = "grey85", lty = 3)
}

figure <- file.path("man", "figures", "bounds.png")
dir.create(dirname(figure), recursive = TRUE, showWarnings = FALSE)
png(figure, width = 1000, height = 460, res = 110, type = "cairo")
par(mfrow = c(1, 2), mar = c(4, 4, 2.5, 1))
t <- seq(0, 1, length.out = 401)
section(t, t, t, "Along the diagonal: C(t, t)")
legend("topleft", bty = "n", cex = 0.85,
       legend = c("upper bound", "Clayton copula", "lower bound",
                  "Frechet-Hoeffding limits", "grid points (quintiles)"),
       col = c("#c0392b", "black", "#1b6ca8", "grey45", "grey85"),
       lty = c(1, 1, 1, 2, 3), lwd = c(2, 1.5, 2, 1, 1))
section(t, t, rep(0.5, length(t)), "Along the section v = 0.5: C(t, 0.5)")
invisible(dev.off())
cat("\nPicture of the bounds written to", figure, "\n")
