// The settings file's forms: whatever bytes a file holds, decoding never
// fails, and text written back in the form it was found in reads back the
// same (so a rewrite by Kiwo never changes what the user's lines say).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/UTextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TDecodedText first = DecodeText(bytes);
  std::string written = EncodeText(first.Text, first.Encoding);
  TDecodedText again = DecodeText(written);
  if (again.Encoding != first.Encoding) std::abort();
  if (first.Encoding == TTextEncoding::Bytes || first.Encoding == TTextEncoding::Utf8Bom) {
    // Kept byte for byte.
    if (written != bytes) std::abort();
  } else if (again.Text != first.Text) {
    std::abort();
  }
  return 0;
}
