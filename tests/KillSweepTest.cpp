// Every operation that changes a file, interrupted at moments spread over twice its whole run,
// by SIGKILL and by the signals the program handles (SIGINT, SIGTERM, SIGHUP): each file is then
// the old one or the new one, whole. A handled signal also removes the scratch file and ends the
// program as the signal would.
//
// CI runs a bounded sweep (10^5 records, 10 moments); VESTILON_FULL_SWEEPS=1 runs the full one
// (10^6 records, 40 moments), as TESTING.md shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>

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
  const char* Name;
  std::string Script;                       // standard input
  const char* File;                         // the file it changes
  std::string Old;                          // kMissing for a file it makes
  std::string New;                          // empty: what a run to the end makes
  std::vector<std::string> Arguments = {};  // a command's; none for the dialogue
  // An append to an existing file is undone by the signals the program handles; SIGKILL, which
  // no program can handle, may leave part of it, cut anywhere (a write killed midway stops at a
  // page): a torn last record, which a catalogue's reader leaves out as any torn tail.
  bool PartUnderKill = false;
};

// A folder of many files to scan, made once and shared by every run: by its absolute path.
const std::string& Disk() {
  static TTempDir folder;
  static const std::string disk = [] {
    const int count = FullSweep() ? 100000 : 20000;
    for (int i = 0; i < count; ++i) {
      folder.Write("f" + std::to_string(100000 + i) + ".txt", std::string(i % 100, 'x'));
    }
    return folder.Root;
  }();
  return disk;
}

std::string ContentOr(const TTempDir& dir, const char* name) {
  return dir.Exists(name) ? dir.Read(name) : kMissing;
}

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
      {"append", "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\nn\n0\ny\n", "kat.dat", d.Catalogue,
       d.Catalogue + RecordBytes("new", "txt", 1, 1, 2001, 7)},
      {"edit", "\n3\nkat.dat\n4\n2\nn\nn\ny\n7\nn\n0\ny\n", "kat.dat", d.Catalogue, edited},
      {"delete", "\n3\nkat.dat\n5\n1\ny\n0\ny\n", "kat.dat", d.Catalogue, d.Catalogue.substr(20)},
      {"import over", "\n2\nother.txt\nkat.dat\ny\n0\ny\n", "kat.dat", d.Catalogue, d.Other},
      {"export over", "\n3\nkat.dat\n3\nold.txt\ny\n0\ny\n", "old.txt", d.OldText, cards},
      {"add",
       "",
       "kat.dat",
       d.Catalogue,
       d.Catalogue + RecordBytes("new", "txt", 1, 1, 2001, 7),
       {"add", "kat.dat", "new.txt", "1.1.2001", "7"}},
      {"add new",
       "",
       "new.dat",
       kMissing,
       RecordBytes("new", "txt", 1, 1, 2001, 7),
       {"add", "new.dat", "new.txt", "1.1.2001", "7"}},
      {"delete 1 2",
       "",
       "kat.dat",
       d.Catalogue,
       d.Catalogue.substr(40),
       {"delete", "kat.dat", "1", "2"}},
      {"delete -",
       "1\n2\n",
       "kat.dat",
       d.Catalogue,
       d.Catalogue.substr(40),
       {"delete", "kat.dat", "-"}},
      {"delete --match", "", "kat.dat", d.Catalogue, "", {"delete", "--match=f1*", "kat.dat"}},
      {"import", "", "new.dat", kMissing, d.Other, {"import", "other.txt", "new.dat"}},
      {"import -f",
       "",
       "kat.dat",
       d.Catalogue,
       d.Other,
       {"import", "--force", "other.txt", "kat.dat"}},
      {"import -", d.OtherCards, "new.dat", kMissing, d.Other, {"import", "-", "new.dat"}},
      {"import - -f",
       d.OtherCards,
       "kat.dat",
       d.Catalogue,
       d.Other,
       {"import", "--force", "-", "kat.dat"}},
      {"export", "", "out.txt", kMissing, cards, {"export", "kat.dat", "out.txt"}},
      {"export -f", "", "old.txt", d.OldText, cards, {"export", "--force", "kat.dat", "old.txt"}},
      {"scan", "", "new.dat", kMissing, "", {"scan", Disk(), "new.dat"}},
      {"scan onto", "", "kat.dat", d.Catalogue, "", {"scan", "--append", Disk(), "kat.dat"}, true},
      {"scan update", "", "kat.dat", d.Catalogue, "", {"scan", "--update", Disk(), "kat.dat"}},
  };
}

void Prepare(const TTempDir& dir) {
  dir.Write("kat.dat", Data().Catalogue);
  dir.Write("other.txt", Data().OtherCards);
  dir.Write("old.txt", Data().OldText);
}

TEST(KillSweep, EveryChangeIsOldOrNewWhateverTheSignal) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "a sweep of moments is about timing; under a tool it shows nothing more";
  }
  const int moments = FullSweep() ? 40 : 10;
  const std::map<int, const char*> signals = {
      {SIGKILL, "SIGKILL"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const TOperation& operation : Operations()) {
    TTempDir dir;
    Prepare(dir);
    TRunOptions whole;
    whole.Arguments = operation.Arguments;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunVestilon(dir.Root, operation.Script, whole).Status, 0) << operation.Name;
    const long whole_us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    const std::string made = ContentOr(dir, operation.File);
    if (!operation.New.empty()) {
      ASSERT_EQ(made, operation.New) << operation.Name;
    }
    ASSERT_NE(made, operation.Old) << operation.Name;
    for (const auto& [signal_number, signal_name] : signals) {
      int old_seen = 0, new_seen = 0;
      for (int k = 0; k < moments; ++k) {
        TTempDir run_dir;
        Prepare(run_dir);
        TRunOptions options;
        options.Arguments = operation.Arguments;
        options.KillAfterUs = whole_us * 2 * k / moments;
        options.KillSignal = signal_number;
        const TRunResult run = RunVestilon(run_dir.Root, operation.Script, options);
        const std::string where = std::string(operation.Name) + ", " + signal_name + " after " +
                                  std::to_string(options.KillAfterUs) + " us";
        const std::string now = ContentOr(run_dir, operation.File);
        const bool part = operation.PartUnderKill && signal_number == SIGKILL &&
                          now.size() > operation.Old.size() &&
                          made.compare(0, now.size(), now) == 0;
        EXPECT_TRUE(now == operation.Old || now == made || part)
            << where << ": " << now.size() << " bytes";
        old_seen += now == operation.Old;
        new_seen += now == made;
        if (signal_number == SIGKILL) continue;
        // Ended by the signal itself, or finished before it came.
        EXPECT_TRUE(run.Signal == signal_number || run.Status == 0) << where << ": " << run.Err;
        for (const std::string& name : run_dir.List()) {
          EXPECT_NE(name.rfind("temp", 0), 0u) << where << ": " << name << " left behind";
        }
      }
      std::printf("%-12s %-8s %2d moments: %2d old, %2d new\n", operation.Name, signal_name,
                  moments, old_seen, new_seen);
      // Both outcomes should show, or the moments missed the operation (a one-record change
      // is over too soon for the first to show every time).
      EXPECT_GT(new_seen, 0) << operation.Name << ", " << signal_name;
    }
  }
}

}  // namespace
