// The integer rule, the date parser, the record-name rule and split, and the card value, on
// arbitrary bytes.
#include <string>

#include "FuzzSupport.h"
#include "UHelpProcs.h"
#include "URec.h"
#include "URecordRules.h"

// Hands the same bytes to each parser independently; a refused number, date or name is no failure,
// but an accepted one must keep its rule or REQUIRE aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);

  std::int32_t value = 0;
  if (TryStrToInt(text, value)) {
    std::int32_t again = 0;
    REQUIRE(TryStrToInt(std::to_string(value), again) && again == value);
  }

  TFileDate date{7, 8, 1999};
  if (TryParseDate(text, date)) {
    REQUIRE(IsInRange(date.Day, 1, 31) && IsInRange(date.Month, 1, 12) &&
            IsInRange(date.Year, 1001, 4034));
    // Years of four digits make this fixed: 01.02.2011 is 2+1+2+1+4 characters.
    REQUIRE(DateToText(date).size() == 10);
  }

  TFileBase name;
  TFileExt ext;
  SplitEntryName(text, name, ext);
  REQUIRE(name.Length <= 8 && ext.Length <= 3);
  if (IsValidEntryName(text)) {
    // Twelve is 8 + dot + 3.
    REQUIRE(name.Length >= 1 && text.size() <= 12 && IsValidFileName(text));
  }

  const std::string_view card_value = CardValue(text);
  // Must come first: a longer value would wrap the subtraction below and make substr throw.
  REQUIRE(card_value.size() <= text.size());
  REQUIRE(text.substr(text.size() - card_value.size()) == card_value);
  return 0;
}
