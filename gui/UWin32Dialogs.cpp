#include "gui/UWin32Dialogs.h"

#include <commctrl.h>
#include <shellapi.h>

#include "platform/UUtf16.h"

TModalResult TWin32Dialogs::MessageDlg(HWND Owner, const std::string& Caption, const std::string& Msg) {
  // A second About from the menu while the first is open would stack boxes.
  if (FInModal) return mrNone;
  FInModal = true;
  std::wstring title = Utf8ToWide(Caption);
  std::wstring body = Utf8ToWide(Msg);
  int button = 0;
  // Common controls 6 (from the manifest) has the task dialog; looked up so
  // that a system without it still gets a plain box.
  if (!FComctlTried) {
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
    config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_CLOSE_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = body.c_str();
    config.nDefaultButton = IDYES;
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
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool TWin32Dialogs::EditFile(const std::string& Path) {
  if (OpenURL(Path)) return true;
  // No program for .ini files: Notepad is on every Windows.
  std::wstring quoted = L"\"" + Utf8ToWide(Path) + L"\"";
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, L"notepad.exe", quoted.c_str(), nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}
