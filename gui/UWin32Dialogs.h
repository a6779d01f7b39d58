// The boxes and the shell on Win32: the About box (a task dialog of
// comctl32 6, loaded for the first one), the error box, and the shell's
// opening of an address (COM entered for the first one). An idle Kiwo loads
// neither.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "gui/UForms.h"

// COM on this thread from the first Enter to the owner's end; left only if
// it was entered.
class TScopedCom {
 public:
  TScopedCom() = default;
  ~TScopedCom() {
    if (FEntered) FLinks.CoUninitialize();
  }
  TScopedCom(const TScopedCom&) = delete;
  TScopedCom& operator=(const TScopedCom&) = delete;
  void Enter();

 private:
  bool FTried = false;
  bool FEntered = false;
  TUniqueModule FOle32;
  TOleLinks FLinks;
};

class TWin32Dialogs {
 public:
  // mrNone when a box of these is open already: a second About from the
  // menu would stack boxes.
  // Captions: Yes's and Close's words; empty for Windows' own.
  TModalResult MessageDlg(HWND Owner, const std::string& Caption, const std::string& Msg,
                          const std::vector<std::string>& Captions);
  void ShowError(HWND Owner, const std::string& Caption, const std::string& Text);
  // The time box: a time picker of comctl32 with OK and Cancel.
  std::optional<unsigned> AskClockTime(HWND Owner, const std::string& Caption, const std::string& Prompt,
                                       const std::string& Cancel, unsigned Initial);
  bool OpenURL(const std::string& Url);
  bool EditFile(const std::string& Path);

 private:
  bool FInModal = false;
  bool FComctlTried = false;
  TUniqueModule FComctl;
  TComctlLinks FComctlLinks;
  TScopedCom FCom;
};
