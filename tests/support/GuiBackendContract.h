// One suite of IGuiBackend behaviours that runs against every backend: the
// headless one natively, the Win32 one under Wine. A harness drives each
// backend and reads what its platform holds (the shell's icon, tip and
// balloons, the boxes on screen, the menu as built), so that a difference
// between the two shows as a failing case.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gui/UGuiBackend.h"

class TBackendHarness {
 public:
  virtual ~TBackendHarness() = default;
  // The application the case runs: a click arrives inside its event
  // handling, as the window procedure dispatches it.
  TApplication* App = nullptr;
  virtual IGuiBackend& Backend() = 0;
  // Lets the platform deliver what falls due in about Ms (timer ticks).
  virtual void Pump(unsigned Ms) = 0;

  // The notification area as the shell holds Kiwo's icon.
  virtual bool TrayShown() = 0;
  virtual std::string TrayTip() = 0;
  virtual std::vector<std::pair<std::string, std::string>> Balloons() = 0;
  // True once the shell held an icon handle that had been destroyed.
  virtual bool ShellHeldADestroyedIcon() = 0;
  virtual bool IconAlive(TIconHandle Icon) = 0;
  // An icon file the backend can load.
  virtual std::string IconFile() = 0;

  // Opens a popup menu of the tree now and answers its rows, one a line:
  // two blanks a level, "*" for a mark, "(off)" for a disabled row, ">" for
  // a sub-menu, "-" for a separator.
  virtual std::string OpenMenu(TMenuItem& Root) = 0;
  // What a user picks from the menu opened last, if it could be picked
  // when it opened; the click arrives now.
  virtual void Choose(TMenuItem& Item) = 0;

  // Error boxes shown, and the most open at once.
  virtual int ErrorBoxes() = 0;
  virtual int MostBoxesAtOnce() = 0;

  // Messages another program or the shell sends the form's window, through
  // its window procedure (the headless backend: through its own edge).
  // The shell restarts: it drops the icon when IconLost, then broadcasts
  // TaskbarCreated.
  virtual void ShellRestarts(TForm& Form, bool IconLost) = 0;
  // A program on the form's channel (served already) takes Steps while
  // the message loop runs: "send TEXT" writes a message, "read" waits up to
  // a second for one and notes "got TEXT" (or "broken" once the tray
  // closed the connection), "hangup" closes it. Answers what it noted.
  virtual std::vector<std::string> ChannelClient(const std::vector<std::string>& Steps) = 0;
  // WM_ENDSESSION (TRUE), for a logoff or, with CloseApp, an installer.
  virtual void EndSession(TForm& Form, bool CloseApp) = 0;
  // The message loop runs for about a second, while Act does its part
  // (saves a file, or nothing); what the platform noticed of a watched
  // folder reaches the form meanwhile.
  virtual void RunLoop(const std::function<void()>& Act) = 0;
  // Where the policies are read, and a user policy set (or, with no
  // value, removed) under Software\Policies\Kiwo as an administrator would.
  virtual IPolicyStore& Policies() = 0;
  virtual void SetUserPolicy(const std::string& Name, std::optional<std::uint32_t> Value) = 0;
  // The user's Software\Policies removed whole, as Group Policy does when it
  // writes the key anew.
  virtual void RemoveUserPolicies() = 0;
  // A message box of the backend's stays open for about a second and a
  // half, its own modal loop running, while Act does its part; returns once
  // it closed.
  virtual void WhileBoxOpen(const std::function<void()>& Act) = 0;
  // A process of the test's own that runs until it is ended: its handle,
  // as IProcessPort answers it.
  virtual std::uintptr_t StartProcess() = 0;
  virtual void EndProcess(std::uintptr_t Process) = 0;
  // The time now, as IClock::UtcNow answers it.
  virtual double UtcNow() = 0;
};

// A form that notes the messages handed to it.
class TRecordingForm : public TForm {
 public:
  using TForm::TForm;
  std::vector<std::string> Heard;
  // Echoes each message; "close" closes the connection instead.
  void ChannelOpened(std::uint64_t, const TChannelPeer&) override { Heard.push_back("Opened"); }
  void ChannelMessage(std::uint64_t Connection, const std::string& Bytes) override {
    Heard.push_back("Message " + Bytes.substr(0, 20));
    if (Bytes == "close")
      Backend().ChannelClose(Connection);
    else
      Backend().ChannelSend(Connection, "echo " + Bytes);
  }
  void ChannelClosed(std::uint64_t) override { Heard.push_back("Closed"); }
  void EndSession() override { Heard.push_back("EndSession"); }
  void CloseRequested() override { Heard.push_back("CloseRequested"); }
  void FolderChanged() override { Heard.push_back("FolderChanged"); }
  void PoliciesChanged() override { Heard.push_back("PoliciesChanged"); }
  void ProcessEnded() override { Heard.push_back("ProcessEnded"); }
  void TimeChanged() override { Heard.push_back("TimeChanged"); }
};

using THarnessFactory = std::function<std::unique_ptr<TBackendHarness>()>;

struct TNamedHarness {
  const char* Name;
  THarnessFactory Make;
};
inline void PrintTo(const TNamedHarness& Harness, std::ostream* Out) { *Out << Harness.Name; }

class GuiBackendContract : public ::testing::TestWithParam<TNamedHarness> {
 protected:
  void SetUp() override {
    Harness = GetParam().Make();
    App = std::make_unique<TApplication>(Harness->Backend());
    App->Title = "Kiwo";
    Harness->App = App.get();
    Form = App->CreateForm<TRecordingForm>();
  }
  void TearDown() override {
    App.reset();
    Harness.reset();
  }

  std::unique_ptr<TBackendHarness> Harness;
  std::unique_ptr<TApplication> App;
  TRecordingForm* Form = nullptr;
};

#define KIWO_BACKEND_CONTRACT(Prefix, ...)                                          \
  INSTANTIATE_TEST_SUITE_P(Prefix, GuiBackendContract, ::testing::Values(__VA_ARGS__), \
                           [](const ::testing::TestParamInfo<TNamedHarness>& Info) {   \
                             return std::string(Info.param.Name);                      \
                           })

// The bytes of a small valid icon file (16x16, 32 bits).
std::string TestIconBytes();

// The rows of OpenMenu for a tree as it stands.
std::string DescribeMenuTree(const TMenuItem& Root);
