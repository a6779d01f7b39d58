// The Settings window on Win32: a modeless dialog with a tab per page,
// its controls made from the sheet the form gives, at the system's message
// font and the window's own DPI (laid out again on WM_DPICHANGED). It runs
// in the tray's own message loop, so that nothing else waits while it is
// open; the loop hands it its keys (IsDialogMessage) for Tab, Enter, Esc.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/UUniqueHandle.h"
#include "common/UWin32Link.h"
#include "gui/UForms.h"

// The window's controls: the tabs, Apply, the notice line, and each
// field's parts at FieldIds + Field * 16 + Part.
namespace Win32SheetControls {
inline constexpr int TabsId = 100;
inline constexpr int ApplyId = 101;
inline constexpr int NoticeId = 102;
inline constexpr int FieldIds = 1000;
inline constexpr int MainPart = 0, SecondPart = 1, AddPart = 2, RemovePart = 3, NotePart = 4, LabelPart = 5, DayPart = 8;
inline constexpr std::size_t NoField = static_cast<std::size_t>(-1);
// The window property that leads a subclassed control back to its sheet.
inline constexpr const wchar_t* SheetProp = L"Kiwo.Sheet";
}  // namespace Win32SheetControls

class TWin32Sheet {
 public:
  TWin32Sheet() = default;
  TWin32Sheet(const TWin32Sheet&) = delete;
  TWin32Sheet& operator=(const TWin32Sheet&) = delete;
  ~TWin32Sheet() { Close(); }

  void Show(TForm& Form, const TSheet& Sheet, bool Front);
  void Close();
  // True when Msg was the window's to handle (a key of its dialog).
  bool Dialog(MSG& Msg);

 private:
  struct TControl {
    HWND Window;
    std::size_t Field;  // SIZE_MAX for the window's own (tabs, buttons)
    int Part;
    std::size_t Page;
  };
  static INT_PTR CALLBACK DialogProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  static LRESULT CALLBACK HotkeyProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  INT_PTR Handle(UINT Message, WPARAM WParam, LPARAM LParam);
  void Build();
  void Layout();
  void Fill();
  void ShowPage(std::size_t Page);
  HWND Make(const wchar_t* Class, DWORD Style, std::size_t Field, int Part, std::size_t Page);
  HWND Part(std::size_t Field, int Part) const;
  void Command(int Id, int Code);
  void Edited(std::size_t Field, const std::string& Value);
  void Pressed(TSheetButton Button);
  void Captured(HWND Box, UINT Key);
  std::string FieldText(std::size_t Field, int Part) const;

  TForm* FForm = nullptr;
  HWND FWindow = nullptr;
  HWND FTabs = nullptr;
  TSheet FSheet;
  std::vector<TControl> FControls;
  TUniqueModule FComctl;
  TUniqueModule FUxtheme;
  TComctlLinks FComctlLinks;
  HFONT FFont = nullptr;
  UINT FDpi = 96;
  int FUnit = 16;
  // Controls set from the sheet say nothing back.
  bool FFilling = false;
  WNDPROC FEditProc = nullptr;
};
