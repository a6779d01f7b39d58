/*
 * Parses a JSON text by recursive descent into a tree of TJson values that own their strings. One
 * position, FAt, moves forward through the text, and each method takes its piece from there or
 * returns false. A false passes up through every level to Whole, which turns it into nullopt, so
 * no partial tree gets out. A reader serves one text, once.
 */
#include "remote/UJson.h"

#include <cmath>

#include "common/UText.h"

namespace {
// A reader of one JSON text, by RFC 8259's grammar.
class TJsonReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit TJsonReader(std::string_view Text) : FText(Text) {}
  std::optional<TJson> Whole() {
    TJson value;
    if (!Value(value, 0)) return std::nullopt;
    Blanks();
    // Anything left after the value fails, so "{} x" is refused.
    if (FAt != FText.size()) return std::nullopt;
    return value;
  }

 private:
  // Bounds the recursion, and with it the stack a message can use. The outermost value has depth
  // 0, so depths 0 to 15 are read.
  static constexpr int MaxDepth = 16;
  void Blanks() {
    while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n' || FText[FAt] == '\r'))
      ++FAt;
  }
  bool Take(char C) {
    Blanks();
    if (FAt < FText.size() && FText[FAt] == C) {
      ++FAt;
      return true;
    }
    return false;
  }
  // Skips no blanks, unlike Take, since String uses it in the middle of a string, where a blank is
  // content. FAt moves only on a match.
  bool Word(std::string_view W) {
    if (SubText(FText, FAt, W.size()) != W) return false;
    FAt += W.size();
    return true;
  }
  bool Value(TJson& Out, int Depth) {
    if (Depth >= MaxDepth) return false;
    Blanks();
    if (FAt >= FText.size()) return false;
    char c = FText[FAt];
    if (c == '{') return Object(Out, Depth);
    if (c == '[') return Array(Out, Depth);
    if (c == '"') {
      Out.Kind = TJson::TKind::String;
      return String(Out.Text);
    }
    if (Word("true") || Word("false")) {
      Out.Kind = TJson::TKind::Bool;
      // FAt is already past the word. Both words end in "e", so the letter before it decides: "u"
      // in true, "s" in false.
      Out.Bool = FText[FAt - 1] == 'e' && FText[FAt - 2] == 'u';
      return true;
    }
    if (Word("null")) {
      Out.Kind = TJson::TKind::Null;
      return true;
    }
    // Whatever starts none of the above must be a number; Number fails if no digit is found.
    return Number(Out);
  }
  bool Object(TJson& Out, int Depth) {
    Out.Kind = TJson::TKind::Object;
    ++FAt;
    // The empty object is handled here because the loop demands a member after each comma, which
    // is also what refuses {"a":1,}.
    if (Take('}')) return true;
    do {
      Blanks();
      std::string key;
      // String skips one character unseen, so the quote must be checked before the call.
      if (FAt >= FText.size() || FText[FAt] != '"' || !String(key) || !Take(':')) return false;
      TJson member;
      if (!Value(member, Depth + 1)) return false;
      // Duplicate keys are all kept, in their order; Find returns the first.
      Out.Members.push_back(TJsonMember{std::move(key), std::move(member)});
    } while (Take(','));
    return Take('}');
  }
  bool Array(TJson& Out, int Depth) {
    Out.Kind = TJson::TKind::Array;
    ++FAt;
    if (Take(']')) return true;
    do {
      TJson item;
      if (!Value(item, Depth + 1)) return false;
      Out.Items.push_back(std::move(item));
    } while (Take(','));
    return Take(']');
  }
  // Reads exactly four digits, with 16 marking a character that is none: "00e9" gives 14 * 16 + 9,
  // which is 233.
  bool Hex4(unsigned& Out) {
    if (FAt + 4 > FText.size()) return false;
    Out = 0;
    for (int i = 0; i < 4; ++i) {
      char h = FText[FAt++];
      unsigned digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 16;
      if (digit == 16) return false;
      Out = Out * 16 + digit;
    }
    return true;
  }
  bool String(std::string& Out) {
    ++FAt;  // the opening quote
    while (FAt < FText.size()) {
      char c = FText[FAt++];
      if (c == '"') return true;
      // Without the cast, bytes of UTF-8 above 0x7F would be negative where char is signed, and
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        Out += c;
        continue;
      }
      if (FAt >= FText.size()) return false;
      char e = FText[FAt++];
      switch (e) {
        case '"': Out += '"'; break;
        case '\\': Out += '\\'; break;
        case '/': Out += '/'; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'n': Out += '\n'; break;
        case 'r': Out += '\r'; break;
        case 't': Out += '\t'; break;
        case 'u': {
          unsigned unit = 0;
          if (!Hex4(unit)) return false;
          char32_t code = unit;
          // The second half of a surrogate pair cannot come first.
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Joins the pair's two halves of 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200,
            // which is U+1F600.
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(Out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool Number(TJson& Out) {
    std::size_t start = FAt;
    if (FAt < FText.size() && FText[FAt] == '-') ++FAt;
    auto digits = [&] {
      std::size_t from = FAt;
      while (FAt < FText.size() && FText[FAt] >= '0' && FText[FAt] <= '9') ++FAt;
      return FAt - from;
    };
    std::size_t whole = FAt;
    // Refuses a lone "-" and a leading zero: "0" and "0.5" pass, "01" does not.
    if (digits() == 0 || (FText[whole] == '0' && FAt - whole > 1)) return false;
    if (FAt < FText.size() && FText[FAt] == '.') {
      ++FAt;
      if (digits() == 0) return false;
    }
    if (FAt < FText.size() && (FText[FAt] == 'e' || FText[FAt] == 'E')) {
      ++FAt;
      if (FAt < FText.size() && (FText[FAt] == '+' || FText[FAt] == '-')) ++FAt;
      if (digits() == 0) return false;
    }
    Out.Kind = TJson::TKind::Number;
    Out.Number = NumberValue(SubText(FText, start, FAt - start));
    // A number too large for a double, such as 1e999, is refused, so users of the tree never meet
    // an infinity.
    return std::isfinite(Out.Number);
  }
  // The value of a number already checked against the grammar: whole
  // numbers to 2^53 exactly, which is all a message holds; no locale, and
  // none of the C library's float reader.
  static double NumberValue(std::string_view Text) {
    std::size_t at = 0;
    bool negative = Text[at] == '-';
    if (negative) ++at;
    double value = 0;
    while (at < Text.size() && Text[at] >= '0' && Text[at] <= '9') value = value * 10 + (Text[at++] - '0');
    int exponent = 0;
    if (at < Text.size() && Text[at] == '.') {
      // Decimals join the digits and lower the exponent: "1.25" becomes 125 with exponent -2.
      for (++at; at < Text.size() && Text[at] >= '0' && Text[at] <= '9'; ++at) {
        value = value * 10 + (Text[at] - '0');
        --exponent;
      }
    }
    if (at < Text.size() && (Text[at] == 'e' || Text[at] == 'E')) {
      ++at;
      bool down = at < Text.size() && Text[at] == '-';
      if (at < Text.size() && (Text[at] == '+' || Text[at] == '-')) ++at;
      int e = 0;
      // The cap keeps e from overflowing however many digits follow, and limits the scaling loops
      // below.
      for (; at < Text.size() && Text[at] >= '0' && Text[at] <= '9'; ++at) e = std::min(e * 10 + (Text[at] - '0'), 100000);
      // Adds to what the decimals left: "1.5e3" is 15 with exponent -1 + 3, so 1500.
      exponent += down ? -e : e;
    }
    // Both loops stop early once the value is infinite or 0, as further steps change nothing.
    for (; exponent > 0 && std::isfinite(value); --exponent) value *= 10;
    for (; exponent < 0 && value != 0; ++exponent) value /= 10;
    return negative ? -value : value;
  }
  std::string_view FText;
  std::size_t FAt = 0;
};
}  // namespace

// A value that is no object has no members and gives nullptr. The pointer is valid while this
// value lives unchanged.
const TJson* TJson::Find(std::string_view Key) const {
  for (const TJsonMember& member : Members)
    if (member.Key == Key) return &member.Value;
  return nullptr;
}

std::optional<TJson> ParseJson(std::string_view Text) { return TJsonReader(Text).Whole(); }
