/*
 * Console dialogue helpers: text output, line, character and integer input, yes/no and file name
 * questions, and the number parser behind the integer input. Input passes through
 * ReadConvertedLine, which turns a raw console line into Windows-1251 and raises EInOutError at
 * the end of input, so the loops that ask again stop there too. The prompts and answer letters are
 * kept in the same one-byte charset, which is why they can be compared char by char.
 */
#include "UHelpProcs.h"

#include <algorithm>

#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFileSystem.h"

namespace {

constexpr auto kBannerTitle =
    Cp1251("Программа \"Вестилон\" v0.2b, каталог файлов от команды Вестилона\r\n");
constexpr auto kBannerPressEnter = Cp1251("Нажмите Enter для продолжения...");
constexpr std::string_view kYesNoSuffix = " (Y/N): ";
constexpr std::string_view kFileNameSuffix = ": ";
constexpr auto kYesAnswers = Cp1251("YyДд");
constexpr auto kNoAnswers = Cp1251("NnНн");
constexpr std::string_view kForbiddenNameChars = "\"*/:<>?\\|";
constexpr std::size_t kMaxNumberRun = 32;

// The next line as the console sent it, converted to Windows-1251, with its CRs.
std::string ReadConvertedLine() {
  std::string raw;
  if (!ReadConsoleRawLine(raw)) throw EInOutError(kErrReadBeyondEnd);
  return FromConsoleCharset(raw);
}

// The cast matters where char is signed: Cyrillic letters in Windows-1251 would be negative and
// pass for blanks.
bool IsVisible(char c) { return static_cast<unsigned char>(c) > ' '; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above both bases, so the caller's `digit >= base` test rejects it.
  return 99;
}

}  // namespace

void WriteConsole(std::string_view text) { PutText(ConsoleOut(), text); }

std::string ReadConsoleLine() {
  std::string line = ReadConvertedLine();
  DropCarriageReturns(line);
  return line;
}

char ReadConsoleChar() {
  const std::string line = ReadConvertedLine();
  // Only the first character counts, and the rest of the line is consumed with it; an empty line
  // gives '\n'.
  return line.empty() ? '\n' : line.front();
}

std::int32_t ReadConsoleInteger() {
  for (;;) {
    const std::string line = ReadConvertedLine();
    const auto start = std::find_if(line.begin(), line.end(), IsVisible);
    if (start == line.end()) continue;  // blank lines are passed over while waiting
    auto end = std::find_if_not(start, line.end(), IsVisible);
    // Only the first run of visible characters is parsed, cut to kMaxNumberRun: "12 abc" gives 12.
    end = start + std::min<std::ptrdiff_t>(end - start, kMaxNumberRun);
    std::int32_t value = 0;
    if (!TryStrToInt(std::string_view(&*start, end - start), value)) {
      throw EInOutError(kErrInvalidNumericInput);
    }
    return value;
  }
}

// `value` is written only on success. Leading spaces are skipped, but trailing ones make the text
// invalid.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
  // Most numbers (every one of an import's cards) are a few plain digits: nothing to skip, no
  // prefix, and with at most nine of them no overflow to check.
  if (text.size() - 1 < 9) {
    std::uint32_t plain = 0;
    std::size_t digits = 0;
    for (; digits < text.size(); ++digits) {
      // A character below '0' wraps to a large unsigned value, so one comparison rejects both
      // sides.
      const unsigned digit = static_cast<unsigned char>(text[digits]) - static_cast<unsigned>('0');
      if (digit > 9) break;
      plain = plain * 10 + digit;
    }
    if (digits == text.size()) {
      value = static_cast<std::int32_t>(plain);
      return true;
    }
  }
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or a prefix with no digits after it, such as "-" or "$", is not a number.
  if (i == text.size()) return false;
  // Decimal values are signed 32-bit; hexadecimal ones are any 32 bits.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  std::uint64_t magnitude = 0;
  if (base == 10) {  // the common case, an import converts millions: digits only, no table
    for (; i < text.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
      if (digit > 9) return false;
      magnitude = magnitude * 10 + digit;
      // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text is.
      if (magnitude > limit) return false;
    }
  }
  // Reached with characters left only for hexadecimal, as the decimal loop has used up the text.
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  // Two's complement in 32 bits: a hexadecimal value with its top bit set comes out negative.
  const std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // "-2147483648" has magnitude 0x80000000, which negates to itself and reads as the lowest value;
  // "$FFFFFFFF" gives -1.
  value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
  return true;
}

void ShowBanner() {
  WriteConsole(kBannerTitle);
  WriteConsole(kBannerPressEnter);
  ReadConsoleLine();
  PutLineEnd(ConsoleOut());
}

bool AskYesNo(std::string_view question) {
  for (;;) {
    WriteConsole(question);
    WriteConsole(kYesNoSuffix);
    const char answer = ReadConsoleChar();
    if (std::string_view(kYesAnswers).find(answer) != std::string_view::npos) return true;
    if (std::string_view(kNoAnswers).find(answer) != std::string_view::npos) return false;
  }
}

bool IsValidFileName(std::string_view name) {
  return name.find_first_of(kForbiddenNameChars) == std::string_view::npos;
}

bool IsUsableFileName(std::string_view name) {
  return IsValidFileName(name) && name.find('\0') == std::string_view::npos;
}

bool AskFileName(std::string_view prompt, std::string& name, bool mustExist) {
  WriteConsole(prompt);
  WriteConsole(kFileNameSuffix);
  name = ReadConsoleLine();
  // The NUL test comes first because TypedPath raises on such a name, while here it just gives
  // false. `name` holds what was typed in either case.
  return IsUsableFileName(name) && FileExists(TypedPath(name)) == mustExist;
}
