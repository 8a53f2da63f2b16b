/*
 * Checks the length-prefixed short strings and the 20-byte record of a file entry. Encode and
 * Decode carry entries to and from byte strings, so a test can compare whole records or damage
 * single bytes. Decoded entries are compared by SameEntry.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "UTypes.h"

namespace {

std::string Encode(const TFileEntry& entry) {
  // Starts uninitialised, so EncodeEntry must fill unused name bytes and filler too for the
  // comparisons to hold.
  unsigned char bytes[kRecordSize];
  EncodeEntry(entry, bytes);
  return std::string(reinterpret_cast<char*>(bytes), kRecordSize);
}

// No length reaches DecodeEntry, so `bytes` must hold a whole record.
TFileEntry Decode(const std::string& bytes) {
  TFileEntry entry;
  DecodeEntry(reinterpret_cast<const unsigned char*>(bytes.data()), entry);
  return entry;
}

bool SameEntry(const TFileEntry& a, const TFileEntry& b) {
  return a.Name == b.Name && a.Ext == b.Ext && a.Created.Day == b.Created.Day &&
         a.Created.Month == b.Created.Month && a.Created.Year == b.Created.Year && a.Size == b.Size;
}

TEST(ShortString, AssignCutsSilentlyToCapacity) {
  TFileBase name;
  Assign(name, "abcdefghijk");
  EXPECT_EQ(View(name), "abcdefgh");
  Assign(name, "ab");
  EXPECT_EQ(View(name), "ab");
  TFileExt ext;
  Assign(ext, "");
  EXPECT_EQ(ext.Length, 0);
}

TEST(ShortString, EqualityCountsLengthAndCase) {
  TFileBase a, b;
  Assign(a, "README");
  Assign(b, "readme");
  EXPECT_FALSE(a == b);
  Assign(b, "README");
  EXPECT_TRUE(a == b);
  // The explicit 7 keeps the trailing NUL: lengths 7 and 6 differ though the visible text agrees.
  Assign(b, std::string("README\0", 7));
  EXPECT_FALSE(a == b);
}

TEST(Record, EncodesTheFileLayoutLittleEndian) {
  const struct {
    TFileEntry entry;
    std::string bytes;
  } cases[] = {
      {MakeEntry("readme", "txt", 1, 2, 2011, 512), RecordBytes("readme", "txt", 1, 2, 2011, 512)},
      {MakeEntry("autoexec", "bat", 31, 12, 4034, 65535),
       RecordBytes("autoexec", "bat", 31, 12, 4034, 65535)},
      {MakeEntry("", "", 0, 0, 0, 0), std::string(20, '\0')},
  };
  // Decoding starts from the expected bytes, not Encode's output, so matching mistakes in both
  // directions cannot cancel out.
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.entry), c.bytes) << View(c.entry.Name);
    EXPECT_TRUE(SameEntry(Decode(c.bytes), c.entry)) << View(c.entry.Name);
  }
  // Year and size begin at offset 16; 0x1234 is stored as 34 12.
  EXPECT_EQ(Encode(MakeEntry("a", "b", 1, 1, 0x1234, 0xABCD)).substr(16),
            std::string("\x34\x12\xCD\xAB", 4));
}

TEST(Record, DecodingIgnoresBytesPastTheLengthsAndClampsDamagedLengths) {
  std::string bytes = RecordBytes("ab", "c", 5, 6, 2000, 7);
  bytes[3] = 'X';   // past the name's length
  bytes[13] = 'F';  // filler
  EXPECT_TRUE(SameEntry(Decode(bytes), MakeEntry("ab", "c", 5, 6, 2000, 7)));

  std::string damaged = RecordBytes("abcdefgh", "xyz", 1, 1, 2001, 1);
  damaged[0] = static_cast<char>(200);  // name length beyond its 8 bytes
  // Unclamped, a length of 4 would take in the filler at offset 13.
  damaged[9] = static_cast<char>(4);    // extension length beyond its 3 bytes
  const TFileEntry entry = Decode(damaged);
  EXPECT_EQ(View(entry.Name), "abcdefgh");
  EXPECT_EQ(View(entry.Ext), "xyz");
}

}  // namespace
