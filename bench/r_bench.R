# SPDX-License-Identifier: BSD-3-Clause
# The R package's benchmark rows: seconds per call of select_survivors, of the same
# call through the MEX module in Octave (octave-cli, one process, repeated calls,
# measured as bench/python_bench.py measures it), and of emoa::nds_cd_selection
# (non-dominated sorting and crowding distance) choosing the same number of
# survivors on the same population.
#
# Workloads as bench/workloads.h defines them, FDim 3, N = n / 2, all feasible:
# W1 many fronts (F uniform in [0, 1]^3), W2 one front (F on the simplex:
# normalised exponential draws). Drawn here from R's generator with fixed seeds
# (the same distributions, not the C++ benchmark's bits); Octave gets the same
# values through a file.
#
#   Rscript bench/r_bench.R [BUILD_DIR]    (default: build)
#
# Needs velkor installed (R_LIBS naming its library, say) and emoa, and for the
# Octave column BUILD_DIR/octave/Velkor.mex and octave-cli. Prints one Markdown
# table.
library(velkor)

args <- commandArgs(TRUE)
build <- if (length(args) > 0) args[1] else "build"
# This script's folder, which holds the Octave side's timing (octave_per_call.m).
bench <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])))

workload <- function(kind, n, fdim = 3) {
  set.seed(1000 * n + (kind == "W2"))
  if (kind == "W1") return(matrix(runif(n * fdim), n, fdim))
  e <- matrix(-log(1 - runif(n * fdim)), n, fdim)
  e / rowSums(e)
}

# Seconds per call: the best of five rounds, each of as many calls as fit in
# budget / 5 seconds; a first call longer than budget is the measure itself.
per_call <- function(f, budget = 1) {
  started <- Sys.time()
  f()
  once <- as.numeric(Sys.time() - started, units = "secs")
  if (once >= budget) return(once)
  calls <- max(1, min(100000, round(budget / 5 / max(once, 1e-9))))
  best <- once
  for (round in 1:5) {
    started <- Sys.time()
    for (k in seq_len(calls)) f()
    best <- min(best, as.numeric(Sys.time() - started, units = "secs") / calls)
  }
  best
}


# Seconds per call of Velkor(F, X, V, N) (X with no rows, V zeros, as the R call)
# in one octave-cli process, by case name; empty when the Octave module is missing.
octave_times <- function(populations) {
  if (!file.exists(file.path(build, "octave", "Velkor.mex")) || !nzchar(Sys.which("octave-cli"))) return(list())
  folder <- tempfile("r_bench")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  for (name in names(populations)) {
    F <- populations[[name]]
    writeLines(apply(matrix(sprintf("%.17g", F), nrow(F)), 1, paste, collapse = " "), file.path(folder, paste0(name, ".txt")))
  }
  # The Octave side's timing, shared with the Python benchmark.
  script <- sprintf("octave_per_call('%s', {%s});", folder, paste0("'", names(populations), "'", collapse = ", "))
  out <- system2("octave-cli", c("--no-history", "--no-init-file", "--no-site-file", "--quiet", "--path",
                                 shQuote(file.path(build, "octave")), "--path", shQuote(bench), "--eval",
                                 shQuote(script)), stdout = TRUE)
  words <- strsplit(out[nzchar(out)], " ")
  stats::setNames(lapply(words, function(w) as.numeric(w[2])), vapply(words, `[`, "", 1))
}

cases <- expand.grid(kind = c("W1", "W2"), n = c(20, 200, 2000), stringsAsFactors = FALSE)
populations <- stats::setNames(lapply(seq_len(nrow(cases)), function(i) workload(cases$kind[i], cases$n[i])),
                               sprintf("%s_%d", cases$kind, cases$n))
octave <- octave_times(populations)
cat("| n | workload | select_survivors | Velkor in Octave | R / Octave | emoa::nds_cd_selection |",
    "nds_cd_selection / select_survivors |\n")
cat("|---|---|---:|---:|---:|---:|---:|\n")
micro <- function(s) if (s >= 1e-3) sprintf("%.3f ms", s * 1e3) else sprintf("%.2f µs", s * 1e6)
for (i in seq_len(nrow(cases))) {
  name <- names(populations)[i]
  F <- populations[[name]]
  n <- nrow(F)
  N <- n %/% 2
  P <- t(F)  # emoa keeps one column per solution; it returns the n - N to drop
  stopifnot(length(setdiff(seq_len(n), emoa::nds_cd_selection(P, n - N))) == N)
  r <- per_call(function() select_survivors(F, N))
  emoa <- per_call(function() emoa::nds_cd_selection(P, n - N), budget = 2)
  o <- octave[[name]]
  cat(sprintf("| %d | %s | %s | %s | %s | %s | %.1f× |\n", n, cases$kind[i], micro(r),
              if (is.null(o)) "–" else micro(o), if (is.null(o)) "–" else sprintf("%.2f", r / o), micro(emoa),
              emoa / r))
}
cat(sprintf("\nthreads: VELKOR_NUM_THREADS=%s, %d CPUs; R %s; R CMD config CXX17FLAGS: %s\n",
            Sys.getenv("VELKOR_NUM_THREADS", "unset"), parallel::detectCores(), getRversion(),
            paste(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX17FLAGS"), stdout = TRUE),
                  collapse = " ")))
