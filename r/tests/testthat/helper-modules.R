# SPDX-License-Identifier: BSD-3-Clause
# The MEX modules' side of the bit tests: the program module_cases of the
# project's CMake build (build/tests/module_cases), named by VELKOR_MODULE_CASES,
# writes records of module calls with their outcomes and hashes files of outcomes
# (its record layout is in tests/python/module_cases.cpp). Outside the project's
# CI (R CMD check on the tarball alone, as CRAN would run it) there is no such
# program, and the tests that need it are skipped.

module_cases_tool <- function() {
  tool <- Sys.getenv("VELKOR_MODULE_CASES")
  if (!nzchar(tool)) {
    skip("VELKOR_MODULE_CASES is unset: the MEX modules' outcomes come from module_cases of the project's CMake build")
  }
  if (!file.exists(tool)) stop("VELKOR_MODULE_CASES names no file: ", tool)
  tool
}

# The records of module_cases MODE (digest or differential), as a list of cases.
module_cases <- function(mode) {
  path <- tempfile(fileext = ".bin")
  on.exit(unlink(path))
  status <- system2(module_cases_tool(), c(mode, shQuote(path)))
  if (status != 0) stop("module_cases ", mode, " failed")
  read_cases(path)
}

# Records are little-endian 64-bit words, doubles by their bits; every count in
# them fits the word's lower half.
read_cases <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  at <- 0
  take <- function(count) {
    if (count == 0) return(raw())
    out <- bytes[at + seq_len(8 * count)]
    at <<- at + 8 * count
    out
  }
  words <- function(count) readBin(take(count), "integer", 2 * count, size = 4, endian = "little")[c(TRUE, FALSE)]
  reals <- function(count) readBin(take(count), "double", count, size = 8, endian = "little")
  values <- function() reals(words(1))
  cases <- list()
  while (at < length(bytes)) {
    c <- list()
    head <- words(4)
    c$module <- head[1]
    c$fdim <- head[2]
    c$xdim <- head[3]
    c$n <- head[4]
    c$N <- reals(1)
    c$F <- matrix(reals(c$n * c$fdim), nrow = c$n, ncol = c$fdim, byrow = TRUE)
    c$X <- matrix(reals(c$n * c$xdim), nrow = c$n, ncol = c$xdim, byrow = TRUE)
    c$V <- values()
    c$failed <- words(1) != 0
    chars <- words(1)
    c$error <- rawToChar(take((chars + 7) %/% 8)[seq_len(chars)])
    c$sizes <- words(6)
    c$F2 <- values()
    c$X2 <- values()
    c$V2 <- values()
    cases[[length(cases) + 1]] <- c
  }
  cases
}

# The package's result on a case in the modules' outcome layout: the survivors'
# F rows, X rows and V values one solution after another, with the output sizes.
# The records hold populations that warn on purpose (a V longer than n, NaN in F
# or V, F transposed), which are muffled here.
package_outcome <- function(case) {
  idx <- withCallingHandlers(
    if (case$module == 1) select_survivors(case$F, case$N, case$V) else filter_dominated(case$F, case$V),
    velkor_warning = function(w) invokeRestart("muffleWarning"))
  count <- length(idx)
  list(sizes = as.integer(c(case$fdim, count, case$xdim, count, 1, count)),
       F2 = as.vector(t(case$F[idx, , drop = FALSE])),
       X2 = as.vector(t(case$X[idx, , drop = FALSE])),
       V2 = case$V[idx])
}

bits <- function(x) writeBin(as.double(x), raw(), size = 8, endian = "little")

# The hash (as module_cases prints it, "0x..." ) of outcomes, each a list of
# sizes, F2, X2 and V2, written as successful outcomes without an error.
hash_outcomes <- function(outcomes) {
  path <- tempfile(fileext = ".bin")
  on.exit(unlink(path))
  con <- file(path, "wb")
  word <- function(w) writeBin(as.integer(rbind(w, 0L)), con, size = 4, endian = "little")
  for (o in outcomes) {
    word(c(0, 0, o$sizes))
    for (values in list(o$F2, o$X2, o$V2)) {
      word(length(values))
      writeBin(as.double(values), con, size = 8, endian = "little")
    }
  }
  close(con)
  trimws(system2(module_cases_tool(), c("hash", shQuote(path)), stdout = TRUE))
}

# Runs R code in a fresh Rscript that loads this package from the library it was
# loaded from; returns the output lines, with the exit status as an attribute.
run_r <- function(code, env = character(), timeout = 60) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf("library(velkor, lib.loc = %s)", deparse(dirname(find.package("velkor")))), code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2(rscript, c("--vanilla", shQuote(script)), stdout = TRUE, stderr = TRUE,
                                  env = env, timeout = timeout))
  out
}
