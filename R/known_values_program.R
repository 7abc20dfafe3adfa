# The linear programs of a known set: over the masses of the cells of the
# lattice that the known coordinates (and a query's) induce, with the
# borders of the unit square. The masses are non-negative, every lattice
# column and row holds its width (uniform margins), and each known point's
# value (the mass below and to its left) and each table cell's mass lies
# within its interval. Any such masses are a copula's (spread uniformly
# within each cell: a checkerboard copula), so the programs are exact among
# copulas. With as many rows as known values and lattice lines, the simplex
# stays small.

# The error for values that no copula takes.
no_copula <- function(message) {
  abort(paste("No copula takes the known values:", message), "grid",
        class = "vantrelo_error_no_copula")
}

# The interior lattice points (strictly inside (0, 1)) in each coordinate,
# with 0 and 1 around them; 1/2 when there are none, so that a program
# always has a variable.
known_lattice <- function(known, qu = numeric(), qv = numeric()) {
  inside <- function(t) {
    t <- sort(unique(t[!is.na(t)]))
    t <- t[t > 0 & t < 1]
    if (length(t) == 0L) 0.5 else t
  }
  x <- inside(c(known$points$u, known$cells$u, qu))
  y <- inside(c(known$points$v, known$cells$v, qv))
  list(x = x, y = y, xs = c(0, x, 1), ys = c(0, y, 1), nx = length(x), ny = length(y))
}

# The lattice's cells, (nx + 1) x (ny + 1) of them, in column-major order:
# cell (i, j) spans [xs[i], xs[i + 1]] x [ys[j], ys[j + 1]]; their masses
# are the programs' variables, each between 0 and the smaller of its width
# and its height.
cell_box <- function(lattice) {
  upper <- outer(diff(lattice$xs), diff(lattice$ys), pmin)
  list(lower = 0 * upper, upper = upper)
}

# The rows that give every lattice column (strip between neighbouring
# first coordinates) and row its width: the copula's uniform margins.
margin_rows <- function(lattice) {
  cx <- length(lattice$xs) - 1L
  cy <- length(lattice$ys) - 1L
  cells <- seq_len(cx * cy)
  widths <- c(diff(lattice$xs), diff(lattice$ys))
  list(i = c((cells - 1L) %% cx + 1L, cx + (cells - 1L) %/% cx + 1L), j = c(cells, cells),
       v = rep(1, 2L * cx * cy), lower = widths, upper = widths)
}

# The cells [i0 + 1, i1] x [j0 + 1, j1] of the lattice, one rectangle per
# element, as triplets (row, column, 1): the mass of the rectangle between
# lattice positions i0 and i1 (0 for the left border) and j0 and j1.
rectangle_rows <- function(lattice, i0, j0, i1, j1) {
  cx <- length(lattice$xs) - 1L
  pieces <- lapply(seq_along(i0), function(e) {
    cells <- outer(seq.int(i0[e] + 1L, length.out = i1[e] - i0[e]),
                   (seq.int(j0[e] + 1L, length.out = j1[e] - j0[e]) - 1L) * cx, `+`)
    c(cells)
  })
  list(i = rep(seq_along(i0), lengths(pieces)), j = unlist(pieces), v = rep(1, sum(lengths(pieces))))
}

# What is known, as rows lower <= expression <= upper, with a label for
# each: a table's cell masses (from which its points' values follow), or
# each interior known point's value, the mass of the cells below and to its
# left. Points on the borders hold their border values already.
known_elements <- function(known, lattice) {
  position <- function(t, points) match(t, points) - 1L
  cells <- known$cells
  if (!is.null(cells)) {
    # A cell whose range is that of every copula says nothing.
    blocks <- which(cells$lower > 0 | cells$upper < block_widths(cells))
    r <- (blocks - 1L) %% nrow(cells$lower) + 1L
    k <- (blocks - 1L) %/% nrow(cells$lower) + 1L
    rows <- rectangle_rows(lattice, position(cells$u[r], lattice$xs),
                           position(cells$v[k], lattice$ys),
                           position(cells$u[r + 1L], lattice$xs),
                           position(cells$v[k + 1L], lattice$ys))
    return(c(rows, list(lower = cells$lower[blocks], upper = cells$upper[blocks],
                        labels = cells$labels[blocks])))
  }
  p <- known$points
  inner <- which(p$u > 0 & p$u < 1 & p$v > 0 & p$v < 1)
  rows <- rectangle_rows(lattice, integer(length(inner)), integer(length(inner)),
                         position(p$u[inner], lattice$xs), position(p$v[inner], lattice$ys))
  c(rows, list(lower = p$lower[inner], upper = p$upper[inner],
               labels = point_labels(p[inner, , drop = FALSE])))
}

# The largest mass each table cell can hold: the smaller of its width and
# its height.
block_widths <- function(cells) {
  outer(diff(cells$u), diff(cells$v), pmin)
}

point_labels <- function(p) {
  f <- function(x) as.character(signif(x, 6L))
  ifelse(p$lower == p$upper, sprintf("C(%s, %s) = %s", f(p$u), f(p$v), f(p$lower)),
         sprintf("C(%s, %s) in [%s, %s]", f(p$u), f(p$v), f(p$lower), f(p$upper)))
}

# Rows stacked: `more`'s rows below `rows`'.
stack_rows <- function(rows, more) {
  offset <- length(rows$lower)
  list(i = c(rows$i, offset + more$i), j = c(rows$j, more$j), v = c(rows$v, more$v),
       lower = c(rows$lower, more$lower), upper = c(rows$upper, more$upper))
}

# Solves max (or min) objective'x over lower_x <= x <= upper_x and the
# interval rows, by GLPK (glpk_solution()). Returns NULL when GLPK finds
# no optimum, else the optimum, the primal solution
# and `bound`, a proven bound on the optimum from the duals (see
# dual_bound()).
known_solve <- function(rows, objective, lower_x, upper_x, maximum) {
  equal <- rows$lower == rows$upper
  has_lower <- is.finite(rows$lower) & !equal
  has_upper <- is.finite(rows$upper) & !equal
  # A row with two finite sides is given to GLPK twice, once per side.
  side <- c(which(equal), which(has_lower), which(has_upper))
  dir <- c(rep("==", sum(equal)), rep(">=", sum(has_lower)), rep("<=", sum(has_upper)))
  rhs <- c(rows$lower[equal], rows$lower[has_lower], rows$upper[has_upper])
  new_row <- split(seq_along(side), factor(side, levels = seq_along(rows$lower)))
  count <- lengths(new_row)[rows$i]
  i <- unlist(new_row[rows$i], use.names = FALSE)
  j <- rep(rows$j, count)
  v <- rep(rows$v, count)
  n <- length(objective)
  matrix <- general_triplet(i, j, v, length(rhs), n)
  bounds <- list(lower = list(ind = seq_len(n), val = lower_x),
                 upper = list(ind = seq_len(n), val = upper_x))
  solution <- glpk_solution(objective, matrix, dir, rhs, bounds, maximum)
  if (is.null(solution)) return(NULL)
  list(optimum = solution$optimum, solution = solution$solution,
       bound = dual_bound(solution$auxiliary$dual, objective, list(i = i, j = j, v = v), dir,
                          rhs, lower_x, upper_x, maximum))
}

# A proven bound on the optimum from any row duals y: for every x within
# its box and the rows, objective'x = y'Ax + d'x with d = objective - A'y,
# and y'Ax is at most (for a maximum) y'rhs when each y has the sign of
# its row's side; so the optimum is at most y'rhs + the largest d'x over
# the box. Duals of the wrong sign (the solver's rounding) are set to 0,
# which keeps the bound valid, and the sum is widened by a bound on its
# rounding. A minimum alike, with the smallest.
dual_bound <- function(y, objective, triplets, dir, rhs, lower_x, upper_x, maximum) {
  if (length(y) != length(rhs) || anyNA(y)) y <- numeric(length(rhs))
  wrong <- if (maximum) (dir == ">=" & y > 0) | (dir == "<=" & y < 0) else
    (dir == ">=" & y < 0) | (dir == "<=" & y > 0)
  y[wrong] <- 0
  d <- objective - tabulate_sums(triplets$j, triplets$v * y[triplets$i], length(objective))
  ends <- if (maximum) pmax(d * lower_x, d * upper_x) else pmin(d * lower_x, d * upper_x)
  terms <- c(y * rhs, ends)
  margin <- 1e-12 + 4 * length(terms) * .Machine$double.eps * sum(abs(terms))
  sum(terms) + if (maximum) margin else -margin
}

# The least total amount by which the known values kept (`keep`, indices
# of the elements) would have to move for a copula to take them, as a
# proven lower bound (`bound`) and the solver's optimum with the moves of
# each element (`moves`). The rectangles are kept as they are; each kept
# element gets two slack variables, each at most 1, which no optimum needs
# more than.
least_violation <- function(lattice, margins, elements, keep) {
  box <- cell_box(lattice)
  count <- length(box$upper)
  kept <- elements$i %in% keep
  row <- match(elements$i[kept], keep)
  m <- length(keep)
  # Each kept element as two one-sided rows, one per slack.
  lower_rows <- list(i = c(row, seq_len(m)), j = c(elements$j[kept], count + seq_len(m)),
                     v = c(elements$v[kept], rep(1, m)), lower = elements$lower[keep],
                     upper = rep(Inf, m))
  upper_rows <- list(i = c(row, seq_len(m)), j = c(elements$j[kept], count + m + seq_len(m)),
                     v = c(elements$v[kept], rep(-1, m)), lower = rep(-Inf, m),
                     upper = elements$upper[keep])
  all <- stack_rows(stack_rows(margins, lower_rows), upper_rows)
  objective <- c(numeric(count), rep(1, 2L * m))
  solved <- known_solve(all, objective, c(box$lower, numeric(2L * m)),
                        c(box$upper, rep(1, 2L * m)), FALSE)
  if (is.null(solved)) return(list(bound = 0, optimum = 0, moves = numeric(m)))
  moves <- solved$solution[count + seq_len(m)] + solved$solution[count + m + seq_len(m)]
  list(bound = solved$bound, optimum = solved$optimum, moves = moves)
}

# The program step of the check: the least total move must be within
# rounding of 0, or the error names a set of conflicting values.
check_known_program <- function(known) {
  lattice <- known_lattice(known)
  rectangles <- margin_rows(lattice)
  elements <- known_elements(known, lattice)
  all <- seq_along(elements$lower)
  tolerance <- rounding * max(1L, length(all))
  first <- least_violation(lattice, rectangles, elements, all)
  if (first$bound <= tolerance) return(invisible())
  if (length(all) <= 60L) {
    # Dropping the values one by one, keeping out each whose absence leaves
    # a conflict: what remains is needed in full.
    keep <- all
    for (e in all) {
      trial <- setdiff(keep, e)
      if (least_violation(lattice, rectangles, elements, trial)$bound > tolerance) keep <- trial
    }
    no_copula(sprintf("these %d values conflict (without any one of them the rest fit): %s.",
                      length(keep), paste(elements$labels[keep], collapse = "; ")))
  }
  moved <- all[first$moves > rounding]
  no_copula(sprintf(paste0("they would have to move by at least %s in all; the nearest fit ",
                           "moves %s."), format(first$bound, digits = 3L),
                    paste(utils::head(elements$labels[moved], 5L), collapse = "; ")))
}

# The known elements' rows with their intervals widened by rounding, so
# that values computed in floating point that a copula takes to rounding
# keep the program feasible.
widened <- function(elements) {
  elements$lower <- elements$lower - rounding
  elements$upper <- elements$upper + rounding
  elements
}

# The program of a known set on a lattice: the rows and the cells' box.
known_program <- function(known, lattice) {
  rows <- stack_rows(margin_rows(lattice), widened(known_elements(known, lattice)))
  c(list(rows = rows), lapply(cell_box(lattice), c))
}

# The objective whose value is C(u, v), for (u, v) a lattice point: the
# mass of the cells below and to the left.
value_objective <- function(lattice, u, v) {
  cx <- length(lattice$xs) - 1L
  cy <- length(lattice$ys) - 1L
  objective <- matrix(0, cx, cy)
  objective[seq_len(match(u, lattice$xs) - 1L), seq_len(match(v, lattice$ys) - 1L)] <- 1
  c(objective)
}

# The copula's values at the interior lattice points from the cells' masses.
lattice_values <- function(lattice, masses) {
  masses <- matrix(pmax(masses, 0), length(lattice$xs) - 1L)
  values <- t(column_cumsums(t(column_cumsums(masses))))
  values[seq_len(lattice$nx), seq_len(lattice$ny), drop = FALSE]
}
