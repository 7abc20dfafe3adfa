# Most tests bound the checkerboard copula of tied samples (faithful at its
# deciles) on purpose; the warning that says so is tested where it is the
# point, with the option set back on.
options(vantrelo.warn_ties = FALSE)
