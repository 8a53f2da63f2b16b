// The file a command names is the file it opens: a name from the command line reaches the file
// system byte for byte in every locale, while a name typed in the dialogue is spelt in the
// console's character set. A catalogue made by the dialogue under a Cyrillic name is used by
// every command, and what the commands make is opened by the dialogue again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "Harness.h"

namespace {

struct TLocale {
  std::string Name;
  std::string Charset;
  std::vector<std::string> Environment;
};

void CheckEveryCommandOpensTheNamedFile(const TLocale& locale) {
  const auto spelt = [&](const std::string& utf8) { return Spelt(locale.Charset, utf8); };
  const std::string catalogue = spelt("каталог.dat"), text = spelt("карточки.txt"),
                    copy = spelt("копия.dat"), folder = spelt("Документы"),
                    scanned = spelt("диск.dat"), archive = spelt("диск.tar"),
                    from_archive = spelt("архив.dat");
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  dir.Write(folder + "/" + spelt("файл.txt"), "abc");
  SetModified(dir.Path(folder + "/" + spelt("файл.txt")), 1, 2, 2011);
  const std::string scanned_record = RecordBytes(Cp("файл"), "txt", 1, 2, 2011, 3);
  const auto run = [&](std::vector<std::string> arguments, const std::string& input = "") {
    TRunOptions options;
    options.Locale = locale.Name;
    options.Environment = locale.Environment;
    options.Arguments = std::move(arguments);
    return RunVestilon(dir.Root, input, options);
  };
  const std::string where = locale.Name;

  // The dialogue makes the catalogue under the name as typed in the locale's charset.
  TRunResult result = run({}, "\n1\n" + catalogue + "\nreadme.txt\n01.02.2011\n512\nn\n0\nY\n");
  ASSERT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_EQ(dir.Read(catalogue), kReadme) << where;

  const std::string cyrillic = RecordBytes(Cp("файл"), "txt", 1, 2, 2011, 7);
  result = run({"add", catalogue, spelt("файл.txt"), "1.2.2011", "7"});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(catalogue), kReadme + cyrillic) << where;

  const std::string listing =
      spelt("  1) readme.txt   01.02.2011   512  b\n  2) файл.txt     01.02.2011     7  b\n");
  result = run({"list", catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, listing) << where;

  result = run({"find", spelt("Ф*"), catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, catalogue + spelt(":   2) файл.txt     01.02.2011     7  b\n")) << where;

  result = run({"report", catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;

  result = run({"export", catalogue, text});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(text),
            Card("readme.txt", "01.02.2011", "512") + Card(Cp("файл.txt"), "01.02.2011", "7"))
      << where;

  result = run({"import", text, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(copy), kReadme + cyrillic) << where;

  result = run({"delete", copy, "1"});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(copy), cyrillic) << where;

  // The commands over collections name each catalogue as given.
  const std::string cyrillic_line = spelt(") файл.txt     01.02.2011     7  b\n");
  result = run({"dups", catalogue, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, catalogue + ":   2" + cyrillic_line + copy + ":   1" + cyrillic_line)
      << where;
  result = run({"diff", catalogue, copy});
  EXPECT_EQ(result.Status, 1) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, "-   1) readme.txt   01.02.2011   512  b\n") << where;
  result = run({"summary", copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  // (In the locale's language: the Russian one is the messages test's.)
  EXPECT_EQ(result.Out.rfind(copy + ": ", 0), 0u) << where << ": " << result.Out;
  result = run({"check", catalogue, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, "") << where;

  result = run({"scan", folder, scanned});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_TRUE(dir.Exists(scanned)) << where;
  EXPECT_EQ(dir.Read(scanned), scanned_record) << where;
  // Its extension beside it, under the name spelt as the catalogue's, keeps the file's name as
  // the file system gives it, in the charset the header names.
  TExtensionEntry file;
  file.HasRecord = true;
  file.Record = 1;
  file.RecordCheck = RecordCheck(reinterpret_cast<const unsigned char*>(scanned_record.data()));
  file.Path = spelt("файл.txt");
  file.Size = 3;
  file.Seconds = NoonOf(1, 2, 2011);
  TExtensionFile extension = ReadExtensionFile(dir.Path(scanned + ".vxt"));
  EXPECT_EQ(extension.Header.Charset, locale.Charset) << where;
  EXPECT_EQ(extension.Header.Root, folder) << where;
  EXPECT_EQ(extension.Entries, std::vector<TExtensionEntry>{file}) << where;

  // An archive made in the locale keeps its names as the locale spells them, as the folder does.
  ASSERT_EQ(
      std::system(("cd '" + dir.Root + "' && tar cf '" + archive + "' '" + folder + "'").c_str()),
      0);
  result = run({"scan", "-r", archive, from_archive});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_TRUE(dir.Exists(from_archive)) << where;
  EXPECT_EQ(dir.Read(from_archive), scanned_record) << where;
  // A tar keeps its names as bytes: the member's path as the locale spelt it, unflagged.
  file.Path = folder + "/" + spelt("файл.txt");
  extension = ReadExtensionFile(dir.Path(from_archive + ".vxt"));
  EXPECT_EQ(extension.Header.Charset, locale.Charset) << where;
  EXPECT_EQ(extension.Entries, std::vector<TExtensionEntry>{file}) << where;

  // And back: the dialogue opens what the commands made, by the name typed in its charset.
  result = run({}, "\n3\n" + copy + "\n2\n0\nY\n");
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_NE(result.Out.find(spelt("  1) файл.txt    01.02.2011     7  b\r\n")), std::string::npos)
      << where;

  // A failure names the file as it was given, in the locale's charset.
  const std::string missing = spelt("нет.dat");
  result = run({"list", missing});
  EXPECT_EQ(result.Status, 1) << where;
  // (The reason is the C library's, in the locale's language.)
  EXPECT_EQ(result.Err.rfind("vestilon: " + missing + ": ", 0), 0u) << where << ": " << result.Err;

  // No other file appeared, under a name spelt twice.
  std::vector<std::string> expected = {catalogue, text,         copy,
                                       folder,    scanned,      scanned + ".vxt",
                                       archive,   from_archive, from_archive + ".vxt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.List(), expected) << where;
}

TEST(CommandNames, EveryCommandOpensTheFileNamedInTheLocalesCharset) {
  CheckEveryCommandOpensTheNamedFile({"C.UTF-8", "UTF-8", {}});
  TTempDir locales;
  const std::string koi8 = "ru_RU.KOI8-R";
  const std::string command =
      "localedef -i ru_RU -f KOI8-R '" + locales.Path(koi8) + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << koi8;
  CheckEveryCommandOpensTheNamedFile({koi8, "KOI8-R", {"LOCPATH=" + locales.Root}});
}

// In the C locale a name's bytes are the file's, whatever they are: UTF-8 bytes are no
// Windows-1251 to be spelt again.
TEST(CommandNames, TheCLocaleTakesEveryByteAsItStands) {
  TTempDir dir;
  const std::string name = "каталог.dat";  // UTF-8 bytes
  TRunOptions options;
  options.Arguments = {"add", name, "readme.txt", "1.2.2011", "512"};
  ASSERT_EQ(RunVestilon(dir.Root, "", options).Status, 0);
  EXPECT_EQ(dir.List(), std::vector<std::string>{name});
  EXPECT_EQ(dir.Read(name), kReadme);
}

// A locale made with localedef for the test, found through LOCPATH; false when it cannot be.
bool MakeLocale(const TTempDir& locales, const std::string& charset, TLocale& locale) {
  locale.Name = "ru_RU." + charset;
  locale.Charset = charset;
  locale.Environment = {"LOCPATH=" + locales.Root};
  const std::string command =
      "localedef -i ru_RU -f " + charset + " '" + locales.Path(locale.Name) + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TRunResult RunIn(const TTempDir& dir, const TLocale& locale, std::vector<std::string> arguments,
                 const std::string& input = "") {
  TRunOptions options;
  options.Locale = locale.Name;
  options.Environment = locale.Environment;
  options.Arguments = std::move(arguments);
  return RunVestilon(dir.Root, input, options);
}

bool RunShell(const TTempDir& dir, const std::string& command) {
  return std::system(("cd '" + dir.Root + "' && " + command).c_str()) == 0;
}

// The C locale, no locale variable at all, and ru_RU.UTF-8 (made for the test, or skipped).
std::vector<TLocale> ScanLocales(const TTempDir& locales) {
  std::vector<TLocale> result = {{"C", "CP1251", {}}, {"", "UTF-8", {}}};
  TLocale utf8;
  if (MakeLocale(locales, "UTF-8", utf8)) result.push_back(utf8);
  return result;
}

// What scan says at its end, in English: the C locale and no locale at all speak it.
bool SpeaksEnglish(const TLocale& locale) { return locale.Name == "C" || locale.Name.empty(); }

// Names that an image or archive keeps in Unicode are spelt in Windows-1251 in every locale,
// the C locale (which is Windows-1251 byte for byte) and no locale at all too: a Joliet image
// without Rock Ridge, a 7z and a zip whose names carry the UTF-8 flag, made here.
TEST(CommandNames, UnicodeNamesOfImagesAndArchivesAreRecordedInEveryLocale) {
  for (const char* tool : {"xorriso", "7z", "python3"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  TTempDir dir, locales;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  const std::pair<const char*, std::size_t> files[] = {
      {"ёлка.jpg", 3}, {"документ.txt", 4}, {"日本.txt", 1}, {"readme.txt", 2}};
  for (const auto& [name, size] : files)
    dir.Write("disk/" + std::string(name), std::string(size, 'x'));
  ASSERT_TRUE(RunShell(dir, "touch -d '2020-01-02 12:00' disk/*"));
  const std::vector<std::string> expected =
      SortedRecords(RecordBytes(Cp("ёлка"), "jpg", 2, 1, 2020, 3) +
                    RecordBytes(Cp("документ"), "txt", 2, 1, 2020, 4) +
                    RecordBytes("readme", "txt", 2, 1, 2020, 2));
  const struct {
    const char* Image;
    const char* Make;
  } rows[] = {
      {"joliet.iso",
       "xorriso -as mkisofs -quiet -input-charset utf-8 -J --norock -o joliet.iso disk "
       "2>/dev/null"},
      {"disk.7z", "cd disk && 7z a -bd -bso0 ../disk.7z ./*"},
      // Python's zipfile sets the UTF-8 flag on every name that is not ASCII.
      {"utf8.zip",
       "cd disk && python3 -c 'import sys, zipfile; z = zipfile.ZipFile(\"../utf8.zip\", \"w\");"
       " [z.write(n) for n in sys.argv[1:]]; z.close();"
       " assert all(i.flag_bits & 0x800 for i in zipfile.ZipFile(\"../utf8.zip\").infolist()"
       " if not i.filename.isascii())' *"},
  };
  for (const auto& row : rows) ASSERT_TRUE(RunShell(dir, row.Make)) << row.Make;
  // Every file in the extension, the one without a record too, under its name in UTF-8.
  const std::string noon = std::to_string(NoonOf(2, 1, 2020));
  const std::vector<std::string> entries = {
      "readme.txt 2 " + noon + " record", "документ.txt 4 " + noon + " record",
      "ёлка.jpg 3 " + noon + " record", "日本.txt 1 " + noon + " -"};
  for (const TLocale& locale : ScanLocales(locales)) {
    for (const auto& row : rows) {
      const std::string where = std::string(row.Image) + " in '" + locale.Name + "'";
      const TRunResult run = RunIn(dir, locale, {"scan", row.Image, "out.dat"});
      EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
      if (SpeaksEnglish(locale)) {
        EXPECT_EQ(run.Err,
                  "vestilon: scan: 3 recorded, 1 skipped (1 a character Windows-1251 lacks), 1 "
                  "kept in the extension only\n")
            << where;
      }
      EXPECT_EQ(SortedRecords(dir.Read("out.dat")), expected) << where;
      const TExtensionFile extension = ReadExtensionFile(dir.Path("out.dat.vxt"));
      EXPECT_TRUE(IsInStep(extension, dir.Read("out.dat"))) << where;
      EXPECT_EQ(SortedEntryLines(extension), entries) << where;
      for (const TExtensionEntry& entry : extension.Entries) {
        EXPECT_TRUE(entry.Utf8Name) << where << ": " << entry.Path;
      }
      ::unlink(dir.Path("out.dat").c_str());
    }
  }
}

// A zip from DOS or an older Windows keeps its names in the OEM code page without the UTF-8 flag:
// CP866 in Russia. A name is read as CP866 where that alone gives a Windows-1251 name; one that
// CP437 reads as Windows-1251 too, differently, is passed over and said so. Made as DOS made it
// (Python writing the raw bytes, flag 0, made by MS-DOS).
TEST(CommandNames, DosZipNamesAreReadAsCp866) {
  if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 is missing";
  TTempDir dir, locales;
  // "ёлка" begins with CP866's ё (F1), whose bytes pass for UTF-8 of a plane with no character;
  // "око" is «¬« in CP437; "╬" is a box in both.
  const std::vector<std::string> names = {"readme.txt", "ДОКУМЕНТ.TXT", "ёлка.jpg", "око.txt",
                                          "╬.txt"};
  ASSERT_EQ(::mkdir(dir.Path("dos").c_str(), 0755), 0);
  for (const std::string& name : names) dir.Write("dos/" + Spelt("CP866", name), "abc");
  ASSERT_TRUE(RunShell(dir, "touch -d '2020-01-02 12:00' dos/*"));
  // The raw bytes as the name, with no flag and made by MS-DOS: what DOS's archivers wrote.
  dir.Write(
      "dos.py",
      "import os, zipfile\n"
      "class DosInfo(zipfile.ZipInfo):\n"
      "    __slots__ = ('raw',)\n"
      "    def _encodeFilenameFlags(self):\n"
      "        return self.raw, 0\n"
      "z = zipfile.ZipFile('../dos.zip', 'w')\n"
      "for raw in sorted(os.listdir(b'.')):\n"
      "    info = DosInfo(raw.decode('cp437'), date_time=(2020, 1, 2, 12, 0, 0))\n"
      "    info.raw = raw\n"
      "    info.create_system = 0\n"
      "    z.writestr(info, b'abc')\n"
      "z.close()\n"
      "assert all(i.flag_bits & 0x800 == 0 for i in zipfile.ZipFile('../dos.zip').infolist())\n");
  ASSERT_TRUE(RunShell(dir, "cd dos && python3 ../dos.py"));
  const std::vector<std::string> expected =
      SortedRecords(RecordBytes("readme", "txt", 2, 1, 2020, 3) +
                    RecordBytes(Cp("ДОКУМЕНТ"), "TXT", 2, 1, 2020, 3) +
                    RecordBytes(Cp("ёлка"), "jpg", 2, 1, 2020, 3));
  // The extension keeps every name in UTF-8, read from the code page the record's name is read
  // from; the one CP437 and CP866 both read, as CP437, the format's own.
  const std::string noon = std::to_string(NoonOf(2, 1, 2020));
  const std::vector<std::string> entries = {
      "readme.txt 3 " + noon + " record", "«¬«.txt 3 " + noon + " -",
      "ДОКУМЕНТ.TXT 3 " + noon + " record", "ёлка.jpg 3 " + noon + " record",
      "╬.txt 3 " + noon + " -"};
  for (const TLocale& locale : ScanLocales(locales)) {
    const std::string where = "dos.zip in '" + locale.Name + "'";
    const TRunResult run = RunIn(dir, locale, {"scan", "dos.zip", "out.dat"});
    EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
    if (SpeaksEnglish(locale)) {
      EXPECT_EQ(run.Err,
                "vestilon: scan: 3 recorded, 2 skipped (1 a character Windows-1251 lacks, "
                "1 a zip name that reads as CP437 and as CP866), 2 kept in the extension "
                "only\n")
          << where;
    }
    EXPECT_EQ(SortedRecords(dir.Read("out.dat")), expected) << where;
    const TExtensionFile extension = ReadExtensionFile(dir.Path("out.dat.vxt"));
    EXPECT_TRUE(IsInStep(extension, dir.Read("out.dat"))) << where;
    EXPECT_EQ(SortedEntryLines(extension), entries) << where;
    ::unlink(dir.Path("out.dat").c_str());
  }
}

// With no locale variable at all (a service, a container, cron) the files' names are UTF-8, as
// a terminal's are taken to be then; an explicit LC_ALL=C keeps their bytes as they stand. The
// dialogue on a pipe is the C locale's either way.
TEST(CommandNames, WithNoLocaleAtAllFileNamesAreUtf8) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  for (const char* name : {"ёлка.jpg", "документ.txt", "日本.txt"}) {
    dir.Write("disk/" + std::string(name), "abc");
  }
  ASSERT_TRUE(RunShell(dir, "touch -d '2020-01-02 12:00' disk/*"));
  const TLocale none{"", "UTF-8", {}}, c{"C", "CP1251", {}};
  TRunResult run = RunIn(dir, none, {"scan", "disk", "none.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 2 recorded, 1 skipped (1 a character Windows-1251 lacks), 1 kept in "
            "the extension only\n");
  EXPECT_EQ(SortedRecords(dir.Read("none.dat")),
            SortedRecords(RecordBytes(Cp("ёлка"), "jpg", 2, 1, 2020, 3) +
                          RecordBytes(Cp("документ"), "txt", 2, 1, 2020, 3)));
  run = RunIn(dir, c, {"scan", "disk", "c.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 2 recorded, 1 skipped (1 name not 8.3), 1 kept in the extension "
            "only\n");
  EXPECT_EQ(SortedRecords(dir.Read("c.dat")),
            SortedRecords(RecordBytes("ёлка", "jpg", 2, 1, 2020, 3) +
                          RecordBytes("日本", "txt", 2, 1, 2020, 3)));
  const std::string answers = "\n1\nk.dat\nreadme.txt\n01.02.2011\n512\nn\n0\nY\n";
  const std::string in_none = RunIn(dir, none, {}, answers).Out;
  ASSERT_EQ(::unlink(dir.Path("k.dat").c_str()), 0);
  EXPECT_EQ(in_none, RunIn(dir, c, {}, answers).Out);
}

// What scan takes as an 8.3 name is what check finds no fault in: a control byte is neither.
TEST(CommandNames, ScanRecordsNoNameThatCheckFlags) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  for (const char* name : {"ctl\x01.txt", "del\x7f.txt", "tab\t.txt", "ok.txt", "ext.t\x1f"}) {
    dir.Write("disk/" + std::string(name), "abc");
    SetModified(dir.Path("disk/" + std::string(name)), 1, 2, 2011);
  }
  const TLocale c{"C", "CP1251", {}};
  TRunResult run = RunIn(dir, c, {"scan", "disk", "k.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 1 recorded, 4 skipped (4 name not 8.3), 4 kept in the extension "
            "only\n");
  const std::string ok = RecordBytes("ok", "txt", 1, 2, 2011, 3);
  EXPECT_EQ(dir.Read("k.dat"), ok);
  run = RunIn(dir, c, {"check", "k.dat"});
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_EQ(run.Out, "");
  // add, which writes a record as scan does, refuses the same names.
  run = RunIn(dir, c, {"add", "k.dat", "ctl\x01.txt", "1.2.2011", "5"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err.rfind("vestilon: name must be 8.3\n", 0), 0u) << run.Err;
  EXPECT_EQ(dir.Read("k.dat"), ok);
}

// A catalogue is named as it was given, whatever its name holds: in text and CSV the given
// bytes, in JSON their UTF-8 (the C locale's bytes are Windows-1251), a byte that is no
// character of the locale's charset escaped as \udc80 + byte, as Python's surrogateescape.
TEST(CommandNames, ACatalogueIsNamedAsItWasGiven) {
  TTempDir dir, locales;
  std::vector<TLocale> all = {{"C.UTF-8", "UTF-8", {}}, {"C", "CP1251", {}}, {"", "UTF-8", {}}};
  TLocale koi8;
  if (MakeLocale(locales, "KOI8-R", koi8)) all.push_back(koi8);
  const std::string japanese = "日本.dat", invalid = "x\xFF.dat";
  const std::string record = RecordBytes("readme", "txt", 1, 2, 2011, 5);
  dir.Write(japanese, record);
  dir.Write(invalid, record + "\x01\x02");  // a torn tail, for check
  const auto json = [](const TLocale& locale, const std::string& name) {
    if (locale.Charset != "UTF-8") return Recoded(locale.Charset, "UTF-8", name);
    return name == "x\xFF.dat" ? std::string("x\\udcff.dat") : name;
  };
  for (const TLocale& locale : all) {
    const std::string where = "'" + locale.Name + "'";
    const std::string line = ":   1) readme.txt   01.02.2011     5  b\n";
    TRunResult run = RunIn(dir, locale, {"list", japanese, invalid});
    EXPECT_EQ(run.Out, japanese + line + invalid + line) << where;
    run = RunIn(dir, locale, {"list", "--format=csv", japanese});
    EXPECT_EQ(run.Out,
              "catalogue,number,name,ext,date,size\n" + japanese + ",1,readme,txt,2011-02-01,5\n")
        << where;
    for (const std::string& name : {japanese, invalid}) {
      run = RunIn(dir, locale, {"list", "--format=json", name});
      EXPECT_EQ(run.Out, "{\"catalogue\":\"" + json(locale, name) +
                             "\",\"number\":1,\"name\":\"readme\",\"ext\":\"txt\","
                             "\"date\":\"2011-02-01\",\"size\":5}\n")
          << where;
      run = RunIn(dir, locale, {"summary", "--format=json", name});
      EXPECT_EQ(run.Out.rfind("{\"catalogue\":\"" + json(locale, name) + "\",\"records\":1,", 0),
                0u)
          << where << ": " << run.Out;
    }
    run = RunIn(dir, locale, {"find", "-c", "*", japanese, invalid});
    EXPECT_EQ(run.Out, japanese + ":1\n" + invalid + ":1\n") << where;
    run = RunIn(dir, locale, {"dups", japanese, invalid});
    EXPECT_EQ(run.Out, japanese + line + invalid + line) << where;
    run = RunIn(dir, locale, {"summary", japanese});
    EXPECT_EQ(run.Out.rfind(japanese + ": ", 0), 0u) << where << ": " << run.Out;
    run = RunIn(dir, locale, {"check", invalid});
    EXPECT_EQ(run.Status, 1) << where;
    EXPECT_EQ(run.Out.rfind(invalid + ": ", 0), 0u) << where << ": " << run.Out;
  }
}

}  // namespace
