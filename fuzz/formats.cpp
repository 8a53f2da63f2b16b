// The fast CSV and JSON writer held against the plain one it replaced: arbitrary records, an
// arbitrary catalogue name and lead value, every format and kind of destination.
#include <algorithm>
#include <string>

#include "../tests/RecordFormatsReference.h"
#include "FuzzSupport.h"
#include "UTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the format, the destination and the lead; the second how long the
  // catalogue's name is; the records follow.
  const unsigned choice = data[0];
  const std::size_t name_length = std::min<std::size_t>(data[1], size - 2);
  const std::string catalogue(AsText(data + 2, name_length));
  const std::string_view records = AsText(data + 2 + name_length, size - 2 - name_length);
  TRecordWriter fast, plain;
  for (TRecordWriter* writer : {&fast, &plain}) {
    writer->Format = (choice & 1) != 0 ? TFormat::Csv : TFormat::Json;
    writer->Out.IsConsole = (choice & 2) != 0;
    if ((choice & 4) != 0) {
      writer->Lead = "change";
      writer->LeadValue = catalogue;
    } else if ((choice & 8) != 0) {
      writer->Lead = "group";
      writer->LeadValue = std::to_string(choice);
      writer->LeadIsNumber = true;
    }
  }
  const TShownName shown = ShownName(catalogue);
  std::uint64_t number = 1;
  for (std::size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
    TFileEntry entry;
    DecodeEntry(reinterpret_cast<const unsigned char*>(records.data() + at), entry);
    number = number * 31 + entry.Size;
    WriteRecordAsData(fast, shown, number, entry);
    reference::PlainWriteRecordAsData(plain, catalogue, number, entry);
  }
  REQUIRE(BufferedText(fast.Out) == BufferedText(plain.Out));
  return 0;
}
