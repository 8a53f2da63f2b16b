// What a power cut may leave, at every point of every operation that changes a file.
//
// The fault shim records the calls that change the disk (opens that create, writes, syncs,
// renames, links, removals). For every point at which the power could fail, the test builds the
// files that a file system with an ordered journal may leave there: the names a prefix of the
// name changes gives, at least up to the last directory sync, and each file's content as of its
// last sync or with every write made so far. Every file the operation changes must then be old
// or new, whole; and once the program has exited 0, having acknowledged the change, the least
// that may survive must be the new state. A file may also keep the length its writes gave it
// but not their data, which then reads as zeros (ext4, when a journal commit falls between a
// write and its sync): that state must read as one of the others, as the commands list it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Dialogue.h"
#include "Harness.h"

namespace {

struct TStep {
  std::string Kind;
  unsigned long Inode = 0;
  bool Created = false;
  std::string Name, To;
  std::uint64_t Offset = 0;
  std::string Bytes;
};

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<TStep> ReadTrace(const std::string& path) {
  std::vector<TStep> steps;
  std::ifstream trace(path);
  std::string line;
  while (std::getline(trace, line)) {
    std::istringstream words(line);
    TStep step;
    words >> step.Kind;
    if (step.Kind == "open") {
      int created = 0;
      words >> step.Inode >> created >> step.Name;
      step.Created = created != 0;
    } else if (step.Kind == "trunc" || step.Kind == "fsync") {
      words >> step.Inode;
    } else if (step.Kind == "write") {
      std::string hex;
      words >> step.Inode >> step.Offset >> hex;
      step.Bytes = FromHex(hex);
    } else if (step.Kind == "rename") {
      words >> step.Name >> step.To;
    } else if (step.Kind == "link") {
      words >> step.Inode >> step.To;
    } else if (step.Kind == "unlink") {
      words >> step.Name;
    }
    steps.push_back(step);
  }
  return steps;
}

bool ChangesNames(const TStep& step) {
  return (step.Kind == "open" && step.Created && step.Name != "-") || step.Kind == "rename" ||
         step.Kind == "link" || step.Kind == "unlink";
}

void ApplyName(const TStep& step, std::map<std::string, unsigned long>& names) {
  if (step.Kind == "open") {
    names[step.Name] = step.Inode;
  } else if (step.Kind == "rename") {
    names[step.To] = names[step.Name];
    names.erase(step.Name);
  } else if (step.Kind == "link") {
    names[step.To] = step.Inode;
  } else if (step.Kind == "unlink") {
    names.erase(step.Name);
  }
}

// The disk as the program found it, then as each step left it: the names, each file's content
// with every write so far, and each file's content as of its last sync.
struct TDisk {
  std::map<std::string, unsigned long> Names;
  std::map<unsigned long, std::string> Written, Synced;
};

void ApplyData(const TStep& step, TDisk& disk) {
  if (step.Kind == "open" && (step.Created || step.Name == "-")) {
    disk.Written[step.Inode].clear();
    disk.Synced[step.Inode].clear();
  } else if (step.Kind == "trunc") {
    disk.Written[step.Inode].clear();
  } else if (step.Kind == "write") {
    std::string& content = disk.Written[step.Inode];
    if (content.size() < step.Offset + step.Bytes.size()) {
      content.resize(step.Offset + step.Bytes.size(), '\0');
    }
    content.replace(step.Offset, step.Bytes.size(), step.Bytes);
  } else if (step.Kind == "fsync") {
    disk.Synced[step.Inode] = disk.Written[step.Inode];
  }
}

const std::string kMissing = "(missing)";

struct TOperation {
  const char* Name;
  std::string Script;                       // standard input
  const char* File;                         // the file it changes
  std::vector<std::string> Allowed;         // what that file may hold after a power cut
  std::vector<std::string> Arguments = {};  // a command's; none for the dialogue
  bool Paired = false;  // kat.dat has an extension beforehand (WriteExtensionOf)
};

// The record a scan makes of disk/a.txt, a file of 1 byte dated 01.02.2003.
std::string ScannedRecord() { return RecordBytes("a", "txt", 1, 2, 2003, 1); }

const std::string kOld = [] {
  std::string records;
  for (int i = 0; i < 50; ++i) {
    records += RecordBytes("f" + std::to_string(i), "dat", 1 + i % 28, 1 + i % 12, 2001, i);
  }
  return records;
}();
// kOld without the records whose names begin with "f1".
std::string WithoutNamesFrom1() {
  std::string kept;
  for (std::size_t at = 0; at < kOld.size(); at += 20) {
    if (kOld.compare(at, 3,
                     "\x02"
                     "f1") != 0 &&
        kOld.compare(at, 3,
                     "\x03"
                     "f1") != 0) {
      kept += kOld.substr(at, 20);
    }
  }
  return kept;
}

const std::string kOtherCards =
    Card("readme.txt", "01.02.2011", "512") + Card("setup.exe", "05.11.2011", "65535");
const std::string kOldText = "the old text\r\n";

std::string CardsOfOld() {
  std::string cards;
  for (int i = 0; i < 50; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.2001", 1 + i % 28, 1 + i % 12);
    cards += Card("f" + std::to_string(i) + ".dat", date, std::to_string(i));
  }
  return cards;
}

std::vector<TOperation> Operations() {
  const std::string r1 = RecordBytes("a1", "txt", 1, 1, 2001, 1);
  const std::string r2 = RecordBytes("a2", "txt", 2, 2, 2002, 2);
  std::string edited = kOld;
  edited[20 + 18] = 7;
  edited[20 + 19] = 0;
  return {
      {"append",
       "\n3\nkat.dat\n1\na1.txt\n1.1.2001\n1\ny\na2.txt\n2.2.2002\n2\nn\n0\ny\n",
       "kat.dat",
       {kOld, kOld + r1, kOld + r1 + r2}},
      {"create", "\n1\nnew.dat\na1.txt\n1.1.2001\n1\nn\n0\ny\n", "new.dat", {kMissing, "", r1}},
      {"edit", "\n3\nkat.dat\n4\n2\nn\nn\ny\n7\nn\n0\ny\n", "kat.dat", {kOld, edited}},
      {"delete", "\n3\nkat.dat\n5\n1\ny\n0\ny\n", "kat.dat", {kOld, kOld.substr(20)}},
      {"import", "\n2\nother.txt\nnew.dat\n0\ny\n", "new.dat", {kMissing, kReadme + kSetup}},
      {"import over", "\n2\nother.txt\nkat.dat\ny\n0\ny\n", "kat.dat", {kOld, kReadme + kSetup}},
      {"export", "\n3\nkat.dat\n3\nout.txt\n0\ny\n", "out.txt", {kMissing, CardsOfOld()}},
      {"export over", "\n3\nkat.dat\n3\nold.txt\ny\n0\ny\n", "old.txt", {kOldText, CardsOfOld()}},
      {"add", "", "kat.dat", {kOld, kOld + r1}, {"add", "kat.dat", "a1.txt", "1.1.2001", "1"}},
      {"add new", "", "new.dat", {kMissing, r1}, {"add", "new.dat", "a1.txt", "1.1.2001", "1"}},
      {"delete 1 3",
       "",
       "kat.dat",
       {kOld, kOld.substr(20, 20) + kOld.substr(60)},
       {"delete", "kat.dat", "1", "3"}},
      {"delete -",
       "1 3\n",
       "kat.dat",
       {kOld, kOld.substr(20, 20) + kOld.substr(60)},
       {"delete", "kat.dat", "-"}},
      {"delete --match",
       "",
       "kat.dat",
       {kOld, WithoutNamesFrom1()},
       {"delete", "--match=f1*", "kat.dat"}},
      {"import cmd",
       "",
       "new.dat",
       {kMissing, kReadme + kSetup},
       {"import", "other.txt", "new.dat"}},
      {"import -f",
       "",
       "kat.dat",
       {kOld, kReadme + kSetup},
       {"import", "--force", "other.txt", "kat.dat"}},
      {"import -",
       kOtherCards,
       "new.dat",
       {kMissing, kReadme + kSetup},
       {"import", "-", "new.dat"}},
      {"import - -f",
       kOtherCards,
       "kat.dat",
       {kOld, kReadme + kSetup},
       {"import", "--force", "-", "kat.dat"}},
      {"export cmd", "", "out.txt", {kMissing, CardsOfOld()}, {"export", "kat.dat", "out.txt"}},
      {"export -f",
       "",
       "old.txt",
       {kOldText, CardsOfOld()},
       {"export", "--force", "kat.dat", "old.txt"}},
      {"scan", "", "new.dat", {kMissing, ScannedRecord()}, {"scan", "disk", "new.dat"}},
      {"scan --append",
       "",
       "kat.dat",
       {kOld, kOld + ScannedRecord()},
       {"scan", "--append", "disk", "kat.dat"}},
      // The old records name no file of the folder: the update leaves the scan's alone.
      {"scan --update",
       "",
       "kat.dat",
       {kOld, ScannedRecord()},
       {"scan", "--update", "disk", "kat.dat"}},
  };
}

// The changes of a catalogue with an extension: the catalogue as above, and the pair old, new,
// or the catalogue new beside the old extension (IsPairSound).
std::vector<TOperation> PairedOperations() {
  std::vector<TOperation> paired;
  for (TOperation operation : Operations()) {
    const std::string name = operation.Name;
    for (const char* kept : {"edit", "delete", "append", "import over", "add", "delete 1 3",
                             "delete --match", "import -f", "scan --append", "scan --update"}) {
      if (name != kept) continue;
      operation.Paired = true;
      paired.push_back(operation);
    }
  }
  return paired;
}

std::string ContentOf(const TDisk& disk, const std::map<std::string, unsigned long>& names,
                      const char* file, bool synced_only) {
  const auto name = names.find(file);
  if (name == names.end()) return kMissing;
  const auto& contents = synced_only ? disk.Synced : disk.Written;
  const auto content = contents.find(name->second);
  if (content == contents.end()) return "";
  // An extension as ReadFileBytes reads one, the scan's time and the disk's space zeroed.
  const std::string_view shown = file;
  const bool extension = shown.size() > 4 && shown.substr(shown.size() - 4) == ".vxt";
  return extension ? WithoutDiskTimes(content->second) : content->second;
}

// Unnamed new files (O_TMPFILE), and, as on a file system without them, named scratch files.
class CrashStates : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(NewFiles, CrashStates, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "NamedScratch" : "Unnamed";
                         });

// The file as its last sync left it, grown with zeros to the length its writes gave it.
std::string WithDataLost(const TDisk& disk, const std::map<std::string, unsigned long>& names,
                         const char* file) {
  std::string content = ContentOf(disk, names, file, true);
  const std::string written = ContentOf(disk, names, file, false);
  if (content != kMissing && written.size() > content.size()) content.resize(written.size(), '\0');
  return content;
}

// What list says of a catalogue holding `content`.
std::string ListingOf(const std::string& content) {
  TTempDir dir;
  dir.Write("kat.dat", content);
  TRunOptions options;
  options.Arguments = {"list", "kat.dat"};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  return std::to_string(run.Status) + "\n" + run.Out + run.Err;
}

TEST_P(CrashStates, EveryPowerCutLeavesOldOrNewAndKeepsWhatWasAcknowledged) {
  std::vector<TOperation> operations = Operations();
  for (const TOperation& paired : PairedOperations()) operations.push_back(paired);
  for (const TOperation& operation : operations) {
    TTempDir dir, logs;
    dir.Write("kat.dat", kOld);
    if (operation.Paired) WriteExtensionOf(dir.Path("kat.dat.vxt"), kOld);
    const std::string old_extension = operation.Paired ? dir.Read("kat.dat.vxt") : kMissing;
    dir.Write("other.txt", kOtherCards);
    dir.Write("old.txt", kOldText);
    TDisk disk;
    for (const std::string& name : dir.List()) {
      struct stat info;
      ASSERT_EQ(::stat(dir.Path(name).c_str(), &info), 0);
      disk.Names[name] = info.st_ino;
      disk.Written[info.st_ino] = disk.Synced[info.st_ino] = dir.Read(name);
    }
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
    SetModified(dir.Path("disk/a.txt"), 1, 2, 2003);
    TRunOptions options;
    options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_TRACE=" + logs.Path("trace")};
    if (GetParam()) options.Environment.push_back("VESTILON_NO_TMPFILE=1");
    options.Arguments = operation.Arguments;
    const TRunResult run = RunVestilon(dir.Root, operation.Script, options);
    ASSERT_EQ(run.Status, 0) << operation.Name << ": " << run.Err;
    ASSERT_EQ(dir.Exists(operation.File) ? dir.Read(operation.File) : kMissing,
              operation.Allowed.back())
        << operation.Name;
    const std::vector<TStep> steps = ReadTrace(logs.Path("trace"));
    ASSERT_FALSE(steps.empty()) << operation.Name;
    const std::string new_extension =
        dir.Exists("kat.dat.vxt") ? dir.Read("kat.dat.vxt") : kMissing;
    if (operation.Paired && new_extension != kMissing) {
      ASSERT_TRUE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), dir.Read("kat.dat")))
          << operation.Name;
    }
    const std::string name = std::string(operation.Name) + (operation.Paired ? " pair" : "");

    const std::set<std::string> allowed(operation.Allowed.begin(), operation.Allowed.end());
    std::set<std::string> data_lost;  // the states with zeros for data, none of them allowed
    std::vector<TStep> name_changes;
    std::size_t synced_names = 0;  // name changes made durable by a directory sync
    int states = 0;
    for (std::size_t point = 0; point <= steps.size(); ++point) {
      if (point > 0) {
        const TStep& step = steps[point - 1];
        ApplyData(step, disk);
        if (ChangesNames(step)) name_changes.push_back(step);
        if (step.Kind == "fsyncdir") synced_names = name_changes.size();
      }
      for (std::size_t kept = synced_names; kept <= name_changes.size(); ++kept) {
        std::map<std::string, unsigned long> names = disk.Names;
        for (std::size_t i = 0; i < kept; ++i) ApplyName(name_changes[i], names);
        for (const bool synced_only : {true, false}) {
          ++states;
          const std::string now = ContentOf(disk, names, operation.File, synced_only);
          const std::string where = name + ": a power cut after step " + std::to_string(point) +
                                    " (" + (point > 0 ? steps[point - 1].Kind : "start") + "), " +
                                    std::to_string(kept) + " name changes kept, " +
                                    (synced_only ? "synced" : "all") + " data";
          EXPECT_TRUE(allowed.count(now) == 1) << where << ", leaves " << now.size() << " bytes";
          if (operation.Paired) {
            EXPECT_TRUE(IsPairSound(now, ContentOf(disk, names, "kat.dat.vxt", synced_only),
                                    operation.Allowed.back(), old_extension, new_extension,
                                    kMissing))
                << where << ": the extension does not go with the catalogue";
          }
        }
        const std::string lost = WithDataLost(disk, names, operation.File);
        if (allowed.count(lost) == 0) data_lost.insert(lost);
      }
    }
    // A catalogue's zeros read as no record: each such state lists as an allowed one does.
    std::set<std::string> listings;
    for (const std::string& state : operation.Allowed) {
      if (state != kMissing) listings.insert(ListingOf(state));
    }
    for (const std::string& state : data_lost) {
      const bool catalogue =
          operation.File == std::string("kat.dat") || operation.File == std::string("new.dat");
      if (!catalogue) continue;  // a text file's zeros are its reader's to refuse
      EXPECT_EQ(listings.count(ListingOf(state)), 1u)
          << operation.Name << ": a power cut that keeps " << state.size()
          << " bytes of which the last are zeros lists as no state allowed";
    }
    // Acknowledged: the least a power cut after the exit may leave is the new state.
    std::map<std::string, unsigned long> names = disk.Names;
    for (std::size_t i = 0; i < synced_names; ++i) ApplyName(name_changes[i], names);
    EXPECT_EQ(ContentOf(disk, names, operation.File, true), operation.Allowed.back())
        << name << ": the acknowledged change does not survive a power cut";
    if (operation.Paired) {
      EXPECT_EQ(ContentOf(disk, names, "kat.dat.vxt", true), new_extension)
          << name << ": the acknowledged extension does not survive a power cut";
    }
    std::printf("%-17s %3zu steps, %4d crash states checked, %zu with data lost\n", name.c_str(),
                steps.size(), states, data_lost.size());
  }
}

}  // namespace

namespace {

int CountSyncs(const std::string& trace) {
  int syncs = 0;
  for (const TStep& step : ReadTrace(trace)) syncs += step.Kind == "fsync";
  return syncs;
}

// A person at the prompt after a write has it on disk before the program waits for them; piped
// answers, all there already, share one sync at the end of the operation (group commit).
TEST(Durability, WritesAreSyncedBeforeAPersonIsAwaitedAndSharedWhenPiped) {
  TTempDir dir, logs;
  dir.Write("kat.dat", kOld);
  TRunOptions options;
  options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_TRACE=" + logs.Path("trace")};
  {
    TSession person(dir.Root, options);
    person.Answer("\n3\nkat.dat\n1\na1.txt\n1.1.2001\n1");
    ASSERT_TRUE(person.WaitFor(kAskContinue));
    const std::vector<TStep> steps = ReadTrace(logs.Path("trace"));
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].Kind, "write");
    EXPECT_EQ(steps.back().Kind, "fsync");
    person.Answer("n\n0\ny");
    EXPECT_EQ(person.Finish().Status, 0);
  }
  std::string script = "\n3\nkat.dat\n1\n";
  for (int i = 0; i < 1000; ++i) script += "a" + std::to_string(i) + ".txt\n1.1.2001\n1\ny\n";
  script.replace(script.size() - 2, 1, "n");
  ASSERT_EQ(RunVestilon(dir.Root, script + "0\ny\n", options).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat").size(), kOld.size() + 20 * 1001);
  EXPECT_EQ(CountSyncs(logs.Path("trace")), 1);
}

// Piped answers that end mid-dialogue end the program with a report; the records it wrote
// before are synced first, as after every write the program acknowledges.
TEST(Durability, AFatalEndSyncsWhatWasWrittenBeforeTheReport) {
  TTempDir dir, logs;
  dir.Write("kat.dat", kOld);
  TRunOptions options;
  options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_TRACE=" + logs.Path("trace")};
  const TRunResult run =
      RunVestilon(dir.Root, "\n3\nkat.dat\n1\na1.txt\n1.1.2001\n1\ny\na2.txt\n", options);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EInOutError", "Read beyond end of file."));
  const std::vector<TStep> steps = ReadTrace(logs.Path("trace"));
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2].Kind, "write");
  EXPECT_EQ(steps.back().Kind, "fsync");
  EXPECT_EQ(dir.Read("kat.dat"), kOld + RecordBytes("a1", "txt", 1, 1, 2001, 1));
}

}  // namespace

namespace {

// Where new files get a scratch name from the start, a signal during the build must remove it:
// SIGTERM and SIGINT in turn, as the program enters each call on its files of a deletion (strace
// chooses the moment by the call, not by a time), and at least one of them between the scratch
// file's creation and its rename over the catalogue, where it must leave the catalogue old.
TEST(Signals, RemoveANamedScratchFile) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << kStrace << " is not installed";
  TTempDir dir;
  std::string records;
  for (int i = 0; i < 200000; ++i) records += RecordBytes("f", "dat", 1, 1, 2001, i % 65536);
  TRunOptions options;
  options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_NO_TMPFILE=1"};
  dir.Write("kat.dat", records);
  const std::string script = "\n3\nkat.dat\n5\n1\ny\n0\ny\n";
  TRunResult whole;
  const std::vector<TSystemCall> calls = TracedCalls(dir.Root, script, options, whole);
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  ASSERT_EQ(dir.Read("kat.dat"), records.substr(20));
  int moments = 0, with_scratch = 0;
  bool scratch = false;  // the scratch file is there: from its open to its rename
  for (const TSystemCall& call : calls) {
    if (!call.InFolder) continue;
    const bool names_scratch = call.Line.find("\"temp.dat\"") != std::string::npos;
    if (names_scratch && call.Name.find("open") != std::string::npos) scratch = true;
    if (names_scratch && call.Name.find("rename") != std::string::npos) scratch = false;
    const int signal_number = moments++ % 2 == 0 ? SIGTERM : SIGINT;
    TTempDir run_dir;
    run_dir.Write("kat.dat", records);
    const TRunResult run =
        RunVestilon(run_dir.Root, script, SignalledAt(options, call, signal_number));
    const std::string where = strsignal(signal_number) + std::string(" at ") + call.Line;
    EXPECT_EQ(run.Signal, signal_number) << where << ": " << run.Err;
    EXPECT_EQ(run_dir.List(), std::vector<std::string>{"kat.dat"}) << where;
    const std::string now = run_dir.Read("kat.dat");
    EXPECT_TRUE(now == records || now == records.substr(20)) << where;
    if (scratch) {
      ++with_scratch;
      EXPECT_EQ(now, records) << where;
    }
  }
  std::printf("%d moments, %d of them with the scratch file there\n", moments, with_scratch);
  EXPECT_GT(with_scratch, 0);
}

}  // namespace
