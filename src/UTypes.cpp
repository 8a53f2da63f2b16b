#include "UTypes.h"

#include <cassert>

namespace {

template <std::size_t N>
void EncodeShortString(const TShortString<N>& text, unsigned char* bytes) {
  assert(text.Length <= N);
  bytes[0] = text.Length;
  std::memset(bytes + 1, 0, N);
  std::memcpy(bytes + 1, text.Chars, text.Length);
}

// A listing decodes millions of these: all N character bytes are copied at once, then those
// past the length are cleared, as Assign leaves them.
template <std::size_t N>
void DecodeShortString(const unsigned char* bytes, TShortString<N>& text) {
  const std::size_t length = bytes[0] < N ? bytes[0] : N;
  // All N bytes in one fixed-size move, then those past the length cleared, as Assign leaves
  // them: a listing decodes millions of these.
  std::memcpy(text.Chars, bytes + 1, N);
  for (std::size_t i = length; i < N; ++i) text.Chars[i] = 0;
  text.Length = static_cast<std::uint8_t>(length);
}

void EncodeUint16(std::uint16_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

std::uint16_t DecodeUint16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

void EncodeEntry(const TFileEntry& entry, unsigned char* bytes) {
  EncodeShortString(entry.Name, bytes + kNameLengthOffset);
  EncodeShortString(entry.Ext, bytes + kExtLengthOffset);
  bytes[kFillerOffset] = 0;
  bytes[kDayOffset] = entry.Created.Day;
  bytes[kMonthOffset] = entry.Created.Month;
  EncodeUint16(entry.Created.Year, bytes + kYearOffset);
  EncodeUint16(entry.Size, bytes + kSizeOffset);
}

bool IsAllZeroRecord(const unsigned char* bytes) {
  static constexpr unsigned char kZero[kRecordSize] = {};
  return std::memcmp(bytes, kZero, kRecordSize) == 0;
}

void DecodeEntry(const unsigned char* bytes, TFileEntry& entry) {
  DecodeShortString(bytes + kNameLengthOffset, entry.Name);
  DecodeShortString(bytes + kExtLengthOffset, entry.Ext);
  entry.Created.Day = bytes[kDayOffset];
  entry.Created.Month = bytes[kMonthOffset];
  entry.Created.Year = DecodeUint16(bytes + kYearOffset);
  entry.Size = DecodeUint16(bytes + kSizeOffset);
}
