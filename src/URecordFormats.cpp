#include "URecordFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "UCharset.h"
#include "URecordRules.h"

namespace {

// "00" to "99": a number below 100 is written two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* PutPair(char* at, unsigned value) {
  std::memcpy(at, kDigitPairs + 2 * std::size_t{value}, 2);
  return at + 2;
}

char* PutChars(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The decimal digits of `value`, at most 20: written from their right end two at a time into
// a block of their own, which is then copied whole, 20 bytes, wherever the number ends. `at`
// has room for 20 bytes.
char* PutDecimal(char* at, std::uint64_t value) {
  char block[40];
  char* const end = block + 20;
  char* digits = end;
  for (; value >= 100; value /= 100) {
    digits -= 2;
    PutPair(digits, static_cast<unsigned>(value % 100));
  }
  if (value >= 10) {
    digits -= 2;
    PutPair(digits, static_cast<unsigned>(value));
  } else {
    *--digits = static_cast<char>('0' + value);
  }
  std::memcpy(at, digits, 20);
  return at + (end - digits);
}

// yyyy-mm-dd of a day of the calendar: ten bytes.
char* PutIsoDate(char* at, const TFileDate& date) {
  at = PutPair(at, date.Year / 100u);
  at = PutPair(at, date.Year % 100u);
  *at++ = '-';
  at = PutPair(at, date.Month);
  *at++ = '-';
  return PutPair(at, date.Day);
}

// The bytes that make a CSV field quoted.
struct TCsvQuoted {
  bool Byte[256] = {};
  constexpr TCsvQuoted() {
    for (const char c : {',', '"', '\r', '\n'}) Byte[static_cast<unsigned char>(c)] = true;
  }
};
constexpr TCsvQuoted kCsvQuoted;

bool NeedsCsvQuotes(std::string_view text) {
  bool quoted = false;
  for (const char c : text) quoted |= kCsvQuoted.Byte[static_cast<unsigned char>(c)];
  return quoted;
}

// CsvField of a text that needs quotes, written at `at`: 2 * text.size() + 2 bytes at most.
char* PutQuotedCsvField(char* at, std::string_view text) {
  *at++ = '"';
  for (const char c : text) {
    if (c == '"') *at++ = '"';
    *at++ = c;
  }
  *at++ = '"';
  return at;
}

// CsvField written at `at`: at most 2 * text.size() + 2 bytes.
char* PutCsvField(char* at, std::string_view text) {
  if (NeedsCsvQuotes(text)) return PutQuotedCsvField(at, text);
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// CsvField of a record's name or extension: its N bytes copied whole where it needs no quotes,
// so `at` has room for 2 * N + 2.
template <std::size_t N>
char* PutCsvField(char* at, const TShortString<N>& text) {
  if (NeedsCsvQuotes(View(text))) return PutQuotedCsvField(at, View(text));
  std::memcpy(at, text.Chars, N);
  return at + text.Length;
}

// Each Windows-1251 byte as a JSON string spells it: its UTF-8 ("?" for 0x98, which is no
// character), a quote and a backslash escaped by a backslash, a control byte as \u00xx. Eight
// bytes an entry, so that one fixed-size move copies an entry whole.
struct TJsonByte {
  char Bytes[7] = {};
  std::uint8_t Length = 0;
};
struct TJsonSpelling {
  TJsonByte Byte[256] = {};
  constexpr TJsonSpelling() {
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned byte = 0; byte < 256; ++byte) {
      TJsonByte& spelt = Byte[byte];
      const auto put = [&spelt](unsigned value) {
        spelt.Bytes[spelt.Length++] = static_cast<char>(value);
      };
      char32_t code = byte < 0x80 ? byte : kCp1251HighTable[byte - 0x80];
      if (code == 0 && byte >= 0x80) code = '?';
      if (code == '"' || code == '\\') {
        put('\\');
        put(code);
      } else if (code < 0x20) {
        for (const char c : {'\\', 'u', '0', '0'}) put(static_cast<unsigned char>(c));
        put(static_cast<unsigned char>(kHex[code >> 4]));
        put(static_cast<unsigned char>(kHex[code & 15]));
      } else if (code < 0x80) {
        put(code);
      } else if (code < 0x800) {
        put(0xC0 | code >> 6);
        put(0x80 | (code & 0x3F));
      } else {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
      }
    }
  }
};
constexpr TJsonSpelling kJsonSpelling;

// JsonString written at `at`: at most 6 * text.size() + 2 bytes, and room for 8 more.
char* PutJsonString(char* at, std::string_view cp1251) {
  *at++ = '"';
  for (const char c : cp1251) {
    const TJsonByte& spelt = kJsonSpelling.Byte[static_cast<unsigned char>(c)];
    std::memcpy(at, &spelt, sizeof spelt);
    at += spelt.Length;
  }
  *at++ = '"';
  return at;
}

// A JSON string of UTF-8 text, whose lone surrogates (ED B2 xx and ED B3 xx, which no valid
// UTF-8 holds) are written as escapes: JSON holds no such character as itself.
std::string JsonStringOfUtf8(std::string_view utf8) {
  std::string json = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xED && i + 2 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xFE) == 0xB2) {
      const unsigned code = 0xD000u | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      json += escape;
      i += 2;
    } else if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{byte});
      json += escape;
    } else {
      json += c;
    }
  }
  return json + '"';
}

// The CSV row of a record after its catalogue's field, from the comma on: at most this long,
// with the 20 bytes a number's digits are copied in.
constexpr std::size_t kCsvRowRoom = 1 + 20 + 1 + 18 + 1 + 8 + 1 + 10 + 1 + 5 + 1 + 20;

// The row of the record after its catalogue, written at `at`, with its line end or without,
// for the extension's fields to follow.
template <bool LineEnd = true>
char* PutCsvRow(char* at, std::uint64_t number, const TFileEntry& entry) {
  *at++ = ',';
  at = PutDecimal(at, number);
  *at++ = ',';
  at = PutCsvField(at, entry.Name);
  *at++ = ',';
  at = PutCsvField(at, entry.Ext);
  *at++ = ',';
  if (IsCalendarDate(entry.Created)) at = PutIsoDate(at, entry.Created);
  *at++ = ',';
  at = PutDecimal(at, entry.Size);
  if (LineEnd) *at++ = '\n';
  return at;
}

template <bool LineEnd = true>
void WriteCsvRecord(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                    const TFileEntry& entry) {
  TTextOut& out = writer.Out;
  if (writer.Lead != nullptr) PutText(out, CsvField(writer.LeadValue) + ",");
  if (out.IsConsole && IsConsoleConverted()) {
    // The catalogue's name is spelt already, the rest is converted: two pieces.
    PutSpeltText(out, catalogue.Csv);
    char row[kCsvRowRoom];
    const char* const end = PutCsvRow<LineEnd>(row, number, entry);
    PutText(out, std::string_view(row, static_cast<std::size_t>(end - row)));
    return;
  }
  char* const room = TextRoom(out, catalogue.Csv.size() + kCsvRowRoom);
  KeepText(out, static_cast<std::size_t>(
                    PutCsvRow<LineEnd>(PutChars(room, catalogue.Csv), number, entry) - room));
}

// The JSON line of a record after its lead column, from "catalogue" on: at most this much
// more than the catalogue's JSON string, with the 20 bytes a number's digits are copied in.
constexpr std::size_t kJsonRowRoom = 13 + 10 + 20 + 8 + 50 + 7 + 20 + 8 + 12 + 9 + 5 + 2 + 20;

// With its closing brace and line end, or without them for the extension's fields to follow.
template <bool Closed = true>
char* PutJsonRow(char* at, std::string_view lead, const TShownName& catalogue, std::uint64_t number,
                 const TFileEntry& entry) {
  *at++ = '{';
  at = PutChars(at, lead);
  at = PutChars(at, "\"catalogue\":");
  at = PutChars(at, catalogue.Json);
  at = PutChars(at, ",\"number\":");
  at = PutDecimal(at, number);
  at = PutChars(at, ",\"name\":");
  at = PutJsonString(at, View(entry.Name));
  at = PutChars(at, ",\"ext\":");
  at = PutJsonString(at, View(entry.Ext));
  at = PutChars(at, ",\"date\":");
  if (IsCalendarDate(entry.Created)) {
    *at++ = '"';
    at = PutIsoDate(at, entry.Created);
    *at++ = '"';
  } else {
    at = PutChars(at, "null");
  }
  at = PutChars(at, ",\"size\":");
  at = PutDecimal(at, entry.Size);
  return Closed ? PutChars(at, "}\n") : at;
}

// The JSON line's first column, from its name to its comma; empty for none.
std::string JsonLead(const TRecordWriter& writer) {
  if (writer.Lead == nullptr) return {};
  return JsonString(writer.Lead) + ':' +
         (writer.LeadIsNumber ? writer.LeadValue : JsonString(writer.LeadValue)) + ',';
}

template <bool Closed = true>
void WriteJsonRecord(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                     const TFileEntry& entry) {
  TTextOut& out = writer.Out;
  std::string lead;  // none but for dups and diff: built only then, a listing has millions
  if (writer.Lead != nullptr) lead = JsonLead(writer);
  const std::size_t most = lead.size() + catalogue.Json.size() + kJsonRowRoom;
  if (!out.IsConsole) {  // as RecordWriter makes it: JSON is UTF-8 whatever the locale
    char* const room = TextRoom(out, most);
    KeepText(out, static_cast<std::size_t>(
                      PutJsonRow<Closed>(room, lead, catalogue, number, entry) - room));
    return;
  }
  std::string row(most, '\0');
  row.resize(static_cast<std::size_t>(
      PutJsonRow<Closed>(row.data(), lead, catalogue, number, entry) - row.data()));
  PutText(out, row);
}

// An entry's name or path as the console shows it: in its charset when that is UTF-8 (Spelt),
// else in Windows-1251 as a record's name, converted as it is; a byte that was no character as
// "?", and a control byte too in a text line (CSV keeps it, quoted, as a record's). Columns
// counts its characters.
struct TShownText {
  std::string Text;
  bool Spelt = false;
  std::size_t Columns = 0;
};

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

TShownText ForConsole(std::string_view utf8, bool keepControls = false) {
  const auto shownByte = [keepControls](char c) {
    return !keepControls && IsControlByte(static_cast<unsigned char>(c)) ? '?' : c;
  };
  TShownText shown;
  shown.Text.reserve(utf8.size());
  if (IsConsoleUtf8()) {
    shown.Spelt = true;
    const auto special = [keepControls](unsigned char byte) {
      return byte == 0xED || (!keepControls && IsControlByte(byte));
    };
    for (std::size_t i = 0; i < utf8.size();) {
      // Runs of bytes shown as they stand, nearly every path whole, copied at once.
      std::size_t end = i;
      while (end < utf8.size() && !special(static_cast<unsigned char>(utf8[end]))) ++end;
      shown.Text.append(utf8, i, end - i);
      if (end == utf8.size()) break;
      if (static_cast<unsigned char>(utf8[end]) == 0xED && end + 2 < utf8.size() &&
          (static_cast<unsigned char>(utf8[end + 1]) & 0xFE) == 0xB2) {
        shown.Text += '?';  // the escape of a byte that was no character
        i = end + 3;
      } else {
        shown.Text += shownByte(utf8[end]);
        i = end + 1;
      }
    }
    for (const char c : shown.Text) shown.Columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return shown;
  }
  Cp1251FromUtf8(utf8, shown.Text);
  for (char& c : shown.Text) c = shownByte(c);
  shown.Columns = shown.Text.size();
  return shown;
}

void PutShown(TTextOut& out, const TShownText& shown) {
  shown.Spelt ? PutSpeltText(out, shown.Text) : PutText(out, shown.Text);
}

// The path `path` of the entry after its root, where the extension has several: "root/path".
std::string RootedPath(const TRecordWriter& writer, const TExtensionEntry& entry,
                       const std::string& path) {
  std::string_view root = writer.Roots[entry.Root];
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) return path;
  return std::string(root) + (root == "/" ? "" : "/") + path;
}

// An entry's path in UTF-8, from the extension's charset where it is not, after its root where
// the extension has several: every form shows the same path.
std::string PathUtf8(const TRecordWriter& writer, const TExtensionEntry& entry) {
  const std::string path = entry.Utf8Name ? Utf8FromCharset("UTF-8", entry.Path)
                                          : Utf8FromCharset(writer.NamesCharset, entry.Path);
  return writer.Roots.empty() ? path : RootedPath(writer, entry, path);
}

// The day of a modification time, local, as a scan records it; no day of the calendar where
// the time has none. Each day found is kept with the seconds it holds for, in a slot by its
// time's day of UTC (1,024 of them, the last found in each): a listing's times come in runs of
// days, or from some hundreds of days, and localtime_r costs as much as the rest of a line.
TFileDate DayOfTime(TRecordWriter& writer, std::int64_t seconds) {
  constexpr std::size_t kSlots = 1024;
  if (writer.Days.empty()) writer.Days.resize(kSlots);
  const std::int64_t utcDay = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  TRecordWriter::TKeptDay& kept = writer.Days[static_cast<std::uint64_t>(utcDay) % kSlots];
  if (seconds >= kept.Start && seconds < kept.End) return kept.Day;
  TFileDate date;
  std::int64_t start = 0, end = 0;
  if (!LocalDaySpan(seconds, date, start, end)) return TFileDate();
  kept.Day = date;
  kept.Start = start;
  kept.End = end;
  return date;
}

// The day of the calendar (proleptic Gregorian) `days` after 1970-01-01: the arithmetic of
// days_from_civil's inverse, without a call into the C library for each of millions of files.
void CivilDay(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);                    // [0, 146096]
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// The most bytes PutModifiedTime writes.
constexpr std::size_t kModifiedRoom = 32;

// UTC, ISO 8601: 2020-01-02T03:04:05Z, with its nanoseconds before the Z where they are kept,
// written at `at`; nothing for a time whose year has not four digits.
char* PutModifiedTime(char* at, const TExtensionEntry& entry) {
  constexpr std::int64_t kDay = 86400;
  // Seconds far from any calendar a file has are left to no day: their year has no 4 digits.
  constexpr std::int64_t kMost = std::int64_t{1} << 50;
  if (entry.Seconds < -kMost || entry.Seconds > kMost) return at;
  std::int64_t days = entry.Seconds / kDay, rest = entry.Seconds % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilDay(days, year, month, day);
  if (year < 0 || year > 9999) return at;
  at = PutPair(at, static_cast<unsigned>(year / 100));
  at = PutPair(at, static_cast<unsigned>(year % 100));
  *at++ = '-';
  at = PutPair(at, month);
  *at++ = '-';
  at = PutPair(at, day);
  *at++ = 'T';
  const auto seconds = static_cast<unsigned>(rest);
  at = PutPair(at, seconds / 3600);
  *at++ = ':';
  at = PutPair(at, seconds / 60 % 60);
  *at++ = ':';
  at = PutPair(at, seconds % 60);
  if (entry.HasNanoseconds) {
    *at++ = '.';
    // Nine digits: the first, then four pairs.
    const unsigned nanoseconds = entry.Nanoseconds;
    *at++ = static_cast<char>('0' + nanoseconds / 100000000 % 10);
    for (const unsigned unit : {1000000u, 10000u, 100u, 1u}) {
      at = PutPair(at, nanoseconds / unit % 100);
    }
  }
  *at++ = 'Z';
  return at;
}

// PutModifiedTime as a string.
std::string ModifiedTime(const TExtensionEntry& entry) {
  char text[kModifiedRoom];
  return std::string(text, static_cast<std::size_t>(PutModifiedTime(text, entry) - text));
}

// `value` right-aligned in `columns` columns (wider where it has more digits); `at` has room
// for `columns` and 20 bytes.
char* PutAlignedDecimal(char* at, std::uint64_t value, std::size_t columns) {
  char digits[20];
  const auto length = static_cast<std::size_t>(PutDecimal(digits, value) - digits);
  if (length < columns) {
    std::memset(at, ' ', columns - length);
    at += columns - length;
  }
  std::memcpy(at, digits, length);
  return at + length;
}

// The most bytes PutListedSize writes, with the 20 its digits are copied in.
constexpr std::size_t kListedSizeRoom = 20 + 6 + 20;

// A size as a record's is listed, of any size: bytes below 1024 in five columns ("  512  b"),
// else Kb with two decimals, halfway rounded up (" 1.50 Kb", "4096.00 Kb").
char* PutListedSize(char* at, std::uint64_t size) {
  if (size < 1024) return PutChars(PutAlignedDecimal(at, size, 5), "  b");
  // floor((size * 100 + 512) / 1024) without overflowing: the whole Kb apart from the rest.
  const std::uint64_t hundredths = size / 1024 * 100 + (size % 1024 * 100 + 512) / 1024;
  at = PutAlignedDecimal(at, hundredths / 100, 2);
  *at++ = '.';
  at = PutPair(at, static_cast<unsigned>(hundredths % 100));
  return PutChars(at, " Kb");
}

// The most bytes PutListedDate writes.
constexpr std::size_t kListedDateRoom = 16;

// A file's day as the listing writes a record's date (dd.mm.yyyy), padded to its 10 columns.
char* PutListedDate(char* at, const TFileDate& date) {
  if (date.Day >= 100 || date.Month >= 100 || date.Year < 1000 || date.Year > 9999) {
    const std::string text = DateToText(date);  // no day of the calendar: "00.00.0"
    at = PutChars(at, text);
    if (text.size() < 10) {
      std::memset(at, ' ', 10 - text.size());
      at += 10 - text.size();
    }
    return at;
  }
  at = PutPair(at, date.Day);
  *at++ = '.';
  at = PutPair(at, date.Month);
  *at++ = '.';
  at = PutPair(at, date.Year / 100u);
  return PutPair(at, date.Year % 100u);
}

// True when the entry's path, or the part of it `shown` (its whole name), is shown as its bytes
// stand: a destination that takes UTF-8 as it stands (a UTF-8 console spelt piece by piece, or
// a file), names in UTF-8, and that text holding only characters and no control character.
// Nearly every path is so, and is copied whole. (A part is converted as it is in its path: no
// character or escape of a byte holds the slash before it.)
bool IsShownAsItStands(TRecordWriter& writer, const TExtensionEntry& entry,
                       std::string_view shown) {
  if (!writer.Weighed) {
    writer.ShowsUtf8 = IsConsoleUtf8() && (!writer.Out.IsConsole || IsSpeltForConsole(writer.Out));
    writer.NamesUtf8 = IsUtf8Charset(writer.NamesCharset);
    writer.WeighedCharset = writer.NamesCharset;
    writer.Weighed = true;
  }
  // A path within one of several roots is shown after its root, by PathUtf8.
  if (!writer.ShowsUtf8 || !writer.Roots.empty()) return false;
  if (!entry.Utf8Name && writer.WeighedCharset != writer.NamesCharset) {
    writer.NamesUtf8 = IsUtf8Charset(writer.NamesCharset);
    writer.WeighedCharset = writer.NamesCharset;
  }
  return (entry.Utf8Name || writer.NamesUtf8) && IsPrintableUtf8(shown);
}

// The columns of UTF-8 text: its characters, the bytes that are not 10xxxxxx, counted eight
// at a time.
std::size_t Utf8Columns(std::string_view utf8) {
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::size_t columns = utf8.size(), at = 0;
  for (; utf8.size() - at >= 8; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, utf8.data() + at, 8);
    // A byte's top bit where it is 10xxxxxx, moved to its bottom, the eight summed by a multiply.
    const std::uint64_t followers = (word & ~(word << 1) & kHighs) >> 7;
    columns -= static_cast<std::size_t>((followers * 0x0101010101010101u) >> 56);
  }
  for (; at < utf8.size(); ++at) columns -= (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;
  return columns;
}

// The text line of a file whose path is shown as it stands (IsShownAsItStands), after its
// record's fields or, for a file without a record, from its number's columns, to its end.
void PutPlainFileText(TRecordWriter& writer, std::uint64_t number, const TExtensionEntry& entry) {
  const std::string_view path = entry.Path;
  const std::string_view name = ExtensionName(path);
  const auto blanks = static_cast<std::size_t>(std::max(writer.NumberWidth - 1, 0));
  constexpr std::size_t kFields = 3 + 13 + kListedDateRoom + 1 + kListedSizeRoom + 2;
  char* const room = TextRoom(writer.Out, blanks + name.size() + path.size() + kFields);
  char* at = room;
  if (number == 0) {
    // "-" for the number it has not, in the numbers' columns, then the fields as a record's:
    // the name padded to the 8.3 name's 12 columns and a blank after the longest.
    std::memset(at, ' ', blanks);
    at = PutChars(at + blanks, "-) ");
    at = PutChars(at, name);
    const std::size_t columns = Utf8Columns(name);
    const std::size_t padding = columns < 12 ? 13 - columns : 1;
    std::memset(at, ' ', padding);
    at = PutListedDate(at + padding, DayOfTime(writer, entry.Seconds));
    *at++ = ' ';
    at = PutListedSize(at, entry.Size);
  }
  if (writer.Long) {
    *at++ = ' ';
    at = PutChars(at, path);
  }
  *at++ = '\n';
  KeepText(writer.Out, static_cast<std::size_t>(at - room));
}

// The text line's beginning: the command's prefix and the catalogue's name.
void PutLineStart(TRecordWriter& writer, const TShownName& catalogue) {
  if (!writer.TextPrefix.empty()) PutText(writer.Out, writer.TextPrefix);
  if (writer.WithCatalogue) {
    PutSpeltText(writer.Out, catalogue.Given);
    PutText(writer.Out, ": ");
  }
}

void WriteFileText(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                   const unsigned char* stored, const TExtensionEntry* entry) {
  TTextOut& out = writer.Out;
  PutLineStart(writer, catalogue);
  if (number != 0) {
    TFileEntry record;
    DecodeEntry(stored, record);
    if (entry == nullptr || !writer.Long) {
      WriteListedEntryLine(out, number, writer.NumberWidth, record);
      return;
    }
    WriteListedEntryFields(out, number, writer.NumberWidth, record);
  }
  const std::string_view kept = entry->Path;
  if (IsShownAsItStands(writer, *entry, writer.Long ? kept : ExtensionName(kept))) {
    PutPlainFileText(writer, number, *entry);
    return;
  }
  const std::string path = PathUtf8(writer, *entry);
  if (number == 0) {
    // "-" for the number it has not, in the numbers' columns, then the fields as a record's.
    PutText(out, std::string(static_cast<std::size_t>(std::max(writer.NumberWidth - 1, 0)), ' ') +
                     "-) ");
    const TShownText name = ForConsole(ExtensionName(path));
    PutShown(out, name);
    // Padded to the 8.3 name's 12 columns, and a blank after the longest.
    std::string rest(name.Columns < 12 ? 13 - name.Columns : 1, ' ');
    char fields[kListedDateRoom + 1 + kListedSizeRoom];
    char* at = PutListedDate(fields, DayOfTime(writer, entry->Seconds));
    *at++ = ' ';
    at = PutListedSize(at, entry->Size);
    rest.append(fields, static_cast<std::size_t>(at - fields));
    PutText(out, rest);
  }
  if (writer.Long) {
    PutText(out, " ");
    PutShown(out, ForConsole(path));
  }
  PutText(out, "\n");
}

// The CSV row's extension fields, from their first comma to the line end; empty fields for a
// record without an entry.
void PutCsvExtensionFields(TRecordWriter& writer, const TExtensionEntry* entry) {
  TTextOut& out = writer.Out;
  if (entry == nullptr) {
    PutText(out, ",,,,\n");
    return;
  }
  const std::string path = PathUtf8(writer, *entry);
  for (const std::string_view text : {std::string_view(path), ExtensionName(path)}) {
    PutText(out, ",");
    TShownText shown = ForConsole(text, true);
    shown.Text = CsvField(shown.Text);
    PutShown(out, shown);
  }
  PutText(out, "," + std::to_string(entry->Size) + "," + ModifiedTime(*entry) + "\n");
}

// The most bytes of a CSV row's or a JSON line's fields after its path and whole name.
constexpr std::size_t kDataFieldsRoom = 64 + 20 + kModifiedRoom;

// PutCsvExtensionFields of an entry whose path is shown as it stands (IsShownAsItStands).
void PutPlainCsvFields(TRecordWriter& writer, const TExtensionEntry& entry) {
  const std::string_view path = entry.Path;
  const std::string_view name = ExtensionName(path);
  char* const room = TextRoom(writer.Out, 2 * (path.size() + name.size()) + kDataFieldsRoom);
  char* at = room;
  *at++ = ',';
  // No line end is in a path shown as it stands (IsPrintableUtf8): a comma or a quote alone
  // makes its field quoted, looked for by memchr.
  if (std::memchr(path.data(), ',', path.size()) != nullptr ||
      std::memchr(path.data(), '"', path.size()) != nullptr) {
    at = PutQuotedCsvField(at, path);
    *at++ = ',';
    at = PutCsvField(at, name);
  } else {  // nor does its whole name, a part of it
    at = PutChars(at, path);
    *at++ = ',';
    at = PutChars(at, name);
  }
  *at++ = ',';
  at = PutDecimal(at, entry.Size);
  *at++ = ',';
  at = PutModifiedTime(at, entry);
  *at++ = '\n';
  KeepText(writer.Out, static_cast<std::size_t>(at - room));
}

// The CSV row's fields of a file without a record, after its catalogue, to its size.
void PutCsvFieldsWithoutRecord(TRecordWriter& writer, const TExtensionEntry& entry) {
  char fields[4 + 10 + 1 + 20];
  char* at = PutChars(fields, ",,,,");
  const TFileDate day = DayOfTime(writer, entry.Seconds);
  if (IsCalendarDate(day)) at = PutIsoDate(at, day);
  *at++ = ',';
  at = PutDecimal(at, entry.Size);
  PutText(writer.Out, std::string_view(fields, static_cast<std::size_t>(at - fields)));
}

void WriteFileCsv(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                  const unsigned char* stored, const TExtensionEntry* entry) {
  TTextOut& out = writer.Out;
  if (number != 0) {
    TFileEntry record;
    DecodeEntry(stored, record);
    WriteCsvRecord<false>(writer, catalogue, number, record);
  } else {
    if (writer.Lead != nullptr) PutText(out, CsvField(writer.LeadValue) + ",");
    PutSpeltText(out, catalogue.Csv);
    // No number, name or extension: the file has no record.
    PutCsvFieldsWithoutRecord(writer, *entry);
  }
  if (entry != nullptr && IsShownAsItStands(writer, *entry, entry->Path)) {
    PutPlainCsvFields(writer, *entry);
    return;
  }
  PutCsvExtensionFields(writer, entry);
}

// The JSON line of a file without a record, up to its size: no number, name or extension.
void PutJsonFieldsWithoutRecord(TRecordWriter& writer, const TShownName& catalogue,
                                const TExtensionEntry& entry) {
  const std::string lead = JsonLead(writer);  // none but for dups and diff
  // The fields' names, a date, and the 20 bytes a number's digits are copied in.
  const std::size_t most = 1 + lead.size() + catalogue.Json.size() + 64 + 12 + 8 + 20;
  std::string built;
  // Formatted in place where the text waiting takes it as it stands, as JSON's does.
  char* const room =
      writer.Out.IsConsole ? (built.resize(most), built.data()) : TextRoom(writer.Out, most);
  char* at = room;
  *at++ = '{';
  at = PutChars(at, lead);
  at = PutChars(at, "\"catalogue\":");
  at = PutChars(at, catalogue.Json);
  at = PutChars(at, ",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":");
  const TFileDate day = DayOfTime(writer, entry.Seconds);
  if (IsCalendarDate(day)) {
    *at++ = '"';
    at = PutIsoDate(at, day);
    *at++ = '"';
  } else {
    at = PutChars(at, "null");
  }
  at = PutChars(at, ",\"size\":");
  at = PutDecimal(at, entry.Size);
  const auto length = static_cast<std::size_t>(at - room);
  if (writer.Out.IsConsole) {
    PutText(writer.Out, std::string_view(built.data(), length));
  } else {
    KeepText(writer.Out, length);
  }
}

// True when the JSON strings of the entry's path and whole name are the path's bytes in quotes:
// names in UTF-8 holding only characters, no control character, quote or backslash, written
// to a destination that takes them as they stand (JSON's, which is no console).
bool IsJsonAsItStands(TRecordWriter& writer, const TExtensionEntry& entry) {
  if (writer.Out.IsConsole || !writer.Roots.empty()) return false;
  if (!entry.Utf8Name && (!writer.Weighed || writer.WeighedCharset != writer.NamesCharset)) {
    writer.ShowsUtf8 = IsConsoleUtf8();
    writer.NamesUtf8 = IsUtf8Charset(writer.NamesCharset);
    writer.WeighedCharset = writer.NamesCharset;
    writer.Weighed = true;
  }
  const std::string_view path = entry.Path;
  return (entry.Utf8Name || writer.NamesUtf8) && !path.empty() &&
         std::memchr(path.data(), '"', path.size()) == nullptr &&
         std::memchr(path.data(), '\\', path.size()) == nullptr && IsPrintableUtf8(path);
}

// The JSON line's fields of an entry whose JSON strings are its bytes as they stand
// (IsJsonAsItStands), from the path's comma to the line end.
void PutPlainJsonFields(TRecordWriter& writer, const TExtensionEntry& entry) {
  const std::string_view path = entry.Path;
  const std::string_view name = ExtensionName(path);
  char* const room = TextRoom(writer.Out, path.size() + name.size() + kDataFieldsRoom);
  char* at = PutChars(room, ",\"path\":\"");
  at = PutChars(at, path);
  at = PutChars(at, "\",\"whole_name\":\"");
  at = PutChars(at, name);
  at = PutChars(at, "\",\"bytes\":");
  at = PutDecimal(at, entry.Size);
  at = PutChars(at, ",\"modified\":");
  char* const modified = at + 1;
  char* const end = PutModifiedTime(modified, entry);
  if (end == modified) {
    at = PutChars(at, "null");
  } else {
    *at = '"';
    at = end;
    *at++ = '"';
  }
  KeepText(writer.Out, static_cast<std::size_t>(PutChars(at, "}\n") - room));
}

void WriteFileJson(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                   const unsigned char* stored, const TExtensionEntry* entry) {
  TTextOut& out = writer.Out;
  if (number != 0) {
    TFileEntry record;
    DecodeEntry(stored, record);
    if (entry == nullptr) {
      WriteJsonRecord(writer, catalogue, number, record);
      return;
    }
    WriteJsonRecord<false>(writer, catalogue, number, record);
  } else {
    PutJsonFieldsWithoutRecord(writer, catalogue, *entry);
  }
  if (IsJsonAsItStands(writer, *entry)) {
    PutPlainJsonFields(writer, *entry);
    return;
  }
  const std::string path = PathUtf8(writer, *entry);
  const std::string modified = ModifiedTime(*entry);
  PutText(out, ",\"path\":" + JsonStringOfUtf8(path) +
                   ",\"whole_name\":" + JsonStringOfUtf8(ExtensionName(path)) +
                   ",\"bytes\":" + std::to_string(entry->Size) + ",\"modified\":" +
                   (modified.empty() ? std::string("null") : '"' + modified + '"') + "}\n");
}

}  // namespace

void PutUtf8Text(TTextOut& out, std::string_view utf8) { PutShown(out, ForConsole(utf8)); }

std::string JsonUtf8(std::string_view utf8) { return JsonStringOfUtf8(utf8); }

std::string IsoDate(const TFileDate& date) {
  if (!IsCalendarDate(date)) return {};
  char text[10];
  return std::string(text, static_cast<std::size_t>(PutIsoDate(text, date) - text));
}

std::string CsvField(std::string_view text) {
  std::string field(2 * text.size() + 2, '\0');
  field.resize(static_cast<std::size_t>(PutCsvField(field.data(), text) - field.data()));
  return field;
}

std::string JsonString(std::string_view cp1251) {
  std::string json(6 * cp1251.size() + 2 + 8, '\0');
  json.resize(static_cast<std::size_t>(PutJsonString(json.data(), cp1251) - json.data()));
  return json;
}

TShownName ShownName(std::string_view given) {
  return {std::string(given), CsvField(given), JsonStringOfUtf8(Utf8FromFileName(given))};
}

void BeginRecords(TRecordWriter& writer) {
  if (writer.Format != TFormat::Csv) return;
  if (writer.Lead != nullptr) PutText(writer.Out, std::string(writer.Lead) + ",");
  PutText(writer.Out, writer.ExtensionColumns
                          ? "catalogue,number,name,ext,date,size,path,whole_name,bytes,modified\n"
                          : "catalogue,number,name,ext,date,size\n");
}

void WriteFileWithEntry(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                        const unsigned char* stored, const TExtensionEntry* entry) {
  if (number == 0 && entry == nullptr) return;  // no file at all
  switch (writer.Format) {
    case TFormat::Text:
      WriteFileText(writer, catalogue, number, stored, entry);
      break;
    case TFormat::Csv:
      WriteFileCsv(writer, catalogue, number, stored, entry);
      break;
    case TFormat::Json:
      WriteFileJson(writer, catalogue, number, stored, entry);
      break;
  }
}

void WriteRecordAsData(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                       const TFileEntry& entry) {
  switch (writer.Format) {
    case TFormat::Text:
      break;
    case TFormat::Csv:
      WriteCsvRecord(writer, catalogue, number, entry);
      break;
    case TFormat::Json:
      WriteJsonRecord(writer, catalogue, number, entry);
      break;
  }
}

bool TrySplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == '"') {
      // Quoted: up to the quote that is not doubled, which a comma or the end must follow.
      for (++at;; ++at) {
        if (at == line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          break;
        }
      }
      ++at;
      if (at < line.size() && line[at] != ',') return false;
    } else {
      const std::size_t end = std::min(line.find(',', at), line.size());
      field.assign(line.substr(at, end - at));
      if (field.find('"') != std::string::npos) return false;  // a quote only encloses a field
      at = end;
    }
    fields.push_back(std::move(field));
    if (at == line.size()) return true;
    ++at;  // the comma
  }
}

namespace {

// The columns of find's CSV; dups and diff put one more before them.
const std::string_view kCsvColumns[] = {"catalogue", "number", "name", "ext", "date", "size"};
constexpr std::size_t kCsvColumnCount = std::size(kCsvColumns);

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// A record number as list shows it: decimal digits only, from 1 on.
bool TryNumber(std::string_view text, std::uint64_t& number) {
  return TryDecimalDigits(text, 18, number) && number >= 1;
}

// A date field as IsoDate writes it: yyyy-mm-dd, or empty.
bool IsIsoDateField(std::string_view text) {
  return text.empty() ||
         (text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
          IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2)));
}

TRecordLine ReadCsvLine(std::string_view line, std::vector<TNamedRecord>& records) {
  std::vector<std::string> fields;
  if (!TrySplitCsvLine(line, fields) || fields.size() < kCsvColumnCount ||
      fields.size() > kCsvColumnCount + 1) {
    return TRecordLine::Other;
  }
  const auto first = fields.begin() + static_cast<std::ptrdiff_t>(fields.size() - kCsvColumnCount);
  if (std::equal(std::begin(kCsvColumns), std::end(kCsvColumns), first)) return TRecordLine::Header;
  TNamedRecord record;
  if (!TryNumber(first[1], record.Number) || !IsIsoDateField(first[4]) || !IsDigits(first[5])) {
    return TRecordLine::Other;
  }
  record.Catalogue = std::move(first[0]);
  records.push_back(std::move(record));
  return TRecordLine::Record;
}

// Takes the digits at the end of `text` off it and tells how many there were.
std::size_t TakeDigitsAtEnd(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigits(text.substr(text.size() - 1 - count, 1))) ++count;
  text.remove_suffix(count);
  return count;
}

// Where the date of a listing line begins, after its name: the line ends with the date (as
// dd.mm.yyyy), blanks and the size in five columns with its unit ("   512  b", " 1.50 Kb").
// npos when the line does not end so. A name's last digits may be counted with the day's.
std::size_t ListedDateStart(std::string_view line) {
  constexpr std::size_t kSizeColumns = 5, kUnit = 3;
  if (line.size() < kSizeColumns + kUnit + 1) return std::string_view::npos;
  const std::string_view unit = line.substr(line.size() - kUnit);
  const std::string_view size = line.substr(line.size() - kUnit - kSizeColumns, kSizeColumns);
  const bool bytes = unit == "  b" && IsDigits(WithoutLeadingBlanks(size));
  const bool kilobytes = unit == " Kb" && size[2] == '.' && IsDigits(size.substr(3)) &&
                         IsDigits(WithoutLeadingBlanks(size.substr(0, 2)));
  std::string_view date = line.substr(0, line.size() - kUnit - kSizeColumns);
  if (!(bytes || kilobytes) || date.back() != ' ') return std::string_view::npos;
  // A date narrower than its 10 columns is padded with blanks.
  while (!date.empty() && date.back() == ' ') date.remove_suffix(1);
  for (const std::size_t least : {1, 2}) {  // the year, then the month
    if (TakeDigitsAtEnd(date) < least || date.empty() || date.back() != '.') {
      return std::string_view::npos;
    }
    date.remove_suffix(1);
  }
  return TakeDigitsAtEnd(date) < 2 ? std::string_view::npos : date.size();
}

// A text line is the catalogue's name, a colon and the listing line, whose number is right
// aligned and followed by ") ". Record names hold no colon, so there is one place to split it,
// unless a damaged name holds one: every place is told.
TRecordLine ReadTextLine(std::string_view line, std::vector<TNamedRecord>& records) {
  const std::size_t date = ListedDateStart(line);
  if (date == std::string_view::npos) return TRecordLine::Other;
  for (std::size_t colon = line.find(':'); colon < date; colon = line.find(':', colon + 1)) {
    const std::string_view listed = line.substr(colon + 1, date - colon - 1);
    const std::string_view number = WithoutLeadingBlanks(listed);
    const std::size_t end = number.find(") ");
    TNamedRecord record;
    // The name between the number and the date is never empty: it holds at least its dot.
    if (end == std::string_view::npos || end + 2 >= number.size() ||
        !TryNumber(number.substr(0, end), record.Number)) {
      continue;
    }
    record.Catalogue.assign(line.substr(0, colon));
    records.push_back(std::move(record));
  }
  return records.empty() ? TRecordLine::Other : TRecordLine::Record;
}

}  // namespace

TRecordLine ReadRecordLine(std::string_view line, std::vector<TNamedRecord>& records) {
  records.clear();
  // A CSV row ends with its size, a text line with its unit: no line is both.
  const TRecordLine csv = ReadCsvLine(line, records);
  return csv != TRecordLine::Other ? csv : ReadTextLine(line, records);
}
