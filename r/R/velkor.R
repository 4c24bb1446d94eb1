# SPDX-License-Identifier: BSD-3-Clause
# The package's two functions. All checking and all work happen in the C++ layer
# (src/velkor_r.cpp): a call returns the survivors' row numbers, or the problems it
# found, which are raised here as conditions before any work is done; after its
# warnings a call is made again, told that they were given.

select_survivors <- function(F, N, V = NULL) {
  r <- .Call(C_select, F, N, V, FALSE)
  if (is.integer(r)) return(r)
  raise_problems(r, "Velkor", sys.call(), function() .Call(C_select, F, N, V, TRUE))
}

filter_dominated <- function(F, V = NULL) {
  r <- .Call(C_filter, F, V, FALSE)
  if (is.integer(r)) return(r)
  raise_problems(r, "Quastel", sys.call(), function() .Call(C_filter, F, V, TRUE))
}

# The kept workers end with the package's library (R_unload_velkor in the C++ layer).
.onUnload <- function(libpath) library.dynam.unload("velkor", libpath)
