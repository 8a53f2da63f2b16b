#include "UCompareCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "UCatalogue.h"
#include "UCompare.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "URecordFormats.h"

namespace {

// Hands every record of every catalogue, decoded, with its catalogue's place among the
// operands and its number, to `visit`; false after a failure, said.
template <typename Visit>
bool VisitEveryRecord(const TContext& context, const TArguments& arguments, Visit visit) {
  TFileEntry entry;
  return ReadEachCatalogue(
      context, arguments.Operands, 0,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside&) {
        VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* record) {
          DecodeEntry(record, entry);
          visit(static_cast<std::uint32_t>(i), number, record, entry);
        });
      },
      [](std::size_t, bool) { return true; });
}

// A record's key with its hash, which every table it is looked up in places it by.
struct THashedKey {
  TDupKeyBytes Key;
  std::uint64_t Hash;
};

THashedKey HashedKeyOf(const TFileEntry& entry, TDupKey key) {
  THashedKey hashed{DupKeyOf(entry, key), 0};
  hashed.Hash = KeyHash(hashed.Key);
  return hashed;
}

struct TPlacement {
  THashedKey Key;
  TDupMember Member;
};

// The groups of records whose key may occur more than once, in three readings: the keys are
// counted by their hashes, the records of those that may repeat counted by their keys, then put
// in place. Only they are kept in memory. A group of one (a key that shares its hash with
// another) is left for the writer to pass over.
bool CollectGroups(const TContext& context, const TArguments& arguments, TDupKey key,
                   TDupGroups& groups) {
  TKeyCounts counts;
  TLagged<THashedKey> keys;
  const auto count = [&](const THashedKey& hashed) { CountHash(counts, hashed.Hash); };
  const auto countMember = [&](const THashedKey& hashed) {
    if (MayRepeat(counts, hashed.Hash)) CountMember(groups, hashed.Key, hashed.Hash);
  };
  bool ok = VisitEveryRecord(
      context, arguments,
      [&](std::uint32_t, std::uint64_t, const unsigned char*, const TFileEntry& entry) {
        const THashedKey hashed = HashedKeyOf(entry, key);
        PrefetchHash(counts, hashed.Hash);
        Arrive(keys, hashed, count);
      });
  Drain(keys, count);
  ok = ok && VisitEveryRecord(
                 context, arguments,
                 [&](std::uint32_t, std::uint64_t, const unsigned char*, const TFileEntry& entry) {
                   const THashedKey hashed = HashedKeyOf(entry, key);
                   PrefetchHash(counts, hashed.Hash);
                   PrefetchGroup(groups, hashed.Hash);
                   Arrive(keys, hashed, countMember);
                 });
  Drain(keys, countMember);
  if (!ok) return false;
  TKeyCounts().Slots.swap(counts.Slots);  // its room is needed for the records
  MakeRoom(groups);
  TLagged<TPlacement> placements;
  const auto place = [&](const TPlacement& placement) {
    PlaceMember(groups, placement.Key.Key, placement.Key.Hash, placement.Member);
  };
  ok = VisitEveryRecord(context, arguments,
                        [&](std::uint32_t catalogue, std::uint64_t number,
                            const unsigned char* record, const TFileEntry& entry) {
                          TPlacement placement{HashedKeyOf(entry, key), {}};
                          std::memcpy(placement.Member.Bytes, record, kRecordSize);
                          placement.Member.Catalogue = catalogue;
                          placement.Member.Number = number;
                          PrefetchGroup(groups, placement.Key.Hash);
                          Arrive(placements, placement, place);
                        });
  Drain(placements, place);
  return ok;
}

// Reads the records of the catalogue `name` into the pairing, and begins its first reading.
void ReadFresh(const TPath& name, TPairing& pairing) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, name);
  pairing.Fresh.reserve(handle.Count);  // grown by doubling, they would need room twice
  VisitStoredRecords(
      handle, [&](std::uint64_t, const unsigned char* record) { AddFreshRecord(pairing, record); });
  CloseCatalogue(handle);
  BeginEqualReading(pairing);
}

// The first reading of the old catalogue, which pairs its records with the new records equal to
// them; then the second reading begins, at its first record again.
void PairEqualRecords(TCatalogue& old, TPairing& pairing) {
  pairing.PairedEqual.reserve(old.Count);
  const auto pair = [&](const TFileEntry& entry) { PairEqual(pairing, entry); };
  TLagged<TFileEntry> lagged;
  VisitEntries(old, [&](std::uint64_t, const TFileEntry& entry) {
    PrefetchEqual(pairing, entry);
    Arrive(lagged, entry, pair);
  });
  Drain(lagged, pair);
  SeekEntry(old, 0);
  BeginNameReading(pairing);
}

// Writes the groups of more than one record, each with its number; returns how many.
std::uint64_t WriteGroups(TRecordWriter& writer, const TArguments& arguments,
                          const TDupGroups& groups) {
  BeginRecords(writer);
  std::vector<TShownName> shown;
  for (const std::string_view name : arguments.Operands) shown.push_back(ShownName(name));
  std::uint64_t largest = 0;  // of the records written
  for (std::size_t group = 0; group < groups.Groups.size(); ++group) {
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    for (std::size_t i = begin; end - begin >= 2 && i < end; ++i) {
      largest = std::max(largest, groups.Members[i].Number);
    }
  }
  writer.NumberWidth = ListedNumberWidth(largest);
  std::uint64_t written = 0;
  TFileEntry entry;
  for (std::size_t group = 0; group < groups.Groups.size(); ++group) {
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    if (end - begin < 2) continue;
    // In text the groups stand apart, a blank line between them.
    if (written > 0 && arguments.Format == TFormat::Text) PutText(writer.Out, "\n");
    writer.LeadValue = std::to_string(++written);
    for (std::size_t i = begin; i < end; ++i) {
      const TDupMember& member = groups.Members[i];
      DecodeEntry(member.Bytes, entry);
      WriteRecord(writer, shown[member.Catalogue], member.Number, entry);
    }
  }
  return written;
}

}  // namespace

int RunDups(const TContext& context, const TArguments& arguments) {
  TDupKey key = TDupKey::NameSize;
  if (arguments.By != nullptr && !TryParseDupKey(arguments.By, key)) {
    return SayUsageError(context.Program, Message("unknown key '%s'", {arguments.By}),
                         context.HelpName);
  }
  TDupGroups groups;
  bool collected = false;
  // The room for the records can run out, which is said as for a file.
  if (!Reported(context, arguments.Operands[0],
                [&] { collected = CollectGroups(context, arguments, key, groups); }) ||
      !collected) {
    return 2;
  }
  TRecordWriter writer = RecordWriter(arguments, true);
  writer.Lead = "group";
  writer.LeadIsNumber = true;
  std::uint64_t written = 0;
  // A write fails when standard output does (a full disk): said as any failed call.
  if (!Reported(context, Translated("standard output"),
                [&] { written = WriteGroups(writer, arguments, groups); }) ||
      !Flushed(context, writer.Out)) {
    return 2;
  }
  return written == 0 ? 1 : 0;
}

int RunDiff(const TContext& context, const TArguments& arguments) {
  const std::string_view names[2] = {arguments.Operands[0], arguments.Operands[1]};
  // The new records are held; the old are read against them one block at a time, twice: the
  // first reading pairs the records that are equal, the second the rest by name, and writes.
  TCatalogue old;
  TPairing pairing;
  if (!Reported(context, names[0], [&] { OpenCatalogueToRead(old, ArgumentPath(names[0])); }) ||
      !Reported(context, names[1], [&] { ReadFresh(ArgumentPath(names[1]), pairing); }) ||
      !Reported(context, names[0], [&] { PairEqualRecords(old, pairing); })) {
    return 2;
  }
  TRecordWriter writer = RecordWriter(arguments, false);
  writer.Lead = "change";
  writer.NumberWidth = ListedNumberWidth(std::max<std::uint64_t>(old.Count, pairing.Fresh.size()));
  BeginRecords(writer);
  const TShownName shown[2] = {ShownName(names[0]), ShownName(names[1])};
  bool changed = false;
  const auto write = [&](char kind, int side, std::uint64_t number, const TFileEntry& entry) {
    writer.LeadValue = std::string(1, kind);
    writer.TextPrefix = writer.LeadValue + " ";
    WriteRecord(writer, shown[side], number, entry);
    changed = true;
  };
  struct TOldRecord {
    std::uint64_t Number;
    TFileEntry Entry;
  };
  const auto pair = [&](const TOldRecord& record) {
    std::size_t now = 0;
    if (!PairByName(pairing, record.Entry, now)) {
      write('-', 0, record.Number, record.Entry);
    } else if (const TFileEntry other = FreshAt(pairing, now);
               !IsSameRecord(record.Entry, other)) {  // equal if the catalogue changed meanwhile
      write('~', 0, record.Number, record.Entry);
      write('~', 1, now + 1, other);
    }
  };
  TLagged<TOldRecord> lagged;
  const bool ok = Reported(context, names[0], [&] {
    TOldRecord record{0, {}};
    // Past a failed write there is nowhere left to write the rest to. Each block is written
    // whole before the next is read, so that a failed read finds every change before it said.
    VisitRecordBlocks(old, [&](const TRecordBlock& block) {
      for (std::size_t i = 0; i < block.Count; ++i) {
        ++record.Number;  // from 1, where the pairing's are from 0
        if (WasPairedEqual(pairing, record.Number - 1)) continue;
        DecodeEntry(RecordAt(block, i), record.Entry);
        PrefetchName(pairing, record.Entry);
        Arrive(lagged, record, pair);
      }
      Drain(lagged, pair);
      return !writer.Out.WriteFailed;
    });
    CloseCatalogue(old);
  });
  if (!ok) {
    Flushed(context, writer.Out);  // the changes found before the failure, as find writes them
    return 2;
  }
  // A write fails when standard output does (a full disk): said as any failed call.
  if (!Reported(context, Translated("standard output"),
                [&] {
                  for (std::size_t i = 0; i < pairing.Taken.size(); ++i) {
                    if (!pairing.Taken[i]) write('+', 1, i + 1, FreshAt(pairing, i));
                  }
                }) ||
      !Flushed(context, writer.Out)) {
    return 2;
  }
  return changed ? 1 : 0;
}
