/*
 * Turns hotkey texts into Windows modifier flags and key codes and back, and registers the table's
 * hotkeys through IHotkeyApi. RegisterHotkeys gives each text to ParseHotkey, which cuts it at the
 * plus signs and asks KeyOfPiece for whatever is not a modifier. An id links the table, the texts
 * and the registration: id n stands at index n - 1. ReservedHotkey is a separate question, which
 * neither parsing nor registering asks.
 */
#include "hotkeys/UHotkeys.h"

#include "common/UText.h"

// HotkeyById takes Id - 1 as the index without searching, so a row out of order must stop the
// build.
static_assert([] {
  for (std::size_t i = 0; i < HotkeyTable.size(); ++i) {
    if (HotkeyTable[i].Id != static_cast<int>(i) + 1) return false;
  }
  return true;
}(), "the hotkey table stands in id order from 1");

const THotkey* HotkeyById(std::int64_t Id) {
  // Tested in 64 bits before the cast, so that no large or negative id wraps into a valid index.
  if (Id < 1 || Id > HotkeyCount) return nullptr;
  return &HotkeyTable[static_cast<std::size_t>(Id - 1)];
}

namespace {
constexpr std::uint32_t VK_PAUSE_KEY = 0x13;
constexpr std::uint32_t VK_OEM_3_KEY = 0xC0;
constexpr std::uint32_t VK_SCROLL_KEY = 0x91;
constexpr std::uint32_t VK_F1_KEY = 0x70;

// The key a single piece names, 0 for none.
std::uint32_t KeyOfPiece(const std::string& Piece) {
  if (Piece.size() == 1) {
    char c = Piece[0];
    // For digits and capital letters the virtual-key code equals the ASCII code; ParseHotkey has
    // already made the piece upper case.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<std::uint32_t>(c);
    if (c == '`') return VK_OEM_3_KEY;
    return 0;
  }
  if (Piece == "PAUSE") return VK_PAUSE_KEY;
  if (Piece == "BACKQUOTE" || Piece == "GRAVE" || Piece == "TILDE") return VK_OEM_3_KEY;
  if (Piece == "SCROLLLOCK" || Piece == "SCROLL") return VK_SCROLL_KEY;
  std::int32_t n = 0;
  // F5 gives 0x70 - 1 + 5 = 0x74. TextToInt also takes blanks and base prefixes, so "F 5" and
  // "F$5" name the same key. An empty piece, as in "Ctrl++", reads a terminating zero here and
  // ends as no key.
  if (Piece[0] == 'F' && TextToInt(SubText(std::string_view(Piece), 1), n) && n >= 1 && n <= 24)
    return VK_F1_KEY - 1 + static_cast<std::uint32_t>(n);
  return 0;
}
}  // namespace

bool TextToInt(std::string_view Text, std::int32_t& Value) {
  std::size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  int base = 10;
  if (i < Text.size()) {
    char c = Text[i];
    // The sign comes before the prefix: "-$10" is read as negative, base 16, digits 1 and 0, and
    // gives -16.
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '0' && i + 1 < Text.size() && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    }
  }
  if (i >= Text.size()) return false;  // no digit at all
  std::int64_t magnitude = 0;
  for (; i < Text.size(); ++i) {
    int d = HexDigitValue(Text[i]);
    if (d < 0 || d >= base) return false;
    magnitude = magnitude * base + d;
    // Tested after each digit, so the 64-bit sum cannot overflow however long the text is. The
    // bound is one above the largest 32-bit value to let -2147483648 through; the positive
    // 2147483648 is refused below.
    if (magnitude > 0x80000000LL) return false;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > 0x7FFFFFFFLL) return false;
  Value = static_cast<std::int32_t>(value);
  return true;
}

bool ParseHotkey(std::string_view Text, std::uint32_t& Modifiers, std::uint32_t& Key) {
  // Cleared first, but filled while reading: after a false return they may hold part of the text.
  Modifiers = 0;
  Key = 0;
  std::size_t start = 0;
  for (;;) {
    // "Ctrl+Shift+P" gives the pieces CTRL, SHIFT and P, so Modifiers becomes 0x0002 | 0x0004 =
    // 0x0006 and Key 0x50. The order of the pieces does not matter, and a modifier named twice
    // counts once.
    std::size_t plus = Text.find('+', start);
    std::string piece = UpperAscii(
        TrimBlanks(SubText(Text, start, plus == std::string_view::npos ? Text.npos : plus - start)));
    if (piece == "CTRL") {
      Modifiers |= MOD_CONTROL_FLAG;
    } else if (piece == "ALT") {
      Modifiers |= MOD_ALT_FLAG;
    } else if (piece == "SHIFT") {
      Modifiers |= MOD_SHIFT_FLAG;
    } else if (piece == "WIN") {
      Modifiers |= MOD_WIN_FLAG;
    } else {
      if (Key != 0) return false;  // a hotkey names one key at most
      Key = KeyOfPiece(piece);
      if (Key == 0) return false;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // A key alone would swallow that key everywhere: only Pause and Scroll
  // Lock, which nothing else uses, may stand without a modifier.
  return Key != 0 && (Modifiers != 0 || Key == VK_PAUSE_KEY || Key == VK_SCROLL_KEY);
}

std::string RegisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd, std::span<const std::string> Texts,
                            std::array<bool, HotkeyCount>* Registered, std::string* NotUnderstood) {
  std::string failed;
  if (NotUnderstood != nullptr) NotUnderstood->clear();
  if (Registered != nullptr) Registered->fill(false);
  // Ends with the shorter of table and Texts: further texts are ignored, and ids without a text
  // stay false in Registered.
  for (int id = 1; id <= HotkeyCount && static_cast<std::size_t>(id) <= Texts.size(); ++id) {
    const std::string& text = Texts[static_cast<std::size_t>(id - 1)];
    if (TrimBlanks(text).empty()) continue;
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    bool parses = ParseHotkey(text, modifiers, key);
    // A text that does not parse never reaches the system. The no-repeat flag keeps a held key
    // from firing again and again.
    bool works = parses && Api.RegisterHotKey(Wnd, id, modifiers | MOD_NOREPEAT_FLAG, key);
    if (Registered != nullptr) (*Registered)[static_cast<std::size_t>(id - 1)] = works;
    // A typo is the user's to mend, not another program's to blame: told
    // apart where the caller asks.
    std::string& list = !parses && NotUnderstood != nullptr ? *NotUnderstood : failed;
    if (!works) {
      if (!list.empty()) list += ", ";
      list += text;
    }
  }
  return failed;
}

void UnregisterHotkeys(IHotkeyApi& Api, TWindowHandle Wnd) {
  for (int id = 1; id <= HotkeyCount; ++id) Api.UnregisterHotKey(Wnd, id);
}

std::string HotkeyText(std::uint32_t Modifiers, std::uint32_t Key) {
  std::string key;
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z'))
    key = std::string(1, static_cast<char>(Key));
  else if (Key == VK_OEM_3_KEY)
    key = "`";
  else if (Key == VK_PAUSE_KEY)
    key = "Pause";
  else if (Key == VK_SCROLL_KEY)
    key = "ScrollLock";
  else if (Key >= VK_F1_KEY && Key < VK_F1_KEY + 24)
    key = "F" + std::to_string(Key - VK_F1_KEY + 1);
  else
    return "";
  std::string text;
  // A fixed order, the one the table's defaults use: flags 0x0007 with P give "Ctrl+Shift+Alt+P".
  if ((Modifiers & MOD_CONTROL_FLAG) != 0) text += "Ctrl+";
  if ((Modifiers & MOD_SHIFT_FLAG) != 0) text += "Shift+";
  if ((Modifiers & MOD_ALT_FLAG) != 0) text += "Alt+";
  if ((Modifiers & MOD_WIN_FLAG) != 0) text += "Win+";
  return text + key;
}

bool ReservedHotkey(std::uint32_t Modifiers, std::uint32_t Key) {
  constexpr std::uint32_t Tab = 0x09, Escape = 0x1B, Delete = 0x2E, F4 = 0x73, F12 = 0x7B;
  // The flags are compared as a whole below, so the no-repeat flag must go first. A further
  // modifier makes another combination: Alt+F4 is reserved, Ctrl+Alt+F4 is not.
  std::uint32_t mods = Modifiers & ~MOD_NOREPEAT_FLAG;
  // F12 is the debugger's, whatever the modifiers.
  if (Key == F12) return true;
  if (mods == MOD_ALT_FLAG && (Key == F4 || Key == Tab || Key == Escape)) return true;
  if (mods == (MOD_ALT_FLAG | MOD_SHIFT_FLAG) && Key == Tab) return true;
  if (mods == MOD_CONTROL_FLAG && Key == Escape) return true;
  if (mods == (MOD_CONTROL_FLAG | MOD_SHIFT_FLAG) && Key == Escape) return true;
  if (mods == (MOD_CONTROL_FLAG | MOD_ALT_FLAG) && Key == Delete) return true;
  // Win with a letter or a digit alone is the shell's (Win+L locks, Win+D
  // shows the desktop, Win+1 starts the first pinned program …).
  if (mods == MOD_WIN_FLAG && ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9') || Key == Tab))
    return true;
  return false;
}
