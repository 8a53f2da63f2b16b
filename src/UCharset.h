// Windows-1251, the program's own character set, and the console's.
//
// The program works in Windows-1251 throughout: its texts, the names in its records and its
// text files. Its texts are written in UTF-8 in the source and turned into Windows-1251 when it
// is compiled. The console may speak another character set, taken from the locale: what the
// program writes is converted to it and what the user types is converted back.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// The program's texts are written in UTF-8 in the source and turned into Windows-1251 bytes at
// compile time; a character that Windows-1251 lacks stops the build.
template <std::size_t N>
struct TCp1251Text {
  char Chars[N] = {};
  std::size_t Size = 0;
  constexpr operator std::string_view() const { return {Chars, Size}; }
};

// Unicode code points of the bytes 0x80 to 0xFF of Windows-1251 (0 where a byte is undefined).
inline constexpr char16_t kCp1251HighTable[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0 to 0xFF are А to я in order.
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

constexpr char Cp1251FromCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  for (int i = 0; i < 128; ++i) {
    if (kCp1251HighTable[i] == code_point) return static_cast<char>(0x80 + i);
  }
  throw std::logic_error("character without a Windows-1251 form");
}

template <std::size_t N>
constexpr TCp1251Text<N> Cp1251(const char (&utf8)[N]) {
  TCp1251Text<N> text;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    text.Chars[text.Size++] = Cp1251FromCodePoint(code_point);
    i += length;
  }
  return text;
}

// Takes the console's character set from the locale (LC_CTYPE). In the C/POSIX locale and in a
// Windows-1251 locale console bytes pass unchanged; otherwise they are converted.
void SelectConsoleCharset();

// Windows-1251 text as the console (and the file system) spells it; "?" for what it cannot show.
std::string ToConsoleCharset(std::string_view cp1251);
// The same, into `room`, which is reused from call to call: the view is of `room`, or of
// `cp1251` itself when the console needs no conversion.
std::string_view ToConsoleCharset(std::string_view cp1251, std::string& room);

// Console text as Windows-1251; "?" for a character Windows-1251 lacks or an invalid sequence.
std::string FromConsoleCharset(std::string_view console);

// How console text went into Windows-1251: every character as itself, some character that
// Windows-1251 lacks (each spelt "?"), or some sequence that is no character of the console's
// charset at all (also "?").
enum class TConversion { Exact, Lacking, Invalid };
// FromConsoleCharset into `cp1251`, telling how it went; the worst of the text is told.
TConversion ConvertFromConsole(std::string_view console, std::string& cp1251);

// UTF-8 text in Windows-1251, whatever the locale, telling how it went as ConvertFromConsole.
TConversion Cp1251FromUtf8(std::string_view utf8, std::string& cp1251);

// Appends the code point (at most U+10FFFF), spelt in UTF-8: the program's one UTF-8 encoder.
// A lone surrogate is spelt as any other code point, as the escapes of Utf8FromFileName are.
inline void AppendUtf8(std::string& utf8, char32_t code) {
  const auto follower = [](char32_t bits) { return static_cast<char>(0x80 | (bits & 0x3F)); };
  // Inline, each length spelt out a byte at a time: the JSON spells every character of every
  // record through here, and a byte added to a string is a store where room is left.
  if (code < 0x80) {
    utf8 += static_cast<char>(code);
  } else if (code < 0x800) {
    utf8 += static_cast<char>(0xC0 | code >> 6);
    utf8 += follower(code);
  } else if (code < 0x10000) {
    utf8 += static_cast<char>(0xE0 | code >> 12);
    utf8 += follower(code >> 6);
    utf8 += follower(code);
  } else {
    utf8 += static_cast<char>(0xF0 | code >> 18);
    utf8 += follower(code >> 12);
    utf8 += follower(code >> 6);
    utf8 += follower(code);
  }
}
// Windows-1251 text as UTF-8, whatever the locale; "?" for the one byte (0x98) it leaves
// undefined.
std::string Utf8FromCp1251(std::string_view cp1251);

// True when the console's charset spells each Windows-1251 byte on its own (a stateless
// charset, spelt through a table built with iconv): text may then be spelt piece by piece,
// as it is formatted, instead of block by block as it is written.
bool IsConsoleSpeltByTable();
// The most bytes the console spells one Windows-1251 byte with.
constexpr std::size_t kMostSpeltBytes = 8;
// Writes the console's spelling of `cp1251` at `out`, which has room for kMostSpeltBytes a
// byte and 8 more, and returns its end. Only when IsConsoleSpeltByTable().
char* SpellForConsole(std::string_view cp1251, char* out);

// True when console text is converted (the locale's charset is neither ASCII nor Windows-1251).
bool IsConsoleConverted();

// File names (the names scan finds, the catalogues named on the command line) are spelt in the
// locale's charset; with no locale set at all they are taken as UTF-8 instead, as nearly every
// system names its files today, while the console keeps its own choice.
void TakeFileNamesAsUtf8(bool utf8);
// A file name in Windows-1251, telling how it went as ConvertFromConsole.
TConversion Cp1251FromFileName(std::string_view name, std::string& cp1251);
// A file name in UTF-8. A byte that is no character of the names' charset becomes the lone
// surrogate U+DC80 + byte (spelt ED B2 xx or ED B3 xx), as Python's "surrogateescape" keeps it,
// so that no name is lost and no two names meet.
std::string Utf8FromFileName(std::string_view name);
// Names kept in the charset `charset` (as iconv names it: "UTF-8", "KOI8-R", "CP1251") in
// UTF-8, a byte that is no character of it escaped as Utf8FromFileName escapes it.
std::string Utf8FromCharset(std::string_view charset, std::string_view bytes);
// True when the console speaks UTF-8 (and Windows-1251 text is converted to it).
bool IsConsoleUtf8();
// True when `charset` (as iconv names it) is UTF-8.
bool IsUtf8Charset(std::string_view charset);
// True when `bytes` are UTF-8 whose every character Utf8FromCharset("UTF-8", ...) keeps as it
// stands, none a control character (below 0x20, or 0x7F): a UTF-8 console shows them unchanged.
bool IsPrintableUtf8(std::string_view bytes);

// Names in the charset `charset` (as iconv names it: "UTF-8", "KOI8-R", "CP1251") as Unicode
// code points, into `codes`. A byte that is no character of the charset becomes the lone
// surrogate U+DC80 + byte, as Utf8FromFileName keeps it; a charset iconv does not know leaves
// every byte above ASCII so.
void CodePointsFromNames(std::string_view charset, std::string_view bytes, std::u32string& codes);
// How CodePointsFromNames reads names of `charset`: as UTF-8, as Windows-1251 (the charsets whose
// bytes the program takes as they are), or through iconv.
enum class TNamesReading { Utf8, Cp1251, Iconv };
TNamesReading NamesReadingOf(std::string_view charset);

// Bytes of a DOS code page ("CP866", "CP437") in Windows-1251, telling how it went as
// ConvertFromConsole.
TConversion Cp1251FromCodePage(const char* code_page, std::string_view bytes, std::string& cp1251);
// Bytes of a DOS code page, every one of which is a character, in UTF-8.
std::string Utf8FromCodePage(const char* code_page, std::string_view bytes);
// The charset file names are taken in, as iconv names it: "UTF-8" when no locale is set, the
// locale's otherwise, and "CP1251" where the locale's bytes pass as Windows-1251 (the C locale).
std::string FileNameCharset();
