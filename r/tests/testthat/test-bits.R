# SPDX-License-Identifier: BSD-3-Clause
# The package gives the MEX modules' bits: the digest of the digest calls (the
# modules' own, and the value committed with the project's digest test when
# VELKOR_EXPECTED_DIGEST names it) and the modules' outcomes on the differential
# populations, case by case; and the same survivors whatever R types hold F and V.

test_that("the digest is the modules' digest", {
  cases <- module_cases("digest")
  modules <- lapply(cases, function(c) list(sizes = c$sizes, F2 = c$F2, X2 = c$X2, V2 = c$V2))
  got <- hash_outcomes(lapply(cases, package_outcome))
  expect_identical(got, hash_outcomes(modules))
  expected <- Sys.getenv("VELKOR_EXPECTED_DIGEST")
  if (nzchar(expected)) expect_identical(got, expected)
  message("digest ", got)
})

for (mode in c("digest", "differential")) {
  test_that(sprintf("every %s case gives the modules' outcome bit for bit", mode), {
    cases <- module_cases(mode)
    expect_gte(length(cases), 720)
    differing <- character()
    for (number in seq_along(cases)) {
      case <- cases[[number]]
      got <- package_outcome(case)
      same <- !case$failed && identical(got$sizes, case$sizes) && identical(bits(got$F2), bits(case$F2)) &&
        identical(bits(got$X2), bits(case$X2)) && identical(bits(got$V2), bits(case$V2))
      if (!same) {
        differing <- c(differing, sprintf("case %d (%s, n=%d, FDim=%d, N=%g)", number,
                                          if (case$module == 1) "Velkor" else "Quastel", case$n, case$fdim, case$N))
      }
    }
    expect_identical(differing, character())
  })
}

test_that("R's types and layouts of the same population give the same survivors", {
  set.seed(5)
  F <- matrix(sample(0:5, 360, replace = TRUE), ncol = 3) + 0
  V <- ifelse(runif(120) < 0.2, runif(120), 0)
  want <- select_survivors(F, 50, V)
  wantFiltered <- filter_dominated(F, V)
  storage.mode(F) <- "integer"
  frame <- data.frame(a = F[, 1], b = as.numeric(F[, 2]), c = I(F[, 3]))
  for (same in list(F, frame, as.data.frame(F), F[rep(seq_len(120), each = 1), ])) {
    expect_identical(select_survivors(same, 50, V), want)
    expect_identical(filter_dominated(same, V), wantFiltered)
  }
  expect_identical(select_survivors(F, 50.9, V), want)
  expect_identical(select_survivors(F, 50L, matrix(V, ncol = 1)), want)
  expect_identical(select_survivors(F, 50, as.data.frame(V)), want)
  infeasible <- V > 0.5
  expect_identical(select_survivors(F, 50, infeasible), select_survivors(F, 50, infeasible + 0))
  high <- F > 2
  expect_identical(select_survivors(high, 50), select_survivors(high + 0, 50))
  expect_identical(filter_dominated(high, infeasible), filter_dominated(high + 0, infeasible + 0))
})
