// kiwo.com hears the list of holds on a message-only window of its own:
// only from the tray window it asked, only under Kiwo's tag, and only a list
// that decodes. Real windows and real WM_COPYDATA, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/UUtf16.h"
#include "remote/URemoteWin32.h"

namespace {
HWND MakeWindow() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LRESULT Send(HWND To, HWND From, std::uint64_t Tag, const std::string& Bytes) {
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(Tag);
  data.cbData = static_cast<DWORD>(Bytes.size());
  data.lpData = const_cast<char*>(Bytes.data());
  return SendMessageW(To, WM_COPYDATA, reinterpret_cast<WPARAM>(From), reinterpret_cast<LPARAM>(&data));
}

TEST(ReplyWindowTest, HearsOnlyTheTrayItAskedUnderKiwosTag) {
  TReplyWindow reply;
  HWND to = reinterpret_cast<HWND>(static_cast<UINT_PTR>(reply.Handle()));
  ASSERT_NE(to, nullptr);
  wchar_t name[32];
  ASSERT_GT(GetClassNameW(to, name, 32), 0);
  EXPECT_STREQ(name, L"KiwoReplyWindow") << "the class the tray sends to, and to no other";
  HWND tray = MakeWindow();
  HWND other = MakeWindow();
  reply.Expect(tray);
  THoldInfo backup;
  backup.Who = "backup";
  backup.Why = "nightly";
  backup.Mode = kmKeepPcAwake;
  backup.Pid = 4711;
  backup.InForce = true;
  std::string list = EncodeHoldList({backup});
  EXPECT_EQ(Send(to, other, RemoteListMagic, list), 0) << "another window's list is not taken";
  EXPECT_FALSE(reply.Holds());
  EXPECT_EQ(Send(to, tray, RemoteListMagic + 1, list), 0) << "another tag";
  EXPECT_EQ(Send(to, tray, RemoteListMagic, "not a list"), 1);
  EXPECT_FALSE(reply.Holds()) << "a list that does not decode is none";
  EXPECT_EQ(Send(to, tray, RemoteListMagic, list), 1);
  ASSERT_TRUE(reply.Holds());
  EXPECT_EQ(reply.Holds()->at(0).Who, "backup");
  DestroyWindow(tray);
  DestroyWindow(other);
}
}  // namespace

namespace {
// Another process's command line as it started it, for the script a
// shell runs: the own process's, and a child's held before it runs.
TEST(ProcessCommandLineTest, ReadsItsOwnAndAChildsCommandLine) {
  EXPECT_EQ(ProcessCommandLine(GetCurrentProcessId()), WideToUtf8(GetCommandLineW()));
  std::wstring line = L"cmd.exe /c \"C:\\jobs\\nightly backup.bat\" full";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info));
  std::string read = ProcessCommandLine(info.dwProcessId);
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, 5000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(read, WideToUtf8(line));
  EXPECT_EQ(ScriptInCommandLine(read), "nightly backup.bat");
  EXPECT_EQ(ProcessCommandLine(0), "") << "no such process";
}
}  // namespace
