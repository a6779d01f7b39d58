// The Settings window as Windows draws it, and the menus' theme switch:
// every text of the window fits its control in each of the twelve
// languages (measured with the control's own font), and the undocumented
// menu functions are used only where they mean what Kiwo asks of them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/UWin32Menu.h"
#include "gui/UWin32Sheet.h"
#include "platform/UUtf16.h"
#include "settings/USettings.h"
#include "strings/UStrings.h"
#include "support/UHeadlessBackend.h"
#include "tray/USettingsWindow.h"

namespace {
struct TCut {
  std::string Text;
  int Needed;
  int Room;
};

BOOL CALLBACK Measure(HWND Control, LPARAM Found) {
  wchar_t cls[32] = {};
  GetClassNameW(Control, cls, 32);
  bool button = std::wstring(cls) == L"Button";
  if (!button && std::wstring(cls) != L"Static") return TRUE;
  wchar_t text[512] = {};
  GetWindowTextW(Control, text, 512);
  if (text[0] == 0) return TRUE;
  RECT client{};
  GetClientRect(Control, &client);
  int room = client.right - client.left;
  // A check box's text stands beside its box and a gap; a push button's
  // inside its edge.
  LONG style = GetWindowLongW(Control, GWL_STYLE);
  bool box = button && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
  if (box) room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
  if (button && !box) room -= 8;
  // Statics wrap at words, and so do multi-line check boxes: the text
  // wrapped at the room there is must fit its height, and no word its
  // width.
  bool wraps = !button || (style & BS_MULTILINE) != 0;
  HDC dc = GetDC(Control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(Control, WM_GETFONT, 0, 0)));
  RECT need{0, 0, room, 0};
  DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(Control, dc);
  if (need.right > room || need.bottom > client.bottom - client.top)
    reinterpret_cast<std::vector<TCut>*>(Found)->push_back(
        {WideToUtf8(text), static_cast<int>(need.right), room});
  return TRUE;
}

TEST(SettingsSheetWineTest, NoTextIsCutInAnyLanguage) {
  THeadlessBackend backend;
  TApplication app(backend);
  TForm form(app);
  for (std::size_t lang = 0; lang < LangCount; ++lang) {
    SCOPED_TRACE(LangCodes[lang]);
    CurrentLang = static_cast<TLang>(lang);
    TPolicies policies;
    // The longest label a field gets: the organization's words after it.
    policies.InForce = {{"LidClosedStaysAwake", "1", true}, {"Hotkey.Cycle2", "", false}};
    TSheet sheet = BuildSheet(TSettingsText("[kiwo]\r\n"), policies, {"obs64.exe"});
    TWin32Sheet window;
    window.Show(form, sheet, false);
    HWND shown = FindWindowW(L"#32770", Utf8ToWide(sheet.Title).c_str());
    ASSERT_NE(shown, nullptr);
    std::vector<TCut> cut;
    EnumChildWindows(shown, Measure, reinterpret_cast<LPARAM>(&cut));
    for (const TCut& c : cut) ADD_FAILURE() << "\"" << c.Text << "\" needs " << c.Needed << " px, has " << c.Room;
    window.Close();
  }
  CurrentLang = lEn;
}

TEST(SettingsSheetWineTest, AButtonGreyedWhileItHasTheKeyboardHandsItToOk) {
  THeadlessBackend backend;
  TApplication app(backend);
  TForm form(app);
  CurrentLang = lEn;
  TSheet sheet = BuildSheet(TSettingsText("[kiwo]\r\n"), {}, {});
  sheet.Changed = true;
  TWin32Sheet window;
  window.Show(form, sheet, true);
  HWND shown = FindWindowW(L"#32770", L"Kiwo Settings");
  ASSERT_NE(shown, nullptr);
  HWND apply = GetDlgItem(shown, 101);
  ASSERT_TRUE(IsWindowEnabled(apply));
  SetFocus(apply);
  ASSERT_EQ(GetFocus(), apply);
  // Written: nothing changed any more, Apply is greyed.
  sheet.Changed = false;
  window.Show(form, sheet, false);
  EXPECT_FALSE(IsWindowEnabled(apply));
  EXPECT_EQ(GetFocus(), GetDlgItem(shown, IDOK));
  window.Close();
}

int LastMode = 0;
int Flushes = 0;
int WINAPI FakeSetMode(int Mode) {
  LastMode = Mode;
  return 0;
}
void WINAPI FakeFlush() { ++Flushes; }

TEST(MenuThemeTest, TheSwitchIsUsedOnlyWhereItMeansWhatKiwoAsks) {
  auto both = [](WORD Ordinal) -> FARPROC {
    if (Ordinal == 135) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeSetMode));
    if (Ordinal == 136) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeFlush));
    return nullptr;
  };
  auto one = [](WORD Ordinal) -> FARPROC {
    return Ordinal == 135 ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeSetMode)) : nullptr;
  };
  struct TCase {
    const char* What;
    TMenuTheme::TLookup Lookup;
    DWORD Build;
    bool HighContrast;
    bool Usable;
  } cases[] = {
      {"Windows 11", both, 22631, false, true},
      {"Windows 10 1903", both, 18362, false, true},
      {"Windows 10 1809, where 135 is another function", both, 17763, false, false},
      {"high contrast", both, 22631, true, false},
      {"one ordinal only", one, 22631, false, false},
  };
  for (const TCase& c : cases) {
    LastMode = 0;
    Flushes = 0;
    TMenuTheme theme(c.Lookup, c.Build, c.HighContrast);
    EXPECT_EQ(theme.Usable(), c.Usable) << c.What;
    EXPECT_EQ(theme.Follow(false), c.Usable) << c.What;
    EXPECT_EQ(LastMode, c.Usable ? 2 : 0) << c.What;
    if (!c.Usable) continue;
    // Asked again for the same theme: nothing to flush.
    theme.Follow(false);
    EXPECT_EQ(Flushes, 1);
    theme.Follow(true);
    EXPECT_EQ(LastMode, 3);
    EXPECT_EQ(Flushes, 2);
  }
  // Wine's uxtheme has neither ordinal: the menu stays light there.
  EXPECT_FALSE(TMenuTheme::System().Usable());
}
}  // namespace
