# SPDX-License-Identifier: BSD-3-Clause
# Errors and warnings as R conditions. The C++ layer reports each problem as
# (kind, reason, message); its condition has the classes velkor_<reason> and
# velkor_error or velkor_warning, and carries the identifier that the MATLAB,
# Octave and Python hosts give the same problem, "<Module>:<reason>" (Velkor for
# select_survivors, Quastel for filter_dominated).

velkor_condition <- function(problem, module, call) {
  kind <- problem[[1L]]
  reason <- problem[[2L]]
  structure(class = c(paste0("velkor_", reason), paste0("velkor_", kind), kind, "condition"),
            list(message = problem[[3L]], call = call, identifier = paste0(module, ":", reason)))
}

# Raises the problems in order: an error stops the call; warnings are given (a
# handler may turn one into an error, which ends the call there), and then the
# call runs through again(), whose problems can only be errors.
raise_problems <- function(problems, module, call, again) {
  for (problem in problems) {
    condition <- velkor_condition(problem, module, call)
    if (problem[[1L]] == "error") stop(condition)
    warning(condition)
  }
  r <- again()
  if (is.integer(r)) return(r)
  raise_problems(r, module, call, NULL)
}
