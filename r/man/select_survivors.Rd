% SPDX-License-Identifier: BSD-3-Clause
\name{select_survivors}
\alias{select_survivors}
\title{Survivor Selection: Feasible First, Then by Front, Thinned by Density}
\description{
  Keeps \code{N} of the \code{n} solutions of a population and returns their row
  numbers, best first: feasible solutions first, then by non-dominated front
  under an absolute tolerance of 1e-5, the front at the cut thinned where it is
  most crowded. The results are those of the \code{Velkor} module for MATLAB and
  GNU Octave and of the Python package's \code{velkor.select}, bit for bit.
}
\usage{
select_survivors(F, N, V = NULL)
}
\arguments{
  \item{F}{the objective values, smaller is better in every one: a numeric,
    integer or logical matrix, or a data frame of such columns, with one row
    per solution (\code{n} rows, one column per objective).}
  \item{N}{the number of survivors wanted: one number, truncated toward zero as
    \code{as.integer} does (2.9 gives 2, -0.7 gives 0), which must then lie in
    0 to \eqn{2^{31} - 1}. At most \code{n} come back.}
  \item{V}{the constraint violation of each solution: below 1e-5 counts as
    feasible, \code{NaN} or \code{NA} as infeasible (with a warning). A numeric, integer or
    logical vector of at least \code{n} values; the first \code{n} in storage
    order are used. \code{NULL}: every solution is feasible. For constraints
    \eqn{g(x) \le 0} held one row per solution in a matrix \code{G},
    \code{V = rowSums(pmax(G, 0))}.}
}
\details{
  Solution a \emph{dominates} b when a <= b + 1e-5 in every objective and
  a < b in at least one. The tolerance is absolute: scale objectives whose
  meaningful differences are near 1e-5 before the call.

  \enumerate{
    \item \emph{Feasibility order.} All solutions are ordered by \code{V},
      smallest first, \code{NaN} last, by an exchange sort (equal \code{V} need
      not keep their input order).
    \item \emph{Enough places.} When at most \code{S = min(N, n)} solutions are
      feasible, the result is the first \code{S} of that order: every feasible
      solution, then the least infeasible ones.
    \item \emph{Too few places.} Otherwise only feasible solutions survive. They
      are sorted into fronts, best first; each front takes the solutions that
      the fewest remaining ones dominate (so the cycles that the tolerance can
      make are settled). Fronts that fit are kept whole. The front at the cut
      loses its densest member, one at a time, until it fits; the density of a
      member is the sum of its inverse distances to the other members left
      (each capped at 1e10), the earlier of equals going first.
    \item \emph{Cuts by position.} When the front at the cut reaches exactly one
      place past it, or when exactly one of its places is left, density plays
      no part: the members past the cut, in the order the front sorting left,
      are dropped.
  }

  \emph{Failed evaluations.} A feasible solution with a \code{NaN} (or
  \code{NA}) objective ranks behind every other feasible one. With enough
  places it comes after them; otherwise the failed evaluations form one front
  of their own after the last and are cut by position. The call warns
  (\code{velkor_nanObjective}) with their count. Store failed evaluations as
  \code{Inf}, which a finite solution dominates, or give them a violation.

  \emph{Unknown violations.} A \code{NaN} (or \code{NA}) among the first
  \code{n} values of \code{V} is a violation that could not be evaluated: the
  solution counts as infeasible and comes after every other solution. The call
  warns (\code{velkor_nanViolation}) with their count; every \code{V} \code{NaN}
  gives the first \code{N} rows in input order. Give such a constraint a large
  violation, such as \code{Inf}.

  \emph{No objectives.} When \code{F} has no columns but \code{n > 0} rows
  (objectives never evaluated), no solution is better than another: the
  feasible solutions come first, but which of them survive is left to the
  order of the rules alone (every member of the one front is as dense as
  another). The
  call warns (\code{velkor_noObjectives}).

  The rules in full, every order stated exactly, are in the project's
  \file{doc/reference.md} (with MATLAB's layout of one column per solution).
}
\value{
  An integer vector of the survivors' row numbers (1-based), best first: front
  by front, the thinned front's survivors last (in case 2, by \code{V}). Its
  length is \code{min(trunc(N), n)}. \code{F[idx, ]}, \code{X[idx, ]} and
  \code{V[idx]} give the survivors' rows of any data kept beside \code{F}.
}
\section{Errors and warnings}{
  Errors have the classes \code{velkor_<reason>}, \code{velkor_error},
  \code{error} and \code{condition}, warnings \code{velkor_<reason>},
  \code{velkor_warning}, \code{warning} and \code{condition}. Each carries
  \code{identifier}, \code{"Velkor:<reason>"}, the identifier that the MATLAB,
  Octave and Python hosts give. Errors: \code{notMatrix} (F is no matrix or data
  frame), \code{notRealDouble} (F, V or N not numbers: complex, character,
  list, factor or classed columns), \code{tooLarge}, \code{shortV},
  \code{badN}, \code{outOfMemory}, \code{internalError}. Warnings, given before
  the work, each at most once, in this order: \code{transposedInput} (F has
  more columns than rows and V one value per column, or without V more than 20
  columns, more than a population has objectives: one solution per column, as
  \code{t(F)} would fix; 15 objectives of 10 solutions give no warning),
  \code{vShape} (V is a matrix or longer than n), \code{nanObjective},
  \code{nanViolation} (some of the first n values of V are \code{NaN}),
  \code{noObjectives} (F has no columns but rows). See \link{velkor-package}.
}
\seealso{
  \code{\link{filter_dominated}}; \link{velkor-package} for the settings,
  threads and Ctrl-C.
}
\examples{
# Ten solutions, two objectives, one row each; eight are feasible (V < 1e-5).
F <- rbind(c(17, 4), c(3, 1), c(0, 0), c(18, 25), c(14, 8),
           c(5, 20), c(13, 3), c(8, 16), c(1, 12), c(2, 24))
V <- c(0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0)
select_survivors(F, 5, V)        # 7 9 10 1 8
select_survivors(F, 9, V)        # every feasible one by V, then the least infeasible
select_survivors(F, 2.9, V)      # N is truncated: 7 9
F[select_survivors(F, 5, V), ]   # the survivors' rows

# A data frame with one row per solution, constraints g(x) <= 0 as columns.
pop <- data.frame(f1 = F[, 1], f2 = F[, 2], g1 = V, g2 = 0)
select_survivors(pop[, c("f1", "f2")], 5, rowSums(pmax(as.matrix(pop[, c("g1", "g2")]), 0)))

# Four solutions on one front: the densest go, or by position one past the cut.
front <- cbind(c(0, 3, 6, 9), c(12, 8, 4, 0))
select_survivors(front, 2)       # 1 4
select_survivors(front, 3)       # 1 2 3

# A failed evaluation stored as NaN comes last, with a warning.
withCallingHandlers(
  select_survivors(cbind(c(NaN, 1, NaN, 2, NaN)), 4),   # 2 4 1 3: by position
  velkor_nanObjective = function(w) invokeRestart("muffleWarning"))

# A violation that could not be evaluated (NaN) is infeasible: last, with a warning.
withCallingHandlers(
  select_survivors(front, 4, c(0, NaN, 0, 0)),          # row 2 last
  velkor_nanViolation = function(w) invokeRestart("muffleWarning"))

# Errors can be caught by their class.
tryCatch(select_survivors(F, 5, V[1:3]),
         velkor_shortV = function(e) e$identifier)   # "Velkor:shortV"
}
\keyword{optimize}
