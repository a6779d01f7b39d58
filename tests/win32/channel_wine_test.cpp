// The channel under Wine: a real named pipe, its security read back, the
// server's I/O run by completion routines in an alertable wait, and the
// client's check of who serves it. Wine tells neither the client's nor the
// server's process: those go through the seams.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "gui/UWin32Channel.h"
#include "platform/UUtf16.h"
#include "remote/URemoteWin32.h"
#include "remote/URemoteCommand.h"

namespace {
std::wstring TestPipe(const wchar_t* Name) {
  return L"\\\\.\\pipe\\KiwoTest-" + std::wstring(Name) + L"-" + std::to_wstring(GetCurrentProcessId());
}

HANDLE OpenClient(const std::wstring& Name) {
  HANDLE pipe = CreateFileW(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  }
  return pipe;
}

// A client on Channel's pipe, heard by the channel as the loop hears it.
HANDLE Connected(TWin32Channel& Channel, const std::wstring& Name) {
  HANDLE client = OpenClient(Name);
  if (client != INVALID_HANDLE_VALUE && WaitForSingleObject(Channel.ListenEvent(), 2000) == WAIT_OBJECT_0)
    Channel.Listened();
  return client;
}

// The completion routines run, as the tray's loop lets them.
void RunRoutines() {
  for (int i = 0; i < 5; ++i) SleepEx(20, TRUE);
}

struct THeard {
  std::vector<std::string> Events;
  std::uint64_t Last = 0;
  TWin32Channel::TEvents Events_() {
    TWin32Channel::TEvents e;
    e.Opened = [this](std::uint64_t C, const TChannelPeer& P) {
      Last = C;
      Events.push_back("opened " + std::to_string(P.Pid) + " " + P.Image + (P.OtherSession ? " other" : ""));
    };
    e.Message = [this](std::uint64_t, const std::string& B) { Events.push_back("message " + B); };
    e.Closed = [this](std::uint64_t) { Events.push_back("closed"); };
    return e;
  }
};

TChannelPeer SomeoneElse(HANDLE) { return TChannelPeer{77, true, "other.exe"}; }

// The user and SYSTEM, nothing else and nothing inherited: read back from
// the pipe as any client could.
TEST(ChannelWineTest, ThePipeLetsInTheUserAndSystemOnly) {
  TWin32Channel channel;
  THeard heard;
  std::wstring name = TestPipe(L"security");
  ASSERT_TRUE(channel.Start(name, heard.Events_()));
  HANDLE client = OpenClient(name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &security),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(security, &control, &revision);
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited";
  ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
  std::vector<std::wstring> trustees;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sid));
    trustees.emplace_back(sid);
    LocalFree(sid);
  }
  EXPECT_EQ(trustees, (std::vector<std::wstring>{L"S-1-5-18", CurrentUserSid()}));
  LocalFree(security);
  CloseHandle(client);
  channel.Stop();
}

// A message each way on one connection, the client as Windows names it,
// and its hang-up heard; the server never waits for its reader.
TEST(ChannelWineTest, AConnectionCarriesMessagesBothWaysAndItsEndIsHeard) {
  TWin32Channel channel(SomeoneElse);
  THeard heard;
  std::wstring name = TestPipe(L"messages");
  ASSERT_TRUE(channel.Start(name, heard.Events_()));
  HANDLE client = Connected(channel, name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(client, "hi", 2, &n, nullptr));
  RunRoutines();
  EXPECT_TRUE(channel.Send(heard.Last, "yo"));
  RunRoutines();
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(client, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "yo");
  CloseHandle(client);
  RunRoutines();
  EXPECT_EQ(heard.Events, (std::vector<std::string>{"opened 77 other.exe other", "message hi", "closed"}));
  EXPECT_FALSE(channel.Send(heard.Last, "gone")) << "a closed connection takes nothing";
  channel.Stop();
}

// A client that asks and never reads: once its answers pile up it is let
// go, and told so as any end.
TEST(ChannelWineTest, AReaderThatFallsBehindIsLetGo) {
  TWin32Channel channel;
  THeard heard;
  std::wstring name = TestPipe(L"stalled");
  ASSERT_TRUE(channel.Start(name, heard.Events_()));
  HANDLE client = Connected(channel, name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  std::string answer(200000, 'a');
  bool taken = true;
  for (int i = 0; i < 40 && taken; ++i) {
    taken = channel.Send(heard.Last, answer);
    RunRoutines();
  }
  EXPECT_FALSE(taken);
  EXPECT_EQ(heard.Events.back(), "closed");
  CloseHandle(client);
  channel.Stop();
}

// Many programs at once: each finds an instance, if only once the one
// before it was heard, and each is answered on its own connection.
TEST(ChannelWineTest, ManyClientsAtOnceAreEachAnswered) {
  TWin32Channel channel;
  THeard heard;
  std::wstring name = TestPipe(L"many");
  TWin32Channel::TEvents events = heard.Events_();
  events.Message = [&channel](std::uint64_t C, const std::string& B) { channel.Send(C, "echo " + B); };
  ASSERT_TRUE(channel.Start(name, events));
  struct TClient {
    std::wstring Name;
    std::string Got;
    DWORD Error = 0;
  };
  std::vector<TClient> clients(12, TClient{name, {}, 0});
  auto run = [](LPVOID Parameter) -> DWORD {
    auto& c = *static_cast<TClient*>(Parameter);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 200 && pipe == INVALID_HANDLE_VALUE; ++i) {
      pipe = CreateFileW(c.Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) break;
      c.Error = GetLastError();
      if (c.Error == ERROR_PIPE_BUSY)
        WaitNamedPipeW(c.Name.c_str(), 1000);
      else
        Sleep(20);
    }
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    DWORD n = 0;
    WriteFile(pipe, "hi", 2, &n, nullptr);
    char buffer[32];
    if (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) c.Got.assign(buffer, n);
    CloseHandle(pipe);
    return 0;
  };
  std::vector<HANDLE> threads;
  for (TClient& c : clients) threads.push_back(CreateThread(nullptr, 0, run, &c, 0, nullptr));
  for (int i = 0; i < 400; ++i) {
    HANDLE listen = channel.ListenEvent();
    if (listen != nullptr && WaitForSingleObjectEx(listen, 10, TRUE) == WAIT_OBJECT_0)
      channel.Listened();
    else if (listen == nullptr)
      SleepEx(10, TRUE);
    if (WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 0) == WAIT_OBJECT_0) break;
  }
  for (HANDLE t : threads) {
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
  }
  for (const TClient& c : clients) EXPECT_EQ(c.Got, "echo hi") << "last error " << c.Error;
  channel.Stop();
}

ULONG ThisProcess(HANDLE) { return GetCurrentProcessId(); }

// A pipe of the channel's name that another program made is not spoken
// to: kiwo.com names the program instead. Where Windows does not name the
// server (Wine), the name is all there is to go by.
TEST(ChannelWineTest, AServerThatIsNotKiwoExeIsNotSpokenTo) {
  TWin32Channel squatter;
  THeard heard;
  ASSERT_TRUE(squatter.Start(ChannelPipeName(), heard.Events_()));
  TChannelClient client(ThisProcess);
  EXPECT_EQ(client.Connect(0), TChannelClient::TOpen::Other);
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(client.Server(), WideToUtf8(std::wstring(self, length)));
  EXPECT_FALSE(client.Connected());
  squatter.Stop();
  TChannelClient none;
  EXPECT_EQ(none.Connect(0), TChannelClient::TOpen::NoTray);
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
