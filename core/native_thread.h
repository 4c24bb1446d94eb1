// SPDX-License-Identifier: BSD-3-Clause
// A thread of the system's own with a stack of a chosen size, which std::thread
// cannot give: the kept workers of core/pool.h use small ones, so that many
// threads take little of a limited address space.
//
// POSIX: pthread_create on a stack this class maps itself, with a guard page below
// it, and unmaps after the join (the C library's own stacks can stay mapped in its
// cache after a join); the thread blocks the asynchronous signals (an interrupt, a
// timer, a child's end), so that the host's handlers for them run on the host's
// threads only, and leaves the ones its own faults raise (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT) to the process's handlers, the host's crash
// report or a sanitizer's among them. Windows: _beginthreadex with the size as the reservation;
// the thread holds a reference to the module that contains this code and drops it
// as it exits (FreeLibraryAndExitThread), so that a module unloaded while a thread
// still exists stays mapped until that thread has gone.
#pragma once

#include <cstddef>

namespace velkor {

class NativeThread {
 public:
  using Entry = void (*)(void* argument);

  NativeThread() = default;
  ~NativeThread();  // joins a thread still running
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  // Starts entry(argument) on a new thread whose stack holds stackBytes (rounded up
  // to whole pages; a guard page comes on top). Returns false, and starts nothing,
  // when the system refuses the thread or its stack. Allocates nothing itself; the
  // system's thread start may (glibc's pthread_create callocs the new thread's table
  // of thread-local storage), on the calling thread.
  bool Start(Entry entry, void* argument, std::size_t stackBytes);

  // Waits until the thread has ended and releases its stack. Does nothing when no
  // thread was started or it has been joined already.
  void Join();

 private:
  bool started_ = false;
  void* handle_ = nullptr;  // the pthread_t's bits, or the Windows handle
  void* stack_ = nullptr;   // POSIX: the mapping, guard page included
  std::size_t mapped_ = 0;
  Entry entry_ = nullptr;
  void* argument_ = nullptr;
  static void* Trampoline(void* self);
#if defined(_WIN32)
  void* module_ = nullptr;  // the reference the thread holds
  static unsigned __stdcall WindowsTrampoline(void* self);
#endif
};
}  // namespace velkor
