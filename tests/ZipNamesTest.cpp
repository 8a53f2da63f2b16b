// A zip's member names read as the system that made the zip spelt them, by the real binary: in
// UTF-8 where flagged or given in an Info-ZIP Unicode Path field that fits the stored name, in a
// DOS code page where made on DOS or Windows, else in the charset of the system that made it,
// which is the scanning locale's. Zips made here with Info-ZIP's zip under KOI8-R and UTF-8,
// with 7z, with Python's zipfile and as DOS and Windows wrote them, scanned in C.UTF-8 and
// ru_RU.KOI8-R, and each listed as the folder of the same files named as the zip's names are
// read is listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Harness.h"
#include "UExtension.h"

namespace {

// The files zipped: folders and names that fit a record and a long one, all of the same day.
struct TZipped {
  const char* Path;  // UTF-8
  int Size;
  const char* Name;  // of its record, UTF-8; nullptr for a name too long for one
  const char* Ext;
};
const TZipped kFiles[] = {
    {"Кино/ОБЛОЖКА.JPG", 3000, "ОБЛОЖКА", "JPG"},
    {"Кино/Группа крови.mp3", 4000, nullptr, nullptr},
    {"Кино.txt", 1200, "Кино", "txt"},
    {"readme.txt", 512, "readme", "txt"},
};

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// How the scan must read a zip's names: as the UTF-8 they are, or as the bytes of `Charset`,
// which the scanning locale takes as its own charset.
struct TNamesRead {
  bool Unicode;
  const char* Charset;  // of the stored bytes, where not Unicode
};
constexpr TNamesRead kUnicode = {true, "UTF-8"};
constexpr TNamesRead kKoi8Bytes = {false, "KOI8-R"};
constexpr TNamesRead kCp866Bytes = {false, "CP866"};

// A zip people make of the files, and how its names must be read.
struct TZipKind {
  const char* Label;
  const char* Tool;
  const char* Charset;  // of the folder zipped, named as the system that zipped it names files
  const char* Command;  // run in that folder, under a locale of that charset
  TNamesRead Read;
};

// Python writing the zip's headers as a given system did: `zipit.py HOST CODEC UNICODE_PATH`
// stores each name in CODEC ("flag": UTF-8, flagged, as zipfile does) as made on HOST, with an
// Info-ZIP Unicode Path field ("fit": its CRC that of the stored name; "stale": of another
// name, as after a rename by a tool that knew no such field) or none.
constexpr const char* kZipIt =
    "import os, struct, sys, zipfile, zlib\n"
    "host, codec, upath = int(sys.argv[1]), sys.argv[2], sys.argv[3]\n"
    "class Info(zipfile.ZipInfo):\n"
    "    __slots__ = ('raw',)\n"
    "    def _encodeFilenameFlags(self):\n"
    "        return (self.raw, self.flag_bits) if codec != 'flag' else "
    "super()._encodeFilenameFlags()\n"
    "z = zipfile.ZipFile('../z.zip', 'w', zipfile.ZIP_DEFLATED)\n"
    "for top, folders, files in os.walk('.'):\n"
    "    for name in sorted(files):\n"
    "        path = os.path.relpath(os.path.join(top, name))\n"
    "        info = Info(path, date_time=(2019, 7, 14, 12, 0, 0))\n"
    "        info.create_system = host\n"
    "        if codec != 'flag':\n"
    "            info.raw = path.encode(codec)\n"
    "        if upath != 'none':\n"
    "            named = info.raw if upath == 'fit' else b'other'\n"
    "            body = b'\\x01' + struct.pack('<I', zlib.crc32(named)) + path.encode()\n"
    "            info.extra = struct.pack('<HH', 0x7075, len(body)) + body\n"
    "        z.writestr(info, open(path, 'rb').read())\n"
    "z.close()\n";

const TZipKind kZips[] = {
    // Info-ZIP flags no name and writes no Unicode Path: a name is its system's bytes.
    {"Info-ZIP under KOI8-R", "zip", "KOI8-R", "zip -qr ../z.zip .", kKoi8Bytes},
    {"Info-ZIP under UTF-8", "zip", "UTF-8", "zip -qr ../z.zip .", kUnicode},
    // p7zip flags its non-ASCII names as UTF-8, whatever the locale, and its ASCII ones not.
    {"7z under UTF-8", "7z", "UTF-8", "7z a -tzip -bd ../z.zip . >/dev/null", kUnicode},
    {"7z under KOI8-R", "7z", "KOI8-R", "7z a -tzip -bd ../z.zip . >/dev/null", kUnicode},
    {"Python's zipfile, which flags non-ASCII names", "python3", "UTF-8",
     "python3 ../zipit.py 3 flag none", kUnicode},
    // DOS and Windows keep an unflagged name in the OEM code page: FAT, NTFS (10 in PKWARE's
    // list, 11 in Info-ZIP's) and VFAT.
    {"MS-DOS in CP866", "python3", "UTF-8", "python3 ../zipit.py 0 cp866 none", kUnicode},
    {"NTFS (10) in CP866", "python3", "UTF-8", "python3 ../zipit.py 10 cp866 none", kUnicode},
    {"NTFS (Info-ZIP's 11) in CP866", "python3", "UTF-8", "python3 ../zipit.py 11 cp866 none",
     kUnicode},
    {"VFAT in CP866", "python3", "UTF-8", "python3 ../zipit.py 14 cp866 none", kUnicode},
    // The same bytes from Unix are that system's charset, as the locale's.
    {"Unix in CP866", "python3", "UTF-8", "python3 ../zipit.py 3 cp866 none", kCp866Bytes},
    {"Unix in KOI8-R with its Unicode Path", "python3", "UTF-8", "python3 ../zipit.py 3 koi8-r fit",
     kUnicode},
    {"Unix in KOI8-R with a stale Unicode Path", "python3", "UTF-8",
     "python3 ../zipit.py 3 koi8-r stale", kKoi8Bytes},
};

struct TScanLocale {
  std::string Name;
  std::string Charset;
  std::vector<std::string> Environment;
};

TRunResult RunIn(const TTempDir& dir, const TScanLocale& locale,
                 std::vector<std::string> arguments) {
  TRunOptions options;
  options.Locale = locale.Name;
  options.Environment = locale.Environment;
  options.Arguments = std::move(arguments);
  return RunVestilon(dir.Root, "", options);
}

// The files under `dir`/`folder`, their names spelt in `charset`, dated noon of 14.07.2019.
void MakeTree(const TTempDir& dir, const std::string& folder, const std::string& charset) {
  ASSERT_TRUE(::mkdir(dir.Path(folder).c_str(), 0755) == 0 || errno == EEXIST);
  for (const TZipped& file : kFiles) {
    const std::string path = dir.Path(folder + "/" + Spelt(charset, file.Path));
    const std::size_t slash = path.rfind('/');
    ASSERT_TRUE(::mkdir(path.substr(0, slash).c_str(), 0755) == 0 || errno == EEXIST);
    WriteFileBytes(path, std::string(static_cast<std::size_t>(file.Size), 'x'));
    SetModified(path, 14, 7, 2019);
  }
}

// A folder's name for the files named in `charset`.
std::string TreeOf(const std::string& charset) { return "tree-" + charset; }

// A line of `list` in the form with its record's number (of text, CSV or JSON) put as "#": the
// folder and the zip may give their files in another order. A file without a record keeps its
// "-", empty field or null.
std::string Numberless(std::string line, const std::string& form) {
  std::size_t from = 0, to = 0;
  if (form == "--long") {
    to = line.find(')');
  } else if (form == "--format=csv") {
    from = line.find(',') + 1;
    to = line.find(',', from);
  } else {
    from = line.find("\"number\":") + 9;
    to = line.find(',', from);
  }
  if (to == std::string::npos || from > to) return line;
  const std::string number = line.substr(from, to - from);
  const bool digits = number.find_first_not_of(' ') != std::string::npos &&
                      number.find_first_not_of(" 0123456789") == std::string::npos;
  return digits ? line.replace(from, to - from, "#") : line;
}

// `list --long`, `--format=csv` and `--format=json` of `catalogue`: its lines without their
// numbers, sorted, each form's after its name.
std::vector<std::string> Listed(const TTempDir& dir, const TScanLocale& locale,
                                const std::string& catalogue) {
  std::vector<std::string> all;
  for (const char* form : {"--long", "--format=csv", "--format=json"}) {
    const TRunResult run = RunIn(dir, locale, {"list", form, catalogue});
    EXPECT_EQ(run.Status, 0) << form << ": " << run.Err;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.Out.size();) {
      const std::size_t end = run.Out.find('\n', at);
      lines.push_back(Numberless(run.Out.substr(at, end - at), form));
      at = end == std::string::npos ? run.Out.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    all.push_back(form);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}

// Scans `image` into c.dat in the locale; the records, the extension's entries ("path flag size
// record?", sorted) and what list gives, the catalogue then removed.
struct TScanned {
  int Status = -1;
  std::vector<std::string> Records, Entries, Listing;
};
TScanned Scanned(const TTempDir& dir, const TScanLocale& locale, const std::string& image) {
  TScanned scanned;
  const TRunResult run = RunIn(dir, locale, {"scan", "-r", image, "c.dat"});
  scanned.Status = run.Status;
  scanned.Records = SortedRecords(dir.Read("c.dat"));
  for (const TExtensionEntry& entry : ReadExtensionFile(dir.Path("c.dat.vxt")).Entries) {
    scanned.Entries.push_back(entry.Path + (entry.Utf8Name ? " utf8 " : " bytes ") +
                              std::to_string(entry.Size) + (entry.HasRecord ? " record" : " -"));
  }
  std::sort(scanned.Entries.begin(), scanned.Entries.end());
  scanned.Listing = Listed(dir, locale, "c.dat");
  ::unlink(dir.Path("c.dat").c_str());
  ::unlink(dir.Path("c.dat.vxt").c_str());
  return scanned;
}

// The records and entries a zip whose names are read so must give in the locale. Names read in
// a charset the locale's is not cannot be spelt in Windows-1251, but the ASCII ones; an entry
// keeps a name as the UTF-8 it was read in, or as the stored bytes, an ASCII path as UTF-8.
void ExpectedOf(const TNamesRead& read, const TScanLocale& locale, TScanned& expected) {
  std::string records;
  for (const TZipped& file : kFiles) {
    const std::string path = read.Unicode ? file.Path : Spelt(read.Charset, file.Path);
    const bool readable = read.Unicode || read.Charset == locale.Charset || IsAscii(path);
    const bool record = file.Name != nullptr && readable;
    if (record) records += RecordBytes(Cp(file.Name), file.Ext, 14, 7, 2019, file.Size);
    expected.Entries.push_back(path + (read.Unicode || IsAscii(path) ? " utf8 " : " bytes ") +
                               std::to_string(file.Size) + (record ? " record" : " -"));
  }
  expected.Records = SortedRecords(records);
  std::sort(expected.Entries.begin(), expected.Entries.end());
}

bool HasTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0;
}

}  // namespace

// Each zip scanned in each locale: the records and entries of its names read as they must be,
// and list --long, CSV and JSON byte for byte those of the folder of the same files named in
// that charset (a UTF-8 name in the locale's own), whose names the scan reads as a folder's.
TEST(ZipNames, AreReadAsTheSystemThatMadeTheZipSpeltThem) {
  TTempDir dir, locales;
  const std::string koi8 = "ru_RU.KOI8-R";
  if (std::system(
          ("localedef -i ru_RU -f KOI8-R '" + locales.Path(koi8) + "' >/dev/null 2>&1").c_str()) !=
      0) {
    GTEST_SKIP() << "localedef cannot make " << koi8 << " (no ru_RU source or KOI8-R charmap)";
  }
  const std::vector<TScanLocale> scan_locales = {{"C.UTF-8", "UTF-8", {}},
                                                 {koi8, "KOI8-R", {"LOCPATH=" + locales.Root}}};
  const auto locale_of = [&](const std::string& charset) {
    return charset == "KOI8-R" ? scan_locales[1] : scan_locales[0];
  };
  for (const char* charset : {"UTF-8", "KOI8-R", "CP866"}) MakeTree(dir, TreeOf(charset), charset);
  dir.Write("zipit.py", kZipIt);
  std::string missing;
  for (const TZipKind& zip : kZips) {
    if (!HasTool(zip.Tool)) {
      missing += std::string(missing.empty() ? "" : "; ") + zip.Tool + " is not installed";
      continue;
    }
    const TScanLocale& made_in = locale_of(zip.Charset);
    std::string line = "cd '" + dir.Path(TreeOf(zip.Charset)) + "' && rm -f ../z.zip && export " +
                       "LC_ALL='" + made_in.Name + "'";
    for (const std::string& variable : made_in.Environment) line += " '" + variable + "'";
    ASSERT_EQ(std::system((line + " && " + zip.Command).c_str()), 0) << zip.Label;
    for (const TScanLocale& locale : scan_locales) {
      const std::string where = std::string(zip.Label) + ", scanned in " + locale.Name;
      const TScanned scanned = Scanned(dir, locale, "z.zip");
      TScanned expected;
      ExpectedOf(zip.Read, locale, expected);
      EXPECT_EQ(scanned.Status, 0) << where;
      EXPECT_EQ(scanned.Records, expected.Records) << where;
      EXPECT_EQ(scanned.Entries, expected.Entries) << where;
      const std::string tree = TreeOf(zip.Read.Unicode ? locale.Charset : zip.Read.Charset);
      EXPECT_EQ(scanned.Listing, Scanned(dir, locale, tree).Listing) << where;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "the rest ran; " << missing;
}
