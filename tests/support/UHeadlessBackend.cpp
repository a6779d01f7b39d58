/*
 * Plays both sides of the GUI without a real window or shell: what the application asks for is
 * kept as plain state, and test calls act as the user or Windows. Most events travel through
 * TApplication::HandleEvent, so they arrive the way dispatched messages would. The application,
 * tray icon and timer are learned from the calls that create a window, show the tray or update a
 * timer, so ticks and balloon clicks need those first. Watches and the served channel decide
 * whether an event reaches the form at all.
 */
#include "support/UHeadlessBackend.h"

#include <gtest/gtest.h>

#include "remote/UChannel.h"

#include <algorithm>

#include "settings/UFileSystem.h"

void THeadlessBackend::DeliverHotkey(TForm& Form, std::int64_t Id) {
  Form.Application().HandleEvent([&] { Form.WMHotkey(Id); });
}

void THeadlessBackend::FireTimer(TForm& Form) {
  if (FTimer == nullptr) return;
  TTimer* timer = FTimer;
  Form.Application().HandleEvent([timer] { timer->Fire(); });
}

namespace {
// Gathers only leaves: an item with children is a way to them, not a choice itself, and a disabled
// one hides its whole sub-tree.
void CollectReachable(TMenuItem& Parent, THeadlessBackend::TMenuSnapshot& Out) {
  for (TMenuItem* item : Parent.Items()) {
    if (!item->Enabled || item->IsSeparator()) continue;
    if (item->Items().empty())
      Out.push_back(item);
    else
      CollectReachable(*item, Out);
  }
}
}  // namespace

THeadlessBackend::TMenuSnapshot THeadlessBackend::OpenMenu(TMenuItem& Root) {
  // The tray's menu runs its OnPopup as it opens, as the Win32 backend's.
  if (FTray != nullptr && FTray->PopUpMenu != nullptr && &FTray->PopUpMenu->Items() == &Root &&
      FTray->PopUpMenu->OnPopup)
    FTray->PopUpMenu->OnPopup();
  // Collected after OnPopup, so items the handler enables, disables or adds are judged as they
  // stand once the menu is open.
  TMenuSnapshot menu;
  CollectReachable(Root, menu);
  return menu;
}

void THeadlessBackend::Choose(const TMenuSnapshot& Menu, TMenuItem& Item) {
  // The snapshot decides, not the item's present state: an item greyed since the menu opened still
  // gets its click, one greyed at opening does not.
  if (std::find(Menu.begin(), Menu.end(), &Item) == Menu.end()) return;
  if (FApp != nullptr)
    FApp->HandleEvent([&] { Item.Click(); });
  else
    Item.Click();
}

void THeadlessBackend::Pump(unsigned Ms) {
  // With an interval of 400 and Ms of 1000, ticks fall at 400 and 800, and 1200 ends the loop.
  // FTimer is read anew each round, so a tick that stops the timer ends it too. The unused 200 is
  // not carried into the next call.
  for (unsigned elapsed = 0; FTimer != nullptr && FApp != nullptr;) {
    elapsed += FTimer->Interval();
    if (elapsed > Ms) break;
    TTimer* timer = FTimer;
    FApp->HandleEvent([timer] { timer->Fire(); });
  }
}

void THeadlessBackend::ClickBalloon() {
  TTrayIcon* tray = FTray;
  // Windows sends it only for a balloon that is there.
  if (tray == nullptr || Balloons.empty() || !tray->OnBalloonClick) return;
  FApp->HandleEvent([tray] { tray->OnBalloonClick(tray); });
}

void THeadlessBackend::Click(TMenuItem& Item) {
  TMenuItem* root = &Item;
  while (root->Parent() != nullptr) root = root->Parent();
  // Opening from the root runs the tray menu's OnPopup and lets a disabled ancestor block the
  // click.
  Choose(OpenMenu(*root), Item);
}

void THeadlessBackend::CloseApp(TForm& Form) {
  Form.Application().HandleEvent([&] { Form.CloseRequested(); });
}

void THeadlessBackend::TaskbarCreated(TForm& Form) {
  Form.Application().HandleEvent([&] {
    // Asks the tray component, not TrayVisible: the component still knows it should be shown after
    // the shell has dropped the icon.
    if (FTray != nullptr && FTray->Visible()) {
      TrayVisible = true;
      ShowTray(*FTray);
    }
  });
}

void THeadlessBackend::LogOff(TForm& Form) {
  Form.Application().HandleEvent([&] { Form.EndSession(); });
}

void THeadlessBackend::SetSessionLocked(TForm& Form, bool Locked) {
  if (WatchingLock) Form.Application().HandleEvent([&] { Form.SessionLockChanged(Locked); });
}

void THeadlessBackend::ChangePowerStatus(TForm& Form) {
  // Windows broadcasts a change of source to every top-level window; a
  // watched form also hears the charge.
  Form.Application().HandleEvent([&] { Form.PowerStatusChanged(); });
}

bool THeadlessBackend::WatchProcesses(TForm& Form, const std::vector<std::uintptr_t>& Processes) {
  FProcessForm = Processes.empty() ? nullptr : &Form;
  // Handles beyond the room are left out and the answer is false: with room for three and five
  // handles, the first three are watched.
  std::size_t room = std::min(Processes.size(), ProcessWaitRoom);
  WatchedProcesses.assign(Processes.begin(), Processes.begin() + static_cast<std::ptrdiff_t>(room));
  ProcessPort.OnEnded = [this](TProcessHandle Handle) {
    auto found = std::find(WatchedProcesses.begin(), WatchedProcesses.end(), Handle);
    if (found == WatchedProcesses.end() || FProcessForm == nullptr) return;
    // Heard once, as the Win32 loop drops a signalled handle.
    WatchedProcesses.erase(found);
    TForm* form = FProcessForm;
    form->Application().HandleEvent([form] { form->ProcessEnded(); });
  };
  return room == Processes.size();
}

void THeadlessBackend::ChangePolicies(TForm& Form) {
  if (WatchingPolicies) Form.Application().HandleEvent([&] { Form.PoliciesChanged(); });
}

void THeadlessBackend::ChangeFolder(TForm& Form) {
  if (WatchedFolder.empty()) return;
  Form.Application().HandleEvent([&] { Form.FolderChanged(); });
}

bool THeadlessBackend::ServeChannel(TForm& Form, bool On) {
  if (!On) {
    // Stopping closes every connection, and tells the form of none.
    for (auto& client : Clients) client.second.Open = false;
    Serving = false;
    FChannelForm = nullptr;
    return true;
  }
  // A taken name changes nothing: the form and the serving state stay as they were.
  if (ChannelNameTaken) return false;
  Serving = true;
  FChannelForm = &Form;
  return true;
}

std::uint64_t THeadlessBackend::Connect(TForm& Form, const TChannelPeer& Peer) {
  if (!Serving || FChannelForm != &Form) return 0;
  std::uint64_t id = FNextClient++;
  // The entry must exist before ChannelOpened, or a form that sends from that handler would find
  // no connection.
  Clients[id] = TClient{};
  Form.Application().HandleEvent([&] { Form.ChannelOpened(id, Peer); });
  return id;
}

void THeadlessBackend::Write(TForm& Form, std::uint64_t Connection, const std::string& Bytes) {
  auto found = Clients.find(Connection);
  if (found == Clients.end() || !found->second.Open) return;
  if (Bytes.size() > MaxRequestBytes) {
    // Closed before the form is told, so a send from its ChannelClosed handler is refused. The
    // oversized bytes themselves never reach the form.
    found->second.Open = false;
    Form.Application().HandleEvent([&] { Form.ChannelClosed(Connection); });
    return;
  }
  Form.Application().HandleEvent([&] { Form.ChannelMessage(Connection, Bytes); });
}

void THeadlessBackend::Hangup(TForm& Form, std::uint64_t Connection) {
  auto found = Clients.find(Connection);
  if (found == Clients.end() || !found->second.Open) return;
  found->second.Open = false;
  if (Serving) Form.Application().HandleEvent([&] { Form.ChannelClosed(Connection); });
}

std::optional<TChannelAnswer> THeadlessBackend::Ask(TForm& Form, const TRemoteRequest& Request,
                                                    const TChannelPeer& Peer, std::uint64_t* Kept) {
  std::uint64_t connection = Connect(Form, Peer);
  if (connection == 0) return std::nullopt;
  Write(Form, connection, EncodeRequest(Request));
  // The exchange is synchronous: whatever the form sent while handling Write is already here. The
  // last message counts as the answer, and none gives nullopt. With Kept, the connection stays
  // open and the caller must hang up.
  const std::vector<std::string>& got = Clients[connection].Received;
  std::optional<TChannelAnswer> answer = got.empty() ? std::nullopt : DecodeAnswer(got.back());
  if (Kept != nullptr)
    *Kept = connection;
  else
    Hangup(Form, connection);
  return answer;
}

std::optional<TRemoteAnswer> THeadlessBackend::AskAnswer(TForm& Form, const TRemoteRequest& Request) {
  std::optional<TChannelAnswer> answer = Ask(Form, Request);
  if (!answer) return std::nullopt;
  return answer->Answer;
}

bool THeadlessBackend::ChannelSend(std::uint64_t Connection, const std::string& Bytes) {
  auto found = Clients.find(Connection);
  if (found == Clients.end() || !found->second.Open) return false;
  TClient& client = found->second;
  // A stalled client takes MostUnread messages; the next send closes it. With a limit of 4, the
  // fifth send answers false, and the form hears ChannelClosed before that send returns. A client
  // not stalled has no limit.
  if (client.Stalled && client.Received.size() >= MostUnread) {
    client.Open = false;
    if (TForm* form = FChannelForm) form->Application().HandleEvent([&] { form->ChannelClosed(Connection); });
    return false;
  }
  client.Received.push_back(Bytes);
  return true;
}

void THeadlessBackend::ChannelClose(std::uint64_t Connection) {
  auto found = Clients.find(Connection);
  // The form closed it itself, so it hears no ChannelClosed. Received is kept, which lets Ask
  // decode an answer sent just before the close.
  if (found != Clients.end()) found->second.Open = false;
}

bool THeadlessBackend::WatchSessionLock(TForm&) {
  ++LockWatchAttempts;
  // Set to 2, two attempts fail and the third starts the watch; LockWatchAttempts then stands at
  // 3.
  if (LockWatchFailures > 0) {
    --LockWatchFailures;
    return false;
  }
  WatchingLock = true;
  return true;
}

TWindowHandle THeadlessBackend::CreateFormWindow(TForm& Form) {
  FApp = &Form.Application();
  return FNextWindow++;
}

void THeadlessBackend::DestroyFormWindow(TForm&, TWindowHandle) {}

void THeadlessBackend::ShowTray(TTrayIcon& Tray) {
  // A handle missing from FIconFiles counts as destroyed. The icon shown until now is checked
  // first, then the new one, so the application must show a replacement before it destroys the old
  // icon. The flag stays set once raised.
  if (FShownIcon != 0 && FIconFiles.count(FShownIcon) == 0) ShowedDestroyedIcon = true;
  FShownIcon = Tray.Icon();
  if (FShownIcon != 0 && FIconFiles.count(FShownIcon) == 0) ShowedDestroyedIcon = true;
  TrayTip = Tray.Hint();
  auto it = FIconFiles.find(Tray.Icon());
  TrayIconPath = it == FIconFiles.end() ? std::string() : it->second;
}

void THeadlessBackend::TrayShow(TTrayIcon& Tray) {
  FApp = &Tray.Owner().Application();
  FTray = &Tray;
  TrayVisible = true;
  ShowTray(Tray);
}

void THeadlessBackend::TrayUpdate(TTrayIcon& Tray) {
  if (DuringTrayUpdate) {
    // Moved out and cleared before it runs, so an update made inside it does not start it again.
    // The outer update is shown last, with the tray's values as they are by then.
    std::function<void()> nested = std::move(DuringTrayUpdate);
    DuringTrayUpdate = nullptr;
    nested();
  }
  ShowTray(Tray);
}

void THeadlessBackend::TrayHide(TTrayIcon&) {
  TrayVisible = false;
  // With no icon held, destroying the former one is no longer flagged.
  FShownIcon = 0;
}

void THeadlessBackend::TrayBalloon(TTrayIcon&, const std::string& Title, const std::string& Text) {
  Balloons.push_back({Title, Text});
}

void THeadlessBackend::TimerUpdate(TTimer& Timer) {
  FApp = &Timer.Owner().Application();
  if (Timer.Enabled())
    FTimer = &Timer;
  else if (FTimer == &Timer)
    FTimer = nullptr;
}

TIconHandle THeadlessBackend::LoadIconFile(const std::string& Path, int) {
  // Counts failed attempts too, whereas LiveIcons counts only icons loaded and not yet destroyed.
  ++IconLoads;
  std::string content;
  // Only a file that starts like an icon loads, as LoadImageW would; like
  // LoadImageW, a file that cannot be read is a null handle, never an error.
  try {
    if (!ReadWholeFile(Path, content)) return 0;
  } catch (const EKiwoFileError&) {
    return 0;
  }
  // The length 4 is needed: built from the bare literal, the string would end at its first zero
  // byte, be empty and match every file.
  if (content.rfind(std::string("\0\0\1\0", 4), 0) != 0) return 0;
  ++LiveIcons;
  FIconFiles[FNextIcon] = Path;
  return FNextIcon++;
}

void THeadlessBackend::DestroyIcon(TIconHandle Icon) {
  // An unknown or already destroyed handle erases nothing, so a second destroy does not lower the
  // count.
  if (FIconFiles.erase(Icon) != 0) --LiveIcons;
  if (TrayVisible && Icon == FShownIcon) ShowedDestroyedIcon = true;
}

void THeadlessBackend::RunModal(const std::function<void()>& Record) {
  ++ModalDepth;
  if (ModalDepth > MostModalAtOnce) MostModalAtOnce = ModalDepth;
  Record();
  // Runs once, with the box already recorded. A box opened from inside enters at depth 2, raises
  // MostModalAtOnce to 2 and gets no tick of its own.
  if (WhileModal) {
    std::function<void()> inside = std::move(WhileModal);
    WhileModal = nullptr;
    inside();
  }
  // One tick while the outermost box is open: enough to show a second box
  // stacked on the first, never a runaway of boxes.
  if (ModalDepth == 1 && FTimer != nullptr && FApp != nullptr) {
    TTimer* timer = FTimer;
    FApp->HandleEvent([timer] { timer->Fire(); });
  }
  --ModalDepth;
}

TModalResult THeadlessBackend::MessageDlg(const std::string& Caption, const std::string& Msg,
                                          TMsgDlgType, unsigned, const std::vector<std::string>& Captions) {
  // A second About box while one is open is not stacked, as in the Win32
  // backend.
  if (FInDialog) return mrNone;
  // Holds back only further MessageDlg calls; ShowError does not look at it, so an error box can
  // still stack on a dialog.
  FInDialog = true;
  RunModal([&] { Dialogs.push_back(Caption + "|" + Msg); });
  DialogCaptions = Captions;
  FInDialog = false;
  // Read after the box has run, so WhileModal or the tick can still change the answer.
  return DialogAnswer;
}

void THeadlessBackend::ShowError(const std::string&, const std::string& Text) {
  RunModal([&] { Errors.push_back(Text); });
}

bool THeadlessBackend::OpenURL(const std::string& Url) {
  OpenedUrls.push_back(Url);
  return true;
}

// Returns at once: there is no loop, and the test delivers each event itself.
void THeadlessBackend::Run(TApplication& App) { FApp = &App; }

void THeadlessBackend::BringToFront(TForm& Form, const std::string& Program, bool FullScreen) {
  DesktopPort.Front = Program;
  DesktopPort.FullScreen = FullScreen;
  // The port is updated even without a watch, so a later look at the desktop finds this program in
  // front.
  if (WatchingFront) Form.Application().HandleEvent([&Form] { Form.DesktopChanged(false); });
}

void THeadlessBackend::StartProgram(TForm& Form, std::uint32_t Pid, const std::string& Name, bool WithWindow) {
  ProcessPort.Running[Pid] = Name;
  bool watched = false;
  for (const std::string& program : WatchedPrograms) watched = watched || SameTextAscii(program, Name);
  if (WithWindow && watched) Form.Application().HandleEvent([&Form] { Form.DesktopChanged(true); });
}

void THeadlessBackend::ReachWakeTime() {
  // Fires once its moment has come, and only then.
  if (!WakeTime || FWakeForm == nullptr || ClockPort.UtcNow() + 1e-9 < *WakeTime) return;
  TForm* form = FWakeForm;
  // Cleared before the form hears, so a new wake set by its handler is not wiped out.
  WakeTime.reset();
  FWakeForm = nullptr;
  form->Application().HandleEvent([form] { form->TimeChanged(); });
}

void THeadlessBackend::TimeChange(TForm& Form) {
  Form.Application().HandleEvent([&Form] { Form.TimeChanged(); });
}

void THeadlessBackend::SheetShow(TForm& Form, const TSheet& Shown, bool Front) {
  // Opening, refreshing and then showing with Front gives SheetFronts 2 and SheetShows 3: a plain
  // refresh does not raise the window.
  if (!SheetOpen || Front) ++SheetFronts;
  SheetOpen = true;
  FSheetForm = &Form;
  Sheet = Shown;
  ++SheetShows;
}

void THeadlessBackend::SheetEdit(std::size_t Index, const std::string& Value) {
  TSheetField* field = Sheet.Field(Index);
  // A greyed control takes no input, and a closed window none at all.
  if (!SheetOpen || field == nullptr || field->Locked) return;
  // The sheet holds the new value before the form hears of it, as a control already shows what was
  // typed.
  field->Value = Value;
  TForm* form = FSheetForm;
  form->Application().HandleEvent([&] { form->SheetEdited(Index, Value); });
}

void THeadlessBackend::SheetPress(TSheetButton Button) {
  if (!SheetOpen) return;
  // Apply is greyed while nothing changed.
  if (Button == TSheetButton::Apply && !Sheet.Changed) return;
  TForm* form = FSheetForm;
  // Cancel and OK close the window as Windows closes it, before the form
  // hears of it; Apply leaves it open.
  if (Button == TSheetButton::Cancel) SheetClose();
  form->Application().HandleEvent([&] { form->SheetPressed(Button); });
}

// Counts fields across all pages in one run and compares labels only up to "%s", so "Below %s" is
// matched as "Below ". The first match wins; with none, the test fails and the answer is the
// number of fields, one past the last index.
std::size_t THeadlessBackend::SheetFieldLabelled(const std::string& Label) const {
  std::size_t index = 0;
  for (const TSheetPage& page : Sheet.Pages) {
    for (const TSheetField& field : page.Fields) {
      if (field.Label.substr(0, field.Label.find("%s")) == Label.substr(0, Label.find("%s"))) return index;
      ++index;
    }
  }
  ADD_FAILURE() << "no field labelled \"" << Label << "\"";
  return index;
}
