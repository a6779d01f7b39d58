// The GUI contract against the headless backend the unit tests drive.
#include <algorithm>
#include <filesystem>
#include <map>

#include "support/UHeadlessBackend.h"
#include "support/GuiBackendContract.h"
#include "support/TempDir.h"

namespace {
// Maps each file name to its size and last write time, so two snapshots differ when a file is
// added, removed, resized or rewritten at another time. An empty folder name, or a folder that
// cannot be opened, gives an empty map: with an error code the iterator starts at its end instead
// of throwing.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> Listing(const std::string& Folder) {
  std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
  std::error_code error;
  if (Folder.empty()) return files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder, error))
    files[entry.path().filename().string()] = {entry.file_size(error), entry.last_write_time(error)};
  return files;
}

class THeadlessHarness final : public TBackendHarness {
 public:
  IGuiBackend& Backend() override { return FGui; }
  void Pump(unsigned Ms) override { FGui.Pump(Ms); }
  bool TrayShown() override { return FGui.TrayVisible; }
  std::string TrayTip() override { return FGui.TrayTip; }
  std::vector<std::pair<std::string, std::string>> Balloons() override {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& b : FGui.Balloons) out.emplace_back(b.Title, b.Text);
    return out;
  }
  bool ShellHeldADestroyedIcon() override { return FGui.ShowedDestroyedIcon; }
  bool IconAlive(TIconHandle Icon) override { return FGui.IconAlive(Icon); }
  // Each call writes the same test.ico again in the harness's own temporary folder, so the path
  // stays the same between calls.
  std::string IconFile() override {
    std::string path = FTmp.File("test.ico");
    WriteFileText(path, TestIconBytes());
    return path;
  }
  std::string OpenMenu(TMenuItem& Root) override {
    // The snapshot is kept for Choose, which picks from the menu as it was opened and not from the
    // tree as it stands by then.
    FMenu = FGui.OpenMenu(Root);
    return DescribeMenuTree(Root);
  }
  void Choose(TMenuItem& Item) override {
    // Clicks arrive while the message loop runs.
    FGui.Run(*App);
    FGui.Choose(FMenu, Item);
  }
  int ErrorBoxes() override { return static_cast<int>(FGui.Errors.size()); }
  int MostBoxesAtOnce() override { return FGui.MostModalAtOnce; }
  void ShellRestarts(TForm& Form, bool IconLost) override {
    // A lost icon is played by clearing the visible flag first; it can then only be shown again by
    // what the restart message sets off.
    if (IconLost) FGui.TrayVisible = false;
    FGui.TaskbarCreated(Form);
  }
  // Plays a script of steps over one connection and returns what the program noted. The steps
  // "send hello" and "read" note "got echo hello" when the form echoes. Without a connection the
  // script is not played at all.
  std::vector<std::string> ChannelClient(const std::vector<std::string>& Steps) override {
    TForm& form = *App->MainForm();
    std::uint64_t connection = FGui.Connect(form, THeadlessBackend::SomeProgram());
    if (connection == 0) return {"no tray"};
    std::vector<std::string> noted;
    std::size_t read = 0;
    for (const std::string& step : Steps) {
      const THeadlessBackend::TClient& client = FGui.Clients[connection];
      if (step.rfind("send ", 0) == 0) {
        FGui.Write(form, connection, step.substr(5));
      } else if (step == "read") {
        // Answers already received are read before the end is noticed, so a closed connection
        // still gives up what it holds. With nothing to read on an open connection, nothing is
        // noted.
        if (read < client.Received.size())
          noted.push_back("got " + client.Received[read++]);
        else if (!client.Open)
          noted.push_back("broken");
      } else if (step == "hangup") {
        FGui.Hangup(form, connection);
      }
    }
    return noted;
  }
  void EndSession(TForm& Form, bool CloseApp) override {
    if (CloseApp)
      FGui.CloseApp(Form);
    else
      FGui.LogOff(Form);
  }
  // The platform notices what changed in the watched folder: a name, a
  // size or a time, as Windows' change notification does.
  void RunLoop(const std::function<void()>& Act) override {
    auto before = Listing(FGui.WatchedFolder);
    LoopFor(Act, before);
  }
  void RemoveUserPolicies() override {
    FGui.PolicyPort.User.clear();
    FPoliciesChanged = true;
  }
  // The box's loop hears what the backend's own loop hears.
  void WhileBoxOpen(const std::function<void()>& Act) override {
    // The folder is listed when the box's loop starts, so only changes made by Act count as
    // changes.
    FGui.WhileModal = [this, Act] { LoopFor(Act, Listing(FGui.WatchedFolder)); };
    FGui.ShowError("Kiwo", "box");
    // Cleared so that a later box does not run Act again.
    FGui.WhileModal = nullptr;
  }
  // Act runs first, then its effects are announced, folder before policies and at most once each,
  // however many files or values it touched. The clock counts in days, so seconds are divided by
  // 86400.
  void LoopFor(const std::function<void()>& Act,
               const std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>& before) {
    // A policy change made before Act is dropped here and not announced by this run.
    FPoliciesChanged = false;
    Act();
    if (Listing(FGui.WatchedFolder) != before) FGui.ChangeFolder(*App->MainForm());
    if (FPoliciesChanged) FGui.ChangePolicies(*App->MainForm());
    // About a second and a half goes by, as the Win32 loop runs.
    FGui.ClockPort.LocalNow += 1.5 / 86400.0;
    FGui.ReachWakeTime();
  }
  double UtcNow() override { return FGui.ClockPort.UtcNow(); }
  IPolicyStore& Policies() override { return FGui.PolicyPort; }
  std::uintptr_t StartProcess() override {
    // Process ids count up from 900, so two started processes never share one.
    std::uint32_t pid = 900 + FStarted++;
    FGui.ProcessPort.Running[pid] = "sleeper.exe";
    return FGui.ProcessPort.OpenProcess(pid);
  }
  void EndProcess(std::uintptr_t Process) override {
    auto found = FGui.ProcessPort.Open.find(Process);
    if (found != FGui.ProcessPort.Open.end()) FGui.ProcessPort.End(found->second);
  }
  void SetUserPolicy(const std::string& Name, std::optional<std::uint32_t> Value) override {
    std::vector<TPolicyRaw>& user = FGui.PolicyPort.User;
    // Removing the old value first leaves one record per name: setting 1 and then 0 keeps only the
    // 0. Without a value the policy is simply gone.
    std::erase_if(user, [&](const TPolicyRaw& r) { return r.Name == Name; });
    if (Value) user.push_back({Name, TPolicyRaw::TKind::Number, "", *Value});
    FPoliciesChanged = true;
  }

 private:
  TTempDir FTmp;
  THeadlessBackend FGui;
  THeadlessBackend::TMenuSnapshot FMenu;
  bool FPoliciesChanged = false;
  std::uint32_t FStarted = 0;
};
}  // namespace

// The factory builds a new harness on each call, so icons, errors and policies from one do not
// carry over to the next.
KIWO_BACKEND_CONTRACT(Headless, TNamedHarness{"Headless", [] {
                        return std::unique_ptr<TBackendHarness>(new THeadlessHarness);
                      }});
