library(testthat)
library(vantrelo)

test_check("vantrelo")
