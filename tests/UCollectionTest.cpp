// Which names of a collection's folder are catalogues, and the catalogue's name a disk's label
// gives.
#include <gtest/gtest.h>

#include <string>

#include "UCollection.h"

namespace {

TEST(UCollection, TellsCataloguesByTheirNames) {
  const struct {
    const char* Name;
    bool Catalogue;
  } cases[] = {
      {"disk.dat", true},
      {"DISK", true},        // a catalogue needs no .dat
      {"temp7x.dat", true},  // no scratch name: not digits alone
      {"temp.dat.bak", true},
      {"disk.dat.vxt", false},  // an extension
      {"temp.dat", false},      // a replacement's scratch names
      {"temp1.dat", false},
      {"temp2048.dat", false},
      {".disk.dat", false},  // hidden
      {"disk.dat~", false},  // an editor's backup
      {"", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(IsCatalogueName(row.Name), row.Catalogue) << row.Name;
  }
}

TEST(UCollection, MakesALabelSafeForAName) {
  const std::string longest(247, 'a');
  // 246 a's and a two-byte character: cut before the character, not through it.
  const std::string cut = std::string(246, 'a') + "\xD0\xB6" + "b";
  const struct {
    std::string Label;
    std::string Name;
  } cases[] = {
      {"CARD", "CARD.dat"},
      {"Фото 2011", "Фото 2011.dat"},
      {".hidden", "_hidden.dat"},
      {"..", "_..dat"},
      {"a/b", "a_b.dat"},
      {"tab\there\x7F", "tab_here_.dat"},
      {"backup~", "backup_.dat"},
      {"temp", "temp_.dat"},  // never a scratch name
      {"temp12", "temp12_.dat"},
      {"temporary", "temporary.dat"},
      {longest + "b", longest + ".dat"},  // room left for ".dat.vxt" in 255 bytes
      {cut, std::string(246, 'a') + ".dat"},
      {"", ""},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(CatalogueNameForLabel(row.Label), row.Name) << row.Label;
    EXPECT_EQ(IsCatalogueName(CatalogueNameForLabel(row.Label)), !row.Name.empty()) << row.Label;
  }
}

}  // namespace
