# SPDX-License-Identifier: BSD-3-Clause
# Bad input gives an R error of the class velkor_<reason> (and velkor_error) that
# carries the modules' identifier and begins with their message; the warnings come
# as velkor_<reason> (and velkor_warning) conditions, one of each at most, for the
# mistakes that would otherwise pass unnoticed, and the fix each one shows is
# tried by applying it.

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

# The value of expr and the reasons of the warnings it gave, in order (muffled).
warned <- function(expr) {
  reasons <- character()
  value <- withCallingHandlers(expr, velkor_warning = function(w) {
    reasons <<- c(reasons, sub(".*:", "", w$identifier))
    invokeRestart("muffleWarning")
  })
  list(value, reasons)
}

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
  expect_warning(expect_identical(select_survivors(matrix(0, 3, 0), 2), 1:2), class = "velkor_noObjectives")
  expect_identical(filter_dominated(matrix(0, 0, 2)), integer(0))
  expect_identical(filter_dominated(data.frame(a = numeric(0))), integer(0))
  # A NaN V is infeasible and last; a V longer than n warns, and its first n count.
  expect_identical(warned(select_survivors(F, 3, c(NaN, 0, 1, 99))), list(c(2L, 3L, 1L), c("vShape", "nanViolation")))
  expect_identical(warned(filter_dominated(F, c(NaN, 0, 0))), list(2:3, "nanViolation"))
  expect_identical(warned(filter_dominated(F, c(NA, 0, 1e-5))), list(2:3, "nanViolation"))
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
    # A square G fits either layout: the warning shows both sums.
    w <- expect_warning(call(F, cbind(G, 0)), class = "velkor_vShape")
    expect_true(grepl("rowSums(pmax(G, 0))", conditionMessage(w), fixed = TRUE) &&
                grepl("colSums(pmax(G, 0))", conditionMessage(w), fixed = TRUE), label = conditionMessage(w))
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

set.seed(34)
P <- matrix(runif(90), 30)                # 30 solutions of 3 objectives
PV <- ifelse(runif(30) < 0.3, runif(30), 0)
NAN_V <- replace(PV, c(3, 8, 12), NaN)

# Both functions' results on (F, V) with N = 5, and the warnings each gave.
both <- function(F, V = NULL, N = 5) {
  s <- warned(select_survivors(F, N, V))
  f <- warned(filter_dominated(F, V))
  list(results = list(s[[1]], f[[1]]), reasons = list(s[[2]], f[[2]]))
}

# (what the user did, F, V, the reason both functions warn, or NULL)
silent_cases <- list(
  list("F as objectives x solutions, without V", t(P), NULL, "transposedInput"),
  list("a many-objective population, without V", matrix(runif(150), 10), NULL, NULL),
  list("21 columns and fewer rows, without V", matrix(runif(63), 3), NULL, "transposedInput"),
  list("20 columns and fewer rows, without V", matrix(runif(60), 3), NULL, NULL),
  list("some V NaN", P, NAN_V, "nanViolation"),
  list("some V NA, as integers", P, replace(as.integer(PV > 0), 5, NA), "nanViolation"),
  list("every V NaN (a violation that was never computed)", P, rep(NaN, 30), "nanViolation"),
  list("no objectives (unevaluated solutions)", matrix(0, 30, 0), PV, "noObjectives"),
  list("no objectives in a data frame", data.frame(row.names = 1:30), NULL, "noObjectives"),
  list("no objectives and no solutions", matrix(0, 0, 0), NULL, NULL),
  list("an ordinary population", P, PV, NULL)
)

test_that("each mistake that would pass unnoticed warns once, and the warning changes no result", {
  for (case in silent_cases) {
    got <- both(case[[2]], case[[3]])
    want <- if (is.null(case[[4]])) character() else case[[4]]
    expect_identical(got$reasons, list(want, want), label = case[[1]])
    quiet <- suppressWarnings(list(select_survivors(case[[2]], 5, case[[3]]), filter_dominated(case[[2]], case[[3]])))
    expect_identical(got$results, quiet, label = case[[1]])
  }
})

test_that("values that cannot be used follow their rules, and the warnings count them", {
  # A NaN V is infeasible: last in select_survivors, never returned by filter_dominated.
  msg <- tryCatch(select_survivors(P, 30, NAN_V), velkor_nanViolation = conditionMessage)
  expect_true(startsWith(msg, "3 solutions have a NaN violation (V): feasibility cannot be told"))
  got <- both(P, NAN_V, N = 30)$results
  expect_setequal(tail(got[[1]], 3), c(3L, 8L, 12L))
  expect_length(intersect(got[[2]], c(3L, 8L, 12L)), 0)
  w <- tryCatch(filter_dominated(P, NAN_V), warning = identity)
  expect_s3_class(w, c("velkor_nanViolation", "velkor_warning", "warning", "condition"), exact = TRUE)
  expect_identical(w$identifier, "Quastel:nanViolation")
  # Every V NaN: nothing is feasible, and the order is the input's.
  expect_identical(both(P, rep(NaN, 30))$results, list(1:5, integer(0)))
  # Without objectives nothing ranks above anything: feasible first, every feasible one passes.
  empty <- matrix(0, 30, 0)
  feasible <- which(PV < 1e-5)
  got <- both(empty, PV, N = 5)$results
  expect_true(all(got[[1]] %in% feasible))
  expect_identical(got[[2]], which(PV <= 1e-5))
  expect_setequal(head(both(empty, PV, N = 30)$results[[1]], length(feasible)), feasible)
  w <- tryCatch(select_survivors(empty, 5, PV), velkor_noObjectives = identity)
  expect_identical(w$identifier, "Velkor:noObjectives")
  expect_true(startsWith(conditionMessage(w), "F has no objectives for 30 solutions: no solution is better"))
  # Without solutions there is nothing to warn of.
  for (F0 in list(matrix(0, 0, 0), matrix(0, 0, 3))) expect_identical(both(F0)$reasons, list(character(), character()))
  # In the order of every host, each once: vShape, nanObjective, nanViolation.
  F2 <- rbind(c(0, 0), c(NaN, 1), c(1, 1))
  expect_identical(warned(select_survivors(F2, 2, c(0, 0, NaN, 5)))[[2]], c("vShape", "nanObjective", "nanViolation"))
})

test_that("the fix each new warning shows, applied, gives no warning and the right survivors", {
  # Evaluated, the objectives rank: row 1 is dominated by row 2.
  unevaluated <- matrix(0, 3, 0)
  evaluated <- rbind(c(2, 2), c(1, 1), c(3, 0))
  for (module in names(calls)) {
    call <- calls[[module]]
    # The call that transposedInput shows, run as written on the F that warned.
    w <- tryCatch(call(t(P)), velkor_transposedInput = identity)
    shown <- sub(".*, call (.*)\\.$", "\\1", conditionMessage(w))
    expect_identical(shown, if (module == "Velkor") "select_survivors(t(F), N)" else "filter_dominated(t(F))")
    expect_identical(expect_silent(eval(parse(text = shown), list(F = t(P), N = 2))), call(P))
    # A violation that could not be evaluated given as Inf: the same survivors.
    expect_identical(expect_silent(call(P, replace(NAN_V, is.nan(NAN_V), Inf))), suppressWarnings(call(P, NAN_V)))
    expect_warning(call(unevaluated), class = "velkor_noObjectives")
    expect_setequal(expect_silent(call(evaluated)), 2:3)
  }
})
