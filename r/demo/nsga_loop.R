# SPDX-License-Identifier: BSD-3-Clause
# An NSGA-style loop on DTLZ2 with three objectives: emoa's simulated binary
# crossover and polynomial mutation make mu children of mu parents, and the mu
# survivors of the 2 mu are chosen by select_survivors, or by
# emoa::nds_cd_selection (non-dominated sorting and crowding distance), from the
# same start. Every 20 generations it prints the IGD of each population (the mean
# distance from points of the true front, the unit sphere's positive orthant, to
# the nearest member; smaller is better) and the time spent selecting so far.
#   demo("nsga_loop", package = "velkor", ask = FALSE)
library(velkor)
if (!requireNamespace("emoa", quietly = TRUE)) stop("this demo needs the package emoa")

objectives <- 3
variables <- 12
mu <- 100
generations <- as.integer(Sys.getenv("VELKOR_DEMO_GENERATIONS", "100"))

# DTLZ2 on rows of X in [0, 1]^variables: one row of objectives per solution.
dtlz2 <- function(X) {
  g <- rowSums((X[, objectives:variables, drop = FALSE] - 0.5)^2)
  F <- matrix(1 + g, nrow(X), objectives)
  for (m in seq_len(objectives)) {
    if (m < objectives) F[, m] <- F[, m] * apply(cos(X[, seq_len(objectives - m), drop = FALSE] * pi / 2), 1, prod)
    if (m > 1) F[, m] <- F[, m] * sin(X[, objectives - m + 1] * pi / 2)
  }
  F
}

# Points of the true front: a simplex lattice of directions, scaled to length 1.
lattice <- as.matrix(expand.grid(a = 0:20, b = 0:20))
lattice <- cbind(lattice, 20 - rowSums(lattice))
lattice <- lattice[lattice[, 3] >= 0, ] / 20
front <- lattice / sqrt(rowSums(lattice^2))
igd <- function(F) {
  d2 <- outer(rowSums(front^2), rowSums(F^2), "+") - 2 * front %*% t(F)
  mean(sqrt(pmax(apply(d2, 1, min), 0)))
}

lower <- rep(0, variables)
upper <- rep(1, variables)
crossover <- emoa::sbx_operator(15, 0.9, lower, upper)
mutation <- emoa::pm_operator(20, 1 / variables, lower, upper)
children <- function(X) {
  out <- matrix(0, mu, variables)
  for (j in seq(1, mu, by = 2)) {
    pair <- crossover(t(X[sample.int(mu, 2), ]))
    out[j, ] <- mutation(pair[, 1])
    out[j + 1, ] <- mutation(pair[, 2])
  }
  out
}

# The survivors' rows of the 2 mu solutions of F, by each method.
methods <- list(
  select_survivors = function(F) select_survivors(F, mu),
  nds_cd_selection = function(F) setdiff(seq_len(nrow(F)), emoa::nds_cd_selection(t(F), nrow(F) - mu))
)

set.seed(1)
start <- matrix(runif(mu * variables), mu, variables)
runs <- lapply(methods, function(m) list(X = start, F = dtlz2(start), seconds = 0))
cat(sprintf("%10s %22s %22s\n", "generation", "IGD (selection ms)", "IGD (selection ms)"))
cat(sprintf("%10s %22s %22s\n", "", names(methods)[1], names(methods)[2]))
for (generation in seq_len(generations)) {
  for (name in names(methods)) {
    r <- runs[[name]]
    Y <- children(r$X)
    X <- rbind(r$X, Y)
    F <- rbind(r$F, dtlz2(Y))
    started <- Sys.time()
    keep <- methods[[name]](F)
    r$seconds <- r$seconds + as.numeric(Sys.time() - started, units = "secs")
    r$X <- X[keep, , drop = FALSE]
    r$F <- F[keep, , drop = FALSE]
    runs[[name]] <- r
  }
  if (generation %% 20 == 0 || generation == generations) {
    cells <- vapply(runs, function(r) sprintf("%.4f (%.1f)", igd(r$F), 1000 * r$seconds), "")
    cat(sprintf("%10d %22s %22s\n", generation, cells[1], cells[2]))
  }
}
