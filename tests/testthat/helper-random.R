# Random value grids and query points with the awkward cases mixed in:
# unsorted and repeated margins, NaN, NA, infinities and signed zeros.
random_grid <- function(nrow, ncol, kind) {
  grid <- matrix(runif(nrow * ncol), nrow, ncol)
  margins <- c((row(grid) == nrow) | (col(grid) == ncol))
  if (kind == "sorted") {
    grid[, ncol] <- sort(grid[, ncol])
    grid[nrow, ] <- sort(grid[nrow, ])
    grid[nrow, ncol] <- 1
  }
  if (kind == "repeated") {
    grid[] <- sample(c(0, 0.25, 0.5, 0.75, 1), length(grid), replace = TRUE)
  }
  # Mostly a corner that lets every coordinate up to 1 through.
  if (length(grid) > 0 && runif(1) < 0.8) grid[nrow, ncol] <- 1
  if (kind == "special") {
    special <- c(NaN, NA, Inf, -Inf, 0, -0, 1)
    pick <- runif(length(grid)) < 0.2
    grid[pick] <- sample(special, sum(pick), replace = TRUE)
  }
  grid
}

random_points <- function(n, kind, outside = 0.05) {
  x <- runif(n)
  beyond <- runif(n) < outside
  x[beyond] <- runif(sum(beyond), -0.5, 1.5)
  if (kind == "special") {
    pick <- runif(n) < outside
    x[pick] <- sample(c(NaN, NA, Inf, -Inf, 0, -0, 1), sum(pick), replace = TRUE)
  }
  if (kind == "repeated") x <- sample(c(0, 0.25, 0.5, 0.75, 1), n, replace = TRUE)
  x
}
