# The maximum of the generalised Pareto likelihood of the excesses of z over
# u, by optim() from several starts in the data's own units, with the shape
# held when given: c(scale, shape, nll).
gpd_optimum <- function(z, u, shape = NULL) {
  y <- z[z > u] - u
  nll <- function(scale, xi) {
    if (scale <= 0 || any(1 + xi * y / scale <= 0)) return(Inf)
    if (abs(xi) < 1e-12) return(length(y) * log(scale) + sum(y) / scale)
    length(y) * log(scale) + (1 + 1 / xi) * sum(log1p(xi * y / scale))
  }
  if (!is.null(shape)) {
    low <- if (shape < 0) -shape * max(y) * (1 + 1e-9) else mean(y) * 1e-3
    best <- optimize(function(s) nll(s, shape), c(low, 20 * mean(y) + low), tol = 1e-12)
    return(c(scale = best$minimum, shape = shape, nll = best$objective))
  }
  fits <- lapply(c(-0.3, 0, 0.3, 0.8), function(xi) {
    start <- c(log(mean(y) * max(1 - xi, 0.2)), xi)
    f <- function(p) { v <- nll(exp(p[1]), p[2]); if (is.finite(v)) v else 1e300 }
    first <- optim(start, f, control = list(reltol = 1e-14, maxit = 5000))
    optim(first$par, f, control = list(reltol = 1e-15, maxit = 5000))
  })
  best <- fits[[which.min(vapply(fits, `[[`, 0, "value"))]]
  c(scale = exp(best$par[1]), shape = best$par[2], nll = best$value)
}
