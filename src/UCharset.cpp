#include "UCharset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Both converters are kNoConverter when the console speaks Windows-1251 itself.
iconv_t gToConsole = kNoConverter;
iconv_t gFromConsole = kNoConverter;
std::string gCodeset;         // the locale's charset, as nl_langinfo names it
bool gFileNamesUtf8 = false;  // no locale is set at all

bool IsPassThroughCodeset(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
         codeset == "US-ASCII" || codeset == "CP1251" || codeset == "WINDOWS-1251";
}

// The console's spelling of each byte, when the console's charset is stateless: then a byte's
// spelling never depends on the bytes before it, and a table built once with iconv converts a
// listing of millions of lines with one lookup per byte. ASCII is in it too, as itself, so
// that a byte is spelt without a branch on which half it lies in: names mix both at random.
struct TSpeltByte {
  char Bytes[kMostSpeltBytes];
  std::uint8_t Length;
};
TSpeltByte gSpelling[256];
bool gSpellingReady = false;

void CloseConverters() {
  gSpellingReady = false;
  if (gToConsole != kNoConverter) iconv_close(gToConsole);
  if (gFromConsole != kNoConverter) iconv_close(gFromConsole);
  gToConsole = gFromConsole = kNoConverter;
}

// The length of the whole character of the locale's charset that `text` begins with; 0 when it
// begins with no valid character (or with NUL, which converts anyway).
std::size_t CharacterLength(const char* text, std::size_t size) {
  std::mbstate_t state{};
  const std::size_t length = std::mbrlen(text, size, &state);
  return length > size ? 0 : length;
}

// Runs `text` through `converter`; each sequence it cannot convert becomes one "?". From the
// console, `how` tells whether such a sequence was a character the other side lacks or none at
// all.
std::string Convert(iconv_t converter, std::string_view text, bool input_is_console,
                    TConversion* how = nullptr) {
  std::string result(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out = result.data();
  std::size_t out_left = result.size();
  const auto grow = [&] {
    const std::size_t used = result.size() - out_left;
    result.resize(result.size() * 2);
    out = result.data() + used;
    out_left = result.size() - used;
  };
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off at the end of the text. A whole character of
    // the console's charset is skipped whole; anything else a byte at a time.
    const std::size_t length = input_is_console ? CharacterLength(in, in_left) : 0;
    const std::size_t skip = std::max<std::size_t>(length, 1);
    if (how != nullptr && *how != TConversion::Invalid) {
      *how = length != 0 ? TConversion::Lacking : TConversion::Invalid;
    }
    if (out_left == 0) grow();
    *out++ = '?';
    --out_left;
    in += skip;
    in_left -= skip;
  }
  result.resize(result.size() - out_left);
  return result;
}

// Builds gSpelling from iconv, each byte alone, and keeps it only when converting all 128
// bytes at once gives the same text: a stateful charset (ISO-2022 and the like) then keeps the
// general path.
void BuildHighByteTable() {
  for (int byte = 0; byte < 0x80; ++byte) {
    gSpelling[byte] = TSpeltByte{{static_cast<char>(byte)}, 1};
  }
  std::string all, joined;
  for (int i = 0x80; i < 0x100; ++i) {
    const char byte = static_cast<char>(i);
    const std::string spelt = Convert(gToConsole, std::string_view(&byte, 1), false);
    if (spelt.size() > sizeof gSpelling[i].Bytes) return;
    gSpelling[i] = TSpeltByte{};
    std::memcpy(gSpelling[i].Bytes, spelt.data(), spelt.size());
    gSpelling[i].Length = static_cast<std::uint8_t>(spelt.size());
    all += byte;
    joined += spelt;
  }
  gSpellingReady = Convert(gToConsole, all, false) == joined;
}

}  // namespace

void SelectConsoleCharset() {
  CloseConverters();
  const char* codeset = nl_langinfo(CODESET);
  gCodeset = codeset == nullptr ? "" : codeset;
  if (IsPassThroughCodeset(codeset == nullptr ? "" : codeset)) return;
  gToConsole = iconv_open(codeset, "CP1251");
  gFromConsole = iconv_open("CP1251", codeset);
  // A charset iconv does not know leaves the console as raw Windows-1251.
  if (gToConsole == kNoConverter || gFromConsole == kNoConverter) {
    CloseConverters();
    return;
  }
  BuildHighByteTable();
}

std::string_view ToConsoleCharset(std::string_view cp1251, std::string& room) {
  if (gToConsole == kNoConverter) return cp1251;
  // No table: a charset that keeps a state from byte to byte, which no Linux locale has.
  if (!gSpellingReady) {
    room = Convert(gToConsole, cp1251, false);
    return room;
  }
  // Into room that only grows, kept from call to call.
  const std::size_t most = cp1251.size() * kMostSpeltBytes + 8;
  if (room.size() < most) room.resize(most);
  const char* end = SpellForConsole(cp1251, room.data());
  return std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
}

bool IsConsoleSpeltByTable() { return gSpellingReady; }

char* SpellForConsole(std::string_view cp1251, char* out) {
  assert(gSpellingReady);
  const char* in = cp1251.data();
  const char* const end = in + cp1251.size();
  // Each byte's whole table entry is copied, its length kept: one fixed-size move.
  const auto put_byte = [&out](unsigned char byte) {
    const TSpeltByte& spelt = gSpelling[byte];
    std::memcpy(out, spelt.Bytes, sizeof spelt.Bytes);
    out += spelt.Length;
  };
  // Eight bytes at a time: most of a listing is ASCII and is copied as it stands; eight that
  // hold a high byte are spelt one by one, without testing each again for the fast path.
  for (; end - in >= 8; in += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, in, 8);
    if ((eight & 0x8080808080808080ull) == 0) {
      std::memcpy(out, in, 8);
      out += 8;
    } else {
      for (int i = 0; i < 8; ++i) put_byte(static_cast<unsigned char>(in[i]));
    }
  }
  for (; in != end; ++in) put_byte(static_cast<unsigned char>(*in));
  return out;
}

std::string ToConsoleCharset(std::string_view cp1251) {
  std::string room;
  return std::string(ToConsoleCharset(cp1251, room));
}

std::string FromConsoleCharset(std::string_view console) {
  if (gFromConsole == kNoConverter) return std::string(console);
  return Convert(gFromConsole, console, true);
}

TConversion ConvertFromConsole(std::string_view console, std::string& cp1251) {
  TConversion how = TConversion::Exact;
  cp1251 = gFromConsole == kNoConverter ? std::string(console)
                                        : Convert(gFromConsole, console, true, &how);
  return how;
}

bool IsConsoleConverted() { return gToConsole != kNoConverter; }

std::string Utf8FromCp1251(std::string_view cp1251) {
  std::string utf8;
  utf8.reserve(cp1251.size() * 2);
  for (const char c : cp1251) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t code = byte < 0x80 ? byte : kCp1251HighTable[byte - 0x80];
    if (byte >= 0x80 && code == 0) code = '?';
    AppendUtf8(utf8, code);
  }
  return utf8;
}

namespace {

// The next character of UTF-8 text at `at`, moving past it; false at a sequence that is none.
bool NextUtf8(std::string_view utf8, std::size_t& at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned lead = byte(at);
  const std::size_t length = lead < 0x80       ? 1
                             : lead >> 5 == 6  ? 2
                             : lead >> 4 == 14 ? 3
                             : lead >> 3 == 30 ? 4
                                               : 0;
  if (length == 0 || at + length > utf8.size()) {
    ++at;
    return false;
  }
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return false;
    }
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  at += length;
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are no UTF-8
  return code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

TConversion Cp1251FromUtf8(std::string_view utf8, std::string& cp1251) {
  TConversion how = TConversion::Exact;
  cp1251.clear();
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code = 0;
    if (!NextUtf8(utf8, at, code)) {
      cp1251 += '?';
      how = TConversion::Invalid;
      continue;
    }
    if (code < 0x80) {
      cp1251 += static_cast<char>(code);
      continue;
    }
    const char16_t* const end = std::end(kCp1251HighTable);
    const char16_t* found = std::find(std::begin(kCp1251HighTable), end, code);
    if (found == end) {
      cp1251 += '?';
      if (how == TConversion::Exact) how = TConversion::Lacking;
    } else {
      cp1251 += static_cast<char>(0x80 + (found - std::begin(kCp1251HighTable)));
    }
  }
  return how;
}

void TakeFileNamesAsUtf8(bool utf8) { gFileNamesUtf8 = utf8; }

TConversion Cp1251FromFileName(std::string_view name, std::string& cp1251) {
  return gFileNamesUtf8 ? Cp1251FromUtf8(name, cp1251) : ConvertFromConsole(name, cp1251);
}

namespace {

// The byte no charset spells, kept as Python keeps it.
void AppendEscapedByte(std::string& utf8, char byte) {
  AppendUtf8(utf8, 0xDC00 + static_cast<unsigned char>(byte));
}

bool IsUtf8Codeset(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return codeset == "UTF-8" || codeset == "UTF8";
}

}  // namespace

namespace {

// UTF-8 as it stands, each byte of no valid sequence escaped.
std::string Utf8FromUtf8Bytes(std::string_view name) {
  std::string utf8;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    char32_t code = 0;
    if (NextUtf8(name, at, code)) {
      utf8.append(name.substr(start, at - start));
    } else {
      // The lead byte alone: the bytes after it of an overlong form or a surrogate, which
      // NextUtf8 passes over, are escaped in turn, or two such names would meet.
      AppendEscapedByte(utf8, name[start]);
      at = start + 1;
    }
  }
  return utf8;
}

// Windows-1251 bytes, the one it leaves undefined escaped.
std::string Utf8From1251Bytes(std::string_view name) {
  std::string utf8;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code = byte < 0x80 ? byte : kCp1251HighTable[byte - 0x80];
    code == 0 && byte != 0 ? AppendEscapedByte(utf8, c) : AppendUtf8(utf8, code);
  }
  return utf8;
}

// Bytes of `charset` through iconv's converter `to_utf8` (kNoConverter when iconv lacks it:
// then every byte is escaped). A character at a time, so that a byte that is none is escaped
// alone.
std::string Utf8ThroughIconv(iconv_t to_utf8, std::string_view name) {
  std::string utf8;
  if (to_utf8 == kNoConverter) {
    // ASCII is itself in every charset names are kept in; the rest escaped, as surrogateescape
    // keeps only bytes above it.
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      byte < 0x80 ? AppendUtf8(utf8, byte) : AppendEscapedByte(utf8, c);
    }
    return utf8;
  }
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 1;
    std::string piece;
    for (; length <= 4 && at + length <= name.size(); ++length) {
      char out[16];
      char* in = const_cast<char*>(name.data() + at);
      char* put = out;
      std::size_t in_left = length, out_left = sizeof out;
      iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
      if (iconv(to_utf8, &in, &in_left, &put, &out_left) != static_cast<std::size_t>(-1)) {
        piece.assign(out, put);
        break;
      }
      if (errno != EINVAL) break;  // EILSEQ: no character begins here
    }
    if (piece.empty() && name[at] != 0) {
      AppendEscapedByte(utf8, name[at]);
      ++at;
    } else {
      utf8 += piece;
      at += length;
    }
  }
  return utf8;
}

}  // namespace

std::string Utf8FromFileName(std::string_view name) {
  if (gFileNamesUtf8 || IsUtf8Codeset(gCodeset)) return Utf8FromUtf8Bytes(name);
  if (gFromConsole == kNoConverter) return Utf8From1251Bytes(name);  // the C locale's bytes
  const iconv_t to_utf8 = iconv_open("UTF-8", gCodeset.c_str());
  std::string utf8 = Utf8ThroughIconv(to_utf8, name);
  if (to_utf8 != kNoConverter) iconv_close(to_utf8);
  return utf8;
}

std::string Utf8FromCharset(std::string_view charset, std::string_view bytes) {
  // Every charset a name is kept in spells ASCII as itself, and nearly every name is ASCII.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != 0; })) {
    return std::string(bytes);
  }
  if (IsUtf8Codeset(std::string(charset))) return Utf8FromUtf8Bytes(bytes);
  if (IsPassThroughCodeset(std::string(charset))) return Utf8From1251Bytes(bytes);
  // Opened once a charset: an extension's names are all in one.
  static std::string opened;
  static iconv_t converter = kNoConverter;
  if (opened != charset) {
    if (converter != kNoConverter) iconv_close(converter);
    opened.assign(charset);
    converter = iconv_open("UTF-8", opened.c_str());
  }
  return Utf8ThroughIconv(converter, bytes);
}

bool IsConsoleUtf8() { return gToConsole != kNoConverter && IsUtf8Codeset(gCodeset); }

bool IsUtf8Charset(std::string_view charset) { return IsUtf8Codeset(std::string(charset)); }

bool IsPrintableUtf8(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Eight bytes at a time while they are printable ASCII (none high, below 0x20 or 0x7F), as
    // nearly every path is.
    if (bytes.size() - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      const std::uint64_t del = word ^ (0x7F * kOnes);
      if (((word | ((word - 0x20 * kOnes) & ~word) | ((del - kOnes) & ~del)) & kHighs) == 0) {
        at += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return false;
      ++at;
      continue;
    }
    // Two bytes (C2 to DF, then 80 to BF) are always a character: Cyrillic, here inline.
    if (byte >= 0xC2 && byte <= 0xDF && at + 1 < bytes.size() &&
        (static_cast<unsigned char>(bytes[at + 1]) & 0xC0) == 0x80) {
      at += 2;
      continue;
    }
    char32_t code = 0;
    if (!NextUtf8(bytes, at, code)) return false;
  }
  return true;
}

TConversion Cp1251FromCodePage(const char* code_page, std::string_view bytes, std::string& cp1251) {
  // Opened once a code page: a zip holds many names.
  static std::string opened[2];
  static iconv_t converters[2] = {kNoConverter, kNoConverter};
  std::size_t slot = 0;
  while (slot < 2 && !opened[slot].empty() && opened[slot] != code_page) ++slot;
  if (slot == 2) slot = 0;
  if (opened[slot] != code_page) {
    if (converters[slot] != kNoConverter) iconv_close(converters[slot]);
    converters[slot] = iconv_open("CP1251", code_page);
    opened[slot] = converters[slot] == kNoConverter ? "" : code_page;
  }
  if (converters[slot] == kNoConverter) {
    cp1251.assign(bytes.size(), '?');
    return TConversion::Invalid;
  }
  TConversion how = TConversion::Exact;
  cp1251 = Convert(converters[slot], bytes, false, &how);
  // Every byte of a DOS code page is a character: what fails is one Windows-1251 lacks.
  return how == TConversion::Exact ? how : TConversion::Lacking;
}

std::string Utf8FromCodePage(const char* code_page, std::string_view bytes) {
  // Opened once: a zip holds many names, all in one code page.
  static std::string opened;
  static iconv_t converter = kNoConverter;
  if (opened != code_page) {
    if (converter != kNoConverter) iconv_close(converter);
    converter = iconv_open("UTF-8", code_page);
    opened = converter == kNoConverter ? "" : code_page;
  }
  if (converter == kNoConverter) {  // an iconv without the code page: each byte kept, escaped
    std::string utf8;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      byte < 0x80 ? AppendUtf8(utf8, byte) : AppendEscapedByte(utf8, c);
    }
    return utf8;
  }
  return Convert(converter, bytes, false);
}

void CodePointsFromNames(std::string_view charset, std::string_view bytes, std::u32string& codes) {
  codes.clear();
  // Nearly every name is ASCII, itself in every charset: no string made for it. find takes
  // each whole name of an extension through here.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
    codes.assign(bytes.begin(), bytes.end());
    return;
  }
  const std::string utf8 = Utf8FromCharset(charset, bytes);
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    char32_t code = 0;
    if (NextUtf8(utf8, at, code)) {
      codes += code;
      continue;
    }
    // What NextUtf8 refuses here is an escape, U+DC80 to U+DCFF spelt ED B2 xx or ED B3 xx,
    // taken back as its code point.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    if (start + 2 < utf8.size() && byte(start) == 0xED && (byte(start + 1) & 0xFE) == 0xB2) {
      codes +=
          static_cast<char32_t>(0xD000 | (byte(start + 1) & 0x3F) << 6 | (byte(start + 2) & 0x3F));
      at = start + 3;
    } else {
      codes += static_cast<char32_t>(0xDC00 + byte(start));
      at = start + 1;
    }
  }
}

TNamesReading NamesReadingOf(std::string_view charset) {
  if (IsUtf8Codeset(std::string(charset))) return TNamesReading::Utf8;
  if (IsPassThroughCodeset(std::string(charset))) return TNamesReading::Cp1251;
  return TNamesReading::Iconv;
}

std::string FileNameCharset() {
  if (gFileNamesUtf8) return "UTF-8";
  // Where the console passes bytes as they stand, so does a name: Windows-1251 for the program.
  return gFromConsole == kNoConverter ? "CP1251" : gCodeset;
}
