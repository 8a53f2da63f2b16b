// The extension reader on arbitrary bytes: it gives entries or raises the extension's own
// error, never more; what it gives, and what the bytes give read as entries alone, encodes and
// decodes back to the same; and those entries, attached to the same bytes read as a catalogue,
// are attached only to records of their check.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "UErrors.h"
#include "UExtension.h"
#include "UFileSystem.h"
#include "UTypes.h"

namespace {

void RequireRoundTrip(const TExtensionHeader& header, const std::vector<TExtensionEntry>& entries) {
  const std::string header_bytes = EncodeExtensionHeader(header);
  TExtensionHeader header_back;
  REQUIRE(DecodeExtensionHeader(reinterpret_cast<const unsigned char*>(header_bytes.data()),
                                header_bytes.size(), header_back)
              .empty());
  REQUIRE(header_back.BoundLength == header.BoundLength);
  REQUIRE(header_back.BoundHash == header.BoundHash);
  REQUIRE(header_back.EntryCount == header.EntryCount);
  REQUIRE(header_back.BlocksLength == header.BlocksLength);
  REQUIRE(header_back.Charset == header.Charset && header_back.Root == header.Root);

  TEntryCoding writing;
  std::string bytes;
  for (const TExtensionEntry& entry : entries) EncodeExtensionEntry(writing, entry, bytes);
  TEntryCoding reading;
  std::size_t pos = 0;
  for (const TExtensionEntry& entry : entries) {
    TExtensionEntry back;
    REQUIRE(DecodeExtensionEntry(reading, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size(), pos, back));
    REQUIRE(back == entry);
  }
  REQUIRE(pos == bytes.size());
}

void RequireSoundAttachment(const std::uint8_t* data, std::size_t size,
                            const std::vector<TExtensionEntry>& entries) {
  const std::uint64_t count = size / kRecordSize;
  for (const bool bound : {false, true}) {
    TAttachment attachment;
    AttachEntries(bound, data, count, entries, attachment);
    REQUIRE(attachment.RecordOf.size() == entries.size());
    std::uint64_t placed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t record = attachment.RecordOf[i];
      if (record == 0) continue;
      REQUIRE(entries[i].HasRecord && record <= count);
      REQUIRE(RecordCheck(data + (record - 1) * kRecordSize) == entries[i].RecordCheck);
      ++placed;
    }
    std::uint64_t with_record = 0;
    for (const TExtensionEntry& entry : entries) with_record += entry.HasRecord ? 1 : 0;
    REQUIRE(placed + attachment.Unplaced == with_record);
  }
}

// The bytes as entries alone, past the checks that keep a fuzzer's changes out of the file's.
void RequireRawEntriesRoundTrip(const std::uint8_t* data, std::size_t size) {
  TEntryCoding coding;
  std::vector<TExtensionEntry> entries;
  std::size_t pos = 0;
  TExtensionEntry entry;
  while (pos < size && DecodeExtensionEntry(coding, data, size, pos, entry)) {
    entries.push_back(entry);
  }
  TExtensionHeader header;
  header.EntryCount = entries.size();
  RequireRoundTrip(header, entries);
  RequireSoundAttachment(data, size, entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RequireRawEntriesRoundTrip(data, size);
  TFdGuard file(MemoryFile(AsText(data, size)));
  TExtensionReader reader;
  std::vector<TExtensionEntry> entries;
  try {
    OpenExtension(reader, file.Fd, "fuzz.vxt");
    TExtensionEntry entry;
    while (ReadExtensionEntry(reader, entry)) entries.push_back(entry);
  } catch (const EInOutError& error) {
    REQUIRE(error.Code == kErrBadExtension && error.File == "fuzz.vxt");
    return 0;
  }
  REQUIRE(entries.size() == reader.Header.EntryCount);
  RequireRoundTrip(reader.Header, entries);
  RequireSoundAttachment(data, size, entries);
  return 0;
}
