/* SPDX-License-Identifier: BSD-3-Clause */
/* Linked into every shared object that zig.cmake builds for Linux. When such an
 * object is unloaded (dlclose), this runs the destructors it registered with
 * __cxa_atexit, as the C runtime's crtbeginS.o does for GCC's links; Zig links no
 * crtbeginS.o, and without this a module's static destructors stay registered
 * after it is gone and the process crashes when it exits. */
extern void* __dso_handle;
extern void __cxa_finalize(void* dso) __attribute__((weak));

/* Runs this object's registered destructors; cost: one per destructor. */
static void RunRegisteredDestructors(void) {
  if (__cxa_finalize) __cxa_finalize(&__dso_handle);
}

__attribute__((section(".fini_array"), used)) static void (*const kRunAtUnload)(void) = RunRegisteredDestructors;
