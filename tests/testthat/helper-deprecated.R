# The tests written for the names that the fronts replace still call them,
# where the old name is not the point: their deprecation warnings are
# silenced here, and test-fronts.R checks that each warns.
options(vantrelo.warn_deprecated = FALSE)

# A result's numbers and their labels, without the class and attributes
# that say what it bounds: the form the retired names returned.
bare <- function(x) unclass(x)[, , drop = FALSE]
