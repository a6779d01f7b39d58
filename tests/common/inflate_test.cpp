// The deflate reader that unpacks the interface texts, against streams made
// by zlib (raw deflate, as scripts/pack-texts.py makes them) and streams it
// must refuse without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <string>

#include "common/UInflate.h"

namespace {
std::string Bytes(std::initializer_list<unsigned> Values) {
  std::string bytes;
  for (unsigned value : Values) bytes += char(value);
  return bytes;
}

bool Unpack(const std::string& In, std::string& Out) {
  return Inflate::Unpack(reinterpret_cast<const unsigned char*>(In.data()), In.size(), Out);
}

// 300 letters a to g from a linear congruential generator: skewed enough
// that zlib writes a block with codes of its own.
std::string Letters() {
  std::string letters;
  for (unsigned x = 1, i = 0; i < 300; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    letters += char('a' + (x >> 16) % 7);
  }
  return letters;
}

// zlib.compressobj(9, DEFLATED, -15, 9) of Letters().
const std::string DynamicBlock = Bytes(
    {0x1d, 0x8f, 0xc9, 0x11, 0xc0, 0x30, 0x0c, 0x02, 0x6b, 0x05, 0x71, 0xf4, 0xdf, 0x41, 0x70, 0x66, 0xfc, 0x91,
     0x0c, 0x68, 0x91, 0xc3, 0x96, 0x45, 0xd2, 0xd4, 0x24, 0x71, 0xb7, 0xb1, 0x42, 0xcf, 0xe6, 0xe9, 0xfd, 0x5d,
     0x1b, 0x6f, 0x66, 0x12, 0x08, 0xa7, 0x70, 0x2b, 0x5d, 0x26, 0x25, 0xe7, 0x73, 0x81, 0x30, 0x3a, 0x21, 0x3e,
     0xc3, 0xe8, 0x4c, 0x80, 0xa7, 0x0a, 0x39, 0xa5, 0x09, 0x2c, 0x25, 0x52, 0x04, 0xab, 0xff, 0x72, 0x11, 0xcb,
     0xd9, 0x45, 0x5f, 0x28, 0x53, 0xe2, 0xd3, 0x51, 0xc3, 0xd8, 0xa2, 0xf0, 0x83, 0x7b, 0x88, 0x8b, 0xb7, 0x76,
     0x74, 0x2c, 0x1a, 0xe8, 0xa8, 0xea, 0x1a, 0x4f, 0x7b, 0x3d, 0x68, 0xc1, 0x50, 0x9d, 0x17, 0xb2, 0x38, 0xbc,
     0x3e, 0x90, 0x64, 0x88, 0xcf, 0x09, 0xdf, 0xe3, 0xef, 0xfa, 0x1c, 0x8e, 0x2b, 0xb1, 0xb7, 0x93, 0x7d, 0xa0,
     0xf0, 0xd4, 0x37, 0xfa, 0x11, 0xf6, 0x51, 0xcf, 0xe2, 0xbc, 0x42, 0x73, 0xac, 0xc3, 0x95, 0x2b, 0xcd, 0x0f});

TEST(InflateTest, UnpacksEachKindOfBlock) {
  struct TCase {
    const char* Kind;
    std::string Packed;
    std::string Text;
  } cases[] = {
      // zlib.compressobj(0, ...): the bytes as they stand.
      {"stored", Bytes({0x01, 0x10, 0x00, 0xef, 0xff}) + "Kiwo keeps awake", "Kiwo keeps awake"},
      // zlib.compressobj(9, ..., Z_FIXED): the codes of the standard, and
      // matches that overlap what they copy.
      {"fixed",
       Bytes({0x4b, 0x2c, 0x4f, 0xcc, 0x4e, 0x55, 0x48, 0x44, 0x27, 0x75, 0x14, 0x8a, 0x93, 0x8b, 0x52, 0x53, 0xf3,
              0x14, 0xf2, 0xf3, 0x00}),
       "awake awake awake awake, screen on"},
      {"dynamic", DynamicBlock, Letters()},
  };
  for (const TCase& c : cases) {
    std::string out = "before:";
    EXPECT_TRUE(Unpack(c.Packed, out)) << c.Kind;
    EXPECT_EQ(out, "before:" + c.Text) << c.Kind;
  }
}

TEST(InflateTest, RefusesWhatIsNotAWholeStream) {
  struct TCase {
    const char* What;
    std::string Packed;
  } cases[] = {
      {"nothing", ""},
      {"block type 3", Bytes({0x07})},
      {"a stored block whose length fails its check", Bytes({0x01, 0x10, 0x00, 0xee, 0xff}) + "Kiwo keeps awake"},
      {"a stored block longer than the stream", Bytes({0x01, 0x10, 0x00, 0xef, 0xff}) + "Kiwo"},
      // Fixed codes: a match of 3 at distance 1 before any byte was written.
      {"a match reaching before the start", Bytes({0x03, 0x02, 0x00})},
  };
  for (const TCase& c : cases) {
    std::string out;
    EXPECT_FALSE(Unpack(c.Packed, out)) << c.What;
  }
  // Every stream cut short, at each byte, is refused and leaves what came
  // before it: no read past its end.
  for (std::size_t size = 0; size < DynamicBlock.size(); ++size) {
    std::string out;
    EXPECT_FALSE(Unpack(DynamicBlock.substr(0, size), out)) << size << " bytes";
    EXPECT_EQ(out, Letters().substr(0, out.size())) << size << " bytes";
  }
}
}  // namespace
