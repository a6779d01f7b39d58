#include "common/UText.h"

namespace {
bool IsBlank(char C) { return static_cast<unsigned char>(C) < 33; }

char UpperAsciiChar(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }
}  // namespace

std::string TrimBlanks(std::string_view Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && IsBlank(Text[first])) ++first;
  while (last > first && IsBlank(Text[last - 1])) --last;
  return std::string(Text.substr(first, last - first));
}

bool AllDigits(std::string_view Text) {
  if (Text.empty()) return false;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    if (UpperAsciiChar(A[i]) != UpperAsciiChar(B[i])) return false;
  }
  return true;
}

std::string UpperAscii(std::string Text) {
  for (char& c : Text) c = UpperAsciiChar(c);
  return Text;
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::string HoursMinutesSeconds(std::uint64_t Seconds) {
  auto two = [](std::uint64_t N) { return std::string(1, static_cast<char>('0' + N / 10)) + static_cast<char>('0' + N % 10); };
  return std::to_string(Seconds / 3600) + ":" + two(Seconds / 60 % 60) + ":" + two(Seconds % 60);
}

std::string HexDigits(std::uint64_t Value, int Digits) {
  std::string text(static_cast<std::size_t>(Digits), '0');
  for (int i = Digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  }
  return text;
}

std::string FillSystemInserts(const std::string& Message, const std::string& Subject) {
  std::string text;
  for (std::size_t i = 0; i < Message.size(); ++i) {
    if (Message[i] == '%' && i + 1 < Message.size() && Message[i + 1] >= '1' && Message[i + 1] <= '9') {
      std::size_t end = i + 2;
      if (end < Message.size() && Message[end] >= '0' && Message[end] <= '9') ++end;
      if (Message.compare(i, end - i, "%1") == 0) {
        text += Subject;
      } else if (!text.empty() && text.back() == ' ') {
        text.pop_back();
      }
      i = end - 1;
      continue;
    }
    text += Message[i];
  }
  return text;
}

std::string FormatOne(const std::string& Template, const std::string& Arg) {
  std::string text = Template;
  std::size_t pos = text.find("%s");
  if (pos != std::string::npos) text.replace(pos, 2, Arg);
  return text;
}
