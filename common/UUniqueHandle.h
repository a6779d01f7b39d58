// One move-only owner per handle, with its close function and its empty
// value in the type, so that no handle is ever closed by hand and none leaks
// on an early return or an exception.
#pragma once

#include <utility>

template <typename T, auto Close, auto Empty>
class TUniqueHandle {
 public:
  TUniqueHandle() noexcept = default;
  explicit TUniqueHandle(T Value) noexcept : FValue(Value) {}
  ~TUniqueHandle() { Reset(); }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  TUniqueHandle(TUniqueHandle&& Other) noexcept : FValue(Other.Release()) {}
  TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }

  T Get() const noexcept { return FValue; }
  explicit operator bool() const noexcept { return FValue != EmptyValue(); }
  // Gives the handle up without closing it.
  T Release() noexcept { return std::exchange(FValue, EmptyValue()); }
  void Reset(T Value = EmptyValue()) noexcept {
    T old = std::exchange(FValue, Value);
    if (old != EmptyValue()) Close(old);
  }

 private:
  static T EmptyValue() noexcept {
    if constexpr (requires { Empty(); })
      return Empty();
    else
      return static_cast<T>(Empty);
  }
  T FValue = EmptyValue();
};

#ifdef _WIN32
#include <windows.h>

namespace UniqueHandleDetail {
inline void CloseKernelHandle(HANDLE Handle) noexcept { ::CloseHandle(Handle); }
inline void DestroyWindowHandle(HWND Wnd) noexcept { ::DestroyWindow(Wnd); }
inline void DestroyIconHandle(HICON Icon) noexcept { ::DestroyIcon(Icon); }
inline void DestroyMenuHandle(HMENU Menu) noexcept { ::DestroyMenu(Menu); }
inline void ReleaseModule(HMODULE Module) noexcept { ::FreeLibrary(Module); }
inline void ReleaseLocal(void* Memory) noexcept { ::LocalFree(Memory); }
inline void UnregisterPowerNotify(HPOWERNOTIFY Notify) noexcept {
  ::UnregisterPowerSettingNotification(Notify);
}
inline void CloseChangeNotification(HANDLE Handle) noexcept { ::FindCloseChangeNotification(Handle); }
inline void CloseRegistryKey(HKEY Key) noexcept { ::RegCloseKey(Key); }
// INVALID_HANDLE_VALUE is no constant expression: answered by a function.
inline HANDLE InvalidHandle() noexcept { return INVALID_HANDLE_VALUE; }
}  // namespace UniqueHandleDetail

using TUniqueWindow = TUniqueHandle<HWND, UniqueHandleDetail::DestroyWindowHandle, nullptr>;
using TUniqueIcon = TUniqueHandle<HICON, UniqueHandleDetail::DestroyIconHandle, nullptr>;
using TUniqueMenu = TUniqueHandle<HMENU, UniqueHandleDetail::DestroyMenuHandle, nullptr>;
using TUniqueModule = TUniqueHandle<HMODULE, UniqueHandleDetail::ReleaseModule, nullptr>;
// CreateFileW answers INVALID_HANDLE_VALUE on failure, CreateMutexW null.
using TUniqueFile = TUniqueHandle<HANDLE, UniqueHandleDetail::CloseKernelHandle,
                                  UniqueHandleDetail::InvalidHandle>;
// FindFirstChangeNotificationW answers INVALID_HANDLE_VALUE on failure.
using TUniqueChangeNotification = TUniqueHandle<HANDLE, UniqueHandleDetail::CloseChangeNotification,
                                                UniqueHandleDetail::InvalidHandle>;
using TUniqueRegistryKey = TUniqueHandle<HKEY, UniqueHandleDetail::CloseRegistryKey, nullptr>;
using TUniquePowerNotify =
    TUniqueHandle<HPOWERNOTIFY, UniqueHandleDetail::UnregisterPowerNotify, nullptr>;
// Kernel objects whose open call answers null on failure: mutexes,
// processes, threads.
using TUniqueKernelObject = TUniqueHandle<HANDLE, UniqueHandleDetail::CloseKernelHandle, nullptr>;
using TUniqueMutex = TUniqueKernelObject;
using TUniqueProcess = TUniqueKernelObject;
// Memory the system allocated for the caller (FormatMessageW, CommandLineToArgvW).
template <typename T>
using TUniqueLocal = TUniqueHandle<T*, UniqueHandleDetail::ReleaseLocal, nullptr>;

// A window class, unregistered with the module it was registered for.
class TUniqueWindowClass {
 public:
  TUniqueWindowClass() noexcept = default;
  TUniqueWindowClass(ATOM Atom, HINSTANCE Instance) noexcept : FAtom(Atom), FInstance(Instance) {}
  ~TUniqueWindowClass() {
    if (FAtom != 0) ::UnregisterClassW(MAKEINTATOM(FAtom), FInstance);
  }
  TUniqueWindowClass(const TUniqueWindowClass&) = delete;
  TUniqueWindowClass& operator=(const TUniqueWindowClass&) = delete;
  ATOM Get() const noexcept { return FAtom; }

 private:
  ATOM FAtom = 0;
  HINSTANCE FInstance = nullptr;
};
#endif
