# SPDX-License-Identifier: BSD-3-Clause
# Bad input gives an R error of the class velkor_<reason> (and velkor_error) that
# carries the modules' identifier and begins with their message; the warnings come
# as velkor_<reason> (and velkor_warning) conditions, and the fix each one shows
# is tried by applying it.

F <- rbind(c(1, 4), c(2, 2), c(4, 1))
REAL <- "Input %s must be a real double array."

# Both functions: (F, V), the reason, the message's start, a part of its detail.
population_cases <- list(
  list(list(c(1, 4, 2)), "notMatrix", "Input F must be a 2-D matrix.", "matrix(F, ncol = 1)"),
  list(list(array(0, c(2, 2, 2))), "notMatrix", "Input F must be a 2-D matrix.", "array"),
  list(list(F + 1i), "notRealDouble", sprintf(REAL, "F"), "complex matrix"),
  list(list(matrix("a", 2, 2)), "notRealDouble", sprintf(REAL, "F"), "character matrix"),
  list(list("ab"), "notRealDouble", sprintf(REAL, "F"), "character vector"),
  list(list(list(1, 2)), "notRealDouble", sprintf(REAL, "F"), "a list"),
  list(list(matrix(list(1, 2, 3, 4), 2)), "notRealDouble", sprintf(REAL, "F"), "list matrix"),
  list(list(factor(c("a", "b"))), "notRealDouble", sprintf(REAL, "F"), "factor"),
  list(list(NULL), "notRealDouble", sprintf(REAL, "F"), "NULL"),
  list(list(data.frame(a = 1:2, b = c("x", "y"))), "notRealDouble", sprintf(REAL, "F"),
       "Column 2 (\"b\") of the data frame F is a character vector"),
  list(list(data.frame(a = 1:2, b = factor(c("x", "y")))), "notRealDouble", sprintf(REAL, "F"), "is a factor"),
  list(list(data.frame(a = 1:2, when = as.Date("2026-01-01") + 0:1)), "notRealDouble", sprintf(REAL, "F"),
       "of class Date"),
  list(list(data.frame(a = 1:2, b = I(list(1, 2)))), "notRealDouble", sprintf(REAL, "F"), "Column 2"),
  list(list(F, c(0, 0)), "shortV", "Input V must have at least one value per row of F.", NULL),
  list(list(F, numeric(0)), "shortV", "Input V must have at least one value per row of F.", NULL),
  list(list(F, c(0, 0, 0) + 0i), "notRealDouble", sprintf(REAL, "V"), "complex vector"),
  list(list(F, "abc"), "notRealDouble", sprintf(REAL, "V"), "character vector"),
  list(list(F, list(0, 0, 0)), "notRealDouble", sprintf(REAL, "V"), "a list")
)
BAD_N <- "Input N must be a finite number with 0 <= fix(N) < 2^31."
# select_survivors: N, the reason, the message's start.
count_cases <- list(
  list(NaN, "badN", BAD_N), list(NA, "badN", BAD_N), list(NA_integer_, "badN", BAD_N), list(-1, "badN", BAD_N),
  list(Inf, "badN", BAD_N), list(2^31, "badN", BAD_N), list(numeric(0), "badN", BAD_N), list(c(1, 2), "badN", BAD_N),
  list("2", "notRealDouble", sprintf(REAL, "N")), list(2 + 0i, "notRealDouble", sprintf(REAL, "N")),
  list(NULL, "notRealDouble", sprintf(REAL, "N")), list(list(2), "notRealDouble", sprintf(REAL, "N"))
)

calls <- list(Velkor = function(F, V = NULL) select_survivors(F, 2, V), Quastel = filter_dominated)

expect_velkor_error <- function(expr, module, reason, start, detail = NULL) {
  e <- tryCatch(expr, error = identity)
  expect_s3_class(e, c(paste0("velkor_", reason), "velkor_error", "error", "condition"), exact = TRUE)
  expect_identical(e$identifier, paste0(module, ":", reason))
  expect_true(startsWith(conditionMessage(e), start), label = conditionMessage(e))
  if (!is.null(detail)) expect_true(grepl(detail, conditionMessage(e), fixed = TRUE), label = conditionMessage(e))
}

test_that("both functions refuse bad populations", {
  for (case in population_cases) {
    for (module in names(calls)) {
      expect_velkor_error(do.call(calls[[module]], case[[1]]), module, case[[2]], case[[3]], case[[4]])
    }
  }
})

test_that("select_survivors refuses bad survivor counts", {
  for (case in count_cases) expect_velkor_error(select_survivors(F, case[[1]]), "Velkor", case[[2]], case[[3]])
})

test_that("errors can be caught by their class and name the call", {
  got <- tryCatch(select_survivors(F, 2, c(0, 0)), velkor_shortV = function(e) conditionCall(e))
  expect_identical(got, quote(select_survivors(F, 2, c(0, 0))))
  expect_error(filter_dominated(F, c(0, 0)), class = "velkor_shortV")
})

test_that("inputs at the edges of the checks are taken", {
  expect_identical(select_survivors(matrix(0, 0, 3), 5), integer(0))
  expect_identical(select_survivors(F, 0), integer(0))
  expect_identical(select_survivors(F, -0.7), integer(0))
  expect_identical(select_survivors(F, 2.9), 1:2)
  expect_identical(select_survivors(F, TRUE), 1L)
  expect_identical(select_survivors(F, 10), 1:3)
  expect_identical(select_survivors(matrix(0, 3, 0), 2), 1:2)
  expect_identical(filter_dominated(matrix(0, 0, 2)), integer(0))
  expect_identical(filter_dominated(data.frame(a = numeric(0))), integer(0))
  # A NaN V is infeasible and last; a V longer than n warns, and its first n count.
  expect_warning(expect_identical(select_survivors(F, 3, c(NaN, 0, 1, 99)), c(2L, 3L, 1L)),
                 class = "velkor_vShape")
  expect_identical(filter_dominated(F, c(NaN, 0, 0)), 2:3)
  expect_identical(filter_dominated(F, c(NA, 0, 1e-5)), 2:3)
})

test_that("the shape warnings carry identifiers, and the fixes they show are right", {
  G <- cbind(c(0, 0.7, 0), c(-1, 0, 0))   # constraint values g(x) <= 0, one row per solution
  V <- rowSums(pmax(G, 0))
  wide <- t(rbind(F, F + 1, F + 2))      # 2 x 9: one solution per column
  for (module in names(calls)) {
    call <- calls[[module]]
    want <- call(F, V)
    w <- expect_warning(call(wide, rep(0, 9)), class = "velkor_transposedInput")
    expect_identical(w$identifier, paste0(module, ":transposedInput"))
    hint <- if (module == "Velkor") "select_survivors(t(F), N, V)" else "filter_dominated(t(F), V)"
    expect_true(grepl(hint, conditionMessage(w), fixed = TRUE))
    expect_silent(call(t(wide), rep(0, 9)))
    # (V given, the fix the warning must show, the G that the fix is written for)
    for (shape in list(list(G, "rowSums(pmax(G, 0))", G), list(t(G), "colSums(pmax(G, 0))", t(G)),
                       list(as.data.frame(G), "rowSums(pmax(as.matrix(G), 0))", as.data.frame(G)),
                       list(c(G), "rowSums(pmax(G, 0))", G), list(c(G), "colSums(pmax(G, 0))", t(G)))) {
      w <- expect_warning(call(F, shape[[1]]), class = "velkor_vShape")
      expect_identical(w$identifier, paste0(module, ":vShape"))
      expect_true(grepl(shape[[2]], conditionMessage(w), fixed = TRUE), label = conditionMessage(w))
      fixed <- eval(parse(text = shape[[2]]), list(G = shape[[3]]))
      expect_identical(expect_silent(call(F, fixed)), want)
    }
    expect_silent(call(F, matrix(V, 1)))   # a row or a column of n values is no matrix
    expect_silent(call(F, matrix(V, ncol = 1)))
  }
})

test_that("a warning handler may stop the call or call the package again", {
  G <- cbind(c(0, 0.7, 0), 0)
  expect_error(withCallingHandlers(select_survivors(F, 2, G), warning = function(w) stop("refused")), "refused")
  inner <- NULL
  got <- withCallingHandlers(select_survivors(F, 2, G), velkor_vShape = function(w) {
    inner <<- filter_dominated(F)
    invokeRestart("muffleWarning")
  })
  expect_identical(got, select_survivors(F, 2, rowSums(G)))
  expect_identical(inner, 1:3)
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(select_survivors(F, 2, G))
  expect_identical(select_survivors(F, 2), 1:2)
})

test_that("failed evaluations come last, with one warning that counts them", {
  F2 <- rbind(c(0, 0), c(1, 1), c(2, 2), c(NaN, NaN))
  w <- expect_warning(expect_identical(select_survivors(F2, 2), 1:2), class = "velkor_nanObjective")
  expect_true(startsWith(conditionMessage(w), "1 feasible solution has a NaN objective"))
  expect_warning(expect_identical(select_survivors(F2, 4), 1:4), class = "velkor_nanObjective")
  w <- expect_warning(expect_identical(filter_dominated(F2), 1L), class = "velkor_nanObjective")
  expect_identical(w$identifier, "Quastel:nanObjective")
  # Given a violation, a failed evaluation is only infeasible: no warning.
  expect_silent(expect_identical(select_survivors(F2, 4, c(0, 0, 0, 1)), 1:4))
  # By position, as in the reference's example; NA of any type is a failed evaluation.
  expect_warning(expect_identical(select_survivors(matrix(c(NaN, 1, NaN, 2, NaN)), 4), c(2L, 4L, 1L, 3L)),
                 class = "velkor_nanObjective")
  expect_warning(expect_identical(select_survivors(matrix(c(NA, 1L, 2L)), 3, c(0, 0, 1)), c(2L, 1L, 3L)),
                 class = "velkor_nanObjective")
})
