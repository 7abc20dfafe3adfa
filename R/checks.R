# The one home of the package's argument checks. Each checker takes the
# argument's name as the user wrote it (`arg`) and raises its error with
# abort(), from the call of the function the user called, so that an error
# never names an internal helper or one of its arguments.

# The call of the package's function that the user called: the outermost
# frame running a function of this package (a wrapper of the user's own is
# not one). NULL when there is none.
user_call <- function() {
  namespace <- topenv(environment(user_call))
  for (i in seq_len(sys.nframe() - 1L)) {
    env <- environment(sys.function(i))
    if (!is.null(env) && identical(topenv(env), namespace)) return(named_call(sys.call(i), i))
  }
  NULL
}

# A call as the user would have written it. do.call() puts the function and
# the values of its arguments in the call, and the error would print them
# all: such a call is named by its function alone.
named_call <- function(call, frame) {
  if (is.symbol(call[[1L]]) || is.call(call[[1L]])) return(call)
  namespace <- topenv(environment(user_call))
  f <- sys.function(frame)
  for (name in getNamespaceExports(namespace)) {
    if (identical(get(name, envir = namespace), f)) return(call(name))
  }
  NULL
}

# Every condition of the package inherits one parent class, "vantrelo_error"
# or "vantrelo_warning", with a subclass per kind, so that callers can catch
# a kind and tests can match it without depending on a message's wording.
# The kinds of error:
#   argument  an argument of the wrong type, length, range or choice
#   data      data that cannot be read as asked (missing values, an
#             unordered factor, a single-valued column)
#   grid      a layout that is no value grid, or values that no copula takes
#             (for a known set, with the class "vantrelo_error_no_copula")
#   margin    a margin that cannot be evaluated or is no distribution
#   solver    a linear program that the solver cannot solve
#   too_long  an argument longer than the compiled code can count
condition_classes <- function(kind, type, class = NULL) {
  c(class, paste0("vantrelo_", type, "_", kind), paste0("vantrelo_", type))
}

# A call that named its grid `grid`, as the generics' first argument was
# once called, made again with it as `x`.
with_grid_as_x <- function(call, env) {
  names(call)[names(call) == "grid"] <- "x"
  eval(call, env)
}

# Raises an error of the given kind from the user's call. `class` adds more
# specific classes in front of the kind's.
abort <- function(message, kind = "argument", class = NULL, call = user_call()) {
  stop(errorCondition(message, class = condition_classes(kind, "error", class),
                      call = call))
}

# Signals a warning of the given kind from the user's call (kinds: those of
# the errors, and "replicates" for too few bootstrap replicates, "ties" for a
# grid whose values inside tie blocks were used, "deprecated", "estimate"
# for an estimate beside the bounds that another package failed to compute
# or warned about; "margin" with the classes vantrelo_warning_infinite_mean
# for an expected shortfall that a tail's infinite mean makes infinite and
# vantrelo_warning_unseen_tails for one from a sample grid's own margins).
warn <- function(message, kind, class = NULL, call = user_call()) {
  warning(warningCondition(message, class = condition_classes(kind, "warning", class),
                           call = call))
}

# The expression the user wrote for argument `arg` of the call, or NULL
# when it cannot be told.
user_argument <- function(arg, call = user_call()) {
  if (is.null(call)) return(NULL)
  # The function by its name, or by vantrelo::name.
  fun <- tryCatch(eval(call[[1L]], topenv(environment(user_call))), error = function(e) NULL)
  matched <- if (is.function(fun) && !is.primitive(fun)) {
    tryCatch(match.call(fun, call), error = function(e) NULL)
  }
  if (is.null(matched)) return(NULL)
  # The measures' generics take their grid as `x`.
  if (identical(arg, "grid") && is.null(matched[[arg]])) matched[["x"]] else matched[[arg]]
}

# The same as short text, or `fallback` when there is none or it is long.
user_expression <- function(arg, call = user_call(), fallback = arg) {
  expr <- user_argument(arg, call)
  if (is.null(expr) || is.call(expr) && length(all.names(expr)) > 6L) return(fallback)
  paste(deparse(expr, width.cutoff = 60L), collapse = " ")
}

# The error for two margins given as the columns of one matrix or data
# frame: the list of two they should be, written from what the user wrote
# (cbind(x, y) becomes list(x, y)).
two_column_margins <- function(arg) {
  expr <- user_argument(arg)
  written <- user_expression(arg, fallback = arg)
  fix <- if (is.call(expr) && as.character(expr[[1L]])[1L] %in% c("cbind", "data.frame") &&
               length(expr) == 3L) {
    expr[[1L]] <- as.name("list")
    paste(deparse(expr, width.cutoff = 60L), collapse = " ")
  } else {
    sprintf("list(%s[, 1], %s[, 2])", written, written)
  }
  abort(sprintf(paste0("`%s` must be one margin or a list of two, not the two columns ",
                       "of one table; give the two samples as %s."), arg, fix))
}

# Counts of the compiled code are unsigned 32-bit integers.
max_count <- 2^32 - 1

# Refuses an argument with more elements than the compiled code can count,
# rather than letting it be read as a shorter one. length() of a compact
# sequence allocates nothing.
check_count <- function(x, arg, call) {
  n <- if (is.object(x)) length(unclass(x)) else length(x)
  if (n > max_count) {
    msg <- sprintf("`%s` has %s elements, more than the %s that can be counted.",
                   arg, format(n, scientific = FALSE),
                   format(max_count, scientific = FALSE))
    abort(msg, kind = "too_long", class = "vantrelo_too_long", call = call)
  }
}

check_counts <- function(u, v, grid, call = sys.call(-1)) {
  check_count(u, "u", call)
  check_count(v, "v", call)
  check_count(grid, "grid", call)
}

# A complex argument becomes double here rather than in the compiled code, so
# that its coercion warning, turned into an error by options(warn = 2), is
# raised in R and not from inside C++ frames, whose clean-up it would skip.
# storage.mode<- keeps the attributes, as the compiled coercion does.
without_complex <- function(x) {
  if (is.complex(x)) storage.mode(x) <- "double"
  x
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort(sprintf("`%s` must be TRUE or FALSE. It is %s.", arg, describe_value(x)))
  }
}

# A single number for which `ok` holds; the error says it must be `expected`.
check_scalar <- function(x, arg, expected, ok = function(x) TRUE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !ok(x)) {
    abort(sprintf("`%s` must be %s. It is %s.", arg, expected, describe_value(x)))
  }
}

check_number <- function(x, arg) check_scalar(x, arg, "a single number")

# What a value is, for an error saying what it should have been: its class
# when it has one (a Date is no number even though its type is double).
describe_type <- function(x) {
  if (is.data.frame(x)) return("a data frame")
  if (is.factor(x)) return("a factor")
  if (is.object(x)) return(sprintf("an object of class \"%s\"", class(x)[1L]))
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  paste("of type", typeof(x))
}

# A short description of a value that should have been a single one: the
# value itself when it is short, else its type and length.
describe_value <- function(x) {
  if ((is.numeric(x) || is.logical(x) || is.character(x)) && !is.object(x) &&
      length(x) == 1L) {
    return(if (is.character(x)) encodeString(x, quote = "\"") else format(x))
  }
  if (is.atomic(x) && !is.object(x) && length(x) != 1L) {
    return(sprintf("%s of length %d", if (is.numeric(x)) "a numeric vector" else
      paste("a vector of type", typeof(x)), length(x)))
  }
  sub("^of type ", "", describe_type(x))
}

# One of `choices`, as match.arg() chooses it (the first when the argument
# is left at its default, an unambiguous abbreviation otherwise), with an
# error that names the argument and the choices.
check_choice <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[1L])
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    found <- pmatch(x, choices)
    if (!is.na(found)) return(choices[found])
  }
  quoted <- encodeString(choices, quote = "\"")
  listed <- if (length(quoted) == 2L) paste(quoted, collapse = " or ") else
    paste0(paste(quoted[-length(quoted)], collapse = ", "), " or ", quoted[length(quoted)])
  abort(sprintf("`%s` must be %s, not %s.", arg, listed, describe_value(x)))
}

# What to add to the error for a value that is not numeric: dates and times
# are numbers underneath, so the error says how to use them as such.
numbers_hint <- function(x, arg) {
  if (!inherits(x, c("Date", "POSIXt", "difftime"))) return("")
  sprintf("; as.numeric(%s) gives its values as numbers, in time order",
          user_expression(arg))
}

# Evaluates a call of a user's function, naming the function (`what`, as
# the error's subject) and what it was called on when it fails; `kind` is
# that of the error ("margin" for a margin's functions).
failing_as <- function(call, what, on = "", kind = "argument") {
  tryCatch(call, error = function(e) {
    abort(sprintf("%s failed%s: %s", what, on, conditionMessage(e)), kind = kind)
  })
}

# Levels or probabilities: a non-empty numeric vector strictly between 0
# and `below` (1, or 1/2 for the tail probabilities of a grid's points).
check_levels <- function(x, arg = "alpha", below = 1, what = "levels") {
  if (!is.numeric(x) || length(x) == 0L || anyNA(x) || any(x <= 0 | x >= below)) {
    abort(sprintf("`%s` must be a non-empty numeric vector of %s strictly between 0 and %s.",
                  arg, what, if (below == 0.5) "1/2" else format(below)))
  }
}

# A relative tolerance: a number strictly between 0 and 1, and at least
# `smallest` where a computation cannot resolve less (see smallest_tol).
check_tolerance <- function(tol, arg = "tol", smallest = 0) {
  if (is.numeric(tol) && length(tol) == 1L && !is.na(tol) && tol > 0 && tol < smallest) {
    abort(sprintf(paste0("`%s` must be at least %s, the smallest relative width of a ",
                         "bracket that doubles resolve, not %s."),
                  arg, format(smallest, digits = 3), format(tol, digits = 3)))
  }
  check_scalar(tol, arg, "a single number strictly between 0 and 1",
               function(tol) tol > 0 && tol < 1)
}

# A bracket cannot be narrower than two neighbouring doubles, whose
# distance is at most one unit in the last place of the larger, so a
# relative width below 2^-51 would never be reached.
smallest_tol <- 2 * .Machine$double.eps

# A one-column matrix counts as a vector, as in cor().
check_vector <- function(x, message) {
  if (is.data.frame(x) || (!is.null(dim(x)) && (length(dim(x)) != 2L || ncol(x) != 1L))) {
    abort(message)
  }
}

# The grid forms take no argument of the data-frame forms: a grid brings
# its own replicates and grid points.
data_only <- function(...) {
  dots <- list(...)
  if (length(dots) == 0L) return(invisible())
  extra <- names(dots)
  if (is.null(extra) || any(extra == "")) {
    abort("A value grid takes `margins`, `level` and `interval`, and no further unnamed argument.")
  }
  abort(sprintf(paste0("`%s` is for a data frame of several variables; a grid ",
                       "brings its own replicates."), extra[1L]))
}
