# The long loops run wherever the user's future plan says; the numbers, the
# progress they report and the user's plan do not depend on it.

# Every function that takes replicates, on small grids, each call drawing
# nothing (the grids carry their replicates).
replicate_calls <- function() {
  set.seed(41)
  sample_grid <- empirical_grid(USArrests$Murder, USArrests$Assault, replicates = 50)
  # Categories common enough that every replicate draws each of them.
  x <- pmin(rpois(300, 2), 4)
  table <- table_grid(x, pmin(x + rpois(300, 1), 5), replicates = 150)
  items <- data.frame(a = x, b = pmin(x + rpois(300, 1), 5), c = rpois(300, 3))
  points <- cbind(runif(50), runif(50))
  many <- cbind(runif(12000), runif(12000))
  calls <- list(
    association = function() association_bounds(sample_grid),
    correlation = function() correlation_bounds(sample_grid),
    "correlation of a table" = function() correlation_bounds(table),
    "correlation of a data frame" = function() correlation_bounds(items),
    copula = function() copula_bounds(points, grid = sample_grid),
    # Enough points that the intervals' rows are split over the workers.
    "copula at many points" = function() {
      copula_bounds(many, grid = sample_grid, interval = "set")
    },
    sums = function() sum_bounds(c(-1, 0, 1), sample_grid, margins = "norm"),
    quantiles = function() sum_quantile_bounds(0.9, sample_grid, margins = "norm"),
    # Enough points that each worker bounds its share with all the
    # replicates; both intervals from one pass.
    "copula at many points, both" = function() {
      copula_bounds(many, grid = sample_grid, interval = "both")
    },
    "association of a data frame with a plan" = function() {
      association_bounds(items, replicates = plan, interval = "both")
    },
    "portfolio from the margins" = function() {
      portfolio_shortfall_bounds(c(0.9, 0.99), dependence = portfolio,
                                 resolutions = c(rearrangement = 200))
    }
  )
  plan <- resampling_plan(300, 45)
  portfolio <- pairwise_grids(cbind(x, items$b, items$c), u = NULL, replicates = 45)
  if (requireNamespace("Rglpk", quietly = TRUE)) {
    sharp_grid <- empirical_grid(USArrests$Murder, USArrests$Assault, (1:3) / 4,
                                 replicates = 6)
    calls$sharp <- function() {
      sum_bounds(c(-1, 1), sharp_grid, margins = "norm", method = "sharp", resolution = 12,
                 level = 0.5)
    }
  }
  calls
}

test_that("every plan and chunking gives the sequential numbers to the bit and leaves the plan as it was", {
  skip_if_instrumented()
  skip_if_not_installed("future")
  calls <- replicate_calls()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  # Small jobs too are split over the workers here.
  old_small <- options(vantrelo.small_job = 0)
  on.exit(options(old_small), add = TRUE)
  sequential <- lapply(calls, function(call) call())
  options(vantrelo.small_job = NULL)
  expect_identical(calls[["copula at many points, both"]](),
                   sequential[["copula at many points, both"]],
                   label = "a small job kept in the process")
  options(vantrelo.small_job = 0)
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  # The chunks follow the workers; a chunk of one replicate each is the
  # other extreme.
  plans <- list(multisession = function() future::plan(future::multisession, workers = 2L),
                cluster = function() future::plan(future::cluster, workers = cluster),
                "chunks of one" = function() {
                  future::plan(future::sequential)
                  options(vantrelo.chunk_size = 1L)
                })
  on.exit(options(vantrelo.chunk_size = NULL), add = TRUE)
  for (name in names(plans)) {
    plans[[name]]()
    chosen <- future::plan()
    for (call in names(calls)) {
      expect_identical(calls[[call]](), sequential[[call]],
                       label = sprintf("%s under %s", call, name))
    }
    expect_identical(future::plan(), chosen, label = sprintf("the plan after %s", name))
  }
  options(vantrelo.chunk_size = NULL)
  future::plan(future::sequential)
})

test_that("a grid's replicates are drawn on the main process, whatever the plan", {
  skip_if_instrumented()
  skip_if_not_installed("future")
  old <- future::plan(future::multisession, workers = 2L)
  on.exit(future::plan(old), add = TRUE)
  set.seed(3)
  parallel_grid <- empirical_grid(faithful, replicates = 5)
  future::plan(future::sequential)
  set.seed(3)
  expect_identical(parallel_grid, empirical_grid(faithful, replicates = 5))
  # Drawn in rounds of two replicates, too.
  old_size <- options(vantrelo.chunk_size = 2L)
  on.exit(options(old_size), add = TRUE)
  set.seed(3)
  expect_identical(parallel_grid, empirical_grid(faithful, replicates = 5))
})

test_that("every long loop signals its steps through progressr", {
  skip_if_instrumented()
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  # The steps each progressor signals, in the order they start.
  steps <- function(call) {
    counts <- integer()
    withCallingHandlers(call, progression = function(condition) {
      id <- condition$progressor_uuid
      if (identical(condition$type, "initiate")) counts[[id]] <<- 0L
      if (identical(condition$type, "update")) counts[[id]] <<- counts[[id]] + 1L
    })
    unname(counts)
  }
  set.seed(2)
  expect_identical(steps(grid <- empirical_grid(USArrests$Murder, USArrests$Assault,
                                                replicates = 250)),
                   250L)
  # The replicates of the vectorised paths go in chunks of at most 100 (one
  # per worker), the others one at a time.
  expect_identical(steps(association_bounds(grid)), 3L)
  expect_identical(steps(sum_bounds(0, grid, margins = "norm")),
                   250L)
  items <- data.frame(a = rpois(60, 2), b = rpois(60, 2), c = rpois(60, 2), d = rpois(60, 2))
  expect_identical(steps(correlation_bounds(items)), 6L)
  skip_if_not(requireNamespace("Rglpk", quietly = TRUE), "'Rglpk' is not installed")
  plain <- empirical_grid(USArrests$Murder, USArrests$Assault, (1:3) / 4)
  expect_identical(steps(sum_bounds(c(-1, 0, 1), plain, margins = "norm", method = "sharp",
                                    resolution = 12)),
                   3L)
  expect_identical(steps(sum_quantile_bounds(0.9, plain, margins = "norm", method = "sharp",
                                             resolution = 12)),
                   4L)
})

test_that("grids bounded together give each grid's own bounds", {
  set.seed(8)
  # Replicates of a table differ in their grid points, and in their shape
  # where a sparse category is not drawn; grids with a border among their
  # points have fewer cells.
  x <- sample(1:4, 40, TRUE, prob = c(0.45, 0.45, 0.05, 0.05))
  table <- table_grid(x, pmin(x + rpois(40, 1), 4), replicates = 30)
  grids <- c(attr(table, "replicates"),
             list(as.matrix(value_grid(c(0, 0.5, 1), c(0.3, 1), function(u, v) u * v)),
                  as.matrix(empirical_grid(faithful))))
  expect_gt(length(unique(lapply(grids, dim))), 1L)
  together <- association_of_grids(grids)
  margins <- correlation_margins("norm", globalenv())
  latent <- correlation_of_grids(grids, margins)
  for (k in seq_along(grids)) {
    alone <- association_bounds(grids[[k]])
    expect_equal(together$lower[, k], alone[, "lower"], tolerance = 1e-13,
                 label = sprintf("association lower, grid %d", k))
    expect_equal(together$upper[, k], alone[, "upper"], tolerance = 1e-13,
                 label = sprintf("association upper, grid %d", k))
    expect_equal(unname(c(latent$lower[, k], latent$upper[, k])),
                 c(correlation_bounds(grids[[k]])), tolerance = 1e-13,
                 label = sprintf("latent correlation, grid %d", k))
  }
  # A replicate that no copula can take is refused as a grid alone would be.
  broken <- grids
  broken[[3]][1, 1] <- 0.9
  expect_error(association_of_grids(broken), "No copula takes the values|Frechet")
})
