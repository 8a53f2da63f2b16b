#include "UArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ULibrary.h"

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
  X(archive_read_open_filename)           \
  X(archive_read_next_header)             \
  X(archive_read_data)                    \
  X(archive_errno)                        \
  X(archive_format)                       \
  X(archive_error_string)                 \
  X(archive_entry_pathname)               \
  X(archive_entry_pathname_w)             \
  X(archive_entry_filetype)               \
  X(archive_entry_mtime_is_set)           \
  X(archive_entry_mtime)                  \
  X(archive_entry_birthtime_is_set)       \
  X(archive_entry_birthtime)              \
  X(archive_entry_size)                   \
  X(archive_entry_size_is_set)

struct TLibArchive {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the name is declared, which no parentheses allow
#define VESTILON_POINTER(name) decltype(&::name) name = nullptr;
  VESTILON_ARCHIVE_CALLS(VESTILON_POINTER)
#undef VESTILON_POINTER
};

// The library, loaded at the first call; nullptr when it is not installed.
const TLibArchive* Library() {
  static const TLibArchive* const loaded = []() -> const TLibArchive* {
    void* library = LoadLibrary(VESTILON_LIBARCHIVE_SONAME);
    if (library == nullptr) return nullptr;
    static TLibArchive calls;
    bool complete = true;
#define VESTILON_LOAD(name)                                      \
  calls.name = LibrarySymbol<decltype(&::name)>(library, #name); \
  complete = complete && calls.name != nullptr;
    VESTILON_ARCHIVE_CALLS(VESTILON_LOAD)
#undef VESTILON_LOAD
    return complete ? &calls : nullptr;
  }();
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

std::string ErrorOf(archive* handle) {
  const char* text = Lib().archive_error_string(handle);
  if (text != nullptr) return text;
  const int error = Lib().archive_errno(handle);
  return error != 0 ? std::strerror(error) : "damaged archive";
}

// The size of a member whose header does not tell it, from its data.
bool MeasureData(archive* handle, std::uint64_t& size) {
  char block[65536];
  size = 0;
  for (la_ssize_t got; (got = Lib().archive_read_data(handle, block, sizeof block)) != 0;) {
    if (got < 0) return false;
    size += static_cast<std::uint64_t>(got);
  }
  return true;
}

void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
    return;
  }
  const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
  text += static_cast<char>(kLead[extra] | (code >> (6 * extra)));
  for (int i = extra - 1; i >= 0; --i) text += static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F));
}

// How the format of the member just read keeps its name. A Rock Ridge name is the bytes of the
// system that made the image, where a plain ISO 9660 one is Joliet's Unicode or d-characters.
TMemberNames NamesOf(int format) {
  if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) return TMemberNames::Zip;
  const bool unicode = format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_ISO9660 ||
                       format == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE ||
                       format == ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  return unicode ? TMemberNames::Unicode : TMemberNames::Bytes;
}

}  // namespace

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
  archive.Handle = Lib().archive_read_new();
  if (archive.Handle == nullptr) {
    error = ENOMEM;
    return false;
  }
  if (!SupportFormats(archive.Handle)) {
    error = ENOTSUP;
    return false;
  }
  if (Lib().archive_read_open_filename(archive.Handle, file.Os.c_str(), 65536) == ARCHIVE_OK) {
    return true;
  }
  // The format is told by the first header: a file no format claims is no archive, which the
  // library says with EILSEQ on this system (its "file format" errno).
  const int reason = Lib().archive_errno(archive.Handle);
  if (reason != EILSEQ) error = reason != 0 ? reason : EIO;
  return false;
}

bool NextMember(TArchive& archive, TArchiveMember& member, std::string& error) {
  error.clear();
  const TInArchiveLocale in_archive_locale;
  archive_entry* entry = nullptr;
  const int status = Lib().archive_read_next_header(archive.Handle, &entry);
  if (status == ARCHIVE_EOF) return false;
  if (status < ARCHIVE_WARN) {
    error = ErrorOf(archive.Handle);
    return false;
  }
  const char* bytes = Lib().archive_entry_pathname(entry);
  member.Path = bytes != nullptr ? bytes : "";
  // A name the library could not spell even in UTF-8: its wide form, where it has one.
  const wchar_t* wide = bytes == nullptr ? Lib().archive_entry_pathname_w(entry) : nullptr;
  for (; wide != nullptr && *wide != 0; ++wide)
    AppendUtf8(member.Path, static_cast<char32_t>(*wide));
  member.Names = NamesOf(Lib().archive_format(archive.Handle));
  member.Regular = Lib().archive_entry_filetype(entry) == AE_IFREG;
  member.HasModified = Lib().archive_entry_mtime_is_set(entry) != 0;
  member.Modified = Lib().archive_entry_mtime(entry);
  member.Birth =
      Lib().archive_entry_birthtime_is_set(entry) != 0 ? Lib().archive_entry_birthtime(entry) : 0;
  member.Size = static_cast<std::uint64_t>(Lib().archive_entry_size(entry));
  if (member.Regular && Lib().archive_entry_size_is_set(entry) == 0 &&
      !MeasureData(archive.Handle, member.Size)) {
    error = ErrorOf(archive.Handle);
    return false;
  }
  return true;
}
