// A rescan's update of a catalogue: which records stay where they were, which go, which change
// and which come at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "URecordRules.h"
#include "UScan.h"

namespace {

// "name.ext size" per record, the date fixed: the size tells a changed record from the old.
std::vector<TFileEntry> Records(const std::vector<std::string>& texts) {
  std::vector<TFileEntry> records;
  for (const std::string& text : texts) {
    TFileEntry entry;
    const std::size_t blank = text.find(' ');
    SplitEntryName(text.substr(0, blank), entry.Name, entry.Ext);
    entry.Size = static_cast<std::uint16_t>(std::stoi(text.substr(blank + 1)));
    entry.Created = {1, 2, 2003};
    records.push_back(entry);
  }
  return records;
}

std::vector<std::string> Texts(const std::vector<TFileEntry>& records) {
  std::vector<std::string> texts;
  for (const TFileEntry& entry : records) {
    texts.push_back(std::string(View(entry.Name)) + "." + std::string(View(entry.Ext)) + " " +
                    std::to_string(entry.Size));
  }
  return texts;
}

TEST(Rescan, KeepsThePlacesOfWhatIsStillThere) {
  const struct {
    const char* Label;
    std::vector<std::string> Old, Fresh;
    bool KeepUnmatched;
    std::vector<std::string> Kept, Added, Removed, Changed;
  } rows[] = {
      {"the same",
       {"a.txt 1", "b.txt 2"},
       {"b.txt 2", "a.txt 1"},
       false,
       {"a.txt 1", "b.txt 2"},
       {},
       {},
       {}},
      {"one changed, one gone, one new",
       {"c.txt 3", "gone.txt 9", "b.txt 7"},
       {"b.txt 2", "c.txt 3", "new.txt 4"},
       false,
       {"c.txt 3", "b.txt 2", "new.txt 4"},
       {"new.txt 4"},
       {"gone.txt 9"},
       {"b.txt 2"}},
      // Several files of one name are paired in order; the one left over goes, or comes.
      {"a name twice, once now",
       {"a.txt 1", "b.txt 2", "a.txt 5"},
       {"a.txt 6", "b.txt 2"},
       false,
       {"a.txt 6", "b.txt 2"},
       {},
       {"a.txt 5"},
       {"a.txt 6"}},
      {"a name once, twice now",
       {"a.txt 1"},
       {"a.txt 1", "a.txt 1"},
       false,
       {"a.txt 1", "a.txt 1"},
       {"a.txt 1"},
       {},
       {}},
      // A record equal to a file's is paired with it before another of its name.
      {"one name thrice, in another order",
       {"a.txt 3", "b.txt 5", "a.txt 1", "a.txt 2"},
       {"a.txt 1", "a.txt 2", "b.txt 5", "a.txt 3"},
       false,
       {"a.txt 3", "b.txt 5", "a.txt 1", "a.txt 2"},
       {},
       {},
       {}},
      {"one of a name gone, one changed",
       {"a.txt 1", "a.txt 2", "a.txt 3"},
       {"a.txt 1", "a.txt 4"},
       false,
       {"a.txt 1", "a.txt 4"},
       {},
       {"a.txt 3"},
       {"a.txt 4"}},
      // The name and the extension both make the key; case counts, as in the file system.
      {"another extension",
       {"a.txt 1"},
       {"a.doc 1"},
       false,
       {"a.doc 1"},
       {"a.doc 1"},
       {"a.txt 1"},
       {}},
      {"another case", {"A.TXT 1"}, {"a.txt 1"}, false, {"a.txt 1"}, {"a.txt 1"}, {"A.TXT 1"}, {}},
      {"no catalogue yet", {}, {"a.txt 1"}, false, {"a.txt 1"}, {"a.txt 1"}, {}, {}},
      {"nothing found", {"a.txt 1"}, {}, false, {}, {}, {"a.txt 1"}, {}},
      // Not everything read: nothing goes.
      {"not everything read",
       {"a.txt 1", "gone.txt 9"},
       {"a.txt 2", "new.txt 4"},
       true,
       {"a.txt 2", "gone.txt 9", "new.txt 4"},
       {"new.txt 4"},
       {},
       {"a.txt 2"}},
  };
  for (const auto& row : rows) {
    TScanChanges changes;
    const std::vector<TFileEntry> kept =
        UpdatedRecords(Records(row.Old), Records(row.Fresh), row.KeepUnmatched, changes);
    EXPECT_EQ(Texts(kept), row.Kept) << row.Label;
    EXPECT_EQ(Texts(changes.Added), row.Added) << row.Label;
    EXPECT_EQ(Texts(changes.Removed), row.Removed) << row.Label;
    EXPECT_EQ(Texts(changes.Changed), row.Changed) << row.Label;
  }
}

}  // namespace
