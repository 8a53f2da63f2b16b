// find over a real scan of a small tree, on the real binary: every file is found, the files
// kept in the extension only among them, by the whole name, the path, the exact size and the
// exact time; a catalogue scanned without its extension is found as its records alone. In
// C.UTF-8, and in a KOI8-R locale made for the test where localedef can make one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

// Moscow's time, three hours ahead of UTC all year: a file's day there differs from its day in
// UTC in the evening.
const char kZone[] = "TZ=MSK-3";

// Each file of the tree: its path, in UTF-8, its size and its time (local, in kZone). The
// records are IMG_0002.JPG, README.TXT, Makefile and ОБЛОЖКА.JPG; the rest, too large or with
// names longer than 8.3, are kept in the extension only.
struct TTreeFile {
  const char* Path;
  std::size_t Size;
  const char* Time;
};
const TTreeFile kTree[] = {
    {"DCIM/100CANON/IMG_0001.JPG", 100000, "2011-02-01 12:00"},
    {"DCIM/100CANON/IMG_0002.JPG", 60000, "2011-02-01 12:00"},
    {"README.TXT", 12, "2012-03-04 12:00"},
    {"src/A rather long Latin name.cpp", 100, "2013-01-03 00:10"},
    {"src/Another long Latin name.h", 200, "2013-01-02 23:59:59"},
    {"src/Makefile", 30, "2013-01-02 12:00"},
    {"Музыка/Альбом/01 Первая песня.mp3", 70000, "1988-01-05 12:00"},
    {"Музыка/Альбом/ОБЛОЖКА.JPG", 30000, "1988-01-05 12:00"},
};

// A locale to run in: its name, the charset its file names are spelt in, its environment.
struct TLocaleRun {
  std::string Name;
  std::string Charset;
  std::vector<std::string> Environment;
};

// The tree under `dir`/tree, its names spelt in `charset`.
void MakeTree(const TTempDir& dir, const std::string& charset) {
  for (const TTreeFile& file : kTree) {
    const std::string path = dir.Path("tree/" + Spelt(charset, file.Path));
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0) << file.Path;
    WriteFileBytes(path, std::string(file.Size, 'x'));
    ASSERT_EQ(
        std::system((std::string(kZone) + " touch -d '" + file.Time + "' '" + path + "'").c_str()),
        0)
        << file.Path;
  }
}

TRunResult RunIn(const TTempDir& dir, const TLocaleRun& locale,
                 std::vector<std::string> arguments) {
  TRunOptions options;
  options.Locale = locale.Name;
  options.Environment = locale.Environment;
  options.Environment.emplace_back(kZone);
  options.Arguments = std::move(arguments);
  return RunVestilon(dir.Root, "", options);
}

// find -c and -q over the tree's catalogue with its extension (k.dat) and the same scan without
// it (r.dat), the patterns and the output spelt in the locale's charset.
void CheckFindsEveryFile(const TLocaleRun& locale) {
  TTempDir dir;
  MakeTree(dir, locale.Charset);
  TRunResult run = RunIn(dir, locale, {"scan", "-r", "tree", "k.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_TRUE(dir.Exists("k.dat.vxt"));
  run = RunIn(dir, locale, {"scan", "-r", "--no-extension", "tree", "r.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(dir.Read("r.dat"), dir.Read("k.dat"));
  const struct {
    std::vector<std::string> Words;  // in UTF-8
    std::string Out;
    int Status = 0;
  } rows[] = {
      {{"*", "k.dat"}, "8\n"},
      {{"*.*", "k.dat"}, "8\n"},
      {{"*.jpg", "k.dat"}, "3\n"},
      {{"img_0001.jpg", "k.dat"}, "1\n"},  // in the extension only, by its whole name
      {{"*песня*", "k.dat"}, "1\n"},
      {{"*ПЕСНЯ*", "k.dat"}, "1\n"},
      {{"*latin*", "k.dat"}, "2\n"},
      {{"100canon*", "k.dat"}, "0\n", 1},  // a folder is no file's name
      {{"--path=dcim/*", "*", "k.dat"}, "2\n"},
      {{"--path=*/альбом/*", "*.mp3", "k.dat"}, "1\n"},
      {{"--path=src/*", "*", "k.dat"}, "3\n"},
      {{"--path=readme.txt", "*", "k.dat"}, "1\n"},
      {{"--path=*/readme.txt", "*", "k.dat"}, "0\n", 1},
      {{"--size=+64k", "*", "k.dat"}, "2\n"},
      {{"--size=100000c", "*", "k.dat"}, "1\n"},
      {{"--size=-1000c", "*", "k.dat"}, "4\n"},
      // 00:10 on 03.01.2013 in Moscow is 02.01.2013 in UTC: local days, as scan dates records.
      {{"--newer=2013-01-02", "*", "k.dat"}, "1\n"},
      {{"--newer=2013-01-01", "--older=03.01.2013", "*", "k.dat"}, "2\n"},
      // The records alone, each catalogue named; no record has a path.
      {{"*", "k.dat", "r.dat"}, "k.dat:8\nr.dat:4\n"},
      {{"*.jpg", "r.dat"}, "2\n"},
      {{"*latin*", "r.dat"}, "0\n", 1},
      {{"--path=*", "*", "r.dat"}, "0\n", 1},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = {"find", "-c"};
    for (const std::string& word : row.Words) arguments.push_back(Spelt(locale.Charset, word));
    const std::string label = Joined(row.Words) + " (" + locale.Name + ")";
    run = RunIn(dir, locale, arguments);
    EXPECT_EQ(run.Status, row.Status) << label;
    EXPECT_EQ(run.Out, row.Out) << label;
    EXPECT_EQ(run.Err, "") << label;
    arguments[1] = "-q";
    run = RunIn(dir, locale, arguments);
    EXPECT_EQ(run.Status, row.Status) << label << ", -q";
    EXPECT_EQ(run.Out + run.Err, "") << label << ", -q";
  }
  // Its line, the whole name shown in the locale's charset.
  run = RunIn(dir, locale, {"find", Spelt(locale.Charset, "*песня*"), "k.dat"});
  EXPECT_EQ(run.Status, 0) << locale.Name;
  EXPECT_EQ(run.Out, Spelt(locale.Charset, "k.dat:   -) 01 Первая песня.mp3 05.01.1988 68.36 Kb\n"))
      << locale.Name;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"k.dat", "k.dat.vxt", "r.dat", "tree"}));
}

TEST(FindExtension, FindsEveryFileByWholeNamePathSizeAndTime) {
  CheckFindsEveryFile({"C.UTF-8", "UTF-8", {}});
}

TEST(FindExtension, FindsEveryFileInAKoi8Locale) {
  TTempDir locales;
  const std::string name = "ru_RU.KOI8-R";
  const std::string command =
      "localedef -i ru_RU -f KOI8-R '" + locales.Path(name) + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << name;
  CheckFindsEveryFile({name, "KOI8-R", {"LOCPATH=" + locales.Root}});
}

// What find writes of the files it finds, in every format: a record as it always was, a file
// kept in the extension only with "-" for its number, --long with the path; CSV with the
// extension's columns when some catalogue of the run has an extension, as today's otherwise.
TEST(FindExtension, WritesTheFilesItFindsInEveryFormat) {
  const TLocaleRun locale{"C.UTF-8", "UTF-8", {}};
  TTempDir dir;
  MakeTree(dir, locale.Charset);
  ASSERT_EQ(RunIn(dir, locale, {"scan", "-r", "tree", "k.dat"}).Status, 0);
  ASSERT_EQ(RunIn(dir, locale, {"scan", "-r", "--no-extension", "tree", "r.dat"}).Status, 0);
  const std::string img2 = "k.dat:   1) IMG_0002.JPG 01.02.2011 58.59 Kb";
  const std::string cover = "k.dat:   4) ОБЛОЖКА.JPG  05.01.1988 29.30 Kb";
  const std::string csv = "catalogue,number,name,ext,date,size";
  const std::string more = ",path,whole_name,bytes,modified";
  const struct {
    std::vector<std::string> Words;
    std::string Out;
  } rows[] = {
      {{"*.jpg", "k.dat"},
       "k.dat:   -) IMG_0001.JPG 01.02.2011 97.66 Kb\n" + img2 + "\n" + cover + "\n"},
      {{"-l", "--path=src/*", "*", "k.dat"},
       "k.dat:   -) A rather long Latin name.cpp 03.01.2013   100  b src/A rather long Latin "
       "name.cpp\n"
       "k.dat:   -) Another long Latin name.h 02.01.2013   200  b src/Another long Latin name.h\n"
       "k.dat:   3) Makefile.    02.01.2013    30  b src/Makefile\n"},
      {{"--format=csv", "*песня*", "k.dat"},
       csv + more +
           "\nk.dat,,,,1988-01-05,70000,Музыка/Альбом/01 Первая песня.mp3,01 Первая песня.mp3,"
           "70000,1988-01-05T09:00:00Z\n"},
      {{"--format=json", "--size=+64k", "*", "k.dat"},
       "{\"catalogue\":\"k.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":"
       "\"2011-02-01\",\"size\":100000,\"path\":\"DCIM/100CANON/IMG_0001.JPG\",\"whole_name\":"
       "\"IMG_0001.JPG\",\"bytes\":100000,\"modified\":\"2011-02-01T09:00:00Z\"}\n"
       "{\"catalogue\":\"k.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":"
       "\"1988-01-05\",\"size\":70000,\"path\":\"Музыка/Альбом/01 Первая песня.mp3\","
       "\"whole_name\":\"01 Первая песня.mp3\",\"bytes\":70000,\"modified\":"
       "\"1988-01-05T09:00:00Z\"}\n"},
      // Without an extension: today's lines, today's CSV.
      {{"*.jpg", "r.dat"},
       "r.dat:   1) IMG_0002.JPG 01.02.2011 58.59 Kb\nr.dat:   4) ОБЛОЖКА.JPG  05.01.1988 29.30 "
       "Kb\n"},
      {{"--format=csv", "*.jpg", "r.dat"},
       csv + "\nr.dat,1,IMG_0002,JPG,2011-02-01,60000\nr.dat,4,ОБЛОЖКА,JPG,1988-01-05,30000\n"},
      {{"--format=csv", "img_0002.*", "r.dat", "k.dat"},
       csv + more +
           "\nr.dat,1,IMG_0002,JPG,2011-02-01,60000,,,,\n"
           "k.dat,1,IMG_0002,JPG,2011-02-01,60000,DCIM/100CANON/IMG_0002.JPG,IMG_0002.JPG,60000,"
           "2011-02-01T09:00:00Z\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = {"find"};
    arguments.insert(arguments.end(), row.Words.begin(), row.Words.end());
    const TRunResult run = RunIn(dir, locale, arguments);
    EXPECT_EQ(run.Status, 0) << Joined(arguments);
    EXPECT_EQ(run.Out, row.Out) << Joined(arguments);
    EXPECT_EQ(run.Err, "") << Joined(arguments);
  }
}

// A pattern or a path not valid in the locale's charset is a usage error, as it always was.
TEST(FindExtension, RefusesAPathPatternNotValidInTheLocale) {
  TTempDir dir;
  dir.Write("kat.dat", SampleCatalogue());
  const TRunResult run = RunCommand(dir, {"find", "--path=a\xFF", "*", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "vestilon: the pattern 'a\xFF' is not valid in the locale's character set\n" +
                         TryCommandHelp("find"));
}

}  // namespace
