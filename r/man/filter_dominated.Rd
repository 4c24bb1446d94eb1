% SPDX-License-Identifier: BSD-3-Clause
\name{filter_dominated}
\alias{filter_dominated}
\title{The Feasible Solutions That Survive One Dominance Pass}
\description{
  Returns the row numbers of the feasible solutions that no other removes in one
  pairwise dominance pass, in ascending order. The results are those of the
  \code{Quastel} module for MATLAB and GNU Octave and of the Python package's
  \code{velkor.filter_dominated}, bit for bit.
}
\usage{
filter_dominated(F, V = NULL)
}
\arguments{
  \item{F}{the objective values, smaller is better in every one: a numeric,
    integer or logical matrix, or a data frame of such columns, with one row
    per solution.}
  \item{V}{the constraint violation of each solution: at most 1e-5 counts as
    feasible here (the bound included, unlike \code{\link{select_survivors}}),
    \code{NaN} or \code{NA} as infeasible (with a warning). At least \code{n} values, the first
    \code{n} in storage order used; \code{NULL}: every solution is feasible.}
}
\details{
  Infeasible solutions and failed evaluations (a \code{NaN} or \code{NA}
  objective) are never returned and remove nothing. Each feasible solution j in
  turn, in row order, unless it was removed before its turn, is compared with
  every later solution k still present: k goes when j dominates it, j when k
  dominates j (a dominates b when a <= b + 1e-5 in every objective and a < b in
  at least one), and j's turn runs to its end either way. Where the tolerance
  plays no part, the result is exactly the feasible solutions that no feasible
  solution dominates; where it does, the row order decides (when each
  dominates the other within the tolerance, the earlier survives).

  A call whose feasible solutions hold a \code{NaN} objective warns
  (\code{velkor_nanObjective}) with their count: store failed evaluations as
  \code{Inf} or give them a violation. A call whose first \code{n} values of
  \code{V} hold a \code{NaN} (or \code{NA}), a violation that could not be
  evaluated, warns (\code{velkor_nanViolation}) with their count: such
  solutions are infeasible and never returned; give such a constraint a large
  violation, such as \code{Inf}. When \code{F} has no columns but rows
  (objectives never evaluated), every feasible solution is returned, with the
  warning \code{velkor_noObjectives}.
}
\value{
  An integer vector of the survivors' row numbers (1-based), ascending.
}
\section{Errors and warnings}{
  As for \code{\link{select_survivors}}, with identifiers
  \code{"Quastel:<reason>"}: errors \code{notMatrix}, \code{notRealDouble},
  \code{tooLarge}, \code{shortV}, \code{outOfMemory}, \code{internalError};
  warnings, each at most once, in this order: \code{transposedInput} (with V
  or, without V, for more than 20 columns and more columns than rows),
  \code{vShape}, \code{nanObjective}, \code{nanViolation},
  \code{noObjectives}. See \link{velkor-package}.
}
\seealso{
  \code{\link{select_survivors}}, \link{velkor-package}.
}
\examples{
# Row 3 (V = 2) and row 5 (V = NaN) are infeasible; row 1 is dominated by row 6.
F <- rbind(c(2, 2), c(1, 3), c(1, 1), c(3, 1), c(2, 3), c(1.5, 1.5))
V <- c(0, 0, 2, 1e-5, NaN, 0)
filter_dominated(F, V)           # 2 4 6
F[filter_dominated(F, V), ]

# Each dominates the other within the tolerance: the first one given survives.
filter_dominated(rbind(c(0, 0.000001), c(0.000001, 0)))   # 1

# A failed evaluation is never returned.
suppressWarnings(filter_dominated(rbind(c(0, 0), c(1, 1), c(NaN, NaN))))   # 1

# The example's row 5 has V = NaN: it warns velkor_nanViolation.
tryCatch(filter_dominated(F, V), velkor_nanViolation = conditionMessage)
}
\keyword{optimize}
