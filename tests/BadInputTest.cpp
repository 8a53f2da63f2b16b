// Bad input of every kind on the real binary, each with the outcome a user should see: a prompt
// again, or the fatal report with exit status 1, and never a crash, a hang or a lost record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "Dialogue.h"
#include "Harness.h"

namespace {

const std::string kThree = kReadme + kAutoexec + kSetup;
const std::string kLong(100000, 'x');
const std::string kBlanks(99999, ' ');

std::string Listing(const std::string& lines) { return kCatalogueMenu + lines + kCatalogueMenu; }

// How to make a directory's files read-only to the program: as root, by running it as nobody.
bool DropPrivileges(TRunOptions& options, const TTempDir& dir) {
  if (::geteuid() != 0) return true;
  if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
  ::chmod(dir.Root.c_str(), 0755);
  options.Wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  return true;
}

TEST(BadInput, EachGetsTheOutcomeAUserShouldSee) {
  std::string damaged = RecordBytes("abcdefgh", "xyz", 1, 2, 2011, 512);
  damaged[0] = static_cast<char>(200);
  damaged[9] = static_cast<char>(9);
  const struct {
    const char* name;
    std::function<void(const TTempDir&)> setup;
    std::string input;
    int status;
    std::string report;             // standard error
    std::string dialogue_contains;  // a piece of standard output; its end when fatal
    std::string catalogue_after;    // kat.dat afterwards ("-" when not checked)
  } cases[] = {
      {"a directory where a catalogue is opened",
       [](const TTempDir& d) { ::mkdir(d.Path("sub").c_str(), 0755); },
       "\n3\nsub\n2\nkat.dat\n2\n0\ny\n", 0, "", kCatalogueMenu + kAskCatalogue + "  1) readme.txt",
       kThree},
      {"a directory where a catalogue is created",
       [](const TTempDir& d) { ::mkdir(d.Path("sub").c_str(), 0755); }, "\n1\nsub\n", 1,
       Report("EInOutError", "File access denied."), kMainMenu + kAskCatalogue, kThree},
      {"a catalogue that is a link to /dev/full",
       [](const TTempDir& d) {
         ::unlink(d.Path("kat.dat").c_str());
         ::symlink("/dev/full", d.Path("kat.dat").c_str());
       },
       "\n3\nkat.dat\n1\nreadme.txt\n1.2.2011\n512\n", 1, Report("EInOutError", "Disk full."),
       kCatalogueMenu + kAskName + kAskDate + kAskSize, "-"},
      {"a catalogue whose length is not a multiple of 20",
       [](const TTempDir& d) { d.Write("kat.dat", kThree + "1234567"); }, "\n3\nkat.dat\n2\n0\ny\n",
       0, "",
       Listing("  1) readme.txt  01.02.2011   512  b\r\n"
               "  2) autoexec.bat31.02.2011  1.50 Kb\r\n"
               "  3) setup.exe   05.11.2011 64.00 Kb\r\n"),
       kThree + "1234567"},
      {"length bytes above their capacities",
       [damaged](const TTempDir& d) { d.Write("kat.dat", damaged); }, "\n3\nkat.dat\n2\n0\ny\n", 0,
       "", Listing("  1) abcdefgh.xyz01.02.2011   512  b\r\n"), damaged},
      {"a 100,000-character catalogue name", nullptr, "\n1\n" + kLong + "\n", 1,
       Report("EInOutError", "Invalid filename."), kMainMenu + kAskCatalogue, kThree},
      {"100,000-character lines at the record prompts", nullptr,
       kLong + "\n" + kBlanks + "3\nkat.dat\n" + kBlanks + "1\n" + kLong + "\nnew.txt\n" + kLong +
           "\n1.1.2001\n" + kBlanks + "7 " + kLong + "\n" + kLong + "\nn\n" + kBlanks + "0\n" +
           kLong + "\ny\n",
       0, "", kAskName + kAskName + kAskDate + kAskDate + kAskSize + kAskContinue + kAskContinue,
       kThree + RecordBytes("new", "txt", 1, 1, 2001, 7)},
      {"NUL bytes in a file name and in a record name", nullptr,
       "\n3\n" + std::string("kat\0.dat", 8) + "\n2\nkat.dat\n1\n" + std::string("n\0l.txt", 7) +
           "\n1.1.2001\n1\nn\n0\ny\n",
       0, "", kAskCatalogue + kCatalogueMenu + kAskCatalogue + "  1) readme.txt",
       kThree + RecordBytes(std::string("n\0l", 3), "txt", 1, 1, 2001, 1)},
      {"a Ctrl-Z in the middle of the input", nullptr,
       "\n3\nkat.dat\n2\x1A"
       "0\ny\n",
       1, Report("EInOutError", "Read beyond end of file."),
       Listing("  1) readme.txt  01.02.2011   512  b\r\n"
               "  2) autoexec.bat31.02.2011  1.50 Kb\r\n"
               "  3) setup.exe   05.11.2011 64.00 Kb\r\n"),
       kThree},
      {"a number of 40 digits", nullptr, "\n" + std::string(40, '7') + "\n", 1,
       Report("EInOutError", "Invalid numeric input."), kBannerRest + kMainMenu, kThree},
      {"a record number of 40 digits", nullptr, "\n3\nkat.dat\n5\n" + std::string(40, '1') + "\n",
       1, Report("EInOutError", "Invalid numeric input."), kCatalogueMenu + kAskNumber, kThree},
      {"a name of only forbidden characters", nullptr,
       "\n1\n\"*/:<>?\\|\nnew.dat\nn.t\n1.1.2001\n1\nn\n0\ny\n", 0, "",
       kAskCatalogue + kAskCatalogue + kAskName, kThree},
      {"a text file of binary bytes", nullptr, "\n2\nbinary.txt\nnew.dat\n0\ny\n", 1,
       Report("EConvertError", "'' is not a valid integer value."),
       kMainMenu + kAskText + kAskCatalogue, kThree},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    std::mt19937 random(42);
    std::string binary(4096, '\0');
    for (char& byte : binary) byte = static_cast<char>(random() % 256);
    // Its first card's size line is empty, so the import stops there, whatever follows.
    dir.Write("binary.txt", binary.replace(0, 4, "\r\n\n\n"));
    if (c.setup) c.setup(dir);
    const TRunResult run = RunVestilon(dir.Root, c.input);
    EXPECT_EQ(run.Status, c.status) << c.name;
    EXPECT_EQ(run.Err, c.report) << c.name;
    ASSERT_FALSE(c.dialogue_contains.empty()) << c.name;
    EXPECT_NE(run.Out.find(c.dialogue_contains), std::string::npos) << c.name;
    // A fatal error ends the dialogue right after the text the user saw last.
    if (c.status == 1) {
      EXPECT_TRUE(run.Out.size() >= c.dialogue_contains.size() &&
                  run.Out.compare(run.Out.size() - c.dialogue_contains.size(), std::string::npos,
                                  c.dialogue_contains) == 0)
          << c.name << ": ends with "
          << run.Out.substr(run.Out.size() > 80 ? run.Out.size() - 80 : 0);
    }
    if (c.catalogue_after != "-") {
      EXPECT_EQ(dir.Read("kat.dat"), c.catalogue_after) << c.name;
    }
  }
}

TEST(BadInput, ReadOnlyCatalogueCannotEvenBeListed) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  ASSERT_EQ(::chmod(dir.Path("kat.dat").c_str(), 0444), 0);
  TRunOptions options;
  if (!DropPrivileges(options, dir)) GTEST_SKIP() << "running as root without setpriv";
  const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n2\n", options);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EInOutError", "File access denied."));
  EXPECT_EQ(dir.Read("kat.dat"), kThree);
}

// Every prompt of every operation meets the end of the input: the program ends at once with
// the report, and the catalogue holds one of the states the operation passes through.
TEST(BadInput, EndOfInputAtEveryPromptOfEveryOperation) {
  std::string edited = kThree;
  edited[20 + 18] = 7;
  edited[20 + 19] = 0;
  const std::string appended = kThree + RecordBytes("a", "b", 1, 1, 2001, 1);
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> states;  // what kat.dat may hold when the input ends
  } operations[] = {
      {"append",
       "\n3\nkat.dat\n1\na.b\n1.1.2001\n1\ny\na.b\n1.1.2001\n1\nn\n0\ny\n",
       {kThree, appended, appended + RecordBytes("a", "b", 1, 1, 2001, 1)}},
      {"list", "\n3\nkat.dat\n2\n0\ny\n", {kThree}},
      {"export", "\n3\nkat.dat\n3\nout.txt\n0\ny\n", {kThree}},
      {"import", "\n2\nkat.txt\nkat.dat\ny\n0\ny\n", {kThree, kReadme + kSetup}},
      {"edit", "\n3\nkat.dat\n4\n2\nn\nn\ny\n7\nn\n0\ny\n", {kThree, edited}},
      {"delete", "\n3\nkat.dat\n5\n2\ny\n0\ny\n", {kThree, kReadme + kSetup}},
      {"report", "\n3\nkat.dat\n6\n\n0\ny\n", {kThree}},
  };
  for (const auto& operation : operations) {
    for (std::size_t cut = 0; cut < operation.script.size();
         cut = operation.script.find('\n', cut) + 1) {
      TTempDir dir;
      dir.Write("kat.dat", kThree);
      dir.Write("kat.txt",
                Card("readme.txt", "01.02.2011", "512") + Card("setup.exe", "05.11.2011", "65535"));
      TRunOptions options;
      options.TimeoutSeconds = 10;
      const TRunResult run = RunVestilon(dir.Root, operation.script.substr(0, cut), options);
      const std::string where = std::string(operation.name) + " cut at " + std::to_string(cut);
      EXPECT_EQ(run.Status, 1) << where;
      EXPECT_EQ(run.Err, Report("EInOutError", "Read beyond end of file.")) << where;
      const std::string now = dir.Read("kat.dat");
      EXPECT_NE(std::find(operation.states.begin(), operation.states.end(), now),
                operation.states.end())
          << where;
    }
  }
}

}  // namespace
