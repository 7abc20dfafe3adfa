# Runs, on the installed package, the test files named in
# tools/instrumented-tests, or every file when VANTRELO_INSTRUMENT_ALL is
# set; any failure ends with a non-zero status. Called from the package's
# root by tools/run-sanitizers and tools/run-valgrind.
listed <- sub("[[:space:]]*#.*$", "", readLines("tools/instrumented-tests"))
listed <- listed[nzchar(listed)]
missing <- listed[!file.exists(file.path("tests/testthat", listed))]
if (length(missing) > 0L) {
  stop("tools/instrumented-tests names files that are not in tests/testthat: ",
       paste(missing, collapse = ", "))
}
filter <- if (nzchar(Sys.getenv("VANTRELO_INSTRUMENT_ALL"))) NULL else
  paste0("^(", paste(sub("^test-(.*)\\.R$", "\\1", listed), collapse = "|"), ")$")
testthat::test_dir("tests/testthat", filter = filter, package = "vantrelo",
                   load_package = "installed", stop_on_failure = TRUE,
                   reporter = "summary")
