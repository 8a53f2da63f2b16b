/*
 * Weighs the evidence in steps of rising cost: the UUID, then the label, and only when neither
 * leaves exactly one catalogue is the disk itself scanned and compared by content. Identify drives
 * these steps over a list of TCandidate, which ReadCandidates fills first and MatchContent
 * completes with the counts that JudgeContent weighs. For the content step the disk's files are
 * hashed once into TDiskKeys, and each catalogue is then visited against those tables. RunIdentify
 * and IdentifiedCatalogue share Identify through a TAnswer that either writes its lines or
 * silently keeps the name. Failures that do not stop the work are gathered in `ok`, apart from the
 * verdict.
 */
#include "UIdentify.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "UCompare.h"
#include "UDiskFacts.h"
#include "UDiskOperand.h"
#include "UExtension.h"
#include "UMessages.h"
#include "URecordFormats.h"
#include "UScan.h"

double MatchScore(const TContentMatch& match) {
  if (match.DiskFiles == 0 || match.CatalogueFiles == 0) return 0;
  const double disk = static_cast<double>(match.DiskFound) / static_cast<double>(match.DiskFiles);
  const double catalogue =
      static_cast<double>(match.CatalogueFound) / static_cast<double>(match.CatalogueFiles);
  return std::min(disk, catalogue);
}

TContentVerdict JudgeContent(const std::vector<TContentMatch>& matches, std::size_t& best) {
  best = 0;
  if (matches.empty()) return TContentVerdict::Weak;
  for (std::size_t i = 1; i < matches.size(); ++i) {
    // Strictly greater, so the first of equal scores stays the best; ByContent's stable sort
    // relies on the same order.
    if (MatchScore(matches[i]) > MatchScore(matches[best])) best = i;
  }
  const double top = MatchScore(matches[best]);
  if (top < kWeakMatch) return TContentVerdict::Weak;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // With a best of 0.8, a score of 0.75 is above 0.7 and makes a tie, while 0.6 does not.
    if (i != best && MatchScore(matches[i]) > top - kClearLead) return TContentVerdict::Tie;
  }
  return TContentVerdict::Found;
}

bool IsSameLabel(const TDiskFacts& disk, const TDiskFacts& kept) {
  return !disk.Label.empty() && kept.Label == disk.Label &&
         (kept.Type.empty() || disk.Type.empty() || kept.Type == disk.Type) &&
         (kept.Uuid.empty() || disk.Uuid.empty() || kept.Uuid == disk.Uuid);
}

std::string GroupedCount(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so the places still to be cut do not shift: "1234567" becomes
  // "1234,567", then "1,234,567". Stopping at three digits or fewer avoids a leading comma and
  // keeps the unsigned `at` from wrapping.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

namespace {

// A catalogue operand and what was learnt of it.
struct TCandidate {
  // A view into the operand's text, which must outlive the candidate.
  std::string_view Name;
  bool Read = false;  // its catalogue opened; false after a failure, said
  bool HasDisk = false;
  TDiskFacts Disk;  // the facts its extension keeps of its disk
  // Stays at zero, and so scores 0, until MatchCatalogue fills it.
  TContentMatch Match;
};

enum class TEvidence { Uuid, Label, Content };

// Reads the disk facts each catalogue's extension keeps; a catalogue that cannot be opened is
// said and passed over, one whose extension cannot be read is said and has no facts.
bool ReadCandidates(const TContext& context, const std::vector<std::string_view>& names,
                    std::vector<TCandidate>& candidates) {
  bool ok = true;
  // Operand 0 is the disk. Every catalogue gets a place, even one that failed, and later steps
  // refer to candidates by that place.
  for (std::size_t i = 1; i < names.size(); ++i) {
    TCandidate candidate;
    candidate.Name = names[i];
    candidate.Read = Reported(context, names[i], [&] {
      TCatalogue handle;
      OpenCatalogueToRead(handle, ArgumentPath(names[i]));
      TExtensionBeside beside;
      OpenExtensionBeside(handle, beside);
      CloseCatalogue(handle);
      // An unreadable extension clears `ok` but not Read: the catalogue has no facts to compare,
      // yet can still be matched by content.
      if (beside.Failed) {
        SayFailure(context, beside.Failure.File, Reason(beside.Failure));
        ok = false;
      } else if (beside.Present && beside.Reader.Header.HasDisk) {
        candidate.HasDisk = true;
        candidate.Disk = beside.Reader.Header.Disk;
      }
    });
    ok &= candidate.Read;
    candidates.push_back(candidate);
  }
  return ok;
}

// Two unknown UUIDs must not count as equal, hence the test that the disk's is not empty.
bool SameUuid(const TDiskFacts& disk, const TCandidate& candidate) {
  return candidate.Read && candidate.HasDisk && !disk.Uuid.empty() &&
         candidate.Disk.Uuid == disk.Uuid;
}

bool SameLabel(const TDiskFacts& disk, const TCandidate& candidate) {
  return candidate.Read && candidate.HasDisk && IsSameLabel(disk, candidate.Disk);
}

// The disk's files by their keys, each key's files chained, as KeyHash places them: a file's
// path and exact size where it has an entry, and its record's name.ext, size and date.
struct TDiskKeys {
  std::unordered_map<std::uint64_t, std::uint32_t> Paths;    // the first file of each key
  std::unordered_map<std::uint64_t, std::uint32_t> Records;  // as dups --by=name,size,date
  // Both chains run parallel to the scanned files: at a file's index stands the index of the next
  // file with the same key, or kNoFile at the end.
  std::vector<std::uint32_t> NextOfPath;
  std::vector<std::uint32_t> NextOfRecord;
  std::vector<std::uint32_t> Seen;  // by file: the last catalogue (from 1) that holds it
};
constexpr std::uint32_t kNoFile = UINT32_MAX;

// The NUL ends the path before the eight bytes of the size, so that path and size cannot run into
// each other. Only the hash is kept and compared; the path itself is not checked again.
std::uint64_t PathKey(const std::string& path, std::uint64_t size) {
  std::string key = path;
  key += '\0';
  for (int shift = 0; shift < 64; shift += 8) key += static_cast<char>(size >> shift);
  return KeyHash(key);
}

std::uint64_t RecordKey(const TFileEntry& record) {
  return KeyHash(DupKeyOf(record, TDupKey::NameSizeDate));
}

// Puts the file at the head of its key's chain. If files 2 and 5 share a key, 2 is entered first
// with kNoFile after it; then 5 becomes the head and points to 2.
void Chain(std::unordered_map<std::uint64_t, std::uint32_t>& heads,
           std::vector<std::uint32_t>& next, std::uint64_t key, std::uint32_t file) {
  const auto [at, fresh] = heads.emplace(key, file);
  next[file] = fresh ? kNoFile : at->second;
  at->second = file;
}

// A file may enter both tables, since one catalogue may know it by its path and another only by
// its record.
void KeyDisk(const std::vector<TRescanFile>& files, TDiskKeys& keys) {
  keys.Paths.reserve(files.size());
  keys.Records.reserve(files.size());
  keys.NextOfPath.assign(files.size(), kNoFile);
  keys.NextOfRecord.assign(files.size(), kNoFile);
  // Zero means held by no catalogue, so stamps must start at 1.
  keys.Seen.assign(files.size(), 0);
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    const TRescanFile& file = files[i];
    if (file.HasEntry)
      Chain(keys.Paths, keys.NextOfPath, PathKey(file.Entry.Path, file.Entry.Size), i);
    if (file.HasRecord) Chain(keys.Records, keys.NextOfRecord, RecordKey(file.Record), i);
  }
}

// Marks the disk's files of the key as held by the catalogue `stamp`; false when it has none.
bool Find(const std::unordered_map<std::uint64_t, std::uint32_t>& heads,
          const std::vector<std::uint32_t>& next, std::uint64_t key, std::uint32_t stamp,
          TDiskKeys& keys, TContentMatch& match) {
  const auto at = heads.find(key);
  if (at == heads.end()) return false;
  for (std::uint32_t file = at->second; file != kNoFile; file = next[file]) {
    // The stamp counts a disk file once per catalogue, however many catalogue files share its key
    // and whichever table led to it. Stamping with a new number also saves clearing Seen between
    // catalogues. Two disk files of one key both count when a single catalogue file has it.
    if (keys.Seen[file] != stamp) {
      keys.Seen[file] = stamp;
      ++match.DiskFound;
    }
  }
  return true;
}

// Counts what of the disk the catalogue holds: each of its files keyed by its path where it
// has an entry, else by its record.
void MatchCatalogue(TCandidate& candidate, std::uint32_t stamp, TDiskKeys& keys) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, ArgumentPath(candidate.Name));
  TExtensionBeside beside;
  OpenExtensionBeside(handle, beside);
  TContentMatch& match = candidate.Match;
  // Counts every scanned file, even one with neither entry nor record; such a file can never be
  // found and lowers the disk's share.
  match.DiskFiles = keys.Seen.size();
  TFileEntry record;
  VisitFiles(handle, beside, [&](const TCatalogueFile& file) {
    ++match.CatalogueFiles;
    bool found = false;
    // A file with an entry is sought by path and size alone, with no second try by its record, so
    // one moved to another folder counts as not found.
    if (file.Entry != nullptr) {
      found = Find(keys.Paths, keys.NextOfPath, PathKey(file.Entry->Path, file.Entry->Size), stamp,
                   keys, match);
    } else if (file.Stored != nullptr) {
      DecodeEntry(file.Stored, record);
      found = Find(keys.Records, keys.NextOfRecord, RecordKey(record), stamp, keys, match);
    }
    if (found) ++match.CatalogueFound;
  });
  CloseCatalogue(handle);
}

// Reads the disk as diff reads it and matches each candidate `chosen` against it; false after
// a failure, said.
bool MatchContent(const TContext& context, const TArguments& arguments,
                  std::vector<TCandidate>& candidates, const std::vector<std::size_t>& chosen) {
  TScan scan;
  scan.Program = context.Program;
  scan.OneFileSystem = arguments.OneFileSystem;
  scan.BirthDates = arguments.BirthDates;
  scan.Archives = arguments.Archives;
  for (const TCandidate& candidate : candidates) {
    const TPath path = ArgumentPath(candidate.Name);
    // A catalogue or its extension may lie on the very disk being scanned, so the scan is given
    // the identity of both. This covers all candidates, not just the chosen ones; a file whose
    // identity cannot be had is left out.
    for (const TPath& file : {path, ExtensionPath(path)}) {
      dev_t device;
      ino_t inode;
      if (FileIdOf(file, device, inode)) scan.NotRecorded.emplace_back(device, inode);
    }
  }
  TScanExtension extension;
  std::vector<TRescanFile> files;
  if (!Reported(context, arguments.Operands[0], [&] {
        ReadDisk(scan, ArgumentPath(arguments.Operands[0]), TPath(), true, extension, files);
      })) {
    return false;
  }
  TDiskKeys keys;
  KeyDisk(files, keys);
  // Swapping with an empty vector releases the memory before the catalogues are opened, which
  // clear() need not do; the keys hold only hashes and indexes.
  std::vector<TRescanFile>().swap(files);
  // Parts of the disk that could not be read clear `ok`, but matching goes on with what was read.
  bool ok = scan.Unread == 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    TCandidate& candidate = candidates[chosen[i]];
    candidate.Read = Reported(context, candidate.Name, [&] {
      // Stamps are the place in `chosen` plus one, unique to each catalogue and never the 0 that
      // Seen starts with.
      MatchCatalogue(candidate, static_cast<std::uint32_t>(i + 1), keys);
    });
    ok &= candidate.Read;
  }
  return ok;
}

// The lines of the answer, in text or JSON Lines.
struct TAnswer {
  TTextOut Out;
  bool Json = false;
  bool Silent = false;  // nothing written: the catalogue named is kept in Found
  std::string Found;
};

void WriteEvidence(TAnswer& answer, const TCandidate& candidate, TEvidence evidence) {
  if (answer.Silent) return;
  const TShownName shown = ShownName(candidate.Name);
  const TDiskFacts& disk = candidate.Disk;
  const TContentMatch& match = candidate.Match;
  // Whole percent, rounded down: 2 of 3 gives 200 / 3 = 66. An empty whole gives 0 rather than a
  // division by zero.
  const auto share = [](std::uint64_t part, std::uint64_t whole) {
    return std::to_string(whole == 0 ? 0 : part * 100 / whole) + " %";
  };
  if (answer.Json) {
    std::string json = "{\"catalogue\":" + shown.Json + ",\"by\":";
    switch (evidence) {
      case TEvidence::Uuid:
        json += "\"uuid\",\"uuid\":" + JsonUtf8(disk.Uuid);
        break;
      case TEvidence::Label:
        json += "\"label\",\"label\":" + JsonUtf8(disk.Label) +
                ",\"type\":" + (disk.Type.empty() ? "null" : JsonUtf8(disk.Type));
        break;
      case TEvidence::Content:
        json += "\"content\",\"disk_files\":" + std::to_string(match.DiskFiles) +
                ",\"disk_found\":" + std::to_string(match.DiskFound) +
                ",\"catalogue_files\":" + std::to_string(match.CatalogueFiles) +
                ",\"catalogue_found\":" + std::to_string(match.CatalogueFound);
        break;
    }
    PutText(answer.Out, json + "}\n");
    return;
  }
  PutText(answer.Out, shown.Given + ": ");
  switch (evidence) {
    case TEvidence::Uuid:
      PutText(answer.Out, Message("the same UUID") + " ");
      PutUtf8Text(answer.Out, disk.Uuid);
      break;
    case TEvidence::Label:
      PutText(answer.Out, Message("the same label") + " ");
      PutUtf8Text(answer.Out, disk.Label);
      if (!disk.Type.empty()) {
        PutText(answer.Out, " (");
        PutUtf8Text(answer.Out, disk.Type);
        PutText(answer.Out, ")");
      }
      break;
    case TEvidence::Content:
      PutText(answer.Out,
              Message("%s of the disk's %s files, %s of the catalogue's %s",
                      {share(match.DiskFound, match.DiskFiles), GroupedCount(match.DiskFiles),
                       share(match.CatalogueFound, match.CatalogueFiles),
                       GroupedCount(match.CatalogueFiles)}));
      break;
  }
  PutText(answer.Out, "\n");
}

// Why no catalogue is named: its word in JSON and its line in text.
struct TWhy {
  const char* Word;
  const char* Line;
};
const TWhy kTie = {"tie",
                   Marked("several catalogues match the disk alike: none is clearly its own")};
const TWhy kWeak = {"weak", Marked("no catalogue matches the disk well enough")};
const TWhy kNone = {"none", Marked("no catalogue matches the disk")};
const TWhy kFound = {"", ""};

// The verdict's line: the catalogue found, or why none is.
void WriteVerdict(TAnswer& answer, const TCandidate* found, const TWhy& why) {
  // Kept before the test for silence, because IdentifiedCatalogue takes its result from here.
  if (found != nullptr) answer.Found = found->Name;
  if (answer.Silent) return;
  if (answer.Json) {
    PutText(answer.Out, found != nullptr
                            ? "{\"found\":true,\"catalogue\":" + ShownName(found->Name).Json + "}\n"
                            : std::string("{\"found\":false,\"catalogue\":null,\"reason\":\"") +
                                  why.Word + "\"}\n");
    return;
  }
  // In text a catalogue found needs no verdict line, as its evidence line has already named it;
  // JSON always ends with a verdict object.
  if (found == nullptr) PutText(answer.Out, Message(why.Line) + "\n");
}

// Decides by content among `chosen`, the evidence before having told none apart: each
// catalogue that holds some of the disk is written, the best first, and the verdict.
int ByContent(const TContext& context, const TArguments& arguments, TAnswer& answer,
              std::vector<TCandidate>& candidates, std::vector<std::size_t> chosen, bool& ok) {
  ok &= MatchContent(context, arguments, candidates, chosen);
  // A catalogue that failed during matching may have partial counts, so it is dropped before
  // judging.
  chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                              [&](std::size_t i) { return !candidates[i].Read; }),
               chosen.end());
  std::vector<TContentMatch> matches;
  matches.reserve(chosen.size());
  for (const std::size_t i : chosen) matches.push_back(candidates[i].Match);
  std::size_t best = 0;
  const TContentVerdict verdict = JudgeContent(matches, best);
  // `matches` follows the order of `chosen` before this sort, so `best` is no place in the sorted
  // list. Being stable, the sort puts that same candidate at chosen[0], which is used from here
  // on.
  std::stable_sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
    return MatchScore(candidates[a].Match) > MatchScore(candidates[b].Match);
  });
  // Found and Weak show the best alone, a tie every catalogue as close as the best.
  bool any = false;
  for (const std::size_t i : chosen) {
    const TContentMatch& match = candidates[i].Match;
    // In a tie of 0.8, 0.75 and 0.65 the first two are written and the third, not above 0.7, is
    // passed over. A catalogue holding nothing of the disk is never shown.
    if (match.CatalogueFound == 0 || (any && verdict != TContentVerdict::Tie) ||
        MatchScore(match) <= MatchScore(candidates[chosen[0]].Match) - kClearLead) {
      continue;
    }
    WriteEvidence(answer, candidates[i], TEvidence::Content);
    any = true;
  }
  switch (verdict) {
    case TContentVerdict::Found:
      // Found implies at least one match, so chosen[0] exists.
      WriteVerdict(answer, &candidates[chosen[0]], kFound);
      return 0;
    case TContentVerdict::Tie:
      WriteVerdict(answer, nullptr, kTie);
      return 1;
    case TContentVerdict::Weak:
      break;
  }
  // `any` tells a catalogue that holds too little from none holding anything; an empty `chosen`
  // also ends here, as none.
  WriteVerdict(answer, nullptr, any ? kWeak : kNone);
  return 1;
}

// The places of the candidates that `same` takes.
template <typename Same>
std::vector<std::size_t> Taken(const std::vector<TCandidate>& candidates, Same same) {
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (same(candidates[i])) taken.push_back(i);
  }
  return taken;
}

// A single match by UUID or label settles the answer without scanning the disk. Several matches
// narrow the content step to themselves; no match passes on to the next kind of evidence. Returns
// 0 when a catalogue is named, else 1, and leaves failures that were passed over to `ok`.
int Identify(const TContext& context, const TArguments& arguments, TAnswer& answer, bool& ok) {
  TDiskFacts disk;
  ReadDiskFacts(std::string(arguments.Operands[0]), disk);
  std::vector<TCandidate> candidates;
  ok &= ReadCandidates(context, arguments.Operands, candidates);
  const std::vector<std::size_t> byUuid =
      Taken(candidates, [&](const TCandidate& c) { return SameUuid(disk, c); });
  if (byUuid.size() == 1) {
    WriteEvidence(answer, candidates[byUuid[0]], TEvidence::Uuid);
    WriteVerdict(answer, &candidates[byUuid[0]], kFound);
    return 0;
  }
  if (byUuid.size() > 1) return ByContent(context, arguments, answer, candidates, byUuid, ok);
  const std::vector<std::size_t> byLabel =
      Taken(candidates, [&](const TCandidate& c) { return SameLabel(disk, c); });
  if (byLabel.size() == 1) {
    WriteEvidence(answer, candidates[byLabel[0]], TEvidence::Label);
    WriteVerdict(answer, &candidates[byLabel[0]], kFound);
    return 0;
  }
  if (byLabel.size() > 1) return ByContent(context, arguments, answer, candidates, byLabel, ok);
  // Neither UUID nor label matched, so every catalogue that opened is compared, including those
  // without disk facts.
  const std::vector<std::size_t> all =
      Taken(candidates, [](const TCandidate& c) { return c.Read; });
  return ByContent(context, arguments, answer, candidates, all, ok);
}

}  // namespace

int RunIdentify(const TContext& context, const TArguments& arguments) {
  // A disk that is not there is said before any catalogue is read for nothing.
  if (!Reported(context, arguments.Operands[0], [&] {
        if (FileKindOf(ArgumentPath(arguments.Operands[0])) == TFileKind::Missing) {
          // The missing file is learnt from a returned kind, so errno is set by hand for the error
          // raised next.
          errno = ENOENT;
          RaiseOsErrorFor(arguments.Operands[0]);
        }
      })) {
    return 2;
  }
  TAnswer answer{StandardOutput(false), arguments.Format == TFormat::Json, false, {}};
  bool ok = true;
  int status = 2;
  // Failures of the disk and the catalogues are reported closer to their source, so what reaches
  // this point is put down to standard output. The flush comes before the status is given, so that
  // output which could not be written ends in 2.
  if (!Reported(context, Translated("standard output"),
                [&] { status = Identify(context, arguments, answer, ok); }) ||
      !Flushed(context, answer.Out)) {
    return 2;
  }
  // A catalogue may have been named and written, yet the status is 2 if anything was unreadable on
  // the way.
  return ok ? status : 2;
}

// Unlike the command, does not look at `ok`: a catalogue is accepted even if another could not be
// read. `catalogue` is unchanged when the result is false.
bool IdentifiedCatalogue(const TContext& context, const TArguments& arguments,
                         std::string& catalogue) {
  TAnswer answer{StandardOutput(false), false, true, {}};
  bool ok = true;
  int status = 1;
  if (!Reported(context, arguments.Operands[0],
                [&] { status = Identify(context, arguments, answer, ok); }) ||
      status != 0) {
    return false;
  }
  catalogue = answer.Found;
  return true;
}
