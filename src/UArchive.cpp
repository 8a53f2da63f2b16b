#include "UArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "UCharset.h"
#include "UFileSystem.h"
#include "ULibrary.h"
#include "UMessages.h"

namespace {

// The calls scan makes of libarchive. The library is loaded only when a scan first meets a file
// to read as an archive: it brings libxml2 and ICU, which would slow every start of the program.
#define VESTILON_ARCHIVE_CALLS(X)         \
  X(archive_read_new)                     \
  X(archive_read_free)                    \
  X(archive_read_support_format_iso9660)  \
  X(archive_read_support_format_zip)      \
  X(archive_read_support_format_tar)      \
  X(archive_read_support_format_gnutar)   \
  X(archive_read_support_format_7zip)     \
  X(archive_read_support_format_cpio)     \
  X(archive_read_support_filter_gzip)     \
  X(archive_read_support_filter_bzip2)    \
  X(archive_read_support_filter_xz)       \
  X(archive_read_support_filter_lzma)     \
  X(archive_read_support_filter_zstd)     \
  X(archive_read_support_filter_compress) \
  X(archive_read_support_format_raw)      \
  X(archive_read_open_filename)           \
  X(archive_read_next_header)             \
  X(archive_read_data_block)              \
  X(archive_errno)                        \
  X(archive_error_string)                 \
  X(archive_format)                       \
  X(archive_filter_code)                  \
  X(archive_filter_bytes)                 \
  X(archive_entry_pathname)               \
  X(archive_entry_pathname_w)             \
  X(archive_entry_hardlink)               \
  X(archive_entry_hardlink_w)             \
  X(archive_entry_nlink)                  \
  X(archive_entry_filetype)               \
  X(archive_entry_mtime_is_set)           \
  X(archive_entry_mtime)                  \
  X(archive_entry_mtime_nsec)             \
  X(archive_entry_birthtime_is_set)       \
  X(archive_entry_birthtime)              \
  X(archive_entry_size)                   \
  X(archive_entry_size_is_set)

struct TLibArchive {
  VESTILON_ARCHIVE_CALLS(VESTILON_POINTER)
};

// The library, loaded at the first call; nullptr when it is not installed.
const TLibArchive* Library() {
  static const TLibArchive* const loaded =
      VESTILON_LOADER(TLibArchive, VESTILON_ARCHIVE_CALLS, VESTILON_LIBARCHIVE_SONAME)();
  return loaded;
}

const TLibArchive& Lib() { return *Library(); }

// libarchive spells the names an archive keeps in Unicode (Joliet, 7z, a zip's flagged names,
// pax) in the locale's charset, and in the C locale it can spell none of them. It works under a
// UTF-8 locale of its own instead, so that those names reach scan whole whatever the user's
// locale is; names an archive keeps as bytes (tar, cpio, Rock Ridge, a zip's other names) pass
// as they stand. Only the character type is changed: its messages stay in the user's language.
locale_t ArchiveLocale() {
  static const locale_t utf8 = [] {
    const std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8") return locale_t{};  // the user's own spells every name already
    for (const char* name : {"C.UTF-8", "C.utf8"}) {
      const locale_t base = duplocale(LC_GLOBAL_LOCALE);
      if (base == locale_t{}) return locale_t{};
      const locale_t made = newlocale(LC_CTYPE_MASK, name, base);
      if (made != locale_t{}) return made;
      freelocale(base);
    }
    return locale_t{};  // none: the user's own, whose charset spells what it can
  }();
  return utf8;
}

// The archive locale, from construction to destruction, for this thread only.
struct TInArchiveLocale {
  TInArchiveLocale() {
    if (ArchiveLocale() != locale_t{}) Was = uselocale(ArchiveLocale());
  }
  ~TInArchiveLocale() {
    if (Was != locale_t{}) uselocale(Was);
  }
  TInArchiveLocale(const TInArchiveLocale&) = delete;
  TInArchiveLocale& operator=(const TInArchiveLocale&) = delete;
  locale_t Was{};
};

// The formats and decompressors scan reads; each of them is the library's own code.
bool SupportFormats(archive* handle) {
  const TLibArchive& lib = Lib();
  int (*const kSupports[])(archive*) = {
      lib.archive_read_support_format_iso9660, lib.archive_read_support_format_zip,
      lib.archive_read_support_format_tar,     lib.archive_read_support_format_gnutar,
      lib.archive_read_support_format_7zip,    lib.archive_read_support_format_cpio,
      lib.archive_read_support_filter_gzip,    lib.archive_read_support_filter_bzip2,
      lib.archive_read_support_filter_xz,      lib.archive_read_support_filter_lzma,
      lib.archive_read_support_filter_zstd,    lib.archive_read_support_filter_compress};
  for (const auto support : kSupports) {
    // ARCHIVE_WARN: the library would run an outside program for it, which scan never does.
    if (support(handle) != ARCHIVE_OK) return false;
  }
  return true;
}

// zlib's calls, loaded with libarchive's, which needs it too: a gzip stream's CRC and length
// are checked by zlib, since libarchive's reader checks neither.
#define VESTILON_ZLIB_CALLS(X) \
  X(zlibVersion)               \
  X(inflateInit2_)             \
  X(inflate)                   \
  X(inflateReset)              \
  X(inflateEnd)

struct TZlib {
  VESTILON_ZLIB_CALLS(VESTILON_POINTER)
};

// zlib, loaded at the first call; nullptr when it is not installed.
const TZlib* Zlib() {
  static const TZlib* const loaded =
      VESTILON_LOADER(TZlib, VESTILON_ZLIB_CALLS, VESTILON_ZLIB_SONAME)();
  return loaded;
}

// The library's reason; its errno where it gives no text (-1, its "miscellaneous", is no errno).
std::string ErrorOf(archive* handle) {
  const char* text = Lib().archive_error_string(handle);
  if (text != nullptr && *text != 0) return text;
  const int error = Lib().archive_errno(handle);
  return error > 0 ? std::strerror(error) : Translated("the image or archive is damaged");
}

// A warning that a name or owner cannot be spelt in the locale: the member is whole, and its
// name is taken in UTF-8 or Unicode, which the scan converts itself.
bool IsNameWarning(archive* handle) {
  const char* text = Lib().archive_error_string(handle);
  if (text == nullptr) return false;
  const std::string_view said = text;
  return said.find(" be converted ") != std::string_view::npos ||
         said.find("Can't translate ") != std::string_view::npos;
}

// Where the format stands in the stream it reads (after decompression).
std::int64_t Position(archive* handle) { return Lib().archive_filter_bytes(handle, 0); }

bool IsTar(archive* handle) {
  return (Lib().archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
}

bool IsCpio(archive* handle) {
  return (Lib().archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_CPIO;
}

bool IsCompressed(archive* handle) {
  return Lib().archive_filter_code(handle, 0) != ARCHIVE_FILTER_NONE;
}

// A second reader of the file as one stream: its bytes as they are, or decompressed by every
// filter but gzip's, whose check is zlib's.
bool OpenStream(TArchive& stream, const TPath& file, bool decompress, std::string& error) {
  const TLibArchive& lib = Lib();
  stream.Handle = lib.archive_read_new();
  if (stream.Handle == nullptr) {
    error = std::strerror(ENOMEM);
    return false;
  }
  int (*const kSupports[])(archive*) = {
      lib.archive_read_support_format_raw,  lib.archive_read_support_filter_bzip2,
      lib.archive_read_support_filter_xz,   lib.archive_read_support_filter_lzma,
      lib.archive_read_support_filter_zstd, lib.archive_read_support_filter_compress};
  for (std::size_t i = 0; i < (decompress ? std::size(kSupports) : 1); ++i) {
    if (kSupports[i](stream.Handle) != ARCHIVE_OK) {
      error = ErrorOf(stream.Handle);
      return false;
    }
  }
  archive_entry* entry = nullptr;
  if (lib.archive_read_open_filename(stream.Handle, file.Os.c_str(), 65536) != ARCHIVE_OK ||
      lib.archive_read_next_header(stream.Handle, &entry) != ARCHIVE_OK) {
    error = ErrorOf(stream.Handle);
    return false;
  }
  return true;
}

// Reads the stream to its end, handing each block to `take`; false, with the reason, when the
// library fails it or `take` refuses a block.
template <typename Take>
bool ReadStream(TArchive& stream, std::string& error, Take take) {
  for (;;) {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = Lib().archive_read_data_block(stream.Handle, &data, &size, &offset);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK) {
      error = ErrorOf(stream.Handle);
      return false;
    }
    if (!take(static_cast<const unsigned char*>(data), size, error)) return false;
  }
}

// A file of zeros is what tar writes for an archive of no member; any other file of zeros (a
// blank disk, an image whose start was never written) is no archive. Told apart by the name a
// tar is given and the one record (10240 bytes) tar writes.
bool IsEmptyTarFile(const TPath& file) {
  constexpr std::uint64_t kRecord = 10240;
  const std::string& name = file.Os;
  if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".tar") != 0) return false;
  TArchive stream;
  std::string error;
  std::uint64_t total = 0;
  return OpenStream(stream, file, false, error) &&
         ReadStream(stream, error,
                    [&](const unsigned char* data, std::size_t size, std::string&) {
                      total += size;
                      return total <= kRecord &&
                             std::all_of(data, data + size, [](unsigned char b) { return b == 0; });
                    }) &&
         total % 512 == 0;
}

// Inflates the gzip members of the stream, zero bytes after the last allowed; zlib checks each
// member's CRC and length.
struct TGzipCheck {
  z_stream Stream{};
  bool Started = false;
  bool BetweenMembers = false;  // after a member's end: another member, or zeros to the end
  bool Zeros = false;
  unsigned char Out[65536];
};

bool InflateBlock(TGzipCheck& check, const unsigned char* data, std::size_t size,
                  std::string& error) {
  const TZlib& zlib = *Zlib();
  check.Stream.next_in = const_cast<unsigned char*>(data);
  check.Stream.avail_in = static_cast<uInt>(size);
  while (check.Stream.avail_in > 0) {
    if (check.BetweenMembers) {
      const unsigned char next = *check.Stream.next_in;
      if (next == 0 || check.Zeros) {
        check.Zeros = true;
        if (next != 0) {
          error = Translated("data after the end of the compressed stream");
          return false;
        }
        ++check.Stream.next_in;
        --check.Stream.avail_in;
        continue;
      }
      zlib.inflateReset(&check.Stream);
      check.BetweenMembers = false;
    }
    check.Stream.next_out = check.Out;
    check.Stream.avail_out = sizeof check.Out;
    const int status = zlib.inflate(&check.Stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      check.BetweenMembers = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      error = check.Stream.msg != nullptr ? check.Stream.msg : "zlib";
      return false;
    }
  }
  return true;
}

bool CheckGzip(const TPath& file, std::string& error) {
  if (Zlib() == nullptr) return true;  // without zlib, libarchive's own checks are all there is
  TGzipCheck check;
  const TZlib& zlib = *Zlib();
  if (zlib.inflateInit2_(&check.Stream, 15 + 16, zlib.zlibVersion(),
                         static_cast<int>(sizeof check.Stream)) != Z_OK) {
    error = std::strerror(ENOMEM);
    return false;
  }
  TArchive stream;
  const bool read =
      OpenStream(stream, file, false, error) &&
      ReadStream(stream, error, [&](const unsigned char* data, std::size_t size, std::string& why) {
        return InflateBlock(check, data, size, why);
      });
  zlib.inflateEnd(&check.Stream);
  if (read && !check.BetweenMembers) error = Translated("the compressed data is cut short");
  return read && check.BetweenMembers;
}

// The compressed stream read to its end, where the format stopped at its end marker: its check
// (gzip's CRC and length by zlib, xz's, bzip2's and zstd's by their libraries) and its end.
bool CheckStream(const TArchive& archive, std::string& error) {
  if (!IsCompressed(archive.Handle)) return true;
  if (Lib().archive_filter_code(archive.Handle, 0) == ARCHIVE_FILTER_GZIP) {
    return CheckGzip(archive.File, error);
  }
  TArchive stream;
  return OpenStream(stream, archive.File, true, error) &&
         ReadStream(stream, error,
                    [](const unsigned char*, std::size_t, std::string&) { return true; });
}

bool IsZip(archive* handle) {
  return (Lib().archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

// A zip's bytes, for the check of its central directory against its local headers.
struct TZipFile {
  TFdGuard File;
  std::uint64_t Size = 0;
  std::string Window;  // the bytes at WindowAt, read ahead for the headers that follow
  std::uint64_t WindowAt = 0;
};

constexpr std::uint32_t kZipLimit32 = 0xFFFFFFFF;  // a field whose value is in the Zip64 extra

std::uint64_t LittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The `size` bytes at `offset` into `bytes`: false when the file ends before them, with the
// reason in `error` when the read failed.
bool ReadZipBytes(const TZipFile& zip, std::uint64_t offset, std::size_t size, std::string& bytes,
                  std::string& error) {
  if (offset > zip.Size || size > zip.Size - offset) return false;
  bytes.resize(size);
  std::size_t done = 0;
  if (const int failed = TryReadFileAt(zip.File.Fd, bytes.data(), size, offset, done)) {
    error = std::strerror(failed);
    return false;
  }
  return done == size;
}

// The `size` bytes at `offset`, through the window, which reads 4 KiB ahead: the local headers
// are met in the file's order, many in one read where members are small, and little of each
// member's data is read where they are large.
const unsigned char* ZipBytesAt(TZipFile& zip, std::uint64_t offset, std::size_t size,
                                std::string& error) {
  if (offset < zip.WindowAt || offset - zip.WindowAt + size > zip.Window.size()) {
    const std::size_t ahead = std::max<std::size_t>(size, 4096);
    zip.WindowAt = offset;
    if (offset > zip.Size) return nullptr;
    if (!ReadZipBytes(zip, offset, std::min<std::uint64_t>(ahead, zip.Size - offset), zip.Window,
                      error) ||
        zip.Window.size() < size) {
      zip.Window.clear();
      return nullptr;
    }
  }
  return reinterpret_cast<const unsigned char*>(zip.Window.data()) + (offset - zip.WindowAt);
}

}  // namespace

// A member as the central directory lists it: what its local header must repeat, and how its
// name is spelt.
struct TZipEntry {
  std::string Name;
  unsigned Method = 0;
  std::uint64_t Packed = 0;  // its data's size in the zip
  std::uint64_t Offset = 0;  // of its local header in the file
  unsigned Host = 0;         // the system it was made on: "version made by"'s upper byte
  bool Utf8 = false;         // its name flagged as UTF-8 (general purpose bit 11)
};

struct TZipDirectory {
  std::uint64_t Count = 0;
  std::uint64_t Size = 0;
  std::uint64_t Start = 0;         // in the file: where the members' data must end
  std::uint64_t Shift = 0;         // of every offset the directory gives: the bytes before the zip
  std::vector<TZipEntry> Entries;  // in the order of their local headers, the members' order
};

namespace {

// The end of central directory record, the last in the file's last 64 KiB (a comment can be
// that long), with its Zip64 record where a locator stands before it: where the directory is
// and how many entries it holds. Those of a single disk only, as the library reads them.
bool FindZipEnd(TZipFile& zip, TZipDirectory& directory, std::string& error) {
  constexpr std::size_t kEnd = 22, kLocator = 20, kEnd64 = 56;
  const std::uint64_t tail = std::min<std::uint64_t>(zip.Size, kEnd + 0xFFFF + kLocator);
  std::string bytes;
  if (!ReadZipBytes(zip, zip.Size - tail, tail, bytes, error)) return false;
  const std::size_t at =
      bytes.size() < kEnd ? std::string::npos : bytes.rfind("PK\x05\x06", bytes.size() - kEnd, 4);
  if (at == std::string::npos) return false;
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  std::uint64_t end_at = zip.Size - tail + at;
  directory.Count = LittleEndian(end + 10, 2);
  directory.Size = LittleEndian(end + 12, 4);
  std::uint64_t offset = LittleEndian(end + 16, 4);
  bool one_disk = LittleEndian(end + 4, 4) == 0 && LittleEndian(end + 8, 2) == directory.Count;
  if (at >= kLocator && bytes.compare(at - kLocator, 4, "PK\x06\x07", 4) == 0) {
    const auto* locator = end - kLocator;
    std::string record;
    end_at = LittleEndian(locator + 8, 8);
    if (!ReadZipBytes(zip, end_at, kEnd64, record, error)) return false;
    const auto* end64 = reinterpret_cast<const unsigned char*>(record.data());
    if (record.compare(0, 4, "PK\x06\x06", 4) != 0) return false;
    directory.Count = LittleEndian(end64 + 32, 8);
    directory.Size = LittleEndian(end64 + 40, 8);
    offset = LittleEndian(end64 + 48, 8);
    one_disk = LittleEndian(locator + 4, 4) == 0 && LittleEndian(end64 + 16, 8) == 0 &&
               LittleEndian(end64 + 24, 8) == directory.Count;
  }
  // The directory ends where its end record begins; a zip after other bytes (a self-extracting
  // program) gives its offsets from its own start, as the library allows.
  if (!one_disk || directory.Size > end_at || end_at - directory.Size < offset) return false;
  directory.Start = end_at - directory.Size;
  directory.Shift = directory.Start - offset;
  return true;
}

// The compressed size and local header offset of a central directory entry, from its Zip64
// extra field where the entry's own fields are full: they come there in the order size, packed
// size, offset, each only where its own field is full.
bool ReadZip64Extra(std::string_view extra, std::uint64_t size, TZipEntry& entry) {
  while (extra.size() >= 4) {
    const auto* field = reinterpret_cast<const unsigned char*>(extra.data());
    const std::size_t length = LittleEndian(field + 2, 2);
    if (length > extra.size() - 4) return false;
    if (LittleEndian(field, 2) == 0x0001) {
      std::size_t at = 4;
      for (std::uint64_t* value : {&size, &entry.Packed, &entry.Offset}) {
        if (*value != kZipLimit32) continue;
        if (at + 8 > 4 + length) return false;
        *value = LittleEndian(field + at, 8);
        at += 8;
      }
      return true;
    }
    extra.remove_prefix(4 + length);
  }
  return entry.Packed != kZipLimit32 && entry.Offset != kZipLimit32;
}

// The zip's file opened for its headers; false, with the reason, when it cannot be read.
bool OpenZipFile(const TPath& file, TZipFile& zip, std::string& error) {
  zip.File.Fd = TryOpenFile(file, O_RDONLY);
  const int failed = zip.File.Fd < 0 ? errno : TryFileSize(zip.File.Fd, zip.Size);
  if (failed != 0) error = std::strerror(failed);
  return failed == 0;
}

// Every entry of the central directory, which must fill it exactly, in the file's order.
bool ReadZipDirectory(TZipFile& zip, TZipDirectory& directory, std::string& error) {
  constexpr std::size_t kEntry = 46;
  std::string bytes;
  if (!FindZipEnd(zip, directory, error) ||
      !ReadZipBytes(zip, directory.Start, directory.Size, bytes, error)) {
    return false;
  }
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory.Count; ++i) {
    if (bytes.size() - at < kEntry || bytes.compare(at, 4, "PK\x01\x02", 4) != 0) return false;
    const auto* fields = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const std::size_t name = LittleEndian(fields + 28, 2), extra = LittleEndian(fields + 30, 2);
    const std::size_t length = kEntry + name + extra + LittleEndian(fields + 32, 2);
    if (bytes.size() - at < length) return false;
    TZipEntry entry;
    entry.Name = bytes.substr(at + kEntry, name);
    entry.Method = static_cast<unsigned>(LittleEndian(fields + 10, 2));
    entry.Packed = LittleEndian(fields + 20, 4);
    entry.Offset = LittleEndian(fields + 42, 4);
    entry.Host = fields[5];
    entry.Utf8 = (LittleEndian(fields + 8, 2) & 0x0800) != 0;
    if (!ReadZip64Extra(std::string_view(bytes).substr(at + kEntry + name, extra),
                        LittleEndian(fields + 24, 4), entry)) {
      return false;
    }
    directory.Entries.push_back(std::move(entry));
    at += length;
  }
  std::sort(directory.Entries.begin(), directory.Entries.end(),
            [](const TZipEntry& a, const TZipEntry& b) { return a.Offset < b.Offset; });
  return at == bytes.size();
}

// Whether a local header's extra fields hold a Zip64 one, which makes its data descriptor's
// sizes 8 bytes long.
bool HasZip64Extra(std::string_view extra) {
  while (extra.size() >= 4) {
    const auto* field = reinterpret_cast<const unsigned char*>(extra.data());
    if (LittleEndian(field, 2) == 0x0001) return true;
    extra.remove_prefix(std::min<std::size_t>(extra.size(), 4 + LittleEndian(field + 2, 2)));
  }
  return false;
}

constexpr const char* kNoLocalHeader =
    Marked("a member's local header is missing where the zip's central directory puts it");
constexpr const char* kOverlap =
    Marked("the zip's members overlap: a member's data runs into the next member");

// Where a member's data ends: after its packed size and, where its local header's flags say
// its CRC and sizes follow the data, that data descriptor (its signature is optional; its sizes
// are 8 bytes long where the header has a Zip64 field).
bool ZipMemberEnd(TZipFile& zip, const unsigned char* local, std::string_view extra,
                  std::uint64_t data, std::uint64_t& end, std::string& error) {
  end = data;
  if ((LittleEndian(local + 6, 2) & 0x0008) == 0) return true;
  const std::uint64_t sizes = HasZip64Extra(extra) ? 16 : 8;  // before the window moves on
  const unsigned char* signature = ZipBytesAt(zip, end, 4, error);
  if (!error.empty()) return false;
  if (signature != nullptr && std::memcmp(signature, "PK\x07\x08", 4) == 0) end += 4;
  end += 4 + sizes;
  return true;
}

// Each entry's local header, the one a reader of the members meets, in the file's order: at the
// place the directory gives, with the directory's name and method, and its data ending before
// the next member's header and the directory.
bool CheckLocalHeaders(TZipFile& zip, const TZipDirectory& directory, std::string& error) {
  constexpr std::size_t kLocal = 30;
  std::uint64_t free_from = 0;  // where the member before ended
  for (const TZipEntry& entry : directory.Entries) {
    const std::uint64_t at = entry.Offset + directory.Shift;
    const unsigned char* local = ZipBytesAt(zip, at, kLocal, error);
    if (local == nullptr || std::memcmp(local, "PK\x03\x04", 4) != 0) {
      if (error.empty()) error = Translated(kNoLocalHeader);
      return false;
    }
    if (at < free_from) {
      error = Translated(kOverlap);
      return false;
    }
    const unsigned method = static_cast<unsigned>(LittleEndian(local + 8, 2));
    const std::size_t name = LittleEndian(local + 26, 2), extra = LittleEndian(local + 28, 2);
    const unsigned char* bytes = ZipBytesAt(zip, at, kLocal + name + extra, error);
    if (bytes == nullptr) {
      if (error.empty()) error = Translated(kNoLocalHeader);
      return false;
    }
    const std::string_view fields(reinterpret_cast<const char*>(bytes) + kLocal, name + extra);
    if (fields.substr(0, name) != entry.Name) {
      error = Translated(
          "a member's local header names it otherwise than the zip's central "
          "directory");
      return false;
    }
    if (method != entry.Method) {
      error = Translated(
          "a member's local header gives another compression method than the "
          "zip's central directory");
      return false;
    }
    const std::uint64_t data = at + kLocal + name + extra;
    if (entry.Packed > zip.Size - std::min(zip.Size, data)) {
      error = Translated(kOverlap);  // into the directory, and past the end of the file
      return false;
    }
    if (!ZipMemberEnd(zip, bytes, fields.substr(name), data + entry.Packed, free_from, error)) {
      return false;
    }
  }
  if (free_from > directory.Start) {
    error = Translated(kOverlap);
    return false;
  }
  return true;
}

// A zip is whole when its central directory agrees with the members read: as many, and each
// local header as the directory gives it (which the library does not compare: it takes a
// member's name from its local header and reads the data where the directory puts it).
bool IsWholeZip(const TArchive& archive, std::string& error) {
  TZipFile zip;
  if (!OpenZipFile(archive.File, zip, error)) return false;
  TZipDirectory read;
  const TZipDirectory* directory = archive.ZipDirectory.get();  // read at the first member
  if (directory == nullptr) {
    if (!ReadZipDirectory(zip, read, error)) {
      if (error.empty()) error = Translated("the zip's central directory is missing or damaged");
      return false;
    }
    directory = &read;
  }
  if (!CheckLocalHeaders(zip, *directory, error)) return false;
  if (directory->Entries.size() != archive.Members) {
    const std::size_t listed = directory->Entries.size();
    error = PluralMessage("the zip's central directory lists %s member, but %s were read",
                          "the zip's central directory lists %s members, but %s were read", listed,
                          {std::to_string(listed), std::to_string(archive.Members)});
    return false;
  }
  return true;
}

// After the format's last member: a tar must end with its two zero blocks and a cpio with its
// trailer, either of which it stops at, where the library also stops quietly at the end of the
// file; then the compressed stream is checked to its end.
bool IsWholeEnd(const TArchive& archive, std::string& error) {
  const std::int64_t marker = Position(archive.Handle) - archive.EndOfMember;
  // A tar's member pads its data to 512 bytes; a cpio's header is at least 26 bytes.
  if ((IsTar(archive.Handle) && marker < 1024) || (IsCpio(archive.Handle) && marker < 26)) {
    error = Translated("the archive is cut short: its end marker is missing");
    return false;
  }
  if (IsZip(archive.Handle) && !IsWholeZip(archive, error)) return false;
  return CheckStream(archive, error);
}

// Reads the member's data to its end, which checks it where the format keeps a check (zip's and
// 7z's CRC); its size from the data where the header keeps none. The status of the first read
// that failed, else ARCHIVE_OK.
int ReadMemberData(archive* handle, std::uint64_t& size) {
  size = 0;
  for (;;) {
    const void* data = nullptr;
    std::size_t got = 0;
    la_int64_t offset = 0;
    const int status = Lib().archive_read_data_block(handle, &data, &got, &offset);
    if (status == ARCHIVE_EOF) return ARCHIVE_OK;
    if (status != ARCHIVE_OK) return status;
    size = std::max(size, static_cast<std::uint64_t>(offset) + got);
  }
}

// How the format of the member just read keeps its name. A Rock Ridge name is the bytes of the
// system that made the image, where a plain ISO 9660 one is Joliet's Unicode or d-characters.
TMemberNames NamesOf(int format) {
  if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) return TMemberNames::DosZip;
  const bool unicode = format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_ISO9660 ||
                       format == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE ||
                       format == ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  return unicode ? TMemberNames::Unicode : TMemberNames::Bytes;
}

// Whether a zip made on the system `host` keeps the names it does not flag as UTF-8 in the OEM
// code page of DOS and Windows: FAT (0), OS/2's HPFS (6), NTFS (10 in PKWARE's list of systems,
// 11 in Info-ZIP's, which wrote most zips) and VFAT (14). Unix, macOS and the others keep the
// bytes of their own charset.
bool IsDosHost(unsigned host) {
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// The central directory's entry of the zip's member about to be counted, the directory read
// at the first member; nullptr where it cannot be read or lists fewer members, which the end
// of the zip says.
const TZipEntry* ZipEntryOfMember(TArchive& archive) {
  if (!archive.ZipDirectoryTried) {
    archive.ZipDirectoryTried = true;
    TZipFile zip;
    std::string error;
    auto directory = std::make_unique<TZipDirectory>();
    if (OpenZipFile(archive.File, zip, error) && ReadZipDirectory(zip, *directory, error)) {
      archive.ZipDirectory = std::move(directory);
    }
  }
  const TZipDirectory* directory = archive.ZipDirectory.get();
  return directory != nullptr && archive.Members < directory->Entries.size()
             ? &directory->Entries[archive.Members]
             : nullptr;
}

// How the zip's member about to be counted keeps its name `path`, as the library gives it: in
// UTF-8 when flagged, or where the library took its Info-ZIP Unicode Path field (which it takes
// only when the field's CRC is that of the stored name) for the stored name; else as the
// system it was made on spells names: a DOS code page from DOS or Windows, the bytes of the
// system's own charset from any other, UTF-8 where they pass as it (as a system of today names
// its files, and no name of letters in KOI8-R or Windows-1251 does). A zip whose directory
// cannot be read is taken for a DOS one.
TMemberNames ZipNamesOf(TArchive& archive, const std::string& path) {
  const TZipEntry* entry = ZipEntryOfMember(archive);
  if (entry == nullptr) return TMemberNames::DosZip;
  if (entry->Utf8 || path != entry->Name) return TMemberNames::Unicode;
  if (IsDosHost(entry->Host)) return TMemberNames::DosZip;
  std::string scratch;
  return Cp1251FromUtf8(path, scratch) != TConversion::Invalid ? TMemberNames::Unicode
                                                               : TMemberNames::Bytes;
}

// The path of the member a hard link points at, spelt as the member's own path is: as the
// library gives it, else from Unicode; empty for no hard link.
std::string LinkTargetOf(archive_entry* entry) {
  const char* raw = Lib().archive_entry_hardlink(entry);
  if (raw != nullptr) return raw;
  std::string target;
  for (const wchar_t* wide = Lib().archive_entry_hardlink_w(entry); wide != nullptr && *wide != 0;
       ++wide) {
    AppendUtf8(target, static_cast<char32_t>(*wide));
  }
  return target;
}

void FillMember(archive* handle, archive_entry* entry, TArchiveMember& member) {
  const TLibArchive& lib = Lib();
  const char* bytes = lib.archive_entry_pathname(entry);
  member.Path = bytes != nullptr ? bytes : "";
  // A name the library could not spell even in UTF-8: its wide form, where it has one.
  const wchar_t* wide = bytes == nullptr ? lib.archive_entry_pathname_w(entry) : nullptr;
  for (; wide != nullptr && *wide != 0; ++wide)
    AppendUtf8(member.Path, static_cast<char32_t>(*wide));
  member.Names = NamesOf(lib.archive_format(handle));
  member.HardLink = LinkTargetOf(entry);
  const auto type = lib.archive_entry_filetype(entry);
  // A tar's hard link keeps no type of its own: it is whatever its target is.
  member.Regular = type == AE_IFREG || (type == 0 && !member.HardLink.empty());
  member.Folder = type == AE_IFDIR;
  member.Links = lib.archive_entry_nlink(entry);
  member.HasModified = lib.archive_entry_mtime_is_set(entry) != 0;
  member.Modified = lib.archive_entry_mtime(entry);
  const long nanoseconds = member.HasModified ? lib.archive_entry_mtime_nsec(entry) : 0;
  member.ModifiedNanoseconds =
      nanoseconds > 0 && nanoseconds < 1000000000 ? static_cast<std::uint32_t>(nanoseconds) : 0;
  member.Birth =
      lib.archive_entry_birthtime_is_set(entry) != 0 ? lib.archive_entry_birthtime(entry) : 0;
  member.Size = lib.archive_entry_size_is_set(entry) != 0
                    ? static_cast<std::uint64_t>(lib.archive_entry_size(entry))
                    : 0;
}

}  // namespace

TArchive::TArchive() = default;

TArchive::~TArchive() {
  if (Handle != nullptr) Lib().archive_read_free(Handle);
}

bool OpenArchive(TArchive& archive, const TPath& file, int& error) {
  error = 0;
  if (Library() == nullptr) {
    error = ELIBACC;  // no libarchive: no archive can be read
    return false;
  }
  const TInArchiveLocale in_archive_locale;
  archive.File = file;
  archive.Handle = Lib().archive_read_new();
  if (archive.Handle == nullptr) {
    error = ENOMEM;
    return false;
  }
  if (!SupportFormats(archive.Handle)) {
    error = ENOTSUP;
    return false;
  }
  if (Lib().archive_read_open_filename(archive.Handle, file.Os.c_str(), 65536) != ARCHIVE_OK) {
    // The format is told by the first header: a file no format claims is no archive, which the
    // library says with EILSEQ on this system (its "file format" errno); a failing call has its
    // errno. A stream that fails before that first header (a cut gzip, read ahead whole) is a
    // damaged archive, said with the library's reason by NextMember.
    const int reason = Lib().archive_errno(archive.Handle);
    if (reason == EILSEQ || reason > 0) {
      if (reason != EILSEQ) error = reason;
      return false;
    }
    archive.FirstStatus = ARCHIVE_FATAL;
    archive.HasFirst = true;
    return true;
  }
  archive.FirstStatus = Lib().archive_read_next_header(archive.Handle, &archive.First);
  archive.HasFirst = true;
  // tar is the one format with no signature: a first block of zeros is its end, and so the
  // whole of an empty tar; an uncompressed "tar" of no member must be one.
  return archive.FirstStatus != ARCHIVE_EOF || !IsTar(archive.Handle) ||
         IsCompressed(archive.Handle) || IsEmptyTarFile(file);
}

bool NextMember(TArchive& archive, TArchiveMember& member, std::string& error) {
  error.clear();
  const TInArchiveLocale in_archive_locale;
  member = TArchiveMember();
  archive_entry* entry = archive.First;
  int status = archive.FirstStatus;
  if (!archive.HasFirst) status = Lib().archive_read_next_header(archive.Handle, &entry);
  archive.HasFirst = false;
  // A damaged header skipped (tar's "Damaged tar archive", block by block to the next header it
  // finds): said once, with the member found after it.
  while (status == ARCHIVE_RETRY || status == ARCHIVE_FAILED) {
    if (error.empty()) error = ErrorOf(archive.Handle);
    if (Position(archive.Handle) <= archive.EndOfMember) return false;  // no way forward
    archive.EndOfMember = Position(archive.Handle);
    status = Lib().archive_read_next_header(archive.Handle, &entry);
  }
  if (status == ARCHIVE_EOF) {
    std::string end;
    if (!IsWholeEnd(archive, end) && error.empty()) error = end;
    return false;
  }
  if (status == ARCHIVE_FATAL) {
    if (error.empty()) error = ErrorOf(archive.Handle);
    return false;
  }
  // A warning of lost bytes (cpio's "Skipped ... bytes before finding valid header"): said, and
  // the member after them is read.
  if (status == ARCHIVE_WARN && !IsNameWarning(archive.Handle) && error.empty()) {
    error = ErrorOf(archive.Handle);
  }
  FillMember(archive.Handle, entry, member);
  if (IsZip(archive.Handle)) member.Names = ZipNamesOf(archive, member.Path);
  ++archive.Members;
  std::uint64_t measured = 0;
  const int read = ReadMemberData(archive.Handle, measured);
  archive.EndOfMember = Position(archive.Handle);
  if (read != ARCHIVE_OK) {
    if (error.empty()) error = ErrorOf(archive.Handle);
    member.Regular = false;  // its data does not pass: no record for it
    return read != ARCHIVE_FATAL;
  }
  // A hard link's data is its target's: its own header's size is none.
  if (member.Regular && member.HardLink.empty() && Lib().archive_entry_size_is_set(entry) == 0) {
    member.Size = measured;
  }
  return true;
}
