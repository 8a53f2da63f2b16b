#include "UScan.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <tuple>
#include <unordered_map>

#include "UArchive.h"
#include "UCharset.h"
#include "UCompare.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UMessages.h"
#include "URecordRules.h"

namespace {

// In the order of TSkipReason.
const char* const kSkipTexts[] = {Marked("a character Windows-1251 lacks"),
                                  Marked("name not 8.3"),
                                  Marked("size over 65535"),
                                  Marked("date outside the years the record holds"),
                                  Marked("no date kept"),
                                  Marked("a folder met again below itself"),
                                  Marked("a zip name that reads as CP437 and as CP866")};
static_assert(std::size(kSkipTexts) == kSkipReasons, "a text for each reason");
// The same reasons after their count, in the last line; the English is the same for any count.
const TPluralText kSkipCounts[] = {
    MarkedPlural("%s a character Windows-1251 lacks", "%s a character Windows-1251 lacks"),
    MarkedPlural("%s name not 8.3", "%s name not 8.3"),
    MarkedPlural("%s size over 65535", "%s size over 65535"),
    MarkedPlural("%s date outside the years the record holds",
                 "%s date outside the years the record holds"),
    MarkedPlural("%s no date kept", "%s no date kept"),
    MarkedPlural("%s a folder met again below itself", "%s a folder met again below itself"),
    MarkedPlural("%s a zip name that reads as CP437 and as CP866",
                 "%s a zip name that reads as CP437 and as CP866")};
static_assert(std::size(kSkipCounts) == kSkipReasons, "a counted text for each reason");

// A file or folder passed over: counted, and named with -v.
void Skip(TScan& scan, std::string_view path, TSkipReason reason) {
  ++scan.Skipped[reason];
  if (scan.Verbosity == TVerbosity::Verbose) {
    SayScanMessage(scan, std::string(path) + ": " + Translated(kSkipTexts[reason]));
  }
}

// A file or folder that could not be read: always named.
void SayUnread(TScan& scan, std::string_view path, std::string_view reason) {
  ++scan.Unread;
  SayScanMessage(scan, std::string(path) + ": " + std::string(reason));
}

void SayUnread(TScan& scan, std::string_view path, int error) {
  SayUnread(scan, path, std::strerror(error));
}

// Writes the entry, or holds it for a rescan.
void KeepEntry(TScanExtension& extension, const TExtensionEntry& file) {
  if (extension.Held) {
    extension.Entries.push_back(file);
  } else {
    AddExtensionEntry(extension.Writer, file);
  }
}

// Makes the file's record and, where an extension is written, its entry `file` there, which
// then names the record: its number and the check of its 20 bytes, which the binding's hash
// takes in too.
void Record(TScan& scan, const TFileEntry& entry, TExtensionEntry* file) {
  assert((file != nullptr) == (scan.Extension != nullptr));
  ++scan.Recorded;
  if (scan.Target != nullptr) {
    AddToNewCatalogue(*scan.Target, entry);
  } else {
    scan.Entries.push_back(entry);
  }
  if (file == nullptr) return;
  unsigned char bytes[kRecordSize];
  EncodeEntry(entry, bytes);
  // A held extension is bound once its records are renumbered, to the file they are put in.
  if (!scan.Extension->Held) AddToHash(scan.Extension->Records, bytes, kRecordSize);
  file->HasRecord = true;
  file->Record = scan.Recorded;
  file->RecordCheck = RecordCheck(bytes);
  KeepEntry(*scan.Extension, *file);
}

// A file with no record: its entry in the extension only, where one is written.
void KeepWithoutRecord(TScan& scan, TExtensionEntry* file) {
  if (file == nullptr) return;
  ++scan.ExtensionOnly;
  file->HasRecord = false;
  file->Record = 0;
  file->RecordCheck = 0;
  KeepEntry(*scan.Extension, *file);
}

// The time's nanoseconds, kept only where there are some: a whole second costs no byte.
void SetNanoseconds(TExtensionEntry& file, long long nanoseconds) {
  file.HasNanoseconds = nanoseconds > 0 && nanoseconds < 1000000000;
  file.Nanoseconds = file.HasNanoseconds ? static_cast<std::uint32_t>(nanoseconds) : 0;
}

// One more regular file met; once the scan has run for a second, their count on the terminal,
// redrawn in place at every 1024th.
void ShowProgress(TScan& scan) {
  if (!scan.ShowsProgress || ++scan.Seen % 1024 != 0) return;
  if (std::chrono::steady_clock::now() - scan.Started < std::chrono::seconds(1)) return;
  const std::string seen = std::to_string(scan.Seen);
  const std::string line = PluralMessage("scan: %s file", "scan: %s files", scan.Seen, {seen});
  SayOnStandardError("\r" + line);
  scan.ProgressWidth = line.size();
}

// The record of a file named `name` (in Windows-1251, as `conversion` made it), of that size
// and those times in seconds; the reason when it has none. `birth` is 0 where none is kept.
bool RecordOfFile(const TScan& scan, TConversion conversion, const std::string& name,
                  std::uint64_t size, std::int64_t modified, std::int64_t birth, TFileEntry& entry,
                  TSkipReason& reason) {
  if (conversion != TConversion::Exact) {
    reason = kSkipCharset;
    return false;
  }
  if (!IsShortFileName(name)) {
    reason = kSkipName;
    return false;
  }
  if (size > 65535) {
    reason = kSkipSize;
    return false;
  }
  // The day a disk shows for a file is that of its last change; its birth only when asked.
  const std::time_t seconds = scan.BirthDates && birth != 0 ? birth : modified;
  if (!LocalDay(seconds, entry.Created) || !IsRecordYear(entry.Created.Year)) {
    reason = kSkipDate;
    return false;
  }
  SplitEntryName(name.find('.') == std::string::npos ? name + "." : name, entry.Name, entry.Ext);
  entry.Size = static_cast<std::uint16_t>(size);
  return true;
}

// The name of an archive's member in Windows-1251; false, with the reason, when it has none. A
// name kept in Unicode is read as the UTF-8 it is given in; one kept as bytes as a file's name
// in a folder is. A DOS or Windows zip's unflagged name is UTF-8 where it is (as a system of
// today writes it), else in a DOS code page: CP437, the format's own, or CP866, Russian DOS's and Windows', which
// is taken where it alone gives a Windows-1251 name. A CP866 "ё" followed by three letters
// passes for UTF-8 of a plane where no character is assigned (lead bytes F1 to F4): such a zip
// name is read as a DOS name too.
bool MemberNameIn1251(const TArchiveMember& member, std::string_view base, std::string& name,
                      TSkipReason& reason) {
  reason = kSkipCharset;
  TConversion conversion = TConversion::Invalid;
  if (member.Names != TMemberNames::Bytes) conversion = Cp1251FromUtf8(base, name);
  if (member.Names == TMemberNames::DosZip &&
      (conversion == TConversion::Invalid ||
       base.find_first_of("\xF1\xF2\xF3\xF4") != std::string_view::npos)) {
    std::string as_cp437;
    const bool cp437 = Cp1251FromCodePage("CP437", base, as_cp437) == TConversion::Exact;
    conversion = Cp1251FromCodePage("CP866", base, name);
    if (cp437 && conversion == TConversion::Exact && as_cp437 != name) {
      reason = kSkipCodePage;
      return false;
    }
  } else if (conversion == TConversion::Invalid) {  // bytes, or no Unicode after all
    conversion = Cp1251FromFileName(base, name);
  }
  return conversion == TConversion::Exact;
}

// A member's path as the scan names it: without the leading "/" and "./" and the ending "/".
std::string_view MemberPath(const std::string& path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && (trimmed.front() == '/' || trimmed.substr(0, 2) == "./")) {
    trimmed.remove_prefix(trimmed.front() == '/' ? 1 : 2);
  }
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return trimmed;
}

// The size and times a file member is recorded with: its own, or a hard link's target's.
struct TFileData {
  std::uint64_t Size = 0;
  bool HasModified = false;
  std::int64_t Modified = 0;
  std::uint32_t Nanoseconds = 0;  // of Modified
  std::int64_t Birth = 0;
};

TFileData DataOf(const TArchiveMember& member) {
  return {member.Size, member.HasModified, member.Modified, member.ModifiedNanoseconds,
          member.Birth};
}

// The image or archive being read: as it is shown in what is said, and its path within the
// folder scanned (in the file names' charset; empty for the image scanned itself).
struct TArchivePlace {
  const std::string& Shown;
  std::string_view Within;
};

// The DOS code page of a zip's name that is not UTF-8, as MemberNameIn1251 takes it: CP866
// where it alone gives a Windows-1251 name, else CP437, the format's own.
const char* DosCodePageOf(std::string_view name) {
  std::string cp1251;
  const bool cp866 = Cp1251FromCodePage("CP866", name, cp1251) == TConversion::Exact;
  const bool cp437 = Cp1251FromCodePage("CP437", name, cp1251) == TConversion::Exact;
  return cp866 && !cp437 ? "CP866" : "CP437";
}

// The member's path `path` as its extension entry keeps it, within the folder scanned. Names an
// archive keeps as bytes stay as they are, in the file names' charset as a folder's; names kept
// in Unicode are the UTF-8 the library gives; a DOS zip's name that is not UTF-8 (as
// MemberNameIn1251 tells it) is turned into UTF-8 from its DOS code page. The archive's own
// path goes before, spelt in UTF-8 where the member's is.
void SetMemberPath(const TArchivePlace& place, const TArchiveMember& member, std::string_view path,
                   TExtensionEntry& file) {
  std::string scratch;
  const bool utf8 =
      member.Names != TMemberNames::Bytes && Cp1251FromUtf8(path, scratch) != TConversion::Invalid;
  std::string inside(path);
  file.Utf8Name = utf8;
  if (member.Names == TMemberNames::DosZip &&
      (!utf8 || path.find_first_of("\xF1\xF2\xF3\xF4") != std::string_view::npos)) {
    inside = Utf8FromCodePage(DosCodePageOf(path), path);
    file.Utf8Name = true;
  }
  if (place.Within.empty()) {
    file.Path = std::move(inside);
    return;
  }
  file.Path = file.Utf8Name ? Utf8FromFileName(place.Within) : std::string(place.Within);
  file.Path += '/';
  file.Path += inside;
}

// Records a file member of the archive with that size and those times, or counts why it has
// none. Where an extension is written it gets an entry there, but for a member kept with no
// date, which the entry's time could only misstate, and one with no name.
void RecordMember(TScan& scan, const TArchivePlace& place, const TArchiveMember& member,
                  const TFileData& data) {
  const std::string_view path = MemberPath(member.Path);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && !scan.Recursive) return;
  if (path.empty()) {  // a name the library could not spell in any form
    Skip(scan, place.Shown + "/?", kSkipCharset);
    return;
  }
  ShowProgress(scan);
  TExtensionEntry file;
  TExtensionEntry* kept = nullptr;
  if (scan.Extension != nullptr && data.HasModified) {
    SetMemberPath(place, member, path, file);
    file.Size = data.Size;
    file.Seconds = data.Modified;
    SetNanoseconds(file, data.Nanoseconds);
    kept = &file;
  }
  std::string name;
  TFileEntry entry;
  TSkipReason reason = kSkipNoDate;
  if (data.HasModified && MemberNameIn1251(member, path.substr(slash + 1), name, reason) &&
      RecordOfFile(scan, TConversion::Exact, name, data.Size, data.Modified, data.Birth, entry,
                   reason)) {
    Record(scan, entry, kept);
  } else {
    Skip(scan, place.Shown + "/" + std::string(path), reason);
    KeepWithoutRecord(scan, kept);
  }
}

// The names of one file in an archive. tar stores the data with the first name and makes the
// others hard links to it; cpio's newc format stores it with the last, each earlier name empty;
// an ISO's Rock Ridge names after the first are links with no size. Names met before the data
// wait for it. A file is known by the hash of its first name, which its links name: tar keeps
// no link count, so every tar member may be a target, and the hash keeps that memory small.
struct TLinkGroup {
  TFileData Data;
  bool HasData = false;  // Data is the file's, not that of an empty name before its data
  bool IsFile = true;    // a link to a symbolic link or a device is no file
};

struct TWaiting {
  std::size_t First = 0;  // when the first of them was met, to record them in order at the end
  std::vector<TArchiveMember> Members;
};

struct TLinks {
  std::unordered_map<std::size_t, TLinkGroup> Groups;
  std::unordered_map<std::size_t, TWaiting> Waiting;
  std::size_t Met = 0;
};

void Wait(TLinks& links, std::size_t key, const TArchiveMember& member) {
  TWaiting& waiting = links.Waiting[key];
  if (waiting.Members.empty()) waiting.First = links.Met;
  waiting.Members.push_back(member);
}

void EmitWaiting(TScan& scan, const TArchivePlace& place, TLinks& links, std::size_t key) {
  const auto waiting = links.Waiting.find(key);
  if (waiting == links.Waiting.end()) return;
  for (const TArchiveMember& member : waiting->second.Members) {
    RecordMember(scan, place, member, links.Groups[key].Data);
  }
  links.Waiting.erase(waiting);
}

// Records the member, or keeps it to wait for its file's data; a member that may have other
// names (a link count above one, or none kept, as tar's) is remembered.
void TakeMember(TScan& scan, const TArchivePlace& place, TLinks& links,
                const TArchiveMember& member) {
  const std::hash<std::string> hash;
  ++links.Met;
  if (member.HardLink.empty()) {
    if (member.Links == 1) {
      if (member.Regular) RecordMember(scan, place, member, DataOf(member));
      return;
    }
    // A file's first name. cpio and ISO keep a link count: a name of size 0 of a file of
    // several may await its data.
    const std::size_t key = hash(member.Path);
    TLinkGroup& group = links.Groups[key];
    group = {DataOf(member), member.Links == 0 || member.Size > 0, member.Regular};
    if (!member.Regular) return;
    if (group.HasData) {
      RecordMember(scan, place, member, group.Data);
    } else {
      Wait(links, key, member);
    }
    return;
  }
  const std::size_t key = hash(member.HardLink);
  const auto target = links.Groups.find(key);
  if (target == links.Groups.end()) {
    // Its size and dates are its target's, which the archive lacks (or lost to damage).
    SayUnread(scan, place.Shown + "/" + std::string(MemberPath(member.Path)),
              Translated("the file it is a hard link to is not in the archive"));
    return;
  }
  TLinkGroup& group = target->second;
  if (!group.IsFile) return;
  if (!group.HasData && member.Size > 0) {
    group.Data = DataOf(member);
    group.HasData = true;
    EmitWaiting(scan, place, links, key);
  }
  if (group.HasData) {
    RecordMember(scan, place, member, group.Data);
  } else {
    Wait(links, key, member);
  }
}

// Reads the open image or archive, recording its members as the files of a folder. What cannot
// be read of it is named, with what was read kept.
void ScanArchive(TScan& scan, TArchive& archive, const TArchivePlace& place) {
  const std::string& shown = place.Shown;
  std::string error;
  TArchiveMember member;
  TLinks links;
  while (NextMember(archive, member, error)) {
    if (!error.empty()) SayUnread(scan, shown, error);
    // A member whose data failed is no file, nor a name its links can take a size from.
    if (!member.Folder && (member.Regular || error.empty())) TakeMember(scan, place, links, member);
  }
  if (!error.empty()) SayUnread(scan, shown, error);
  // Names whose file never brought data are files of no byte, recorded in the archive's order.
  std::vector<std::pair<std::size_t, std::size_t>> waiting;  // (the archive's order, key)
  for (const auto& [key, names] : links.Waiting) waiting.emplace_back(names.First, key);
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [order, key] : waiting) EmitWaiting(scan, place, links, key);
}

// With --archives, the members of the file the walk is at, when it is an image or archive.
void ScanArchiveInFolder(TScan& scan, const TTreeWalk& walk, const TTreeEntry& item) {
  TArchive archive;
  int error = 0;
  if (OpenArchive(archive, PathOfEntry(walk, item), error)) {
    ScanArchive(scan, archive, {item.Path, std::string_view(item.Path).substr(scan.PathStart)});
  } else if (error != 0) {
    SayUnread(scan, item.Path, error);
  }
}

// Records the regular file the walk is at, or counts the reason it has none.
void ScanFile(TScan& scan, const TTreeWalk& walk, const TTreeEntry& item) {
  const struct statx& status = item.Status;
  const std::pair<dev_t, ino_t> id{makedev(status.stx_dev_major, status.stx_dev_minor),
                                   status.stx_ino};
  for (const auto& excluded : scan.NotRecorded) {
    if (id == excluded) return;
  }
  // A birth time of zero is a file system's way of keeping none.
  const bool has_birth = (status.stx_mask & STATX_BTIME) != 0 &&
                         (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0);
  TExtensionEntry* kept = nullptr;
  if (scan.Extension != nullptr) {
    TExtensionEntry& file = scan.Extension->File;
    // The name as the file system gives it, in the header's charset.
    file.Utf8Name = false;
    file.Path.assign(item.Path, scan.PathStart, std::string::npos);
    file.Size = status.stx_size;
    file.Seconds = status.stx_mtime.tv_sec;
    SetNanoseconds(file, status.stx_mtime.tv_nsec);
    kept = &file;
  }
  std::string name;
  const TConversion conversion = Cp1251FromFileName(item.Name, name);
  TFileEntry entry;
  TSkipReason reason;
  if (RecordOfFile(scan, conversion, name, status.stx_size, status.stx_mtime.tv_sec,
                   has_birth ? status.stx_btime.tv_sec : 0, entry, reason)) {
    Record(scan, entry, kept);
  } else {
    Skip(scan, item.Path, reason);
    KeepWithoutRecord(scan, kept);
  }
  if (scan.Archives) ScanArchiveInFolder(scan, walk, item);
}

// Takes one entry of the walk below the folder: a folder is entered only with --recursive;
// what cannot be read is named with its reason and passed over.
void ScanEntry(TScan& scan, TTreeWalk& walk, const TTreeEntry& item) {
  switch (item.Kind) {
    case TWalkKind::Folder:
      if (!scan.Recursive) SkipTree(walk);
      return;
    case TWalkKind::Loop:
      Skip(scan, item.Path, kSkipLoop);
      return;
    case TWalkKind::Unread:
    case TWalkKind::Unlisted:  // what was listed before the failure still comes
      SayUnread(scan, item.Path, item.Error);
      return;
    case TWalkKind::File:
      break;
  }
  // The count is of the regular files met, as the last line's: a link or a device is none.
  if (!S_ISREG(item.Status.stx_mode)) return;
  ShowProgress(scan);
  ScanFile(scan, walk, item);
}

// The folder without the slashes at its end, which the walk would double in its paths.
TPath WithoutEndSlashes(const TPath& folder) {
  TPath trimmed = folder;
  while (trimmed.Os.size() > 1 && trimmed.Os.back() == '/') trimmed.Os.pop_back();
  return trimmed;
}

}  // namespace

void ScanFolder(TScan& scan, const TPath& folder) {
  const TPath root = WithoutEndSlashes(folder);
  // The walk's paths are the root's and a slash, then the path within it.
  scan.PathStart = root.Os.size() + (!root.Os.empty() && root.Os.back() == '/' ? 0 : 1);
  TTreeWalk walk;
  OpenTree(walk, root, scan.OneFileSystem);
  int walkError = 0;
  for (const TTreeEntry* item; (item = ReadTree(walk, walkError)) != nullptr;) {
    if (item->Level > 0 || item->Kind == TWalkKind::Unlisted) {
      ScanEntry(scan, walk, *item);
    } else if (item->Kind == TWalkKind::Unread) {
      errno = item->Error;
      RaiseOsErrorFor(folder.Os);
    } else if (item->Kind == TWalkKind::File &&
               (S_ISREG(item->Status.stx_mode) || S_ISBLK(item->Status.stx_mode))) {
      // An image written to a device (a CD, a stick holding an ISO) reads as the file would.
      TArchive archive;
      int openError = 0;
      if (!OpenArchive(archive, ArgumentPath(item->Path), openError)) {
        errno = openError != 0 ? openError : ENOTDIR;
        RaiseOsErrorFor(folder.Os);
      }
      ScanArchive(scan, archive, {root.Os, {}});
    } else if (item->Kind != TWalkKind::Folder) {
      errno = ENOTDIR;
      RaiseOsErrorFor(folder.Os);
    }
  }
  // A walk that cannot go on (it could not climb back to a folder) keeps what it read.
  if (walkError != 0) SayUnread(scan, root.Os, walkError);
}

void BeginScanExtension(TScan& scan, TScanExtension& extension, const TPath& catalogue,
                        std::string_view root) {
  const TPath path = ExtensionPath(catalogue);
  dev_t device;
  ino_t inode;
  if (FileIdOf(path, device, inode)) scan.NotRecorded.emplace_back(device, inode);
  TExtensionHeader header;
  header.Charset = FileNameCharset();
  // A root too long for any system call: the walk refuses it before an entry is written, and
  // this extension is never put in place.
  header.Root = root.substr(0, kMaxHeaderLength / 2);
  header.HasDisk = true;
  header.Disk = scan.Disk;
  BeginExtension(extension.Writer, path, -1, header);
  FileIdOfOpen(extension.Writer.Replacement.Fd, device, inode);
  scan.NotRecorded.emplace_back(device, inode);
  BeginHash(extension.Records);
  extension.Committed = false;
  scan.Extension = &extension;
}

void HoldScanExtension(TScan& scan, TScanExtension& extension, const TPath& catalogue) {
  dev_t device;
  ino_t inode;
  if (FileIdOf(ExtensionPath(catalogue), device, inode))
    scan.NotRecorded.emplace_back(device, inode);
  extension.Held = true;
  extension.Committed = false;
  extension.Entries.clear();
  scan.Extension = &extension;
}

void CommitScanExtension(TScan& scan) {
  TScanExtension& extension = *scan.Extension;
  extension.Writer.Header.BoundLength = scan.Recorded * kRecordSize;
  EndHash(extension.Records, extension.Writer.Header.BoundHash);
  CommitExtension(extension.Writer);
  extension.Committed = true;
}

void ReadBackScanExtension(TScan& scan, TExtensionReader& reader) {
  TExtensionWriter& writer = scan.Extension->Writer;
  EndExtension(writer);
  OpenExtension(reader, writer.Replacement.Fd, writer.Replacement.Shown);
}

void SayScanMessage(TScan& scan, std::string_view message) {
  EndProgress(scan);
  SayError(scan.Program, message);
}

void EndProgress(TScan& scan) {
  if (scan.ProgressWidth == 0) return;
  SayOnStandardError("\r" + std::string(scan.ProgressWidth, ' ') + "\r");
  scan.ProgressWidth = 0;
}

std::string ScanSummary(const TScan& scan) {
  std::uint64_t skipped = 0;
  std::string reasons;
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
    if (scan.Skipped[reason] == 0) continue;
    skipped += scan.Skipped[reason];
    if (!reasons.empty()) reasons += ", ";
    reasons += PluralMessage(kSkipCounts[reason], scan.Skipped[reason],
                             {std::to_string(scan.Skipped[reason])});
  }
  // One text a count, each agreed with its number.
  std::string line =
      PluralMessage("scan: %s recorded", "scan: %s recorded", scan.Recorded,
                    {std::to_string(scan.Recorded)}) +
      PluralMessage(", %s skipped", ", %s skipped", skipped, {std::to_string(skipped)});
  if (!reasons.empty()) line += " (" + reasons + ")";
  if (scan.Extension != nullptr && scan.Extension->Committed && scan.ExtensionOnly != 0) {
    line += PluralMessage(", %s kept in the extension only", ", %s kept in the extension only",
                          scan.ExtensionOnly, {std::to_string(scan.ExtensionOnly)});
  }
  if (scan.Unread != 0) {
    line +=
        PluralMessage(", %s not read", ", %s not read", scan.Unread, {std::to_string(scan.Unread)});
  }
  return line;
}

std::vector<TFileEntry> UpdatedRecords(const std::vector<TFileEntry>& old,
                                       const std::vector<TFileEntry>& fresh, bool keepUnmatched,
                                       TScanChanges& changes) {
  // Each old record keeps its place: as it was when matched and equal, with the new size and
  // date when changed; the new records unmatched come at the end.
  std::vector<const TFileEntry*> kept(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) kept[i] = &old[i];
  std::vector<const TFileEntry*> added;
  for (const TChange& change : DiffRecords(old, fresh)) {
    if (change.Kind == '+') {
      added.push_back(&fresh[change.New]);
    } else if (change.Kind == '~') {
      kept[change.Old] = &fresh[change.New];
      changes.Changed.push_back(fresh[change.New]);
    } else if (!keepUnmatched) {
      kept[change.Old] = nullptr;
      changes.Removed.push_back(old[change.Old]);
    }
  }
  std::vector<TFileEntry> records;
  records.reserve(fresh.size());
  for (const TFileEntry* entry : kept) {
    if (entry != nullptr) records.push_back(*entry);
  }
  for (const TFileEntry* entry : added) {
    changes.Added.push_back(*entry);
    records.push_back(*entry);
  }
  return records;
}

std::vector<TRescanFile> ScannedFiles(const std::vector<TFileEntry>& records,
                                      const std::vector<TExtensionEntry>& entries) {
  std::vector<TRescanFile> files;
  std::size_t next = 0;  // the next record, from 0
  const auto recordsBefore = [&](std::uint64_t end) {
    for (; next < records.size() && next + 1 < end; ++next) {
      files.emplace_back();
      files.back().HasRecord = true;
      files.back().Record = records[next];
    }
  };
  for (const TExtensionEntry& entry : entries) {
    if (entry.HasRecord) recordsBefore(entry.Record);
    files.emplace_back();
    TRescanFile& file = files.back();
    file.HasEntry = true;
    file.Entry = entry;
    if (entry.HasRecord && next < records.size() && entry.Record == next + 1) {
      file.HasRecord = true;
      file.Record = records[next++];
    }
  }
  recordsBefore(UINT64_MAX);
  return files;
}

namespace {

TComparedFile ComparedFileOf(const TRescanFile& file) {
  TComparedFile compared;
  compared.HasRecord = file.HasRecord;
  compared.Record = file.Record;
  // A path within another root than the rescan's is no path of the folder scanned.
  if (file.HasEntry && file.Entry.Root == 0) {
    compared.HasPath = true;
    compared.Path = file.Entry.Path;
    compared.Size = file.Entry.Size;
    compared.Seconds = file.Entry.Seconds;
    compared.Nanoseconds = file.Entry.HasNanoseconds ? file.Entry.Nanoseconds : 0;
  }
  return compared;
}

std::vector<TComparedFile> ComparedFilesOf(const std::vector<TRescanFile>& files) {
  std::vector<TComparedFile> compared;
  compared.reserve(files.size());
  for (const TRescanFile& file : files) compared.push_back(ComparedFileOf(file));
  return compared;
}

}  // namespace

namespace {

// A file an update leaves, with its places among the old files and among the scan's,
// kUnpairedFile where it is not one of them.
struct TLeftFile {
  TRescanFile File;
  std::size_t Old = kUnpairedFile, Fresh = kUnpairedFile;
};

// For each file of a list, the record number the nearest file before it that has a record now
// has; 0 where none has. `numbers` holds each file's own, 0 for none.
std::vector<std::uint64_t> RecordsBefore(const std::vector<std::uint64_t>& numbers) {
  std::vector<std::uint64_t> before(numbers.size());
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    before[i] = last;
    if (numbers[i] != 0) last = numbers[i];
  }
  return before;
}

// The records of the files left, in their order, and their entries: those of records in the
// records' order, and each file kept in the extension only after the entry of the file with a
// record the scan met before it (an old file the scan did not meet: the one before it in the
// catalogue), so that the entries lie as the walk met the files wherever the records allow.
void PlaceLeftFiles(const std::vector<TLeftFile>& left, std::size_t oldCount,
                    std::size_t freshCount, std::vector<TFileEntry>& records,
                    std::vector<TExtensionEntry>& entries) {
  std::vector<std::uint64_t> oldNumber(oldCount, 0), freshNumber(freshCount, 0);
  std::vector<TExtensionEntry> ofRecords;
  std::vector<const TLeftFile*> alone;
  for (const TLeftFile& each : left) {
    const TRescanFile& file = each.File;
    if (!file.HasRecord) {
      if (file.HasEntry) alone.push_back(&each);
      continue;
    }
    records.push_back(file.Record);
    if (each.Old != kUnpairedFile) oldNumber[each.Old] = records.size();
    if (each.Fresh != kUnpairedFile) freshNumber[each.Fresh] = records.size();
    if (!file.HasEntry) continue;
    unsigned char bytes[kRecordSize];
    EncodeEntry(file.Record, bytes);
    ofRecords.push_back(file.Entry);
    ofRecords.back().HasRecord = true;
    ofRecords.back().Record = records.size();
    ofRecords.back().RecordCheck = RecordCheck(bytes);
  }
  const std::vector<std::uint64_t> oldBefore = RecordsBefore(oldNumber),
                                   freshBefore = RecordsBefore(freshNumber);
  // Where each goes: after this record; those met by the scan in the walk's order, then the old
  // ones in the catalogue's.
  const auto place = [&](const TLeftFile* file) {
    const bool met = file->Fresh != kUnpairedFile;
    return std::make_tuple(met ? freshBefore[file->Fresh] : oldBefore[file->Old], !met,
                           met ? file->Fresh : file->Old);
  };
  std::sort(alone.begin(), alone.end(),
            [&](const TLeftFile* a, const TLeftFile* b) { return place(a) < place(b); });
  entries.clear();
  std::size_t next = 0;
  const auto aloneBefore = [&](std::uint64_t record) {
    for (; next < alone.size() && std::get<0>(place(alone[next])) < record; ++next) {
      entries.push_back(alone[next]->File.Entry);
      entries.back().HasRecord = false;
      entries.back().Record = 0;
      entries.back().RecordCheck = 0;
    }
  };
  entries.reserve(ofRecords.size() + alone.size());
  for (TExtensionEntry& entry : ofRecords) {
    aloneBefore(entry.Record);
    entries.push_back(std::move(entry));
  }
  aloneBefore(UINT64_MAX);
}

}  // namespace

void UpdatedFiles(const std::vector<TRescanFile>& old, const std::vector<TRescanFile>& fresh,
                  bool keepUnmatched, TScanChanges& changes, std::vector<TFileEntry>& records,
                  std::vector<TExtensionEntry>& entries) {
  const std::vector<TComparedFile> was = ComparedFilesOf(old), now = ComparedFilesOf(fresh);
  const std::vector<std::size_t> partner = PairFiles(was, now);
  // Each old file keeps its place: as it was when matched and equal, with the new entry; as it
  // is now when changed. The new files unmatched come at the end, in the scan's order.
  std::vector<TLeftFile> kept, became;
  std::vector<bool> taken(fresh.size(), false);
  for (std::size_t i = 0; i < old.size(); ++i) {
    const std::size_t j = partner[i];
    if (j == kUnpairedFile) {
      if (keepUnmatched) {
        kept.push_back({old[i], i, kUnpairedFile});
      } else if (old[i].HasRecord) {
        changes.Removed.push_back(old[i].Record);
      }
      continue;
    }
    taken[j] = true;
    if (IsSameFile(was[i], now[j])) {
      kept.push_back({old[i], i, j});
      kept.back().File.HasEntry = fresh[j].HasEntry || old[i].HasEntry;
      if (fresh[j].HasEntry) kept.back().File.Entry = fresh[j].Entry;
    } else if (old[i].HasRecord && fresh[j].HasRecord) {
      changes.Changed.push_back(fresh[j].Record);
      kept.push_back({fresh[j], i, j});
    } else if (old[i].HasRecord) {
      changes.Removed.push_back(old[i].Record);  // too large for a record now: its entry stays
      kept.push_back({fresh[j], i, j});
    } else {
      became.push_back({fresh[j], i, j});  // a record now where there was none: at the end
    }
  }
  std::vector<TLeftFile> left = std::move(kept);
  const std::size_t firstAdded = left.size();
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!taken[j]) left.push_back({fresh[j], kUnpairedFile, j});
  }
  left.insert(left.end(), became.begin(), became.end());
  for (std::size_t k = firstAdded; k < left.size(); ++k) {
    if (left[k].File.HasRecord) changes.Added.push_back(left[k].File.Record);
  }
  records.clear();
  PlaceLeftFiles(left, old.size(), fresh.size(), records, entries);
}
