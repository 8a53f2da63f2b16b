// Every file-system call of every operation made to fail in turn, through an LD_PRELOAD shim:
// the program must report the failure and exit 1 (a short transfer must simply be finished),
// never crash or hang, and leave each file either as it was or as the operation meant it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Dialogue.h"
#include "Harness.h"

namespace {

struct TCall {
  std::string Kind;
  std::string File;         // as the program named it to the call; "." for its directory
  std::vector<int> Faults;  // errno values; -1 for a short transfer
};

std::vector<TCall> ReadCallLog(const std::string& path) {
  std::vector<TCall> calls;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream words(line);
    TCall call;
    words >> call.Kind >> call.File;
    for (int fault; words >> fault;) call.Faults.push_back(fault);
    calls.push_back(call);
  }
  return calls;
}

// True when call k comes after the rename (or, for a file that must be new, the link) that put a
// new file in place: a failure then is only said, since the change is made. A link to a scratch
// name comes before its rename.
bool IsLate(const std::vector<TCall>& calls, std::size_t k) {
  std::size_t in_place = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].Kind == "rename" || (calls[i].Kind == "link" && in_place == calls.size())) {
      in_place = i;
    }
  }
  return in_place < k;
}

std::string MessageFor(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "File access denied";
    case ENOSPC:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(err);
  }
}

std::string Records(int first, int count) {
  std::string bytes;
  for (int i = first; i < first + count; ++i) {
    bytes += RecordBytes("f" + std::to_string(i % 700), "e" + std::to_string(i % 3), 1 + i % 28,
                         1 + i % 12, 2000 + i % 30, i);
  }
  return bytes;
}

std::string Cards(const std::string& records) {
  std::string cards;
  for (std::size_t at = 0; at < records.size(); at += 20) {
    const std::string r = records.substr(at, 20);
    const auto byte = [&](int i) { return static_cast<unsigned char>(r[i]); };
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.%d", byte(14), byte(15), byte(16) | byte(17) << 8);
    cards += Card(r.substr(1, byte(0)) + "." + r.substr(10, byte(9)), date,
                  std::to_string(byte(18) | byte(19) << 8));
  }
  return cards;
}

// True when `bytes` is `whole` cut after a number of whole records.
bool IsRecordPrefix(const std::string& bytes, const std::string& whole) {
  return bytes.size() % 20 == 0 && whole.compare(0, bytes.size(), bytes) == 0;
}

const int kCount = 5000;  // 100 KB: more than one read block
const std::string kOld = Records(0, kCount);

struct TOperation {
  const char* Name;
  std::string Script;
  // Whether the directory after a run (finished or not) holds an acceptable state.
  std::function<bool(const TTempDir&, bool finished)> StateIsSound;
};

std::string ReadOr(const TTempDir& dir, const char* name, const std::string& missing) {
  return dir.Exists(name) ? dir.Read(name) : missing;
}

const std::string kAppended =
    RecordBytes("new", "txt", 1, 1, 2001, 7) + RecordBytes("new2", "txt", 2, 2, 2002, 8);

std::string Edited() {
  std::string edited = kOld;
  edited[20 + 18] = 99;
  edited[20 + 19] = 0;
  return edited;
}

const std::string kNewRecord = RecordBytes("new", "txt", 1, 1, 2001, 7);
const std::string kOther = Records(7, 300);  // the cards of the import over kat.dat
const std::string kOldText = "the old text file\r\n";

// Whether `now` is the new state, or, after a failure, the old one.
bool OldOrNew(const std::string& now, const std::string& old, const std::string& whole,
              bool finished) {
  return now == whole || (!finished && now == old);
}

const TOperation kOperations[] = {
    {"append", "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\ny\nnew2.txt\n2.2.2002\n8\nn\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       const std::string now = dir.Read("kat.dat");
       if (finished) return now == kOld + kAppended;
       return now.compare(0, kOld.size(), kOld) == 0 &&
              IsRecordPrefix(now.substr(kOld.size()), kAppended);
     }},
    {"create", "\n1\nnew.dat\nnew.txt\n1.1.2001\n7\nn\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       const std::string now = ReadOr(dir, "new.dat", "missing");
       return now == kNewRecord || (!finished && (now == "missing" || now.empty()));
     }},
    {"list", "\n3\nkat.dat\n2\n0\ny\n",
     [](const TTempDir& dir, bool) { return dir.Read("kat.dat") == kOld; }},
    {"edit", "\n3\nkat.dat\n4\n2\nn\nn\ny\n99\nn\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return OldOrNew(dir.Read("kat.dat"), kOld, Edited(), finished);
     }},
    {"delete", "\n3\nkat.dat\n5\n1\ny\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return OldOrNew(ReadOr(dir, "kat.dat", "missing"), kOld, kOld.substr(20), finished);
     }},
    {"export", "\n3\nkat.dat\n3\nout.txt\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return dir.Read("kat.dat") == kOld &&
              OldOrNew(ReadOr(dir, "out.txt", "missing"), "missing", Cards(kOld), finished);
     }},
    {"export over", "\n3\nkat.dat\n3\nold.txt\ny\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return dir.Read("kat.dat") == kOld &&
              OldOrNew(dir.Read("old.txt"), kOldText, Cards(kOld), finished);
     }},
    {"import", "\n2\nkat.txt\nnew.dat\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       const std::string now = ReadOr(dir, "new.dat", "missing");
       return dir.Read("kat.txt") == Cards(kOld) && OldOrNew(now, "missing", kOld, finished);
     }},
    {"import over", "\n2\nother.txt\nkat.dat\ny\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       // A text that cannot be read whole leaves the old catalogue: no prefix of the new one.
       return OldOrNew(dir.Read("kat.dat"), kOld, kOther, finished);
     }},
    {"report", "\n3\nkat.dat\n6\n\n0\ny\n",
     [](const TTempDir& dir, bool) { return dir.Read("kat.dat") == kOld; }},
};

void Prepare(const TTempDir& dir) {
  dir.Write("kat.dat", kOld);
  dir.Write("kat.txt", Cards(kOld));
  dir.Write("other.txt", Cards(kOther));
  dir.Write("old.txt", kOldText);
}

TRunOptions WithFault(long at, int kind, const std::string& log, bool named_scratch) {
  TRunOptions options;
  options.TimeoutSeconds = 20;
  options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_FAULT_AT=" + std::to_string(at),
                         "VESTILON_FAULT_KIND=" + std::to_string(kind)};
  if (named_scratch) options.Environment.push_back("VESTILON_NO_TMPFILE=1");
  if (!log.empty()) options.Environment.push_back("VESTILON_FAULT_LOG=" + log);
  return options;
}

// Unnamed new files (O_TMPFILE); and, for the operations that replace a file, named scratch
// files, as on a file system without unnamed ones.
class FaultInjection : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(NewFiles, FaultInjection, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "NamedScratch" : "Unnamed";
                         });

bool Replaces(const TOperation& operation) {
  const std::string name = operation.Name;
  return name == "delete" || name.find("over") != std::string::npos || name == "import" ||
         name == "export";
}

TEST_P(FaultInjection, EveryFailingFileCallIsReportedAndLosesNothing) {
  TTempDir logs;
  for (const TOperation& operation : kOperations) {
    if (GetParam() && !Replaces(operation)) continue;
    int injected = 0, reported = 0, finished = 0;
    TTempDir clean;
    Prepare(clean);
    const TRunResult counted = RunVestilon(clean.Root, operation.Script,
                                           WithFault(0, 0, logs.Path(operation.Name), GetParam()));
    ASSERT_EQ(counted.Status, 0) << operation.Name << ": " << counted.Err;
    ASSERT_TRUE(operation.StateIsSound(clean, true)) << operation.Name;
    const std::vector<TCall> calls = ReadCallLog(logs.Path(operation.Name));
    ASSERT_FALSE(calls.empty()) << operation.Name << ": the shim saw no call";

    for (std::size_t k = 0; k < calls.size(); ++k) {
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const int fault = calls[k].Faults[kind];
        const std::string where = std::string(operation.Name) + ", call " + std::to_string(k + 1) +
                                  " (" + calls[k].Kind + "), fault " + std::to_string(fault);
        TTempDir dir;
        Prepare(dir);
        const TRunResult run =
            RunVestilon(dir.Root, operation.Script, WithFault(k + 1, kind, "", GetParam()));
        ++injected;
        reported += run.Status == 1;
        finished += run.Status == 0;
        if (fault < 0) {  // a short transfer is no failure: the rest must follow
          EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
          EXPECT_TRUE(operation.StateIsSound(dir, true)) << where;
          continue;
        }
        if (IsLate(calls, k)) {
          // The new file is in place: the failure is said, and the work goes on.
          EXPECT_EQ(run.Status, 0) << where;
          EXPECT_NE(run.Err.find(" is written, but a last step failed (" + MessageFor(fault) + ")"),
                    std::string::npos)
              << where << ": " << run.Err;
          EXPECT_TRUE(operation.StateIsSound(dir, true)) << where;
          continue;
        }
        EXPECT_EQ(run.Status, 1) << where;
        EXPECT_EQ(run.Err, Report("EInOutError", MessageFor(fault) + ".")) << where;
        EXPECT_TRUE(operation.StateIsSound(dir, false)) << where;
        // A scratch file is removed after a failure, unless removing it was what failed.
        for (const std::string& name : dir.List()) {
          if (name.rfind("temp", 0) == 0) {
            EXPECT_EQ(calls[k].Kind, "unlink") << where;
          }
        }
      }
    }
    std::printf("%-11s %3zu file calls, %3d faults injected: %3d reported, %3d finished\n",
                operation.Name, calls.size(), injected, reported, finished);
  }
}

// The commands beside the dialogue, each with the file it changes or makes.
struct TCommandRow {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Input;  // standard input
  const char* Made;
};

const std::vector<TCommandRow>& CommandRows() {
  static const std::vector<TCommandRow> rows = {
      {"add", {"add", "kat.dat", "new.txt", "1.1.2001", "7"}, "", "kat.dat"},
      {"add new", {"add", "new.dat", "new.txt", "1.1.2001", "7"}, "", "new.dat"},
      {"delete", {"delete", "kat.dat", "1", "3", "5000"}, "", "kat.dat"},
      {"delete -", {"delete", "kat.dat", "-"}, "1 3\n5000\n", "kat.dat"},
      {"delete --match", {"delete", "--match=*.e1", "kat.dat"}, "", "kat.dat"},
      {"import", {"import", "kat.txt", "new.dat"}, "", "new.dat"},
      {"import -f", {"import", "--force", "other.txt", "kat.dat"}, "", "kat.dat"},
      {"import -", {"import", "-", "new.dat"}, Cards(kOld), "new.dat"},
      {"import - -f", {"import", "--force", "-", "kat.dat"}, Cards(kOther), "kat.dat"},
      {"export", {"export", "kat.dat", "out.txt"}, "", "out.txt"},
      {"export -f", {"export", "--force", "kat.dat", "old.txt"}, "", "old.txt"},
      {"scan", {"scan", "disk", "new.dat"}, "", "new.dat"},
      {"scan --append", {"scan", "--append", "disk", "kat.dat"}, "", "kat.dat"},
      {"scan --update", {"scan", "--update", "disk", "kat.dat"}, "", "kat.dat"},
  };
  return rows;
}

// The files a command must leave as they were, with the one it changes as it was before.
std::map<std::string, std::string> Untouched(const TTempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List()) {
    if (name != "disk") files[name] = dir.Read(name);
  }
  return files;
}

// The file a failure of `call` must be said against: the file made, for its new file (unnamed
// or a scratch name) and for its directory; a file of the folder scanned, by its path there;
// else the file the call was on.
std::string ShownFile(const TCall& call, const TCommandRow& row) {
  if (call.Kind == "statx") return "disk/" + call.File;
  if (call.File == "." || call.File == "-" || call.File.rfind("temp", 0) == 0) return row.Made;
  return call.File;
}

TEST_P(FaultInjection, EveryFailingCallOfACommandIsSaidAgainstItsFile) {
  TTempDir logs;
  const auto prepare = [](const TTempDir& dir) {
    Prepare(dir);
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
  };
  for (const TCommandRow& row : CommandRows()) {
    if (GetParam() && row.Name == std::string("add")) continue;  // replaces nothing
    TTempDir clean;
    prepare(clean);
    const std::map<std::string, std::string> before = Untouched(clean);
    TRunOptions counting = WithFault(0, 0, logs.Path(row.Name), GetParam());
    counting.Arguments = row.Arguments;
    const TRunResult counted = RunVestilon(clean.Root, row.Input, counting);
    ASSERT_EQ(counted.Status, 0) << row.Name << ": " << counted.Err;
    const std::string made = clean.Read(row.Made);
    const auto old = before.find(row.Made);
    const std::string old_state = old == before.end() ? "missing" : old->second;
    ASSERT_NE(made, old_state) << row.Name;
    const std::vector<TCall> calls = ReadCallLog(logs.Path(row.Name));
    int injected = 0, reported = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const int fault = calls[k].Faults[kind];
        const std::string where = std::string(row.Name) + ", call " + std::to_string(k + 1) + " (" +
                                  calls[k].Kind + " " + calls[k].File + "), fault " +
                                  std::to_string(fault);
        TTempDir dir;
        prepare(dir);
        TRunOptions options = WithFault(k + 1, kind, "", GetParam());
        options.Arguments = row.Arguments;
        const TRunResult run = RunVestilon(dir.Root, row.Input, options);
        ++injected;
        reported += run.Status == 1;
        const std::string now = dir.Exists(row.Made) ? dir.Read(row.Made) : "missing";
        const std::string said = "vestilon: " + ShownFile(calls[k], row) + ": " +
                                 (fault > 0 ? std::strerror(fault) : "") + "\n";
        if (fault < 0) {  // a short transfer is no failure: the rest must follow
          EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
        } else if (calls[k].Kind == "statx") {
          // A file of the folder that cannot be read is named and passed over, and no record
          // is removed for it.
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_EQ(run.Err.substr(0, said.size()), said) << where << ": " << run.Err;
          EXPECT_NE(run.Err.find("0 recorded, 0 skipped, 1 not read\n"), std::string::npos)
              << where << ": " << run.Err;
          EXPECT_EQ(now, old == before.end() ? "" : old_state) << where;
        } else if (calls[k].Kind == "fts_read") {
          // A walk that cannot go on keeps what it read: the records made before the failure
          // are added, and no record the catalogue had is lost.
          const std::string kept = old == before.end() ? "" : old_state;
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_NE(run.Err.find(said), std::string::npos) << where << ": " << run.Err;
          EXPECT_EQ(now.size() % 20, 0u) << where;
          EXPECT_EQ(now.compare(0, kept.size(), kept), 0) << where;
        } else if (IsLate(calls, k)) {
          EXPECT_EQ(run.Status, 0) << where;
          EXPECT_NE(run.Err.find(" is written, but a last step failed ("), std::string::npos)
              << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
        } else {
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_NE(run.Err.find(said), std::string::npos) << where << ": " << run.Err;
          EXPECT_TRUE(now == old_state || now == made) << where;
        }
        for (const auto& [name, bytes] : before) {
          if (name != row.Made) {
            EXPECT_EQ(dir.Read(name), bytes) << where << ": " << name;
          }
        }
        for (const std::string& name : dir.List()) {
          if (name.rfind("temp", 0) == 0) {
            EXPECT_EQ(calls[k].Kind, "unlink") << where;
          }
        }
      }
    }
    // Ctrl-C at every call: the command ends by the signal, or had finished, and leaves the
    // file old or new and no scratch file.
    int signalled = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const std::string where = std::string(row.Name) + ", SIGINT at call " +
                                std::to_string(k + 1) + " (" + calls[k].Kind + ")";
      TTempDir dir;
      prepare(dir);
      TRunOptions options = WithFault(0, 0, "", GetParam());
      options.Environment.push_back("VESTILON_SIGNAL_AT=" + std::to_string(k + 1));
      options.Arguments = row.Arguments;
      const TRunResult run = RunVestilon(dir.Root, row.Input, options);
      signalled += run.Signal == SIGINT;
      EXPECT_TRUE(run.Signal == SIGINT || run.Status == 0) << where << ": " << run.Err;
      const std::string now = dir.Exists(row.Made) ? dir.Read(row.Made) : "missing";
      EXPECT_TRUE(now == old_state || now == made) << where << ": " << now.size() << " bytes";
      for (const std::string& name : dir.List()) {
        EXPECT_NE(name.rfind("temp", 0), 0u) << where << ": " << name;
      }
    }
    std::printf("%-11s %3zu file calls, %3d faults injected: %3d reported; %3d signalled\n",
                row.Name, calls.size(), injected, reported, signalled);
  }
}

// How many reads of the file came before call k.
int ReadsBefore(const std::vector<TCall>& calls, std::size_t k, const std::string& file) {
  int reads = 0;
  for (std::size_t j = 0; j < k; ++j) reads += calls[j].Kind == "read" && calls[j].File == file;
  return reads;
}

// The commands that only read, each with its status when a file fails it.
struct TReadingRow {
  std::vector<std::string> Arguments;
  int FailedStatus;
};

// Every failing call of a command that only reads is said against the catalogue it was on,
// with the command's status for trouble, and changes no file; a short transfer is finished, and
// the output is as without it; Ctrl-C at any call ends the command and changes nothing either.
TEST(FaultInjection, EveryFailingCallOfACommandThatReadsIsSaidAgainstItsCatalogue) {
  const TReadingRow rows[] = {
      {{"list", "kat.dat"}, 1},
      {{"find", "--size=+100", "*", "kat.dat", "new.dat"}, 2},
      {{"report", "kat.dat"}, 1},
      {{"dups", "kat.dat", "new.dat"}, 2},
      {{"diff", "kat.dat", "new.dat"}, 2},
      {{"summary", "kat.dat", "new.dat"}, 1},
      {{"check", "kat.dat", "new.dat"}, 2},
  };
  // new.dat lacks the records that end the first read of kat.dat, its first 80 KiB: diff's
  // changes are all there, and a failure of the next read must find them said.
  const auto prepare = [](const TTempDir& dir) {
    dir.Write("kat.dat", kOld);
    dir.Write("new.dat", kOld.substr(0, 20 * 4080) + kOld.substr(20 * 4096));
  };
  TTempDir logs;
  for (const TReadingRow& row : rows) {
    const std::string name = row.Arguments[0];
    TTempDir clean;
    prepare(clean);
    TRunOptions counting = WithFault(0, 0, logs.Path(name), false);
    counting.Arguments = row.Arguments;
    const TRunResult counted = RunVestilon(clean.Root, "", counting);
    ASSERT_NE(counted.Status, row.FailedStatus) << name << ": " << counted.Err;
    ASSERT_EQ(counted.Err, "") << name;
    const std::vector<TCall> calls = ReadCallLog(logs.Path(name));
    const int katReads = ReadsBefore(calls, calls.size(), "kat.dat");
    int injected = 0, signalled = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const int fault = calls[k].Faults[kind];
        const std::string where = name + ", call " + std::to_string(k + 1) + " (" + calls[k].Kind +
                                  " " + calls[k].File + "), fault " + std::to_string(fault);
        TTempDir dir;
        prepare(dir);
        TRunOptions options = WithFault(k + 1, kind, "", false);
        options.Arguments = row.Arguments;
        const TRunResult run = RunVestilon(dir.Root, "", options);
        ++injected;
        if (fault < 0) {
          EXPECT_EQ(run.Status, counted.Status) << where << ": " << run.Err;
          EXPECT_EQ(run.Out, counted.Out) << where;
        } else {
          EXPECT_EQ(run.Status, row.FailedStatus) << where;
          EXPECT_NE(run.Err.find("vestilon: " + calls[k].File + ": " + std::strerror(fault) + "\n"),
                    std::string::npos)
              << where << ": " << run.Err;
          // diff reads kat.dat twice, alike: the first reading writes nothing, the second the changes
          // of each block before its next read.
          if (name == "diff" && calls[k].Kind == "read" && calls[k].File == "kat.dat") {
            const bool second = ReadsBefore(calls, k, "kat.dat") > katReads / 2;
            EXPECT_EQ(run.Out, second ? counted.Out : "") << where;
          }
        }
        EXPECT_EQ(dir.List(), clean.List()) << where;
        EXPECT_EQ(dir.Read("kat.dat"), clean.Read("kat.dat")) << where;
        EXPECT_EQ(dir.Read("new.dat"), clean.Read("new.dat")) << where;
      }
      TTempDir dir;
      prepare(dir);
      TRunOptions options = WithFault(0, 0, "", false);
      options.Environment.push_back("VESTILON_SIGNAL_AT=" + std::to_string(k + 1));
      options.Arguments = row.Arguments;
      const TRunResult run = RunVestilon(dir.Root, "", options);
      signalled += run.Signal == SIGINT;
      EXPECT_EQ(run.Signal, SIGINT) << name << ", SIGINT at call " << k + 1 << ": " << run.Err;
      EXPECT_EQ(dir.List(), clean.List()) << name;
    }
    std::printf("%-11s %3zu file calls, %3d faults injected; %3d signalled\n", name.c_str(),
                calls.size(), injected, signalled);
  }
}

// A scratch file that cannot be removed after a failure is said on standard error, before the
// report of the failure itself: by the dialogue, and by a command under the name the program
// was started by, as all its messages.
TEST(ScratchFiles, OneThatCannotBeRemovedIsSaid) {
  const struct {
    std::string script;
    std::vector<std::string> arguments;
    std::vector<std::string> wrapper;
    std::string err;
  } cases[] = {
      {"\n3\nkat.dat\n5\n1\ny\n0\ny\n",
       {},
       {},
       "vestilon: the scratch file temp.dat could not be removed (File access denied)\n" +
           Report("EInOutError", "I/O error 5.")},
      {"",
       {"delete", "kat.dat", "1"},
       {"/bin/bash", "-c", "exec -a kat \"$0\" \"$@\""},
       "kat: the scratch file temp.dat could not be removed (File access denied)\n"
       "kat: kat.dat: Input/output error\n"},
  };
  for (const auto& c : cases) {
    TTempDir logs, clean;
    Prepare(clean);
    TRunOptions counting = WithFault(0, 0, logs.Path("calls"), true);
    counting.Arguments = c.arguments;
    ASSERT_EQ(RunVestilon(clean.Root, c.script, counting).Status, 0);
    const std::vector<TCall> calls = ReadCallLog(logs.Path("calls"));
    std::size_t sync = 0;
    while (sync < calls.size() && calls[sync].Kind != "fsync") ++sync;
    ASSERT_LT(sync, calls.size());
    TTempDir dir;
    Prepare(dir);
    TRunOptions options = WithFault(sync + 1, 0, "", true);  // EIO at the new file's sync
    options.Environment.push_back("VESTILON_FAULT_UNLINK=1");
    options.Arguments = c.arguments;
    options.Wrapper = c.wrapper;
    const TRunResult run = RunVestilon(dir.Root, c.script, options);
    EXPECT_EQ(run.Status, 1) << c.err;
    EXPECT_EQ(run.Err, c.err);
    EXPECT_EQ(dir.Read("kat.dat"), kOld) << c.err;
    EXPECT_TRUE(dir.Exists("temp.dat")) << c.err;
  }
}

}  // namespace
