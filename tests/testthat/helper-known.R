# An independent program for the sharp bounds of a known set of exact
# values: over the copula's values G at the lattice of the known and the
# query's coordinates (not the cells' masses the package uses), with every
# rectangle's mass non-negative as a dense constraint matrix, the known
# values as equalities (or, with `upper`, as intervals from `value` to
# `upper`) and the borders as constants. Returns the smallest and largest
# value at the query point.
independent_sharp <- function(a, b, value, u, v, upper = value) {
  x <- sort(unique(c(0, a, u, 1)))
  y <- sort(unique(c(0, b, v, 1)))
  m <- length(x)
  n <- length(y)
  inner <- expand.grid(i = 2:(m - 1L), j = 2:(n - 1L))
  count <- nrow(inner)
  variable <- matrix(0L, m, n)
  variable[cbind(inner$i, inner$j)] <- seq_len(count)
  border <- outer(x, y, pmin)
  border[1L, ] <- 0
  border[, 1L] <- 0
  border[2:(m - 1L), 2:(n - 1L)] <- 0
  rows <- NULL
  rhs <- NULL
  for (i in 1:(m - 1L)) for (j in 1:(n - 1L)) {
    row <- numeric(count)
    constant <- 0
    for (corner in list(c(i + 1L, j + 1L, 1), c(i + 1L, j, -1), c(i, j + 1L, -1), c(i, j, 1))) {
      k <- variable[corner[1L], corner[2L]]
      if (k > 0L) row[k] <- row[k] + corner[3L] else
        constant <- constant + corner[3L] * border[corner[1L], corner[2L]]
    }
    rows <- rbind(rows, row)
    rhs <- c(rhs, -constant)
  }
  dir <- rep(">=", length(rhs))
  for (p in seq_along(a)) {
    if (a[p] <= 0 || a[p] >= 1 || b[p] <= 0 || b[p] >= 1) next
    row <- numeric(count)
    row[variable[match(a[p], x), match(b[p], y)]] <- 1
    if (upper[p] == value[p]) {
      rows <- rbind(rows, row)
      rhs <- c(rhs, value[p])
      dir <- c(dir, "==")
    } else {
      rows <- rbind(rows, row, row)
      rhs <- c(rhs, value[p], upper[p])
      dir <- c(dir, ">=", "<=")
    }
  }
  objective <- numeric(count)
  objective[variable[match(u, x), match(v, y)]] <- 1
  ends <- vapply(c(FALSE, TRUE), function(maximum) {
    Rglpk::Rglpk_solve_LP(objective, rows, dir, rhs,
                          bounds = list(upper = list(ind = seq_len(count), val = rep(1, count))),
                          max = maximum)$optimum
  }, numeric(1))
  c(lower = ends[1L], upper = ends[2L])
}

# Values of a random checkerboard copula (a random table's) at points.
checkerboard_values <- function(size = 4L) {
  masses <- matrix(stats::rexp(size^2), size)
  masses <- masses / sum(masses)
  rows <- c(0, cumsum(rowSums(masses)))
  cols <- c(0, cumsum(colSums(masses)))
  function(u, v) {
    # Each cell's mass spread evenly over it, on the square of its margins.
    vapply(seq_along(u), function(k) {
      sum(masses * outer(pmin(pmax((u[k] - rows[-(size + 1L)]) / diff(rows), 0), 1),
                         pmin(pmax((v[k] - cols[-(size + 1L)]) / diff(cols), 0), 1)))
    }, numeric(1))
  }
}
