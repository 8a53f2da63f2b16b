// The questions of someone who keeps copies, on the real binary: dups --unique, --fewer and
// --more, and missing, over three disks scanned from trees with fixed times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

// Three disks: a USB stick with main.c twice and a song over 64 KiB (kept in the extension
// only), a DVD with a copy of the photo and the song, another with copies of the readme and
// main.c. The USB stick and the first DVD are scanned with their extensions and without (the
// -alone catalogues); the second DVD without.
void ScanThreeDisks(const TTempDir& dir) {
  const struct {
    const char* Path;
    std::size_t Size;
    const char* Date;
  } files[] = {
      {"usb/docs/readme.txt", 12, "2011-02-01 12:00"},
      {"usb/docs/report.doc", 300, "2011-02-01 12:00"},
      {"usb/photos/a.jpg", 500, "2012-03-04 12:00"},
      {"usb/src/main.c", 100, "2011-02-01 12:00"},
      {"usb/src/old/main.c", 100, "2011-02-01 12:00"},
      {"usb/music/song.mp3", 70000, "2013-01-01 12:00"},
      {"dvd1/docs/readme.txt", 12, "2011-02-01 12:00"},
      {"dvd1/photos/a.jpg", 500, "2012-03-04 12:00"},
      {"dvd1/music/song.mp3", 70000, "2013-01-01 12:00"},
      {"dvd2/readme.txt", 12, "2011-02-01 12:00"},
      {"dvd2/src/main.c", 100, "2011-02-01 12:00"},
  };
  for (const auto& file : files) {
    const std::string path = dir.Path(file.Path);
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    dir.Write(file.Path, std::string(file.Size, 'x'));
    ASSERT_EQ(std::system(("touch -d '" + std::string(file.Date) + "' '" + path + "'").c_str()), 0);
  }
  const std::vector<std::vector<std::string>> scans = {
      {"usb", "usb.dat"},
      {"--no-extension", "usb", "usb-alone.dat"},
      {"dvd1", "dvd1.dat"},
      {"--no-extension", "dvd1", "dvd1-alone.dat"},
      {"--no-extension", "dvd2", "dvd2.dat"},
  };
  for (const auto& scan : scans) {
    std::vector<std::string> arguments = {"scan", "-r", "-q"};
    arguments.insert(arguments.end(), scan.begin(), scan.end());
    ASSERT_EQ(RunInUtc(dir, arguments).Status, 0) << Joined(arguments);
  }
}

// Every question in every form, over the records alone (the -alone catalogues and dvd2.dat)
// and over catalogues with extensions, where the song is a file too: byte for byte, with the
// exit status. The readme is on three disks, the photo and the song on two, main.c twice on
// the USB stick and once on dvd2 (two disks), the report on the USB stick alone.
TEST(CopiesCommands, AnswerByTheDisksThatHoldEachFile) {
  TTempDir dir;
  ScanThreeDisks(dir);
  const std::string uReadme = "usb-alone.dat:   1) readme.txt   01.02.2011    12  b\n",
                    uReport = "usb-alone.dat:   2) report.doc   01.02.2011   300  b\n",
                    uPhoto = "usb-alone.dat:   3) a.jpg        04.03.2012   500  b\n",
                    uMain =
                        "usb-alone.dat:   4) main.c       01.02.2011   100  b\n"
                        "usb-alone.dat:   5) main.c       01.02.2011   100  b\n",
                    dReadme = "dvd1-alone.dat:   1) readme.txt   01.02.2011    12  b\n",
                    dPhoto = "dvd1-alone.dat:   2) a.jpg        04.03.2012   500  b\n",
                    d2Readme = "dvd2.dat:   1) readme.txt   01.02.2011    12  b\n",
                    d2Main = "dvd2.dat:   2) main.c       01.02.2011   100  b\n";
  const std::string everyGroup = uReadme + dReadme + d2Readme + "\n" + uReport + "\n" + uPhoto +
                                 dPhoto + "\n" + uMain + d2Main;
  const std::vector<std::string> records = {"usb-alone.dat", "dvd1-alone.dat", "dvd2.dat"};
  const std::vector<std::string> extended = {"usb.dat", "dvd1.dat", "dvd2.dat"};
  const std::string reportCsv =
      "usb.dat,2,report,doc,2011-02-01,300,docs/report.doc,report.doc,300,2011-02-01T12:00:00Z\n";
  const std::string reportJson =
      "{\"catalogue\":\"usb.dat\",\"number\":2,\"name\":\"report\",\"ext\":\"doc\","
      "\"date\":\"2011-02-01\",\"size\":300,\"path\":\"docs/report.doc\","
      "\"whole_name\":\"report.doc\",\"bytes\":300,\"modified\":\"2011-02-01T12:00:00Z\"}\n";
  const struct {
    std::vector<std::string> Options;     // the command and its options
    std::vector<std::string> Catalogues;  // after them
    int Status;
    std::string Out, Err;
  } rows[] = {
      {{"dups", "--unique"}, records, 0, uReport, ""},
      {{"dups", "--fewer=2"}, records, 0, uReport, ""},
      {{"dups", "--unique"}, extended, 0, "usb.dat:   2) report.doc   01.02.2011   300  b\n", ""},
      {{"dups", "--unique", "--format=csv"},
       extended,
       0,
       "group,catalogue,number,name,ext,date,size,path,whole_name,bytes,modified\n1," + reportCsv,
       ""},
      {{"dups", "--unique", "--format=json"},
       records,
       0,
       "{\"group\":1,\"catalogue\":\"usb-alone.dat\",\"number\":2,\"name\":\"report\","
       "\"ext\":\"doc\",\"date\":\"2011-02-01\",\"size\":300}\n",
       ""},
      {{"dups", "--unique", "-c"},
       records,
       0,
       "usb-alone.dat:1\ndvd1-alone.dat:0\ndvd2.dat:0\n",
       ""},
      // dups' own question counts too: the records of the groups, of each catalogue.
      {{"dups", "-c"}, records, 0, "usb-alone.dat:4\ndvd1-alone.dat:2\ndvd2.dat:2\n", ""},
      // main.c, twice on one disk, is on two disks, not three.
      {{"dups", "--more=2"}, records, 0, uReadme + dReadme + d2Readme, ""},
      {{"dups", "--fewer=3"},
       records,
       0,
       uReport + "\n" + uPhoto + dPhoto + "\n" + uMain + d2Main,
       ""},
      {{"dups", "--more=1", "-c"},
       records,
       0,
       "usb-alone.dat:4\ndvd1-alone.dat:2\ndvd2.dat:2\n",
       ""},
      // The song, a file of the extensions only, is on two disks there.
      {{"dups", "--more=1", "--fewer=3"},
       extended,
       0,
       "usb.dat:   -) song.mp3     01.01.2013 68.36 Kb\n"
       "dvd1.dat:   -) song.mp3     01.01.2013 68.36 Kb\n\n"
       "usb.dat:   3) a.jpg        04.03.2012   500  b\n"
       "dvd1.dat:   2) a.jpg        04.03.2012   500  b\n\n"
       "usb.dat:   4) main.c       01.02.2011   100  b\n"
       "usb.dat:   5) main.c       01.02.2011   100  b\n" +
           d2Main,
       ""},
      // N = 0 and N past the number of disks.
      {{"dups", "--more=0"}, records, 0, everyGroup, ""},
      {{"dups", "--fewer=0"}, records, 1, "", ""},
      {{"dups", "--more=3"}, records, 1, "", ""},
      {{"dups", "--fewer=9"}, records, 0, everyGroup, ""},
      // One disk alone: every file is on it only, main.c's two records one group.
      {{"dups", "--unique"},
       {"usb-alone.dat"},
       0,
       uReadme + "\n" + uReport + "\n" + uPhoto + "\n" + uMain,
       ""},
      // A catalogue named twice is one disk.
      {{"dups", "--unique"},
       {"usb-alone.dat", "dvd1-alone.dat", "usb-alone.dat"},
       0,
       uReport + "\n" + uMain,
       ""},
      {{"dups", "--more=1"}, {"usb-alone.dat", "usb-alone.dat"}, 1, "", ""},
      {{"dups", "--fewer=-1"},
       records,
       2,
       "",
       "vestilon: invalid number of disks '-1' for --fewer\n" + TryCommandHelp("dups")},
      {{"dups", "--unique"},
       {"usb.dat", "none.dat"},
       2,
       "",
       "vestilon: none.dat: No such file or directory\n"},
      // missing: the first disk's files on none of the others, as find writes them.
      {{"missing", "usb-alone.dat", "--from"}, {"dvd1-alone.dat", "dvd2.dat"}, 1, uReport, ""},
      {{"missing", "usb.dat", "--from"},
       {"dvd1.dat", "dvd2.dat"},
       1,
       "usb.dat:   2) report.doc   01.02.2011   300  b\n",
       ""},
      {{"missing", "--format=csv", "usb.dat", "--from"},
       {"dvd1.dat", "dvd2.dat"},
       1,
       "catalogue,number,name,ext,date,size,path,whole_name,bytes,modified\n" + reportCsv,
       ""},
      {{"missing", "--format=json", "usb.dat", "--from=dvd2.dat"},
       {},
       1,
       reportJson +
           "{\"catalogue\":\"usb.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\","
           "\"date\":\"2013-01-01\",\"size\":70000,\"path\":\"music/song.mp3\","
           "\"whole_name\":\"song.mp3\",\"bytes\":70000,\"modified\":\"2013-01-01T12:00:00Z\"}\n"
           "{\"catalogue\":\"usb.dat\",\"number\":3,\"name\":\"a\",\"ext\":\"jpg\","
           "\"date\":\"2012-03-04\",\"size\":500,\"path\":\"photos/a.jpg\","
           "\"whole_name\":\"a.jpg\",\"bytes\":500,\"modified\":\"2012-03-04T12:00:00Z\"}\n",
       ""},
      {{"missing", "-c", "usb.dat", "--from"}, {"dvd2.dat"}, 1, "3\n", ""},
      {{"missing", "-c", "usb-alone.dat", "--from"}, {"usb.dat"}, 0, "0\n", ""},
      {{"missing", "dvd2.dat", "--from"}, {"usb-alone.dat"}, 0, "", ""},
      {{"missing", "usb-alone.dat", "--from"},
       {"dvd2.dat", "dvd2.dat", "dvd1-alone.dat"},
       1,
       uReport,
       ""},
      {{"missing", "--by=name", "dvd1-alone.dat", "--from"}, {"usb-alone.dat"}, 0, "", ""},
      // The first disk among the others: nothing on it is missing.
      {{"missing", "usb.dat", "--from"}, {"dvd2.dat", "usb.dat"}, 0, "", ""},
      {{"missing", "usb.dat", "--from"}, {"usb.dat"}, 0, "", ""},
      {{"missing", "usb.dat", "--from"},
       {"none.dat"},
       2,
       "",
       "vestilon: none.dat: No such file or directory\n"},
      {{"missing"},
       {"usb.dat", "dvd1.dat"},
       2,
       "",
       "vestilon: missing --from: the disks to look on\n" + TryCommandHelp("missing")},
      {{"missing", "--from=dvd1.dat"},
       {},
       2,
       "",
       "vestilon: missing operand\n" + TryCommandHelp("missing")},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = row.Options;
    arguments.insert(arguments.end(), row.Catalogues.begin(), row.Catalogues.end());
    const TRunResult run = RunInUtc(dir, arguments);
    EXPECT_EQ(run.Status, row.Status) << Joined(arguments);
    EXPECT_EQ(run.Out, row.Out) << Joined(arguments);
    EXPECT_EQ(run.Err, row.Err) << Joined(arguments);
  }
}

}  // namespace
