# Tests of R code that calls the compiled routines only through the bound
# functions, and that take long under valgrind and the sanitizers, which
# instrument the compiled code alone: tools/run-valgrind and
# tools/run-sanitizers set VANTRELO_INSTRUMENTED.
skip_if_instrumented <- function() {
  skip_if(nzchar(Sys.getenv("VANTRELO_INSTRUMENTED")),
          "slow R-level test, skipped under instrumentation")
}
