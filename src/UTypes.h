// The catalogue record, its 20-byte form in a catalogue file, and the forms the commands show
// it in.
//
// A catalogue file is nothing but records stored back to back, with no header and no trailer;
// the number of records is the file length divided by 20, rounded down, less the all-zero
// records at its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// A text of at most N single-byte characters. Assigning a longer text keeps its first N
// characters and drops the rest silently.
template <std::size_t N>
struct TShortString {
  std::uint8_t Length = 0;
  char Chars[N] = {};
};

template <std::size_t N>
void Assign(TShortString<N>& target, std::string_view text) {
  const std::size_t length = text.size() < N ? text.size() : N;
  if (length > 0) std::memcpy(target.Chars, text.data(), length);  // data() may be null
  std::memset(target.Chars + length, 0, N - length);
  target.Length = static_cast<std::uint8_t>(length);
}

template <std::size_t N>
std::string_view View(const TShortString<N>& text) {
  return {text.Chars, text.Length};
}

// Equal when the lengths and the counted characters are equal, byte for byte.
template <std::size_t N>
bool operator==(const TShortString<N>& a, const TShortString<N>& b) {
  return View(a) == View(b);
}

using TFileBase = TShortString<8>;  // file name without its extension
using TFileExt = TShortString<3>;   // extension without the dot

struct TFileDate {
  std::uint8_t Day = 0;
  std::uint8_t Month = 0;
  std::uint16_t Year = 0;
};

struct TFileEntry {
  TFileBase Name;
  TFileExt Ext;
  TFileDate Created;
  std::uint16_t Size = 0;  // bytes
};

// The forms the commands write records in: the listing's text lines, RFC 4180 CSV, JSON Lines.
enum class TFormat { Text, Csv, Json };

// The record as stored; numbers are little-endian.
//
//   offset  size  content
//        0     1  length of Name (0 to 8)
//        1     8  characters of Name; zero past the length when written, ignored when read
//        9     1  length of Ext (0 to 3)
//       10     3  characters of Ext; likewise
//       13     1  filler, zero when written
//       14     1  Created.Day
//       15     1  Created.Month
//       16     2  Created.Year
//       18     2  Size
constexpr std::size_t kNameLengthOffset = 0;
constexpr std::size_t kNameCharsOffset = kNameLengthOffset + 1;
constexpr std::size_t kExtLengthOffset = kNameCharsOffset + 8;
constexpr std::size_t kExtCharsOffset = kExtLengthOffset + 1;
constexpr std::size_t kFillerOffset = kExtCharsOffset + 3;
constexpr std::size_t kDayOffset = kFillerOffset + 1;
constexpr std::size_t kMonthOffset = kDayOffset + 1;
constexpr std::size_t kYearOffset = kMonthOffset + 1;
constexpr std::size_t kSizeOffset = kYearOffset + 2;
constexpr std::size_t kRecordSize = kSizeOffset + 2;
static_assert(kRecordSize == 20, "a catalogue record is 20 bytes");

// Writes the 20 bytes of `entry` into `bytes`.
void EncodeEntry(const TFileEntry& entry, unsigned char* bytes);

// True when all 20 bytes are zero: what a power cut leaves of an append whose data never
// reached the disk. No program writes such a record (a typed name has a character).
bool IsAllZeroRecord(const unsigned char* bytes);

// Reads a record from 20 bytes. A length byte above its field's capacity (a damaged file) is
// taken as the capacity, so no byte outside the field is ever used.
void DecodeEntry(const unsigned char* bytes, TFileEntry& entry);
