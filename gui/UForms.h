// The component layer the tray controller is built on: an application
// object, a hidden main form that owns its components, a tray icon, a popup
// menu with its items, and a timer. The components only hold state; a
// backend (Win32, or the headless one the tests drive) realises them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/UFunctionRef.h"
#include "platform/UPorts.h"

class IGuiBackend;
class TApplication;
// Who is on the other end of a channel connection, as Windows tells it.
struct TChannelPeer {
  // 0 where Windows did not tell it (Wine tells neither).
  std::uint32_t Pid = 0;
  // Windows told a logon session other than the tray's own.
  bool OtherSession = false;
  // The program's file name ("build.exe"); empty where it cannot be read.
  std::string Image;
};

class TForm;
class TPopupMenu;

// A window of settings the backend draws: pages of fields, each field one
// setting. The backend keeps nothing of its own: it shows what it is given
// and tells the form of each edit and button.
enum class TFieldKind : std::uint8_t {
  Check,     // Value "1" or "0"
  Percent,   // "0" (off) or 1 to 99; the label's "%s" stands where the number goes
  Choice,    // Value one of ChoiceValues, shown as the Choices at the same place
  Hotkey,    // Value as the settings file spells it; a key pressed in it is told as "#MODIFIERS:KEY"
  Programs,  // file names joined by ", "; Choices offers the programs running now
  Days,      // "1111100 09:00-17:30": Monday to Sunday, then the hours; Choices the seven day names
  Text,      // a line of text, as the settings file holds it; Choices[0] shown while it is empty
};
struct TSheetField {
  TFieldKind Kind = TFieldKind::Check;
  std::string Label;
  std::string Value;
  std::vector<std::string> Choices;
  std::vector<std::string> ChoiceValues;
  // The organization sets it: shown greyed, and no edit is taken.
  bool Locked = false;
  // A word beside the field (a hotkey's: works, held by another program…).
  std::string Note;
  friend bool operator==(const TSheetField&, const TSheetField&) = default;
};
struct TSheetPage {
  std::string Title;
  std::vector<TSheetField> Fields;
  friend bool operator==(const TSheetPage&, const TSheetPage&) = default;
};
enum class TSheetButton : std::uint8_t { Ok, Apply, Cancel };
struct TSheet {
  std::string Title;
  std::vector<TSheetPage> Pages;
  // Ok, Apply, Cancel, Add, Remove, Clear.
  std::array<std::string, 6> Buttons;
  // A line under the pages: a save from outside, a value Kiwo cannot use.
  std::string Notice;
  // Apply stays greyed while nothing was changed.
  bool Changed = false;
  // The field at Index counted over all pages in order, or null.
  TSheetField* Field(std::size_t Index);
  const TSheetField* Field(std::size_t Index) const { return const_cast<TSheet*>(this)->Field(Index); }
  std::size_t FieldCount() const;
  friend bool operator==(const TSheet&, const TSheet&) = default;
};

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = TCallback<void(TObject* Sender)>;
using TIconHandle = std::uintptr_t;

// Belongs to the form that creates it and dies with it.
class TComponent : public TObject {
 public:
  explicit TComponent(TForm& Owner);
  TForm& Owner() const { return FOwner; }
  IGuiBackend& Backend() const;

 private:
  TForm& FOwner;
};

class TMenuItem final : public TObject {
 public:
  // Items are made by TPopupMenu::NewItem, which owns them.
  explicit TMenuItem(TPopupMenu&) {}

  // Text after a tab is shown as a right-aligned column; "-" is a separator.
  std::string Caption;
  std::intptr_t Tag = 0;
  bool Enabled = true;
  // A hidden item is not in the menu the user sees, and takes no click.
  bool Visible = true;
  bool RadioItem = false;
  int GroupIndex = 0;
  TNotifyEvent OnClick;

  bool Checked() const { return FChecked; }
  // Marking a radio item unmarks the other radio items of its group.
  void SetChecked(bool Value);
  void Add(TMenuItem* Item);
  // Before the item at Index (at the end when Index is past it).
  void Insert(std::size_t Index, TMenuItem* Item);
  // Takes Item out of this one's items (its menu still owns it).
  void Remove(TMenuItem* Item);
  const std::vector<TMenuItem*>& Items() const { return FItems; }
  TMenuItem* Parent() const { return FParent; }
  bool IsSeparator() const { return Caption == "-"; }
  // What a user's click does; nothing on a disabled item or a separator.
  void Click();

 private:
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
  bool FChecked = false;
};

class TPopupMenu final : public TComponent {
 public:
  explicit TPopupMenu(TForm& Owner);
  // A new item owned by this menu; attach it with Add.
  TMenuItem* NewItem();
  TMenuItem& Items() { return *FRoot; }
  // Runs as the menu opens, before the backend reads its items.
  TCallback<void()> OnPopup;

 private:
  std::vector<std::unique_ptr<TMenuItem>> FOwned;
  TMenuItem* FRoot;
};

class TTrayIcon final : public TComponent {
 public:
  explicit TTrayIcon(TForm& Owner);
  ~TTrayIcon() override;

  TPopupMenu* PopUpMenu = nullptr;
  TNotifyEvent OnClick;
  // The user clicked the balloon shown last.
  TNotifyEvent OnBalloonClick;
  std::string BalloonTitle;
  std::string BalloonHint;

  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TIconHandle Icon() const { return FIcon; }
  // Takes the handle over and releases the one it held.
  void SetIcon(TIconHandle Handle);
  bool Visible() const { return FVisible; }
  void Show();
  void Hide();
  void ShowBalloonHint();

 private:
  std::string FHint;
  TIconHandle FIcon = 0;
  bool FVisible = false;
};

class TTimer final : public TComponent {
 public:
  explicit TTimer(TForm& Owner);
  ~TTimer() override;

  TNotifyEvent OnTimer;
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Called by the backend at each interval.
  void Fire();

 private:
  unsigned FInterval = 1000;
  // Created stopped: nothing ticks until a session timer asks for it.
  bool FEnabled = false;
};

// A hidden top-level window that owns the components created on it.
class TForm : public TObject {
 public:
  explicit TForm(TApplication& App);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TApplication& Application() const { return FApp; }
  IGuiBackend& Backend() const;

  // Created on first use.
  TWindowHandle Handle();
  bool HandleAllocated() const { return FHandle != 0; }

  template <typename T>
  T* Create() {
    auto component = std::make_unique<T>(*this);
    T* raw = component.get();
    FComponents.push_back(std::move(component));
    return raw;
  }

  // Window messages the backend hands over.
  virtual void WMHotkey(std::int64_t WParam) { (void)WParam; }
  // The user logs off or Windows shuts down: last chance to put things back.
  virtual void EndSession() {}
  // Asked to close from outside (WM_CLOSE, as a polite task kill sends).
  virtual void CloseRequested();
  // The session was locked or unlocked (while watched).
  virtual void SessionLockChanged(bool Locked) { (void)Locked; }
  // The power source or the battery's charge changed.
  virtual void PowerStatusChanged() {}
  // A file in the watched folder changed (IGuiBackend::WatchFolder).
  virtual void FolderChanged() {}
  // A policy of the machine or the user changed (IGuiBackend::WatchPolicies).
  virtual void PoliciesChanged() {}
  // A watched process ended (IGuiBackend::WatchProcesses).
  virtual void ProcessEnded() {}
  // Another program came to the front, or (WatchedProgram) a watched
  // program showed a window (IGuiBackend::WatchDesktop).
  virtual void DesktopChanged(bool WatchedProgram) { (void)WatchedProgram; }
  // The clock or the time zone changed, or the PC woke up: what runs by
  // the clock looks again.
  virtual void TimeChanged() {}
  // The taskbar's theme or high contrast changed (IGuiBackend::TaskbarLight).
  virtual void ThemeChanged() {}
  // The channel (IGuiBackend::ServeChannel): a program connected, as
  // Windows tells who it is; a message it sent; its connection closed (the
  // program let go, ended or was killed). Not told of a close the form
  // asked for itself.
  virtual void ChannelOpened(std::uint64_t Connection, const TChannelPeer& Peer) {
    (void)Connection;
    (void)Peer;
  }
  virtual void ChannelMessage(std::uint64_t Connection, const std::string& Bytes) {
    (void)Connection;
    (void)Bytes;
  }
  virtual void ChannelClosed(std::uint64_t Connection) { (void)Connection; }
  // The Settings window (IGuiBackend::SheetShow): the user changed the
  // field at Index (counted over all pages) to Value; pressed a button
  // (Cancel also for Esc and the window's close box).
  virtual void SheetEdited(std::size_t Index, const std::string& Value) {
    (void)Index;
    (void)Value;
  }
  virtual void SheetPressed(TSheetButton Button) { (void)Button; }

 protected:
  // Frees the components now, in reverse order of creation, instead of at
  // the end of the base destructor, so that a derived destructor can run
  // its steps before they go.
  void FreeComponents();

 private:
  TApplication& FApp;
  TWindowHandle FHandle = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
};

enum class TMsgDlgType { mtInformation };
enum TMsgDlgButton : unsigned { mbYes = 1, mbClose = 2 };
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrClose = 8;

class TApplication {
 public:
  explicit TApplication(IGuiBackend& Backend) : FBackend(Backend) {}
  ~TApplication();

  std::string Title;
  bool ShowMainForm = true;
  bool Scaled = false;

  IGuiBackend& Backend() const { return FBackend; }
  void Initialize() {}

  template <typename T, typename... TArgs>
  T* CreateForm(TArgs&&... Args) {
    auto form = std::make_unique<T>(*this, std::forward<TArgs>(Args)...);
    T* raw = form.get();
    FMainForm = std::move(form);
    return raw;
  }
  TForm* MainForm() const { return FMainForm.get(); }
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Frees the main form, which runs its destructor.
  void FreeMainForm() { FMainForm.reset(); }

  // Every event from the platform passes through here: no C++ exception may
  // leave a window procedure or a callback. A failure is shown in one error
  // box and the program runs on.
  void HandleEvent(TFunctionRef<void()> Handler) noexcept;
  // The box for an exception that reached the edge.
  void ShowException(const std::exception& E) noexcept;

 private:
  IGuiBackend& FBackend;
  std::unique_ptr<TForm> FMainForm;
  bool FTerminated = false;
  bool FShowingError = false;
};

// Free helpers over the application's backend, for the About box and the
// shell.
TModalResult MessageDlg(TApplication& App, const std::string& Caption, const std::string& Msg,
                        TMsgDlgType DlgType, unsigned Buttons, int HelpCtx,
                        const std::vector<std::string>& Captions = {});
bool OpenURL(TApplication& App, const std::string& Url);
