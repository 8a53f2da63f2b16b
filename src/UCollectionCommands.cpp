#include "UCollectionCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "UCharset.h"
#include "UCommandRecords.h"
#include "UCompare.h"
#include "UMessages.h"
#include "UPattern.h"
#include "URec.h"
#include "URecordFormats.h"

namespace {

// Hands every record of every catalogue, decoded, with its catalogue's place among the
// operands and its number, to `visit`; false after a failure, said.
template <typename Visit>
bool VisitEveryRecord(const TContext& context, const TArguments& arguments, Visit visit) {
  bool ok = true;
  TFileEntry entry;
  for (std::size_t i = 0; i < arguments.Operands.size(); ++i) {
    ok &= Reported(context, arguments.Operands[i], [&] {
      std::uint64_t tail = 0;  // a torn last record is no record
      VisitStoredRecords(
          ArgumentPath(arguments.Operands[i]),
          [&](std::uint64_t number, const unsigned char* record) {
            DecodeEntry(record, entry);
            visit(static_cast<std::uint32_t>(i), number, record, entry);
          },
          tail);
    });
  }
  return ok;
}

// Items handed to their work kLag behind their arrival. Each arrival starts fetching what its
// work will read, so that the fetches of many items wait on memory at once.
template <typename Item>
struct TLagged {
  static constexpr std::size_t kLag = 16;
  Item Items[kLag] = {};
  std::size_t Arrived = 0;
};

template <typename Item, typename Work>
void Arrive(TLagged<Item>& lagged, const Item& item, Work work) {
  Item& place = lagged.Items[lagged.Arrived++ % TLagged<Item>::kLag];
  if (lagged.Arrived > TLagged<Item>::kLag) work(place);  // the oldest, whose place it takes
  place = item;
}

// Hands the items still waiting to their work, in order.
template <typename Item, typename Work>
void Drain(TLagged<Item>& lagged, Work work) {
  const std::size_t waiting = std::min(lagged.Arrived, TLagged<Item>::kLag);
  for (std::size_t i = lagged.Arrived - waiting; i < lagged.Arrived; ++i) {
    work(lagged.Items[i % TLagged<Item>::kLag]);
  }
  lagged.Arrived = 0;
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
  const unsigned char* block = nullptr;
  std::size_t count = 0;
  while (NextStoredRecords(handle, block, count)) {
    for (std::size_t i = 0; i < count; ++i) AddFreshRecord(pairing, block + i * kRecordSize);
  }
  CloseCatalogue(handle);
  BeginEqualReading(pairing);
}

// The first reading of the old catalogue, which pairs its records with the new records equal to
// them; then the second reading begins, at its first record again.
void PairEqualRecords(TCatalogue& old, TPairing& pairing) {
  pairing.PairedEqual.reserve(old.Count);
  const auto pair = [&](const TFileEntry& entry) { PairEqual(pairing, entry); };
  TLagged<TFileEntry> lagged;
  const unsigned char* records = nullptr;
  std::size_t count = 0;
  TFileEntry entry;
  while (NextStoredRecords(old, records, count)) {
    for (std::size_t i = 0; i < count; ++i) {
      DecodeEntry(records + i * kRecordSize, entry);
      PrefetchEqual(pairing, entry);
      Arrive(lagged, entry, pair);
    }
  }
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
    const unsigned char* records = nullptr;
    std::size_t count = 0;
    TOldRecord record{0, {}};
    // Past a failed write there is nowhere left to write the rest to. Each block is written
    // whole before the next is read, so that a failed read finds every change before it said.
    while (!writer.Out.WriteFailed && NextStoredRecords(old, records, count)) {
      for (std::size_t i = 0; i < count; ++i) {
        ++record.Number;  // from 1, where the pairing's are from 0
        if (WasPairedEqual(pairing, record.Number - 1)) continue;
        DecodeEntry(records + i * kRecordSize, record.Entry);
        PrefetchName(pairing, record.Entry);
        Arrive(lagged, record, pair);
      }
      Drain(lagged, pair);
    }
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

namespace {

struct TExtension {
  std::string Ext;  // folded to lower case
  std::uint64_t Records = 0;
  std::uint64_t Bytes = 0;
};

struct TSummary {
  std::uint64_t Records = 0;
  std::uint64_t Bytes = 0;
  bool Dated = false;  // a record with a day of the calendar was met
  TFileDate Earliest, Latest;
  // name.ext, case folded, counted by 62-bit hashes: two names of one hash (about one pair in
  // 10^18) would count once. Their number is its Used.
  TKeyCounts Names;
  TLagged<std::uint64_t> NamesToCount;
  // By the folded extension's bytes, its length in the highest.
  std::unordered_map<std::uint32_t, TExtension> Extensions;
};

void Count(TSummary& summary, const TFileEntry& entry) {
  ++summary.Records;
  summary.Bytes += entry.Size;
  if (IsCalendarDate(entry.Created)) {
    if (!summary.Dated || DayOrder(entry.Created) < DayOrder(summary.Earliest)) {
      summary.Earliest = entry.Created;
    }
    if (!summary.Dated || DayOrder(entry.Created) > DayOrder(summary.Latest)) {
      summary.Latest = entry.Created;
    }
    summary.Dated = true;
  }
  const std::uint64_t name = KeyHash(DupKeyOf(entry, TDupKey::Name));
  PrefetchHash(summary.Names, name);
  Arrive(summary.NamesToCount, name, [&](std::uint64_t hash) { CountHash(summary.Names, hash); });
  unsigned char ext[sizeof entry.Ext.Chars];
  std::memcpy(ext, entry.Ext.Chars, sizeof ext);  // zero past its length
  FoldCase(reinterpret_cast<char*>(ext), sizeof ext);
  TExtension& extension = summary.Extensions[ext[0] | ext[1] << 8 | ext[2] << 16 |
                                             static_cast<std::uint32_t>(entry.Ext.Length) << 24];
  if (extension.Records == 0) extension.Ext.assign(reinterpret_cast<char*>(ext), entry.Ext.Length);
  ++extension.Records;
  extension.Bytes += entry.Size;
}

void EndCount(TSummary& summary) {
  Drain(summary.NamesToCount, [&](std::uint64_t hash) { CountHash(summary.Names, hash); });
}

// The extensions, the largest in total size first (then the most records, then by name); the
// first ten unless all are asked for.
std::vector<TExtension> Largest(const TSummary& summary, bool all) {
  std::vector<TExtension> extensions;
  for (const auto& item : summary.Extensions) extensions.push_back(item.second);
  std::sort(extensions.begin(), extensions.end(), [](const TExtension& a, const TExtension& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    if (a.Records != b.Records) return a.Records > b.Records;
    return a.Ext < b.Ext;
  });
  if (!all && extensions.size() > 10) extensions.resize(10);
  return extensions;
}

// "N records, N bytes", each agreed with its number, in Windows-1251.
std::string RecordsAndBytes(std::uint64_t records, std::uint64_t bytes) {
  return PluralMessageIn1251("%s record", "%s records", records, {std::to_string(records)}) +
         PluralMessageIn1251(", %s byte", ", %s bytes", bytes, {std::to_string(bytes)});
}

// The summary's line and its extensions', after the catalogue's name (or the total's label).
void WriteSummaryText(TTextOut& out, const TSummary& summary, bool all) {
  const std::string dates =
      summary.Dated
          ? MessageIn1251("%s to %s", {DateToText(summary.Earliest), DateToText(summary.Latest)})
          : MessageIn1251("no day of the calendar");
  const std::uint64_t names = summary.Names.Used;
  PutText(out, ": " + RecordsAndBytes(summary.Records, summary.Bytes) + ", " + dates +
                   PluralMessageIn1251(", %s distinct name", ", %s distinct names", names,
                                       {std::to_string(names)}) +
                   "\n");
  for (const TExtension& extension : Largest(summary, all)) {
    const std::string ext = extension.Ext.empty() ? MessageIn1251("(none)") : extension.Ext;
    PutText(out, "  " + ext + ": " + RecordsAndBytes(extension.Records, extension.Bytes) + "\n");
  }
}

std::string JsonDate(bool dated, const TFileDate& date) {
  return dated ? '"' + IsoDate(date) + '"' : std::string("null");
}

// The summary as one JSON object, which begins with `head` (the catalogue's name, or that it is
// the total).
void WriteSummaryJson(TTextOut& out, const std::string& head, const TSummary& summary, bool all) {
  std::string json = "{" + head + ",\"records\":" + std::to_string(summary.Records) +
                     ",\"bytes\":" + std::to_string(summary.Bytes) +
                     ",\"earliest\":" + JsonDate(summary.Dated, summary.Earliest) +
                     ",\"latest\":" + JsonDate(summary.Dated, summary.Latest) +
                     ",\"names\":" + std::to_string(summary.Names.Used) + ",\"extensions\":[";
  bool first = true;
  for (const TExtension& extension : Largest(summary, all)) {
    json += std::string(first ? "" : ",") + "{\"ext\":" + JsonString(extension.Ext) +
            ",\"records\":" + std::to_string(extension.Records) +
            ",\"bytes\":" + std::to_string(extension.Bytes) + "}";
    first = false;
  }
  PutText(out, json + "]}\n");
}

}  // namespace

int RunSummary(const TContext& context, const TArguments& arguments) {
  if (arguments.Format == TFormat::Csv) {
    return SayUsageError(context.Program, Translated("summary writes text or json"),
                         context.HelpName);
  }
  TRecordWriter writer = RecordWriter(arguments, false);
  const bool json = arguments.Format == TFormat::Json;
  bool ok = true;
  // Several catalogues end with their total, as wc's and du -c's do: of the records read.
  TSummary every;
  TSummary* const total = arguments.Operands.size() > 1 ? &every : nullptr;
  for (const std::string_view name : arguments.Operands) {
    TSummary summary;
    if (!Reported(context, name, [&] {
          VisitRecords(name, [&](std::uint64_t, const TFileEntry& entry) {
            Count(summary, entry);
            if (total != nullptr) Count(*total, entry);
          });
          EndCount(summary);
        })) {
      ok = false;
      continue;
    }
    const TShownName shown = ShownName(name);
    // A write fails when standard output does (a full disk): nowhere left for the rest.
    if (!Reported(context, Translated("standard output"), [&] {
          if (json) {
            WriteSummaryJson(writer.Out, "\"catalogue\":" + shown.Json, summary, arguments.Verbose);
          } else {
            PutSpeltText(writer.Out, shown.Given);
            WriteSummaryText(writer.Out, summary, arguments.Verbose);
          }
        })) {
      return 1;
    }
  }
  if (total != nullptr && !Reported(context, Translated("standard output"), [&] {
        EndCount(*total);
        if (json) {
          WriteSummaryJson(writer.Out, "\"total\":true", *total, arguments.Verbose);
        } else {
          PutText(writer.Out, MessageIn1251("total"));
          WriteSummaryText(writer.Out, *total, arguments.Verbose);
        }
      })) {
    return 1;
  }
  ok &= Flushed(context, writer.Out);
  return ok ? 0 : 1;
}
