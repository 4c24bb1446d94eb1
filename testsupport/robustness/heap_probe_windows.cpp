// SPDX-License-Identifier: BSD-3-Clause
// The heap probe on Windows. A module built with MinGW-w64 carries its own copy of
// the C++ runtime, so the test program's operator new never sees the module's
// blocks. Every block the module obtains comes from the C runtime DLL's malloc
// family through the module's import table, though; watching a module points those
// entries of its import table at the functions below. Unwatch puts them back.
//
// As on Linux, only blocks of the module's operator new count: the hooks look at
// their return address, which lies in the module's operator new for those (found in
// the module file's symbol table), and not at the C runtime's own blocks (the
// unwinder's locks, number formatting), which it keeps for the life of the process.
// The chosen allocation fails only when it comes through the throwing forms; the
// non-throwing forms call the throwing one and are recognised one frame further up.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "robustness/heap_probe.h"

namespace probe {
long moduleNews = 0;
long failAt = -1;
long liveBlocks = 0;
long long liveBytes = 0;
long totalNews = 0;
long long allBytes = 0;

namespace {
using MallocFn = void*(__cdecl*)(std::size_t);
using CallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFn = void*(__cdecl*)(void*, std::size_t);
using FreeFn = void(__cdecl*)(void*);
using AlignedMallocFn = void*(__cdecl*)(std::size_t, std::size_t);
using AlignedFreeFn = void(__cdecl*)(void*);

MallocFn realMalloc = nullptr;
CallocFn realCalloc = nullptr;
ReallocFn realRealloc = nullptr;
FreeFn realFree = nullptr;
AlignedMallocFn realAlignedMalloc = nullptr;
AlignedFreeFn realAlignedFree = nullptr;

// Sizes of the module's blocks alive, obtained while watched.
std::unordered_map<void*, std::size_t>& Blocks() {
  static auto* blocks = new std::unordered_map<void*, std::size_t>();
  return *blocks;
}

struct Patch {
  void** slot;
  void* original;
};
std::vector<Patch>& Patches() {
  static auto* patches = new std::vector<Patch>();
  return *patches;
}

struct Range {
  std::uintptr_t lo = 0, hi = 0;
  bool Holds(const void* a) const {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    return x >= lo && x < hi;
  }
};
// The module's operator new (every form calls it) and its non-throwing forms.
Range throwingNew;
std::vector<Range> nothrowNew;

enum class Source { Runtime, NoThrowNew, New };

// Where an allocation comes from, by the return addresses of the hook's callers.
Source SourceOf(void* returnAddress) {
  if (!throwingNew.Holds(returnAddress)) return Source::Runtime;
  void* frames[4] = {};
  const USHORT count = RtlCaptureStackBackTrace(0, 4, frames, nullptr);
  for (USHORT i = 0; i < count; ++i)
    for (const Range& r : nothrowNew)
      if (r.Holds(frames[i])) return Source::NoThrowNew;
  return Source::New;
}

// Counts an allocation of operator new; false when it is the one to fail.
bool Admit(Source source) {
  if (source == Source::Runtime) return true;
  ++totalNews;
  if (source == Source::NoThrowNew) return true;
  return moduleNews++ != failAt;
}

void* Track(void* p, std::size_t size, Source source) {
  if (p != nullptr && source != Source::Runtime) {
    Blocks()[p] = size;
    ++liveBlocks;
    liveBytes += static_cast<long long>(size);
    allBytes += static_cast<long long>(size);
  }
  return p;
}

void Forget(void* p) {
  if (p == nullptr) return;
  auto it = Blocks().find(p);
  if (it == Blocks().end()) return;  // obtained before the module was watched
  --liveBlocks;
  liveBytes -= static_cast<long long>(it->second);
  allBytes -= static_cast<long long>(it->second);
  Blocks().erase(it);
}

__attribute__((noinline)) void* __cdecl HookMalloc(std::size_t n) {
  const Source source = SourceOf(__builtin_return_address(0));
  return Admit(source) ? Track(realMalloc(n), n, source) : nullptr;
}
__attribute__((noinline)) void* __cdecl HookCalloc(std::size_t count, std::size_t n) {
  const Source source = SourceOf(__builtin_return_address(0));
  return Admit(source) ? Track(realCalloc(count, n), count * n, source) : nullptr;
}
__attribute__((noinline)) void* __cdecl HookRealloc(void* p, std::size_t n) {
  const Source source = SourceOf(__builtin_return_address(0));
  if (!Admit(source)) return nullptr;
  void* q = realRealloc(p, n);
  if (q == nullptr && n != 0) return nullptr;  // p is still valid and still counted
  Forget(p);
  return Track(q, n, source);
}
void __cdecl HookFree(void* p) {
  Forget(p);
  realFree(p);
}
__attribute__((noinline)) void* __cdecl HookAlignedMalloc(std::size_t n, std::size_t align) {
  const Source source = SourceOf(__builtin_return_address(0));
  return Admit(source) ? Track(realAlignedMalloc(n, align), n, source) : nullptr;
}
void __cdecl HookAlignedFree(void* p) {
  Forget(p);
  realAlignedFree(p);
}

// The hook for an imported function name, and where its original goes.
void* HookFor(const char* name, void** original) {
  struct Entry {
    const char* name;
    void* hook;
    void** real;
  };
  static const Entry entries[] = {
      {"malloc", reinterpret_cast<void*>(&HookMalloc), reinterpret_cast<void**>(&realMalloc)},
      {"calloc", reinterpret_cast<void*>(&HookCalloc), reinterpret_cast<void**>(&realCalloc)},
      {"realloc", reinterpret_cast<void*>(&HookRealloc), reinterpret_cast<void**>(&realRealloc)},
      {"free", reinterpret_cast<void*>(&HookFree), reinterpret_cast<void**>(&realFree)},
      {"_aligned_malloc", reinterpret_cast<void*>(&HookAlignedMalloc), reinterpret_cast<void**>(&realAlignedMalloc)},
      {"_aligned_free", reinterpret_cast<void*>(&HookAlignedFree), reinterpret_cast<void**>(&realAlignedFree)},
  };
  for (const Entry& e : entries) {
    if (std::strcmp(e.name, name) == 0) {
      *e.real = *original;
      return e.hook;
    }
  }
  return nullptr;
}

bool IsRuntimeDll(const char* dll) {
  return _stricmp(dll, "msvcrt.dll") == 0 || _stricmp(dll, "ucrtbase.dll") == 0 ||
         _strnicmp(dll, "api-ms-win-crt-", 15) == 0;
}

void SetSlot(void** slot, void* value) {
  DWORD old = 0;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

// Finds the module's operator new in the COFF symbol table of its file (the test
// builds keep it): the throwing form _Znwy, which every other form calls, and the
// non-throwing forms. A symbol ends where the next one in its section starts.
bool FindOperatorNew(const std::string& path, HMODULE module) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(file.data() + dos->e_lfanew);
  const IMAGE_FILE_HEADER& fh = nt->FileHeader;
  if (fh.PointerToSymbolTable == 0 || fh.NumberOfSymbols == 0) return false;
  const auto* sections = IMAGE_FIRST_SECTION(nt);
  const char* symbols = file.data() + fh.PointerToSymbolTable;
  const char* strings = symbols + static_cast<std::size_t>(fh.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  struct Symbol {
    std::uintptr_t address;
    std::string name;
  };
  std::vector<Symbol> all;
  for (DWORD i = 0; i < fh.NumberOfSymbols; ++i) {
    const auto* sym = reinterpret_cast<const IMAGE_SYMBOL*>(symbols + static_cast<std::size_t>(i) * IMAGE_SIZEOF_SYMBOL);
    const int section = sym->SectionNumber;
    if (section > 0 && section <= fh.NumberOfSections) {
      std::string name = sym->N.Name.Short != 0 ? std::string(reinterpret_cast<const char*>(sym->N.ShortName),
                                                              strnlen(reinterpret_cast<const char*>(sym->N.ShortName), 8))
                                                : std::string(strings + sym->N.Name.Long);
      all.push_back({base + sections[section - 1].VirtualAddress + sym->Value, std::move(name)});
    }
    i += sym->NumberOfAuxSymbols;
  }
  std::sort(all.begin(), all.end(), [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
  auto extent = [&](std::size_t k) {
    Range r{all[k].address, all[k].address};
    for (std::size_t j = k + 1; j < all.size() && r.hi == r.lo; ++j)
      if (all[j].address > r.lo) r.hi = all[j].address;
    return r;
  };
  throwingNew = Range{};
  nothrowNew.clear();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::string& name = all[k].name;
    if (name == "_Znwy") throwingNew = extent(k);
    else if (name.rfind("_Znwy", 0) == 0 || name.rfind("_Znay", 0) == 0)
      if (name.find("nothrow") != std::string::npos) nothrowNew.push_back(extent(k));
  }
  return throwingNew.hi > throwingNew.lo;
}

// Points the module's imports of the malloc family at the hooks; false when it
// imports no malloc.
bool PatchImports(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  bool sawMalloc = false;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
    if (!IsRuntimeDll(reinterpret_cast<const char*>(base + imp->Name))) continue;
    const DWORD lookup = imp->OriginalFirstThunk != 0 ? imp->OriginalFirstThunk : imp->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookup);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      void** slot = reinterpret_cast<void**>(&slots->u1.Function);
      void* original = *slot;
      void* hook = HookFor(name, &original);
      if (hook == nullptr) continue;
      sawMalloc = sawMalloc || std::strcmp(name, "malloc") == 0;
      Patches().push_back({slot, original});
      SetSlot(slot, hook);
    }
  }
  return sawMalloc;
}
}  // namespace

bool Watch(const std::string& path) {
  Unwatch();
  HMODULE module = GetModuleHandleA(path.c_str());
  if (module == nullptr) {
    std::string native = path;
    for (char& c : native)
      if (c == '/') c = '\\';
    module = GetModuleHandleA(native.c_str());
  }
  if (module == nullptr) return false;
  if (!FindOperatorNew(path, module) || !PatchImports(module)) {
    Unwatch();
    return false;
  }
  return true;
}

// The blocks still counted stay counted: a block the module frees after Unwatch
// goes straight to the runtime.
void Unwatch() {
  for (auto it = Patches().rbegin(); it != Patches().rend(); ++it) SetSlot(it->slot, it->original);
  Patches().clear();
}

// Patching the import table needs no allocator of the test program's own.
bool Active() { return true; }
}  // namespace probe
