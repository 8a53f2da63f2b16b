// The user's facts of a disk in the extension's header: written byte for byte as the format
// says, read back, skipped by a reader that does not know them and refused where damaged; tags
// kept once, case aside; find's place and tag patterns against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LocaleScope.h"
#include "UExtension.h"
#include "UUserFacts.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string U32(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

std::string Framed(unsigned char kind, const std::string& bytes) {
  return std::string(1, static_cast<char>(kind)) + U32(static_cast<std::uint32_t>(bytes.size())) +
         bytes;
}

// The field's bytes as the format spells them: note, place, then the tags' count and each tag.
std::string UserField(const TUserFacts& user) {
  std::string out = U32(static_cast<std::uint32_t>(user.Note.size())) + user.Note +
                    U32(static_cast<std::uint32_t>(user.Place.size())) + user.Place +
                    U32(static_cast<std::uint32_t>(user.Tags.size()));
  for (const std::string& tag : user.Tags) out += U32(static_cast<std::uint32_t>(tag.size())) + tag;
  return out;
}

TExtensionHeader Header(const TUserFacts& user, bool roots, bool disk) {
  TExtensionHeader header;
  header.BoundLength = 60;
  header.EntryCount = 2;
  header.BlocksLength = 40;
  header.Charset = "UTF-8";
  header.Root = "/media/dvd";
  if (roots) header.Roots = {"/mnt/usb"};
  if (disk) {
    header.HasDisk = true;
    header.Disk.Label = "ФОТО";
    header.Disk.ScannedAt = 1583323200;
  }
  header.User = user;
  return header;
}

// The header `bytes` with `later` put before its check, its length and check made right.
std::string WithLater(std::string bytes, const std::string& later) {
  bytes.resize(bytes.size() - kCheckSize);
  bytes += later;
  const std::string length = U32(static_cast<std::uint32_t>(bytes.size() + kCheckSize));
  bytes.replace(kHeaderLengthOffset, 4, length);
  return bytes + U32(Crc32(0, bytes.data(), bytes.size()));
}

const TUserFacts kFacts[] = {
    {"", "", {}},
    {"holiday photos, 2020", "", {}},
    {"", "коробка 3, полка 2", {}},
    {"", "", {"photo"}},
    {"фото с моря", "box 3, shelf 2", {"photo", "Море", "2020"}},
};

TEST(UserFactsField, IsWrittenAsTheFormatSaysAndReadBack) {
  for (const TUserFacts& user : kFacts) {
    for (const bool roots : {false, true}) {
      for (const bool disk : {false, true}) {
        const TExtensionHeader header = Header(user, roots, disk);
        const std::string bytes = EncodeExtensionHeader(header);
        // The same header without the facts, and the facts' field put last by hand.
        const std::string bare = EncodeExtensionHeader(Header({}, roots, disk));
        const std::string expected =
            IsEmptyUserFacts(user) ? bare : WithLater(bare, Framed(3, UserField(user)));
        EXPECT_EQ(bytes, expected) << user.Note << "|" << user.Place << " " << roots << disk;
        EXPECT_EQ(UserFieldLength(user), expected.size() - bare.size());
        TExtensionHeader back;
        ASSERT_EQ(DecodeExtensionHeader(Bytes(bytes), bytes.size(), back), "") << user.Note;
        EXPECT_EQ(back.User, user);
        EXPECT_EQ(back.Roots, header.Roots);
        EXPECT_EQ(back.HasDisk, disk);
        EXPECT_EQ(back.Disk, header.Disk);
      }
    }
  }
}

// A reader of before knows kinds 1 and 2 alone: it skips kind 3 as it skips any kind it does
// not know. So does this one skip the kinds after it, before and after the facts, and the bytes
// a later version adds at the facts' field's end.
TEST(UserFactsField, UnknownKindsAndLaterBytesAreSkipped) {
  const TUserFacts user = kFacts[4];
  const std::string bare = EncodeExtensionHeader(Header({}, true, true));
  const std::string unknown = Framed(9, "later field");
  const struct {
    const char* Comment;
    std::string Later;
  } kCases[] = {
      {"a kind after it first", unknown + Framed(3, UserField(user))},
      {"a kind after it last", Framed(3, UserField(user)) + unknown},
      {"bytes of a later version in the field", Framed(3, UserField(user) + "more")},
  };
  for (const auto& c : kCases) {
    const std::string bytes = WithLater(bare, c.Later);
    TExtensionHeader back;
    ASSERT_EQ(DecodeExtensionHeader(Bytes(bytes), bytes.size(), back), "") << c.Comment;
    EXPECT_EQ(back.User, user) << c.Comment;
    EXPECT_EQ(back.Roots, std::vector<std::string>{"/mnt/usb"}) << c.Comment;
    EXPECT_TRUE(back.HasDisk) << c.Comment;
  }
  // The facts framed as a kind this reader does not know read as a reader of before reads them:
  // the rest of the header, no facts.
  const std::string skipped = WithLater(bare, Framed(4, UserField(user)));
  TExtensionHeader back;
  ASSERT_EQ(DecodeExtensionHeader(Bytes(skipped), skipped.size(), back), "");
  EXPECT_TRUE(IsEmptyUserFacts(back.User));
  EXPECT_TRUE(back.HasDisk);
}

TEST(UserFactsField, AFieldShorterThanItsLengthsSayIsDamage) {
  const std::string bare = EncodeExtensionHeader(Header({}, false, false));
  const std::string whole = UserField(kFacts[4]);
  const struct {
    const char* Comment;
    std::string Field;
  } kCases[] = {
      {"empty", ""},
      {"the note's length alone", U32(0)},
      {"a note longer than the field", U32(100) + "abc"},
      {"no tag count", U32(0) + U32(0)},
      {"more tags than bytes", U32(0) + U32(0) + U32(0x40000000)},
      {"a tag cut short", U32(0) + U32(0) + U32(1) + U32(5) + "ab"},
      {"the whole field less its last byte", whole.substr(0, whole.size() - 1)},
  };
  for (const auto& c : kCases) {
    const std::string bytes = WithLater(bare, Framed(3, c.Field));
    TExtensionHeader back;
    EXPECT_EQ(DecodeExtensionHeader(Bytes(bytes), bytes.size(), back), "the extension is damaged")
        << c.Comment;
  }
}

TEST(UserFacts, TagsAreKeptOnceTheirCaseAside) {
  const LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok);
  TUserFacts facts;
  for (const char* tag : {"photo", "Фото", "PHOTO", "фото", "2020"}) AddTag(facts, tag);
  EXPECT_EQ(facts.Tags, (std::vector<std::string>{"photo", "Фото", "2020"}));
  RemoveTag(facts, "ФОТО");
  RemoveTag(facts, "none");
  EXPECT_EQ(facts.Tags, (std::vector<std::string>{"photo", "2020"}));
}

TEST(UserFacts, PlaceAndTagPatternsMatchAsFindsDo) {
  const LocaleScope locale("C.UTF-8");  // the patterns come in the locale's charset
  ASSERT_TRUE(locale.ok);
  const TUserFacts facts = {"", "Коробка 3, полка 2", {"photo", "Море"}};
  const struct {
    const char* Pattern;
    bool Place;
    bool Tag;
  } kCases[] = {
      {"коробка 3*", true, false}, {"*ПОЛКА 2", true, false}, {"Коробка ?, полка 2", true, false},
      {"коробка", false, false},   {"PHOTO", false, true},    {"мор*", false, true},
      {"*", true, true},           {"phot", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PlaceMatches(c.Pattern, facts), c.Place) << c.Pattern;
    EXPECT_EQ(HasTagMatching(c.Pattern, facts), c.Tag) << c.Pattern;
  }
  EXPECT_FALSE(PlaceMatches("*", TUserFacts{"", "", {}})) << "no place is kept";
}

}  // namespace
