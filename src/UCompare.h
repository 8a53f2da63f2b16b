// How dups and diff match records, and how a rescan pairs the old records with the new: pure
// functions over records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UFlatTable.h"
#include "UTypes.h"

// What makes two records the same file for dups.
enum class TDupKey { Name, NameSize, NameSizeDate };
// "name", "name,size" or "name,size,date".
bool TryParseDupKey(std::string_view text, TDupKey& key);
// A record's key as dups compares them: its name.ext with the case of its letters ignored
// (disks spell one name in several cases), then its size and date as the key asks, in 18
// bytes, equal for two records exactly when they are one file by the key.
struct TDupKeyBytes {
  char Bytes[18];
};
TDupKeyBytes DupKeyOf(const TFileEntry& entry, TDupKey key);
std::string_view View(const TDupKeyBytes& key);
bool operator==(const TDupKeyBytes& a, const TDupKeyBytes& b);

// What a question of copies asks of the files of one key, each catalogue a disk: dups' own
// (more than one file), a number of disks that hold them (--unique, --fewer, --more), or
// missing's (the first disk's files that no other disk holds).
struct TCopiesQuestion {
  bool ByDisks = false;              // else: more than one file
  std::uint64_t Fewer = UINT64_MAX;  // on fewer disks than this...
  std::uint64_t More = 0;            // ...and more than this
  bool FirstAlone = false;           // on the first disk (0) and no other
};
// Whether the files of a key answer the question: `files` of them on `disks` distinct disks,
// `first` the smallest (disks are the catalogues' places, the first operand 0).
bool Answers(const TCopiesQuestion& question, std::uint64_t files, std::uint64_t disks,
             std::uint32_t first);
// Whether a key of one file can answer, so that every key must be kept, not only those that
// repeat.
bool SinglesAnswer(const TCopiesQuestion& question);
// The disks of the `files` files of a key, disk(i) the i-th's, given in the order the
// catalogues were read (their places never fall): how many distinct, and the first.
template <typename Disk>
void CountDisks(std::size_t files, Disk disk, std::uint64_t& count, std::uint32_t& first) {
  count = 0;
  first = files > 0 ? disk(0) : 0;
  for (std::size_t i = 0; i < files; ++i) {
    if (i == 0 || disk(i) != disk(i - 1)) ++count;
  }
}
// Reads N of --fewer=N and --more=N: decimal digits; false for anything else.
bool TryParseDiskCount(std::string_view text, std::uint64_t& count);

// The hash of a key of a few bytes (FlatHash) by which the tables below place it; a caller
// that looks a key up in several tables hashes it once.
std::uint64_t KeyHash(std::string_view key);
// KeyHash of the key's 18 bytes, made in a few steps known beforehand.
std::uint64_t KeyHash(const TDupKeyBytes& key);

// How often keys occur, counted by their 64-bit hashes in one flat table (8 bytes a slot), so
// that millions of distinct keys take little memory: two keys whose hashes agree count as one,
// which the caller tells apart by the keys themselves.
struct TCountSlot {
  std::uint64_t Value = 0;  // the hash with its low 2 bits the count (1 or 2); 0 free
  bool Free() const { return Value == 0; }
};
using TKeyCounts = TFlatTable<TCountSlot>;
// Counts the key of the hash once more.
void CountHash(TKeyCounts& counts, std::uint64_t hash);
// True when the key of the hash, or another of the same hash, was counted more than once.
bool MayRepeat(const TKeyCounts& counts, std::uint64_t hash);
// Starts fetching from memory the slot that counting or looking up the hash will read: a few
// keys ahead, the fetches of several keys wait at once, not one after another.
void PrefetchHash(const TKeyCounts& counts, std::uint64_t hash);

// A record of a group of duplicates: as stored, with its catalogue (its place among the
// operands) and its number.
struct TDupMember {
  unsigned char Bytes[kRecordSize];
  std::uint32_t Catalogue;
  std::uint64_t Number;
};
// The groups of duplicates, in the order of their first records, each group's records together
// in Members. Made in two readings of the catalogues: the first counts the records of each key
// that may repeat (CountMember), the second puts them in place (PlaceMember), each group's room
// laid out as its first record is met. Memory is 32 bytes a member, and a slot of 28 and 8
// bytes for each group.
struct TDupGroups {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct TSlot {
    TDupKeyBytes Key{};
    std::uint32_t Count = 0;     // records counted, then where its room ends; 0: an empty slot
    std::uint32_t Fill = kNone;  // where its next record goes; kNone before its first
    bool Free() const { return Count == 0; }
  };
  TFlatTable<TSlot> Table;
  struct TGroup {
    std::uint32_t Begin;  // where its records begin in Members
    std::uint32_t Slot;
  };
  std::vector<TGroup> Groups;  // as their first records were met
  std::uint64_t Counted = 0;   // records counted
  std::uint32_t Laid = 0;      // room laid out for the groups met
  std::vector<TDupMember> Members;
};
// Counts one more record of the key, of the hash KeyHash gives.
void CountMember(TDupGroups& groups, const TDupKeyBytes& key, std::uint64_t hash);
// Makes the room for the records counted; std::length_error past 2^32 - 1.
void MakeRoom(TDupGroups& groups);
// Puts the record in its group. A key not counted, or a group already full, is passed over: the
// catalogue changed between the readings, and the groups hold what both readings saw.
void PlaceMember(TDupGroups& groups, const TDupKeyBytes& key, std::uint64_t hash,
                 const TDupMember& member);
// PrefetchHash for the slot of a key's group.
void PrefetchGroup(const TDupGroups& groups, std::uint64_t hash);
// Where the records of the group end in Members.
std::size_t GroupEnd(const TDupGroups& groups, std::size_t group);

// How the records of two catalogues are paired, the new held in memory and the old read past
// them twice, in the order of the old. The first reading pairs each old record with the first
// new record equal to it (name.ext, date and size) not yet taken; the second pairs each old
// record left with the first new record of its name.ext left. So a record of an unchanged file
// is never taken for a change however its name repeats, and records of one name are paired in
// order only among those that changed. Memory is 24 bytes a new record and a bit an old one,
// with the slots of one reading's table at a time, at most three quarters full: 8 bytes for
// each new record, then 16 for each new record left.
struct TPairing {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // A new record and the next equal to it (first reading), then the next of its name.ext left
  // (second), side by side: one read from memory brings both.
  struct TRecord {
    unsigned char Bytes[kRecordSize];
    std::uint32_t Next = kNone;
  };
  std::vector<TRecord> Fresh;  // in their order
  // The first reading's table, by the record: a part of its key's hash (never 0: empty) and
  // the first equal record not yet taken, against which the key is checked.
  struct TEqualSlot {
    std::uint32_t Hash = 0;
    std::uint32_t Head = kNone;
    bool Free() const { return Hash == 0; }
  };
  TFlatTable<TEqualSlot> Equal;
  // The second reading's table, by name.ext.
  struct TNameSlot {
    unsigned char Key[12] = {};  // the name.ext, its lengths last; all zero: empty
    std::uint32_t Head = kNone;  // the first of its records not yet taken
    bool Free() const { return Key[11] == 0; }
  };
  TFlatTable<TNameSlot> Names;
  std::vector<bool> Taken;        // by new record
  std::vector<bool> PairedEqual;  // by old record, in the first reading
};
// Adds a new record, as stored, after those added before.
void AddFreshRecord(TPairing& pairing, const unsigned char* record);
// Starts the first reading; std::length_error past 2^32 - 2 new records.
void BeginEqualReading(TPairing& pairing);
// The first reading: pairs the next old record, if a new record equal to it is left.
void PairEqual(TPairing& pairing, const TFileEntry& old);
// PairEqual that gives the index of the new record taken, when one is.
bool PairEqual(TPairing& pairing, const TFileEntry& old, std::size_t& fresh);
// Starts the second reading: the new records left are found by name.ext.
void BeginNameReading(TPairing& pairing);
// True when the old record `index` (from 0) was paired in the first reading: it is no change.
bool WasPairedEqual(const TPairing& pairing, std::uint64_t index);
// The second reading, for an old record not paired in the first: takes the first new record of
// its name.ext left, its index in `fresh`. False when none is left: the old record is removed.
// A record taken is a change, for it differs from the old in its size or date.
bool PairByName(TPairing& pairing, const TFileEntry& old, std::size_t& fresh);
// The new record at `index`, decoded.
TFileEntry FreshAt(const TPairing& pairing, std::size_t index);
// Start fetching from memory the slot that PairEqual, or PairByName, will read for `entry`: a
// few records ahead, the fetches of several records wait at once, not one after another.
void PrefetchEqual(const TPairing& pairing, const TFileEntry& entry);
void PrefetchName(const TPairing& pairing, const TFileEntry& entry);

// A change from one catalogue to the other: a record removed ('-', Old), added ('+', New), or
// changed ('~', the same name with another size or date: both).
struct TChange {
  char Kind;
  std::size_t Old = 0;  // indices, from 0
  std::size_t New = 0;
};
// The changes from `old` to `fresh`, the records paired as TPairing pairs them: in the order of
// `old` the records removed and changed, then in the order of `fresh` those added.
std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh);
// Two records with the same name.ext, size and date.
bool IsSameRecord(const TFileEntry& a, const TFileEntry& b);

// A file as diff and a rescan compare it: its record where it has one, and where the extension
// has its entry, its path within the disk, exact size and time.
struct TComparedFile {
  bool HasRecord = false;
  TFileEntry Record;
  bool HasPath = false;
  std::string Path;
  std::uint64_t Size = 0;
  std::int64_t Seconds = 0;
  std::uint32_t Nanoseconds = 0;
};
// Two files of one path that are the same: the same record or none, size and time.
bool IsSameFile(const TComparedFile& a, const TComparedFile& b);
// The changes from `old` to `fresh`, as DiffRecords gives them, in its order. Where both files
// have a path they are paired by it alone: a file at the same path is the same file (changed
// when its record, size or time differ), one at another path another (a moved file is removed
// and added). The files left are paired as DiffRecords pairs records, never two that both have
// a path: first those without a path with all the new left, then those with a path with the
// new without one. A file with neither a record nor a pair is removed or added.
std::vector<TChange> DiffFiles(const std::vector<TComparedFile>& old,
                               const std::vector<TComparedFile>& fresh);
// The pairs DiffFiles finds: for each old file the index of its new one, kUnpairedFile for none.
constexpr std::size_t kUnpairedFile = SIZE_MAX;
std::vector<std::size_t> PairFiles(const std::vector<TComparedFile>& old,
                                   const std::vector<TComparedFile>& fresh);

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
