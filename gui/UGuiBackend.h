// What the component layer needs of a platform. The Win32 backend realises it
// with a hidden window, Shell_NotifyIconW, a popup HMENU and SetTimer; the
// headless backend records everything for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/UForms.h"
#include "platform/UPorts.h"

class IGuiBackend {
 public:
  virtual ~IGuiBackend() = default;

  virtual TWindowHandle CreateFormWindow(TForm& Form) = 0;
  virtual void DestroyFormWindow(TForm& Form, TWindowHandle Handle) = 0;

  // The icon with its image and tip enters the notification area.
  virtual void TrayShow(TTrayIcon& Tray) = 0;
  // Image or tip changed while shown.
  virtual void TrayUpdate(TTrayIcon& Tray) = 0;
  virtual void TrayHide(TTrayIcon& Tray) = 0;
  virtual void TrayBalloon(TTrayIcon& Tray, const std::string& Title, const std::string& Text) = 0;

  // Enabled or Interval changed, or the timer is going away (Enabled false).
  virtual void TimerUpdate(TTimer& Timer) = 0;

  virtual int SmallIconSize() = 0;
  // The taskbar is light (its icons want a dark glyph): Windows' own
  // setting, or a light high-contrast theme. TForm::ThemeChanged tells of
  // a change.
  virtual bool TaskbarLight() = 0;
  // 0 when the file cannot be loaded as an icon.
  virtual TIconHandle LoadIconFile(const std::string& Path, int Size) = 0;
  virtual void DestroyIcon(TIconHandle Icon) = 0;

  // Captions: the buttons' words in the order of their flags (Yes, then
  // Close), in the language Kiwo speaks; empty for Windows' own.
  virtual TModalResult MessageDlg(const std::string& Caption, const std::string& Msg, TMsgDlgType DlgType,
                                  unsigned Buttons, const std::vector<std::string>& Captions) = 0;
  virtual void ShowError(const std::string& Caption, const std::string& Text) = 0;
  // A small box that asks for a time of day (hours and minutes), starting
  // at Initial (minutes of the day); nullopt when the user cancels or a box
  // of these is open already. It runs Windows' own modal loop.
  virtual std::optional<unsigned> AskClockTime(const std::string& Caption, const std::string& Prompt,
                                               const std::string& Cancel, unsigned Initial) = 0;
  // True when the shell accepted the address.
  virtual bool OpenURL(const std::string& Url) = 0;
  // Opens a text file in the user's editor: its program, else Notepad.
  virtual bool EditFile(const std::string& Path) = 0;

  // Session lock and unlock notifications for the form. False while the
  // system cannot register yet (the terminal services start late at
  // logon): the caller tries again later.
  virtual bool WatchSessionLock(TForm& Form) = 0;
  virtual void UnwatchSessionLock(TForm& Form) = 0;
  // Power-source and battery-charge notifications for the form.
  virtual void WatchPowerStatus(TForm& Form) = 0;
  virtual void UnwatchPowerStatus(TForm& Form) = 0;
  // Changes Kiwo follows whatever the settings: the power source and the
  // active plan; with PowerMode, also the power mode of the Settings app
  // (registered on first need: it loads powrprof). Idempotent.
  virtual void WatchPowerChanges(TForm& Form, bool PowerMode) = 0;
  virtual void UnwatchPowerChanges(TForm& Form) = 0;

  // Changes of the files in Folder (one at a time): the form hears of them
  // through FolderChanged, from the message loop, with no thread and no
  // wake-up while nothing changes. Idempotent; empty Folder stops.
  virtual void WatchFolder(TForm& Form, const std::string& Folder) = 0;
  // DesktopChanged when another program comes to the front (Front), and
  // when a window of one of Programs (file names) is shown. Nothing is
  // watched with Front false and no program; a call replaces the last.
  virtual void WatchDesktop(TForm& Form, bool Front, const std::vector<std::string>& Programs) = 0;
  // Changes of the organization's policies (Software\Policies of the
  // machine and of the user): the form hears of them through
  // PoliciesChanged, from the message loop. Idempotent; On false stops.
  virtual void WatchPolicies(TForm& Form, bool On) = 0;
  // The end of each of Processes (handles of IProcessPort): the form hears
  // of one through ProcessEnded, from the message loop. A call replaces the
  // last; none stops. False when not all of them can be waited for (a
  // wait has room for so many): the caller looks at them itself.
  virtual bool WatchProcesses(TForm& Form, const std::vector<std::uintptr_t>& Processes) = 0;
  // TimeChanged at UtcDays (as IClock::UtcNow answers): a timer at that
  // moment, which neither drifts nor stops while the PC sleeps. A call
  // replaces the last; none stops.
  virtual void WakeAt(TForm& Form, std::optional<double> UtcDays) = 0;

  // Serves the channel programs ask the tray on (a named pipe of this
  // user and logon session): the form hears of connections, their
  // messages and their ends from the message loop, and also while a menu
  // or a box runs its own. False when it cannot be served (another program
  // made the name first); On false stops, closing every connection.
  virtual bool ServeChannel(TForm& Form, bool On) = 0;
  // A message to a connection, never waiting for its reader; false when it
  // is closed, or was closed now because its reader fell too far behind.
  virtual bool ChannelSend(std::uint64_t Connection, const std::string& Bytes) = 0;
  virtual void ChannelClose(std::uint64_t Connection) = 0;

  // The Settings window: opened with Sheet (a window of its own, at the
  // system's message font and the monitor's DPI), or, while it is open,
  // shown anew with Sheet's texts and values and, with Front, brought to
  // the front. The form hears of edits and buttons (TForm::SheetEdited,
  // SheetPressed); a control the user is editing keeps its text where
  // Sheet gives the same value.
  virtual void SheetShow(TForm& Form, const TSheet& Sheet, bool Front) = 0;
  virtual void SheetClose() = 0;

  virtual void Run(TApplication& App) = 0;
  virtual void Terminate() = 0;
};
