# SPDX-License-Identifier: BSD-3-Clause
# The worked examples of the project's reference (doc/reference.md), with one row
# per solution: the survivors' row numbers are the modules' column numbers.

F10 <- rbind(c(17, 4), c(3, 1), c(0, 0), c(18, 25), c(14, 8), c(5, 20), c(13, 3), c(8, 16), c(1, 12), c(2, 24))
V10 <- c(0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0)
front4 <- cbind(c(0, 3, 6, 9), c(12, 8, 4, 0))

# (F, N, V, the survivors; N NULL for filter_dominated)
examples <- list(
  list(F10, 5, V10, c(7L, 9L, 10L, 1L, 8L)),
  list(F10, 9, V10, c(1L, 4L, 5L, 6L, 7L, 8L, 10L, 9L, 2L)),
  list(F10, 2.9, V10, c(7L, 9L)),
  list(F10, 0, V10, integer(0)),
  list(F10, NULL, V10, c(7L, 9L)),
  list(matrix(1:5), 5, c(2, NaN, 0, 1e-5, -1), c(5L, 3L, 4L, 1L, 2L)),
  list(matrix(1:3), 3, c(1, 1, 0), c(3L, 2L, 1L)),
  list(front4, 2, NULL, c(1L, 4L)),
  list(front4, 3, NULL, 1:3),
  list(cbind(c(0, 3, 3, 9, 12), c(16, 12, 12, 4, 0)), 3, NULL, c(1L, 5L, 4L)),
  list(rbind(c(0, 0), c(1, 1), c(2, 2), c(NaN, NaN)), 2, NULL, 1:2),
  list(rbind(c(0, 0), c(1, 1), c(2, 2), c(NaN, NaN)), NULL, NULL, 1L),
  list(matrix(c(NaN, 1, NaN, 2, NaN)), 4, NULL, c(2L, 4L, 1L, 3L)),
  list(matrix(c(NaN, 1, 2)), 3, c(0, 0, 1), c(2L, 1L, 3L)),
  list(rbind(c(2, 2), c(1, 3), c(1, 1), c(3, 1), c(2, 3), c(1.5, 1.5)), NULL, c(0, 0, 2, 1e-5, NaN, 0), c(2L, 4L, 6L)),
  list(rbind(c(0, 0.000001), c(0.000001, 0)), NULL, NULL, 1L),
  list(rbind(c(0.000001, 0), c(0, 0.000001)), NULL, NULL, 1L),
  list(cbind(c(0, -1, 1), c(0, 0.000008, -0.000005)), NULL, NULL, 2L),
  list(cbind(c(1, 2, 3), c(3, 2, 1)) * 1e-6, NULL, NULL, 1L),
  list(cbind(c(1, 2, 3), c(3, 2, 1)), NULL, NULL, 1:3)
)

test_that("the reference's worked examples give its survivors", {
  for (e in examples) {
    got <- withCallingHandlers(
      if (is.null(e[[2]])) filter_dominated(e[[1]], e[[3]]) else select_survivors(e[[1]], e[[2]], e[[3]]),
      velkor_nanObjective = function(w) invokeRestart("muffleWarning"),
      velkor_nanViolation = function(w) invokeRestart("muffleWarning"))
    expect_identical(got, e[[4]], label = deparse(e[1:3]))
  }
})
