// Two instances of the program on one catalogue, driven prompt by prompt: while one waits for
// its user, the other changes the catalogue. Neither may lose, duplicate or resurrect a record
// of the other's, and a change the user did not see is never written over.
#include <gtest/gtest.h>

#include "Dialogue.h"
#include "Harness.h"

namespace {

const std::string kThree = kReadme + kAutoexec + kSetup;
const std::string kA1 = RecordBytes("a1", "txt", 1, 1, 2001, 1);
const std::string kA2 = RecordBytes("a2", "txt", 2, 2, 2002, 2);
const std::string kB1 = RecordBytes("b1", "txt", 3, 3, 2003, 3);

// Opens kat.dat in the catalogue menu and waits for its choice.
void OpenCatalogue(TSession& session) {
  ASSERT_TRUE(session.WaitFor(kBannerRest.substr(0, kBannerRest.size() - 2)));
  session.Answer("");
  ASSERT_TRUE(session.WaitFor(kMainMenu));
  session.Answer("3");
  ASSERT_TRUE(session.WaitFor(kAskCatalogue));
  session.Answer("kat.dat");
  ASSERT_TRUE(session.WaitFor(kCatalogueMenu));
}

// Types one record at the record prompts.
void EnterRecord(TSession& session, const char* name, const char* date, const char* size) {
  ASSERT_TRUE(session.WaitFor(kAskName));
  session.Answer(name);
  ASSERT_TRUE(session.WaitFor(kAskDate));
  session.Answer(date);
  ASSERT_TRUE(session.WaitFor(kAskSize));
  session.Answer(size);
}

// Leaves from the catalogue menu and returns how the program ended.
TRunResult Exit(TSession& session) {
  EXPECT_TRUE(session.WaitFor(kCatalogueMenu));
  session.Answer("0");
  EXPECT_TRUE(session.WaitFor(kAskExit));
  session.Answer("y");
  return session.Finish();
}

// A whole second session, run to its end while the first one waits.
void RunOther(const TTempDir& dir, const std::string& choices) {
  const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n" + choices + "0\ny\n");
  ASSERT_EQ(run.Status, 0) << run.Err;
}

// An appender waits for its user after its first record while another instance appends,
// deletes or imports: the first record stays where it landed, and the second lands at the end
// of the catalogue as it is then, following it into the file that replaced it.
TEST(TwoInstances, AnAppenderKeepsItsRecordsWhateverHappensMeanwhile) {
  const struct {
    const char* name;
    std::string other;                   // the other instance's whole session
    std::vector<std::string> arguments;  // or the command it runs
    std::string after;
  } cases[] = {
      {"another appender",
       "\n3\nkat.dat\n1\nb1.txt\n3.3.2003\n3\nn\n0\ny\n",
       {},
       kThree + kA1 + kB1 + kA2},
      {"a deletion, which replaces the catalogue",
       "\n3\nkat.dat\n5\n1\ny\n0\ny\n",
       {},
       kAutoexec + kSetup + kA1 + kA2},
      // The import replaces the catalogue as a whole, a1 with it; a2 comes after it.
      {"an import over the catalogue",
       "\n2\nkat.txt\nkat.dat\ny\n0\ny\n",
       {},
       RecordBytes("new", "dat", 9, 9, 2009, 9) + kA2},
      // The commands take the same locks and replace the same way.
      {"the add command",
       "",
       {"add", "kat.dat", "b1.txt", "3.3.2003", "3"},
       kThree + kA1 + kB1 + kA2},
      {"the delete command", "", {"delete", "kat.dat", "1", "2"}, kSetup + kA1 + kA2},
      {"the import command",
       "",
       {"import", "--force", "kat.txt", "kat.dat"},
       RecordBytes("new", "dat", 9, 9, 2009, 9) + kA2},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    dir.Write("kat.txt", Card("new.dat", "09.09.2009", "9"));
    TSession appending(dir.Root);
    OpenCatalogue(appending);
    appending.Answer("1");
    EnterRecord(appending, "a1.txt", "1.1.2001", "1");
    ASSERT_TRUE(appending.WaitFor(kAskContinue)) << c.name;
    // While the user thinks, the record they typed is in the file.
    EXPECT_EQ(dir.Read("kat.dat"), kThree + kA1) << c.name;
    TRunOptions options;
    options.Arguments = c.arguments;
    const TRunResult other = RunVestilon(dir.Root, c.other, options);
    ASSERT_EQ(other.Status, 0) << c.name << ": " << other.Err;
    appending.Answer("y");
    EnterRecord(appending, "a2.txt", "2.2.2002", "2");
    ASSERT_TRUE(appending.WaitFor(kAskContinue)) << c.name;
    appending.Answer("n");
    EXPECT_EQ(Exit(appending).Status, 0) << c.name;
    EXPECT_EQ(dir.Read("kat.dat"), c.after) << c.name;
  }
}

TEST(TwoInstances, AnAppendWhileADeletionWaitsIsKept) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  TSession deleting(dir.Root);
  OpenCatalogue(deleting);
  deleting.Answer("5");
  ASSERT_TRUE(deleting.WaitFor(kAskNumber));
  deleting.Answer("1");
  ASSERT_TRUE(deleting.WaitFor(kAskDelete));
  RunOther(dir, "1\nb1.txt\n3.3.2003\n3\nn\n");
  deleting.Answer("y");
  EXPECT_EQ(Exit(deleting).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kAutoexec + kSetup + kB1);
}

// A change whose record moved or changed since its card was shown writes nothing.
TEST(TwoInstances, AnEditOrDeletionOfARecordThatMovedWritesNothing) {
  const struct {
    const char* name;
    std::string choices;  // the waiting session's, up to the question it waits at
    std::string waits_at;
    std::string answers;  // its answers after the other session ran
    std::string other;    // the other session's choices
    std::string after;    // kat.dat at the end
  } cases[] = {
      {"an edit after a record before it was deleted", "4\n3\nn\nn\n", kAskChangeSize, "y\n7\n",
       "5\n1\ny\n", kAutoexec + kSetup},
      {"an edit of a record another edit changed", "4\n2\nn\nn\n", kAskChangeSize, "y\n7\n",
       "4\n2\nn\nn\ny\n8\nn\n", kReadme + RecordBytes("autoexec", "bat", 31, 2, 2011, 8) + kSetup},
      {"the second of two deletions of one record", "5\n2\n", kAskDelete, "y\n", "5\n2\ny\n",
       kReadme + kSetup},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    TSession waiting(dir.Root);
    OpenCatalogue(waiting);
    waiting.Answer(c.choices.substr(0, c.choices.size() - 1));
    ASSERT_TRUE(waiting.WaitFor(c.waits_at)) << c.name;
    RunOther(dir, c.other);
    waiting.Answer(c.answers.substr(0, c.answers.size() - 1));
    const TRunResult run = waiting.Finish();
    EXPECT_EQ(run.Status, 1) << c.name;
    EXPECT_EQ(run.Err, Report("EInOutError", "I/O error 116.")) << c.name;
    EXPECT_EQ(dir.Read("kat.dat"), c.after) << c.name;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"}) << c.name;
  }
}

// An edit whose record stayed as shown is written, whatever else changed around it.
TEST(TwoInstances, AnEditOfARecordThatStayedIsWritten) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  TSession editing(dir.Root);
  OpenCatalogue(editing);
  editing.Answer("4");
  ASSERT_TRUE(editing.WaitFor(kAskNumber));
  editing.Answer("2");
  ASSERT_TRUE(editing.WaitFor(kAskChangeName));
  RunOther(dir, "5\n3\ny\n1\nb1.txt\n3.3.2003\n3\nn\n");
  editing.Answer("n");
  ASSERT_TRUE(editing.WaitFor(kAskChangeDate));
  editing.Answer("n");
  ASSERT_TRUE(editing.WaitFor(kAskChangeSize));
  editing.Answer("y");
  ASSERT_TRUE(editing.WaitFor(kAskSize));
  editing.Answer("7");
  ASSERT_TRUE(editing.WaitFor(kAskEditAnother));
  editing.Answer("n");
  EXPECT_EQ(Exit(editing).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + RecordBytes("autoexec", "bat", 31, 2, 2011, 7) + kB1);
}

// Many appends racing one import: the import replaces the catalogue whole, and the appends made
// after it stand behind its records, each once, with no torn or empty record.
TEST(TwoInstances, AppendsRacingAnImportLoseNothingAfterIt) {
  TTempDir dir;
  std::string cards, imported;
  for (int i = 0; i < 100000; ++i) {
    cards += Card("i" + std::to_string(i % 1000) + ".dat", "01.01.2001", std::to_string(i % 1000));
    imported += RecordBytes("i" + std::to_string(i % 1000), "dat", 1, 1, 2001, i % 1000);
  }
  dir.Write("kat.txt", cards);
  dir.Write("kat.dat", kThree);
  std::string appends, appended;
  for (int i = 0; i < 300; ++i) {
    appends += "a" + std::to_string(i) + ".txt\n1.1.2001\n" + std::to_string(i) + "\ny\n";
    appended += RecordBytes("a" + std::to_string(i), "txt", 1, 1, 2001, i);
  }
  appends.replace(appends.size() - 2, 1, "n");
  TSession importing(dir.Root);
  importing.Answer("\n2\nkat.txt\nkat.dat\ny\n0\ny");
  const TRunResult append_run = RunVestilon(dir.Root, "\n3\nkat.dat\n1\n" + appends + "0\ny\n");
  const TRunResult import_run = importing.Finish();
  ASSERT_EQ(append_run.Status, 0) << append_run.Err;
  ASSERT_EQ(import_run.Status, 0) << import_run.Err;
  const std::string now = dir.Read("kat.dat");
  ASSERT_EQ(now.compare(0, imported.size(), imported), 0);
  // What follows is a tail of the appended records, whole (none when the import came last).
  const std::string tail = now.substr(imported.size());
  ASSERT_EQ(tail.size() % 20, 0u);
  EXPECT_EQ(appended.compare(appended.size() - tail.size(), tail.size(), tail), 0);
}

}  // namespace
