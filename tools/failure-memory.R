# Repeated failures leave nothing behind: equal rounds of failing calls of
# every kind, and the resident memory after one round no higher than after
# the round before it.
#
#   Rscript tools/failure-memory.R [calls-per-kind]
library(vantrelo)

calls <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(calls)) calls <- 5000L

grid <- matrix(c(0.25, 0.5, 0.5, 0.5, 1, 1, 0.5, 1, 1), 3, 3)
u <- runif(1000)
# The R functions turn complex arguments into doubles themselves; a warning
# turned into an error while the routine itself coerces would end the call
# from inside the binding and leave its hold on the arguments behind, so the
# routines are called here only with failures raised by the computation.
upper_routine <- vantrelo:::`_vantrelo_upper_limit_cpp`
failures <- list(
  "coordinate above the grid" = function() lower_limit(c(u, 2), c(u, 0.5), grid),
  "NaN coordinate" = function() upper_limit(c(u, NaN), c(u, 0.5), grid),
  "v shorter than u" = function() lower_limit(u, u[-1], grid),
  "one row" = function() upper_limit(u, u, grid[3, , drop = FALSE]),
  "no columns" = function() lower_limit(u, u, grid[, 0]),
  "no rows" = function() upper_limit(u, u, grid[0, ]),
  "not a matrix" = function() lower_limit(u, u, c(grid)),
  "unaccepted type" = function() upper_limit(u, u, as.data.frame(grid)),
  "unaccepted second argument" = function() lower_limit(u, "a", grid),
  "too long" = function() lower_limit(seq_len(2^32), 0.5, grid),
  "coercion warning as error" = function() {
    old <- options(warn = 2)
    on.exit(options(old))
    upper_limit(u, u + 1i, grid)
  },
  "routine: integer grid, NaN coordinate" = function() {
    .Call(upper_routine, c(u, NaN), c(u, 1), matrix(1L, 3, 3))
  }
)

resident_kb <- function() {
  gc(full = TRUE)
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

# Figures go into storage made before the first round, so that the second
# round finds nothing of the first's bookkeeping.
figures <- matrix(0, 2, 3, dimnames = list(c("resident", "cells"), NULL))
round_of_failures <- function(round) {
  for (fail in failures) {
    for (i in seq_len(calls)) try(fail(), silent = TRUE)
  }
  if (round > 0) {
    figures[2, round] <<- sum(gc()[, 1])
    figures[1, round] <<- resident_kb()
  }
}

# The failures' reports on the error console go nowhere; diverting them once,
# rather than capturing each, keeps R's own bookkeeping out of the figures.
quiet <- file(nullfile(), open = "wt")
sink(quiet, type = "message")
# Two first rounds bring R's heap and caches to their working size.
round_of_failures(0)
round_of_failures(0)
round_of_failures(1)
round_of_failures(2)
round_of_failures(3)
sink(type = "message")
close(quiet)
for (round in 1:3) {
  cat(sprintf("after round %d: %.0f kB resident, %.0f R cells in use\n", round,
              figures[1, round], figures[2, round]))
}
# A round makes 12 x `calls` failing calls: a leak of even 8 bytes a call
# would grow every round by hundreds of kB. R's heap itself may take a few
# pages more as it grows, whatever the package, and now and then a step of
# a few MB when its allocator maps a new arena (the R cells in use stay the
# same): so a round that grows is allowed when the next one does not, and
# a leak, which grows both, still fails.
allowed_kb <- 128
growth <- diff(figures[1, ])
ok <- any(growth <= allowed_kb)
cat(sprintf("failure memory: %d passed, %d failed\n", ok, !ok))
quit(status = if (ok) 0 else 1)
