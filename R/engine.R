# One engine for every long loop of the package: future.apply runs the
# elements wherever the user's future::plan() says (sequentially unless the
# user chose otherwise), and progressr signals one step per element, which
# the user sees only after choosing a handler (progressr::handlers()).
#
# Nothing random happens inside `FUN`: every draw is made by the caller, on
# the main process, before the loop, so the numbers do not depend on the plan
# or on how the elements are split between workers.
#
# `FUN` is called as FUN(X[[i]], i, ...); the results come back as a list in
# the order of X. `progress`, a progressor that the caller made, takes the
# steps in place of one of the loop's own (see run_in_rounds()).
run_over <- function(X, FUN, ..., label = NULL, progress = NULL) {
  if (length(X) == 0L) {
    return(list())
  }
  if (is.null(progress)) progress <- progressr::progressor(steps = length(X), label = label)
  future.apply::future_mapply(step_element, X, seq_along(X),
                              MoreArgs = list(step = FUN, progress = progress, ...),
                              SIMPLIFY = FALSE, USE.NAMES = FALSE,
                              future.seed = FALSE,
                              future.packages = "vantrelo")
}

# What each element runs through: the loop's FUN (`step`), then a step of
# progress; a function of the namespace, given both as arguments (a closure
# made for each loop around them, as before, cost a multisession loop about
# 0.15 s more to start, whatever it held).
step_element <- function(element, index, step, progress, ...) {
  # The compiled routines open R's random-number scope (and draw nothing),
  # which on a fresh worker would create a seed where there was none: the
  # state is left as it was found, so future's check of what the loop
  # draws holds.
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  value <- step(element, index, ...)
  restore_seed(seed)
  progress()
  value
}

# A loop over `count` elements whose inputs are drawn at random: in rounds
# of at most `round` elements, prepare(index) makes the inputs of the
# elements `index` on the main process, in order (every draw is made there),
# run_over() runs FUN on them, and keep(index, results) stores the round's
# results where the caller wants them; all rounds under one progressor. Only
# one round's inputs and results are held at a time.
run_in_rounds <- function(count, prepare, FUN, keep, round, label = NULL) {
  if (count == 0) return(invisible())
  progress <- progressr::progressor(steps = count, label = label)
  for (start in seq(1L, count, by = round)) {
    index <- start:min(count, start + round - 1L)
    keep(index, run_over(prepare(index), apply_to, f = FUN, progress = progress))
  }
  invisible()
}

# f of one element; a function of the namespace, so that a worker is sent f
# alone with it.
apply_to <- function(element, k, f) f(element)

# One chunk of replicates bounded at once (see replicate_chunks()).
bound_chunk <- function(chunk, k, all_at_once) all_at_once(chunk$replicates, chunk$index)

# Puts back the random-number state `seed` (NULL: none).
restore_seed <- function(seed) {
  if (is.null(seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

# The number of workers the user's plan has (1 when sequential).
worker_count <- function() {
  max(1L, as.integer(future::nbrOfWorkers()))
}

# The size of the chunks in which `count` elements are handed out: one
# chunk per worker, so that each worker is started once; on one worker, of
# at most 100 elements so that a long run still shows its progress; of at
# least `smallest` so that a chunk stays a vectorised call; `largest` caps
# it where a chunk's memory is the limit (the work of an element: its rows).
# The option `vantrelo.chunk_size` forces a size, for tests of the claim
# that the chunking changes no number.
chunk_size <- function(count, largest = Inf, smallest = 25L) {
  forced <- getOption("vantrelo.chunk_size")
  if (!is.null(forced)) return(as.integer(forced))
  workers <- worker_count()
  size <- if (workers > 1L) ceiling(count / workers) else min(100, count)
  size <- max(smallest, size)
  as.integer(max(1, min(size, largest, count)))
}

# The replicates bounded many at a time: all_at_once(replicates[chunk], chunk)
# for consecutive chunks of replicates (see chunk_size(); `largest` caps a
# chunk), each returning list(lower = , upper = ) with a column per
# replicate of the chunk, bound into one matrix of each. A replicate's ends
# depend on its own grid alone, never on the others of its chunk, so the
# numbers are the same however the replicates are split.
replicate_chunks <- function(replicates, all_at_once, largest = Inf) {
  size <- chunk_size(length(replicates), largest)
  starts <- seq(1L, length(replicates), by = size)
  # Each chunk carries its own replicates, so that a worker is sent those
  # alone.
  chunks <- lapply(starts, function(start) {
    index <- start:min(length(replicates), start + size - 1L)
    list(replicates = replicates[index], index = index)
  })
  ends <- run_over(chunks, bound_chunk, all_at_once = all_at_once, label = "bootstrap replicates")
  if (length(ends) == 1L) return(ends[[1L]][c("lower", "upper")])
  # Each chunk's columns written into one matrix of each, which costs less
  # than binding them (a matrix of many points is hundreds of megabytes).
  rows <- nrow(ends[[1L]]$lower)
  lower <- upper <- matrix(0, rows, length(replicates))
  for (k in seq_along(chunks)) {
    at <- chunks[[k]]$index
    lower[, at] <- ends[[k]]$lower
    upper[, at] <- ends[[k]]$upper
    ends[k] <- list(NULL)
  }
  list(lower = lower, upper = upper)
}
