// A raw deflate stream (RFC 1951) unpacked: stored, fixed and dynamic
// blocks. It reads Kiwo's own packed texts, so it is small rather than fast
// (codes are read a bit at a time), and constexpr, so that the build can
// check the packed texts against their sources. Whatever the input, it reads
// and writes only within bounds and answers false on a stream it cannot
// read. The bytes go to any output with size(), push_back(char) and [] (a
// std::string; at compile time a fixed buffer, as no std::string is
// constexpr in every compiler Kiwo is built with).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Inflate {
struct TBits {
  const unsigned char* In;
  std::size_t Size;
  std::size_t At = 0;
  std::uint32_t Held = 0;
  int Count = 0;
  bool Short = false;  // read past the end

  constexpr unsigned Take(int N) {
    std::uint32_t value = Held;
    while (Count < N) {
      if (At >= Size) {
        Short = true;
        return 0;
      }
      value |= std::uint32_t(In[At++]) << Count;
      Count += 8;
    }
    Held = value >> N;
    Count -= N;
    return value & ((1u << N) - 1);
  }
};

// A canonical code as counts of each length and the symbols in code order.
struct TCode {
  std::uint16_t Count[16]{};
  std::uint16_t Symbol[288]{};

  constexpr bool Build(const std::uint8_t* Lengths, int N) {
    for (auto& count : Count) count = 0;
    for (int symbol = 0; symbol < N; ++symbol) ++Count[Lengths[symbol]];
    int left = 1;
    for (int length = 1; length < 16; ++length) {
      left = left * 2 - Count[length];
      if (left < 0) return false;  // more codes than lengths allow
    }
    std::uint16_t next[16]{};
    for (int length = 1; length < 15; ++length) next[length + 1] = std::uint16_t(next[length] + Count[length]);
    for (int symbol = 0; symbol < N; ++symbol)
      if (Lengths[symbol] != 0) Symbol[next[Lengths[symbol]]++] = std::uint16_t(symbol);
    return true;
  }

  constexpr int Decode(TBits& Bits) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length < 16; ++length) {
      code |= int(Bits.Take(1));
      if (Bits.Short) return -1;
      const int count = Count[length];
      if (code - first < count) return Symbol[index + code - first];
      index += count;
      first = (first + count) * 2;
      code *= 2;
    }
    return -1;
  }
};

constexpr std::uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                            33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

template <typename TOut>
constexpr bool Codes(TBits& Bits, const TCode& Lengths, const TCode& Distances, TOut& Out) {
  for (;;) {
    int symbol = Lengths.Decode(Bits);
    if (symbol < 0) return false;
    if (symbol < 256) {
      Out.push_back(char(symbol));
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    if (symbol >= 29) return false;
    const std::size_t length = LengthBase[symbol] + Bits.Take(LengthExtra[symbol]);
    const int distanceSymbol = Distances.Decode(Bits);
    if (distanceSymbol < 0 || distanceSymbol >= 30) return false;
    const std::size_t distance = DistanceBase[distanceSymbol] + Bits.Take(DistanceExtra[distanceSymbol]);
    if (Bits.Short || distance > Out.size()) return false;
    for (std::size_t from = Out.size() - distance, n = 0; n < length; ++n) Out.push_back(Out[from + n]);
  }
}

template <typename TOut>
constexpr bool Fixed(TBits& Bits, TOut& Out) {
  std::uint8_t lengths[288]{};
  for (int symbol = 0; symbol < 288; ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  TCode lengthCode, distanceCode;
  lengthCode.Build(lengths, 288);
  for (auto& length : lengths) length = 5;
  distanceCode.Build(lengths, 30);
  return Codes(Bits, lengthCode, distanceCode, Out);
}

template <typename TOut>
constexpr bool Dynamic(TBits& Bits, TOut& Out) {
  constexpr std::uint8_t Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int lengthCount = int(Bits.Take(5)) + 257;
  const int distanceCount = int(Bits.Take(5)) + 1;
  const int codeCount = int(Bits.Take(4)) + 4;
  if (lengthCount > 286 || distanceCount > 30) return false;
  std::uint8_t lengths[320]{};
  for (int i = 0; i < codeCount; ++i) lengths[Order[i]] = std::uint8_t(Bits.Take(3));
  TCode code;
  if (Bits.Short || !code.Build(lengths, 19)) return false;
  for (auto& length : lengths) length = 0;
  for (int at = 0; at < lengthCount + distanceCount;) {
    const int symbol = code.Decode(Bits);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[at++] = std::uint8_t(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    int times;
    if (symbol == 16) {
      if (at == 0) return false;
      repeated = lengths[at - 1];
      times = 3 + int(Bits.Take(2));
    } else {
      times = symbol == 17 ? 3 + int(Bits.Take(3)) : 11 + int(Bits.Take(7));
    }
    if (Bits.Short || at + times > lengthCount + distanceCount) return false;
    while (times-- > 0) lengths[at++] = repeated;
  }
  if (lengths[256] == 0) return false;  // no end of block
  TCode lengthCode, distanceCode;
  if (!lengthCode.Build(lengths, lengthCount) || !distanceCode.Build(lengths + lengthCount, distanceCount))
    return false;
  return Codes(Bits, lengthCode, distanceCode, Out);
}

// Appends the stream's bytes to Out; false (Out then holds what came before
// the fault) when the stream is cut short or not deflate.
template <typename TOut>
constexpr bool Unpack(const unsigned char* In, std::size_t Size, TOut& Out) {
  TBits bits{In, Size};
  for (bool last = false; !last;) {
    last = bits.Take(1) != 0;
    const unsigned type = bits.Take(2);
    if (bits.Short) return false;
    if (type == 0) {
      bits.Held = 0;  // a stored block starts at the next byte
      bits.Count = 0;
      if (bits.At + 4 > Size) return false;
      const std::size_t length = In[bits.At] | std::size_t(In[bits.At + 1]) << 8;
      const std::size_t check = In[bits.At + 2] | std::size_t(In[bits.At + 3]) << 8;
      bits.At += 4;
      if ((length ^ 0xFFFF) != check || bits.At + length > Size) return false;
      for (std::size_t n = 0; n < length; ++n) Out.push_back(char(In[bits.At++]));
    } else if (type == 1) {
      if (!Fixed(bits, Out)) return false;
    } else if (type == 2) {
      if (!Dynamic(bits, Out)) return false;
    } else {
      return false;
    }
  }
  return true;
}
// Whether the stream unpacks to exactly Text: the build's check of a text it
// packed against the text it was packed from. Needs no room of its own: what
// a match copies lies in the text, as long as all before it matched.
struct TMatch {
  std::string_view Text;
  std::size_t Count = 0;
  bool Same = true;
  constexpr std::size_t size() const { return Count; }
  constexpr char operator[](std::size_t At) const { return At < Text.size() ? Text[At] : '\0'; }
  constexpr void push_back(char C) {
    if (Count >= Text.size() || Text[Count] != C) Same = false;
    ++Count;
  }
};

constexpr bool UnpacksTo(const unsigned char* In, std::size_t Size, std::string_view Text) {
  TMatch match{Text};
  return Unpack(In, Size, match) && match.Same && match.Count == Text.size();
}

// A text the build packed (and checked with UnpacksTo), unpacked.
inline std::string UnpackText(const unsigned char* In, std::size_t Size, std::size_t Length) {
  std::string text;
  text.reserve(Length);
  Unpack(In, Size, text);
  return text;
}
}  // namespace Inflate
