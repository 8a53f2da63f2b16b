#include "URec.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UHelpProcs.h"
#include "URecordRules.h"

namespace {

constexpr auto kNamePrompt = Cp1251("Введите полное имя файла: ");
constexpr auto kDatePrompt = Cp1251("Введите дату в формате \"dd.mm.yyyy\": ");
constexpr auto kSizePrompt = Cp1251("Введите размер файла: ");
constexpr auto kCardNameLabel = Cp1251("Имя файла: ");
constexpr auto kCardDateLabel = Cp1251("Дата создания: ");
constexpr auto kCardSizeLabel = Cp1251("Размер файла: ");
constexpr auto kAskChangeName = Cp1251("Вы хотите изменить имя файла?");
constexpr auto kAskChangeDate = Cp1251("Вы хотите изменить дату создания файла?");
constexpr auto kAskChangeSize = Cp1251("Вы хотите изменить размер файла?");

constexpr int kNameColumns = 12;  // name, dot and extension in the listing
constexpr int kSizeColumns = 5;
constexpr int kDateColumns = 10;  // dd.mm.yyyy; a damaged date (255.255.65535) takes more
constexpr int kLeastNumberColumns = 3;

// Lines are formatted in place: straight into the room at the end of the text destination's
// buffer (TextRoom), so that a listing of millions of lines never copies one. Formatting into
// a buffer and copying that out costs twice, as the copy reads bytes just written in pieces.
// A console that spells each byte on its own gets its lines spelt as they are formatted
// (Spelt), so that its text is never passed over a second time; the other lines compile to the
// same code as if spelling did not exist.
constexpr std::size_t kLineRoom = 128;  // the longest is a card: 11 + 12 + 15 + 13 (a damaged
                                        // date: 255.255.65535) + 14 + 7 + four line ends
template <bool Spelt>
struct TLine {
  static constexpr bool kSpelt = Spelt;
  static constexpr std::size_t kRoom = Spelt ? kLineRoom * kMostSpeltBytes + 8 : kLineRoom;
  char* Chars;  // room for kRoom bytes
  std::size_t Size = 0;
};

// A line to be formatted where it goes in `out`; KeepText(out, line.Size) keeps it there.
template <bool Spelt>
TLine<Spelt> LineRoom(TTextOut& out) {
  return TLine<Spelt>{TextRoom(out, TLine<Spelt>::kRoom)};
}

constexpr bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

template <typename Line>
void Spell(Line& line, std::string_view text) {
  assert(line.Size + text.size() * kMostSpeltBytes + 8 <= Line::kRoom);
  line.Size = static_cast<std::size_t>(SpellForConsole(text, line.Chars + line.Size) - line.Chars);
}

// ASCII, which every console spells as it stands, is copied as it is into any line: the
// digits, blanks and units (the test folds away for the constant pieces).
template <typename Line>
void Add(Line& line, std::string_view text) {
  if (Line::kSpelt && !IsAscii(text)) {
    Spell(line, text);
    return;
  }
  assert(line.Size + text.size() <= Line::kRoom);
  std::memcpy(line.Chars + line.Size, text.data(), text.size());
  line.Size += text.size();
}

// Copies all N characters of a short string (its bytes past the length are there, and the
// line has room) and keeps its length: one fixed-size move instead of a loop.
template <typename Line, std::size_t N>
void AddShort(Line& line, const TShortString<N>& text) {
  if (Line::kSpelt) {
    Spell(line, View(text));
    return;
  }
  assert(line.Size + N <= Line::kRoom);
  std::memcpy(line.Chars + line.Size, text.Chars, N);
  line.Size += text.Length;
}

template <typename Line>
void AddBlanks(Line& line, int count) {
  if (count <= 0) return;
  assert(line.Size + static_cast<std::size_t>(count) <= Line::kRoom);
  // Every count the lines need is at most 11: one fixed-size fill serves them all.
  if (count <= 11 && line.Size + 11 <= Line::kRoom) {
    std::memset(line.Chars + line.Size, ' ', 11);
  } else {
    std::memset(line.Chars + line.Size, ' ', static_cast<std::size_t>(count));
  }
  line.Size += static_cast<std::size_t>(count);
}

// "00" to "99": numbers are written two digits at a time, a listing holds millions of them.
constexpr struct TDigitPairs {
  char Chars[200] = {};
  constexpr TDigitPairs() {
    for (std::size_t i = 0; i < 100; ++i) {
      Chars[2 * i] = static_cast<char>('0' + i / 10);
      Chars[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kDigitPairs;

int DecimalLength(std::uint64_t value) {
  int length = 1;
  for (; value >= 100; value /= 100) length += 2;
  return length + (value >= 10 ? 1 : 0);
}

// Writes the digits of `value` leftwards, two at a time, ending just before `end`.
void WriteDigitsBefore(char* end, std::uint64_t value) {
  for (; value >= 100; value /= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs.Chars + 2 * (value % 100), 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, kDigitPairs.Chars + 2 * std::size_t{value}, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// `value` in decimal, right-aligned in `width` columns (wider values take their room). The
// digits are written into the line from their right end, two at a time.
template <typename Line>
void AddNumber(Line& line, std::uint64_t value, int width = 0) {
  const int length = DecimalLength(value);
  AddBlanks(line, width - length);
  assert(line.Size + static_cast<std::size_t>(length) <= Line::kRoom);
  WriteDigitsBefore(line.Chars + line.Size + length, value);
  line.Size += static_cast<std::size_t>(length);
}

// The two digits of a value below 100.
template <typename Line>
void AddPair(Line& line, unsigned value) {
  assert(value < 100 && line.Size + 2 <= Line::kRoom);
  std::memcpy(line.Chars + line.Size, kDigitPairs.Chars + 2 * std::size_t{value}, 2);
  line.Size += 2;
}

// Two digits at least: a "0" in front below 10.
template <typename Line>
void AddTwoDigits(Line& line, unsigned value) {
  if (value < 100) {
    AddPair(line, value);
  } else {
    AddNumber(line, value);
  }
}

template <typename Line>
void AddDate(Line& line, const TFileDate& date) {
  AddTwoDigits(line, date.Day);
  Add(line, ".");
  AddTwoDigits(line, date.Month);
  Add(line, ".");
  if (date.Year >= 1000 && date.Year <= 9999) {  // every year a date can be typed with
    AddPair(line, date.Year / 100);
    AddPair(line, date.Year % 100);
  } else {
    AddNumber(line, date.Year);
  }
}

template <typename Line>
void AddEntryName(Line& line, const TFileEntry& entry) {
  AddShort(line, entry.Name);
  Add(line, ".");
  AddShort(line, entry.Ext);
}

// Size in Kb with two decimals, halfway rounded up, right-aligned in 5 columns. The quotient
// size/1024 is exact, so hundredths = floor((size * 100 + 512) / 1024) is that rounding.
template <typename Line>
void AddKilobytes(Line& line, std::uint16_t size) {
  const std::uint32_t hundredths = (static_cast<std::uint32_t>(size) * 100 + 512) / 1024;
  if (hundredths < 1000) {  // "9.99" is one column narrower than "10.00"
    Add(line, " ");
    Add(line, std::string_view(kDigitPairs.Chars + 2 * std::size_t{hundredths / 100} + 1, 1));
  } else {
    AddPair(line, hundredths / 100);
  }
  Add(line, ".");
  AddPair(line, hundredths % 100);
}

// The size in its 9-column field: bytes below 1024 ("  512  b"), else Kb (" 1.50 Kb"). The
// widest size a record holds, 65535 bytes, is " 64.00 Kb": the field is never wider.
template <typename Line>
void AddSize(Line& line, std::uint16_t size) {
  if (size < 1024) {
    AddNumber(line, size, kSizeColumns);
    Add(line, "  b");
  } else {
    AddKilobytes(line, size);
    Add(line, " Kb");
  }
}

// The listing line of WriteEntryLine, into `line`, without its line end.
template <typename Line>
void AddEntryLine(Line& line, const TFileEntry& entry) {
  AddEntryName(line, entry);
  AddBlanks(line, kNameColumns - 1 - entry.Name.Length - entry.Ext.Length);
  AddDate(line, entry.Created);
  Add(line, " ");
  AddSize(line, entry.Size);
}

// The command line's listing line of WriteListedEntryLine, into `line`, without its line end.
template <typename Line>
void AddListedLine(Line& line, std::uint64_t number, int numberWidth, const TFileEntry& entry) {
  AddNumber(line, number, numberWidth);
  Add(line, ") ");
  AddEntryName(line, entry);
  AddBlanks(line, kNameColumns - entry.Name.Length - entry.Ext.Length);
  const std::size_t date = line.Size;
  AddDate(line, entry.Created);  // ASCII: as many bytes as columns, also when spelt
  AddBlanks(line, kDateColumns - static_cast<int>(line.Size - date));
  Add(line, " ");  // also after a damaged date wider than its columns
  AddSize(line, entry.Size);
}

// The next line of a text file without its CRs, valid until the next read of `in` (the text
// of `spill` when it is not in the read buffer); past the end of the text it is empty.
std::string_view ReadCardLine(TTextIn& in, std::string& spill) {
  std::string_view line;
  ReadRawLineView(in, spill, line);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\r') == std::string_view::npos) return line;
  std::string kept(line);  // a CR inside the line: rare, and dropped
  DropCarriageReturns(kept);
  spill.swap(kept);
  return spill;
}

}  // namespace

void InputEntryName(TFileBase& name, TFileExt& ext) {
  std::string line;
  do {
    WriteConsole(kNamePrompt);
    line = ReadConsoleLine();
  } while (!IsValidEntryName(line));
  SplitEntryName(line, name, ext);
}

void InputEntryDate(TFileDate& date) {
  do {
    WriteConsole(kDatePrompt);
  } while (!TryParseDate(ReadConsoleLine(), date));
}

void InputEntrySize(std::uint16_t& size) {
  WriteConsole(kSizePrompt);
  size = static_cast<std::uint16_t>(ReadConsoleInteger());
}

void InputEntry(TFileEntry& entry) {
  InputEntryName(entry.Name, entry.Ext);
  InputEntryDate(entry.Created);
  InputEntrySize(entry.Size);
}

std::string DateToText(const TFileDate& date) {
  char chars[kLineRoom];
  TLine<false> text{chars};
  AddDate(text, date);
  return std::string(text.Chars, text.Size);
}

namespace {

template <bool Spelt>
void WriteEntryLineAs(TTextOut& out, const TFileEntry& entry) {
  TLine<Spelt> line = LineRoom<Spelt>(out);
  AddEntryLine(line, entry);
  Add(line, "\r\n");
  KeepText(out, line.Size);
}

// The line's helpers all inlined here ("flatten"): with their sizes known, the copies become
// plain moves. A listing writes millions of these lines.
template <bool Spelt, std::size_t N>
__attribute__((flatten)) void WriteNumberedLine(TTextOut& out, std::uint64_t number,
                                                const TFileEntry& entry, const char (&lineEnd)[N]) {
  TLine<Spelt> line = LineRoom<Spelt>(out);
  AddNumber(line, number, 3);
  Add(line, ") ");
  AddEntryLine(line, entry);
  Add(line, std::string_view(lineEnd, N - 1));
  KeepText(out, line.Size);
}

// Flattened as the listing line is: an export writes millions of cards.
template <bool Spelt>
__attribute__((flatten)) void WriteEntryCardAs(TTextOut& out, const TFileEntry& entry) {
  TLine<Spelt> card = LineRoom<Spelt>(out);
  Add(card, kCardNameLabel);
  AddEntryName(card, entry);
  Add(card, "\r\n");
  Add(card, kCardDateLabel);
  AddDate(card, entry.Created);
  Add(card, "\r\n");
  Add(card, kCardSizeLabel);
  AddNumber(card, entry.Size);
  Add(card, " b\r\n\r\n");
  KeepText(out, card.Size);
}

}  // namespace

void WriteEntryLine(TTextOut& out, const TFileEntry& entry) {
  IsSpeltForConsole(out) ? WriteEntryLineAs<true>(out, entry) : WriteEntryLineAs<false>(out, entry);
}

void WriteNumberedEntryLine(TTextOut& out, std::uint64_t number, const TFileEntry& entry) {
  if (IsSpeltForConsole(out)) {
    WriteNumberedLine<true>(out, number, entry, "\r\n");
  } else {
    WriteNumberedLine<false>(out, number, entry, "\r\n");
  }
}

namespace {

template <std::size_t N>
bool HasControl(const TShortString<N>& text) {
  const char* const end = text.Chars + std::min<std::size_t>(text.Length, N);
  return std::any_of(text.Chars, end, IsControl);
}

template <std::size_t N>
void ShowControlAsQuestionMark(TShortString<N>& text) {
  for (std::size_t i = 0; i < text.Length && i < N; ++i) {
    if (IsControl(text.Chars[i])) text.Chars[i] = '?';
  }
}

// Flattened as the dialogue's numbered line is: a listing writes millions of these.
template <bool Spelt, bool LineEnd>
__attribute__((flatten)) void WriteListedLineAs(TTextOut& out, std::uint64_t number,
                                                int numberWidth, const TFileEntry& entry) {
  TLine<Spelt> line = LineRoom<Spelt>(out);
  AddListedLine(line, number, numberWidth, entry);
  if (LineEnd) Add(line, "\n");
  KeepText(out, line.Size);
}

template <bool LineEnd>
void WriteListedLine(TTextOut& out, std::uint64_t number, int numberWidth,
                     const TFileEntry& entry) {
  if (IsSpeltForConsole(out)) {
    WriteListedLineAs<true, LineEnd>(out, number, numberWidth, entry);
  } else {
    WriteListedLineAs<false, LineEnd>(out, number, numberWidth, entry);
  }
}

template <bool LineEnd>
void WriteListedEntry(TTextOut& out, std::uint64_t number, int numberWidth,
                      const TFileEntry& entry) {
  // A control byte of a name is shown as "?", as ls shows it on a terminal: a record is always
  // one line.
  if (HasControl(entry.Name) || HasControl(entry.Ext)) {
    TFileEntry shown = entry;
    ShowControlAsQuestionMark(shown.Name);
    ShowControlAsQuestionMark(shown.Ext);
    WriteListedLine<LineEnd>(out, number, numberWidth, shown);
  } else {
    WriteListedLine<LineEnd>(out, number, numberWidth, entry);
  }
}

}  // namespace

void WriteListedEntryLine(TTextOut& out, std::uint64_t number, int numberWidth,
                          const TFileEntry& entry) {
  WriteListedEntry<true>(out, number, numberWidth, entry);
}

void WriteListedEntryFields(TTextOut& out, std::uint64_t number, int numberWidth,
                            const TFileEntry& entry) {
  WriteListedEntry<false>(out, number, numberWidth, entry);
}

int ListedNumberWidth(std::uint64_t largest) {
  return std::max(kLeastNumberColumns, DecimalLength(largest));
}

void WriteEntryCard(TTextOut& out, const TFileEntry& entry) {
  IsSpeltForConsole(out) ? WriteEntryCardAs<true>(out, entry) : WriteEntryCardAs<false>(out, entry);
}

std::string_view CardValue(std::string_view line) {
  const std::size_t colon = FindInShort(line, ':');
  const std::size_t drop = colon == std::string_view::npos ? 1 : colon + 2;
  return line.substr(std::min(drop, line.size()));
}

namespace {

// CardValue of a line that usually begins with `label` (which ends in ": ", its only colon):
// a compare of known size in place of the search.
std::string_view CardValueAfter(std::string_view line, std::string_view label) {
  if (line.size() >= label.size() && std::memcmp(line.data(), label.data(), label.size()) == 0) {
    return line.substr(label.size());
  }
  return CardValue(line);
}

}  // namespace

void ReadEntryCard(TTextIn& in, TFileEntry& entry) {
  std::string bad_size;
  if (!TryReadEntryCard(in, entry, bad_size)) throw EConvertError(bad_size);
}

// Flattened as the listing line is: an import reads millions of cards.
__attribute__((flatten)) bool TryReadEntryCard(TTextIn& in, TFileEntry& entry,
                                               std::string& bad_size) {
  std::string line;  // for the rare line that is not read in place
  SplitEntryName(CardValueAfter(ReadCardLine(in, line), kCardNameLabel), entry.Name, entry.Ext);
  // A date that does not parse is not an error on import: the record keeps what it had.
  TryParseDate(CardValueAfter(ReadCardLine(in, line), kCardDateLabel), entry.Created);
  const std::string_view size_value = CardValueAfter(ReadCardLine(in, line), kCardSizeLabel);
  const std::size_t blank = FindInShort(size_value, ' ');
  // Without a blank there is no text before it, and an empty text is no number.
  const std::string_view size_text =
      blank == std::string_view::npos ? std::string_view() : size_value.substr(0, blank);
  std::int32_t size = 0;
  if (!TryStrToInt(size_text, size)) {
    bad_size = size_text;
    return false;
  }
  entry.Size = static_cast<std::uint16_t>(size);
  ReadCardLine(in, line);
  return true;
}

void EditEntry(TFileEntry& entry) {
  WriteEntryCard(ConsoleOut(), entry);
  if (AskYesNo(kAskChangeName)) InputEntryName(entry.Name, entry.Ext);
  if (AskYesNo(kAskChangeDate)) InputEntryDate(entry.Created);
  if (AskYesNo(kAskChangeSize)) InputEntrySize(entry.Size);
}
