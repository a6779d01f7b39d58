// The Settings window's layout: every size from its texts as the window's
// font draws them, at the window's DPI, laid out again whenever the texts
// or the DPI change.
#include "gui/UWin32Sheet.h"

#include <commctrl.h>

#include <algorithm>

#include "common/UText.h"
#include "platform/UUtf16.h"

using namespace Win32SheetControls;

// Measures first and places after: it picks the DPI and font, finds the widest texts over all
// pages, then lays out each page, the bottom buttons and the window itself. FSheet.Buttons must
// hold at least three texts, since the first three are read without a check.
void TWin32Sheet::Layout() {
  TUserLinks user = TUserLinks::Bind();
  // GetDpiForWindow is looked up at run time and may be null. That case and a returned 0 both end
  // in the screen's own LOGPIXELSY.
  FDpi = user.GetDpiForWindow != nullptr ? user.GetDpiForWindow(FWindow) : 0;
  if (FDpi == 0) {
    HDC screen = GetDC(nullptr);
    FDpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
  }
  // The message font of the window's monitor, as Windows' own dialogs use it.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (user.SystemParametersInfoForDpi == nullptr ||
      !user.SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, FDpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = GetDC(FWindow);
  // The font stays selected until the last text is measured, because wide and tall read their
  // sizes from this DC, also while the pages are being placed.
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW text{};
  GetTextMetricsW(dc, &text);
  // The unit that nearly all sizes are multiples of. A font 20 pixels high gives u = 20, rows of
  // 30 and gaps of 10, so the layout grows with font and DPI together.
  FUnit = text.tmHeight > 0 ? static_cast<int>(text.tmHeight) : 16;
  const int u = FUnit;
  // Every size from the texts as this font draws them: no text is cut, in
  // any language.
  auto wide = [&](const std::string& Text) {
    std::wstring w = Utf8ToWide(Text);
    SIZE extent{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &extent);
    return static_cast<int>(extent.cx);
  };
  // The height Text takes wrapped at Width, in whole lines.
  auto tall = [&](const std::string& Text, int Width) {
    std::wstring w = Utf8ToWide(Text);
    RECT r{0, 0, std::max(Width, 1), 0};
    // DT_CALCRECT draws nothing and only moves r.bottom to the wrapped height. An empty text still
    // counts as one line, through the max with u.
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return std::max(static_cast<int>(r.bottom), u);
  };
  const int check = GetSystemMetrics(SM_CXMENUCHECK) + u / 2;
  auto button = [&](const std::string& Text) { return std::max(6 * u, wide(Text) + 2 * u); };
  int dayText = 0, labels = 0, notes = 0, buttons = 0;
  // Runs over the fields of all pages before anything is placed, so that the columns stand at the
  // same x on every tab.
  for (std::size_t f = 0; f < FSheet.FieldCount(); ++f) {
    const TSheetField& field = *FSheet.Field(f);
    if (field.Kind == TFieldKind::Days)
      for (const std::string& name : field.Choices) dayText = std::max(dayText, wide(name));
    if (field.Kind == TFieldKind::Choice || field.Kind == TFieldKind::Text || field.Kind == TFieldKind::Hotkey)
      labels = std::max(labels, wide(field.Label));
    if (field.Kind == TFieldKind::Hotkey) notes = std::max(notes, wide(field.Note));
  }
  // Texts 0 to 2 belong to OK, Cancel and Apply and are measured on their own further down; those
  // from 3 on share one width inside the pages.
  for (std::size_t i = 3; i < FSheet.Buttons.size(); ++i) buttons = std::max(buttons, button(FSheet.Buttons[i]));
  // A label column as wide as the widest label, up to a third of the page;
  // a longer one (the organization's words after it) wraps.
  const int labelColumn = std::min(labels + u, 15 * u);
  const int day = dayText + check + u / 2;
  const int hotkeyBox = 9 * u;
  // The widest of a floor, the days row and the hotkey row. The days row needs 7 * day + 7.5 * u,
  // and inner, 2 * u less than width, leaves it at least 7 * day + 8 * u.
  const int width = std::max({38 * u, 7 * day + 10 * u, labelColumn + hotkeyBox + buttons + std::max(notes, 8 * u) + 4 * u});
  const int margin = u;
  const int top = margin + u * 2 + u / 2;
  const int left = margin + u;
  const int inner = width - 2 * u;
  const int line = u + u / 2;
  const int gap = u / 2;
  // Runs on from page to page without a reset, as Part looks a control up by its field's number in
  // the whole sheet.
  std::size_t index = 0;
  int tallest = 0;
  auto place = [&](std::size_t Field, int PartOf, int X, int Y, int W, int H) {
    // A part the field has no control for is skipped. Nothing repaints here; the InvalidateRect at
    // the end does it once.
    if (HWND w = this->Part(Field, PartOf)) MoveWindow(w, X, Y, W, H, FALSE);
  };
  // A check box as tall as its text wrapped beside the box.
  auto checkBox = [&](std::size_t Field, int PartOf, const std::string& Text, int X, int Y, int W) {
    int h = std::max(line, tall(Text, W - check));
    if (HWND w = this->Part(Field, PartOf)) {
      LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
      // With u = 16 a row is 24: one line of 16 keeps the plain style, two lines of 32 turn
      // BS_MULTILINE on. It is also cleared again, since the same control is laid out anew when
      // the DPI changes.
      SetWindowLongPtrW(w, GWL_STYLE, h > line ? style | BS_MULTILINE : style & ~static_cast<LONG_PTR>(BS_MULTILINE));
    }
    place(Field, PartOf, X, Y, W, h);
    return h;
  };
  for (const TSheetPage& page : FSheet.Pages) {
    int y = top;
    for (const TSheetField& field : page.Fields) {
      std::size_t f = index++;
      switch (field.Kind) {
        case TFieldKind::Check:
          y += checkBox(f, MainPart, field.Label, left, y, inner) + gap;
          break;
        case TFieldKind::Percent: {
          std::size_t at = field.Label.find("%s");
          std::string before = SubText(field.Label, 0, at);
          // The text after the number's box. Without "%s" the test is needed, because npos + 2
          // would wrap round to 1 and repeat most of the label.
          std::string after = at == std::string::npos ? "" : SubText(field.Label, at + 2);
          int first = std::min(wide(before) + check + u / 2, inner / 2);
          int number = 3 * u;
          int h = checkBox(f, MainPart, before, left, y, first);
          place(f, SecondPart, left + first, y - 2, number, line + 4);
          int rest = inner - first - number - u / 3;
          int hAfter = tall(after, rest);
          place(f, LabelPart, left + first + number + u / 3, y + 1, rest, hAfter);
          y += std::max({h, hAfter, line + 4}) + gap;
          break;
        }
        case TFieldKind::Choice:
        case TFieldKind::Text: {
          int h = tall(field.Label, labelColumn - u / 2);
          place(f, LabelPart, left, y + 3, labelColumn - u / 2, h);
          // A Choice gets 12 units of height while the row moves on by a single line, as a
          // drop-down box's height counts its opened list.
          place(f, MainPart, left + labelColumn, y, inner - labelColumn, field.Kind == TFieldKind::Choice ? u * 12 : line + 4);
          y += std::max(h + 3, line + 4) + gap;
          break;
        }
        case TFieldKind::Hotkey: {
          int h = tall(field.Label, labelColumn - u / 2);
          int clearAt = left + labelColumn + hotkeyBox + u / 3;
          int noteAt = clearAt + buttons + u / 2;
          int noteWidth = left + inner - noteAt;
          int hNote = tall(field.Note.empty() ? std::string("x") : field.Note, noteWidth);
          place(f, LabelPart, left, y + 3, labelColumn - u / 2, h);
          place(f, MainPart, left + labelColumn, y, hotkeyBox, line + 4);
          place(f, SecondPart, clearAt, y - 1, buttons, line + 6);
          place(f, NotePart, noteAt, y + 3, noteWidth, hNote);
          y += std::max({h + 3, hNote + 3, line + 6}) + gap;
          break;
        }
        case TFieldKind::Programs: {
          int h = tall(field.Label, inner);
          place(f, LabelPart, left, y, inner, h);
          y += h + u / 4;
          // Leaves room for two buttons of equal width, with u / 2 before each of them.
          place(f, SecondPart, left, y, inner - 2 * buttons - u, u * 12);
          place(f, AddPart, left + inner - 2 * buttons - u / 2, y, buttons, line + 6);
          place(f, RemovePart, left + inner - buttons, y, buttons, line + 6);
          y += line + 6 + u / 3;
          place(f, MainPart, left, y, inner, u * 3 + u / 2);
          y += u * 3 + u / 2 + gap;
          break;
        }
        case TFieldKind::Days: {
          if (!field.Label.empty()) {
            int h = tall(field.Label, inner);
            place(f, LabelPart, left, y, inner, h);
            y += h + u / 4;
          }
          // Parts 8 to 14, within the 16 ids that each field has.
          for (int d = 0; d < 7; ++d) place(f, DayPart + d, left + d * day, y, day, line);
          place(f, SecondPart, left + 7 * day + u / 2, y - 2, 7 * u, line + 4);
          y += line + 4 + gap;
          break;
        }
      }
    }
    // The tallest page sets the height for all, so changing tabs never resizes the window.
    tallest = std::max(tallest, y);
  }
  int bottom = std::max({button(FSheet.Buttons[0]), button(FSheet.Buttons[1]), button(FSheet.Buttons[2])});
  // The controls keep only the handle, so they must have the new font before the old one is
  // deleted below.
  for (const TControl& c : FControls) SendMessageW(c.Window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SelectObject(dc, old);
  ReleaseDC(FWindow, dc);
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = font;
  int tabsBottom = tallest + u;
  MoveWindow(FTabs, margin, margin, width, tabsBottom - margin, FALSE);
  int buttonsY = tabsBottom + u;
  int right = margin + width;
  // Set from the right edge with u / 2 between: for u = 16 and bottom = 96 the three start 304,
  // 200 and 96 pixels left of it.
  MoveWindow(Part(NoField, IDOK), right - 3 * bottom - u, buttonsY, bottom, u * 2, FALSE);
  MoveWindow(Part(NoField, IDCANCEL), right - 2 * bottom - u / 2, buttonsY, bottom, u * 2, FALSE);
  MoveWindow(Part(NoField, ApplyId), right - bottom, buttonsY, bottom, u * 2, FALSE);
  MoveWindow(Part(NoField, NoticeId), margin, buttonsY - u / 2, width - 3 * bottom - 2 * u, u * 3, FALSE);
  RECT frame{0, 0, right + margin, buttonsY + 3 * u};
  // Turns the client size into the window's. The frame's left and top become negative, hence the
  // differences below.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(FWindow, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(FWindow, GWL_EXSTYLE)));
  SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(FWindow, nullptr, TRUE);
}
