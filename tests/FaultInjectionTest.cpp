// Every file-system call of every operation made to fail in turn, through an LD_PRELOAD shim:
// the program must report the failure and exit 1 (a short transfer must simply be finished),
// never crash or hang, and leave each file either as it was or as the operation meant it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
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

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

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
// `extensionMade`: the extension is the one file the change makes (files kept in it alone
// deleted), whose rename puts it in place.
bool IsLate(const std::vector<TCall>& calls, std::size_t k, bool extensionMade = false) {
  // The extension beside a catalogue changed in place (an edit) is no new file of the change:
  // its rename, and the link to a scratch name before it, are left out.
  std::vector<bool> extension(calls.size(), false);
  for (std::size_t i = 0; i < calls.size() && !extensionMade; ++i) {
    if (calls[i].Kind != "rename" || calls[i].File != "kat.dat.vxt") continue;
    extension[i] = true;
    for (std::size_t j = i; j-- > 0 && calls[j].Kind != "rename";) {
      if (calls[j].Kind == "link") extension[j] = true;
    }
  }
  std::size_t in_place = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (extension[i]) continue;
    if (calls[i].Kind == "rename" || (calls[i].Kind == "link" && in_place == calls.size())) {
      in_place = i;
    }
  }
  return in_place < k;
}

// True when call k is the first close of its file.
bool IsFirstClose(const std::vector<TCall>& calls, std::size_t k) {
  for (std::size_t j = 0; j < k; ++j) {
    if (calls[j].Kind == "close" && calls[j].File == calls[k].File) return false;
  }
  return calls[k].Kind == "close";
}

// True when call k takes a lock (flock) rather than releasing one: each lock of a file is
// followed by its release.
bool IsLocking(const std::vector<TCall>& calls, std::size_t k) {
  int before = 0;
  for (std::size_t j = 0; j < k; ++j)
    before += calls[j].Kind == "flock" && calls[j].File == calls[k].File;
  return calls[k].Kind == "flock" && before % 2 == 0;
}

// True when call k closes `file` after it was synced: an append that is in place, whose failed
// close is only said.
bool ClosesSynced(const std::vector<TCall>& calls, std::size_t k, const std::string& file) {
  if (calls[k].Kind != "close" || calls[k].File != file) return false;
  for (std::size_t j = 0; j < k; ++j) {
    if (calls[j].Kind == "fsync" && calls[j].File == file) return true;
  }
  return false;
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
  bool Paired = false;  // kat.dat has an extension beforehand (WriteExtensionOf)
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
    // The dialogue's changes of a catalogue with an extension.
    {"append pair", "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\ny\nnew2.txt\n2.2.2002\n8\nn\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       const std::string now = dir.Read("kat.dat");
       if (finished) return now == kOld + kAppended;
       return now.compare(0, kOld.size(), kOld) == 0 &&
              IsRecordPrefix(now.substr(kOld.size()), kAppended);
     },
     true},
    {"edit pair", "\n3\nkat.dat\n4\n2\nn\nn\ny\n99\nn\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return OldOrNew(dir.Read("kat.dat"), kOld, Edited(), finished);
     },
     true},
    {"delete pair", "\n3\nkat.dat\n5\n1\ny\n0\ny\n",
     [](const TTempDir& dir, bool finished) {
       return OldOrNew(ReadOr(dir, "kat.dat", "missing"), kOld, kOld.substr(20), finished);
     },
     true},
};

void Prepare(const TTempDir& dir) {
  dir.Write("kat.dat", kOld);
  dir.Write("kat.txt", Cards(kOld));
  dir.Write("other.txt", Cards(kOther));
  dir.Write("old.txt", kOldText);
}

// A catalogue and its extension before a change and after it, as a run without a fault left
// them ("missing" for a file that is not there).
struct TPairStates {
  std::string Catalogue, Extension, MadeCatalogue, MadeExtension;
};

std::string ReadOrMissing(const TTempDir& dir, const char* name) {
  return dir.Exists(name) ? dir.Read(name) : "missing";
}

// Where a change of a catalogue with an extension (or one that gets one) stands after a fault or
// a signal: both as they were; the catalogue changed and the extension as it was; or both
// changed. Anything else (the extension changed alone, either torn) is unsound.
enum class TPairState { Old, CatalogueOnly, New, Unsound };
TPairState PairStateOf(const TTempDir& dir, const char* catalogue_name, const char* extension_name,
                       const TPairStates& states) {
  const std::string catalogue = ReadOrMissing(dir, catalogue_name);
  const std::string extension = ReadOrMissing(dir, extension_name);
  if (catalogue == states.Catalogue && extension == states.Extension) return TPairState::Old;
  if (catalogue != states.MadeCatalogue) return TPairState::Unsound;
  if (extension == states.MadeExtension) return TPairState::New;
  return extension == states.Extension ? TPairState::CatalogueOnly : TPairState::Unsound;
}

// The old extension beside the changed catalogue: in step by its prefix, or detectably out of
// step, its entries attached again only to the records the new extension gives them.
bool OldExtensionAttachesRight(const TTempDir& dir, const char* catalogue, const char* extension,
                               const TPairStates& states) {
  if (states.Extension == "missing" || states.MadeExtension == "missing") return true;
  TTempDir made;
  made.Write("made.vxt", states.MadeExtension);
  return AttachesAsMade(ReadExtensionFile(dir.Path(extension)), dir.Read(catalogue),
                        ReadExtensionFile(made.Path("made.vxt")));
}

// A change of the catalogue and its extension after a fault or a signal: old, new, or the
// catalogue new and the old extension beside it attached right.
void ExpectPairSound(const TTempDir& dir, const char* catalogue, const char* extension,
                     const TPairStates& states, const std::string& where) {
  const TPairState state = PairStateOf(dir, catalogue, extension, states);
  EXPECT_NE(state, TPairState::Unsound) << where;
  if (state == TPairState::CatalogueOnly) {
    EXPECT_TRUE(OldExtensionAttachesRight(dir, catalogue, extension, states)) << where;
  }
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
  return name == "delete" || name == "delete pair" || name.find("over") != std::string::npos ||
         name == "import" || name == "export";
}

TEST_P(FaultInjection, EveryFailingFileCallIsReportedAndLosesNothing) {
  TTempDir logs;
  for (const TOperation& operation : kOperations) {
    if (GetParam() && !Replaces(operation)) continue;
    int injected = 0, reported = 0, finished = 0;
    const auto prepare = [&](const TTempDir& dir) {
      Prepare(dir);
      if (operation.Paired) WriteExtensionOf(dir.Path("kat.dat.vxt"), kOld);
    };
    TTempDir clean;
    prepare(clean);
    const TPairStates states = {kOld, ReadOrMissing(clean, "kat.dat.vxt"), "", ""};
    const TRunResult counted = RunVestilon(clean.Root, operation.Script,
                                           WithFault(0, 0, logs.Path(operation.Name), GetParam()));
    ASSERT_EQ(counted.Status, 0) << operation.Name << ": " << counted.Err;
    ASSERT_TRUE(operation.StateIsSound(clean, true)) << operation.Name;
    TPairStates made = states;
    made.MadeCatalogue = clean.Read("kat.dat");
    made.MadeExtension = ReadOrMissing(clean, "kat.dat.vxt");
    if (operation.Paired) {
      ASSERT_TRUE(IsInStep(ReadExtensionFile(clean.Path("kat.dat.vxt")), made.MadeCatalogue));
    }
    const std::vector<TCall> calls = ReadCallLog(logs.Path(operation.Name));
    ASSERT_FALSE(calls.empty()) << operation.Name << ": the shim saw no call";

    for (std::size_t k = 0; k < calls.size(); ++k) {
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const int fault = calls[k].Faults[kind];
        const std::string where = std::string(operation.Name) + ", call " + std::to_string(k + 1) +
                                  " (" + calls[k].Kind + "), fault " + std::to_string(fault);
        TTempDir dir;
        prepare(dir);
        const TRunResult run =
            RunVestilon(dir.Root, operation.Script, WithFault(k + 1, kind, "", GetParam()));
        ++injected;
        reported += run.Status == 1;
        finished += run.Status == 0;
        if (operation.Paired && made.MadeExtension == made.Extension) {
          // An append leaves the extension as it is, bound to the catalogue's first bytes.
          EXPECT_EQ(dir.Read("kat.dat.vxt"), made.Extension) << where;
        } else if (operation.Paired) {
          ExpectPairSound(dir, "kat.dat", "kat.dat.vxt", made, where);
        }
        if (fault > 0 && run.Status == 0 &&
            (run.Err == "vestilon: kat.dat.vxt: " + std::string(std::strerror(fault)) + "\n" ||
             run.Err.rfind("vestilon: kat.dat.vxt is written, but a last step failed (", 0) == 0)) {
          // The extension's failure, or a late one of its own: said, and the dialogue goes on
          // with the catalogue changed.
          EXPECT_TRUE(operation.StateIsSound(dir, true)) << where;
          continue;
        }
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
  const char* Folder = nullptr;  // the folder a scan walks
  // The extension beside the catalogue: one a scan makes beside a new catalogue, or the one a
  // change of an existing catalogue keeps in step with it, makes or removes.
  const char* Extension = nullptr;
  // The catalogue has an extension beforehand (WriteExtensionOf): Extension, or Made when the
  // change is of the extension alone.
  bool Paired = false;
};

const std::vector<TCommandRow>& CommandRows() {
  static const std::vector<TCommandRow> rows = {
      {"add", {"add", "kat.dat", "new.txt", "1.1.2001", "7"}, "", "kat.dat"},
      {"add new", {"add", "new.dat", "new.txt", "1.1.2001", "7"}, "", "new.dat"},
      {"delete", {"delete", "kat.dat", "1", "3", "5000"}, "", "kat.dat", nullptr, "kat.dat.vxt"},
      {"delete -", {"delete", "kat.dat", "-"}, "1 3\n5000\n", "kat.dat", nullptr, "kat.dat.vxt"},
      {"delete --match",
       {"delete", "--match=*.e1", "kat.dat"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt"},
      {"import", {"import", "kat.txt", "new.dat"}, "", "new.dat"},
      {"import -f",
       {"import", "--force", "other.txt", "kat.dat"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt"},
      {"import -", {"import", "-", "new.dat"}, Cards(kOld), "new.dat"},
      {"import - -f",
       {"import", "--force", "-", "kat.dat"},
       Cards(kOther),
       "kat.dat",
       nullptr,
       "kat.dat.vxt"},
      // The same changes of a catalogue with an extension: the pair old or new, or the
      // catalogue new and the extension old, said, and never attached to a wrong record.
      {"add pair",
       {"add", "kat.dat", "new.txt", "1.1.2001", "7"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt",
       true},
      {"delete pair",
       {"delete", "kat.dat", "1", "3", "5000"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt",
       true},
      {"delete --match pair",
       {"delete", "--match=*.e1", "kat.dat"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt",
       true},
      // Files kept in the extension only, no record: the catalogue stays as it is, and the
      // extension is the file changed, old or new.
      {"delete --match alone",
       {"delete", "--match=*long*", "kat.dat"},
       "",
       "kat.dat.vxt",
       nullptr,
       nullptr,
       true},
      {"import -f pair",
       {"import", "--force", "other.txt", "kat.dat"},
       "",
       "kat.dat",
       nullptr,
       "kat.dat.vxt",
       true},
      {"scan --append pair",
       {"scan", "--append", "disk", "kat.dat"},
       "",
       "kat.dat",
       "disk",
       "kat.dat.vxt",
       true},
      {"export", {"export", "kat.dat", "out.txt"}, "", "out.txt"},
      {"export -f", {"export", "--force", "kat.dat", "old.txt"}, "", "old.txt"},
      {"scan", {"scan", "disk", "new.dat"}, "", "new.dat", "disk", "new.dat.vxt"},
      {"scan --append",
       {"scan", "--append", "disk", "kat.dat"},
       "",
       "kat.dat",
       "disk",
       "kat.dat.vxt"},
      {"scan --update",
       {"scan", "--update", "disk", "kat.dat"},
       "",
       "kat.dat",
       "disk",
       "kat.dat.vxt"},
      {"scan --update pair",
       {"scan", "--update", "disk", "kat.dat"},
       "",
       "kat.dat",
       "disk",
       "kat.dat.vxt",
       true},
      {"scan -r", {"scan", "-r", "tree", "new.dat"}, "", "new.dat", "tree", "new.dat.vxt"},
      {"scan -r --append",
       {"scan", "-r", "--append", "tree", "kat.dat"},
       "",
       "kat.dat",
       "tree",
       "kat.dat.vxt"},
      {"scan -r --update",
       {"scan", "-r", "--update", "tree", "kat.dat"},
       "",
       "kat.dat",
       "tree",
       "kat.dat.vxt"},
  };
  return rows;
}

// The files a command must leave as they were, with the one it changes as it was before.
std::map<std::string, std::string> Untouched(const TTempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List()) {
    if (name != "disk" && name != "tree") files[name] = dir.Read(name);
  }
  return files;
}

// The file a failure of `call` must be said against: the file made, for its new file (unnamed
// or a scratch name) and for its directory; else the file the call was on (a file or folder of
// the folder scanned by its path there).
std::string ShownFile(const TCall& call, const TCommandRow& row) {
  if (call.File == "." || call.File == "-" || call.File.rfind("temp", 0) == 0) return row.Made;
  return call.File;
}

// True when `call` is on the folder a scan walks or on a file or folder in it.
bool IsInScannedFolder(const TCall& call, const TCommandRow& row) {
  if (row.Folder == nullptr) return false;
  const std::string folder = row.Folder;
  return call.File == folder || call.File.rfind(folder + "/", 0) == 0;
}

// True when `call` opens the folder scanned itself: it must be stated, opened and entered to be
// walked at all, and a failure there fails the scan, as a folder that is missing does.
bool OpensScannedFolder(const TCall& call, const TCommandRow& row) {
  return row.Folder != nullptr && call.File == row.Folder &&
         (call.Kind == "statx" || call.Kind == "opendir" || call.Kind == "fstat" ||
          call.Kind == "fdopendir" || call.Kind == "faccessat");
}

// True when `call` reads the facts of the disk the folder is on (its device, its space): a
// failure there leaves those facts out, and the scan goes on as without it.
bool ReadsDiskFacts(const TCall& call, const TCommandRow& row) {
  return row.Folder != nullptr && call.File == row.Folder &&
         (call.Kind == "stat" || call.Kind == "newfstatat" || call.Kind == "statfs");
}

// Where the change of a catalogue and its extension stands at call k: before the catalogue is in
// place, between it and the extension, or after both.
enum class TPairStep { Before, Between, After };
TPairStep PairStepAt(const std::vector<TCall>& calls, std::size_t k, const TCommandRow& row) {
  const auto placed = [&](const std::string& file) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if ((calls[i].Kind == "link" || calls[i].Kind == "rename") && calls[i].File == file) return i;
    }
    return calls.size();
  };
  if (k <= placed(row.Made)) return TPairStep::Before;
  return k <= placed(row.Extension) ? TPairStep::Between : TPairStep::After;
}

// The outcome of a fault at call k of a scan that makes a catalogue and its extension: a failure
// before the catalogue is in place leaves neither; one between them leaves the catalogue alone,
// said against the extension, or, a late step of the catalogue's, both, only said; one after
// both is only said. An extension left is whole and in step with its catalogue.
void ExpectPairOutcome(const TTempDir& dir, const TRunResult& run, const TCommandRow& row,
                       TPairStep step, int fault, const std::string& made,
                       const std::string& where) {
  const std::string now = dir.Exists(row.Made) ? dir.Read(row.Made) : "missing";
  const bool has_extension = dir.Exists(row.Extension);
  const std::string reason = std::strerror(fault);
  const bool late = run.Err.find(" is written, but a last step failed (") != std::string::npos;
  if (has_extension) {
    EXPECT_TRUE(IsInStep(ReadExtensionFile(dir.Path(row.Extension)), now)) << where;
  }
  switch (step) {
    case TPairStep::Before:
      EXPECT_EQ(run.Status, 1) << where;
      EXPECT_TRUE(run.Err.find("vestilon: " + std::string(row.Made) + ": " + reason + "\n") !=
                      std::string::npos ||
                  run.Err.find("vestilon: " + std::string(row.Extension) + ": " + reason + "\n") !=
                      std::string::npos)
          << where << ": " << run.Err;
      EXPECT_EQ(now, "missing") << where;
      EXPECT_FALSE(has_extension) << where;
      return;
    case TPairStep::Between:
      EXPECT_EQ(now, made) << where;
      if (late && run.Status == 0) {
        EXPECT_TRUE(has_extension) << where;
      } else {
        EXPECT_EQ(run.Status, 1) << where;
        EXPECT_NE(run.Err.find("vestilon: " + std::string(row.Extension) + ": " + reason + "\n"),
                  std::string::npos)
            << where << ": " << run.Err;
        EXPECT_FALSE(has_extension) << where;
      }
      return;
    case TPairStep::After:
      EXPECT_EQ(run.Status, 0) << where;
      EXPECT_TRUE(late) << where << ": " << run.Err;
      EXPECT_EQ(now, made) << where;
      EXPECT_TRUE(has_extension) << where;
      return;
  }
}

// The outcome of a fault at a change of an existing catalogue and its extension: both old, the
// failure said against one of them; the catalogue new and the extension old, said against the
// extension; or both new, a late step's failure only said.
void ExpectChangedPair(const TTempDir& dir, const TRunResult& run, const TCommandRow& row,
                       const TPairStates& states, const std::string& said, int fault,
                       bool abandoned, const std::string& where) {
  const std::string against_extension =
      "vestilon: " + std::string(row.Extension) + ": " + std::strerror(fault) + "\n";
  switch (PairStateOf(dir, row.Made, row.Extension, states)) {
    case TPairState::Old:
      EXPECT_EQ(run.Status, 1) << where;
      EXPECT_TRUE(run.Err.find(said) != std::string::npos ||
                  run.Err.find(against_extension) != std::string::npos)
          << where << ": " << run.Err;
      return;
    case TPairState::CatalogueOnly:
      if (states.Extension == states.MadeExtension) break;  // the extension needed no change
      EXPECT_EQ(run.Status, 1) << where;
      EXPECT_NE(run.Err.find(against_extension), std::string::npos) << where << ": " << run.Err;
      EXPECT_TRUE(OldExtensionAttachesRight(dir, row.Made, row.Extension, states)) << where;
      return;
    case TPairState::New:
      break;
    case TPairState::Unsound:
      ADD_FAILURE() << where << ": the pair is neither old nor new: " << run.Err;
      return;
  }
  // Both new: a failure after the catalogue's rename is only said, or said against the
  // extension, whose own step failed after it was in place, or before it, when it needed none;
  // a scratch file abandoned (a scan's entries, read back into the extension) loses nothing.
  if (run.Status == 0 && abandoned) return;
  if (run.Status == 0) {
    EXPECT_NE(run.Err.find(" is written, but a last step failed ("), std::string::npos)
        << where << ": " << run.Err;
  } else {
    EXPECT_TRUE(run.Err.find(said) != std::string::npos ||
                run.Err.find(against_extension) != std::string::npos)
        << where << ": " << run.Err;
  }
}

// True when `now` holds the records of `kept`, in their places, and then only records that
// `made`, the result of the whole scan, holds.
bool KeepsAndAddsSomeOf(const std::string& now, const std::string& kept, const std::string& made) {
  if (now.size() % 20 != 0 || now.compare(0, kept.size(), kept) != 0) return false;
  for (std::size_t at = kept.size(); at < now.size(); at += 20) {
    bool found = false;
    for (std::size_t in = 0; in + 20 <= made.size() && !found; in += 20) {
      found = made.compare(in, 20, now, at, 20) == 0;
    }
    if (!found) return false;
  }
  return true;
}

TEST_P(FaultInjection, EveryFailingCallOfACommandIsSaidAgainstItsFile) {
  TTempDir logs;
  const auto prepare = [](const TTempDir& dir, const TCommandRow& row) {
    Prepare(dir);
    if (row.Paired) {
      WriteExtensionOf(dir.Path(row.Extension != nullptr ? row.Extension : row.Made), kOld);
    }
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
    for (const char* folder : {"tree", "tree/sub"}) {
      ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
    }
    dir.Write("tree/a.txt", "x");
    dir.Write("tree/sub/b.txt", "yy");
    // Dated, so that every run's extension, which keeps the times, is the same.
    for (const char* file : {"disk/a.txt", "tree/a.txt", "tree/sub/b.txt"}) {
      SetModified(dir.Path(file), 1, 2, 2003);
    }
  };
  for (const TCommandRow& row : CommandRows()) {
    if (GetParam() && row.Name == std::string("add")) continue;  // replaces nothing
    TTempDir clean;
    prepare(clean, row);
    const std::map<std::string, std::string> before = Untouched(clean);
    TRunOptions counting = WithFault(0, 0, logs.Path(row.Name), GetParam());
    counting.Arguments = row.Arguments;
    const TRunResult counted = RunVestilon(clean.Root, row.Input, counting);
    ASSERT_EQ(counted.Status, 0) << row.Name << ": " << counted.Err;
    const std::string made = clean.Read(row.Made);
    const auto old = before.find(row.Made);
    const std::string old_state = old == before.end() ? "missing" : old->second;
    ASSERT_NE(made, old_state) << row.Name;
    TPairStates states;
    if (row.Extension != nullptr) {
      states = {old_state, ReadOrMissing(clean, row.Extension), made,
                ReadOrMissing(clean, row.Extension)};
      const auto old_extension = before.find(row.Extension);
      if (old_extension == before.end()) states.Extension = "missing";
      if (old_extension != before.end()) states.Extension = old_extension->second;
    }
    const std::vector<TCall> calls = ReadCallLog(logs.Path(row.Name));
    int injected = 0, reported = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const int fault = calls[k].Faults[kind];
        const std::string where = std::string(row.Name) + ", call " + std::to_string(k + 1) + " (" +
                                  calls[k].Kind + " " + calls[k].File + "), fault " +
                                  std::to_string(fault);
        TTempDir dir;
        prepare(dir, row);
        TRunOptions options = WithFault(k + 1, kind, "", GetParam());
        options.Arguments = row.Arguments;
        const TRunResult run = RunVestilon(dir.Root, row.Input, options);
        ++injected;
        reported += run.Status == 1;
        const std::string now = dir.Exists(row.Made) ? dir.Read(row.Made) : "missing";
        const std::string said = "vestilon: " + ShownFile(calls[k], row) + ": " +
                                 (fault > 0 ? std::strerror(fault) : "") + "\n";
        // A change of the extension alone reads the catalogue for it: a failure there is said
        // against the extension, left as it was.
        const bool extension_alone = row.Paired && row.Extension == nullptr;
        const std::string said_of_extension = "vestilon: " + std::string(row.Made) + ": " +
                                              (fault > 0 ? std::strerror(fault) : "") + "\n";
        // A catalogue only read, whose lock the file system does not keep, is read without it.
        const bool unlocked_read =
            fault == ENOLCK && calls[k].File != row.Made && !extension_alone && IsLocking(calls, k);
        if (ReadsDiskFacts(calls[k], row)) {
          // The disk's facts are left out (its type, its space): the scan is whole.
          EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
        } else if (fault < 0 ||
                   unlocked_read) {  // a short transfer is no failure: the rest must follow
          EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
          if (row.Extension != nullptr) {
            EXPECT_EQ(ReadOrMissing(dir, row.Extension), states.MadeExtension) << where;
          }
        } else if (row.Extension != nullptr && !IsInScannedFolder(calls[k], row) &&
                   old_state == "missing") {
          ExpectPairOutcome(dir, run, row, PairStepAt(calls, k, row), fault, made, where);
        } else if (row.Extension != nullptr && !IsInScannedFolder(calls[k], row)) {
          // A scratch file abandoned, or the old extension only read (by an update, before
          // the new one is written): its close loses nothing.
          const bool abandoned = ((calls[k].Kind == "close" || calls[k].Kind == "unlink") &&
                                  (calls[k].File == "." || calls[k].File.rfind("temp", 0) == 0)) ||
                                 (calls[k].Kind == "close" && calls[k].File == row.Extension &&
                                  PairStepAt(calls, k, row) == TPairStep::Before);
          ExpectChangedPair(dir, run, row, states, said, fault, abandoned, where);
        } else if (IsInScannedFolder(calls[k], row) && !OpensScannedFolder(calls[k], row)) {
          // A file or folder below that cannot be stated, or a folder that cannot be opened,
          // listed whole or closed, is named with the reason, and the walk goes on: the
          // records of what was read are added, and no record the catalogue had is lost.
          const std::string kept = old == before.end() ? "" : old_state;
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_NE(run.Err.find(said), std::string::npos) << where << ": " << run.Err;
          EXPECT_NE(run.Err.find(", 1 not read\n"), std::string::npos) << where << ": " << run.Err;
          EXPECT_TRUE(KeepsAndAddsSomeOf(now, kept, made)) << where << ": " << now.size();
          if (row.Extension != nullptr) {
            EXPECT_TRUE(IsInStep(ReadExtensionFile(dir.Path(row.Extension)), now)) << where;
          }
        } else if (extension_alone && calls[k].Kind == "close" &&
                   (IsLate(calls, k, true) ||
                    (calls[k].File == row.Made && IsFirstClose(calls, k)))) {
          // The old extension, only read, closed before the new one is written, or the
          // catalogue, only read, closed once it is in place: nothing is lost, nothing to say.
          EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
        } else if (IsLate(calls, k, extension_alone) || ClosesSynced(calls, k, row.Made)) {
          EXPECT_EQ(run.Status, 0) << where;
          EXPECT_NE(run.Err.find(" is written, but a last step failed ("), std::string::npos)
              << where << ": " << run.Err;
          EXPECT_EQ(now, made) << where;
        } else {
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_TRUE(run.Err.find(said) != std::string::npos ||
                      (extension_alone && run.Err.find(said_of_extension) != std::string::npos))
              << where << ": " << run.Err;
          EXPECT_TRUE(now == old_state || now == made) << where;
        }
        for (const auto& [name, bytes] : before) {
          if (name != row.Made && (row.Extension == nullptr || name != row.Extension)) {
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
      prepare(dir, row);
      TRunOptions options = WithFault(0, 0, "", GetParam());
      options.Environment.push_back("VESTILON_SIGNAL_AT=" + std::to_string(k + 1));
      options.Arguments = row.Arguments;
      const TRunResult run = RunVestilon(dir.Root, row.Input, options);
      signalled += run.Signal == SIGINT;
      EXPECT_TRUE(run.Signal == SIGINT || run.Status == 0) << where << ": " << run.Err;
      const std::string now = dir.Exists(row.Made) ? dir.Read(row.Made) : "missing";
      EXPECT_TRUE(now == old_state || now == made) << where << ": " << now.size() << " bytes";
      // An extension only beside its catalogue, and then whole and in step with it; one
      // beside a catalogue changed, old or new, and never attached to a wrong record.
      if (row.Extension != nullptr && old_state != "missing") {
        ExpectPairSound(dir, row.Made, row.Extension, states, where);
      } else if (row.Extension != nullptr && dir.Exists(row.Extension)) {
        EXPECT_EQ(now, made) << where;
        EXPECT_EQ(dir.Read(row.Extension), clean.Read(row.Extension)) << where;
      }
      for (const std::string& name : dir.List()) {
        EXPECT_NE(name.rfind("temp", 0), 0u) << where << ": " << name;
      }
    }
    std::printf("%-11s %3zu file calls, %3d faults injected: %3d reported; %3d signalled\n",
                row.Name, calls.size(), injected, reported, signalled);
  }
}

// Every failing call on an image being read (libarchive's opening, stat, reads and close of it,
// and the second reading that checks its compressed stream or zip directory): the scan says it
// against the image and exits 1, keeping every record --update had, or it needed nothing the
// call would have given and finishes with the whole image's records. Never an exit 0 with less.
TEST(FaultInjection, EveryFailingCallOfTheImageReaderIsSaidAgainstTheImage) {
  TTempDir images;
  ASSERT_EQ(::mkdir(images.Path("disk").c_str(), 0755), 0);
  for (const char* name : {"disk/a.txt", "disk/b.txt", "disk/c.txt"}) {
    images.Write(name, std::string(3000, 'y'));
  }
  if (std::system(("cd '" + images.Root +
                   "' && tar czf disk.tgz disk && zip -qr disk.zip disk && " +
                   "xorriso -as mkisofs -quiet -R -o disk.iso disk 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "tar, gzip, zip or xorriso is not installed";
  }
  struct TRow {
    const char* Image;
    bool Update;
  };
  const TRow rows[] = {
      {"disk.tgz", false}, {"disk.tgz", true}, {"disk.zip", true}, {"disk.iso", true}};
  TTempDir logs;
  for (const TRow& row : rows) {
    const std::string image = row.Image;
    const std::string made = row.Update ? "kat.dat" : "new.dat";
    std::vector<std::string> arguments = {"scan", "-r", "-q", image, made};
    if (row.Update) arguments.insert(arguments.begin() + 1, "--update");
    std::string whole;  // the catalogue of the whole image, which --update must keep
    const auto prepare = [&](const TTempDir& dir) {
      dir.Write(image, images.Read(image));
      if (row.Update) dir.Write("kat.dat", whole);
    };
    {
      TTempDir dir;
      dir.Write(image, images.Read(image));
      TRunOptions options;
      options.Arguments = {"scan", "-r", "-q", image, "kat.dat"};
      ASSERT_EQ(RunVestilon(dir.Root, "", options).Status, 0) << image;
      whole = dir.Read("kat.dat");
      ASSERT_EQ(whole.size(), 3u * 20) << image;
    }
    TTempDir clean;
    prepare(clean);
    TRunOptions counting = WithFault(0, 0, logs.Path("calls"), false);
    counting.Arguments = arguments;
    ASSERT_EQ(RunVestilon(clean.Root, "", counting).Status, 0) << image;
    ASSERT_EQ(clean.Read(made), whole) << image;
    const std::vector<TCall> calls = ReadCallLog(logs.Path("calls"));
    int injected = 0, reported = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      if (calls[k].File != image) continue;
      for (std::size_t kind = 0; kind < calls[k].Faults.size(); ++kind) {
        const std::string where = Joined(arguments) + ", call " + std::to_string(k + 1) + " (" +
                                  calls[k].Kind + "), fault " +
                                  std::to_string(calls[k].Faults[kind]);
        TTempDir dir;
        prepare(dir);
        TRunOptions options = WithFault(k + 1, kind, "", false);
        options.Arguments = arguments;
        const TRunResult run = RunVestilon(dir.Root, "", options);
        ++injected;
        reported += run.Status == 1;
        const std::string now = dir.Exists(made) ? dir.Read(made) : "missing";
        if (run.Status == 0) {
          EXPECT_EQ(now, whole) << where;
          EXPECT_EQ(run.Err, "") << where;
        } else {
          EXPECT_EQ(run.Status, 1) << where;
          EXPECT_EQ(run.Err.rfind("vestilon: " + image + ": ", 0), 0u) << where << ": " << run.Err;
          if (row.Update) {
            EXPECT_EQ(now, whole) << where;
          }
        }
        EXPECT_EQ(dir.Read(image), images.Read(image)) << where;
      }
    }
    EXPECT_GT(reported, 0) << Joined(arguments);
    std::printf("%-28s %3d faults injected on the image: %3d reported\n", Joined(arguments).c_str(),
                injected, reported);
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
        // A short transfer is finished; a lock the file system does not keep is done without.
        if (fault < 0 || (fault == ENOLCK && IsLocking(calls, k))) {
          EXPECT_EQ(run.Status, counted.Status) << where << ": " << run.Err;
          EXPECT_EQ(run.Out, counted.Out) << where;
          EXPECT_EQ(run.Err, "") << where;
        } else {
          EXPECT_EQ(run.Status, row.FailedStatus) << where;
          EXPECT_NE(run.Err.find("vestilon: " + calls[k].File + ": " + std::strerror(fault) + "\n"),
                    std::string::npos)
              << where << ": " << run.Err;
          // The opening reads kat.dat's first record (no image?) and its last (no zeros?); then
          // diff reads it twice alike: the first reading writes nothing, the second the changes
          // of each block before its next read.
          if (name == "diff" && calls[k].Kind == "read" && calls[k].File == "kat.dat") {
            const int opening = 2, reading = (katReads - opening) / 2;
            const bool second = ReadsBefore(calls, k, "kat.dat") > opening + reading;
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

namespace {

// Where flock is not kept at all (ENOLCK, EOPNOTSUPP: NFS without its lock daemon), the commands
// that only read go on without the lock and write what they write with it; those that change a
// catalogue refuse, naming it, and change nothing.
TEST(NoLocks, ReadingCommandsGoOnAndChangingOnesRefuse) {
  const struct {
    std::vector<std::string> Arguments;
    bool Reads;
  } rows[] = {
      {{"list", "kat.dat"}, true},
      {{"find", "--size=+100", "*", "kat.dat", "new.dat"}, true},
      {{"dups", "kat.dat", "new.dat"}, true},
      {{"diff", "kat.dat", "new.dat"}, true},
      {{"summary", "kat.dat", "new.dat"}, true},
      {{"check", "kat.dat", "new.dat"}, true},
      {{"export", "kat.dat", "out.txt"}, true},
      {{"report", "kat.dat"}, true},
      {{"add", "kat.dat", "new.txt", "1.1.2001", "7"}, false},
      {{"delete", "kat.dat", "1"}, false},
      {{"delete", "--match=f1*", "kat.dat"}, false},
      {{"import", "--force", "other.txt", "kat.dat"}, false},
      {{"scan", "--append", "disk", "kat.dat"}, false},
      {{"scan", "--update", "disk", "kat.dat"}, false},
  };
  const auto prepare = [](const TTempDir& dir) {
    Prepare(dir);
    dir.Write("new.dat", kOld.substr(0, 20 * 4080) + kOld.substr(20 * 4096));
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
  };
  for (const auto& row : rows) {
    TTempDir clean;
    prepare(clean);
    TRunOptions options = WithFault(0, 0, "", false);
    options.Arguments = row.Arguments;
    const TRunResult locked = RunVestilon(clean.Root, "", options);
    for (const int err : {ENOLCK, EOPNOTSUPP}) {
      const std::string where =
          row.Arguments[0] + " " + row.Arguments[1] + ", flock failing with " + std::strerror(err);
      TTempDir dir;
      prepare(dir);
      const std::map<std::string, std::string> before = Untouched(dir);
      options.Environment.push_back("VESTILON_NO_FLOCK=" + std::to_string(err));
      const TRunResult run = RunVestilon(dir.Root, "", options);
      options.Environment.pop_back();
      if (row.Reads) {
        EXPECT_EQ(run.Status, locked.Status) << where << ": " << run.Err;
        EXPECT_EQ(run.Out, locked.Out) << where;
        EXPECT_EQ(run.Err, locked.Err) << where;
        EXPECT_EQ(Untouched(dir), Untouched(clean)) << where;
      } else {
        EXPECT_EQ(run.Status, 1) << where;
        EXPECT_NE(run.Err.find("vestilon: kat.dat: " + std::string(std::strerror(err)) + "\n"),
                  std::string::npos)
            << where << ": " << run.Err;
        EXPECT_EQ(Untouched(dir), before) << where;
      }
    }
  }
}

// The close of a catalogue appended to, after the records were synced, fails: the records are
// there, once, so the failure is a warning and the status 0, lest a retry add them twice.
TEST(AppendClose, AFailedCloseAfterTheSyncIsOnlySaid) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Said;  // what is said besides the warning
  } rows[] = {
      {{"add", "kat.dat", "new.txt", "1.1.2001", "7"}, ""},
      {{"scan", "--append", "disk", "kat.dat"}, "vestilon: scan: 1 recorded, 0 skipped\n"},
  };
  for (const auto& row : rows) {
    std::string where;
    for (const std::string& word : row.Arguments) where += word + " ";
    TTempDir logs, clean;
    Prepare(clean);
    ASSERT_EQ(::mkdir(clean.Path("disk").c_str(), 0755), 0);
    clean.Write("disk/a.txt", "x");
    TRunOptions options = WithFault(0, 0, logs.Path("calls"), false);
    options.Arguments = row.Arguments;
    ASSERT_EQ(RunVestilon(clean.Root, "", options).Status, 0) << where;
    const std::vector<TCall> calls = ReadCallLog(logs.Path("calls"));
    std::size_t close = 0;
    while (close < calls.size() && !ClosesSynced(calls, close, "kat.dat")) ++close;
    ASSERT_LT(close, calls.size()) << where << ": no close of kat.dat after its sync";
    TTempDir dir;
    Prepare(dir);
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
    options = WithFault(close + 1, 0, "", false);  // EIO
    options.Arguments = row.Arguments;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, 0) << where << ": " << run.Err;
    EXPECT_EQ(run.Err,
              "vestilon: kat.dat is written, but a last step failed (I/O error 5): the change may "
              "not survive a power cut\n" +
                  row.Said)
        << where;
    EXPECT_EQ(dir.Read("kat.dat"), clean.Read("kat.dat")) << where;
    EXPECT_EQ(dir.Read("kat.dat").size(), kOld.size() + 20) << where;
  }
}

}  // namespace
