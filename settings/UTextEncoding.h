// The forms a settings file takes on disk. Editors save kiwo.ini as plain
// 8-bit text, as UTF-8 with a byte-order mark (Notepad, PowerShell) or as
// UTF-16 (Notepad's "Unicode"); Kiwo reads each of them and writes a file
// back in the form it found, so that a hand-edited file never becomes a mix.
#pragma once

#include <string>
#include <string_view>

enum class TTextEncoding { Bytes, Utf8Bom, Utf16LE, Utf16BE };

struct TDecodedText {
  TTextEncoding Encoding = TTextEncoding::Bytes;
  // UTF-8 for the Unicode forms, the bytes as they stand for plain text.
  std::string Text;
};

// Told by the byte-order mark; without one the bytes are taken as they are.
// A code unit that is no valid UTF-16 becomes U+FFFD.
TDecodedText DecodeText(std::string_view Bytes);
// Text in the given form, with its byte-order mark.
std::string EncodeText(std::string_view Text, TTextEncoding Encoding);
