// The import loop's card reader on an arbitrary text file.
#include <unistd.h>

#include "FuzzSupport.h"
#include "UErrors.h"
#include "URec.h"
#include "UTextStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = MemoryFile(AsText(data, size));
  TTextIn text;
  text.Fd = fd;
  TFileEntry entry;
  std::size_t cards = 0;
  try {
    while (!AtEndOfText(text)) {
      ReadEntryCard(text, entry);
      REQUIRE(entry.Name.Length <= 8 && entry.Ext.Length <= 3);
      ++cards;
    }
    // Four lines a card, at least one byte a line but for the last card's: never more cards
    // than the text can hold.
    REQUIRE(cards <= size / 3 + 1);
  } catch (const EConvertError&) {
    // A size that is no number ends an import: the program reports it.
  }
  ::close(fd);
  return 0;
}
