# SPDX-License-Identifier: BSD-3-Clause
# The package in an R session: Ctrl-C stops a long call within a second and the
# next call is right, the environment's settings change nothing in the results,
# and the worker threads kept between calls end when the package is unloaded.
# The first and the last run in a child Rscript.

# One front of n solutions on fdim objectives, points of a sphere's positive orthant.
one_front <- function(n, fdim, seed) {
  set.seed(seed)
  F <- matrix(runif(n * fdim), ncol = fdim)
  F / sqrt(rowSums(F^2))
}

test_that("Ctrl-C stops a long call within a second, and the next call is right", {
  skip_on_cran()  # it times a child process
  skip_on_os("windows")
  out <- run_r(c(
    "F <- matrix(runif(40000 * 6), ncol = 6); F <- F / sqrt(rowSums(F^2))",
    "small <- matrix(runif(900), 300); want <- select_survivors(small, 100)",
    "started <- Sys.time()",
    "system(sprintf('(sleep 0.5; kill -INT %d)', Sys.getpid()), wait = FALSE)",
    "got <- tryCatch({select_survivors(F, 100); 'finished'}, interrupt = function(e) 'interrupted')",
    "cat(got, as.numeric(Sys.time() - started, units = 'secs'), identical(select_survivors(small, 100), want), '\\n')"),
    env = "VELKOR_NUM_THREADS=1")
  words <- strsplit(out[length(out)], " ")[[1]]
  expect_identical(words[1], "interrupted", label = paste(out, collapse = "\n"))
  expect_lt(as.numeric(words[2]), 0.5 + 1)
  expect_identical(words[3], "TRUE")
  message("Ctrl-C 0.5 s into the call: it ended ", round(as.numeric(words[2]) - 0.5, 3), " s later")
})

test_that("the settings of the environment change no result", {
  F <- one_front(1500, 3, 7)
  V <- ifelse(seq_len(1500) %% 7 == 0, 0.5, 0)
  want <- list(select_survivors(F, 300, V), filter_dominated(F[1:600, ], V[1:600]))
  old <- Sys.getenv(c("VELKOR_NUM_THREADS", "VELKOR_SIMD", "VELKOR_MEMORY_MB"), unset = NA)
  on.exit(for (name in names(old)) {
    if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name]))
  })
  for (settings in list(c(VELKOR_NUM_THREADS = "1"), c(VELKOR_NUM_THREADS = "3"), c(VELKOR_NUM_THREADS = "8"),
                        c(VELKOR_SIMD = "baseline"), c(VELKOR_SIMD = "avx"), c(VELKOR_SIMD = "avx512"),
                        c(VELKOR_MEMORY_MB = "0"), c(VELKOR_NUM_THREADS = "x", VELKOR_MEMORY_MB = "-1"))) {
    do.call(Sys.setenv, as.list(settings))
    got <- list(select_survivors(F, 300, V), filter_dominated(F[1:600, ], V[1:600]))
    expect_identical(got, want, label = paste(names(settings), settings, collapse = " "))
    Sys.unsetenv(names(settings))
  }
})

test_that("the kept worker threads end when the package is unloaded", {
  skip_if_not(dir.exists("/proc/self/task"), "threads are counted in /proc/self/task")
  out <- run_r(c(
    "threads <- function() length(list.files('/proc/self/task'))",
    "before <- threads()",
    "F <- matrix(runif(6000), ncol = 3); F <- F / sqrt(rowSums(F^2))",
    "invisible(select_survivors(F, 500))",
    "kept <- .Call(velkor:::C_kept_threads)",
    "during <- threads()",
    "unloadNamespace('velkor')",
    "cat(kept, during - before, threads() - before, '\\n')"),
    env = "VELKOR_NUM_THREADS=4")
  expect_identical(out[length(out)], "3 3 0 ", label = paste(out, collapse = "\n"))
})
