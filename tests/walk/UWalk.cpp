#include "walk/UWalk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "power/URecordText.h"
#include "remote/UChannel.h"
#include "remote/URemote.h"
#include "settings/UFileSystem.h"
#include "settings/UIniFile.h"
#include "settings/USettings.h"
#include "strings/UStrings.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"
#include "support/UHeadlessBackend.h"
#include "tray/UMain.h"
#include "tray/UPolicies.h"
#include "tray/UTriggers.h"

namespace {
// The organization's machine policies a walk moves between.
const std::vector<TPolicyRaw> PolicySets[] = {
    {{"DisablePlanModes", TPolicyRaw::TKind::Number, "", 1}},
    {},
    {{"StopBelowBattery", TPolicyRaw::TKind::Number, "", 50}, {"ScreenOnWhileFullScreen", TPolicyRaw::TKind::Number, "", 1}},
    {{"DisablePlanModes", TPolicyRaw::TKind::Number, "", 1}, {"AllowCommandLine", TPolicyRaw::TKind::Number, "", 0}},
    {{"AllowedModes", TPolicyRaw::TKind::Text, "awake", 0}},
    {{"AllowedModes", TPolicyRaw::TKind::Text, "screen, saver", 0}, {"MaxHoldMinutes", TPolicyRaw::TKind::Number, "", 1}},
};
constexpr std::size_t PolicySetCount = sizeof PolicySets / sizeof PolicySets[0];

const char* const PcNames[WalkPcKinds] = {"desktop",    "laptop with plans", "standby 10",
                                          "standby 11", "saver plan only",   "lid policy on battery"};

// A plan of the user's own, beside the published ones.
constexpr TPowerGuid CustomPlan = {0x5eb0c6a1, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const TPowerGuid UserPlans[] = {BalancedPlan, CustomPlan, PowerSaverPlan, HighPerformancePlan};
const TPowerGuid UserModes[] = {TPowerGuid{}, BestEfficiencyOverlay, BestPerformanceOverlay};
const char* const Requests[] = {"off", "screen", "awake", "saver", "performance"};

std::size_t SourceIndexOf(TPowerSource Source) { return Source == TPowerSource::Battery ? 1 : 0; }

// One walk's world: the PC (the power fake), the settings file, the clock,
// and Kiwo's process while it runs.
class TWalkWorld {
 public:
  explicit TWalkWorld(int Pc);
  ~TWalkWorld();

  // Carries out one event; false once a promise broke (Failure says how).
  bool Step(const TWalkEvent& Event);
  bool Finish();
  std::string Failure;

 private:
  void Start();
  // Ends the process: Exit, or a kill (nothing more it asks takes effect).
  void EndProcess(bool Killed);
  void ArmKill(int Calls);
  bool Alive() const { return Main != nullptr; }
  bool Check();
  bool Fail(const std::string& What) {
    // The Windows calls that led there, for whoever reads the failure.
    Failure = What + "\n  last calls:";
    std::size_t from = Ops->Calls.size() > 14 ? Ops->Calls.size() - 14 : 0;
    for (std::size_t i = from; i < Ops->Calls.size(); ++i) Failure += " " + Ops->Calls[i];
    return false;
  }
  TMenuItem* ItemCalled(const std::string& Caption);
  // Windows keeps no time of a change: a user's choice of the very value a
  // record of Kiwo's says Kiwo set cannot be told from Kiwo's own. The
  // walk's user picks other values while such a record stands on file.
  bool KiwoOnRecord(const TPowerGuid& Value) {
    std::string text = PlanGuidToText(Value);
    return (OnFile("SavedPlanKiwo") + OnFile("SavedOverlayKiwo") + OnFile("SavedLidAction")).find(text) !=
           std::string::npos;
  }
  // A key of the settings file as it stands, "" when it is not there.
  std::string OnFile(const char* Key) {
    std::string bytes;
    ReadWholeFile(ConfigPath, bytes);
    return TIniText::Parse(bytes).Read("kiwo", Key).value_or("");
  }
  // Windows tells every change of plan, mode or source, a moment later:
  // until it has, the tray may show the world as it was.
  void Notify() {
    Unheard = false;
    if (Alive()) Gui->ChangePowerStatus(*Main);
  }
  void Changed(bool Told) {
    if (Told)
      Notify();
    else
      Unheard = true;
  }
  bool Unheard = false;
  // The last start took back other holds than the Exit before it left.
  bool TakenBackWrongly = false;
  // The user signed out and asked for no mode since: nothing may be held.
  bool SignedOut = false;

  int FPc;
  TTempDir Tmp;
  std::shared_ptr<TFakePowerOps> Ops = std::make_shared<TFakePowerOps>();
  std::unique_ptr<THeadlessBackend> Gui;
  std::unique_ptr<TApplication> App;
  TKiwoMain* Main = nullptr;
  std::uint64_t Ticks = 1'000'000;
  // The local wall clock (days since 1899-12-30) and the zone's offset.
  double LocalNow = 46000.5;
  double ZoneOffset = 0.0;
  bool Locked = false;
  int KillAfterCalls = -1;
  int FlipAfterLooks = -1;
  bool KillAtNextWrite = false;
  // Steps inside a modal box's loop under way.
  int Nested = 0;
  std::optional<std::string> EditorCopy;
  // The triggers' world: bg.exe runs; front.exe is in front.
  static constexpr std::uint32_t TriggerPid = 300;
  bool BgRunning = false;
  bool FrontInFront = false;
  // The organization's policies: they outlive any run of Kiwo.
  std::vector<TPolicyRaw> MachinePolicies;
  // Yours was a plan mode as the step began, or the step asked for none.
  bool PlanBefore = false;
  // Two scripts that hold the PC for their connection, as kiwo.com --hold
  // does: each offers its hold to every tray that starts while it runs,
  // until the tray tells it to let go.
  struct TScript {
    bool Running = false;
    bool LetGo = false;
    TKiwoMode Mode = kmKeepPcAwake;
    std::uint64_t Connection = 0;  // open and holding; 0 for none
  };
  std::array<TScript, 2> Scripts{};
  // The programs the 'g' holds are for: they outlive any run of Kiwo. And
  // the holds bound to them at the last Exit, which the next start takes
  // back where they still run.
  std::map<std::uint32_t, std::string> Jobs;
  std::optional<std::vector<std::pair<std::string, std::uint32_t>>> HeldAtExit;
  std::vector<std::pair<std::string, std::uint32_t>> ProgramHoldsNow() const {
    std::vector<std::pair<std::string, std::uint32_t>> held;
    if (Main != nullptr)
      for (const THold& h : Main->Holds().Items())
        if (h.Owner == THoldOwner::Program && h.Connection == 0 && Jobs.count(h.Pid) != 0) held.emplace_back(h.Who, h.Pid);
    std::sort(held.begin(), held.end());
    return held;
  }
  void Offer(std::size_t Index);
  // Let-go words that came on the scripts' connections are heard.
  void HearScripts();

  // The user's own choices, as the user last made them.
  TPowerGuid UserPlan;
  std::array<TPowerGuid, 2> UserMode{};
  std::map<std::string, std::array<std::uint32_t, 2>> UserLid;
};

TWalkWorld::TWalkWorld(int Pc) : FPc(Pc) {
  std::string exe = Tmp.Path() + "exe" + PathDelim;
  std::string icons = exe + "assets" + PathDelim + "tray" + PathDelim;
  ForceDirectories(icons);
  for (const char* name : IconFileNames) WriteFileText(icons + name, std::string("\0\0\1\0", 4) + name);
  SetExeFolderOverride(exe);
  ConfigPath = Tmp.File("kiwo.ini");
  SetUILanguageSource([] { return static_cast<std::uint16_t>(0x0409); });
  CurrentLang = lEn;
  FileFaults() = TFileFaults{};

  TFakePowerOps& o = *Ops;
  o.HasSystemBattery = Pc != 0;
  o.OffersOverlays = Pc != 0;
  o.OffersSourceModes = Pc == 3;
  if (Pc == 2 || Pc == 3) o.MissingPlans = {PowerSaverPlan, HighPerformancePlan};
  if (Pc == 4) o.MissingPlans = {HighPerformancePlan};
  if (Pc == 5) o.LidPolicy = {false, true};
  // Two triggers on every PC: a program running (bg.exe) and a program in
  // front (front.exe); event b moves their world.
  // The schedule holds at neither the walk's start (noon) nor its first
  // hour: only the clock's moves (event Z) reach it.
  std::string triggers =
      "AwakeWhileRunning=bg.exe\r\nScreenOnWhileInFront=front.exe\r\nAwakeSchedule=Mon-Sun 13:00-13:30, Mon-Sun 01:00-02:00\r\n";
  WriteFileText(ConfigPath, "[kiwo]\r\n" + triggers +
                                (Pc == 5 || Pc == 1 ? "LidClosedStaysAwake=1\r\nScreenOffWhenLocked=1\r\n" : ""));
  UserPlan = o.ActivePlan;
  UserMode = {o.Overlay[0], o.Overlay[1]};
  o.OnCall = [this](const std::string& Call) {
    // The PC is plugged in or unplugged between two of Kiwo's calls. Not
    // inside the one that sets the source's power mode: where Windows
    // offers no setter per source, Kiwo looks at the source right before
    // and right after it, and a change between the look and the call
    // itself cannot be told apart from one right after it.
    bool setsMode = Call == "PowerSetActiveOverlayScheme";
    if (FlipAfterLooks > 0 && !(setsMode && FlipAfterLooks == 1) && --FlipAfterLooks == 0) {
      Ops->Source = Ops->Source == TPowerSource::Battery ? TPowerSource::Mains : TPowerSource::Battery;
      Unheard = true;
    }
    if (KillAfterCalls > 0 && --KillAfterCalls == 0) {
      Ops->Killed = true;
      FileFaults().FailAllWrites = true;
    }
  };
  FileFaults().BeforeReplace = [this] {
    if (!KillAtNextWrite) return;
    KillAtNextWrite = false;
    Ops->Killed = true;
    FileFaults().FailNextRename = true;
    FileFaults().FailAllWrites = true;
  };
  Start();
}

TWalkWorld::~TWalkWorld() {
  if (Alive()) EndProcess(true);
  FileFaults() = TFileFaults{};
  ConfigPath.clear();
  SetExeFolderOverride("");
  SetUILanguageSource(nullptr);
  CurrentLang = lEn;
}

void TWalkWorld::Start() {
  Gui = std::make_unique<THeadlessBackend>();
  Gui->ClockPort.Ticks = Ticks;
  // The wall clock and the zone go on while Kiwo is not running.
  Gui->ClockPort.LocalNow = LocalNow;
  double offset = ZoneOffset;
  Gui->ClockPort.ZoneOffset = [offset](double) { return offset; };
  // The triggers' world goes on while Kiwo is not running.
  if (BgRunning) Gui->ProcessPort.Running[TriggerPid] = "bg.exe";
  if (FrontInFront) Gui->DesktopPort.Front = "front.exe";
  for (const auto& [pid, name] : Jobs) Gui->ProcessPort.Running[pid] = name;
  Gui->PolicyPort.Machine = MachinePolicies;
  App = std::make_unique<TApplication>(*Gui);
  App->Title = "Kiwo";
  // A start reads the world as it is; a change while it starts is told
  // later.
  Unheard = false;
  // So may a mode the organization does not allow (the holds taken back
  // are asked for as they were, and refused as any such ask is).
  bool refusalPending = Ops->FailCall != 0 || PoliciesFrom(MachinePolicies, {}).AllowedModes() != 0xFF;
  try {
    Main = App->CreateForm<TKiwoMain>(Ops, Gui->Ports());
  } catch (const std::exception&) {
    // The file could not be written: Kiwo told the user and did not start.
    Main = nullptr;
    App.reset();
    Gui.reset();
  }
  if (Alive() && Locked) Gui->SetSessionLocked(*Main, true);
  // An Exit's holds of programs that still run are back, and only those.
  // A refusal of Windows' at the start may keep one out, never bring one in.
  if (Alive() && HeldAtExit) {
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    for (const auto& held : *HeldAtExit)
      if (Jobs.count(held.second) != 0) expected.push_back(held);
    std::vector<std::pair<std::string, std::uint32_t>> now = ProgramHoldsNow();
    bool within = std::includes(expected.begin(), expected.end(), now.begin(), now.end());
    if (!within || (now != expected && !refusalPending)) TakenBackWrongly = true;
  }
  HeldAtExit.reset();
  // Each script still running offers its hold again.
  for (std::size_t i = 0; i < Scripts.size(); ++i)
    if (Alive() && Scripts[i].Running && !Scripts[i].LetGo) Offer(i);
}

void TWalkWorld::Offer(std::size_t Index) {
  TScript& script = Scripts[Index];
  TRemoteRequest request;
  request.Verb = TRemoteVerb::SetMode;
  request.Mode = script.Mode;
  request.End = TRemoteEnd::Connection;
  request.Who = "s" + std::to_string(Index);
  std::uint64_t connection = 0;
  std::optional<TChannelAnswer> answer =
      Gui->Ask(*Main, request, TChannelPeer{500 + static_cast<std::uint32_t>(Index), false, "kiwo.com"}, &connection);
  // A refused hold is not offered again to this tray: the script holds
  // the PC by itself, as kiwo.com does.
  if (answer && answer->Answer.Accepted) {
    script.Connection = connection;
  } else {
    script.Connection = 0;
    if (Gui && Main) Gui->Hangup(*Main, connection);
  }
}

void TWalkWorld::HearScripts() {
  for (TScript& script : Scripts) {
    if (script.Connection == 0 || !Gui) continue;
    THeadlessBackend::TClient& client = Gui->Clients[script.Connection];
    bool told = std::any_of(client.Received.begin(), client.Received.end(),
                            [](const std::string& m) { return DecodeLetGo(m).has_value(); });
    if (!told && client.Open) continue;
    // Told to let go: it lets go of its own hold, closes its connection and
    // runs on without one; a connection the tray closed is the same.
    if (told) script.LetGo = true;
    if (Main != nullptr) Gui->Hangup(*Main, script.Connection);
    script.Connection = 0;
  }
}

void TWalkWorld::EndProcess(bool Killed) {
  SignedOut = false;
  // A kill armed for a call the ending process made.
  Killed = Killed || Ops->Killed;
  if (Killed) {
    // Whatever the dying process still asks has no effect.
    Ops->Killed = true;
    FileFaults().FailAllWrites = true;
  }
  Ticks = Gui ? Gui->ClockPort.Ticks : Ticks;
  if (Gui) LocalNow = Gui->ClockPort.LocalNow;
  App.reset();
  Gui.reset();
  Main = nullptr;
  // Its connections broke: the scripts wait for the next tray.
  for (TScript& script : Scripts) script.Connection = 0;
  // The process is gone: its execution state and requests with it. A kill
  // may also have come while it ended.
  Ops->ProcessEnds();
  if (Killed || Ops->Killed) {
    Ops->Killed = false;
    FileFaults().FailAllWrites = false;
    FileFaults().FailNextRename = false;
  }
  KillAfterCalls = -1;
  KillAtNextWrite = false;
}

TMenuItem* TWalkWorld::ItemCalled(const std::string& Caption) {
  for (TMenuItem* item : Main->Menu().Items().Items())
    if (item->Caption == Caption) return item;
  return nullptr;
}

bool TWalkWorld::Step(const TWalkEvent& E) {
  TFakePowerOps& o = *Ops;
  std::size_t present = SourceIndexOf(o.Source);
  // Only a step that asks for a mode could take one up; the world moving
  // may show one still in force (a give-back Windows refused).
  PlanBefore = !Alive() || IsPlanMode(Main->Yours()) || (E.Kind != 'm' && E.Kind != 'h' && E.Kind != 'r');
  // A mode asked for again ends what a sign-out let go.
  if (E.Kind == 'm' || E.Kind == 'h' || E.Kind == 'r' || E.Kind == 'g' || E.Kind == 'z' || E.Kind == 'i') SignedOut = false;
  switch (E.Kind) {
    case 'm':  // a mode from the menu
      // A click looks at the world first; one on a greyed item (a plan
      // mode the organization took away) never reaches Kiwo.
      if (Alive() && Main->ModeItem(static_cast<TKiwoMode>(E.A % KiwoModeCount)).Enabled) Unheard = false;
      if (Alive()) Gui->Click(Main->ModeItem(static_cast<TKiwoMode>(E.A % KiwoModeCount)));
      break;
    case 'h':  // a hotkey: the four modes and the two cycles
      if (Alive()) Gui->DeliverHotkey(*Main, 1 + E.A % 6);
      break;
    case 'r':  // a request from the command line
      if (Alive()) {
        TParsedCommand parsed = ParseRemoteCommand({Requests[E.A % 5]});
        if (parsed.Request) Gui->Ask(*Main, *parsed.Request);
      }
      break;
    case 'g':  // a program's hold: screen or awake while one of three processes runs
      if (Alive()) {
        std::uint32_t pid = 100 + static_cast<std::uint32_t>(E.A % 3);
        Gui->ProcessPort.Running[pid] = "job" + std::to_string(pid) + ".exe";
        Jobs[pid] = Gui->ProcessPort.Running[pid];
        TParsedCommand parsed =
            ParseRemoteCommand({(E.A / 3) % 2 ? "screen" : "awake", "--pid", std::to_string(pid), "--who", "p" + std::to_string(E.A % 4)});
        if (parsed.Request) Gui->Ask(*Main, *parsed.Request);
      }
      break;
    case 'j':  // one of those processes ends
      Jobs.erase(100 + static_cast<std::uint32_t>(E.A % 3));
      if (Gui) Gui->ProcessPort.End(100 + static_cast<std::uint32_t>(E.A % 3));
      break;
    case 'i':  // a script starts holding the PC for its connection (kiwo.com --hold)
      if (!Scripts[E.A % 2].Running) {
        Scripts[E.A % 2] = TScript{true, false, E.A / 2 % 2 ? kmKeepScreenOn : kmKeepPcAwake, 0};
        if (Alive()) Offer(E.A % 2);
      }
      break;
    case 'I':  // a script ends, or is killed: its connection breaks
      if (Scripts[E.A % 2].Running) {
        if (Alive() && Scripts[E.A % 2].Connection != 0) Gui->Hangup(*Main, Scripts[E.A % 2].Connection);
        Scripts[E.A % 2] = TScript{};
      }
      break;
    case 'y':  // off --who a program or a script, or off --all
      if (Alive()) {
        std::vector<std::string> args = {"off", "--who", "p" + std::to_string(E.A % 4)};
        if (E.A % 5 == 3) args = {"off", "--who", "s" + std::to_string(E.A % 2)};
        if (E.A % 5 == 4) args = {"off", "--all"};
        TParsedCommand parsed = ParseRemoteCommand(args);
        if (parsed.Request) Gui->Ask(*Main, *parsed.Request);
      }
      break;
    case 'b':  // bg.exe starts or ends; front.exe comes to the front or leaves it
      if (E.A % 4 < 2) {
        BgRunning = E.A % 4 == 0;
        if (!Gui) break;
        if (!BgRunning)
          Gui->ProcessPort.End(TriggerPid);
        else if (Alive())
          Gui->StartProgram(*Main, TriggerPid, "bg.exe", true);
        else
          Gui->ProcessPort.Running[TriggerPid] = "bg.exe";
      } else {
        FrontInFront = E.A % 4 == 2;
        std::string front = FrontInFront ? "front.exe" : "other.exe";
        if (Alive())
          Gui->BringToFront(*Main, front, false);
        else if (Gui)
          Gui->DesktopPort.Front = front;
      }
      break;
    case 'c':  // the organization takes the plan modes away or gives them back, sets or lifts a battery level
      MachinePolicies = PolicySets[E.A % PolicySetCount];
      if (Gui) Gui->PolicyPort.Machine = MachinePolicies;
      if (Alive()) Gui->ChangePolicies(*Main);
      break;
    case 'C': {  // Group Policy deletes the key and writes it anew between two of Kiwo's reads; the watch fires after
      if (!Alive()) break;
      std::vector<TPolicyRaw> next = PolicySets[E.A % PolicySetCount];
      Gui->PolicyPort.Machine = {};
      int reads = 0;
      Gui->PolicyPort.OnRead = [this, next, reads]() mutable {
        if (++reads == 2) Gui->PolicyPort.Machine = next;
      };
      Gui->ChangePolicies(*Main);
      if (Gui) Gui->PolicyPort.OnRead = nullptr;
      MachinePolicies = next;
      if (Alive()) Gui->ChangePolicies(*Main);
      break;
    }
    case 't': {  // a session end from the Timer menu (a duration, the end of the day, Until...), or one set moved later (+15 minutes, +1 hour)
      if (!Alive()) break;
      // Its items as the menu has them now: the durations follow the settings.
      std::vector<TMenuItem*> items;
      for (TMenuItem* item : Main->TimerMenu().Items())
        if (!item->IsSeparator() && item != &Main->CancelItem()) items.push_back(item);
      // "Until..." asks a time: the box answers the minute the event names.
      Gui->ClockTimeAnswer = static_cast<unsigned>(E.A * 37 % 1440);
      Gui->Click(*items[E.A % items.size()]);
      break;
    }
    case 'a': {  // time passes: a tick, or the end of a session timer
      static const std::uint64_t seconds[] = {1, 2, 31 * 60, 9 * 3600};
      if (Alive()) {
        Gui->ClockPort.Ticks += seconds[E.A % 4] * 1000;
        Gui->FireTimer(*Main);
      } else {
        Ticks += seconds[E.A % 4] * 1000;
      }
      break;
    }
    case 'p':  // plugged in or unplugged; Windows' broadcast comes with A
      if (!o.HasSystemBattery) break;
      o.Source = o.Source == TPowerSource::Battery ? TPowerSource::Mains : TPowerSource::Battery;
      Changed(E.A % 2 == 1);
      break;
    case 'P':  // plugged or unplugged before the n-th next Windows call
      if (o.HasSystemBattery) FlipAfterLooks = 1 + E.A % 12;
      break;
    case 'n':  // Windows' broadcast of a change of plan, mode or source
      Notify();
      break;
    case 'u': {  // the user makes a plan active in the Control Panel
      const TPowerGuid& plan = UserPlans[E.A % 4];
      bool exists = std::find(o.MissingPlans.begin(), o.MissingPlans.end(), plan) == o.MissingPlans.end();
      if (!exists || plan == o.ActivePlan || KiwoOnRecord(plan)) break;
      o.UserPicksPlan(plan);
      UserPlan = plan;
      Changed(E.A / 4 % 2 == 1);
      break;
    }
    case 'v': {  // the user picks a power mode in Settings (the source in use)
      const TPowerGuid& mode = UserModes[E.A % 3];
      if (!o.OffersOverlays || mode == o.Overlay[present] || KiwoOnRecord(mode)) break;
      o.UserPicksMode(mode);
      UserMode[present] = mode;
      Changed(E.A / 3 % 2 == 1);
      break;
    }
    case 'l': {  // the user picks what closing the lid does, in the active plan
      TPowerSource source = E.A % 2 == 1 ? TPowerSource::Battery : TPowerSource::Mains;
      auto value = static_cast<std::uint32_t>(E.A / 2 % 4);
      std::string plan = PlanGuidToText(o.ActivePlan);
      std::array<std::uint32_t, 2>& stored = o.StoredLid(o.ActivePlan);
      if (stored[SourceIndexOf(source)] == value || (value == LidDoesNothing && KiwoOnRecord(o.ActivePlan))) break;
      // Every plan starts with the fake's own actions, sleep on both.
      UserLid.try_emplace(plan, std::array<std::uint32_t, 2>{1, 1});
      o.UserSetsLid(source, value);
      UserLid[plan][SourceIndexOf(source)] = value;
      break;
    }
    case 'e':  // an editor opens the file (keeps a copy), or saves its copy
      if (E.A % 2 == 0) {
        std::string bytes;
        if (ReadWholeFile(ConfigPath, bytes)) EditorCopy = bytes;
      } else if (EditorCopy && Alive() && !FileFaults().FailAllWrites) {
        // Only while Kiwo runs: a stale copy saved over the file of a
        // process that was killed takes its records with it, and nothing
        // can bring them back. A file Kiwo cannot write, the editor cannot
        // either.
        // A kill inside the write that puts Kiwo's keys back after an
        // editor's save would lose them: the one window the file cannot
        // close. The walk's kills come elsewhere.
        KillAtNextWrite = false;
        WriteFileText(ConfigPath, *EditorCopy);
        Gui->ChangeFolder(*Main);
        Gui->ClockPort.Ticks += 1100;
        Gui->FireTimer(*Main);
      }
      break;
    case 'E':  // an editor saves its copy with a line that is no setting (a typo left in it)
      if (EditorCopy && Alive() && !FileFaults().FailAllWrites) {
        KillAtNextWrite = false;
        WriteFileText(ConfigPath, *EditorCopy + "AwakeWhileRuning=bg.exe\r\n");
        Gui->ChangeFolder(*Main);
        Gui->ClockPort.Ticks += 1100;
        Gui->FireTimer(*Main);
      }
      break;
    case 'd': {  // the user saves another list for the running-trigger while it may hold
      std::string bytes;
      if (!Alive() || FileFaults().FailAllWrites || !ReadWholeFile(ConfigPath, bytes)) break;
      static const char* lists[] = {"bg.exe", "other.exe", "other.exe, bg.exe"};
      std::size_t at = bytes.find("AwakeWhileRunning=");
      if (at == std::string::npos) break;
      std::size_t end = bytes.find("\r\n", at);
      KillAtNextWrite = false;
      bytes.replace(at, end == std::string::npos ? std::string::npos : end - at,
                    std::string("AwakeWhileRunning=") + lists[E.A % 3]);
      WriteFileText(ConfigPath, bytes);
      Gui->ChangeFolder(*Main);
      Gui->ClockPort.Ticks += 1100;
      Gui->FireTimer(*Main);
      break;
    }
    case 'M': {  // the About box is open, and inside its modal loop a program ends, a request or a tick comes
      TMenuItem* about = Alive() ? ItemCalled("About Kiwo...") : nullptr;
      if (about == nullptr) break;
      static const char inner[] = {'b', 'y', 'a', 'j', 'I'};
      TWalkEvent inside{inner[E.A % 5], E.A / 5};
      bool innerOk = true;
      Gui->WhileModal = [this, inside, &innerOk] { innerOk = Step(inside); };
      // A kill inside the box ends the process once the box's handler has
      // returned, as the process would die around it.
      ++Nested;
      Gui->Click(*about);
      --Nested;
      if (Gui) Gui->WhileModal = nullptr;
      if (!innerOk) return false;
      break;
    }
    case 'Z': {  // the clock moves: summer time begins or ends, the PC goes to another zone, or 40 minutes pass
      static const double hours[] = {1.0, -1.0, 5.0, 0.0};
      double shift = hours[E.A % 4] / 24.0;
      // A second past the minute: the schedule's timer is set half a second
      // into its boundary's minute.
      double passes = E.A % 4 == 3 ? 40.0 / 1440.0 + 1.0 / 86400.0 : 0.0;
      LocalNow += shift + passes;
      ZoneOffset += shift;
      if (!Gui) break;
      Gui->ClockPort.LocalNow = LocalNow;
      double offset = ZoneOffset;
      Gui->ClockPort.ZoneOffset = [offset](double) { return offset; };
      Gui->ClockPort.Ticks += static_cast<std::uint64_t>(passes * 86400000.0);
      if (!Alive()) break;
      // Windows tells of a change of the clock or the zone; time that
      // passes fires the schedule's timer when its moment has come, and the
      // one-second tick.
      if (passes == 0.0)
        Gui->TimeChange(*Main);
      else
        Gui->ReachWakeTime();
      if (Alive()) Gui->FireTimer(*Main);
      break;
    }
    case 'f':  // the n-th next Windows call is refused
      o.FailCall = o.FailableCalls + 1 + E.A % 8;
      break;
    case 'w':  // the settings file can be written, or not
      FileFaults().FailAllWrites = E.A % 2 == 1;
      break;
    case 'x':  // the session is locked or unlocked
      Locked = !Locked;
      if (Alive()) Gui->SetSessionLocked(*Main, Locked);
      break;
    case 's':  // the user signs out; Kiwo may live on for a while
      if (Alive()) Gui->LogOff(*Main);
      SignedOut = Alive();
      break;
    case 'W': {  // the Settings window: opened from the menu, a field changed (to a value Kiwo can use or not), then OK, Apply or Cancel
      if (!Alive()) break;
      for (TMenuItem* item : Main->Menu().Items().Items())
        if (item->Caption == GetString(skSettings)) Gui->Click(*item);
      if (!Gui->SheetOpen) break;
      std::size_t count = Gui->Sheet.FieldCount();
      std::size_t index = E.A % count;
      static const std::array<std::array<const char*, 3>, 7> values = {{
          {"1", "0", "1"},                                               // Check
          {"0", "30", "150"},                                            // Percent
          {"", "en", ""},  // Choice (the walk finds its items by their English captions)
          {"Ctrl+Alt+K", "Alt+F4", ""},                                  // Hotkey
          {"bg.exe", "bg.exe, other.exe", "a|b"},                        // Programs
          {"1111100 09:00-17:00", "0000000 09:00-17:00", "1000000 9-5"},  // Days
          {"15m, 1h", "", "ten"},                                        // Text
      }};
      const TSheetField& field = *Gui->Sheet.Field(index);
      Gui->SheetEdit(index, values[static_cast<std::size_t>(field.Kind)][E.A / count % 3]);
      static const TSheetButton buttons[] = {TSheetButton::Ok, TSheetButton::Apply, TSheetButton::Cancel};
      Gui->SheetPress(buttons[E.A / count / 3 % 3]);
      break;
    }
    case 'o':  // an Options item
      if (Alive()) Gui->Click(E.A % 2 == 0 ? Main->LidClosedItem() : Main->ScreenOffItem());
      break;
    case 'q':  // Exit, and a start again later
      if (Alive()) {
        // What an Exit that writes its records leaves for the next start.
        std::vector<std::pair<std::string, std::uint32_t>> held = ProgramHoldsNow();
        Gui->Click(*ItemCalled("Exit"));
        if (!Gui->Terminated) return Fail("Exit did not end Kiwo");
        if (!FileFaults().FailAllWrites && !Ops->Killed && KillAfterCalls < 0) HeldAtExit = held;
        EndProcess(false);
        // The process has ended: Windows holds nothing for it any more.
        if (o.LastExecFlags & (ES_SYSTEM_REQUIRED_FLAG | ES_DISPLAY_REQUIRED_FLAG) || o.RequestActive)
          return Fail("Exit left the PC held");
      }
      break;
    case 'k':  // a kill: now, or at the n-th next Windows call
      if (!Alive()) break;
      if (E.A % 6 == 0)
        EndProcess(true);
      else
        KillAfterCalls = E.A % 6;
      break;
    case 'K':  // a kill inside Kiwo's next write of the settings file
      if (Alive()) KillAtNextWrite = true;
      break;
    case 'z':  // the process starts (again)
      if (!Alive()) Start();
      break;
    default:
      break;
  }
  if (Nested > 0 && Ops->Killed) return true;
  if (Alive() && Ops->Killed) EndProcess(true);
  HearScripts();
  if (std::getenv("KIWO_WALK_TRACE") != nullptr) {
    std::string mode = Alive() ? GetString(ModeCaptionKeys[Main->Mode()]) : "(not running)";
    std::fprintf(stderr, "%c%d: %s | plan %s, modes %s %s, on %s | %s %s | %s %s\n", E.Kind, E.A, mode.c_str(),
                 PlanGuidToText(o.ActivePlan).substr(1, 8).c_str(), PlanGuidToText(o.Overlay[0]).substr(1, 8).c_str(),
                 PlanGuidToText(o.Overlay[1]).substr(1, 8).c_str(),
                 o.Source == TPowerSource::Battery ? "battery" : "mains", OnFile("SavedOverlayGuid").c_str(),
                 OnFile("SavedOverlayKiwo").c_str(), OnFile("SavedPlanGuid").c_str(), OnFile("SavedPlanKiwo").c_str());
    if (Alive()) {
      std::fprintf(stderr, "    yours %d, exec %x, holds:", static_cast<int>(Main->Yours()), Ops->LastExecFlags);
      for (const THold& h : Main->Holds().Items()) std::fprintf(stderr, " [%s %d]", h.Who.c_str(), static_cast<int>(h.Mode));
      std::fprintf(stderr, "\n");
    }
  }
  if (!Ops->Overwrites.empty()) return Fail("wrote over the user's newer choice: " + Ops->Overwrites.front());
  return Check();
}

bool TWalkWorld::Check() {
  // A mode change asks Windows first; a start reads it.
  if (!Alive() || Unheard) return true;
  TFakePowerOps& o = *Ops;
  TKiwoMain& m = *Main;
  if (TakenBackWrongly) return Fail("the start took back other programs' holds than the Exit before it left");
  // A hold lasts as long as its connection: each script that holds is in
  // the list (also after a restart of the tray), and no hold outlives its
  // connection.
  for (std::size_t i = 0; i < Scripts.size(); ++i) {
    std::uint64_t connection = Scripts[i].Connection;
    bool listed = std::any_of(m.Holds().Items().begin(), m.Holds().Items().end(),
                              [&](const THold& h) { return connection != 0 && h.Connection == connection; });
    if (connection != 0 && !listed) return Fail("script s" + std::to_string(i) + "'s hold is gone, but nobody told it");
  }
  for (const THold& hold : m.Holds().Items()) {
    if (hold.Connection == 0) continue;
    bool open = std::any_of(Scripts.begin(), Scripts.end(), [&](const TScript& s) { return s.Connection == hold.Connection; });
    if (!open) return Fail(hold.Who + "'s hold outlived its connection");
  }
  TKiwoMode mode = m.Mode();
  std::uint32_t flags = o.LastExecFlags;
  bool system = (flags & ES_SYSTEM_REQUIRED_FLAG) != 0;
  bool display = (flags & ES_DISPLAY_REQUIRED_FLAG) != 0;
  std::size_t present = SourceIndexOf(o.Source);
  bool modeApplies = o.OffersOverlays && o.ActivePlan == BalancedPlan;
  auto inForce = [&](const TPowerGuid& Plan, const TPowerGuid& Mode) {
    return o.ActivePlan == Plan || (modeApplies && o.Overlay[present] == Mode);
  };
  std::string name = GetString(ModeCaptionKeys[mode]);
  // Every change of the organization's is heard: what is in force is what
  // the registry says, also after a key deleted and written anew mid-read.
  bool disabled = std::any_of(MachinePolicies.begin(), MachinePolicies.end(), [](const TPolicyRaw& p) {
    return p.Name == "DisablePlanModes" && p.Number == 1;
  });
  if (m.Options().Policies().PlanModesDisabled() != disabled)
    return Fail(disabled ? "the plan modes the organization took away are offered" : "the plan modes stay taken away");
  // What the organization took away is never taken up again.
  if (IsPlanMode(m.Yours()) && m.Options().Policies().PlanModesDisabled()) {
    if (!PlanBefore) return Fail("took up " + GetString(ModeCaptionKeys[m.Yours()]) + ", which the organization took away");
    // Behind a stronger hold, yours is no mode the PC holds: it must have
    // ended with the policy, or it comes back when the hold ends.
    if (mode != m.Yours()) return Fail("keeps " + GetString(ModeCaptionKeys[m.Yours()]) + ", which the organization took away");
  }
  // What the organization leaves out is held by nobody: yours, a
  // program's or a trigger's; and under its limit nothing is held longer.
  TPolicies organization = PoliciesFrom(MachinePolicies, {});
  std::uint8_t allowed = organization.AllowedModes();
  if (!ModeAllowedBy(allowed, m.Yours()))
    return Fail("keeps " + GetString(ModeCaptionKeys[m.Yours()]) + " of yours, which the organization does not allow");
  for (const THold& hold : m.Holds().Items())
    if (!ModeAllowedBy(allowed, hold.Mode))
      return Fail("a hold of " + hold.Who + " keeps " + GetString(ModeCaptionKeys[hold.Mode]) +
                  ", which the organization does not allow");
  if (!ModeAllowedBy(allowed, mode)) return Fail("holds " + name + ", which the organization does not allow");
  if (unsigned most = organization.MaxHoldMinutes(); most != 0) {
    const TTimerEnd& end = m.TimerEnd();
    if (m.Yours() != kmOff && (!end.Active() || end.SecondsLeft() > static_cast<std::int64_t>(most) * 60))
      return Fail("yours (" + GetString(ModeCaptionKeys[m.Yours()]) + ") is held longer than the organization's " +
                  std::to_string(most) + " minutes");
    for (const THold& hold : m.Holds().Items())
      if (hold.Owner == THoldOwner::Program && hold.ExpiresAt == 0)
        return Fail("a program's hold has no end under the organization's limit");
  }
  if (SignedOut && (system || display || o.RequestActive || o.NamedRequests() != 0))
    return Fail("the PC is held again after a sign-out");
  if (!IsAwakeMode(mode) && o.NamedRequests() != 0)
    return Fail("a hold's power request is set while the PC shows " + GetString(ModeCaptionKeys[mode]));
  if (o.NamedRequests() > m.Holds().Items().size()) return Fail("a power request outlives its hold");
  // Each hold's request is of its mode's type, as the execution state is:
  // a screen hold's is for the display while the display is held (the
  // system behind a lock that lets it sleep), an awake hold's never.
  bool displayMaySleep = Locked && m.InForce().ScreenOffWhenLocked;
  for (const THold& hold : m.Holds().Items()) {
    if (!hold.Request || !*hold.Request) continue;
    bool asDisplay = o.DisplayRequests.count(hold.Request->Get()) != 0;
    bool asSystem = o.SystemRequests.count(hold.Request->Get()) != 0;
    if (asDisplay && asSystem) return Fail("the request of " + hold.Who + " is set twice");
    bool wrong = hold.Mode == kmKeepScreenOn ? (asSystem && display && !displayMaySleep) ||
                                                   (asDisplay && !display && displayMaySleep)
                                             : asDisplay;
    if (wrong) return Fail("the request of " + hold.Who + " is for the " + (asDisplay ? "display" : "system"));
  }
  switch (mode) {
    case kmKeepScreenOn:
      if (!system || !(display || (Locked && m.InForce().ScreenOffWhenLocked))) return Fail("shows Keep Screen On, holds " + std::to_string(flags));
      break;
    case kmKeepPcAwake:
      if (!system || display) return Fail("shows Keep PC Awake, holds " + std::to_string(flags));
      break;
    default:
      if (system || display || o.RequestActive) return Fail("shows " + name + " while the PC is held");
      break;
  }
  if (mode == kmPowerSaver && !inForce(PowerSaverPlan, BestEfficiencyOverlay))
    return Fail("shows Power Saver, which is not in force");
  if (mode == kmHighPerf && !inForce(HighPerformancePlan, BestPerformanceOverlay))
    return Fail("shows High Performance, which is not in force");
  if (mode == kmOff) {
    // Kiwo's: one of its values, and not the one the user chose.
    bool kiwosPlan = o.ActivePlan != UserPlan && (o.ActivePlan == PowerSaverPlan || o.ActivePlan == HighPerformancePlan);
    bool kiwosMode = modeApplies && o.Overlay[present] != UserMode[present] &&
                     (o.Overlay[present] == BestEfficiencyOverlay || o.Overlay[present] == BestPerformanceOverlay);
    if (kiwosPlan || kiwosMode) return Fail("shows Off while a plan mode of Kiwo's is in force");
    if (m.TimerActive()) return Fail("a session end runs while Off");
  }
  // A trigger holds exactly as long as its reason: its program runs (or is
  // in front) and is on its list as the settings in force have it, and
  // the hold names what it holds for.
  const TTriggerSettings& triggers = m.Triggers().InForce();
  auto listed = [](const std::vector<std::string>& Names, const char* Name) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
  };
  for (const THold& hold : m.Holds().Items()) {
    if (hold.Owner != THoldOwner::Trigger) continue;
    if (hold.Why == "AwakeWhileRunning" &&
        (!BgRunning || !listed(triggers.AwakeWhileRunning, "bg.exe") || hold.Who != "while bg.exe runs"))
      return Fail("a trigger's hold outlives its reason: " + hold.Who);
    // The program in front, whichever the list names (the Settings window
    // may name other.exe too).
    const char* front = FrontInFront ? "front.exe" : "other.exe";
    if (hold.Why == "ScreenOnWhileInFront" &&
        (!listed(triggers.ScreenOnWhileInFront, front) || hold.Who != std::string("while ") + front + " is in front"))
      return Fail("a trigger's hold outlives its reason: " + hold.Who);
    int weekday = 0, minute = 0;
    WeekdayAndMinute(Gui->ClockPort.LocalNow, weekday, minute);
    if (hold.Why == "AwakeSchedule" && !ScheduleHolds(triggers.AwakeSchedule, weekday, minute))
      return Fail("the schedule holds at " + std::to_string(minute / 60) + ":" + std::to_string(minute % 60));
  }
  // The schedule's timer is never set for a moment already past.
  if (Gui->WakeTime && *Gui->WakeTime + 1e-9 < Gui->ClockPort.UtcNow() && !triggers.AwakeSchedule.empty()) {
    return Fail("the schedule's timer is set in the past");
  }
  // A program's hold that is listed holds the PC awake.
  for (const THold& hold : m.Holds().Items()) {
    if (IsAwakeMode(hold.Mode) && !IsAwakeMode(mode) && !o.Killed)
      return Fail(hold.Who + "'s hold is listed while the PC shows " + name);
  }
  if (!m.ModeItem(mode).Checked()) return Fail("the mark is not on " + name);
  std::string icon = Gui->TrayIconPath.substr(Gui->TrayIconPath.rfind(PathDelim) + 1);
  if (icon != IconFileNames[mode]) return Fail("the icon " + icon + " while " + name);
  if (Gui->TrayTip.rfind("Kiwo \xE2\x80\x94 " + name, 0) != 0) return Fail("the tip says " + Gui->TrayTip);
  return true;
}

bool TWalkWorld::Finish() {
  TFakePowerOps& o = *Ops;
  // Every fault cleared, the world settled, then Exit and a start on each
  // source, each ended by Exit.
  FileFaults().FailAllWrites = false;
  FileFaults().FailReads = 0;
  o.FailCall = 0;
  KillAfterCalls = -1;
  KillAtNextWrite = false;
  FlipAfterLooks = -1;
  if (Locked && !Step({'x'})) return false;
  std::vector<TPowerSource> sources = {o.Source};
  if (o.HasSystemBattery)
    sources.push_back(o.Source == TPowerSource::Battery ? TPowerSource::Mains : TPowerSource::Battery);
  for (TPowerSource source : sources) {
    o.Source = source;
    if (!Step({'z'}) || !Step({'n'}) || !Step({'a', 0}) || !Step({'q'})) return false;
  }
  if (o.ActivePlan != UserPlan)
    return Fail("the plan at the end is " + PlanGuidToText(o.ActivePlan) + ", the user's " + PlanGuidToText(UserPlan));
  for (std::size_t s = 0; s < 2 && o.OffersOverlays; ++s)
    if (o.Overlay[s] != UserMode[s])
      return Fail(std::string("the mode at the end on ") + (s ? "battery" : "mains") + " is " +
                  PlanGuidToText(o.Overlay[s]));
  for (const auto& [plan, stored] : o.LidStored) {
    auto user = UserLid.find(plan);
    std::array<std::uint32_t, 2> want = user == UserLid.end() ? std::array<std::uint32_t, 2>{1, 1} : user->second;
    if (stored != want) return Fail("the lid at the end in " + plan + " is " + std::to_string(stored[0]) + "/" +
                                    std::to_string(stored[1]));
  }
  if (o.LidInForce != o.StoredLid(o.ActivePlan)) return Fail("the lid in force is not the active plan's");
  if (OnFile("CleanExit") != "1") return Fail("the file does not say the last run ended clean");
  for (const char* key : {"SavedPlanGuid", "SavedPlanKiwo", "SavedOverlayGuid", "SavedOverlayKiwo", "SavedLidAction"})
    if (!OnFile(key).empty()) return Fail(std::string("a record stays on file after a clean end: ") + key);
  return true;
}

constexpr char EventKinds[] = "mmmhhrrtaappPnuuvvlleeffwwxsooqkKzggjybbcCdEMZZiiIW";
}  // namespace

const char* WalkPcName(int Kind) { return PcNames[Kind % WalkPcKinds]; }

std::string WalkToText(const TWalk& Walk) {
  std::string text = std::to_string(Walk.Pc) + ":";
  for (const TWalkEvent& e : Walk.Events) text += e.Kind + std::to_string(e.A);
  return text;
}

bool WalkFromText(const std::string& Text, TWalk& Walk) {
  std::size_t colon = Text.find(':');
  if (colon == std::string::npos || colon == 0 || !AllDigits(Text.substr(0, colon))) return false;
  TWalk walk;
  walk.Pc = std::stoi(Text.substr(0, colon)) % WalkPcKinds;
  std::size_t i = colon + 1;
  while (i < Text.size()) {
    char kind = Text[i++];
    std::size_t start = i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') ++i;
    if (start == i || i - start > 6) return false;
    walk.Events.push_back({kind, std::stoi(Text.substr(start, i - start))});
  }
  Walk = walk;
  return true;
}

TWalkOutcome RunWalk(const TWalk& Walk) {
  TWalkWorld world(Walk.Pc);
  for (std::size_t i = 0; i < Walk.Events.size(); ++i)
    if (!world.Step(Walk.Events[i])) return {false, world.Failure, i};
  if (!world.Finish()) return {false, world.Failure, Walk.Events.size()};
  return {};
}

TWalk RandomWalk(std::mt19937_64& Random, std::size_t Events) {
  TWalk walk;
  walk.Pc = static_cast<int>(Random() % WalkPcKinds);
  std::uniform_int_distribution<std::size_t> kind(0, sizeof EventKinds - 2);
  std::uniform_int_distribution<int> value(0, 47);
  for (std::size_t i = 0; i < Events; ++i) walk.Events.push_back({EventKinds[kind(Random)], value(Random)});
  return walk;
}

TWalk ShrinkWalk(const TWalk& Walk) {
  // Delta debugging: drop chunks of events, halving the chunk, for as long
  // as the walk still fails.
  TWalk best = Walk;
  std::size_t chunk = std::max<std::size_t>(1, best.Events.size() / 2);
  while (true) {
    bool dropped = false;
    for (std::size_t start = 0; start < best.Events.size();) {
      TWalk trial = best;
      std::size_t end = std::min(trial.Events.size(), start + chunk);
      trial.Events.erase(trial.Events.begin() + static_cast<std::ptrdiff_t>(start),
                         trial.Events.begin() + static_cast<std::ptrdiff_t>(end));
      if (!RunWalk(trial).Passed) {
        best = trial;
        dropped = true;
      } else {
        start += chunk;
      }
    }
    if (chunk == 1 && !dropped) break;
    if (!dropped) chunk = std::max<std::size_t>(1, chunk / 2);
  }
  return best;
}
