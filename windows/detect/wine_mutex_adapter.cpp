// Under Wine only, for the programs that run onnxruntime.dll there (the detect tests and the
// text models' timing). onnxruntime.dll is built with the C++ runtime of Visual Studio 2022 17.10
// or later, whose std::mutex and std::condition_variable are constructed inline (constexpr) and
// laid out anew: the mutex's lock word at offset 16, the condition variable's at offset 8, and
// some of the waiting is done inline on those words. Wine 8's msvcp140.dll predates that runtime:
// its _Mtx_lock takes a lock word at offset 8 and its _Cnd_signal wakes the word at offset 0.
// A worker of ONNX Runtime's thread pool then holds Wine's word while it sleeps on the other
// one, and the next thread to lock that mutex waits for ever (a session creation stalled inside
// ONNX Runtime, with one pool thread asleep; whether it happened depended on timing, so it
// passed alone and stalled in the whole program, more often the busier the machine). Windows
// itself ships the newer msvcp140.dll with that runtime.
//
// Here onnxruntime.dll's imports of the mutex and condition-variable functions are pointed at
// functions with the newer layout: the lock word at 16, the condition word at 8, and for
// recursive mutexes the owner and the count at 0x48 and 0x4C, where the inline constructor puts
// them.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The C++ runtime's thread results.
constexpr int kSuccess = 0;
constexpr int kBusy = 3;
constexpr int kRecursive = 0x100;

struct MutexFields {
  bool recursive;
  SRWLOCK* lock;
  std::int32_t* owner;  // recursive mutexes only
  std::int32_t* count;
};

MutexFields fields(void* mutex) {
  auto* bytes = static_cast<unsigned char*>(mutex);
  return {(*reinterpret_cast<const int*>(bytes) & kRecursive) != 0, reinterpret_cast<SRWLOCK*>(bytes + 16),
          reinterpret_cast<std::int32_t*>(bytes + 0x48), reinterpret_cast<std::int32_t*>(bytes + 0x4C)};
}

CONDITION_VARIABLE* condition_word(void* condition) {
  return reinterpret_cast<CONDITION_VARIABLE*>(static_cast<unsigned char*>(condition) + 8);
}

std::int32_t me() { return static_cast<std::int32_t>(GetCurrentThreadId()); }

int mutex_lock(void* mutex) {
  const auto m = fields(mutex);
  if (!m.recursive) {
    AcquireSRWLockExclusive(m.lock);
    return kSuccess;
  }
  if (*m.owner != me()) {
    AcquireSRWLockExclusive(m.lock);
    *m.owner = me();
  }
  ++*m.count;
  return kSuccess;
}

int mutex_trylock(void* mutex) {
  const auto m = fields(mutex);
  if (!m.recursive) return TryAcquireSRWLockExclusive(m.lock) ? kSuccess : kBusy;
  if (*m.owner != me()) {
    if (!TryAcquireSRWLockExclusive(m.lock)) return kBusy;
    *m.owner = me();
  }
  ++*m.count;
  return kSuccess;
}

int mutex_unlock(void* mutex) {
  const auto m = fields(mutex);
  if (!m.recursive || --*m.count == 0) {
    if (m.recursive) *m.owner = -1;
    ReleaseSRWLockExclusive(m.lock);
  }
  return kSuccess;
}

int cond_wait(void* condition, void* mutex) {
  const auto m = fields(mutex);
  std::int32_t count = 0;
  if (m.recursive) {
    count = std::exchange(*m.count, 0);
    *m.owner = -1;
  }
  SleepConditionVariableSRW(condition_word(condition), m.lock, INFINITE, 0);
  if (m.recursive) {
    *m.owner = me();
    *m.count = count;
  }
  return kSuccess;
}

int cond_signal(void* condition) {
  WakeConditionVariable(condition_word(condition));
  return kSuccess;
}

int cond_broadcast(void* condition) {
  WakeAllConditionVariable(condition_word(condition));
  return kSuccess;
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void* replacement(const char* name) {
  if (std::strcmp(name, "_Mtx_lock") == 0) return reinterpret_cast<void*>(&mutex_lock);
  if (std::strcmp(name, "_Mtx_trylock") == 0) return reinterpret_cast<void*>(&mutex_trylock);
  if (std::strcmp(name, "_Mtx_unlock") == 0) return reinterpret_cast<void*>(&mutex_unlock);
  if (std::strcmp(name, "_Cnd_wait") == 0) return reinterpret_cast<void*>(&cond_wait);
  if (std::strcmp(name, "_Cnd_signal") == 0) return reinterpret_cast<void*>(&cond_signal);
  if (std::strcmp(name, "_Cnd_broadcast") == 0) return reinterpret_cast<void*>(&cond_broadcast);
  return nullptr;
}

// Rewrites onnxruntime.dll's import slots for those functions; returns how many it rewrote.
int adapt_onnxruntime() {
  const HMODULE runtime = GetModuleHandleW(L"onnxruntime.dll");
  if (runtime == nullptr) return 0;
  auto* base = reinterpret_cast<unsigned char*>(runtime);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int rewritten = 0;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), "msvcp140.dll") != 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* function = replacement(reinterpret_cast<const char*>(named->Name));
      if (function == nullptr) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) continue;
      slots->u1.Function = reinterpret_cast<ULONGLONG>(function);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      ++rewritten;
    }
  }
  return rewritten;
}

// onnxruntime.dll is an import of the program, so it is loaded before this runs, and no mutex of
// it has been locked yet.
[[maybe_unused]] const int adapted = under_wine() ? adapt_onnxruntime() : 0;

}  // namespace
