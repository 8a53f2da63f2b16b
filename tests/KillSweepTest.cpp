// Every operation that changes a file, stopped at each call it makes on the files of its folder
// by SIGKILL and by the signals the program handles (SIGINT, SIGTERM, SIGHUP): each file is then
// the old one or the new one, whole. A handled signal also removes the scratch file and ends the
// program as the signal would.
//
// The moment of each stop is an event of the run, not a time: strace sends the signal as the
// program enters the k-th call of one kind (an open, a write, a sync, a rename, ...), k taken
// from a whole run of the same operation, so that a fast machine and a slow one are stopped at
// the same points, and each run must end by its signal. One test per operation, so that ctest -j
// spreads them. By default (and in CI) a bounded sweep: 10^5 records, and of the writes the
// first, the last and four between; VESTILON_FULL_SWEEPS=1 runs the full one: 10^6 records,
// 2 x 10^4 files to scan, 40 of the writes and all four signals, as TESTING.md shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "Harness.h"

namespace {

bool FullSweep() { return std::getenv("VESTILON_FULL_SWEEPS") != nullptr; }

struct TData {
  std::string Catalogue;  // kat.dat before
  std::string Other;      // the records of other.txt
  std::string OtherCards;
  std::string OldText = "the old text\r\n";
};

std::string CardsOf(const std::string& name_prefix, int count, std::string& records) {
  std::string cards;
  for (int i = 0; i < count; ++i) {
    const std::string name = name_prefix + std::to_string(i % 5000);
    records += RecordBytes(name, "dat", 1 + i % 28, 1 + i % 12, 2000 + i % 20, i % 65536);
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.%d", 1 + i % 28, 1 + i % 12, 2000 + i % 20);
    cards += Card(name + ".dat", date, std::to_string(i % 65536));
  }
  return cards;
}

const TData& Data() {
  static const TData data = [] {
    TData d;
    const int count = FullSweep() ? 1000000 : 100000;
    CardsOf("f", count, d.Catalogue);
    d.OtherCards = CardsOf("g", count / 2, d.Other);
    return d;
  }();
  return data;
}

const std::string kMissing = "(missing)";

struct TOperation {
  const char* Name = "";                    // the test's
  std::string Script;                       // standard input
  const char* File;                         // the file it changes
  std::string Old;                          // kMissing for a file it makes
  std::string New;                          // empty: what a run to the end makes
  std::vector<std::string> Arguments = {};  // a command's; none for the dialogue
  // An append to an existing file is undone by the signals the program handles; SIGKILL, which
  // no program can handle, may leave part of it, cut anywhere (a write killed midway stops at a
  // page): a torn last record, which a catalogue's reader leaves out as any torn tail.
  bool PartUnderKill = false;
  bool Paired = false;  // kat.dat has an extension beforehand (WriteExtensionOf)
};

// A folder of many files to scan, made once and shared by every run: by its absolute path.
const std::string& Disk() {
  static TTempDir folder;
  static const std::string disk = [] {
    // A scan writes its records 4096 at a time: a whole write and a part in the bounded sweep,
    // five and a part in the full one. strace stops the program at each file's statx.
    const int count = FullSweep() ? 20000 : 5000;
    for (int i = 0; i < count; ++i) {
      folder.Write("f" + std::to_string(100000 + i) + ".txt", std::string(i % 100, 'x'));
    }
    return folder.Root;
  }();
  return disk;
}

// A scan's folder in an operation's arguments, made only when a scan runs.
const std::string kDisk = "(disk)";

std::string ContentOr(const TTempDir& dir, const char* name) {
  return dir.Exists(name) ? dir.Read(name) : kMissing;
}

const std::string& OldExtension();

std::vector<TOperation> Operations() {
  const TData& d = Data();
  std::string edited = d.Catalogue;
  edited[20 + 18] = 7;
  edited[20 + 19] = 0;
  std::string cards;
  for (std::size_t at = 0; at < d.Catalogue.size(); at += 20) {
    const auto byte = [&](std::size_t i) {
      return static_cast<unsigned char>(d.Catalogue[at + i]);
    };
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.%d", byte(14), byte(15), byte(16) | byte(17) << 8);
    cards += Card(d.Catalogue.substr(at + 1, byte(0)) + ".dat", date,
                  std::to_string(byte(18) | byte(19) << 8));
  }
  return {
      {"Append", "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\nn\n0\ny\n", "kat.dat", d.Catalogue,
       d.Catalogue + RecordBytes("new", "txt", 1, 1, 2001, 7)},
      {"Edit", "\n3\nkat.dat\n4\n2\nn\nn\ny\n7\nn\n0\ny\n", "kat.dat", d.Catalogue, edited},
      {"Delete", "\n3\nkat.dat\n5\n1\ny\n0\ny\n", "kat.dat", d.Catalogue, d.Catalogue.substr(20)},
      {"ImportOver", "\n2\nother.txt\nkat.dat\ny\n0\ny\n", "kat.dat", d.Catalogue, d.Other},
      {"ExportOver", "\n3\nkat.dat\n3\nold.txt\ny\n0\ny\n", "old.txt", d.OldText, cards},
      {"Add",
       "",
       "kat.dat",
       d.Catalogue,
       d.Catalogue + RecordBytes("new", "txt", 1, 1, 2001, 7),
       {"add", "kat.dat", "new.txt", "1.1.2001", "7"}},
      {"AddNew",
       "",
       "new.dat",
       kMissing,
       RecordBytes("new", "txt", 1, 1, 2001, 7),
       {"add", "new.dat", "new.txt", "1.1.2001", "7"}},
      {"DeleteTwo",
       "",
       "kat.dat",
       d.Catalogue,
       d.Catalogue.substr(40),
       {"delete", "kat.dat", "1", "2"}},
      {"DeleteFromInput",
       "1\n2\n",
       "kat.dat",
       d.Catalogue,
       d.Catalogue.substr(40),
       {"delete", "kat.dat", "-"}},
      {"DeleteMatch", "", "kat.dat", d.Catalogue, "", {"delete", "--match=f1*", "kat.dat"}},
      {"Import", "", "new.dat", kMissing, d.Other, {"import", "other.txt", "new.dat"}},
      {"ImportForce",
       "",
       "kat.dat",
       d.Catalogue,
       d.Other,
       {"import", "--force", "other.txt", "kat.dat"}},
      {"ImportFromInput", d.OtherCards, "new.dat", kMissing, d.Other, {"import", "-", "new.dat"}},
      {"ImportFromInputForce",
       d.OtherCards,
       "kat.dat",
       d.Catalogue,
       d.Other,
       {"import", "--force", "-", "kat.dat"}},
      {"Export", "", "out.txt", kMissing, cards, {"export", "kat.dat", "out.txt"}},
      {"ExportForce", "", "old.txt", d.OldText, cards, {"export", "--force", "kat.dat", "old.txt"}},
      {"Scan", "", "new.dat", kMissing, "", {"scan", kDisk, "new.dat"}},
      {"ScanAppend", "", "kat.dat", d.Catalogue, "", {"scan", "--append", kDisk, "kat.dat"}, true},
      {"ScanUpdate", "", "kat.dat", d.Catalogue, "", {"scan", "--update", kDisk, "kat.dat"}},
      // Only the extension changes: the catalogue stays, and so must its pair.
      {"Label", "", "kat.dat.vxt", OldExtension(), "", {"label", "--place=box 3", "kat.dat"}},
  };
}

// The changes of a catalogue with an extension, named as above with "Pair" after.
std::vector<TOperation> PairedOperations() {
  std::vector<TOperation> paired;
  for (const TOperation& operation : Operations()) {
    const std::string name = operation.Name;
    for (const char* kept : {"Edit", "Delete", "ImportOver", "Add", "DeleteTwo", "DeleteMatch",
                             "ImportForce", "ScanAppend", "ScanUpdate", "Label"}) {
      if (name != kept) continue;
      paired.push_back(operation);
      paired.back().Paired = true;
    }
  }
  return paired;
}

// The extension of kat.dat before a change, made once.
const std::string& OldExtension() {
  static const std::string bytes = [] {
    TTempDir dir;
    WriteExtensionOf(dir.Path("kat.dat.vxt"), Data().Catalogue);
    return dir.Read("kat.dat.vxt");
  }();
  return bytes;
}

void Prepare(const TTempDir& dir, bool paired) {
  if (paired) dir.Write("kat.dat.vxt", OldExtension());
  dir.Write("kat.dat", Data().Catalogue);
  dir.Write("other.txt", Data().OtherCards);
  dir.Write("old.txt", Data().OldText);
}

bool IsWrite(const TSystemCall& call) {
  return call.Name == "write" || call.Name == "pwrite64" || call.Name == "writev";
}

// The moments of a sweep: every call of a whole run on the files of its folder but the writes,
// and of the writes the first, the last and four between (38 in the full sweep).
std::vector<TSystemCall> Moments(const std::vector<TSystemCall>& calls) {
  std::vector<TSystemCall> moments, writes;
  for (const TSystemCall& call : calls) {
    if (call.InFolder) (IsWrite(call) ? writes : moments).push_back(call);
  }
  const std::size_t kept = FullSweep() ? 40 : 6;
  for (std::size_t i = 0; i < writes.size() && i < kept; ++i) {
    moments.push_back(writes[writes.size() <= kept ? i : i * (writes.size() - 1) / (kept - 1)]);
  }
  return moments;
}

TOperation OperationNamed(const std::string& name) {
  std::vector<TOperation> operations = Operations();
  for (const TOperation& paired : PairedOperations()) operations.push_back(paired);
  for (TOperation& operation : operations) {
    if (operation.Name + std::string(operation.Paired ? "Pair" : "") != name) continue;
    for (std::string& argument : operation.Arguments) {
      if (argument == kDisk) argument = Disk();
    }
    return operation;
  }
  return {};
}

class KillSweep : public testing::TestWithParam<const char*> {};

TEST_P(KillSweep, EveryChangeIsOldOrNewWhateverTheSignal) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "strace stops the program itself; under another tool it would stop the tool";
  }
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << kStrace << " is not installed";
  const TOperation operation = OperationNamed(GetParam());
  ASSERT_EQ(std::string(operation.Name) + (operation.Paired ? "Pair" : ""), GetParam());
  TTempDir dir;
  Prepare(dir, operation.Paired);
  TRunOptions whole;
  whole.Arguments = operation.Arguments;
  whole.TimeoutSeconds = 300;  // strace stops the program at every call: the full sweep's scans
  TRunResult run;
  const std::vector<TSystemCall> moments =
      Moments(TracedCalls(dir.Root, operation.Script, whole, run));
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string made = ContentOr(dir, operation.File);
  if (!operation.New.empty()) {
    ASSERT_EQ(made, operation.New);
  }
  ASSERT_NE(made, operation.Old);
  const std::string old_extension = operation.Paired ? OldExtension() : kMissing;
  const std::string made_extension = ContentOr(dir, "kat.dat.vxt");
  if (operation.Paired && made_extension != kMissing) {
    ASSERT_TRUE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), dir.Read("kat.dat")));
  }
  // At each moment SIGKILL, and a signal the program handles: in the bounded sweep SIGINT,
  // SIGTERM and SIGHUP in turn (one handler takes the three), in the full sweep each of them.
  const std::map<int, const char*> names = {
      {SIGKILL, "SIGKILL"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  const int handled[] = {SIGINT, SIGTERM, SIGHUP};
  struct TSeen {
    int Runs = 0, Old = 0, New = 0, InWrites = 0;
  } killed, caught;
  for (std::size_t k = 0; k < moments.size(); ++k) {
    const TSystemCall& moment = moments[k];
    std::vector<int> signals = {SIGKILL, handled[k % 3]};
    if (FullSweep()) signals = {SIGKILL, SIGINT, SIGTERM, SIGHUP};
    for (const int signal_number : signals) {
      TTempDir run_dir;
      Prepare(run_dir, operation.Paired);
      run = RunVestilon(run_dir.Root, operation.Script, SignalledAt(whole, moment, signal_number));
      const std::string where = std::string(names.at(signal_number)) + " at " + moment.Name + " " +
                                std::to_string(moment.Ordinal) + ": " + moment.Line.substr(0, 100);
      // The run met the call and ended by the signal there: no moment falls after its end.
      EXPECT_EQ(run.Signal, signal_number) << where << ": " << run.Err;
      const std::string now = ContentOr(run_dir, operation.File);
      const bool part = operation.PartUnderKill && signal_number == SIGKILL &&
                        now.size() > operation.Old.size() && made.compare(0, now.size(), now) == 0;
      EXPECT_TRUE(now == operation.Old || now == made || part)
          << where << ": " << now.size() << " bytes";
      if (operation.Paired) {
        EXPECT_TRUE(IsPairSound(ContentOr(run_dir, "kat.dat"), ContentOr(run_dir, "kat.dat.vxt"),
                                dir.Read("kat.dat"), old_extension, made_extension, kMissing))
            << where << ": the extension does not go with the catalogue";
      }
      TSeen& seen = signal_number == SIGKILL ? killed : caught;
      ++seen.Runs;
      seen.Old += now == operation.Old;
      seen.New += now == made;
      seen.InWrites += IsWrite(moment);
      if (signal_number == SIGKILL) continue;
      for (const std::string& name : run_dir.List()) {
        EXPECT_NE(name.rfind("temp", 0), 0u) << where << ": " << name << " left behind";
      }
    }
  }
  for (const auto& [seen, what] : {std::pair{killed, "killed"}, std::pair{caught, "handled"}}) {
    std::printf("%-20s %-7s %3d runs, %2d in writes: %3d old, %3d new\n", operation.Name, what,
                seen.Runs, seen.InWrites, seen.Old, seen.New);
    // The moments span the change: before it, in its writing, and after it.
    EXPECT_GT(seen.Old, 0) << what;
    EXPECT_GT(seen.InWrites, 0) << what;
    EXPECT_GT(seen.New, 0) << what;
  }
}

const char* const kOperations[] = {"Append",
                                   "Edit",
                                   "Delete",
                                   "ImportOver",
                                   "ExportOver",
                                   "Add",
                                   "AddNew",
                                   "DeleteTwo",
                                   "DeleteFromInput",
                                   "DeleteMatch",
                                   "Import",
                                   "ImportForce",
                                   "ImportFromInput",
                                   "ImportFromInputForce",
                                   "Export",
                                   "ExportForce",
                                   "Scan",
                                   "ScanAppend",
                                   "ScanUpdate",
                                   "EditPair",
                                   "DeletePair",
                                   "ImportOverPair",
                                   "AddPair",
                                   "DeleteTwoPair",
                                   "DeleteMatchPair",
                                   "ImportForcePair",
                                   "ScanAppendPair",
                                   "ScanUpdatePair",
                                   "LabelPair"};

INSTANTIATE_TEST_SUITE_P(Operations, KillSweep, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
