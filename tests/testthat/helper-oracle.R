# A plain-R rendering of the bound computation: the first grid point not
# below each coordinate, the neighbourhood around it, and the fold of its
# candidates, with the operand orders of the compiled code (the first operand
# wins on ties and NaN). Returns the bounds, or the message of the failure.

index_failure <- "Mat::operator(): index out of bounds"

first_operand_max <- function(a, b) if (isTRUE(a < b)) b else a
first_operand_min <- function(a, b) if (isTRUE(b < a)) b else a

oracle_point_wise <- function(u, v, grid, side, nrow = base::nrow(grid),
                              ncol = base::ncol(grid)) {
  if (ncol < 1 || ncol > base::ncol(grid)) return("Mat::col(): index out of bounds")
  i0 <- which(grid[, ncol] >= u)[1]
  if (nrow < 1 || nrow > base::nrow(grid)) return("Mat::row(): index out of bounds")
  j0 <- which(grid[nrow, ] >= v)[1]
  if (is.na(i0) || is.na(j0)) return(index_failure)
  hood <- function(first, count) {
    if (first == count) count - 1 else if (first > 1) c(first - 1, first) else 1
  }
  rows <- hood(i0, nrow)
  cols <- hood(j0, ncol)
  if (any(rows < 1) || any(cols < 1)) return(index_failure)
  pos <- function(d) first_operand_max(d, 0)
  running <- if (side == "lower") -Inf else Inf
  for (i in rows) for (j in cols) {
    g <- grid[i, j]
    x <- grid[i, ncol]
    y <- grid[nrow, j]
    if (side == "lower") {
      running <- first_operand_max((g - pos(x - u)) - pos(y - v), running)
    } else {
      running <- first_operand_min((g + pos(u - x)) + pos(v - y), running)
    }
  }
  running
}

oracle <- function(u, v, grid, side) {
  bound <- matrix(0, length(u), 1)
  for (i in seq_along(u)) {
    if (i > length(v)) return(index_failure)
    p <- oracle_point_wise(u[i], v[i], grid, side)
    if (is.character(p)) return(p)
    bound[i] <- if (side == "lower") {
      first_operand_max(0, first_operand_max((u[i] + v[i]) - 1, p))
    } else {
      first_operand_min(u[i], first_operand_min(v[i], p))
    }
  }
  bound
}

# The bounds from the package, or the message of its failure.
bounds_or_failure <- function(side, u, v, grid) {
  limit <- if (side == "lower") lower_limit else upper_limit
  quietly(tryCatch(limit(u, v, grid), error = conditionMessage))
}

# Evaluates expr with R's error console captured, so that the reports of
# expected failures do not clutter the test output.
quietly <- function(expr) {
  utils::capture.output(value <- expr, type = "message")
  value
}

# What expr writes to R's error console, as lines.
console_report <- function(expr) {
  utils::capture.output(try(expr, silent = TRUE), type = "message")
}

# The worked example: data cells hold the products of their grid points.
product_grid <- function(corner = 1) {
  matrix(c(0.25, 0.5, 0.5,
           0.5, 1.0, 1.0,
           0.5, 1.0, corner), 3, 3)
}

# Bitwise equality: signed zeros and NaN payloads count.
expect_same_bits <- function(object, expected, label = NULL) {
  label <- if (is.null(label)) deparse(substitute(object)) else label
  show <- function(x) paste(deparse(x, control = "digits17"), collapse = " ")
  expect(identical(object, expected, num.eq = FALSE),
         sprintf("%s: got %s, expected %s", label, show(object), show(expected)))
  invisible(object)
}

# The checkerboard copula of a sample at the grid points, straight from its
# definition: each pair's share below each grid point, averaged over pairs.
checkerboard_oracle <- function(x, y, u, v) {
  n <- length(x)
  shares <- function(z, points) {
    before <- vapply(z, function(a) sum(z < a), numeric(1))
    through <- vapply(z, function(a) sum(z <= a), numeric(1))
    matrix(vapply(points, function(p) {
      pmin(pmax((n * p - before) / (through - before), 0), 1)
    }, numeric(n)), n)
  }
  crossprod(shares(x, u), shares(y, v)) / n
}
