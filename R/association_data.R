# The data-frame form of association_bounds(): one measure's bounds for
# every pair of columns, as the data-frame form of correlation_bounds()
# gives the latent correlation's.

#' @rdname association_bounds
#' @export
association_bounds.data.frame <- function(x, level = 0.95,
                                          interval = c("points", "set", "none"),
                                          replicates = 0, numeric_as = (1:9) / 10,
                                          na.rm = FALSE, max_categories = 10,
                                          measure = c("spearman_rho", "gini_gamma",
                                                      "blomqvist_beta", "kendall_tau"), ...) {
  refuse_dots(...)
  measure <- check_choice(measure, "measure", c("spearman_rho", "gini_gamma",
                                                "blomqvist_beta", "kendall_tau"))
  bound <- function(grid, sample) {
    with_replicates(grid, function(g, b) association_of_grid(g), level, interval,
                    range = c(-1, 1), all_at_once = function(grids, b) association_of_grids(grids))
  }
  plan <- item_plan(x, replicates, numeric_as, na.rm, max_categories, level, interval)
  set <- bound_item_pairs(plan, bound, measure)
  labels <- c(spearman_rho = "Spearman's rho", gini_gamma = "Gini's gamma",
              blomqvist_beta = "Blomqvist's beta", kendall_tau = "Kendall's tau")
  new_item_set(set, plan, what = paste(labels[[measure]], "of the latent pair's copula"),
               margins = NULL, measure = measure)
}
