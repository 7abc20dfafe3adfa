# The 25 items of psych::bfi with 1000 bootstrap replicates, through the
# package's loop engine on a few workers: the time of the data-frame form of
# correlation_bounds() under two installed versions, side by side in one run
# (each call in a fresh R process, the versions alternating), and the cost of
# the long form, the print and the polychoric estimates beside the bounds,
# and of a scale's reliability intervals beside the item set's replicates.
# From the repository's top folder:
#   Rscript bench/items.R NEW_LIBRARY OLD_LIBRARY [replicates] [workers] [rounds]
# e.g. Rscript bench/items.R .lib /tmp/old-lib 1000 3 2
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2L) stop("usage: Rscript bench/items.R NEW_LIBRARY OLD_LIBRARY [B] [workers] [rounds]")
libraries <- c(new = normalizePath(args[1]), old = normalizePath(args[2]))
replicates <- if (length(args) >= 3L) as.integer(args[3]) else 1000L
workers <- if (length(args) >= 4L) as.integer(args[4]) else 3L
rounds <- if (length(args) >= 5L) as.integer(args[5]) else 2L

# One timed call in a fresh process with `library` first on the path; the
# categories asked for explicitly, which both versions read alike.
timed <- function(library, call) {
  code <- sprintf(paste(
    ".libPaths(c(%s, .libPaths()))",
    "suppressPackageStartupMessages(library(vantrelo))",
    "items <- psych::bfi[1:25]",
    "future::plan(future::multisession, workers = %d)",
    "invisible(correlation_bounds(items[1:3], replicates = 50, numeric_as = 'categories', na.rm = TRUE))",
    "set.seed(1)",
    "cat(system.time(result <- %s)[['elapsed']], '\\n')",
    sep = "; "), deparse(library), workers, call)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  as.numeric(out[length(out)])
}
call <- sprintf("correlation_bounds(items, replicates = %d, numeric_as = 'categories', na.rm = TRUE)",
                replicates)
seconds <- matrix(NA_real_, rounds, 2L, dimnames = list(NULL, names(libraries)))
for (r in seq_len(rounds)) {
  for (v in names(libraries)) seconds[r, v] <- timed(libraries[[v]], call)
}
cat(sprintf("25 items of psych::bfi, %d replicates, %d workers, %d rounds\n", replicates,
            workers, rounds))
print(seconds)
cat(sprintf("new / old, median of the rounds: %.3f (target <= 1.2)\n",
            median(seconds[, "new"]) / median(seconds[, "old"])))

# What the new version adds beside the replicates, in this process.
.libPaths(c(libraries[["new"]], .libPaths()))
suppressPackageStartupMessages(library(vantrelo))
items <- psych::bfi[1:25]
if ("estimate" %in% names(formals(utils::getS3method("correlation_bounds", "data.frame",
                                                     optional = TRUE)))) {
  bounds <- correlation_bounds(items, na.rm = TRUE)
  extra <- c(long_form = system.time(as.data.frame(bounds))[["elapsed"]],
             print = system.time(utils::capture.output(print(bounds)))[["elapsed"]],
             estimate = system.time(correlation_bounds(items, na.rm = TRUE,
                                                       estimate = TRUE))[["elapsed"]] -
               system.time(correlation_bounds(items, na.rm = TRUE))[["elapsed"]],
             polychoric = system.time(suppressWarnings(
               psych::polychoric(items, smooth = FALSE, global = FALSE)))[["elapsed"]])
  print(round(extra, 2))
  # The estimates pair by pair beside psych's one call on all 25 items,
  # both without forking (each pair's call is one task).
  old <- options(mc.cores = 1L)
  whole <- system.time(suppressWarnings(
    psych::polychoric(items, smooth = FALSE, global = FALSE)))[["elapsed"]]
  options(old)
  cat(sprintf("estimates pair by pair / psych on the whole matrix (mc.cores = 1): %.2f\n",
              extra[["estimate"]] / whole))
}
if (exists("reliability_bounds", asNamespace("vantrelo"))) {
  # A scale's intervals bound its pairs again in every resample: their time
  # beside the item set's own replicates, for the five agreeableness items.
  set.seed(2)
  five <- items[paste0("A", 1:5)]
  own <- system.time(bounds <- correlation_bounds(five, replicates = replicates,
                                                  na.rm = TRUE))[["elapsed"]]
  scale <- system.time(reliability_bounds(bounds))[["elapsed"]]
  cat(sprintf(paste0("reliability_bounds() / correlation_bounds(), 5 items, %d replicates, ",
                     "this process's plan: %.2f\n"), replicates, scale / own))
}
