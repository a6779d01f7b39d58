/*
 * Finds the tray by its window class and puts one request to it, reading the answer from the
 * message result.
 */
#include "app/URemoteWin32.h"

HWND FindRunningKiwo() { return FindWindowW(L"KiwoTrayWindow", nullptr); }

// Looks at least once, even for 0 milliseconds; null means the time ran out.
HWND WaitForRunningKiwo(DWORD Milliseconds) {
  ULONGLONG end = GetTickCount64() + Milliseconds;
  for (;;) {
    HWND kiwo = FindRunningKiwo();
    if (kiwo != nullptr || GetTickCount64() >= end) return kiwo;
    Sleep(100);
  }
}

std::optional<TRemoteAnswer> SendToRunningKiwo(HWND Kiwo, const TRemoteRequest& Request) {
  std::string bytes = EncodeRemoteRequest(Request);
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(RemoteMagic);
  data.cbData = static_cast<DWORD>(bytes.size());
  // Points into the local string, which stays alive because the send blocks until answer, failure
  // or timeout.
  data.lpData = bytes.data();
  DWORD_PTR result = 0;
  // A hung instance must not hang the console.
  if (SendMessageTimeoutW(Kiwo, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                          15000, &result) == 0)
    return std::nullopt;
  return DecodeRemoteAnswer(static_cast<std::int64_t>(result));
}
