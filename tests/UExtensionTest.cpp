// The extension file: its numbers, header and entries round trip; every cut and every changed
// byte of a file is found; a newer or foreign file is refused; entries are attached to their
// records in step and, out of step, by their records' 20 bytes or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"
#include "MemoryFile.h"
#include "UErrors.h"
#include "UExtension.h"
#include "UFileSystem.h"
#include "UTypes.h"

// An entry as a failure shows it.
void PrintTo(const TExtensionEntry& entry, std::ostream* out) {
  *out << "{record " << entry.HasRecord << " " << entry.Record << " " << entry.RecordCheck
       << ", utf8 " << entry.Utf8Name << ", \"" << entry.Path << "\", " << entry.Size << " bytes, "
       << entry.Seconds << " s " << entry.HasNanoseconds << " " << entry.Nanoseconds << " ns}";
}

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(ExtensionNumbers, VarintsAndZigzagRoundTripInTheirShortestForm) {
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t Value;
    std::size_t Length;  // bytes of its form
  } kCases[] = {{0, 1},
                {1, 1},
                {127, 1},
                {128, 2},
                {16383, 2},
                {16384, 3},
                {std::uint64_t{1} << 32, 5},
                {std::uint64_t{1} << 63, 10},
                {kMax, 10}};
  for (const auto& c : kCases) {
    std::string out;
    PutVarint(out, c.Value);
    EXPECT_EQ(out.size(), c.Length) << c.Value;
    std::size_t pos = 0;
    std::uint64_t back = 0;
    ASSERT_TRUE(GetVarint(Bytes(out), out.size(), pos, back)) << c.Value;
    EXPECT_EQ(back, c.Value);
    EXPECT_EQ(pos, out.size()) << c.Value;
    // Cut anywhere, it is no number.
    for (std::size_t cut = 0; cut < out.size(); ++cut) {
      pos = 0;
      EXPECT_FALSE(GetVarint(Bytes(out), cut, pos, back)) << c.Value << " cut at " << cut;
    }
  }
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1},
                                   std::int64_t{-2208988800}, kMin, kMaxSigned}) {
    EXPECT_EQ(Unzigzag(Zigzag(value)), value) << value;
  }
  EXPECT_EQ(Zigzag(-1), 1u);
  EXPECT_EQ(Zigzag(1), 2u);
}

TEST(ExtensionNumbers, RefusesLongerFormsAndNumbersBeyondSixtyFourBits) {
  const struct {
    const char* Comment;
    std::string Bytes;
  } kCases[] = {
      {"0 in two bytes", std::string("\x80\x00", 2)},
      {"1 in three bytes", std::string("\x81\x80\x00", 3)},
      {"2^64", std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02", 10)},
      {"eleven bytes", std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x81\x01", 11)},
  };
  for (const auto& c : kCases) {
    std::size_t pos = 0;
    std::uint64_t value = 0;
    EXPECT_FALSE(GetVarint(Bytes(c.Bytes), c.Bytes.size(), pos, value)) << c.Comment;
  }
}

// Names in KOI8-R, as a file system under a KOI8-R locale keeps them.
const std::string kKoi8Name = "\xF0\xD2\xC9\xD7\xC5\xD4.txt";  // "Привет.txt"

TExtensionHeader SampleHeader(std::string charset, std::string root) {
  TExtensionHeader header;
  header.BoundLength = 40;
  for (std::size_t i = 0; i < kHashSize; ++i) header.BoundHash[i] = static_cast<std::uint8_t>(i);
  header.EntryCount = 3;
  header.BlocksLength = 99;
  header.Charset = std::move(charset);
  header.Root = std::move(root);
  return header;
}

TEST(ExtensionHeader, RoundTrips) {
  std::string long_root;
  for (int i = 0; i < 200; ++i) long_root += "Фотографии/";
  const TExtensionHeader kCases[] = {
      SampleHeader("", ""),
      SampleHeader("UTF-8", "/media/card"),
      SampleHeader("KOI8-R", "/mnt/" + kKoi8Name),
      SampleHeader("UTF-8", long_root),
  };
  for (const TExtensionHeader& header : kCases) {
    const std::string bytes = EncodeExtensionHeader(header);
    EXPECT_EQ(bytes.size(), kMinHeaderLength + header.Charset.size() + header.Root.size());
    TExtensionHeader back;
    ASSERT_EQ(DecodeExtensionHeader(Bytes(bytes), bytes.size(), back), "") << header.Root;
    EXPECT_EQ(back.Version, kExtensionVersion);
    EXPECT_EQ(back.BoundLength, header.BoundLength);
    EXPECT_EQ(back.BoundHash, header.BoundHash);
    EXPECT_EQ(back.EntryCount, header.EntryCount);
    EXPECT_EQ(back.BlocksLength, header.BlocksLength);
    EXPECT_EQ(back.Charset, header.Charset);
    EXPECT_EQ(back.Root, header.Root);
  }
}

// The header with `later` put before its check, its length and check made right, as a later
// version that adds fields writes it.
std::string WithLaterFields(std::string header, const std::string& later, std::uint16_t version) {
  header.resize(header.size() - kCheckSize);
  header += later;
  header[kVersionOffset] = static_cast<char>(version & 0xFF);
  header[kVersionOffset + 1] = static_cast<char>(version >> 8);
  const std::uint32_t length = static_cast<std::uint32_t>(header.size() + kCheckSize);
  for (int i = 0; i < 4; ++i) header[kHeaderLengthOffset + i] = static_cast<char>(length >> 8 * i);
  const std::uint32_t crc = Crc32(0, header.data(), header.size());
  for (int i = 0; i < 4; ++i) header += static_cast<char>(crc >> 8 * i);
  return header;
}

TEST(ExtensionHeader, SkipsLaterFieldsAndRefusesNewerVersionsAndForeignFiles) {
  const std::string plain = EncodeExtensionHeader(SampleHeader("UTF-8", "/media/card"));
  TExtensionHeader back;
  const std::string later = WithLaterFields(plain, "LABEL=Holidays", 1);
  EXPECT_EQ(DecodeExtensionHeader(Bytes(later), later.size(), back), "");
  EXPECT_EQ(back.Root, "/media/card");

  const std::string newer = WithLaterFields(plain, "", 2);
  EXPECT_EQ(DecodeExtensionHeader(Bytes(newer), newer.size(), back),
            "the extension is of a newer version (2) than this program reads (1)");
  std::string flagged = plain;
  flagged[kFlagsOffset] = 1;
  flagged = WithLaterFields(flagged, "", 1);
  EXPECT_NE(DecodeExtensionHeader(Bytes(flagged), flagged.size(), back).find("newer version"),
            std::string::npos);

  const std::string text = "KAT.DAT is a catalogue, not an extension of one.";
  EXPECT_EQ(DecodeExtensionHeader(Bytes(text), text.size(), back),
            "not an extension of a catalogue");
  // A file that went through a text-mode copy: CR LF became LF.
  std::string mangled = plain;
  mangled.erase(4, 1);
  EXPECT_EQ(DecodeExtensionHeader(Bytes(mangled), mangled.size(), back),
            "not an extension of a catalogue");
}

TExtensionEntry Entry(std::string path, std::uint64_t size, std::int64_t seconds,
                      std::uint64_t record = 0, std::uint64_t check = 0) {
  TExtensionEntry entry;
  entry.HasRecord = record != 0;
  entry.Record = record;
  entry.RecordCheck = record != 0 ? check : 0;
  entry.Path = std::move(path);
  entry.Size = size;
  entry.Seconds = seconds;
  return entry;
}

TExtensionEntry WithNanoseconds(TExtensionEntry entry, std::uint32_t nanoseconds) {
  entry.HasNanoseconds = true;
  entry.Nanoseconds = nanoseconds;
  return entry;
}

TExtensionEntry InUtf8(TExtensionEntry entry) {
  entry.Utf8Name = true;
  return entry;
}

// Entries in the order a scan writes them, each row a case the coding must keep.
std::vector<TExtensionEntry> SampleEntries() {
  std::string long_cyrillic;
  for (int i = 0; i < 300; ++i) long_cyrillic += "Ё";
  return {
      Entry("DCIM/100CANON/IMG_0001.JPG", 4718592, 1293883200, 1, 0x0123456789ABCDEFULL),
      // shares all but its last characters with the one before
      Entry("DCIM/100CANON/IMG_0002.JPG", 0, 1293883201),
      // shares nothing, an empty path after it, and one that is the one before's beginning
      Entry("", 1, 0),
      Entry("x/y", 2, 0, 2, 1),
      Entry("x", 3, 0),
      // a name that is a whole prefix of the one after it
      Entry("Музыка/Бах", std::uint64_t{1} << 32, -1, 70000, 7),
      Entry("Музыка/Бах/Токката.flac", std::numeric_limits<std::uint64_t>::max(),
            std::numeric_limits<std::int64_t>::min()),
      InUtf8(Entry("Музыка/" + long_cyrillic + ".mp3", 65536,
                   std::numeric_limits<std::int64_t>::max())),
      Entry(kKoi8Name, 65535, -2208988800, 70001, std::numeric_limits<std::uint64_t>::max()),
      WithNanoseconds(Entry("src/a.c", 10, 1700000000), 0),
      WithNanoseconds(Entry("src/b.c", 11, -1), 999999999),
      WithNanoseconds(InUtf8(Entry("src/ü.c", 12, 1700000000)), 123456789),
  };
}

TEST(ExtensionEntries, RoundTripInMemory) {
  const std::vector<TExtensionEntry> entries = SampleEntries();
  TEntryCoding writing;
  std::string bytes;
  for (const TExtensionEntry& entry : entries) EncodeExtensionEntry(writing, entry, bytes);
  TEntryCoding reading;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TExtensionEntry back;
    ASSERT_TRUE(DecodeExtensionEntry(reading, Bytes(bytes), bytes.size(), pos, back)) << i;
    EXPECT_EQ(back, entries[i]) << i << " " << entries[i].Path;
  }
  EXPECT_EQ(pos, bytes.size());
}

TEST(ExtensionEntries, SharedBeginningsCostTheirLengthsOnly) {
  TEntryCoding coding;
  std::string first;
  EncodeExtensionEntry(coding, Entry("usr/share/doc/libfoo/changelog.Debian.gz", 1, 0), first);
  std::string second;
  EncodeExtensionEntry(coding, Entry("usr/share/doc/libfoo/copyright", 1, 0), second);
  // flags, shared ("usr/share/doc/libfoo/c"), rest length, "opyright", size, time
  EXPECT_EQ(second.size(), 1 + 1 + 1 + 8 + 1 + 1u);
}

TEST(ExtensionEntries, RefusesAnEntryWithTwoSpellings) {
  TEntryCoding coding;
  coding.Path = "abc";
  const struct {
    const char* Comment;
    std::string Bytes;
  } kCases[] = {
      {"shares 1 byte of 3 but the rest begins with the second", std::string("\x00\x01\x02"
                                                                             "bc\x00\x00",
                                                                             7)},
      {"shares more than the path before has", std::string("\x00\x04\x00\x00\x00", 5)},
      {"record delta 0", std::string("\x01\x00", 2) + std::string(8, '\0') + std::string(4, '\0')},
      {"an unknown flag", std::string("\x10\x00\x00\x00\x00", 5)},
      {"nanoseconds of a whole second",
       std::string("\x04\x00\x00\x00\x00\x80\x94\xEB\xDC\x03", 10)},
      {"a rest longer than the bytes", std::string("\x00\x00\x09"
                                                   "ab",
                                                   5)},
  };
  for (const auto& c : kCases) {
    TEntryCoding copy = coding;
    std::size_t pos = 0;
    TExtensionEntry entry;
    EXPECT_FALSE(DecodeExtensionEntry(copy, Bytes(c.Bytes), c.Bytes.size(), pos, entry))
        << c.Comment;
  }
}

// Writes `entries` as the extension `name` in `dir` and gives its bytes.
std::string WriteExtension(const TTempDir& dir, const std::string& name,
                           const std::vector<TExtensionEntry>& entries,
                           const TExtensionHeader& header) {
  TExtensionWriter writer;
  BeginExtension(writer, TPath(dir.Path(name)), -1, header);
  for (const TExtensionEntry& entry : entries) AddExtensionEntry(writer, entry);
  CommitExtension(writer);
  return dir.Read(name);
}

// Reads the extension `bytes` whole, through a file in memory.
std::vector<TExtensionEntry> ReadExtension(const std::string& bytes, TExtensionHeader& header) {
  TFdGuard file(MemoryFile(bytes));
  TExtensionReader reader;
  OpenExtension(reader, file.Fd, "kat.dat.vxt");
  std::vector<TExtensionEntry> entries;
  TExtensionEntry entry;
  while (ReadExtensionEntry(reader, entry)) entries.push_back(entry);
  header = reader.Header;
  return entries;
}

TEST(ExtensionFile, RoundTripsThroughTheWriterAndTheReader) {
  TTempDir dir;
  std::vector<TExtensionEntry> many;
  // Enough entries for several blocks, with one longer than a block on its own.
  for (std::uint64_t i = 1; i <= 20000; ++i) {
    many.push_back(Entry("tree/folder" + std::to_string(i / 100) + "/file" + std::to_string(i), i,
                         static_cast<std::int64_t>(i), i % 3 == 0 ? i : 0, i * 31));
  }
  many.push_back(Entry(std::string(kBlockTarget + 10, 'L'), 1, 2));
  many.push_back(Entry("after/the/long/one", 3, 4));
  const struct {
    const char* Comment;
    std::vector<TExtensionEntry> Entries;
  } kCases[] = {{"no entries", {}}, {"the samples", SampleEntries()}, {"several blocks", many}};
  for (const auto& c : kCases) {
    const TExtensionHeader header = SampleHeader("KOI8-R", "/srv/disk");
    const std::string bytes = WriteExtension(dir, "kat.dat.vxt", c.Entries, header);
    TExtensionHeader back;
    EXPECT_EQ(ReadExtension(bytes, back), c.Entries) << c.Comment;
    EXPECT_EQ(back.EntryCount, c.Entries.size()) << c.Comment;
    EXPECT_EQ(back.BoundLength, header.BoundLength) << c.Comment;
    EXPECT_EQ(back.BoundHash, header.BoundHash) << c.Comment;
    EXPECT_EQ(back.Charset, "KOI8-R") << c.Comment;
    EXPECT_EQ(back.Root, "/srv/disk") << c.Comment;
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat.vxt"});  // no scratch file left
}

// The error reading `bytes` whole raises; "" when it reads.
std::string ReadFailure(const std::string& bytes) {
  try {
    TExtensionHeader header;
    ReadExtension(bytes, header);
  } catch (const EInOutError& error) {
    if (error.Code != kErrBadExtension || error.File != "kat.dat.vxt") {
      return std::string("a wrong error: ") + error.what();
    }
    return error.what();
  }
  return "";
}

// Scans appended from other folders: the header lists their roots after its own (a header of
// one root keeps the first files' bytes, no later field), each entry says which its path is
// within, and both round trip; a root named that the header lacks, or a roots field that runs
// past its end, is damage, while a field of an unknown kind is skipped.
TEST(ExtensionFile, KeepsTheRootOfEachAppendedScan) {
  TTempDir dir;
  TExtensionHeader header = SampleHeader("UTF-8", "photos");
  const std::string one = EncodeExtensionHeader(header);
  EXPECT_EQ(one.size(), kMinHeaderLength + 5 + 6);
  EXPECT_EQ(RootNumber(header, "photos"), 0u);
  EXPECT_EQ(RootNumber(header, "/media/music"), 1u);
  EXPECT_EQ(RootNumber(header, "Фото 2"), 2u);
  EXPECT_EQ(RootNumber(header, "/media/music"), 1u);
  EXPECT_EQ(header.Roots, (std::vector<std::string>{"/media/music", "Фото 2"}));
  const std::string several = EncodeExtensionHeader(header);
  EXPECT_EQ(several.size(), one.size() + 5 + 4 + 12 + 4 + 10);
  TExtensionHeader back;
  ASSERT_EQ(DecodeExtensionHeader(Bytes(several), several.size(), back), "");
  EXPECT_EQ(back.Root, "photos");
  EXPECT_EQ(back.Roots, header.Roots);
  // A field of a kind this version does not know, after the roots, is skipped.
  const std::string unknown = WithLaterFields(several,
                                              std::string("\x07\x03\x00\x00\x00"
                                                          "abc",
                                                          8),
                                              1);
  ASSERT_EQ(DecodeExtensionHeader(Bytes(unknown), unknown.size(), back), "");
  EXPECT_EQ(back.Roots, header.Roots);
  // A root's length past its field's end.
  const std::string cut =
      WithLaterFields(one, std::string("\x01\x05\x00\x00\x00\x09\x00\x00\x00x", 10), 1);
  EXPECT_EQ(DecodeExtensionHeader(Bytes(cut), cut.size(), back), "the extension is damaged");

  std::vector<TExtensionEntry> entries = SampleEntries();
  entries[1].Root = 1;
  entries[3].Root = 2;
  entries.back().Root = 1;
  const std::string bytes = WriteExtension(dir, "kat.dat.vxt", entries, header);
  EXPECT_EQ(ReadExtension(bytes, back), entries);
  EXPECT_EQ(back.Roots, header.Roots);
  header.Roots.pop_back();
  EXPECT_EQ(ReadFailure(WriteExtension(dir, "kat.dat.vxt", entries, header)),
            "the extension is damaged");
}

TEST(ExtensionFile, FindsEveryCutAndEveryChangedByte) {
  TTempDir dir;
  const std::vector<TExtensionEntry> entries = {
      Entry("DCIM/IMG_0001.JPG", 3000000, 1293883200, 1, 42),
      Entry("DCIM/IMG_0002.JPG", 3100000, 1293883260),
      WithNanoseconds(Entry("notes.txt", 12, 1293883300, 2, 43), 5),
  };
  const std::string bytes =
      WriteExtension(dir, "kat.dat.vxt", entries, SampleHeader("UTF-8", "/media/card"));
  ASSERT_EQ(ReadFailure(bytes), "");
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::string failure = ReadFailure(bytes.substr(0, cut));
    EXPECT_NE(failure, "") << "cut to " << cut;
    EXPECT_EQ(failure.find("wrong error"), std::string::npos) << failure;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int change = 1; change < 256; ++change) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ change);
      const std::string failure = ReadFailure(changed);
      ASSERT_NE(failure, "") << "byte " << at << " changed by " << change;
      ASSERT_EQ(failure.find("wrong error"), std::string::npos) << failure;
    }
  }
  // A header whose count is not the entries', its check made right: a writer's fault.
  const std::size_t header_length = kMinHeaderLength + std::string("UTF-8/media/card").size();
  for (const char count : {2, 4}) {
    std::string header = bytes.substr(0, header_length);
    header[kEntryCountOffset] = count;
    EXPECT_EQ(ReadFailure(WithLaterFields(header, "", 1) + bytes.substr(header_length)),
              "the extension is damaged")
        << int{count};
  }
  EXPECT_EQ(ReadFailure(bytes + '\0'), "the extension is damaged");
  EXPECT_EQ(ReadFailure(bytes.substr(0, bytes.size() - 1)), "the extension is cut short");
}

TEST(ExtensionFile, RefusesANewerVersionNamingTheFile) {
  TTempDir dir;
  std::string bytes = WriteExtension(dir, "kat.dat.vxt", {Entry("a", 1, 2)}, SampleHeader("", ""));
  const std::size_t header_length = kMinHeaderLength;
  bytes = WithLaterFields(bytes.substr(0, header_length), "", 2) + bytes.substr(header_length);
  EXPECT_EQ(ReadFailure(bytes),
            "the extension is of a newer version (2) than this program reads (1)");
}

// Records of a catalogue, each of a size that is its index, so that one out of place shows.
std::string Catalogue(std::initializer_list<int> sizes) {
  std::string bytes;
  for (const int size : sizes) bytes += RecordBytes("f", "txt", 1, 2, 2011, size);
  return bytes;
}

// Entries for the records given by number of `catalogue`, with the extension-only entry "only"
// after the first.
std::vector<TExtensionEntry> EntriesOf(const std::string& catalogue,
                                       std::initializer_list<std::uint64_t> numbers) {
  std::vector<TExtensionEntry> entries;
  for (const std::uint64_t number : numbers) {
    const unsigned char* record = Bytes(catalogue) + (number - 1) * kRecordSize;
    entries.push_back(Entry("r" + std::to_string(number), number, 0, number, RecordCheck(record)));
    if (entries.size() == 1) entries.push_back(Entry("only", 0, 0));
  }
  return entries;
}

TExtensionHeader BoundTo(const std::string& catalogue) {
  TExtensionHeader header;
  header.BoundLength = catalogue.size();
  HashOf(catalogue.data(), catalogue.size(), header.BoundHash);
  return header;
}

TEST(ExtensionAttach, InStepOrByTheSameTwentyBytesNeverToAWrongRecord) {
  const std::string written = Catalogue({10, 20, 30, 40});
  const std::string twins = Catalogue({10, 20, 20, 30});
  const struct {
    const char* Comment;
    std::string Written;  // the catalogue the extension was written for
    std::string Now;      // the catalogue as it is read
    bool InStep;
    std::vector<std::uint64_t> RecordOf;  // of each entry, "only" second
    std::uint64_t Unplaced;
  } kCases[] = {
      {"unchanged", written, written, true, {1, 0, 2, 3, 4}, 0},
      {"records appended", written, written + Catalogue({50, 60}), true, {1, 0, 2, 3, 4}, 0},
      {"a torn record appended", written, written + "torn", true, {1, 0, 2, 3, 4}, 0},
      {"record 2 deleted by hand", written, Catalogue({10, 30, 40}), false, {1, 0, 0, 2, 3}, 1},
      {"record 3 edited", written, Catalogue({10, 20, 33, 40}), false, {1, 0, 2, 0, 4}, 1},
      {"reordered", written, Catalogue({40, 30, 20, 10}), false, {4, 0, 3, 2, 1}, 0},
      {"a record put before them",
       written,
       Catalogue({5, 10, 20, 30, 40}),
       false,
       {2, 0, 3, 4, 5},
       0},
      {"twins kept, the first record deleted",
       twins,
       Catalogue({20, 20, 30}),
       false,
       {0, 0, 1, 2, 3},
       1},
      {"one of twins deleted", twins, Catalogue({10, 20, 30}), false, {1, 0, 0, 0, 3}, 2},
      {"a third twin added before them",
       twins,
       Catalogue({20, 10, 20, 20, 30}),
       false,
       {2, 0, 0, 0, 5},
       2},
      {"cut below the records", written, Catalogue({10, 20}), false, {1, 0, 2, 0, 0}, 2},
      {"emptied", written, "", false, {0, 0, 0, 0, 0}, 4},
  };
  for (const auto& c : kCases) {
    const std::vector<TExtensionEntry> entries = EntriesOf(c.Written, {1, 2, 3, 4});
    const bool bound = IsBound(BoundTo(c.Written), Bytes(c.Now), c.Now.size());
    TAttachment attachment;
    AttachEntries(bound, Bytes(c.Now), c.Now.size() / kRecordSize, entries, attachment);
    EXPECT_EQ(attachment.InStep, c.InStep) << c.Comment;
    EXPECT_EQ(attachment.RecordOf, c.RecordOf) << c.Comment;
    EXPECT_EQ(attachment.Unplaced, c.Unplaced) << c.Comment;
  }
}

TEST(ExtensionAttach, ABindingTrueWithAWrongCheckIsOutOfStep) {
  // A catalogue that still hashes the same while an entry's check does not match it: the
  // extension was damaged or written wrong, and its entries are placed by their checks.
  const std::string catalogue = Catalogue({10, 20});
  std::vector<TExtensionEntry> entries = EntriesOf(catalogue, {1, 2});
  entries.back().Record = 1;  // the entry of record 2 says it is record 1's
  entries.front().Record = 2;
  TAttachment attachment;
  AttachEntries(true, Bytes(catalogue), 2, entries, attachment);
  EXPECT_FALSE(attachment.InStep);
  EXPECT_EQ(attachment.RecordOf, (std::vector<std::uint64_t>{1, 0, 2}));
  EXPECT_EQ(attachment.Unplaced, 0u);
}

TEST(ExtensionAttach, HashesAFilePrefixAsTheBytesInMemory) {
  const std::string catalogue = Catalogue({1, 2, 3}) + std::string(70000, 'x');
  TFdGuard file(MemoryFile(catalogue));
  THash hash;
  ASSERT_TRUE(HashFilePrefix(file.Fd, catalogue.size(), hash));
  EXPECT_EQ(hash, BoundTo(catalogue).BoundHash);
  EXPECT_FALSE(HashFilePrefix(file.Fd, catalogue.size() + 1, hash));
  const std::string shorter = catalogue.substr(0, catalogue.size() - 1);
  EXPECT_TRUE(IsBoundToFile(BoundTo(shorter), file.Fd));
  EXPECT_FALSE(IsBoundToFile(BoundTo(catalogue + "x"), file.Fd));
  std::string changed = shorter;
  changed[5] = 'Z';
  EXPECT_FALSE(IsBoundToFile(BoundTo(changed), file.Fd));
  // SHA-256 of "abc", FIPS 180-2's example.
  THasher hasher;
  BeginHash(hasher);
  AddToHash(hasher, "abc", 3);
  EndHash(hasher, hash);
  EXPECT_EQ(hash[0], 0xBA);
  EXPECT_EQ(hash[31], 0xAD);
}

}  // namespace
