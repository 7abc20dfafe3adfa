# The package's functions as a graph of who refers to whom, read from the
# parsed source of R/: the loops between files (each set of files that refer
# to one another in a circle, with the references that close it) and the
# functions longer than a limit.
#
#   Rscript tools/file-graph.R [R-directory] [line-limit] [file ...]
#
# With file names (such as grid_layout.R) after the limit, it also prints
# what each of those files refers to in other files, to see a layer's
# footing.
#
# A definition is a top-level assignment in a file of R/ (a function or any
# other object, such as a constant). A reference is a name of a definition
# used inside another one: a call, a function passed as a value
# (lapply(x, check_grid)) or a name given as a string to do.call() or
# match.fun(). A local variable that shares a definition's name counts as a
# reference too, so a reported edge is a place to look, not a verdict.
# It also lists the conditions raised other than through abort() and warn()
# of R/checks.R (stop(), warning(), signalCondition() outside those two),
# and the calls of match.arg(), which the checkers replace.
# Exits with status 1 when it finds a loop, so that it can guard a check.

args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) >= 1L) args[[1L]] else "R"
limit <- if (length(args) >= 2L) as.integer(args[[2L]]) else 60L
shown <- if (length(args) >= 3L) args[-(1:2)] else character()

unquote <- function(x) gsub("^[`'\"]|[`'\"]$", "", x)

# The top-level definitions of one file: name, first and last line, whether
# it is a function, and the parse data of its value.
definitions_of <- function(file) {
  data <- utils::getParseData(parse(file, keep.source = TRUE), includeText = TRUE)
  top <- data[data$parent == 0L & data$token == "expr", ]
  rows <- lapply(top$id, function(id) {
    kids <- data[data$parent == id, ]
    kids <- kids[order(kids$line1, kids$col1), ]
    assign <- which(kids$token %in% c("LEFT_ASSIGN", "EQ_ASSIGN"))
    if (length(assign) != 1L || assign != 2L) return(NULL)
    target <- data[data$parent == kids$id[1L], ]
    name_token <- target[target$token %in% c("SYMBOL", "STR_CONST"), ]
    if (nrow(name_token) != 1L) return(NULL)
    value <- kids[3L, ]
    is_function <- any(data$parent == value$id & data$token == "FUNCTION")
    data.frame(file = basename(file), name = unquote(name_token$text),
               line1 = kids$line1[1L], line2 = value$line2, value_id = value$id,
               is_function = is_function, stringsAsFactors = FALSE)
  })
  list(data = data, definitions = do.call(rbind, rows))
}

# Every parse-data row below `id`.
descendants <- function(data, id) {
  found <- id
  frontier <- id
  while (length(frontier) > 0L) {
    frontier <- data$id[data$parent %in% frontier]
    found <- c(found, frontier)
  }
  data[data$id %in% found, ]
}

# The names that a definition refers to, among `known`.
references_of <- function(data, value_id, known) {
  inside <- descendants(data, value_id)
  symbols <- unquote(inside$text[inside$token %in% c("SYMBOL", "SYMBOL_FUNCTION_CALL")])
  # Names given as strings to the functions that look them up.
  strings <- character()
  calls <- inside[inside$token == "SYMBOL_FUNCTION_CALL" &
                    inside$text %in% c("do.call", "match.fun", "get", "getFunction"), ]
  for (id in calls$parent) {
    call <- data$parent[data$id == id]
    args <- data[data$parent == call & data$token == "expr", ]
    args <- args[order(args$line1, args$col1), ][-1L, , drop = FALSE]
    if (nrow(args) == 0L) next
    first <- data[data$parent == args$id[1L] & data$token == "STR_CONST", ]
    strings <- c(strings, unquote(first$text))
  }
  intersect(unique(c(symbols, strings)), known)
}

files <- sort(list.files(dir, pattern = "\\.[Rr]$", full.names = TRUE))
parsed <- lapply(files, definitions_of)
definitions <- do.call(rbind, lapply(parsed, `[[`, "definitions"))
doubled <- unique(definitions$name[duplicated(definitions$name)])
if (length(doubled) > 0L) {
  cat("Defined more than once (the last file wins):", paste(doubled, collapse = ", "), "\n\n")
}
home <- stats::setNames(definitions$file, definitions$name)

edges <- do.call(rbind, lapply(parsed, function(p) {
  if (is.null(p$definitions)) return(NULL)
  do.call(rbind, lapply(seq_len(nrow(p$definitions)), function(k) {
    d <- p$definitions[k, ]
    to <- setdiff(references_of(p$data, d$value_id, definitions$name), d$name)
    if (length(to) == 0L) return(NULL)
    data.frame(from = d$name, from_file = d$file, to = to, to_file = home[to],
               stringsAsFactors = FALSE, row.names = NULL)
  }))
}))
across <- unique(edges[edges$from_file != edges$to_file, ])

# The strongly connected components of the file graph (Tarjan's algorithm):
# a component of more than one file is a loop.
components <- function(nodes, from, to) {
  index <- low <- stats::setNames(rep(NA_integer_, length(nodes)), nodes)
  on_stack <- stats::setNames(rep(FALSE, length(nodes)), nodes)
  stack <- character()
  counter <- 0L
  found <- list()
  visit <- function(v) {
    counter <<- counter + 1L
    index[v] <<- low[v] <<- counter
    stack <<- c(stack, v)
    on_stack[v] <<- TRUE
    for (w in unique(to[from == v])) {
      if (is.na(index[w])) {
        visit(w)
        low[v] <<- min(low[v], low[w])
      } else if (on_stack[w]) {
        low[v] <<- min(low[v], index[w])
      }
    }
    if (low[v] == index[v]) {
      top <- match(v, stack)
      found[[length(found) + 1L]] <<- stack[top:length(stack)]
      stack <<- stack[seq_len(top - 1L)]
      on_stack[found[[length(found)]]] <<- FALSE
    }
  }
  for (v in nodes) if (is.na(index[v])) visit(v)
  found[lengths(found) > 1L]
}

file_names <- basename(files)
loops <- components(file_names, across$from_file, across$to_file)
cat(sprintf("%d files, %d definitions (%d functions), %d references between files.\n\n",
            length(files), nrow(definitions), sum(definitions$is_function), nrow(across)))
if (length(loops) == 0L) {
  cat("No loops between files.\n")
} else {
  cat(sprintf("%d loop%s between files:\n", length(loops), if (length(loops) > 1L) "s" else ""))
  for (loop in loops) {
    cat("\n  ", paste(sort(loop), collapse = ", "), "\n", sep = "")
    inner <- across[across$from_file %in% loop & across$to_file %in% loop, ]
    inner <- inner[order(inner$from_file, inner$to_file, inner$from), ]
    for (pair in split(inner, paste(inner$from_file, inner$to_file), drop = TRUE)) {
      cat(sprintf("    %s -> %s: %s\n", pair$from_file[1L], pair$to_file[1L],
                  paste(sprintf("%s() -> %s", pair$from, pair$to), collapse = ", ")))
    }
  }
}

long <- definitions[definitions$is_function &
                      definitions$line2 - definitions$line1 + 1L > limit, ]
long$lines <- long$line2 - long$line1 + 1L
long <- long[order(-long$lines), ]
cat(sprintf("\n%d function%s over %d lines:\n", nrow(long), if (nrow(long) == 1L) "" else "s",
            limit))
for (k in seq_len(nrow(long))) {
  cat(sprintf("  %4d  %s (%s:%d)\n", long$lines[k], long$name[k], long$file[k], long$line1[k]))
}
# Calls of the raw condition functions, by file and line, outside the two
# helpers that wrap them.
raw <- do.call(rbind, lapply(seq_along(parsed), function(k) {
  data <- parsed[[k]]$data
  calls <- data[data$token == "SYMBOL_FUNCTION_CALL" &
                  data$text %in% c("stop", "warning", "signalCondition", "match.arg"), ]
  if (nrow(calls) == 0L) return(NULL)
  defs <- parsed[[k]]$definitions
  inside <- vapply(calls$line1, function(line) {
    hit <- defs$name[defs$line1 <= line & defs$line2 >= line]
    if (length(hit) == 0L) "" else hit[1L]
  }, "")
  keep <- !inside %in% c("abort", "warn")
  if (!any(keep)) return(NULL)
  data.frame(file = basename(files[k]), line = calls$line1[keep], call = calls$text[keep],
             inside = inside[keep], stringsAsFactors = FALSE)
}))
cat(sprintf("\n%d condition%s raised, or argument%s matched, outside abort(), warn() and the checkers:\n",
            NROW(raw), if (NROW(raw) == 1L) "" else "s", if (NROW(raw) == 1L) "" else "s"))
for (by_file in if (NROW(raw) > 0L) split(raw, raw$file)) {
  cat(sprintf("  %s (%d): %s\n", by_file$file[1L], nrow(by_file),
              paste(sprintf("%s() at %d", by_file$call, by_file$line), collapse = ", ")))
}

for (file in shown) {
  out <- across[across$from_file == file, ]
  cat(sprintf("\n%s refers to %s\n", file,
              if (nrow(out) == 0L) "no other file" else paste(sort(unique(out$to_file)), collapse = ", ")))
  for (pair in split(out, out$to_file, drop = TRUE)) {
    cat(sprintf("  %s: %s\n", pair$to_file[1L], paste(sort(unique(pair$to)), collapse = ", ")))
  }
}
if (length(loops) > 0L) quit(status = 1L)
