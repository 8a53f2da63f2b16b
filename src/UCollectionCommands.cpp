#include "UCollectionCommands.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "UCharset.h"
#include "UCommandRecords.h"
#include "UCompare.h"
#include "UMessages.h"

namespace {

struct TKeySeen {
  std::uint64_t Count = 0;
  std::size_t Group = 0;  // from 1, in the order of the groups' first records; 0: none yet
};

struct TDuplicate {
  std::size_t Catalogue;  // its place among the operands
  std::uint64_t Number;
  TFileEntry Entry;
};

// Counts the keys of every record of every catalogue; false after a failure, said.
bool CountKeys(const TContext& context, const TArguments& arguments, TDupKey key,
               std::unordered_map<std::string, TKeySeen>& seen) {
  bool ok = true;
  for (const std::string_view name : arguments.Operands) {
    ok &= Reported(context, name, [&] {
      VisitRecords(name, [&](std::uint64_t, const TFileEntry& entry) {
        ++seen[DupKeyOf(entry, key)].Count;
      });
    });
  }
  return ok;
}

// The records whose key occurs more than once, grouped; only they are kept in memory.
bool CollectGroups(const TContext& context, const TArguments& arguments, TDupKey key,
                   std::unordered_map<std::string, TKeySeen>& seen,
                   std::vector<std::vector<TDuplicate>>& groups) {
  bool ok = true;
  for (std::size_t i = 0; i < arguments.Operands.size(); ++i) {
    ok &= Reported(context, arguments.Operands[i], [&] {
      VisitRecords(arguments.Operands[i], [&](std::uint64_t number, const TFileEntry& entry) {
        const auto found = seen.find(DupKeyOf(entry, key));
        // A catalogue that changed since it was counted may hold a key not counted.
        if (found == seen.end() || found->second.Count < 2) return;
        if (found->second.Group == 0) {
          groups.emplace_back();
          found->second.Group = groups.size();
        }
        groups[found->second.Group - 1].push_back({i, number, entry});
      });
    });
  }
  return ok;
}

}  // namespace

int RunDups(const TContext& context, const TArguments& arguments) {
  TDupKey key = TDupKey::NameSize;
  if (arguments.By != nullptr && !TryParseDupKey(arguments.By, key)) {
    return SayUsageError(context.Program, Message("unknown key '%s'", {arguments.By}),
                         context.HelpName);
  }
  std::unordered_map<std::string, TKeySeen> seen;
  if (!CountKeys(context, arguments, key, seen)) return 2;
  std::vector<std::vector<TDuplicate>> groups;
  if (!CollectGroups(context, arguments, key, seen, groups)) return 2;
  TRecordWriter writer = RecordWriter(arguments, true);
  writer.Lead = "group";
  writer.LeadIsNumber = true;
  BeginRecords(writer);
  std::vector<std::string> shown;
  for (const std::string_view name : arguments.Operands) shown.push_back(FromConsoleCharset(name));
  for (std::size_t group = 0; group < groups.size(); ++group) {
    // In text the groups stand apart, a blank line between them.
    if (group > 0 && arguments.Format == TFormat::Text) PutText(writer.Out, "\n");
    writer.LeadValue = std::to_string(group + 1);
    for (const TDuplicate& record : groups[group]) {
      WriteRecord(writer, shown[record.Catalogue], record.Number, record.Entry);
    }
  }
  if (!Flushed(context, writer.Out)) return 2;
  return groups.empty() ? 1 : 0;
}

int RunDiff(const TContext& context, const TArguments& arguments) {
  std::vector<TFileEntry> sides[2];
  for (int side = 0; side < 2; ++side) {
    const std::string_view name = arguments.Operands[side];
    if (!Reported(context, name, [&] {
          VisitRecords(
              name, [&](std::uint64_t, const TFileEntry& entry) { sides[side].push_back(entry); });
        })) {
      return 2;
    }
  }
  const std::vector<TChange> changes = DiffRecords(sides[0], sides[1]);
  TRecordWriter writer = RecordWriter(arguments, false);
  writer.Lead = "change";
  BeginRecords(writer);
  const std::string shown[2] = {FromConsoleCharset(arguments.Operands[0]),
                                FromConsoleCharset(arguments.Operands[1])};
  const auto write = [&](char kind, int side, std::size_t index) {
    writer.LeadValue = std::string(1, kind);
    writer.TextPrefix = writer.LeadValue + " ";
    WriteRecord(writer, shown[side], index + 1, sides[side][index]);
  };
  for (const TChange& change : changes) {
    if (change.Kind != '+') write(change.Kind, 0, change.Old);
    if (change.Kind != '-') write(change.Kind, 1, change.New);
  }
  if (!Flushed(context, writer.Out)) return 2;
  return changes.empty() ? 0 : 1;
}
