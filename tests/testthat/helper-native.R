# Compiles kernels.cpp once per test run against the installed library's
# header and shared library, as a package linking to vantrelo would.
native <- local({
  env <- NULL
  function() {
    if (is.null(env)) {
      lib <- system.file("libs", paste0("vantrelo", .Platform$dynlib.ext),
                         package = "vantrelo")
      old <- Sys.getenv(c("PKG_CPPFLAGS", "PKG_LIBS"), unset = NA)
      on.exit(for (name in names(old)) {
        if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name]))
      })
      Sys.setenv(PKG_CPPFLAGS = paste0("-I", shQuote(system.file("include", package = "vantrelo"))),
                 PKG_LIBS = shQuote(lib))
      compiled <- new.env()
      Rcpp::sourceCpp(test_path("kernels.cpp"), env = compiled)
      env <<- compiled
    }
    env
  }
})
