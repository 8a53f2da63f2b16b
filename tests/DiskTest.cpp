// A disk as people fill one, catalogued by the real binary: a camera card, a music folder and a
// source tree, with long Cyrillic and Latin names, files of megabytes and of a few bytes, and
// times with nanoseconds, all set here. Scanned as a folder and as the ISO, zip and tar images
// people make of it, in a UTF-8, a KOI8-R and the C locale, every file is there, in a record or
// in the extension only, with its own path; and a catalogue changed afterwards, by the dialogue
// or by hand, is still read soundly: every record once, each with its own path or none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"
#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UExtension.h"
#include "UFileSystem.h"

namespace {

// One file of the disk. Its time is local and about noon, so that its day is the same in every
// time zone; the record is the file's where its name and size fit one.
struct TDiskFile {
  const char* Path;  // UTF-8
  std::uint64_t Size;
  const char* Time;  // "2019-07-14 12:00:01.125"
  const char* Name;  // of its record, UTF-8; nullptr for a file kept in the extension only
  const char* Ext;
  // The name is 8.3 in characters but not in the bytes of its UTF-8, which is all the C locale
  // sees of a name kept as bytes: there the file is in the extension only.
  bool LongInBytes = false;
};

const TDiskFile kDisk[] = {
    // A camera card: photographs of megabytes, one that just fits a record and one a byte over.
    {"DCIM/100CANON/IMG_0001.JPG", 3500000, "2019-07-14 12:00:01.125", nullptr, nullptr},
    {"DCIM/100CANON/IMG_0002.JPG", 4 << 20, "2019-07-14 12:00:02", nullptr, nullptr},
    {"DCIM/100CANON/IMG_0003.JPG", 65535, "2019-07-14 12:00:03.5", "IMG_0003", "JPG"},
    {"DCIM/100CANON/IMG_0004.JPG", 65536, "2019-07-14 12:00:04", nullptr, nullptr},
    {"DCIM/100CANON/MVI_0005.MOV", 9 << 20, "2019-07-15 12:30:00.000000001", nullptr, nullptr},
    {"DCIM/CANONMSC/M0100.CTG", 512, "2019-07-15 12:31:00", "M0100", "CTG"},
    {"MISC/AUTPRINT.MRK", 301, "2019-07-16 12:00:00", "AUTPRINT", "MRK"},
    // A music folder: long Cyrillic and Latin names, and Cyrillic names that fit a record.
    {"Музыка/Кино — Группа крови (1988)/01 Группа крови.mp3", 4812345, "1988-01-05 12:00:00",
     nullptr, nullptr},
    {"Музыка/Кино — Группа крови (1988)/02 Закрой за мной дверь, я ухожу.mp3", 4300000,
     "1988-01-05 12:00:00.75", nullptr, nullptr},
    {"Музыка/Кино — Группа крови (1988)/ОБЛОЖКА.JPG", 30000, "1988-01-06 12:00:00", "ОБЛОЖКА",
     "JPG", true},
    {"Музыка/Кино — Группа крови (1988)/Кино.txt", 1200, "1988-01-06 12:00:00", "Кино", "txt"},
    {"Music/Led Zeppelin/IV (1971)/04 Stairway to Heaven.flac", 6 << 20,
     "2001-11-08 12:00:00.999999999", nullptr, nullptr},
    {"Music/Led Zeppelin/IV (1971)/folder.jpg", 24000, "2001-11-08 12:00:00", "folder", "jpg"},
    // A source tree: two makefiles alike in all a record holds, a file over 64 KiB, long names.
    {"README.md", 4096, "2013-01-02 12:00:00", "README", "md"},
    {"src/Makefile", 1000, "2013-01-02 12:00:00", "Makefile", ""},
    {"src/lib/Makefile", 1000, "2013-01-02 13:00:00.5", "Makefile", ""},
    {"src/lib/catalogue_reader.cpp", 9000, "2013-01-03 12:00:00", nullptr, nullptr},
    {"src/lib/util.h", 700, "2013-01-03 12:00:00.25", "util", "h"},
    {"src/main.cpp", 70000, "2013-01-04 12:00:00", nullptr, nullptr},
    {"docs/Руководство пользователя.txt", 20000, "2013-01-05 12:00:00", nullptr, nullptr},
};

// A locale the disk is written, scanned and listed in, and the charset its names are in.
struct TDiskLocale {
  std::string Name;     // LC_ALL
  std::string Charset;  // of the disk's names, and of what the program shows
  std::vector<std::string> Environment;
  bool IsC() const { return Name == "C"; }
};

// The disk's path of `utf8` in the locale: its bytes as they stand in UTF-8 and in C (which
// takes a name's bytes as they are), else spelt in the locale's charset. KOI8-R has no dash:
// a system of it names the folder with a hyphen.
std::string OnDisk(const TDiskLocale& locale, std::string utf8) {
  if (locale.Charset != "KOI8-R") return utf8;
  for (std::size_t at; (at = utf8.find("—")) != std::string::npos;) utf8.replace(at, 3, "-");
  return Spelt(locale.Charset, utf8);
}

// Sets the file's last change to `time` (local), with its nanoseconds.
void SetTime(const std::string& path, const char* time) {
  std::tm local{};
  char fraction[16] = "";
  ASSERT_GE(std::sscanf(time, "%d-%d-%d %d:%d:%d.%9[0-9]", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, fraction),
            6)
      << time;
  std::string digits = fraction;
  digits.resize(9, '0');
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  const timespec times[2] = {{seconds, std::stol(digits)}, {seconds, std::stol(digits)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The disk in `dir`/disk, its names spelt for the locale. The files of megabytes are sparse.
void MakeDisk(const TTempDir& dir, const TDiskLocale& locale) {
  for (const TDiskFile& file : kDisk) {
    const std::string path = dir.Path("disk/" + OnDisk(locale, file.Path));
    for (std::size_t slash = path.find('/', dir.Root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      ASSERT_TRUE(::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) << folder;
    }
    // A first byte of its own, so that the data is not all zeros.
    WriteFileBytes(path, std::string(1, static_cast<char>(file.Size % 251)));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.Size)), 0) << path;
    SetTime(path, file.Time);
  }
}

// The locale of that name: C.UTF-8 and C as they are, ru_RU.KOI8-R made with localedef into
// `locales`; false, with the reason, where it cannot be made.
bool DiskLocale(const std::string& name, const TTempDir& locales, TDiskLocale& locale,
                std::string& missing) {
  if (name == "C.UTF-8" || name == "C") {
    locale = {name, name == "C" ? "CP1251" : "UTF-8", {}};
    return true;
  }
  locale = {name, "KOI8-R", {"LOCPATH=" + locales.Root}};
  const std::string command =
      "localedef -i ru_RU -f KOI8-R '" + locales.Path(name) + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  missing = "localedef cannot make " + name;
  return false;
}

// What a test of the disk runs in: a locale, and a folder for the locale's files.
class DiskInLocale : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string missing;
    if (!DiskLocale(GetParam(), locales_, locale_, missing)) GTEST_SKIP() << missing;
  }
  TTempDir locales_;
  TDiskLocale locale_;
};

// The test's name for a locale.
std::string LocaleLabel(const testing::TestParamInfo<const char*>& info) {
  std::string label;
  for (const char* c = info.param; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) label += *c;
  }
  return label;
}

// An image people make of the disk, and what it keeps of it.
struct TImageKind {
  const char* Image;  // the file scanned; "disk" for the folder itself
  const char* Tool;   // that makes it; nullptr for the folder
  const char* Make;   // the command that makes it, in the folder that holds the disk
  bool Nanoseconds;   // it keeps times to the nanosecond, else to the second
  // It keeps names as UTF-8 (pax's, and a zip's names that are UTF-8, of a system of today),
  // which the C locale shows in Windows-1251; other names are the bytes the disk gave, shown
  // as they are.
  bool Utf8;
};
const TImageKind kImages[] = {
    {"disk", nullptr, nullptr, true, false},
    // Rock Ridge names are the bytes of the disk; Joliet's are not read where Rock Ridge's are.
    {"disk.iso", "xorriso", "xorriso -as mkisofs -quiet -J -R -o disk.iso disk 2>/dev/null", false,
     false},
    // Info-ZIP keeps the names of a UTF-8 system in UTF-8 and those of a KOI8-R one in KOI8-R,
    // flagging neither and writing no Unicode name: each as its system (Unix) spells names.
    {"disk.zip", "zip", "cd disk && zip -qr ../disk.zip .", false, true},
    // GNU tar's own format keeps names as bytes and times to the second; pax keeps
    // nanoseconds, and names in UTF-8 where the locale tells what they are.
    {"disk.tar", "tar", "cd disk && tar --format=gnu -cf ../disk.tar .", false, false},
    {"disk.pax", "tar", "cd disk && tar --format=pax -cf ../disk.pax .", true, true},
};
// The ISO mounted: a real file system, whose Rock Ridge names and times the kernel gives.
const TImageKind kMountedIso = {"mounted", nullptr, nullptr, false, false};

// The image mounted on a folder while it lives: unmounted at the end, also of a failed test.
struct TMount {
  explicit TMount(std::string folder) : Folder(std::move(folder)) {}
  TMount(const TMount&) = delete;
  TMount& operator=(const TMount&) = delete;
  ~TMount() {
    if (Mounted) {
      EXPECT_EQ(::umount(Folder.c_str()), 0) << Folder;
    }
  }
  std::string Folder;
  bool Mounted = false;
};

// Runs `command` in `dir` under the locale, as a person there would.
bool ShellInLocale(const TTempDir& dir, const TDiskLocale& locale, const std::string& command) {
  std::string line = "cd '" + dir.Root + "' && export LC_ALL='" + locale.Name + "'";
  for (const std::string& variable : locale.Environment) line += " '" + variable + "'";
  return std::system((line + " && " + command).c_str()) == 0;
}

TRunResult RunInLocale(const TTempDir& dir, const TDiskLocale& locale,
                       std::vector<std::string> arguments, std::string_view input = "") {
  TRunOptions options;
  options.Locale = locale.Name;
  options.Environment = locale.Environment;
  options.Arguments = std::move(arguments);
  return RunVestilon(dir.Root, input, options);
}

// A file of the disk as the program must show it after a scan of the image in the locale.
struct TShownFile {
  std::string Path;    // as shown: the disk's bytes, or UTF-8 spelt in the locale's charset
  std::string Record;  // its 20 bytes; empty for a file kept in the extension only
  std::uint64_t Size = 0;
  std::int64_t Seconds = 0;
  std::uint32_t Nanoseconds = 0;
};

TShownFile ShownFile(const TDiskFile& file, const TDiskLocale& locale, const TImageKind& image,
                     const TTempDir& dir) {
  // The C locale takes a name kept as bytes as it stands, and UTF-8 in Windows-1251.
  const bool bytes = locale.IsC() && !image.Utf8;
  TShownFile shown;
  shown.Path = locale.IsC() && image.Utf8 ? Cp(file.Path) : OnDisk(locale, file.Path);
  struct stat status;
  EXPECT_EQ(::stat(dir.Path("disk/" + OnDisk(locale, file.Path)).c_str(), &status), 0);
  shown.Size = file.Size;
  shown.Seconds = status.st_mtim.tv_sec;
  shown.Nanoseconds = image.Nanoseconds ? static_cast<std::uint32_t>(status.st_mtim.tv_nsec) : 0;
  if (file.Name != nullptr && !(bytes && file.LongInBytes)) {
    std::tm day{};
    localtime_r(&status.st_mtime, &day);
    shown.Record =
        RecordBytes(bytes ? std::string(file.Name) : Cp(file.Name), file.Ext, day.tm_mday,
                    day.tm_mon + 1, day.tm_year + 1900, static_cast<int>(file.Size));
  }
  return shown;
}

std::vector<TShownFile> ShownDisk(const TDiskLocale& locale, const TImageKind& image,
                                  const TTempDir& dir) {
  std::vector<TShownFile> files;
  for (const TDiskFile& file : kDisk) files.push_back(ShownFile(file, locale, image, dir));
  return files;
}

// "PATH SIZE SECONDS[.NANOSECONDS]", then the record's bytes or "-": a file as a line.
std::string FileLine(const std::string& path, std::uint64_t size, std::int64_t seconds,
                     std::uint32_t nanoseconds, const std::string& record) {
  std::string line = path + " " + std::to_string(size) + " " + std::to_string(seconds);
  if (nanoseconds != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09u", nanoseconds);
    line += digits;
  }
  return line + " " + (record.empty() ? "-" : "[" + record + "]");
}

// The path of an entry as the locale shows it: a name in the file system's charset as it
// stands, one kept in UTF-8 spelt in the locale's charset.
std::string ShownPath(const TExtensionEntry& entry, const TDiskLocale& locale) {
  if (!entry.Utf8Name || locale.Charset == "UTF-8") return entry.Path;
  try {
    return Spelt(locale.Charset, entry.Path);
  } catch (const std::runtime_error&) {
    return "(not " + locale.Charset + ") " + entry.Path;
  }
}

// Every file of the extension `vxt` beside the catalogue `records`, as FileLine gives it, each
// entry with a record with the 20 bytes of the record it names; sorted.
std::vector<std::string> ExtensionLines(const TExtensionFile& vxt, const std::string& records,
                                        const TDiskLocale& locale) {
  std::vector<std::string> lines;
  for (const TExtensionEntry& entry : vxt.Entries) {
    std::string record;
    if (entry.HasRecord) {
      record = entry.Record >= 1 && entry.Record * 20 <= records.size()
                   ? records.substr((entry.Record - 1) * 20, 20)
                   : "no record " + std::to_string(entry.Record);
    }
    lines.push_back(FileLine(ShownPath(entry, locale), entry.Size, entry.Seconds,
                             entry.HasNanoseconds ? entry.Nanoseconds : 0, record));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ExpectedLines(const std::vector<TShownFile>& files) {
  std::vector<std::string> lines;
  for (const TShownFile& file : files) {
    lines.push_back(FileLine(file.Path, file.Size, file.Seconds, file.Nanoseconds, file.Record));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The records the scan must have made, each once, sorted.
std::vector<std::string> ExpectedRecords(const std::vector<TShownFile>& files) {
  std::string records;
  for (const TShownFile& file : files) records += file.Record;
  return SortedRecords(records);
}

}  // namespace

namespace {

// A record of the catalogue as a reader must give it: its 20 bytes and the path of its file, or
// "" where it has none. A path of a file whose record has a twin (the same 20 bytes) is
// written "(one of the twins)": which of the twins holds which path nobody can tell.
struct TListedRecord {
  std::string Bytes;
  std::string Path;
};

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// A size as a record's is shown: bytes below 1024, else kilobytes with two decimals rounded
// halfway up, in five columns at least, then the unit.
std::string SizeText(std::uint64_t size) {
  char text[64];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%5llu  b", static_cast<unsigned long long>(size));
    return text;
  }
  const unsigned long long hundredths = (size * 100 + 512) / 1024;
  std::snprintf(text, sizeof text, "%llu.%02llu", hundredths / 100, hundredths % 100);
  const std::string number = text;
  return std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + " Kb";
}

// The columns a shown text takes: a character each in UTF-8, a byte each in the others.
std::size_t Columns(const TDiskLocale& locale, const std::string& text) {
  if (locale.Charset != "UTF-8") return text.size();
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The time of the file in UTC, ISO 8601, with its nanoseconds where kept.
std::string Modified(const TShownFile& file) {
  std::tm utc{};
  const std::time_t seconds = static_cast<std::time_t>(file.Seconds);
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string modified = text;
  if (file.Nanoseconds != 0) {
    std::snprintf(text, sizeof text, ".%09u", file.Nanoseconds);
    modified += text;
  }
  return modified + "Z";
}

// The file's day, local, as "dd.mm.yyyy" (text) or "yyyy-mm-dd" (CSV).
std::string Day(const TShownFile& file, const char* format) {
  std::tm local{};
  const std::time_t seconds = static_cast<std::time_t>(file.Seconds);
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string WholeName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a file's line of `list --long` and row of `list --format=csv` end with, after what the
// record alone shows: its path; its path, whole name, bytes and time.
std::string LongEnd(const TShownFile& file) { return " " + file.Path; }
std::string CsvEnd(const TShownFile& file) {
  const std::string& path = file.Path;  // in the console's charset, as the records' names
  return "," + CsvField(path) + "," + CsvField(WholeName(path)) + "," + std::to_string(file.Size) +
         "," + Modified(file);
}

// The line of `list --long` of a file kept in the extension only, its number's place `width`
// wide.
std::string LongLine(const TDiskLocale& locale, const TShownFile& file, std::size_t width) {
  const std::string name = WholeName(file.Path);
  const std::size_t columns = Columns(locale, name);
  return std::string(width - 1, ' ') + "-) " + name +
         std::string(columns < 12 ? 13 - columns : 1, ' ') + Day(file, "%d.%m.%Y") + " " +
         SizeText(file.Size) + LongEnd(file);
}

std::string CsvRow(const std::string& catalogue, const TShownFile& file) {
  return CsvField(catalogue) + ",,,," + Day(file, "%Y-%m-%d") + "," + std::to_string(file.Size) +
         CsvEnd(file);
}

// A text of the locale's charset (the C locale's: Windows-1251) in UTF-8, as JSON has it.
std::string InUtf8(const TDiskLocale& locale, const std::string& shown) {
  return locale.Charset == "UTF-8" ? shown : Recoded(locale.Charset, "UTF-8", shown);
}

// What a record's JSON object gains from its file, its closing brace included.
std::string JsonEnd(const TDiskLocale& locale, const TShownFile& file) {
  const std::string path = InUtf8(locale, file.Path);  // no quote, backslash or control in it
  return ",\"path\":\"" + path + "\",\"whole_name\":\"" + WholeName(path) +
         "\",\"bytes\":" + std::to_string(file.Size) + ",\"modified\":\"" + Modified(file) + "\"}";
}

std::string JsonObject(const TDiskLocale& locale, const std::string& catalogue,
                       const TShownFile& file) {
  return "{\"catalogue\":\"" + catalogue +
         "\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":\"" + Day(file, "%Y-%m-%d") +
         "\",\"size\":" + std::to_string(file.Size) + JsonEnd(locale, file);
}

// One form of the listing with the extension: the options that ask for it, what a record's line
// of today's form (text, CSV, JSON) gains from its file (`End`, after the line cut of its last
// `Cut` bytes) or without one (`NoFile`), and the line of a file kept in the extension only
// (`Only`), told from a record's by `IsOnly`.
struct TListingForm {
  const char* Name;
  std::vector<std::string> Options;
  std::size_t Cut;
  std::function<std::string(const TShownFile&)> End;
  std::string NoFile;
  std::function<std::string(const TShownFile&)> Only;
  std::function<bool(const std::string&)> IsOnly;
  std::string HeaderEnd;  // what its first line gains, where it has one
};

std::vector<TListingForm> ListingForms(const TDiskLocale& locale, const std::string& catalogue,
                                       std::size_t width) {
  return {
      {"list --long",
       {"--long"},
       0,
       [](const TShownFile& file) { return LongEnd(file); },
       "",
       [&locale, width](const TShownFile& file) { return LongLine(locale, file, width); },
       [width](const std::string& line) {
         return line.size() > width && line.compare(width - 1, 2, "-)") == 0;
       },
       ""},
      {"list --format=csv",
       {"--format=csv"},
       0,
       [](const TShownFile& file) { return CsvEnd(file); },
       ",,,,",
       [catalogue](const TShownFile& file) { return CsvRow(catalogue, file); },
       [catalogue](const std::string& line) { return line.rfind(catalogue + ",,", 0) == 0; },
       ",path,whole_name,bytes,modified"},
      {"list --format=json",
       {"--format=json"},
       1,
       [&locale](const TShownFile& file) { return JsonEnd(locale, file); },
       "}",
       [&locale, catalogue](const TShownFile& file) { return JsonObject(locale, catalogue, file); },
       [](const std::string& line) { return line.find("\"number\":null") != std::string::npos; },
       ""},
  };
}

// Where one of `ends` ends a line, the line with a mark in its place, the end kept in `used`:
// which of two twin records holds which file nobody can tell.
std::string Twinned(const std::string& line, const std::vector<std::string>& ends,
                    std::vector<std::string>& used) {
  for (const std::string& end : ends) {
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) {
      used.push_back(end);
      return line.substr(0, line.size() - end.size()) + " (one of the twins)";
    }
  }
  return line;
}

// `list` of the catalogue in the form, held against the records it holds, each with the file
// it must be shown with (`records`, by path, "" for none: `disk` has them all), and the files
// in the extension only: each record's line today's line of the catalogue listed alone
// (`today`), byte for byte, with what its file adds; each file in the extension only its line.
void ExpectListedAs(const TTempDir& dir, const TDiskLocale& locale, const std::string& catalogue,
                    const std::vector<TListedRecord>& records, const std::vector<TShownFile>& disk,
                    const TListingForm& form, const std::vector<std::string>& today,
                    const std::string& where) {
  const std::size_t header = form.HeaderEnd.empty() ? 0 : 1;
  ASSERT_EQ(today.size(), records.size() + header) << form.Name << " " << where;
  std::map<std::string, const TShownFile*> by_path;
  std::vector<std::string> twin_ends, expected, only, unused;
  for (const TShownFile& file : disk) {
    by_path[file.Path] = &file;
    int alike = 0;
    for (const TShownFile& other : disk)
      alike += !file.Record.empty() && other.Record == file.Record;
    if (alike > 1) twin_ends.push_back(form.End(file));
    if (file.Record.empty()) only.push_back(form.Only(file));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& line = today[i + header];
    const TShownFile* file = records[i].Path.empty() ? nullptr : by_path.at(records[i].Path);
    expected.push_back(Twinned(
        line.substr(0, line.size() - form.Cut) + (file != nullptr ? form.End(*file) : form.NoFile),
        twin_ends, unused));
  }
  // What the command gives: the lines of records in their order, and the others.
  std::vector<std::string> arguments = {"list"};
  arguments.insert(arguments.end(), form.Options.begin(), form.Options.end());
  arguments.push_back(catalogue);
  const TRunResult run = RunInLocale(dir, locale, arguments);
  EXPECT_EQ(run.Status, 0) << form.Name << " " << where << ": " << run.Err;
  EXPECT_EQ(run.Err, "") << form.Name << " " << where;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_GE(lines.size(), header) << form.Name << " " << where;
  if (header != 0) {
    EXPECT_EQ(lines[0], today[0] + form.HeaderEnd) << form.Name << " " << where;
  }
  std::vector<std::string> given, given_only, used;
  for (std::size_t i = header; i < lines.size(); ++i) {
    if (form.IsOnly(lines[i])) {
      given_only.push_back(lines[i]);
    } else {
      given.push_back(Twinned(lines[i], twin_ends, used));
    }
  }
  std::sort(only.begin(), only.end());
  std::sort(given_only.begin(), given_only.end());
  std::sort(used.begin(), used.end());
  EXPECT_EQ(given, expected) << form.Name << " " << where;
  EXPECT_EQ(given_only, only) << form.Name << " " << where;
  EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end())
      << form.Name << " " << where << ": a twin's file given twice";
}

// list --long, list --format=csv and list --format=json of the catalogue, as ExpectListedAs.
void ExpectListed(const TTempDir& dir, const TDiskLocale& locale, const std::string& catalogue,
                  const std::vector<TListedRecord>& records, const std::vector<TShownFile>& disk,
                  const std::string& where) {
  TTempDir alone;
  alone.Write(catalogue, dir.Read(catalogue));
  // Today's form of each: the catalogue listed alone.
  std::vector<std::vector<std::string>> today;
  for (const char* option : {"--format=text", "--format=csv", "--format=json"}) {
    today.push_back(Lines(RunInLocale(alone, locale, {"list", option, catalogue}).Out));
  }
  const std::size_t width = today[0].empty() ? 1 : today[0][0].find(')');
  const std::vector<TListingForm> forms = ListingForms(locale, catalogue, width);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    ExpectListedAs(dir, locale, catalogue, records, disk, forms[i], today[i], where);
  }
}

// Scans the image (made) in the locale and holds the catalogue and extension against the disk.
void ExpectScanned(const TTempDir& dir, const TDiskLocale& locale, const TImageKind& image) {
  const std::string where = std::string(image.Image) + " in " + locale.Name;
  const std::string catalogue = std::string(image.Image) + ".dat";
  const TRunResult run = RunInLocale(dir, locale, {"scan", "-r", image.Image, catalogue});
  EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
  const std::vector<TShownFile> files = ShownDisk(locale, image, dir);
  const std::string records = dir.Read(catalogue);
  EXPECT_EQ(SortedRecords(records), ExpectedRecords(files)) << where;
  const std::size_t kept_only = files.size() - records.size() / 20;
  if (locale.Charset != "KOI8-R") {  // which speaks Russian where the messages are found
    EXPECT_EQ(run.Err.rfind("vestilon: scan: " + std::to_string(records.size() / 20) +
                                " recorded, " + std::to_string(kept_only) + " skipped (",
                            0),
              0u)
        << where << ": " << run.Err;
    const std::string end = ", " + std::to_string(kept_only) + " kept in the extension only\n";
    EXPECT_TRUE(run.Err.size() > end.size() &&
                run.Err.compare(run.Err.size() - end.size(), end.size(), end) == 0)
        << where << ": " << run.Err;
  }
  const TExtensionFile vxt = ReadExtensionFile(dir.Path(catalogue + ".vxt"));
  EXPECT_EQ(vxt.Header.Root, image.Image) << where;
  EXPECT_EQ(vxt.Header.Charset, locale.Charset) << where;
  EXPECT_TRUE(IsInStep(vxt, records)) << where;
  EXPECT_EQ(ExtensionLines(vxt, records, locale), ExpectedLines(files)) << where;
  // Each record with the file whose record it is (of the twins, either).
  std::vector<TListedRecord> listed;
  for (std::size_t at = 0; at + 20 <= records.size(); at += 20) {
    listed.push_back({records.substr(at, 20), ""});
    for (const TShownFile& file : files) {
      if (file.Record == listed.back().Bytes) listed.back().Path = file.Path;
    }
  }
  ExpectListed(dir, locale, catalogue, listed, files, where);
  // summary counts the files kept in the extension only, with their exact bytes.
  std::uint64_t bytes = 0;
  for (const TShownFile& file : files) bytes += file.Record.empty() ? file.Size : 0;
  const TRunResult summary = RunInLocale(dir, locale, {"summary", "--format=json", catalogue});
  EXPECT_EQ(summary.Status, 0) << where << ": " << summary.Err;
  const std::string end = ",\"extension_only_files\":" + std::to_string(kept_only) +
                          ",\"extension_only_bytes\":" + std::to_string(bytes) + "}\n";
  const std::string counted = WithoutDiskFacts(summary.Out);
  EXPECT_TRUE(counted.size() > end.size() &&
              counted.compare(counted.size() - end.size(), end.size(), end) == 0)
      << where << ": " << summary.Out;
}

bool HasTool(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0;
}

}  // namespace

// The disk scanned as a folder and as each image, in each locale: every file in the extension
// with the path it has on the disk, its exact size and time (to the nanosecond where the image
// keeps it), each file that fits a record in the record it names and no other, and every record
// the catalogue holds one of these. The folder and the images give the same files.
TEST_P(DiskInLocale, EveryFileIsKeptWithItsPathInEachImage) {
  std::string missing;
  TTempDir dir;
  MakeDisk(dir, locale_);
  for (const TImageKind& image : kImages) {
    if (image.Tool != nullptr) {
      if (!HasTool(image.Tool)) {
        missing += std::string(missing.empty() ? "" : "; ") + image.Tool + " is not installed";
        continue;
      }
      ASSERT_TRUE(ShellInLocale(dir, locale_, image.Make)) << image.Make << " in " << locale_.Name;
    }
    ExpectScanned(dir, locale_, image);
  }
  if (!missing.empty()) GTEST_SKIP() << "the rest ran; " << missing;
}

// The ISO mounted read-only on a loop device and scanned as the folder the kernel makes of it
// gives the same files as the disk, to the second.
TEST_P(DiskInLocale, TheMountedIsoIsTheDisk) {
  if (!HasTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  TTempDir dir;
  MakeDisk(dir, locale_);
  ASSERT_TRUE(ShellInLocale(dir, locale_, std::string(kImages[1].Make) + " && mkdir mounted"));
  TMount mount(dir.Path(kMountedIso.Image));
  mount.Mounted = std::system(("mount -o loop,ro '" + dir.Path("disk.iso") + "' '" + mount.Folder +
                               "' 2>/dev/null")
                                  .c_str()) == 0;
  if (!mount.Mounted) {
    GTEST_SKIP() << "the ISO cannot be mounted here (root, a loop device and the kernel's "
                    "iso9660 are needed)";
  }
  ExpectScanned(dir, locale_, kMountedIso);
}

INSTANTIATE_TEST_SUITE_P(Locales, DiskInLocale, testing::Values("C.UTF-8", "ru_RU.KOI8-R", "C"),
                         LocaleLabel);

namespace {

// What the reader of the catalogue and its extension gives, as the commands read them.
struct TFilesRead {
  std::vector<std::string> Records;  // "N [BYTES] PATH" in the order given, PATH "-" for none
  std::vector<std::string> Only;     // the paths of the files in the extension only, sorted
  std::vector<std::string> Paths;    // every path given, sorted: each once
  bool InStep = false;
  std::uint64_t Unplaced = 0;
};

std::string RecordLine(std::uint64_t number, const TListedRecord& record,
                       const std::vector<std::string>& twins) {
  const bool twin = std::find(twins.begin(), twins.end(), record.Path) != twins.end();
  return std::to_string(number) + " [" + record.Bytes + "] " +
         (record.Path.empty() ? "-"
          : twin              ? "(one of the twins)"
                              : record.Path);
}

TFilesRead ReadFiles(const std::string& catalogue, const std::vector<std::string>& twins) {
  TFilesRead read;
  TCatalogue handle;
  OpenCatalogueToRead(handle, TPath(catalogue));
  TExtensionBeside beside;
  OpenExtensionBeside(handle, beside);
  EXPECT_TRUE(beside.Present && !beside.Failed) << catalogue;
  std::uint64_t expected_number = 0;
  VisitFiles(handle, beside, [&](const TCatalogueFile& file) {
    const std::string path = file.Entry != nullptr ? file.Entry->Path : "";
    if (!path.empty()) read.Paths.push_back(path);
    if (file.Number == 0) {
      read.Only.push_back(path);
      return;
    }
    EXPECT_EQ(file.Number, ++expected_number) << path;
    const std::string bytes(reinterpret_cast<const char*>(file.Stored), 20);
    read.Records.push_back(RecordLine(file.Number, {bytes, path}, twins));
  });
  CloseCatalogue(handle);
  read.InStep = beside.InStep;
  read.Unplaced = beside.Unplaced;
  std::sort(read.Only.begin(), read.Only.end());
  std::sort(read.Paths.begin(), read.Paths.end());
  return read;
}

// The disk scanned as a folder in the locale into `dir`/disk.dat, and what it holds: its records
// with their paths in order, the files in the extension only, and the paths of twins.
struct TScannedDisk {
  std::vector<TShownFile> Files;  // as the commands show them
  std::vector<TListedRecord> Records;
  std::vector<std::string> Only;
  std::vector<std::string> Twins;
};

void ScanDisk(const TTempDir& dir, const TDiskLocale& locale, TScannedDisk& disk) {
  MakeDisk(dir, locale);
  const TRunResult run = RunInLocale(dir, locale, {"scan", "-r", "disk", "disk.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string records = dir.Read("disk.dat");
  const TExtensionFile vxt = ReadExtensionFile(dir.Path("disk.dat.vxt"));
  ASSERT_TRUE(IsInStep(vxt, records));
  disk.Records.resize(records.size() / 20);
  for (const TExtensionEntry& entry : vxt.Entries) {
    if (!entry.HasRecord) {
      disk.Only.push_back(entry.Path);
      continue;
    }
    ASSERT_LE(entry.Record, disk.Records.size()) << entry.Path;
    disk.Records[entry.Record - 1] = {records.substr((entry.Record - 1) * 20, 20), entry.Path};
  }
  std::sort(disk.Only.begin(), disk.Only.end());
  for (const TListedRecord& record : disk.Records) {
    ASSERT_FALSE(record.Path.empty()) << "a record of the scan without its file";
    int alike = 0;
    for (const TListedRecord& other : disk.Records) alike += other.Bytes == record.Bytes;
    if (alike > 1) disk.Twins.push_back(record.Path);
  }
  ASSERT_EQ(disk.Twins.size(), 2u) << "the two makefiles";
  disk.Files = ShownDisk(locale, kImages[0], dir);
}

// Holds what the reader gives of `dir`/disk.dat, and what `list --long` and `list
// --format=csv` show, against the records it must give: each once, in order, with its own
// path or none; the files in the extension only all there; no path given twice.
void ExpectReadSoundly(const TTempDir& dir, const TDiskLocale& locale, const TScannedDisk& disk,
                       const std::vector<TListedRecord>& expected, const std::string& where) {
  ExpectListed(dir, locale, "disk.dat", expected, disk.Files, where);
  const TFilesRead read = ReadFiles(dir.Path("disk.dat"), disk.Twins);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    lines.push_back(RecordLine(i + 1, expected[i], disk.Twins));
  }
  EXPECT_EQ(read.Records, lines) << where;
  EXPECT_EQ(read.Only, disk.Only) << where;
  EXPECT_EQ(std::adjacent_find(read.Paths.begin(), read.Paths.end()), read.Paths.end())
      << where << ": a path given twice";
}

// What `check` says of `dir`/disk.dat: what it finds in the records (`records_say`, English),
// and of an extension out of step that it is, with the entries no record takes, which makes
// the catalogue not clean. (In Russian where the locale speaks it: the messages' own tests
// hold its words.)
void ExpectChecked(const TTempDir& dir, const TDiskLocale& locale, bool in_step,
                   std::uint64_t unplaced, const std::string& where,
                   const std::string& records_say = "") {
  const TRunResult run = RunInLocale(dir, locale, {"check", "disk.dat"});
  const bool clean = in_step && records_say.empty();
  EXPECT_EQ(run.Status, clean ? 0 : 1) << where << ": " << run.Out << run.Err;
  EXPECT_EQ(run.Err, "") << where;
  std::string says = records_say;
  if (!in_step) {
    says += "disk.dat.vxt: out of step with its catalogue, " + std::to_string(unplaced) +
            (unplaced == 1 ? " entry" : " entries") + " not placed\n";
  }
  if (clean || locale.Charset != "KOI8-R") {
    EXPECT_EQ(run.Out, says) << where;
  } else if (!in_step) {
    EXPECT_NE(run.Out.find("disk.dat.vxt: "), std::string::npos) << where << ": " << run.Out;
  }
}

}  // namespace

// The dialogue adds a record, edits another's size and deletes a third of a scanned disk's
// catalogue, with the answers piped in. Its transcript and the catalogue it leaves are byte for
// byte those of the same session on the catalogue alone; and read with the extension beside it
// every record is there once, the untouched ones with their own paths, the edited and the added
// one with none, the deleted one's path nowhere.
TEST_P(DiskInLocale, TheDialoguesChangesLeaveEveryOtherRecordWithItsPath) {
  TTempDir dir, alone;
  TScannedDisk disk;
  ASSERT_NO_FATAL_FAILURE(ScanDisk(dir, locale_, disk));
  alone.Write("disk.dat", dir.Read("disk.dat"));
  const std::string session =
      "\n3\ndisk.dat\n"
      "1\nnew.txt\n01.02.2011\n77\nn\n"  // add
      "4\n2\nn\nn\nY\n123\nN\n"          // record 2's size to 123
      "5\n4\nY\n"                        // delete record 4
      "0\nY\n";
  const TRunResult with_extension = RunInLocale(dir, locale_, {}, session);
  const TRunResult without = RunInLocale(alone, locale_, {}, session);
  EXPECT_EQ(with_extension.Status, 0) << with_extension.Err;
  EXPECT_EQ(with_extension.Status, without.Status);
  EXPECT_EQ(with_extension.Out, without.Out);
  EXPECT_EQ(with_extension.Err, without.Err);
  EXPECT_EQ(dir.Read("disk.dat"), alone.Read("disk.dat"));
  EXPECT_EQ(alone.List(), std::vector<std::string>{"disk.dat"});

  std::vector<TListedRecord> expected = disk.Records;
  expected[1].Bytes[18] = 123;
  expected[1].Bytes[19] = 0;
  expected[1].Path.clear();
  expected.erase(expected.begin() + 3);
  expected.push_back({RecordBytes("new", "txt", 1, 2, 2011, 77), ""});
  ExpectReadSoundly(dir, locale_, disk, expected, "after the dialogue");
  // Kept in step by the dialogue, or out of step with at most the entries of the edited and the
  // deleted record not placed, and said so by check.
  const TFilesRead read = ReadFiles(dir.Path("disk.dat"), disk.Twins);
  EXPECT_LE(read.Unplaced, 2u);
  ExpectChecked(dir, locale_, read.InStep, read.Unplaced, "after the dialogue");
  std::string records;
  for (const TListedRecord& record : expected) records += record.Bytes;
  EXPECT_EQ(dir.Read("disk.dat"), records);
}

// A scanned disk's catalogue changed by what does not know its extension: cut short, a record
// cut out, reordered, appended to, a twin lost, a record's bytes changed in place, a record put
// before the others, half a record appended. Read with the extension, every record is there
// once with its own path or none, never another's; the files in the extension only are all
// there; and the reader says the extension out of step, with the entries it could not place,
// wherever the change broke the binding (an append keeps it).
TEST_P(DiskInLocale, ACatalogueChangedByHandNeverGivesARecordAnotherPath) {
  TTempDir dir;
  TScannedDisk disk;
  ASSERT_NO_FATAL_FAILURE(ScanDisk(dir, locale_, disk));
  const std::string scanned = dir.Read("disk.dat"), extension = dir.Read("disk.dat.vxt");
  const std::size_t count = disk.Records.size();
  std::size_t twin = 0;  // the second of the twins
  for (std::size_t i = 0; i < count; ++i) {
    if (disk.Records[i].Path == disk.Twins[1]) twin = i;
  }
  using TRecords = std::vector<TListedRecord>;
  const TListedRecord earlier = {RecordBytes("autoexec", "bat", 31, 12, 1999, 1536), ""};
  const struct {
    const char* What;
    TRecords Records;  // the catalogue's records after the change, with the paths they keep
    std::string Torn;  // bytes of a torn record after them
    bool Truncated;    // cut with truncate(2), the same file, not written anew
    bool InStep;       // the binding still holds
    std::uint64_t Unplaced;
  } cases[] = {
      {"the last record cut off", TRecords(disk.Records.begin(), disk.Records.end() - 1), "", true,
       false, 1},
      {"a record cut out of the middle",
       [&] {
         TRecords r = disk.Records;
         r.erase(r.begin() + 2);
         return r;
       }(),
       "", false, false, 1},
      {"reordered by an editor", TRecords(disk.Records.rbegin(), disk.Records.rend()), "", false,
       false, 0},
      {"a record appended by the earlier program",
       [&] {
         TRecords r = disk.Records;
         r.push_back(earlier);
         return r;
       }(),
       "", false, true, 0},
      // Two records alike and one entry left over: which file is the one left, nobody can say.
      {"one of the twins deleted",
       [&] {
         TRecords r = disk.Records;
         r.erase(r.begin() + static_cast<std::ptrdiff_t>(twin));
         for (TListedRecord& record : r) {
           if (record.Path == disk.Twins[0]) record.Path.clear();
         }
         return r;
       }(),
       "", false, false, 2},
      {"a record's size changed in place",
       [&] {
         TRecords r = disk.Records;
         r[0].Bytes[18] = 1;
         r[0].Path.clear();
         return r;
       }(),
       "", false, false, 1},
      {"a record put before the others",
       [&] {
         TRecords r = disk.Records;
         r.insert(r.begin(), earlier);
         return r;
       }(),
       "", false, false, 0},
      {"half a record appended", disk.Records, earlier.Bytes.substr(0, 10), false, true, 0},
  };
  for (const auto& c : cases) {
    dir.Write("disk.dat", scanned);
    dir.Write("disk.dat.vxt", extension);
    std::string records;
    for (const TListedRecord& record : c.Records) records += record.Bytes;
    if (c.Truncated) {
      ASSERT_EQ(::truncate(dir.Path("disk.dat").c_str(), static_cast<off_t>(records.size())), 0);
      ASSERT_EQ(dir.Read("disk.dat"), records) << c.What;
    } else {
      dir.Write("disk.dat", records + c.Torn);
    }
    ExpectReadSoundly(dir, locale_, disk, c.Records, c.What);
    const TFilesRead read = ReadFiles(dir.Path("disk.dat"), disk.Twins);
    EXPECT_EQ(read.InStep, c.InStep) << c.What;
    EXPECT_EQ(read.Unplaced, c.Unplaced) << c.What;
    ExpectChecked(dir, locale_, c.InStep, c.Unplaced, c.What,
                  c.Torn.empty()
                      ? ""
                      : "disk.dat: the last " + std::to_string(c.Torn.size()) + " bytes, at byte " +
                            std::to_string(records.size()) + ", are no whole record\n");
    EXPECT_EQ(dir.Read("disk.dat.vxt"), extension) << c.What << ": reading changed the extension";
  }
}

// find over the scanned disk: a pattern matches a file's whole name as well as its 8.3 name,
// so that the files kept in the extension only are found too; --path matches the path, --size
// the exact size. Each line found is the line list --long shows of that file, after its
// catalogue's name, in the catalogue's order; CSV likewise; and the status says whether one
// matched.
TEST_P(DiskInLocale, FindMatchesWholeNamesPathsAndExactSizes) {
  TTempDir dir;
  TScannedDisk disk;
  ASSERT_NO_FATAL_FAILURE(ScanDisk(dir, locale_, disk));
  const std::vector<std::string> long_lines =
      Lines(RunInLocale(dir, locale_, {"list", "--long", "disk.dat"}).Out);
  const std::vector<std::string> csv_rows =
      Lines(RunInLocale(dir, locale_, {"list", "--format=csv", "disk.dat"}).Out);
  ASSERT_EQ(long_lines.size(), std::size(kDisk));
  ASSERT_EQ(csv_rows.size(), std::size(kDisk) + 1);
  const std::string music = "Музыка/Кино — Группа крови (1988)/";
  const struct {
    std::vector<std::string> Words;  // the options and the pattern, in UTF-8
    std::vector<std::string> Found;  // the paths of the files found, in UTF-8
  } cases[] = {
      {{"img_*.jpg"},
       {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/IMG_0002.JPG", "DCIM/100CANON/IMG_0003.JPG",
        "DCIM/100CANON/IMG_0004.JPG"}},
      {{"*.mp3"}, {music + "01 Группа крови.mp3", music + "02 Закрой за мной дверь, я ухожу.mp3"}},
      {{"Кино*"}, {music + "Кино.txt"}},
      {{"makefile"}, {"src/Makefile", "src/lib/Makefile"}},
      {{"--path=Музыка/*", "*"},
       {music + "01 Группа крови.mp3", music + "02 Закрой за мной дверь, я ухожу.mp3",
        music + "ОБЛОЖКА.JPG", music + "Кино.txt"}},
      {{"--path=*/100CANON/*", "*.mov"}, {"DCIM/100CANON/MVI_0005.MOV"}},
      {{"--size=+5M", "*"},
       {"DCIM/100CANON/MVI_0005.MOV", "Music/Led Zeppelin/IV (1971)/04 Stairway to Heaven.flac"}},
      {{"*.wav"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    for (const std::string& word : c.Words) words.push_back(OnDisk(locale_, word));
    std::vector<std::string> found;
    for (const std::string& path : c.Found) found.push_back(" " + OnDisk(locale_, path));
    const std::string where = Joined(c.Words) + " in " + locale_.Name;
    // The lines and rows of the files found, in the listing's order.
    std::string text, csv = csv_rows[0] + "\n";
    for (std::size_t i = 0; i < long_lines.size(); ++i) {
      for (const std::string& end : found) {
        const std::string& line = long_lines[i];
        if (line.size() > end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0) {
          text += "disk.dat: " + line + "\n";
          csv += csv_rows[i + 1] + "\n";
        }
      }
    }
    std::vector<std::string> arguments = {"find", "--long"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    arguments.push_back("disk.dat");
    TRunResult run = RunInLocale(dir, locale_, arguments);
    EXPECT_EQ(run.Status, found.empty() ? 1 : 0) << where << ": " << run.Err;
    EXPECT_EQ(run.Out, text) << where;
    EXPECT_EQ(run.Err, "") << where;
    arguments[1] = "--format=csv";
    run = RunInLocale(dir, locale_, arguments);
    EXPECT_EQ(run.Status, found.empty() ? 1 : 0) << where << ": " << run.Err;
    EXPECT_EQ(run.Out, csv) << where;
  }
}
