% SPDX-License-Identifier: BSD-3-Clause
\name{velkor-package}
\alias{velkor-package}
\alias{velkor}
\docType{package}
\title{Survivor Selection and Non-Dominated Filtering for Constrained Multi-Objective Optimisation}
\description{
  Two routines for constrained multi-objective evolutionary algorithms, on the
  C++17 core of the \code{Velkor} and \code{Quastel} modules for MATLAB and
  GNU Octave and of the Python package \code{velkor}, with their results bit
  for bit:
  \itemize{
    \item \code{\link{select_survivors}(F, N, V)} keeps \code{N} survivors,
      feasible ones first, then by front, the front at the cut thinned by
      density; best first.
    \item \code{\link{filter_dominated}(F, V)} returns the feasible solutions
      that survive one pairwise dominance pass, in row order.
  }
  Both take one row per solution (a matrix or a data frame, as R keeps data)
  and return row numbers, so the decision values and anything else kept beside
  \code{F} follow by indexing. \code{demo("nsga_loop", package = "velkor")} runs
  an NSGA-style loop with \pkg{emoa}'s operators and prints the IGD and the
  selection time beside \code{emoa::nds_cd_selection}.
}
\section{Conditions}{
  Every error and warning is a condition of the classes \code{velkor_<reason>}
  and \code{velkor_error} (or \code{velkor_warning}), with the element
  \code{identifier}, \code{"Velkor:<reason>"} for \code{select_survivors} and
  \code{"Quastel:<reason>"} for \code{filter_dominated}, as the other hosts
  name them; the message begins with their text. So
  \code{tryCatch(select_survivors(F, N, V), velkor_shortV = function(e) ...)}
  catches one kind, and \code{velkor_error} every kind.
  \tabular{ll}{
    \code{notMatrix} \tab F is not a matrix or data frame (a vector: \code{matrix(F, ncol = 1)}) \cr
    \code{notRealDouble} \tab F, V or N is not numbers (complex, character, list, factor, a classed column) \cr
    \code{tooLarge} \tab F has more than \eqn{2^{31}} values \cr
    \code{shortV} \tab V has fewer values than F has rows \cr
    \code{badN} \tab N is not one finite number with \code{0 <= trunc(N) < 2^31} \cr
    \code{outOfMemory} \tab the working storage cannot be had \cr
    \code{internalError} \tab the core failed for another reason; nothing was kept \cr
  }
  Warnings come before any work, at most one of each, in this order; a handler
  may muffle them, turn them into errors (the call then ends with nothing
  left) or call the package again.
  \tabular{ll}{
    \code{transposedInput} \tab F has more columns than rows and V one value per column, or without V more than 20 columns (more than a population has objectives: 15 objectives of 10 solutions give none): one solution per column, fixed by \code{t(F)} \cr
    \code{vShape} \tab V is a matrix or longer than n: only its first n values count; the fix for constraint values G is \code{rowSums(pmax(G, 0))} (one row per solution) or \code{colSums(pmax(G, 0))} \cr
    \code{nanObjective} \tab feasible solutions hold a \code{NaN} objective (failed evaluations) \cr
    \code{nanViolation} \tab some of the first n values of V are \code{NaN} or \code{NA} (violations that could not be evaluated): infeasible, last in \code{select_survivors}, never returned by \code{filter_dominated} \cr
    \code{noObjectives} \tab F has no columns but rows (objectives never evaluated): \code{select_survivors} keeps feasible ones first, which of them left to the order of the rules alone, \code{filter_dominated} returns every feasible one \cr
  }
}
\section{Settings, threads and Ctrl-C}{
  Three environment variables, read at each call (\code{Sys.setenv} sets them),
  set how the work is done; the results are the same bits whatever they say.
  \code{VELKOR_NUM_THREADS}: the most threads (a positive integer; unset, as
  many as the CPUs the process may run on and the work pays for; set it to 1
  where many R processes run side by side). \code{VELKOR_SIMD}:
  \code{baseline}, \code{avx}, \code{avx512} or \code{neon} (unset: the best
  the processor has). \code{VELKOR_MEMORY_MB}: the working-storage budget in
  megabytes (unset: a quarter of the physical memory; 0: recompute rather than
  store the dominance relation).

  The threads are started by the first call that uses them and kept, asleep,
  between calls; they end when the package is unloaded
  (\code{unloadNamespace("velkor")}) or R exits. R is called on R's own thread
  only.

  Ctrl-C stops a long call within a fraction of a second: the call gives back
  everything it had obtained and R's own interrupt follows, so a handler
  (\code{tryCatch(..., interrupt = )}) sees it as it sees any other, and the
  next call gives its usual result.
}
\keyword{package}
