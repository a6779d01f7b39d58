/*
 * Shows the modal boxes and hands addresses and files to the shell. The message box and the clock
 * box share one flag that refuses either while the other is open; the error box neither reads nor
 * sets it. They also share comctl32, loaded by whichever comes first and kept from then on. The
 * clock box starts from a template without controls: ClockBoxProc makes them, and the answer
 * travels back in a TClockBox on the caller's stack. EditFile tries OpenURL first, which enters
 * COM before it asks the shell.
 */
#include "gui/UWin32Dialogs.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "common/UText.h"
#include "platform/UUtf16.h"

// Only the Yes button gives mrYes. Any other answer (Close, Esc, or No in the plain box) gives
// mrClose, and mrNone means that no box was answered: one was open already, or Windows could not
// show it. Captions counts only when it holds exactly two texts.
TModalResult TWin32Dialogs::MessageDlg(HWND Owner, const std::string& Caption, const std::string& Msg,
                                       const std::vector<std::string>& Captions) {
  // A second About from the menu while the first is open would stack boxes.
  if (FInModal) return mrNone;
  // Set before the box opens: its modal loop dispatches messages, so the menu can call in here
  // again before this call returns.
  FInModal = true;
  std::wstring title = Utf8ToWide(Caption);
  std::wstring body = Utf8ToWide(Msg);
  int button = 0;
  // Common controls 6 (from the manifest) has the task dialog; looked up so
  // that a system without it still gets a plain box.
  if (!FComctlTried) {
    // Marked before the load, so that a load that fails is not tried again for each box.
    FComctlTried = true;
    FComctl = LoadSystemLibrary(L"comctl32.dll");
    FComctlLinks = TComctlLinks::Bind(FComctl.Get());
  }
  auto taskDialog = FComctlLinks.TaskDialogIndirect;
  if (Owner != nullptr) SetForegroundWindow(Owner);
  if (taskDialog != nullptr) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = Owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    // The buttons in Kiwo's language where it says them, with the common
    // buttons' ids, so that the answer reads the same.
    std::wstring yes = Captions.size() == 2 ? Utf8ToWide(Captions[0]) : L"";
    std::wstring close = Captions.size() == 2 ? Utf8ToWide(Captions[1]) : L"";
    // The config keeps only pointers: this array and the strings behind it have to live until the
    // dialog returns.
    TASKDIALOG_BUTTON own[] = {{IDYES, yes.c_str()}, {IDCLOSE, close.c_str()}};
    if (Captions.size() == 2) {
      config.pButtons = own;
      config.cButtons = 2;
    } else {
      config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_CLOSE_BUTTON;
    }
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = body.c_str();
    config.nDefaultButton = IDYES;
    // A failed call shows no answer, so button is put back to 0, which ends as mrNone.
    if (FAILED(taskDialog(&config, &button, nullptr, nullptr))) button = 0;
  } else {
    button = MessageBoxW(Owner, body.c_str(), title.c_str(),
                         MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
  }
  FInModal = false;
  if (button == IDYES) return mrYes;
  return button == 0 ? mrNone : mrClose;
}

void TWin32Dialogs::ShowError(HWND Owner, const std::string& Caption, const std::string& Text) {
  MessageBoxW(Owner, Utf8ToWide(Text).c_str(), Utf8ToWide(Caption).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void TScopedCom::Enter() {
  if (FTried) return;
  FTried = true;
  FOle32 = LoadSystemLibrary(L"ole32.dll");
  FLinks = TOleLinks::Bind(FOle32.Get());
  // S_FALSE (COM entered on this thread before) counts as entered too, and needs its
  // CoUninitialize just the same. A thread already in the other apartment model fails here and is
  // not left at the end.
  FEntered = FLinks.CoInitializeEx != nullptr &&
             SUCCEEDED(FLinks.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

bool TWin32Dialogs::OpenURL(const std::string& Url) {
  // ShellExecuteW may hand the web site and the settings page to a COM shell
  // extension, which wants a single-threaded apartment on the calling
  // thread. Entered on the first use only: an idle Kiwo does not pay for COM.
  FCom.Enter();
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, Utf8ToWide(Url).c_str(), nullptr, nullptr,
                                   SW_SHOWNORMAL);
  // The HINSTANCE is no handle but a number: above 32 is success, while 2, for instance, is a file
  // not found.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool TWin32Dialogs::EditFile(const std::string& Path) {
  if (OpenURL(Path)) return true;
  // No program for .ini files: Notepad is on every Windows.
  std::wstring quoted = L"\"" + Utf8ToWide(Path) + L"\"";
  // The quotes keep a path with spaces one argument.
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, L"notepad.exe", quoted.c_str(), nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {
// What the box is given and what it answers. Minute counts from midnight, 0 to 1439; Chosen stays
// empty unless OK read a valid time from the picker.
struct TClockBox {
  std::wstring Prompt;
  std::wstring Cancel;
  unsigned Minute;
  std::optional<unsigned> Chosen;
  HFONT Font = nullptr;
};

constexpr int PickerId = 100;

// The state arrives with WM_INITDIALOG and is kept in DWLP_USER. Messages that come earlier find
// null there.
INT_PTR CALLBACK ClockBoxProc(HWND Box, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* state = reinterpret_cast<TClockBox*>(GetWindowLongPtrW(Box, DWLP_USER));
  switch (Message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(Box, DWLP_USER, LParam);
      state = reinterpret_cast<TClockBox*>(LParam);
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof metrics;
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
      // WM_SETFONT does not pass on ownership: the controls draw with this font until the box
      // goes, and WM_DESTROY deletes it.
      state->Font = CreateFontIndirectW(&metrics.lfMessageFont);
      // The unit for all places and sizes, so that the box grows with the message font: a height
      // of -12 gives 12 * 4 / 3 = 16 pixels.
      int u = metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight * 4 / 3 : 16;
      HINSTANCE instance = GetModuleHandleW(nullptr);
      auto make = [&](const wchar_t* Class, const wchar_t* Text, DWORD Style, int Id, int X, int Y, int W, int H) {
        HWND control = CreateWindowExW(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Box,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->Font), FALSE);
        return control;
      };
      make(L"STATIC", state->Prompt.c_str(), SS_LEFT, -1, u, u, 18 * u, u + u / 2);
      HWND picker = make(DATETIMEPICK_CLASSW, L"", WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN, PickerId, u,
                         3 * u, 8 * u, u * 2);
      SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"HH':'mm"));
      SYSTEMTIME time{};
      // The picker refuses a time without a valid date, so today's fills the fields that are not
      // shown.
      GetLocalTime(&time);
      // 1350 becomes 22:30.
      time.wHour = static_cast<WORD>(state->Minute / 60);
      time.wMinute = static_cast<WORD>(state->Minute % 60);
      time.wSecond = 0;
      SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
      make(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 6 * u, 6 * u, 6 * u, u * 2);
      make(L"BUTTON", state->Cancel.c_str(), WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, 13 * u, 6 * u, 6 * u, u * 2);
      // The buttons end at 19 units across and 8 down, which leaves one unit of margin. This is
      // the client area; the frame is added next.
      RECT frame{0, 0, 20 * u, 9 * u};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(Box, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(Box, GWL_EXSTYLE)));
      SetWindowPos(Box, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER);
      SetFocus(picker);
      // FALSE, because the focus was set here; TRUE would let Windows choose the control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(WParam) == IDOK) {
        SYSTEMTIME time{};
        if (SendDlgItemMessageW(Box, PickerId, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) == GDT_VALID)
          state->Chosen = static_cast<unsigned>(time.wHour) * 60u + time.wMinute;
        EndDialog(Box, IDOK);
        return TRUE;
      }
      if (LOWORD(WParam) == IDCANCEL) {
        EndDialog(Box, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (state != nullptr && state->Font != nullptr) DeleteObject(state->Font);
      return FALSE;
    default:
      return FALSE;
  }
}
}  // namespace

// Empty when another box is open, on Cancel, and when the box could not be made; otherwise minutes
// from midnight.
std::optional<unsigned> TWin32Dialogs::AskClockTime(HWND Owner, const std::string& Caption, const std::string& Prompt,
                                                    const std::string& Cancel, unsigned Initial) {
  if (FInModal) return std::nullopt;
  FInModal = true;
  if (!FComctlTried) {
    FComctlTried = true;
    FComctl = LoadSystemLibrary(L"comctl32.dll");
    FComctlLinks = TComctlLinks::Bind(FComctl.Get());
  }
  if (FComctlLinks.InitCommonControlsEx != nullptr) {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_DATE_CLASSES};
    FComctlLinks.InitCommonControlsEx(&init);
  }
  // Its controls are made at WM_INITDIALOG, at the message font.
  struct {
    // Windows reads the menu, class and title straight after the header. Zero words there mean no
    // menu and the standard dialog class.
    DLGTEMPLATE Header;
    WORD Menu, Class;
    wchar_t Title[64];
  } dialog{};
  dialog.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND;
  // At most 63 characters: the 64th stays the zero that ends the title.
  std::wstring title = SubText(Utf8ToWide(Caption), 0, 63);
  std::copy(title.begin(), title.end(), dialog.Title);
  // The remainder keeps the start within a day: 1500 opens at 60, which is 01:00.
  TClockBox state{Utf8ToWide(Prompt), Utf8ToWide(Cancel), Initial % 1440, std::nullopt};
  if (Owner != nullptr) SetForegroundWindow(Owner);
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialog.Header, Owner, ClockBoxProc,
                          reinterpret_cast<LPARAM>(&state));
  FInModal = false;
  return state.Chosen;
}
