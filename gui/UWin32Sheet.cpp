/*
 * Shows a TSheet, pages of fields, as a modeless window with tabs, and reports what the user does
 * to the form. Show copies the sheet to FSheet; Build makes the controls, Layout places them and
 * Fill writes the values, and a later sheet with the same number and kinds of fields keeps its
 * controls. Messages go from DialogProc through Handle to Command, which works out field and part
 * from the control's id; Edited then updates FSheet and tells the form. FFilling keeps Fill's own
 * changes from passing as the user's. The message loop has to offer its messages to Dialog before
 * it dispatches them.
 */
#include "gui/UWin32Sheet.h"

#include <commctrl.h>

#include <algorithm>

#include "common/UText.h"
#include "platform/UUtf16.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

using namespace Win32SheetControls;

namespace {

// Each field has 16 ids: field 2, part 1 is FieldIds + 33, and Command gets them back as 33 / 16 =
// 2 and 33 % 16 = 1. A part number, the last day's included, must stay below 16.
int IdOf(std::size_t Field, int Part) { return FieldIds + static_cast<int>(Field) * 16 + Part; }

std::string TextOf(HWND Window) {
  int length = GetWindowTextLengthW(Window);
  // One character more for the terminating zero, which is cut off again below.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(Window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return WideToUtf8(text);
}

// A null window is passed over, so Fill may name a part that Build did not make, such as the label
// of a Days field without one.
void SetText(HWND Window, const std::string& Text) {
  // A control the user is typing in keeps its caret where the text stays.
  if (Window != nullptr && TextOf(Window) != Text) SetWindowTextW(Window, Utf8ToWide(Text).c_str());
}

// The names of a list as the settings file joins them, empty ones left out.
std::vector<std::string> Names(const std::string& List) {
  std::vector<std::string> names = SplitCommas(List);
  std::erase(names, std::string());
  return names;
}

// A tab's title, on a tab that is there already or a new one at Page.
void SetTabTitle(HWND Tabs, std::size_t Page, const std::string& Title, bool Insert) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  std::wstring title = Utf8ToWide(Title);
  item.pszText = title.data();
  SendMessageW(Tabs, Insert ? TCM_INSERTITEMW : TCM_SETITEMW, Page, reinterpret_cast<LPARAM>(&item));
}

std::string Joined(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& n : Names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// A dialog template with no controls of its own: the window's controls are
// made from the sheet, at the message font.
struct TEmptyTemplate {
  // The three zero words after the header mean no menu, the standard dialog class and no title;
  // Fill sets the title.
  DLGTEMPLATE Header;
  WORD Menu, Class, Title;
};
}  // namespace

// Form is kept as a pointer and called on each edit and button, so it must outlive the window's
// use.
void TWin32Sheet::Show(TForm& Form, const TSheet& Sheet, bool Front) {
  FForm = &Form;
  // Worked out while FSheet still holds the old sheet. Keeping the controls keeps the focus, the
  // caret and the open page; Build would start again at the first page.
  bool rebuild = FWindow == nullptr || Sheet.FieldCount() != FSheet.FieldCount();
  if (FWindow != nullptr && !rebuild) {
    for (std::size_t i = 0; i < Sheet.FieldCount() && !rebuild; ++i) {
      TSheet& was = FSheet;
      rebuild = Sheet.Field(i)->Kind != was.Field(i)->Kind;
    }
  }
  FSheet = Sheet;
  if (FWindow == nullptr) {
    // Kept when the window closes, so a later window finds it loaded. The tab class has to be
    // registered before Build makes its control.
    if (FComctl.Get() == nullptr) {
      FComctl = LoadSystemLibrary(L"comctl32.dll");
      FComctlLinks = TComctlLinks::Bind(FComctl.Get());
      if (FComctlLinks.InitCommonControlsEx != nullptr) {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        FComctlLinks.InitCommonControlsEx(&init);
      }
    }
    TEmptyTemplate dialog{};
    dialog.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_MODALFRAME;
    dialog.Header.dwExtendedStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    dialog.Header.cx = 300;
    dialog.Header.cy = 200;
    FWindow = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &dialog.Header, nullptr, DialogProc,
                                         reinterpret_cast<LPARAM>(this));
    if (FWindow == nullptr) return;
    // The pages' controls drawn on the tab's own background, as a property
    // sheet's are (uxtheme; without it, the dialog's colour).
    if (FUxtheme.Get() == nullptr) FUxtheme = LoadSystemLibrary(L"uxtheme.dll");
    using TEnableThemeDialogTexture = HRESULT(WINAPI*)(HWND Window, DWORD Flags);
    if (auto texture = reinterpret_cast<TEnableThemeDialogTexture>(reinterpret_cast<void*>(
            FUxtheme.Get() == nullptr ? nullptr : GetProcAddress(FUxtheme.Get(), "EnableThemeDialogTexture"))))
      texture(FWindow, 6 /* ETDT_ENABLETAB */);
    Build();
    Fill();
    // In the middle of the monitor the user works on (where the pointer is,
    // as after a click in the tray), whatever size the layout gave it.
    POINT at{};
    GetCursorPos(&at);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT frame{};
    GetWindowRect(FWindow, &frame);
    const RECT& work = monitor.rcWork;
    // The work area's own corner is added, since a second monitor does not start at 0: from 1920
    // to 3840, a frame 600 wide goes to 1920 + (1920 - 600) / 2 = 2580.
    SetWindowPos(FWindow, nullptr, work.left + (work.right - work.left - (frame.right - frame.left)) / 2,
                 work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    if (rebuild) Build();
    Fill();
    // Texts of another length (a language, a note): laid out for them.
    if (!rebuild) Layout();
  }
  if (Front) {
    // SW_SHOW would leave a minimized window minimized.
    ShowWindow(FWindow, IsIconic(FWindow) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(FWindow);
  }
}

// The members are cleared first because DestroyWindow sends messages while it runs: with FWindow
// null, DialogProc leaves them alone. The font goes last, when no control draws with it any more.
// The form is not told, and a second call does nothing.
void TWin32Sheet::Close() {
  if (FWindow == nullptr) return;
  HWND window = FWindow;
  FWindow = nullptr;
  FTabs = nullptr;
  FControls.clear();
  DestroyWindow(window);
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = nullptr;
}

// True means that the message has been dealt with and must not be dispatched again.
bool TWin32Sheet::Dialog(MSG& Msg) {
  if (FWindow == nullptr || (Msg.hwnd != FWindow && !IsChild(FWindow, Msg.hwnd))) return false;
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages, as in every tabbed dialog.
  if (Msg.message == WM_KEYDOWN && Msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 && FTabs != nullptr) {
    int count = static_cast<int>(FSheet.Pages.size());
    int page = static_cast<int>(SendMessageW(FTabs, TCM_GETCURSEL, 0, 0));
    // Backwards adds count - 1 rather than subtracting, so the remainder never sees a negative
    // number: of three pages, 0 goes to (0 + 2) % 3 = 2.
    page = (page + (GetKeyState(VK_SHIFT) < 0 ? count - 1 : 1)) % count;
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page is shown by hand.
    SendMessageW(FTabs, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
    ShowPage(static_cast<std::size_t>(page));
    return true;
  }
  return IsDialogMessageW(FWindow, &Msg) != FALSE;
}

INT_PTR CALLBACK TWin32Sheet::DialogProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_INITDIALOG) {
    // The property leads from the window to its object, since a static procedure has no other way
    // to it.
    SetPropW(Window, SheetProp, reinterpret_cast<HANDLE>(LParam));
    return FALSE;
  }
  auto* self = reinterpret_cast<TWin32Sheet*>(GetPropW(Window, SheetProp));
  // While CreateDialogIndirectParamW is still running, FWindow is null, and after Close it is null
  // again: in both cases the message takes its default course.
  if (self == nullptr || self->FWindow != Window) return FALSE;
  return self->Handle(Message, WParam, LParam);
}

INT_PTR TWin32Sheet::Handle(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_COMMAND:
      // Setting an edit's text sends EN_CHANGE as typing does. Without this test, Fill would
      // report its own values as edits.
      if (!FFilling) Command(LOWORD(WParam), HIWORD(WParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(LParam);
      if (header->idFrom == TabsId && header->code == TCN_SELCHANGE)
        ShowPage(static_cast<std::size_t>(SendMessageW(FTabs, TCM_GETCURSEL, 0, 0)));
      return TRUE;
    }
    case WM_CLOSE:
      Pressed(TSheetButton::Cancel);
      return TRUE;
    case WM_DPICHANGED: {
      FDpi = HIWORD(WParam);
      auto* suggested = reinterpret_cast<RECT*>(LParam);
      SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Without a field, Part is the control's id itself, as with IDOK. Size and place are provisional,
// for Layout to set. A control is hidden unless Style has WS_VISIBLE; those of a page leave it out
// and are shown by ShowPage.
HWND TWin32Sheet::Make(const wchar_t* Class, DWORD Style, std::size_t Field, int Part, std::size_t Page) {
  int id = Field == NoField ? Part : IdOf(Field, Part);
  HWND control = CreateWindowExW(0, Class, L"", WS_CHILD | Style, 0, 0, 10, 10, FWindow,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  FControls.push_back({control, Field, Part, Page});
  return control;
}

HWND TWin32Sheet::Part(std::size_t Field, int Part) const {
  for (const TControl& c : FControls) {
    if (c.Field == Field && c.Part == Part) return c.Window;
  }
  // Null is an ordinary answer: not every kind of field has every part.
  return nullptr;
}

// Replaces all controls, the tabs and buttons included. The Tab key follows the order in which
// they are made here, so moving a Make call changes the keyboard's path too.
void TWin32Sheet::Build() {
  for (const TControl& c : FControls) DestroyWindow(c.Window);
  FControls.clear();
  // The fields are siblings lying over the tab control, not its children; WS_CLIPSIBLINGS keeps it
  // from painting over them.
  FTabs = Make(WC_TABCONTROLW, WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, NoField, TabsId, NoField);
  std::size_t index = 0;
  for (std::size_t page = 0; page < FSheet.Pages.size(); ++page) {
    SetTabTitle(FTabs, page, FSheet.Pages[page].Title, true);
    for (const TSheetField& field : FSheet.Pages[page].Fields) {
      // Counts on across the pages and does not restart on each: Fill and Command use the same
      // number to ask FSheet for the field.
      std::size_t f = index++;
      const DWORD tab = WS_TABSTOP;
      switch (field.Kind) {
        case TFieldKind::Check:
          Make(L"BUTTON", tab | BS_AUTOCHECKBOX, f, MainPart, page);
          break;
        case TFieldKind::Percent:
          Make(L"BUTTON", tab | BS_AUTOCHECKBOX, f, MainPart, page);
          Make(L"EDIT", tab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, f, SecondPart, page);
          Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          break;
        case TFieldKind::Choice:
          Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          Make(L"COMBOBOX", tab | CBS_DROPDOWNLIST | WS_VSCROLL, f, MainPart, page);
          break;
        case TFieldKind::Hotkey: {
          Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          HWND box = Make(L"EDIT", tab | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, f, MainPart, page);
          // One member serves all hotkey boxes: each new EDIT starts with the same class
          // procedure, so storing it again changes nothing.
          FEditProc = reinterpret_cast<WNDPROC>(
              SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HotkeyProc)));
          SetPropW(box, SheetProp, this);
          Make(L"BUTTON", tab | BS_PUSHBUTTON, f, SecondPart, page);
          Make(L"STATIC", SS_LEFT | SS_ENDELLIPSIS, f, NotePart, page);
          break;
        }
        case TFieldKind::Programs:
          Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          Make(L"COMBOBOX", tab | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT | WS_VSCROLL, f, SecondPart, page);
          Make(L"BUTTON", tab | BS_PUSHBUTTON, f, AddPart, page);
          Make(L"BUTTON", tab | BS_PUSHBUTTON, f, RemovePart, page);
          Make(L"LISTBOX", tab | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, f, MainPart, page);
          break;
        case TFieldKind::Text:
          Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          Make(L"EDIT", tab | WS_BORDER | ES_AUTOHSCROLL, f, MainPart, page);
          break;
        case TFieldKind::Days:
          if (!field.Label.empty()) Make(L"STATIC", SS_LEFT, f, LabelPart, page);
          for (int d = 0; d < 7; ++d) Make(L"BUTTON", tab | BS_AUTOCHECKBOX, f, DayPart + d, page);
          Make(L"EDIT", tab | WS_BORDER | ES_AUTOHSCROLL, f, SecondPart, page);
          break;
      }
    }
  }
  // SS_NOPREFIX shows an "&" in the notice as it is.
  Make(L"STATIC", SS_LEFT | SS_NOPREFIX, NoField, NoticeId, NoField);
  Make(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, NoField, IDOK, NoField);
  Make(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, NoField, IDCANCEL, NoField);
  Make(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, NoField, ApplyId, NoField);
  Layout();
  ShowPage(0);
}

void TWin32Sheet::ShowPage(std::size_t Page) {
  for (const TControl& c : FControls) {
    // Controls without a page (the tabs, the notice and the buttons) are left as they are.
    if (c.Page != NoField) ShowWindow(c.Window, c.Page == Page ? SW_SHOWNA : SW_HIDE);
  }
}

void TWin32Sheet::Fill() {
  // Taken before anything is greyed, because greying a control can take the focus from it.
  HWND focus = GetFocus();
  FFilling = true;
  SetText(FWindow, FSheet.Title);
  // Captions go by position: 0 to 2 are OK, Apply and Cancel, 3 and 4 a program list's add and
  // remove, 5 the button that empties a hotkey.
  SetText(Part(NoField, IDOK), FSheet.Buttons[0]);
  SetText(Part(NoField, ApplyId), FSheet.Buttons[1]);
  SetText(Part(NoField, IDCANCEL), FSheet.Buttons[2]);
  SetText(Part(NoField, NoticeId), FSheet.Notice);
  EnableWindow(Part(NoField, ApplyId), FSheet.Changed);
  for (std::size_t page = 0; page < FSheet.Pages.size(); ++page) SetTabTitle(FTabs, page, FSheet.Pages[page].Title, false);
  std::size_t count = FSheet.FieldCount();
  for (std::size_t f = 0; f < count; ++f) {
    const TSheetField& field = *FSheet.Field(f);
    BOOL on = field.Locked ? FALSE : TRUE;
    for (const TControl& c : FControls) {
      // Label and note stay enabled, so the texts of a locked field are not greyed.
      if (c.Field == f && c.Part != LabelPart && c.Part != NotePart) EnableWindow(c.Window, on);
    }
    std::string label = field.Label;
    switch (field.Kind) {
      case TFieldKind::Check:
        SetText(Part(f, MainPart), label);
        SendMessageW(Part(f, MainPart), BM_SETCHECK, field.Value == "1" ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case TFieldKind::Percent: {
        // The label is split around its number: "Warn at %s % left" gives "Warn at" for the check
        // box and " % left" for the text behind the edit. Without "%s" all of it goes to the check
        // box.
        std::size_t at = label.find("%s");
        std::string before = SubText(label, 0, at);
        std::string after = at == std::string::npos ? "" : SubText(label, at + 2);
        while (!before.empty() && before.back() == ' ') before.pop_back();
        SetText(Part(f, MainPart), before);
        SetText(Part(f, LabelPart), after);
        bool checked = field.Value != "0" && !field.Value.empty();
        SendMessageW(Part(f, MainPart), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        // Off is "0" or empty. The greyed edit then shows the first choice as a proposal: with
        // "20" there, ticking the box makes "20" the value, since Command reads it from the edit.
        SetText(Part(f, SecondPart), checked ? field.Value : field.Choices.empty() ? "" : field.Choices[0]);
        EnableWindow(Part(f, SecondPart), on && checked);
        break;
      }
      case TFieldKind::Choice: {
        SetText(Part(f, LabelPart), label);
        HWND combo = Part(f, MainPart);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        int selected = 0;
        for (std::size_t i = 0; i < field.Choices.size(); ++i) {
          SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(field.Choices[i]).c_str()));
          // Choices are the words shown, ChoiceValues what is stored, matched by index. A value
          // found nowhere leaves the first entry selected.
          if (i < field.ChoiceValues.size() && field.ChoiceValues[i] == field.Value) selected = static_cast<int>(i);
        }
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        break;
      }
      case TFieldKind::Text:
        SetText(Part(f, LabelPart), label);
        SetText(Part(f, MainPart), field.Value);
        // Here the first choice is a hint, shown while the box is empty; TRUE keeps it there when
        // the box has the focus.
        if (!field.Choices.empty())
          SendMessageW(Part(f, MainPart), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Utf8ToWide(field.Choices[0]).c_str()));
        break;
      case TFieldKind::Hotkey:
        SetText(Part(f, LabelPart), label);
        SetText(Part(f, MainPart), field.Value);
        SetText(Part(f, SecondPart), FSheet.Buttons[5]);
        SetText(Part(f, NotePart), field.Note);
        break;
      case TFieldKind::Programs: {
        SetText(Part(f, LabelPart), label);
        SetText(Part(f, AddPart), FSheet.Buttons[3]);
        SetText(Part(f, RemovePart), FSheet.Buttons[4]);
        HWND list = Part(f, MainPart);
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        // The list box does not sort, so row n is name n; removing a name relies on that.
        for (const std::string& name : Names(field.Value))
          SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(name).c_str()));
        HWND combo = Part(f, SecondPart);
        // CB_RESETCONTENT empties the edit part as well, so a name half typed is saved and put
        // back.
        std::string typed = TextOf(combo);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& name : field.Choices)
          SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(name).c_str()));
        SetText(combo, typed);
        break;
      }
      case TFieldKind::Days: {
        SetText(Part(f, LabelPart), label);
        // The value is seven digits, a space and a text: "1111100 abc" ticks the first five boxes
        // and puts "abc", from position 8 on, in the edit. A shorter value leaves the remaining
        // boxes unticked.
        for (int d = 0; d < 7; ++d) {
          HWND box = Part(f, DayPart + d);
          SetText(box, static_cast<std::size_t>(d) < field.Choices.size() ? field.Choices[static_cast<std::size_t>(d)] : "");
          bool ticked = static_cast<std::size_t>(d) < field.Value.size() && field.Value[static_cast<std::size_t>(d)] == '1';
          SendMessageW(box, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        SetText(Part(f, SecondPart), field.Value.size() > 8 ? SubText(field.Value, 8) : "");
        break;
      }
    }
  }
  FFilling = false;
  // A control that had the keyboard and is greyed now (Apply, once it has
  // written) hands it to OK, as a dialog's own controls do: the keyboard is
  // never left on nothing. (Windows takes the focus from a window it
  // greys: the one that had it is the one asked.)
  if (focus != nullptr && IsChild(FWindow, focus) && !IsWindowEnabled(focus))
    SendMessageW(FWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Part(NoField, IDOK)), TRUE);
}

std::string TWin32Sheet::FieldText(std::size_t Field, int PartOf) const { return TextOf(Part(Field, PartOf)); }

void TWin32Sheet::Command(int Id, int Code) {
  // Enter and Esc arrive as these ids too, sent by IsDialogMessageW.
  if (Id == IDOK) return Pressed(TSheetButton::Ok);
  if (Id == IDCANCEL) return Pressed(TSheetButton::Cancel);
  if (Id == ApplyId) return Pressed(TSheetButton::Apply);
  if (Id < FieldIds) return;
  std::size_t f = static_cast<std::size_t>(Id - FieldIds) / 16;
  int part = (Id - FieldIds) % 16;
  // Points into FSheet, which Show replaces. The form is called from within Edited, so Edited
  // comes last in each case and field is not used after it.
  TSheetField* field = FSheet.Field(f);
  if (field == nullptr || field->Locked) return;
  auto checked = [&](int P) { return SendMessageW(Part(f, P), BM_GETCHECK, 0, 0) == BST_CHECKED; };
  switch (field->Kind) {
    case TFieldKind::Check:
      // An automatic check box has changed its state before it sends BN_CLICKED, so this reads the
      // new one.
      if (Code == BN_CLICKED) Edited(f, checked(MainPart) ? "1" : "0");
      break;
    case TFieldKind::Percent:
      if ((part == MainPart && Code == BN_CLICKED) || (part == SecondPart && Code == EN_CHANGE)) {
        // The tick and the number make one value, so a change to either sends both: the number
        // when ticked, "0" when not.
        EnableWindow(Part(f, SecondPart), checked(MainPart));
        Edited(f, checked(MainPart) ? FieldText(f, SecondPart) : "0");
      }
      break;
    case TFieldKind::Choice:
      if (Code == CBN_SELCHANGE) {
        auto selected = static_cast<std::size_t>(SendMessageW(Part(f, MainPart), CB_GETCURSEL, 0, 0));
        // With nothing selected, CB_GETCURSEL gives -1, which turns into a huge unsigned number
        // and fails this test.
        if (selected < field->ChoiceValues.size()) Edited(f, field->ChoiceValues[selected]);
      }
      break;
    case TFieldKind::Hotkey:
      if (part == SecondPart && Code == BN_CLICKED) Edited(f, "");
      break;
    case TFieldKind::Text:
      if (Code == EN_CHANGE) Edited(f, FieldText(f, MainPart));
      break;
    case TFieldKind::Programs: {
      std::vector<std::string> names = Names(field->Value);
      if (part == AddPart && Code == BN_CLICKED) {
        HWND combo = Part(f, SecondPart);
        std::string name = TextOf(combo);
        // A choice from the drop-down is in its list, not yet in its text.
        auto selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (name.empty() && selected >= 0 && static_cast<std::size_t>(selected) < field->Choices.size())
          name = field->Choices[static_cast<std::size_t>(selected)];
        for (const std::string& n : Names(name)) {
          bool listed = false;
          // Letter case does not count: with "Game.exe" listed, "game.exe" is not added and the
          // first spelling stays. Names added earlier in this same loop are compared too.
          for (const std::string& was : names) listed = listed || CompareStringOrdinal(Utf8ToWide(was).c_str(), -1, Utf8ToWide(n).c_str(), -1, TRUE) == CSTR_EQUAL;
          if (!listed) names.push_back(n);
        }
        SetWindowTextW(combo, L"");
        Edited(f, Joined(names));
      } else if (part == RemovePart && Code == BN_CLICKED) {
        auto selected = SendMessageW(Part(f, MainPart), LB_GETCURSEL, 0, 0);
        // No selection is LB_ERR, a negative number.
        if (selected >= 0 && static_cast<std::size_t>(selected) < names.size()) {
          names.erase(names.begin() + selected);
          Edited(f, Joined(names));
        }
      }
      break;
    }
    case TFieldKind::Days:
      if ((part >= DayPart && Code == BN_CLICKED) || (part == SecondPart && Code == EN_CHANGE)) {
        std::string value;
        // Puts together the form that Fill takes apart, all seven days each time, whichever box
        // was clicked.
        for (int d = 0; d < 7; ++d) value += checked(DayPart + d) ? '1' : '0';
        Edited(f, value + " " + FieldText(f, SecondPart));
      }
      break;
  }
}

void TWin32Sheet::Edited(std::size_t Field, const std::string& Value) {
  // Stored here before the form hears of it: the next addition to a program list starts from this
  // value.
  if (TSheetField* field = FSheet.Field(Field)) field->Value = Value;
  TForm* form = FForm;
  // The lambda refers to this call's own variables, so HandleEvent has to run it before it
  // returns.
  form->Application().HandleEvent([&] { form->SheetEdited(Field, Value); });
}

// The title bar's close button comes here as Cancel as well. The form's pointer is taken first and
// the form is told in either case, even when the window is already gone.
void TWin32Sheet::Pressed(TSheetButton Button) {
  TForm* form = FForm;
  // Cancel closes at once, before the form hears of it; OK closes once the
  // form has written.
  if (Button == TSheetButton::Cancel) Close();
  form->Application().HandleEvent([&] { form->SheetPressed(Button); });
}
