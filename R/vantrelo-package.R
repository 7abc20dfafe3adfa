#' @keywords internal
#' @useDynLib vantrelo, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
