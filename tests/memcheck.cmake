# SPDX-License-Identifier: BSD-3-Clause
# The robustness test binaries under valgrind's memcheck: success paths, every
# rejected input, allocation failures, repeated calls and load/unload cycles, with
# any invalid read or write, use of uninitialised memory, or definite or indirect
# leak failing the test. The loops run in their light form (ROBUSTNESS_LIGHT), and
# the address-space limit tests are left out: a lowered limit would starve valgrind
# itself.
#
# The test binaries replace the global operator new and delete (to watch the module's
# heap blocks and fail chosen allocations); nouserintercepts leaves those in place,
# and memcheck watches the malloc and free calls that they make.
#
# Added only when valgrind is installed, and not in sanitizer builds, whose runtime
# cannot run under valgrind.
find_program(VALGRIND_EXECUTABLE valgrind)
if(NOT VALGRIND_EXECUTABLE)
  message(STATUS "valgrind not found: the memcheck test is left out")
  return()
endif()
if(VELKOR_INSTRUMENTED)
  return()
endif()

foreach(t rejected_inputs_test out_of_memory_test repeated_calls_test fuzz_regressions_test)
  add_test(NAME memcheck_${t}
    COMMAND ${VALGRIND_EXECUTABLE} --tool=memcheck --quiet
            --soname-synonyms=somalloc=nouserintercepts
            --leak-check=full --show-leak-kinds=definite,indirect
            --errors-for-leak-kinds=definite,indirect --error-exitcode=1
            $<TARGET_FILE:velkor_${t}> --gtest_filter=-OutOfMemory.AddressSpaceLimit*)
  set_tests_properties(memcheck_${t} PROPERTIES
    ENVIRONMENT "ROBUSTNESS_LIGHT=1"
    LABELS memcheck
    TIMEOUT 300)
endforeach()
