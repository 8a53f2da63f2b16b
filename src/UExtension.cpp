#include "UExtension.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cassert>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "UErrors.h"
#include "ULibrary.h"
#include "UMessages.h"
#include "UTypes.h"

namespace {

// A high byte first, as PNG's: a channel that strips the eighth bit, turns CR LF into LF or LF
// into CR LF, or a DOS type that stops at ^Z, spoils it where it shows.
constexpr unsigned char kMagic[kMagicSize] = {0x89, 'V', 'X', 'T', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr unsigned kFlagRecord = 1;
constexpr unsigned kFlagUtf8 = 2;
constexpr unsigned kFlagNanoseconds = 4;
constexpr unsigned kFlagLater = 8;
constexpr unsigned kKnownFlags = kFlagRecord | kFlagUtf8 | kFlagNanoseconds | kFlagLater;
constexpr std::uint32_t kNanosecondsPerSecond = 1000000000;
constexpr std::size_t kBlockFrame = 4 + kCheckSize;  // a block's length and check
constexpr unsigned char kFieldRoots = 1;             // the header's later field of the roots
constexpr std::size_t kFieldFrame = 1 + 4;           // a later field's kind and length
constexpr unsigned char kFieldDisk = 2;              // the header's later field of the disk
constexpr unsigned char kFieldUser = 3;              // the header's later field of the user's
constexpr unsigned kDiskHasTotal = 1;
constexpr unsigned kDiskHasFree = 2;
// The disk field's flags, time, total and free; then its three strings.
constexpr std::size_t kDiskFixedLength = 1 + 8 + 8 + 8;
// The most bytes the disk field takes, its frame included.
constexpr std::size_t kMaxDiskField =
    kFieldFrame + kDiskFixedLength + std::size_t{3} * (2 + 0xFFFF);

void PutU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutU64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint64_t GetLittleEndian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

std::uint32_t GetU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(GetLittleEndian(bytes, 4));
}

// Raises the failure `english` against the extension `shown`.
[[noreturn]] void RaiseBadExtension(const std::string& shown, const char* english) {
  throw FileError(EInOutError(kErrBadExtension, Translated(english)), shown);
}

constexpr const char* kDamaged = Marked("the extension is damaged");
constexpr const char* kCutShort = Marked("the extension is cut short");

// Reads exactly `size` bytes at `offset`, or raises that the file is cut short.
void ReadWhole(const TExtensionReader& reader, void* data, std::size_t size, std::uint64_t offset) {
  if (ReadFileAt(reader.Fd, data, size, offset) != size) RaiseBadExtension(reader.Shown, kCutShort);
}

// libcrypto's digest calls fail only where it cannot have memory or load its digest.
[[noreturn]] void RaiseHashFailure() { throw OsError(ENOMEM); }

// libcrypto's calls, loaded at the first hash: the relocations of its thousands of symbols at
// start-up were most of the instructions of a short run over a catalogue without an extension,
// which never hashes.
#define VESTILON_CRYPTO_CALLS(X) \
  X(EVP_MD_CTX_new)              \
  X(EVP_MD_CTX_free)             \
  X(EVP_sha256)                  \
  X(EVP_DigestInit_ex)           \
  X(EVP_DigestUpdate)            \
  X(EVP_DigestFinal_ex)

struct TLibCrypto {
  VESTILON_CRYPTO_CALLS(VESTILON_POINTER)
};

// The library, loaded at the first call; raises ELIBACC when it is not installed.
const TLibCrypto& Crypto() {
  static const TLibCrypto* const loaded =
      VESTILON_LOADER(TLibCrypto, VESTILON_CRYPTO_CALLS, VESTILON_CRYPTO_SONAME)();
  if (loaded == nullptr) throw OsError(ELIBACC);
  return *loaded;
}

}  // namespace

bool operator==(const TExtensionEntry& a, const TExtensionEntry& b) {
  return a.HasRecord == b.HasRecord && a.Record == b.Record && a.RecordCheck == b.RecordCheck &&
         a.Utf8Name == b.Utf8Name && a.Path == b.Path && a.Size == b.Size &&
         a.Seconds == b.Seconds && a.HasNanoseconds == b.HasNanoseconds &&
         a.Nanoseconds == b.Nanoseconds && a.Root == b.Root;
}

const std::string& RootOf(const TExtensionHeader& header, std::uint32_t n) {
  assert(n <= header.Roots.size());
  return n == 0 ? header.Root : header.Roots[n - 1];
}

std::uint32_t RootNumber(TExtensionHeader& header, const std::string& root) {
  if (root == header.Root) return 0;
  for (std::size_t i = 0; i < header.Roots.size(); ++i) {
    if (header.Roots[i] == root) return static_cast<std::uint32_t>(i + 1);
  }
  std::size_t length = kMinHeaderLength + header.Charset.size() + header.Root.size() +
                       (header.Roots.empty() ? kFieldFrame : 0) + 4 + root.size() +
                       (header.HasDisk ? kMaxDiskField : 0) + UserFieldLength(header.User);
  for (const std::string& each : header.Roots) length += 4 + each.size();
  if (length > kMaxHeaderLength) throw OsError(EOVERFLOW);
  header.Roots.push_back(root);
  return static_cast<std::uint32_t>(header.Roots.size());
}

std::uint64_t RecordCheck(const unsigned char* record) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < kRecordSize; ++i) hash = (hash ^ record[i]) * 1099511628211ULL;
  return hash;
}

std::string_view ExtensionName(std::string_view path) {
  // memrchr: a listing takes the whole name of every path, most of them some 60 bytes long.
  const void* slash = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
  if (slash == nullptr) return path;
  return path.substr(static_cast<std::size_t>(static_cast<const char*>(slash) - path.data()) + 1);
}

TPath ExtensionPath(const TPath& catalogue) {
  return TPath(catalogue.Os + std::string(kExtensionSuffix));
}

void THashContextFree::operator()(EVP_MD_CTX* context) const {
  Crypto().EVP_MD_CTX_free(context);  // a context was made: the library is loaded
}

void BeginHash(THasher& hasher) {
  const TLibCrypto& crypto = Crypto();
  if (!hasher.Context) hasher.Context.reset(crypto.EVP_MD_CTX_new());
  if (!hasher.Context ||
      crypto.EVP_DigestInit_ex(hasher.Context.get(), crypto.EVP_sha256(), nullptr) != 1) {
    RaiseHashFailure();
  }
}

void AddToHash(THasher& hasher, const void* data, std::size_t size) {
  if (Crypto().EVP_DigestUpdate(hasher.Context.get(), data, size) != 1) RaiseHashFailure();
}

void EndHash(THasher& hasher, THash& hash) {
  unsigned int size = 0;
  if (Crypto().EVP_DigestFinal_ex(hasher.Context.get(), hash.data(), &size) != 1 ||
      size != kHashSize) {
    RaiseHashFailure();
  }
}

bool HashFilePrefix(int fd, std::uint64_t length, THash& hash) {
  std::vector<unsigned char> buffer(1 << 16);
  THasher hasher;
  BeginHash(hasher);
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
    const std::size_t got = ReadFileAt(fd, buffer.data(), want, offset);
    if (got == 0) return false;
    AddToHash(hasher, buffer.data(), got);
    offset += got;
  }
  EndHash(hasher, hash);
  return true;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
}

namespace {

// The most bytes a varint of 64 bits takes.
constexpr std::size_t kMaxVarint = 10;

// Writes the varint at `at`; returns the end of what it wrote.
char* PutVarintAt(char* at, std::uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

}  // namespace

void PutVarint(std::string& out, std::uint64_t value) {
  char bytes[kMaxVarint];
  out.append(bytes, static_cast<std::size_t>(PutVarintAt(bytes, value) - bytes));
}

// Strict: the shortest form only, so that every number has one spelling and a changed byte
// cannot turn into the same value.
bool GetVarint(const unsigned char* bytes, std::size_t size, std::size_t& pos,
               std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= size) return false;
    const unsigned char byte = bytes[pos++];
    if (shift == 63 && byte > 1) return false;  // beyond 64 bits
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return byte != 0 || shift == 0;
  }
  return false;
}

std::uint64_t Zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0);
}

std::int64_t Unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

namespace {

// A string of the disk field: a 2-byte length and its bytes (a longer one cut at 65535).
void PutShortString(std::string& out, const std::string& text) {
  const std::size_t size = std::min<std::size_t>(text.size(), 0xFFFF);
  PutU16(out, static_cast<std::uint16_t>(size));
  out.append(text, 0, size);
}

// The disk field's bytes, after its kind and length.
std::string DiskFieldOf(const TDiskFacts& disk) {
  std::string out;
  out += static_cast<char>((disk.HasTotal ? kDiskHasTotal : 0) | (disk.HasFree ? kDiskHasFree : 0));
  PutU64(out, static_cast<std::uint64_t>(disk.ScannedAt));
  PutU64(out, disk.HasTotal ? disk.TotalBytes : 0);
  PutU64(out, disk.HasFree ? disk.FreeBytes : 0);
  PutShortString(out, disk.Label);
  PutShortString(out, disk.Uuid);
  PutShortString(out, disk.Type);
  return out;
}

// Reads the disk field `bytes[0..size)`: false where it is shorter than its strings say. Bytes
// after the known ones are later versions', skipped.
bool DecodeDiskField(const unsigned char* bytes, std::size_t size, TDiskFacts& disk) {
  if (size < kDiskFixedLength) return false;
  disk.HasTotal = (bytes[0] & kDiskHasTotal) != 0;
  disk.HasFree = (bytes[0] & kDiskHasFree) != 0;
  disk.ScannedAt = static_cast<std::int64_t>(GetLittleEndian(bytes + 1, 8));
  disk.TotalBytes = GetLittleEndian(bytes + 9, 8);
  disk.FreeBytes = GetLittleEndian(bytes + 17, 8);
  std::size_t pos = kDiskFixedLength;
  for (std::string* text : {&disk.Label, &disk.Uuid, &disk.Type}) {
    if (size - pos < 2) return false;
    const std::size_t length = static_cast<std::size_t>(GetLittleEndian(bytes + pos, 2));
    pos += 2;
    if (length > size - pos) return false;
    text->assign(reinterpret_cast<const char*>(bytes + pos), length);
    pos += length;
  }
  return true;
}

// A string of the user's field: a 4-byte length and its bytes.
void PutLongString(std::string& out, const std::string& text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// The user's field's bytes, after its kind and length.
std::string UserFieldOf(const TUserFacts& user) {
  std::string out;
  PutLongString(out, user.Note);
  PutLongString(out, user.Place);
  PutU32(out, static_cast<std::uint32_t>(user.Tags.size()));
  for (const std::string& tag : user.Tags) PutLongString(out, tag);
  return out;
}

// Reads a 4-byte length and its bytes of `bytes[pos..size)`; false where they run past it.
bool GetLongString(const unsigned char* bytes, std::size_t size, std::size_t& pos,
                   std::string& text) {
  if (size - pos < 4) return false;
  const std::uint64_t length = GetU32(bytes + pos);
  pos += 4;
  if (length > size - pos) return false;
  text.assign(reinterpret_cast<const char*>(bytes + pos), static_cast<std::size_t>(length));
  pos += static_cast<std::size_t>(length);
  return true;
}

// Reads the user's field `bytes[0..size)`: false where it is shorter than its lengths say.
// Bytes after the tags are later versions', skipped.
bool DecodeUserField(const unsigned char* bytes, std::size_t size, TUserFacts& user) {
  std::size_t pos = 0;
  if (!GetLongString(bytes, size, pos, user.Note) || !GetLongString(bytes, size, pos, user.Place) ||
      size - pos < 4) {
    return false;
  }
  const std::uint64_t tags = GetU32(bytes + pos);
  pos += 4;
  // Each tag takes 4 bytes at least: a count past that is damage, caught before any room is made.
  if (tags > (size - pos) / 4) return false;
  user.Tags.resize(static_cast<std::size_t>(tags));
  for (std::string& tag : user.Tags) {
    if (!GetLongString(bytes, size, pos, tag)) return false;
  }
  return true;
}

}  // namespace

std::size_t UserFieldLength(const TUserFacts& user) {
  if (IsEmptyUserFacts(user)) return 0;
  std::size_t length = kFieldFrame + 4 + user.Note.size() + 4 + user.Place.size() + 4;
  for (const std::string& tag : user.Tags) length += 4 + tag.size();
  return length;
}

std::string EncodeExtensionHeader(const TExtensionHeader& header) {
  assert(header.Charset.size() <= 0xFF);
  assert(header.Root.size() <= kMaxHeaderLength - kMinHeaderLength);
  std::string roots;
  for (const std::string& root : header.Roots) {
    PutU32(roots, static_cast<std::uint32_t>(root.size()));
    roots += root;
  }
  const std::string disk = header.HasDisk ? DiskFieldOf(header.Disk) : std::string();
  const std::size_t length = kMinHeaderLength + header.Charset.size() + header.Root.size() +
                             (header.Roots.empty() ? 0 : kFieldFrame + roots.size()) +
                             (header.HasDisk ? kFieldFrame + disk.size() : 0) +
                             UserFieldLength(header.User);
  assert(length <= kMaxHeaderLength);
  std::string out(reinterpret_cast<const char*>(kMagic), kMagicSize);
  PutU16(out, header.Version);
  PutU16(out, 0);
  PutU32(out, static_cast<std::uint32_t>(length));
  PutU64(out, header.BoundLength);
  out.append(reinterpret_cast<const char*>(header.BoundHash.data()), kHashSize);
  PutU64(out, header.EntryCount);
  PutU64(out, header.BlocksLength);
  out += static_cast<char>(header.Charset.size());
  out += header.Charset;
  PutU32(out, static_cast<std::uint32_t>(header.Root.size()));
  out += header.Root;
  // A header of one root is as this version's first files were: no later field.
  if (!header.Roots.empty()) {
    out += static_cast<char>(kFieldRoots);
    PutU32(out, static_cast<std::uint32_t>(roots.size()));
    out += roots;
  }
  if (header.HasDisk) {
    out += static_cast<char>(kFieldDisk);
    PutU32(out, static_cast<std::uint32_t>(disk.size()));
    out += disk;
  }
  if (!IsEmptyUserFacts(header.User)) {
    const std::string user = UserFieldOf(header.User);
    out += static_cast<char>(kFieldUser);
    PutU32(out, static_cast<std::uint32_t>(user.size()));
    out += user;
  }
  PutU32(out, Crc32(0, out.data(), out.size()));
  assert(out.size() == length);
  return out;
}

// The magic first, since a foreign file is told as such; then the check, so that a damaged
// version number is told as damage rather than as a newer version. Every version keeps the
// first 16 bytes and the check at H - 4 as they are here.
std::string DecodeExtensionHeader(const unsigned char* bytes, std::size_t size,
                                  TExtensionHeader& header) {
  if (size < kMagicSize || std::memcmp(bytes, kMagic, kMagicSize) != 0) {
    return Translated("not an extension of a catalogue");
  }
  if (size < kBoundLengthOffset) return Translated(kCutShort);
  const std::uint64_t length = GetU32(bytes + kHeaderLengthOffset);
  if (length < kMinHeaderLength || length > kMaxHeaderLength) return Translated(kDamaged);
  if (size < length) return Translated(kCutShort);
  const std::size_t checked = static_cast<std::size_t>(length) - kCheckSize;
  if (Crc32(0, bytes, checked) != GetU32(bytes + checked)) return Translated(kDamaged);
  header.Version = static_cast<std::uint16_t>(GetLittleEndian(bytes + kVersionOffset, 2));
  if (header.Version == 0) return Translated(kDamaged);
  if (header.Version > kExtensionVersion || GetLittleEndian(bytes + kFlagsOffset, 2) != 0) {
    return Message("the extension is of a newer version (%s) than this program reads (%s)",
                   {std::to_string(header.Version), std::to_string(kExtensionVersion)});
  }
  header.BoundLength = GetLittleEndian(bytes + kBoundLengthOffset, 8);
  std::memcpy(header.BoundHash.data(), bytes + kBoundHashOffset, kHashSize);
  header.EntryCount = GetLittleEndian(bytes + kEntryCountOffset, 8);
  header.BlocksLength = GetLittleEndian(bytes + kBlocksLengthOffset, 8);
  std::size_t pos = kCharsetOffset;
  const std::size_t charset = bytes[pos++];
  if (pos + charset + 4 > checked) return Translated(kDamaged);
  header.Charset.assign(reinterpret_cast<const char*>(bytes + pos), charset);
  pos += charset;
  const std::uint64_t root = GetU32(bytes + pos);
  pos += 4;
  if (root > checked - pos) return Translated(kDamaged);
  header.Root.assign(reinterpret_cast<const char*>(bytes + pos), static_cast<std::size_t>(root));
  pos += static_cast<std::size_t>(root);
  header.Roots.clear();
  header.HasDisk = false;
  header.Disk = TDiskFacts();
  header.User = TUserFacts();
  // The bytes up to the check are later fields, each framed: those of kinds this version does
  // not know are skipped, and so are bytes that frame no field, as the first files' readers
  // skipped them all.
  while (checked - pos >= kFieldFrame) {
    const unsigned char kind = bytes[pos];
    const std::uint64_t field = GetU32(bytes + pos + 1);
    if (field > checked - pos - kFieldFrame) break;
    pos += kFieldFrame;
    const std::size_t end = pos + static_cast<std::size_t>(field);
    if (kind == kFieldRoots) {
      while (pos < end) {
        if (end - pos < 4) return Translated(kDamaged);
        const std::uint64_t each = GetU32(bytes + pos);
        pos += 4;
        if (each > end - pos) return Translated(kDamaged);
        header.Roots.emplace_back(reinterpret_cast<const char*>(bytes + pos),
                                  static_cast<std::size_t>(each));
        pos += static_cast<std::size_t>(each);
      }
    } else if (kind == kFieldDisk) {
      if (!DecodeDiskField(bytes + pos, end - pos, header.Disk)) return Translated(kDamaged);
      header.HasDisk = true;
    } else if (kind == kFieldUser) {
      if (!DecodeUserField(bytes + pos, end - pos, header.User)) return Translated(kDamaged);
    }
    pos = end;
  }
  return "";
}

void EncodeExtensionEntry(TEntryCoding& coding, const TExtensionEntry& entry, std::string& out) {
  assert(entry.Path.size() <= kMaxPathLength);
  assert(!entry.HasNanoseconds || entry.Nanoseconds < kNanosecondsPerSecond);
  unsigned flags = 0;
  if (entry.HasRecord) flags |= kFlagRecord;
  if (entry.Utf8Name) flags |= kFlagUtf8;
  if (entry.HasNanoseconds) flags |= kFlagNanoseconds;
  if (entry.Root != 0) flags |= kFlagLater;
  // The fields before the path's rest and after it are put in two small buffers and appended
  // whole: a scan codes an entry a file.
  char head[4 * kMaxVarint + 8];
  char* at = PutVarintAt(head, flags);
  if (entry.HasRecord) {
    assert(entry.Record > coding.Record);
    at = PutVarintAt(at, entry.Record - coding.Record);
    for (int shift = 0; shift < 64; shift += 8) {
      *at++ = static_cast<char>((entry.RecordCheck >> shift) & 0xFF);
    }
    coding.Record = entry.Record;
  }
  const std::string& previous = coding.Path;
  std::size_t shared = 0;
  const std::size_t most = std::min(previous.size(), entry.Path.size());
  while (shared < most && previous[shared] == entry.Path[shared]) ++shared;
  at = PutVarintAt(at, shared);
  at = PutVarintAt(at, entry.Path.size() - shared);
  out.append(head, static_cast<std::size_t>(at - head));
  out.append(entry.Path, shared, std::string::npos);
  char tail[5 * kMaxVarint];
  at = PutVarintAt(tail, entry.Size);
  at = PutVarintAt(at, Zigzag(entry.Seconds));
  if (entry.HasNanoseconds) at = PutVarintAt(at, entry.Nanoseconds);
  if (entry.Root != 0) {
    char root[kMaxVarint];
    const char* end = PutVarintAt(root, entry.Root);
    at = PutVarintAt(at, static_cast<std::uint64_t>(end - root));
    at = std::copy(static_cast<const char*>(root), end, at);
  }
  out.append(tail, static_cast<std::size_t>(at - tail));
  coding.Path = entry.Path;
}

namespace {

// GetVarint, a number below 128 (as nearly every field of an entry is but its check) read here
// inline: a listing reads six a file.
inline bool GetShortVarint(const unsigned char* bytes, std::size_t size, std::size_t& pos,
                           std::uint64_t& value) {
  if (pos < size && bytes[pos] < 0x80) {
    value = bytes[pos++];
    return true;
  }
  // A longer one where its ten bytes at most are all there, as nearly always (a size, a time):
  // the bounds checked once. The same rules as GetVarint's.
  if (size - pos < 10 || pos > size) return GetVarint(bytes, size, pos, value);
  std::uint64_t got = bytes[pos] & 0x7Fu;
  for (std::size_t at = pos + 1, shift = 7; shift < 64; ++at, shift += 7) {
    const unsigned char byte = bytes[at];
    if (shift == 63 && byte > 1) return false;  // beyond 64 bits
    got |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) {
      if (byte == 0) return false;  // not the shortest form
      value = got;
      pos = at + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

// Strict as GetVarint: the longest shared beginning only, so that an entry has one spelling.
bool DecodeExtensionEntry(TEntryCoding& coding, const unsigned char* bytes, std::size_t size,
                          std::size_t& pos, TExtensionEntry& entry) {
  std::uint64_t flags = 0;
  if (!GetShortVarint(bytes, size, pos, flags) || (flags & ~std::uint64_t{kKnownFlags}) != 0) {
    return false;
  }
  entry.HasRecord = (flags & kFlagRecord) != 0;
  entry.Utf8Name = (flags & kFlagUtf8) != 0;
  entry.HasNanoseconds = (flags & kFlagNanoseconds) != 0;
  entry.Record = 0;
  entry.RecordCheck = 0;
  if (entry.HasRecord) {
    std::uint64_t delta = 0;
    if (!GetShortVarint(bytes, size, pos, delta) || delta == 0) return false;
    if (delta > std::numeric_limits<std::uint64_t>::max() - coding.Record) return false;
    if (size - pos < 8) return false;
    entry.Record = coding.Record + delta;
    entry.RecordCheck = GetLittleEndian(bytes + pos, 8);
    pos += 8;
    coding.Record = entry.Record;
  }
  std::uint64_t shared = 0;
  std::uint64_t rest = 0;
  if (!GetShortVarint(bytes, size, pos, shared) || shared > coding.Path.size()) return false;
  if (!GetShortVarint(bytes, size, pos, rest) || rest > size - pos) return false;
  if (rest > kMaxPathLength - shared) return false;
  const unsigned char* suffix = bytes + pos;
  if (rest > 0 && shared < coding.Path.size() &&
      static_cast<unsigned char>(coding.Path[shared]) == suffix[0]) {
    return false;
  }
  coding.Path.resize(static_cast<std::size_t>(shared));
  coding.Path.append(reinterpret_cast<const char*>(suffix), static_cast<std::size_t>(rest));
  pos += static_cast<std::size_t>(rest);
  entry.Path = coding.Path;
  std::uint64_t seconds = 0;
  if (!GetShortVarint(bytes, size, pos, entry.Size) || !GetShortVarint(bytes, size, pos, seconds)) {
    return false;
  }
  entry.Seconds = Unzigzag(seconds);
  entry.Nanoseconds = 0;
  if (entry.HasNanoseconds) {
    std::uint64_t nanoseconds = 0;
    if (!GetShortVarint(bytes, size, pos, nanoseconds) || nanoseconds >= kNanosecondsPerSecond) {
      return false;
    }
    entry.Nanoseconds = static_cast<std::uint32_t>(nanoseconds);
  }
  entry.Root = 0;
  if ((flags & kFlagLater) != 0) {
    std::uint64_t later = 0;
    if (!GetShortVarint(bytes, size, pos, later) || later > size - pos) return false;
    const std::size_t end = pos + static_cast<std::size_t>(later);
    // Its first field, the root, where there is one; what follows is later versions'.
    std::uint64_t root = 0;
    if (later != 0 && (!GetVarint(bytes, end, pos, root) || root > UINT32_MAX)) return false;
    entry.Root = static_cast<std::uint32_t>(root);
    pos = end;
  }
  return true;
}

namespace {

// Writes the block being filled, if any: its length, its entries and the check of every block
// byte so far.
void WriteBlock(TExtensionWriter& writer, bool last) {
  if (writer.Payload.empty() && !last) return;
  std::string block;
  block.reserve(writer.Payload.size() + kBlockFrame);
  PutU32(block, static_cast<std::uint32_t>(writer.Payload.size()));
  block += writer.Payload;
  writer.Crc = Crc32(writer.Crc, block.data(), block.size());
  PutU32(block, writer.Crc);
  writer.Crc = Crc32(writer.Crc, block.data() + block.size() - kCheckSize, kCheckSize);
  WriteFileAt(writer.Replacement.Fd, block.data(), block.size(), writer.Offset);
  writer.Offset += block.size();
  writer.Header.BlocksLength += block.size();
  writer.Payload.clear();
}

void WriteHeader(TExtensionWriter& writer) {
  const std::string bytes = EncodeExtensionHeader(writer.Header);
  assert(bytes.size() == writer.HeaderLength || writer.HeaderLength == 0);
  WriteFileAt(writer.Replacement.Fd, bytes.data(), bytes.size(), 0);
  writer.HeaderLength = bytes.size();
}

}  // namespace

void BeginExtension(TExtensionWriter& writer, const TPath& path, int like,
                    const TExtensionHeader& header) {
  writer.Header = header;
  writer.Header.Version = kExtensionVersion;
  writer.Header.EntryCount = 0;
  writer.Header.BlocksLength = 0;
  writer.Coding = TEntryCoding{};
  writer.Payload.clear();
  writer.Crc = 0;
  writer.HeaderLength = 0;
  BeginReplacement(writer.Replacement, path, like);
  // The header's length does not change with its counts, which are of fixed width.
  WriteHeader(writer);
  writer.Offset = writer.HeaderLength;
}

// The entry is coded straight onto the block's payload; where that takes the block past its
// target, the entry is taken off again and begins the next block.
void AddExtensionEntry(TExtensionWriter& writer, const TExtensionEntry& entry) {
  const std::size_t before = writer.Payload.size();
  EncodeExtensionEntry(writer.Coding, entry, writer.Payload);
  if (before != 0 && writer.Payload.size() > kBlockTarget) {
    std::string bytes(writer.Payload, before);
    writer.Payload.resize(before);
    WriteBlock(writer, false);
    writer.Payload = std::move(bytes);
  }
  ++writer.Header.EntryCount;
}

void EndExtension(TExtensionWriter& writer) {
  WriteBlock(writer, false);
  WriteBlock(writer, true);
  WriteHeader(writer);
}

void CommitExtension(TExtensionWriter& writer) {
  EndExtension(writer);
  CommitReplacement(writer.Replacement, false);
}

void OpenExtension(TExtensionReader& reader, int fd, const std::string& shown) {
  reader.Fd = fd;
  reader.Shown = shown;
  reader.Block.clear();
  reader.Position = 0;
  reader.Crc = 0;
  reader.Given = 0;
  reader.Ended = false;
  reader.Coding = TEntryCoding{};
  unsigned char start[kBoundLengthOffset];
  const std::size_t got = ReadFileAt(fd, start, sizeof start, 0);
  std::size_t length = got;
  if (got == sizeof start) {
    const std::uint64_t said = GetU32(start + kHeaderLengthOffset);
    // A length out of bounds is left to the decoder to say; only a sound one is read.
    if (said >= kMinHeaderLength && said <= kMaxHeaderLength) length = said;
  }
  std::vector<unsigned char> bytes(start, start + got);
  bytes.resize(std::max(length, got));
  if (length > got) {
    bytes.resize(got + ReadFileAt(fd, bytes.data() + got, length - got, got));
  }
  const std::string failure = DecodeExtensionHeader(bytes.data(), bytes.size(), reader.Header);
  if (!failure.empty()) throw FileError(EInOutError(kErrBadExtension, failure), shown);
  reader.Offset = GetU32(bytes.data() + kHeaderLengthOffset);
  const std::uint64_t size = FileSize(fd);
  const std::uint64_t blocks = reader.Header.BlocksLength;
  if (blocks < kBlockFrame || blocks > std::numeric_limits<std::uint64_t>::max() - reader.Offset) {
    RaiseBadExtension(shown, kDamaged);
  }
  reader.End = reader.Offset + blocks;
  if (size < reader.End) RaiseBadExtension(shown, kCutShort);
  if (size > reader.End) RaiseBadExtension(shown, kDamaged);
}

namespace {

// Reads the next block and checks it; false when it was the end block.
bool ReadBlock(TExtensionReader& reader) {
  unsigned char frame[4];
  if (reader.End - reader.Offset < kBlockFrame) RaiseBadExtension(reader.Shown, kDamaged);
  ReadWhole(reader, frame, 4, reader.Offset);
  const std::uint32_t payload = GetU32(frame);
  if (payload > kMaxBlockPayload || payload > reader.End - reader.Offset - kBlockFrame) {
    RaiseBadExtension(reader.Shown, kDamaged);
  }
  reader.Block.resize(payload + kCheckSize);
  ReadWhole(reader, reader.Block.data(), reader.Block.size(), reader.Offset + 4);
  reader.Crc = Crc32(reader.Crc, frame, 4);
  reader.Crc = Crc32(reader.Crc, reader.Block.data(), payload);
  if (reader.Crc != GetU32(reader.Block.data() + payload)) {
    RaiseBadExtension(reader.Shown, kDamaged);
  }
  reader.Crc = Crc32(reader.Crc, reader.Block.data() + payload, kCheckSize);
  reader.Block.resize(payload);
  reader.Position = 0;
  reader.Offset += payload + kBlockFrame;
  if (payload != 0) return true;
  if (reader.Offset != reader.End || reader.Given != reader.Header.EntryCount) {
    RaiseBadExtension(reader.Shown, kDamaged);
  }
  reader.Ended = true;
  return false;
}

}  // namespace

bool ReadExtensionEntry(TExtensionReader& reader, TExtensionEntry& entry) {
  if (reader.Position == reader.Block.size()) {
    if (reader.Ended || !ReadBlock(reader)) return false;
  }
  if (reader.Given == reader.Header.EntryCount ||
      !DecodeExtensionEntry(reader.Coding, reader.Block.data(), reader.Block.size(),
                            reader.Position, entry) ||
      entry.Root > reader.Header.Roots.size()) {
    RaiseBadExtension(reader.Shown, kDamaged);
  }
  ++reader.Given;
  return true;
}

void HashOf(const void* data, std::size_t size, THash& hash) {
  THasher hasher;
  BeginHash(hasher);
  AddToHash(hasher, data, size);
  EndHash(hasher, hash);
}

bool IsBound(const TExtensionHeader& header, const unsigned char* bytes, std::uint64_t length) {
  if (length < header.BoundLength) return false;
  THash hash;
  HashOf(bytes, static_cast<std::size_t>(header.BoundLength), hash);
  return hash == header.BoundHash;
}

bool IsBoundToFile(const TExtensionHeader& header, int fd) {
  THash hash;
  return FileSize(fd) >= header.BoundLength && HashFilePrefix(fd, header.BoundLength, hash) &&
         hash == header.BoundHash;
}

bool RecordCheckMatches(const TExtensionEntry& entry, const unsigned char* records,
                        std::uint64_t count) {
  return entry.HasRecord && entry.Record >= 1 && entry.Record <= count &&
         RecordCheck(records + (entry.Record - 1) * kRecordSize) == entry.RecordCheck;
}

namespace {

// The records and the entries of one check, out of step.
struct TCheckGroup {
  std::vector<std::uint64_t> Records;  // numbers from 1, increasing
  std::uint64_t Entries = 0;
  std::size_t Next = 0;  // the record the next entry of the group takes
};

void Reattach(const unsigned char* records, std::uint64_t count,
              const std::vector<TExtensionEntry>& entries, TAttachment& attachment) {
  std::unordered_map<std::uint64_t, TCheckGroup> groups;
  for (const TExtensionEntry& entry : entries) {
    if (entry.HasRecord) ++groups[entry.RecordCheck].Entries;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto group = groups.find(RecordCheck(records + i * kRecordSize));
    if (group != groups.end()) group->second.Records.push_back(i + 1);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].HasRecord) continue;
    TCheckGroup& group = groups[entries[i].RecordCheck];
    // Counts that differ leave no way to tell which record lost or gained its entry.
    if (group.Records.size() == group.Entries) {
      attachment.RecordOf[i] = group.Records[group.Next++];
    } else {
      ++attachment.Unplaced;
    }
  }
}

}  // namespace

void AttachEntries(bool bound, const unsigned char* records, std::uint64_t count,
                   const std::vector<TExtensionEntry>& entries, TAttachment& attachment) {
  attachment.RecordOf.assign(entries.size(), 0);
  attachment.Unplaced = 0;
  attachment.InStep = bound;
  for (std::size_t i = 0; i < entries.size() && attachment.InStep; ++i) {
    if (!entries[i].HasRecord) continue;
    if (RecordCheckMatches(entries[i], records, count)) {
      attachment.RecordOf[i] = entries[i].Record;
    } else {
      attachment.InStep = false;
    }
  }
  if (attachment.InStep) return;
  attachment.RecordOf.assign(entries.size(), 0);
  Reattach(records, count, entries, attachment);
}
