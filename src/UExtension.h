// The extension file beside a catalogue ("kat.dat.vxt" beside "kat.dat"): for every file a
// scan met, its path, its exact size and time, and which record is its, where it has one. The
// catalogue's 20-byte records stay exactly as they are; readers of them never see this file.
//
// The extension is bound to the bytes of its catalogue that it describes: their length L and
// the SHA-256 of the catalogue's first L bytes. An append to the catalogue keeps the binding
// true; any other change by a program that does not know the extension breaks it, and then the
// entries are attached again by their records' 20 bytes (AttachEntries), never to a wrong one.
//
// The file, all numbers little-endian; "varint" is LEB128 (7 bits a byte, low first, the high
// bit set on every byte but the last), "zigzag" a signed number as a varint (0, -1, 1, -2 ->
// 0, 1, 2, 3):
//
//   header (H bytes)
//     offset  size  content
//          0     8  magic 89 'V' 'X' 'T' 0D 0A 1A 0A
//          8     2  version: 1; a reader refuses a greater one
//         10     2  flags: 0; a reader refuses a bit it does not know
//         12     4  H, the header's length: later fields go before its check, and a reader
//                   skips what it does not know
//         16     8  L, the length in bytes of the catalogue bound
//         24    32  SHA-256 of the catalogue's first L bytes
//         56     8  entry count
//         64     8  E, the blocks' length in bytes, the end block's included: the file is H + E
//         72     1  length of the charset's name, then its bytes (the names' charset, "UTF-8")
//          .     4  length of the root, then its bytes (the folder or image scanned, as named)
//          .     .  later fields, each: 1 byte its kind, 4 bytes its length N, N bytes; a reader
//                   skips a kind it does not know. Kind 1, the roots of scans appended from
//                   other folders: each a 4-byte length and its bytes, the first root 1.
//                   Kind 2, the disk's facts: 1 byte flags (1 total known, 2 free known),
//                   8 the scan's time (signed seconds since 1970 UTC), 8 the total bytes, 8
//                   the free bytes, then label, UUID and type, each a 2-byte length and its
//                   bytes; later bytes in it skipped. Kind 3, the user's facts, in UTF-8: 4
//                   bytes the note's length and its bytes, 4 the place's and its bytes, 4 the
//                   number of tags, then each a 4-byte length and its bytes; later bytes skipped
//        H-4     4  CRC32 of the header's bytes before it
//   blocks, one after another (E bytes)
//          0     4  P, the payload's length: 0 for the end block, which is the last
//          4     P  entries, whole: none runs on into the next block
//        4+P     4  CRC32 of every byte of the blocks before it (from the first block's length)
//   entry, in the catalogue's order; files kept in the extension only lie where the scan met
//   them, between the entries of records
//     varint flags: 1 has a record, 2 name in UTF-8 (else in the header's charset),
//                   4 has nanoseconds, 8 has fields of later versions; other bits refused
//     if 1: varint record number minus the previous entry with a record's (the first's minus
//           0, so never 0), then 8 bytes the record's check (RecordCheck)
//     varint bytes shared with the previous entry's path (0 for the first), varint length of
//     the rest, the rest's bytes
//     varint size in bytes
//     zigzag modification time, seconds since 1970-01-01 00:00 UTC
//     if 4: varint nanoseconds, below 10^9
//     if 8: varint length, then as many bytes: a varint, the root the path is within (0 the
//           header's root, n the n-th root of kind 1), then bytes of later versions, skipped
//           (an entry within the header's root that has no later field has no flag 8)
//
// Failures: a file that is not an extension, one of a newer version, one cut short or one
// damaged raises EInOutError (kErrBadExtension) naming the file, so that the caller can say it
// and still read the catalogue; a failing file call raises as UFileSystem's calls do.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDiskFacts.h"
#include "UFileSystem.h"
#include "UReplace.h"
#include "UUserFacts.h"

constexpr std::uint16_t kExtensionVersion = 1;
// The extension's name beside the catalogue's: the catalogue's name and this.
constexpr std::string_view kExtensionSuffix = ".vxt";
// The error code of an extension that cannot be read: damaged, cut short, foreign or newer.
constexpr int kErrBadExtension = EBADMSG;

constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kHashSize = 32;  // SHA-256
constexpr std::size_t kVersionOffset = kMagicSize;
constexpr std::size_t kFlagsOffset = kVersionOffset + 2;
constexpr std::size_t kHeaderLengthOffset = kFlagsOffset + 2;
constexpr std::size_t kBoundLengthOffset = kHeaderLengthOffset + 4;
constexpr std::size_t kBoundHashOffset = kBoundLengthOffset + 8;
constexpr std::size_t kEntryCountOffset = kBoundHashOffset + kHashSize;
constexpr std::size_t kBlocksLengthOffset = kEntryCountOffset + 8;
constexpr std::size_t kCharsetOffset = kBlocksLengthOffset + 8;
constexpr std::size_t kCheckSize = 4;  // CRC32
// The shortest header: an empty charset and root.
constexpr std::size_t kMinHeaderLength = kCharsetOffset + 1 + 4 + kCheckSize;
// Bounds that keep a reader's memory small whatever a damaged file says.
constexpr std::size_t kMaxHeaderLength = 1 << 20;
constexpr std::size_t kMaxPathLength = 1 << 20;
// A block is written once its payload reaches this; one entry longer than it is a block alone.
constexpr std::size_t kBlockTarget = 64 << 10;
constexpr std::size_t kMaxBlockPayload = kMaxPathLength + (1 << 10);

using THash = std::array<std::uint8_t, kHashSize>;

// The header's fields; the counts are the writer's to fill in.
struct TExtensionHeader {
  std::uint16_t Version = kExtensionVersion;
  std::uint64_t BoundLength = 0;  // L
  THash BoundHash{};              // of the catalogue's first L bytes
  std::uint64_t EntryCount = 0;
  std::uint64_t BlocksLength = 0;  // E
  std::string Charset;             // of the names not flagged UTF-8
  std::string Root;                // the folder or image scanned, as it was named
  // The folders or images of the scans appended from elsewhere, as named: root n is Roots[n-1].
  std::vector<std::string> Roots;
  // The facts of the disk scanned, where the scan read them (a header of before has none).
  bool HasDisk = false;
  TDiskFacts Disk;
  // The user's facts of the disk (label's), where any is kept.
  TUserFacts User;
};
// The bytes the user's facts take in a header, their frame included; 0 where none is kept.
std::size_t UserFieldLength(const TUserFacts& user);
// The root `n` of an entry: the header's root for 0, else that of the n-th scan appended.
const std::string& RootOf(const TExtensionHeader& header, std::uint32_t n);
// The number of the root `root` in the header, added to its roots where it is none of them.
// Raises EInOutError (EOVERFLOW) where the header would grow past kMaxHeaderLength.
std::uint32_t RootNumber(TExtensionHeader& header, const std::string& root);

// One file. Its whole name is the last part of Path (ExtensionName).
struct TExtensionEntry {
  bool HasRecord = false;
  std::uint64_t Record = 0;       // its record's number, counted from 1, when HasRecord
  std::uint64_t RecordCheck = 0;  // RecordCheck of that record's 20 bytes
  bool Utf8Name = false;          // the path is UTF-8, not in the header's charset
  std::string Path;               // within the root, parts joined by '/'
  std::uint32_t Root = 0;         // the root it is within: 0 the header's, n its Roots[n-1]
  std::uint64_t Size = 0;         // bytes
  std::int64_t Seconds = 0;       // modification time since 1970-01-01 00:00 UTC
  bool HasNanoseconds = false;
  std::uint32_t Nanoseconds = 0;  // below 10^9
};
bool operator==(const TExtensionEntry& a, const TExtensionEntry& b);

// The check of a record's 20 stored bytes that an entry keeps: FNV-1a of 64 bits over them.
std::uint64_t RecordCheck(const unsigned char* record);
// The last part of an entry's path: the file's whole name.
std::string_view ExtensionName(std::string_view path);
// The extension's path beside the catalogue `catalogue`.
TPath ExtensionPath(const TPath& catalogue);

// SHA-256 in steps, for the catalogue's bytes: libcrypto's, which uses the processor's SHA
// instructions where it has them, loaded at the first hash. Each call raises EInOutError where
// libcrypto fails (it cannot have its memory or its digest) or is not installed (ELIBACC).
struct THashContextFree {
  void operator()(EVP_MD_CTX* context) const;
};
struct THasher {
  std::unique_ptr<EVP_MD_CTX, THashContextFree> Context;
};
void BeginHash(THasher& hasher);
void AddToHash(THasher& hasher, const void* data, std::size_t size);
void EndHash(THasher& hasher, THash& hash);
// SHA-256 of `size` bytes in memory.
void HashOf(const void* data, std::size_t size, THash& hash);
// SHA-256 of the first `length` bytes of the open file `fd`, read in blocks; false when the
// file is shorter.
bool HashFilePrefix(int fd, std::uint64_t length, THash& hash);

// CRC32 (zlib's) of `size` bytes, going on from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// LEB128 and zigzag. Decoders read from `bytes[pos]` below `size`, advance `pos` and return
// false on a number that runs past `size` or does not fit 64 bits (or is not its shortest
// form, which a writer never makes).
void PutVarint(std::string& out, std::uint64_t value);
bool GetVarint(const unsigned char* bytes, std::size_t size, std::size_t& pos,
               std::uint64_t& value);
std::uint64_t Zigzag(std::int64_t value);
std::int64_t Unzigzag(std::uint64_t value);

// The header's bytes, counts included, its check last.
std::string EncodeExtensionHeader(const TExtensionHeader& header);
// Reads a header from its H bytes (H as the bytes at kHeaderLengthOffset say, `size` at
// least that). Returns "" and fills `header`, or says what is wrong: not an extension, a
// newer version, damaged.
std::string DecodeExtensionHeader(const unsigned char* bytes, std::size_t size,
                                  TExtensionHeader& header);

// What entries are coded against: the entry before.
struct TEntryCoding {
  std::uint64_t Record = 0;  // the last entry with a record's
  std::string Path;
};
// Appends the entry's bytes, coded against `coding`, which then holds it.
void EncodeExtensionEntry(TEntryCoding& coding, const TExtensionEntry& entry, std::string& out);
// Reads one entry from `bytes[pos]` below `size`, against `coding`; false when the bytes are
// no entry of this version (then `entry` and `coding` mean nothing).
bool DecodeExtensionEntry(TEntryCoding& coding, const unsigned char* bytes, std::size_t size,
                          std::size_t& pos, TExtensionEntry& entry);

// A new extension written entry by entry into a file that replaces the target only once it is
// whole. Its header is written first with counts of 0 and, once the last entry is in, written
// again in its place with the counts and its check: an extension whose writing was cut short is
// never put in the target's place.
struct TExtensionWriter {
  TReplacement Replacement;
  TExtensionHeader Header;
  std::size_t HeaderLength = 0;
  TEntryCoding Coding;
  std::string Payload;    // of the block being filled
  std::uint32_t Crc = 0;  // of the blocks written
  std::uint64_t Offset = 0;
};
// Starts the extension `path` (mode and owner of `like`, as BeginReplacement) bound to the
// catalogue bytes, charset and root that `header` gives.
void BeginExtension(TExtensionWriter& writer, const TPath& path, int like,
                    const TExtensionHeader& header);
// Adds the next entry; Record of an entry with one must be above the last's.
void AddExtensionEntry(TExtensionWriter& writer, const TExtensionEntry& entry);
// Writes the end block and the header's counts: the file is whole, and may be read from
// writer.Replacement.Fd, but is not put in place.
void EndExtension(TExtensionWriter& writer);
// EndExtension, and puts the file in the target's place (CommitReplacement, never only while
// the name is free).
void CommitExtension(TExtensionWriter& writer);

// An extension read entry by entry, in bounded memory: one block at a time. Each block's check
// is made before any of its entries is given.
struct TExtensionReader {
  int Fd = -1;  // the caller's, which it closes
  std::string Shown;
  TExtensionHeader Header;
  std::uint64_t Offset = 0;  // of the next block
  std::uint64_t End = 0;     // of the file
  std::vector<unsigned char> Block;
  std::size_t Position = 0;  // in Block
  std::uint32_t Crc = 0;
  std::uint64_t Given = 0;  // entries given
  bool Ended = false;       // the end block was read
  TEntryCoding Coding;
};
// Reads the header of the extension open as `fd`, named `shown`, and checks it against the
// file's length. Raises kErrBadExtension against `shown`.
void OpenExtension(TExtensionReader& reader, int fd, const std::string& shown);
// The next entry; false after the last, once the end block and the count were checked. Raises
// kErrBadExtension against the file where a block is damaged or the file ends early.
bool ReadExtensionEntry(TExtensionReader& reader, TExtensionEntry& entry);

// Where each entry belongs in a catalogue.
struct TAttachment {
  bool InStep = false;  // bound to these bytes and every record check matches
  // For each entry, its record's number from 1; 0 for an entry without a record and for one
  // that could not be placed.
  std::vector<std::uint64_t> RecordOf;
  std::uint64_t Unplaced = 0;  // entries with a record that were not attached
};
// True when the catalogue `bytes` (`length` of them) still begins with the bytes the header
// is bound to.
bool IsBound(const TExtensionHeader& header, const unsigned char* bytes, std::uint64_t length);
// IsBound for the open catalogue `fd`, read from its start; raises as ReadFileAt.
bool IsBoundToFile(const TExtensionHeader& header, int fd);
// True when the entry's record check matches its record among `count` records.
bool RecordCheckMatches(const TExtensionEntry& entry, const unsigned char* records,
                        std::uint64_t count);
// Attaches the entries to the catalogue's records. In step (`bound`, as IsBound, and every
// record check matching) each entry keeps its record; out of step each entry with a record is
// attached to a record of the same 20 bytes, the n-th entry of a check to the n-th record of
// it, where as many records as entries have it, and none of them otherwise.
void AttachEntries(bool bound, const unsigned char* records, std::uint64_t count,
                   const std::vector<TExtensionEntry>& entries, TAttachment& attachment);
