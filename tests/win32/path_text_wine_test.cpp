// A request's --config is compared as text: a path that names a pipe is
// never opened, which would connect the tray to whatever program serves it
// (and a share's path would send the user's credentials to its machine).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/UUtf16.h"
#include "settings/UFileSystem.h"

namespace {
TEST(PathTextTest, APipesNameIsComparedWithoutConnecting) {
  const wchar_t* name = L"\\\\.\\pipe\\kiwo-path-text-test";
  HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 512, 512, 0,
                                 nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED connect{};
  connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_FALSE(ConnectNamedPipe(pipe, &connect));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  std::string ini = ExpandFileName("kiwo.ini");
  EXPECT_FALSE(SamePathText(WideToUtf8(name), ini));
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "the pipe was opened";
  // The same file by another spelling of its case, or a relative name.
  EXPECT_TRUE(SamePathText(ini, ExpandFileName("KIWO.INI")));
  EXPECT_TRUE(SamePathText("kiwo.ini", ini));
  EXPECT_FALSE(SamePathText("other.ini", ini));
  CancelIo(pipe);
  CloseHandle(connect.hEvent);
  CloseHandle(pipe);
}
}  // namespace
