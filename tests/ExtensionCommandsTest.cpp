// The reading commands over a catalogue and its extension, on the real binary: a tree with long
// Latin and Cyrillic names and files over 64 KiB scanned with `vestilon scan`, then listed,
// summed up and checked; the extension damaged, foreign, of a newer version or another
// catalogue's; and the catalogue changed by hand afterwards, as a program that does not know
// the extension changes it. Every output and status is compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"
#include "UExtension.h"

namespace {

// Every file's time: 2020-03-04 12:00:00.5 UTC, the same day wherever the test runs.
constexpr const char* kStamp = "@1583323200.5";

void Shell(const TTempDir& dir, const std::string& command) {
  ASSERT_EQ(std::system(("cd '" + dir.Root + "' && " + command).c_str()), 0) << command;
}

// A file of `size` bytes in the tree, changed at kStamp (touch -d).
void MakeFile(const TTempDir& dir, const std::string& name, std::size_t size) {
  dir.Write(name, std::string(size, 'x'));
  Shell(dir, std::string("touch -d ") + kStamp + " '" + name + "'");
}

// A disk as people have them: 8.3 names, long ones in Latin and Cyrillic, files over 64 KiB,
// folders. Scanned into `catalogue` with its extension.
void ScanDisk(const TTempDir& dir, const std::string& catalogue) {
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/Фото").c_str(), 0755), 0);
  MakeFile(dir, "disk/README.TXT", 100);
  MakeFile(dir, "disk/файл.txt", 5);
  MakeFile(dir, "disk/photo of the summer.jpeg", 70000);
  MakeFile(dir, "disk/BIG.DAT", 65536);  // an 8.3 name, one byte too large for a record
  MakeFile(dir, "disk/sub/DATA.BIN", 2000);
  MakeFile(dir, "disk/Фото/Длинное имя документа.odt", 3);
  const TRunResult scan = RunInUtc(dir, {"scan", "-r", "disk", catalogue});
  ASSERT_EQ(scan.Status, 0) << scan.Err;
  ASSERT_TRUE(dir.Exists(catalogue + ".vxt"));
}

// The lines of the scanned disk, in the order the scan met them, without and with --long.
const std::string kBig = "  -) BIG.DAT      04.03.2020 64.00 Kb";
const std::string kReadme = "  1) README.TXT   04.03.2020   100  b";
const std::string kPhoto = "  -) photo of the summer.jpeg 04.03.2020 68.36 Kb";
const std::string kData = "  2) DATA.BIN     04.03.2020  1.95 Kb";
const std::string kLongName = "  -) Длинное имя документа.odt 04.03.2020     3  b";
const std::string kFile = "  3) файл.txt     04.03.2020     5  b";
const std::string kBigPath = " BIG.DAT";
const std::string kReadmePath = " README.TXT";
const std::string kPhotoPath = " photo of the summer.jpeg";
const std::string kDataPath = " sub/DATA.BIN";
const std::string kLongNamePath = " Фото/Длинное имя документа.odt";
const std::string kFilePath = " файл.txt";
// The records alone, as a catalogue without an extension lists them.
const std::string kRecords = kReadme + "\n" + kData + "\n" + kFile + "\n";
// Its files kept in the extension only, with their paths, as they come after the records of a
// catalogue out of step.
const std::string kOnlyLong =
    kBig + kBigPath + "\n" + kPhoto + kPhotoPath + "\n" + kLongName + kLongNamePath + "\n";
const std::string kSummary =
    "kat.dat: 3 records, 2105 bytes, 04.03.2020 to 04.03.2020, 3 distinct names";
const std::string kSummaryRest = "\n  bin: 1 record, 2000 bytes\n  txt: 2 records, 105 bytes\n";
const std::string kErr = "vestilon: kat.dat.vxt: ";

void ExpectRun(const TTempDir& dir, const std::vector<std::string>& arguments, int status,
               const std::string& out, const std::string& err, const std::string& label = "") {
  const TRunResult run = RunInUtc(dir, arguments);
  EXPECT_EQ(run.Status, status) << Joined(arguments) << " " << label;
  // The disk's facts depend on the disk the test runs on: DiskFactsTest makes its disks.
  EXPECT_EQ(arguments[0] == "summary" ? WithoutDiskFacts(run.Out) : run.Out, out)
      << Joined(arguments) << " " << label;
  EXPECT_EQ(run.Err, err) << Joined(arguments) << " " << label;
}

TEST(ExtensionCommands, ListsSumsAndChecksEveryFileOfTheDisk) {
  TTempDir dir;
  ScanDisk(dir, "kat.dat");
  ExpectRun(
      dir, {"list", "kat.dat"}, 0,
      kBig + "\n" + kReadme + "\n" + kPhoto + "\n" + kData + "\n" + kLongName + "\n" + kFile + "\n",
      "");
  const std::string listed = kBig + kBigPath + "\n" + kReadme + kReadmePath + "\n" + kPhoto +
                             kPhotoPath + "\n" + kData + kDataPath + "\n" + kLongName +
                             kLongNamePath + "\n" + kFile + kFilePath + "\n";
  ExpectRun(dir, {"list", "--long", "kat.dat"}, 0, listed, "");
  ExpectRun(dir, {"list", "-l", "kat.dat"}, 0, listed, "");
  const std::string modified = "2020-03-04T12:00:00.500000000Z";
  const std::string rows =
      "kat.dat,,,,2020-03-04,65536,BIG.DAT,BIG.DAT,65536," + modified + "\n" +
      "kat.dat,1,README,TXT,2020-03-04,100,README.TXT,README.TXT,100," + modified + "\n" +
      "kat.dat,,,,2020-03-04,70000,photo of the summer.jpeg,photo of the summer.jpeg,70000," +
      modified + "\n" + "kat.dat,2,DATA,BIN,2020-03-04,2000,sub/DATA.BIN,DATA.BIN,2000," +
      modified + "\n" +
      "kat.dat,,,,2020-03-04,3,Фото/Длинное имя документа.odt,Длинное имя документа.odt,3," +
      modified + "\n" + "kat.dat,3,файл,txt,2020-03-04,5,файл.txt,файл.txt,5," + modified + "\n";
  const std::string header = "catalogue,number,name,ext,date,size,path,whole_name,bytes,modified\n";
  ExpectRun(dir, {"list", "--format=csv", "kat.dat"}, 0, header + rows, "");
  // A catalogue without an extension in the same run: its rows have the four fields empty.
  Shell(dir, "cp kat.dat plain.dat");
  ExpectRun(dir, {"list", "--format=csv", "plain.dat", "kat.dat"}, 0,
            header + "plain.dat,1,README,TXT,2020-03-04,100,,,,\n" +
                "plain.dat,2,DATA,BIN,2020-03-04,2000,,,,\n" +
                "plain.dat,3,файл,txt,2020-03-04,5,,,,\n" + rows,
            "");
  ExpectRun(dir, {"list", "--format=csv", "plain.dat"}, 0,
            "catalogue,number,name,ext,date,size\n"
            "plain.dat,1,README,TXT,2020-03-04,100\n"
            "plain.dat,2,DATA,BIN,2020-03-04,2000\n"
            "plain.dat,3,файл,txt,2020-03-04,5\n",
            "");
  const std::string tail = ",\"modified\":\"" + modified + "\"}\n";
  ExpectRun(
      dir, {"list", "--format=json", "kat.dat", "plain.dat"}, 0,
      "{\"catalogue\":\"kat.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":\"2020-03-"
      "04\",\"size\":65536,\"path\":\"BIG.DAT\",\"whole_name\":\"BIG.DAT\",\"bytes\":65536" +
          tail +
          "{\"catalogue\":\"kat.dat\",\"number\":1,\"name\":\"README\",\"ext\":\"TXT\",\"date\":"
          "\"2020-03-04\",\"size\":100,\"path\":\"README.TXT\",\"whole_name\":\"README.TXT\","
          "\"bytes\":100" +
          tail +
          "{\"catalogue\":\"kat.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":\"2020-"
          "03-04\",\"size\":70000,\"path\":\"photo of the summer.jpeg\",\"whole_name\":\"photo "
          "of the summer.jpeg\",\"bytes\":70000" +
          tail +
          "{\"catalogue\":\"kat.dat\",\"number\":2,\"name\":\"DATA\",\"ext\":\"BIN\",\"date\":"
          "\"2020-03-04\",\"size\":2000,\"path\":\"sub/DATA.BIN\",\"whole_name\":\"DATA.BIN\","
          "\"bytes\":2000" +
          tail +
          "{\"catalogue\":\"kat.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":\"2020-"
          "03-04\",\"size\":3,\"path\":\"Фото/Длинное имя документа.odt\",\"whole_name\":"
          "\"Длинное имя документа.odt\",\"bytes\":3" +
          tail +
          "{\"catalogue\":\"kat.dat\",\"number\":3,\"name\":\"файл\",\"ext\":\"txt\",\"date\":"
          "\"2020-03-04\",\"size\":5,\"path\":\"файл.txt\",\"whole_name\":\"файл.txt\","
          "\"bytes\":5" +
          tail +
          "{\"catalogue\":\"plain.dat\",\"number\":1,\"name\":\"README\",\"ext\":\"TXT\","
          "\"date\":\"2020-03-04\",\"size\":100}\n"
          "{\"catalogue\":\"plain.dat\",\"number\":2,\"name\":\"DATA\",\"ext\":\"BIN\","
          "\"date\":\"2020-03-04\",\"size\":2000}\n"
          "{\"catalogue\":\"plain.dat\",\"number\":3,\"name\":\"файл\",\"ext\":\"txt\","
          "\"date\":\"2020-03-04\",\"size\":5}\n",
      "");
  ExpectRun(dir, {"summary", "kat.dat"}, 0,
            kSummary + ", 3 files kept in the extension only, 135539 bytes" + kSummaryRest, "");
  ExpectRun(
      dir, {"summary", "plain.dat"}, 0,
      "plain" + kSummary.substr(3) + "\n  bin: 1 record, 2000 bytes\n  txt: 2 records, 105 bytes\n",
      "");
  const std::string json =
      "{\"catalogue\":\"kat.dat\",\"records\":3,\"bytes\":2105,\"earliest\":\"2020-03-04\","
      "\"latest\":\"2020-03-04\",\"names\":3,\"extensions\":[{\"ext\":\"bin\",\"records\":1,"
      "\"bytes\":2000},{\"ext\":\"txt\",\"records\":2,\"bytes\":105}]";
  ExpectRun(dir, {"summary", "--format=json", "kat.dat"}, 0,
            json + ",\"extension_only_files\":3,\"extension_only_bytes\":135539}\n", "");
  ExpectRun(dir, {"check", "kat.dat", "plain.dat"}, 0, "", "");
}

// The extension as a later version would write it: version 2, its header's check made anew.
void MakeNewerVersion(const TTempDir& dir) {
  std::string file = dir.Read("kat.dat.vxt");
  file[kVersionOffset] = 2;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(file[at]); };
  const std::size_t length = byte(kHeaderLengthOffset) | byte(kHeaderLengthOffset + 1) << 8 |
                             byte(kHeaderLengthOffset + 2) << 16;
  const std::uint32_t crc = Crc32(0, file.data(), length - kCheckSize);
  for (std::size_t i = 0; i < 4; ++i) {
    file[length - kCheckSize + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
  }
  dir.Write("kat.dat.vxt", file);
}

TEST(ExtensionCommands, AnExtensionThatCannotBeReadIsNamedAndTheRecordsStillRead) {
  struct TDamage {
    const char* Label;
    const char* Command;  // run in the folder
    std::string Reason;
  };
  const TDamage damages[] = {
      {"an entry's byte changed", "printf '\\377' | dd of=kat.dat.vxt bs=1 seek=200 conv=notrunc",
       "the extension is damaged"},
      {"a header's byte changed", "printf 'Z' | dd of=kat.dat.vxt bs=1 seek=20 conv=notrunc",
       "the extension is damaged"},
      {"cut short", "truncate -s 150 kat.dat.vxt", "the extension is cut short"},
      {"foreign", "printf 'not an extension at all\\n' >kat.dat.vxt",
       "not an extension of a catalogue"},
      {"empty", "truncate -s 0 kat.dat.vxt", "not an extension of a catalogue"},
      {"a catalogue in its place", "cp kat.dat kat.dat.vxt", "not an extension of a catalogue"},
      {"newer", "", "the extension is of a newer version (2) than this program reads (1)"},
  };
  for (const TDamage& damage : damages) {
    TTempDir dir;
    ScanDisk(dir, "kat.dat");
    if (*damage.Command != 0) {
      Shell(dir, "(" + std::string(damage.Command) + ") 2>/dev/null");
    } else {
      MakeNewerVersion(dir);
    }
    const std::string catalogue = dir.Read("kat.dat"), extension = dir.Read("kat.dat.vxt");
    const std::string err = kErr + damage.Reason + "\n";
    // The records are read whole, without paths; the extension is named, and the status says it.
    ExpectRun(dir, {"list", "kat.dat"}, 1, kRecords, err, damage.Label);
    ExpectRun(dir, {"list", "-l", "kat.dat"}, 1, kRecords, err, damage.Label);
    ExpectRun(dir, {"summary", "kat.dat"}, 1, kSummary + kSummaryRest, err, damage.Label);
    ExpectRun(dir, {"check", "kat.dat"}, 2, "", err, damage.Label);
    // Nothing is lost: neither file is touched, and no other appears.
    EXPECT_EQ(dir.Read("kat.dat"), catalogue) << damage.Label;
    EXPECT_EQ(dir.Read("kat.dat.vxt"), extension) << damage.Label;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"disk", "kat.dat", "kat.dat.vxt"}))
        << damage.Label;
  }
}

TEST(ExtensionCommands, AnotherCataloguesExtensionIsSaidAndNotShown) {
  TTempDir dir;
  ScanDisk(dir, "kat.dat");
  ASSERT_EQ(::mkdir(dir.Path("other").c_str(), 0755), 0);
  MakeFile(dir, "other/OTHER.TXT", 7);
  MakeFile(dir, "other/a file of another disk.txt", 9);
  ASSERT_EQ(RunInUtc(dir, {"scan", "other", "other.dat"}).Status, 0);
  Shell(dir, "cp other.dat.vxt kat.dat.vxt");
  // No record of kat.dat has the 20 bytes of OTHER.TXT's: the extension is another catalogue's,
  // said as such, and nothing of it is shown, not even the file it keeps alone.
  const std::string foreign = "vestilon: kat.dat.vxt: not the extension of this catalogue\n";
  ExpectRun(dir, {"list", "-l", "kat.dat"}, 1, kRecords, foreign);
  ExpectRun(dir, {"check", "kat.dat"}, 2, "", foreign);
  ExpectRun(dir, {"check", "other.dat"}, 0, "", "");
}

// A catalogue changed by hand after its scan, as a program that does not know the extension
// changes it: every record is still listed, each with its own path or none, never another's.
TEST(ExtensionCommands, ACatalogueChangedByHandKeepsEachRecordItsOwnPath) {
  const std::string readme = kReadme + kReadmePath + "\n";
  const std::string data = kData + kDataPath + "\n";
  const std::string file = kFile + kFilePath + "\n";
  const auto renumbered = [](const std::string& line, char number) {
    std::string changed = line;
    changed[2] = number;
    return changed;
  };
  const std::string appended = "  4) NEW.TXT      01.01.2021    10  b\n";
  struct TChange {
    const char* Label;
    std::string Command;
    std::string Listed;
    std::string Checked;  // check's output; its status is 1 when there is one
  };
  const std::string newRecord = RecordBytes("NEW", "TXT", 1, 1, 2021, 10);
  const TChange changes[] = {
      {"record 2 deleted (head, tail)",
       "head -c 20 kat.dat >k && tail -c +41 kat.dat >>k && mv k kat.dat",
       readme + renumbered(file, '2') + kOnlyLong,
       "kat.dat.vxt: out of step with its catalogue, 1 entry not placed\n"},
      {"records 1 and 3 swapped (dd)",
       "dd if=kat.dat of=k bs=20 skip=2 count=1 && dd if=kat.dat bs=20 skip=1 count=1 >>k && "
       "dd if=kat.dat bs=20 count=1 >>k && mv k kat.dat",
       renumbered(file, '1') + data + renumbered(readme, '3') + kOnlyLong,
       "kat.dat.vxt: out of step with its catalogue, 0 entries not placed\n"},
      {"record 2's size changed in place (dd)",
       "printf '\\010' | dd of=kat.dat bs=1 seek=39 conv=notrunc",
       readme + "  2) DATA.BIN     04.03.2020  2.20 Kb\n" + file + kOnlyLong,
       "kat.dat.vxt: out of step with its catalogue, 1 entry not placed\n"},
      // The earlier program appends a record where the end is: the extension still describes
      // the bytes before it, in step.
      {"a record appended", "cat new.rec >>kat.dat",
       kBig + kBigPath + "\n" + readme + kPhoto + kPhotoPath + "\n" + data + kLongName +
           kLongNamePath + "\n" + file + appended,
       ""},
      // A twin of record 1 appended: in step it is a record of its own, without README's path.
      {"record 1 appended again", "head -c 20 kat.dat >>kat.dat",
       kBig + kBigPath + "\n" + readme + kPhoto + kPhotoPath + "\n" + data + kLongName +
           kLongNamePath + "\n" + file + "  4) README.TXT   04.03.2020   100  b\n",
       ""},
      // Out of step, two records of README's bytes and one entry: which is its is not known,
      // and neither gets it.
      {"record 2 deleted and record 1 appended again",
       "head -c 20 kat.dat >k && tail -c +41 kat.dat >>k && head -c 20 kat.dat >>k && mv k kat.dat",
       kReadme + "\n" + renumbered(file, '2') + "  3) README.TXT   04.03.2020   100  b\n" +
           kOnlyLong,
       "kat.dat.vxt: out of step with its catalogue, 2 entries not placed\n"},
  };
  for (const TChange& change : changes) {
    TTempDir dir;
    ScanDisk(dir, "kat.dat");
    dir.Write("new.rec", newRecord);
    Shell(dir, "(" + change.Command + ") 2>/dev/null");
    ExpectRun(dir, {"list", "--long", "kat.dat"}, 0, change.Listed, "", change.Label);
    ExpectRun(dir, {"check", "kat.dat"}, change.Checked.empty() ? 0 : 1, change.Checked, "",
              change.Label);
  }
}

// libcrypto, whose SHA-256 binds an extension to its catalogue, is loaded only by a run that
// hashes: a scan that writes an extension and a command that reads one. The dialogue and every
// command over a catalogue alone start without it, and so cost what they did before there were
// extensions.
TEST(ExtensionCommands, LoadsLibcryptoOnlyForAnExtension) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the loader's log would be the tool's";
  }
  TTempDir dir;
  ScanDisk(dir, "kat.dat");
  Shell(dir, "cp kat.dat alone.dat");
  const auto loads_libcrypto = [&](std::vector<std::string> arguments) {
    TRunOptions options;
    options.Arguments = std::move(arguments);
    options.Environment = {"LD_DEBUG=files"};
    const TRunResult run = RunVestilon(dir.Root, "0\ny\n", options);
    EXPECT_LT(run.Status, 2) << run.Err;
    return run.Err.find("libcrypto.so") != std::string::npos;
  };
  const struct {
    std::vector<std::string> arguments;
    bool loads;
  } cases[] = {
      {{}, false},
      {{"list", "alone.dat"}, false},
      {{"find", "*.txt", "alone.dat"}, false},
      {{"check", "alone.dat"}, false},
      {{"scan", "-r", "--no-extension", "disk", "new.dat"}, false},
      {{"delete", "--match=*.txt", "alone.dat"}, false},
      {{"list", "kat.dat"}, true},
      {{"scan", "-r", "disk", "other.dat"}, true},
      {{"delete", "--match=*.txt", "kat.dat"}, true},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(loads_libcrypto(row.arguments), row.loads) << Joined(row.arguments);
  }
}

}  // namespace
