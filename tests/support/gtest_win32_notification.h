// Forced into every unit that includes GoogleTest in the Windows build.
// Kiwo builds with the win32 thread model (no libwinpthread in kiwo.exe),
// whose standard library has no std::mutex; GoogleTest's one use of it is
// this class, which only its thread helper asks for. A Windows event does
// the same.
#pragma once
#if defined(_WIN32) && defined(__cplusplus)
#include <windows.h>

namespace testing {
namespace internal {
class Notification {
 public:
  Notification() : FEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  ~Notification() { CloseHandle(FEvent); }
  void Notify() { SetEvent(FEvent); }
  void WaitForNotification() { WaitForSingleObject(FEvent, INFINITE); }

 private:
  HANDLE FEvent;
};
}  // namespace internal
}  // namespace testing
#endif
