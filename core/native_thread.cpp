// SPDX-License-Identifier: BSD-3-Clause
#include "native_thread.h"

#include <cstring>
#include <initializer_list>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velkor {

namespace {
std::size_t RoundUp(std::size_t bytes, std::size_t page) { return (bytes + page - 1) / page * page; }
}  // namespace

NativeThread::~NativeThread() { Join(); }

void* NativeThread::Trampoline(void* self) {
  NativeThread* t = static_cast<NativeThread*>(self);
  t->entry_(t->argument_);
  return nullptr;
}

#if defined(_WIN32)

unsigned __stdcall NativeThread::WindowsTrampoline(void* self) {
  NativeThread* t = static_cast<NativeThread*>(self);
  HMODULE module = static_cast<HMODULE>(t->module_);
  t->entry_(t->argument_);
  // Drops the thread's reference to the module and ends the thread in one step, so
  // that no instruction of the module runs after the reference is gone.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

bool NativeThread::Start(Entry entry, void* argument, std::size_t stackBytes) {
  if (started_) return false;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Trampoline),
                          &module))
    return false;
  entry_ = entry;
  argument_ = argument;
  module_ = module;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t size = RoundUp(stackBytes, info.dwAllocationGranularity);
  const uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(size), &WindowsTrampoline, this,
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    FreeLibrary(module);
    module_ = nullptr;
    return false;
  }
  handle_ = reinterpret_cast<void*>(thread);
  started_ = true;
  return true;
}

void NativeThread::Join() {
  if (!started_) return;
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(static_cast<HANDLE>(handle_));
  started_ = false;
  handle_ = nullptr;
  module_ = nullptr;
}

#else

bool NativeThread::Start(Entry entry, void* argument, std::size_t stackBytes) {
  if (started_) return false;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  std::size_t size = RoundUp(stackBytes, page);
#ifdef _SC_THREAD_STACK_MIN
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  if (least > 0 && size < static_cast<std::size_t>(least)) size = RoundUp(static_cast<std::size_t>(least), page);
#endif
  // The stack and, below it, a guard page that stops an overflow.
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_STACK
  flags |= MAP_STACK;
#endif
  void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (mapping == MAP_FAILED) return false;
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, size + page);
    return false;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    munmap(mapping, size + page);
    return false;
  }
  entry_ = entry;
  argument_ = argument;
  // The thread starts with the asynchronous signals blocked, so that the host's
  // signals (an interrupt) go to the host's own threads and those handlers never run
  // on this one. The signals of the thread's own faults stay open: blocked, a fault
  // would end the process without the handler of the host or of a sanitizer.
  sigset_t blocked, before;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_SETMASK, &blocked, &before);
  pthread_t thread;
  const bool ok = pthread_attr_setstack(&attr, static_cast<char*>(mapping) + page, size) == 0 &&
                  pthread_create(&thread, &attr, &Trampoline, this) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
  if (!ok) {
    munmap(mapping, size + page);
    return false;
  }
  static_assert(sizeof(pthread_t) <= sizeof handle_, "a pthread_t fits in handle_");
  std::memcpy(&handle_, &thread, sizeof thread);
  started_ = true;
  stack_ = mapping;
  mapped_ = size + page;
  return true;
}

void NativeThread::Join() {
  if (!started_) return;
  pthread_t thread;
  std::memcpy(&thread, &handle_, sizeof thread);
  pthread_join(thread, nullptr);
  munmap(stack_, mapped_);
  started_ = false;
  handle_ = nullptr;
  stack_ = nullptr;
  mapped_ = 0;
}

#endif
}  // namespace velkor
