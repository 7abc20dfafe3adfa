# The confidence band of the path view of plot_bounds(), whose help page
# describes it.

# The confidence band's colours: a fill darker than the band between the
# bounds, so that the two differ in grey scale as well as in colour, and a
# dash-dotted edge that shows where the band ends in any rendering.
path_confidence_colours <- c(fill = "#f2c279", line = "#a05a00")

# Which band `drawn` carries: the interval for the points ("ci"), the
# confidence set for the set ("cs"), or none (NULL).
path_band <- function(drawn) {
  if (!is.null(drawn$ci_lower)) "ci" else if (!is.null(drawn$cs_lower)) "cs"
}

# Shades the confidence band outside the band between the bounds and draws
# its edges, when `drawn` has one; its entry is in the plot's legend.
draw_path_confidence <- function(drawn, col = path_confidence_colours) {
  prefix <- path_band(drawn)
  if (is.null(prefix)) return(invisible(NULL))
  band <- drawn[paste0(prefix, c("_lower", "_upper"))]
  t <- drawn$t
  graphics::polygon(c(t, rev(t)), c(band[[1L]], rev(drawn$lower)), col = col[["fill"]],
                    border = NA)
  graphics::polygon(c(t, rev(t)), c(drawn$upper, rev(band[[2L]])), col = col[["fill"]],
                    border = NA)
  graphics::lines(t, band[[1L]], col = col[["line"]], lty = 4)
  graphics::lines(t, band[[2L]], col = col[["line"]], lty = 4)
  invisible(NULL)
}
