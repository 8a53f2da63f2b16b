// A file that appears between the check of its name and its creation, as when another program
// makes it in that moment (played by the fault shim): the dialogue takes the road of an
// existing file and asks its question; nothing of the other program's is replaced unasked.
#include <gtest/gtest.h>

#include "Dialogue.h"
#include "Harness.h"

namespace {

TEST(NameRace, AFileThatAppearsMeanwhileGetsTheQuestionOfAnExistingOne) {
  const std::string kThree = kReadme + kAutoexec + kSetup;
  const std::string kNew = RecordBytes("new", "txt", 1, 1, 2001, 7);
  const struct {
    const char* name;
    const char* raced;  // the name another program creates first
    std::string input;
    bool unnamed;  // with O_TMPFILE, or with named scratch files
    std::string dialogue;
    std::string raced_after;  // what the raced file holds at the end
  } cases[] = {
      {"a new catalogue, then yes to adding to it", "new.dat",
       "\n1\nnew.dat\ny\nnew.txt\n1.1.2001\n7\nn\n0\ny\n", true,
       kBannerRest + kMainMenu + kAskCatalogue + kAskAppend + kAskName + kAskDate + kAskSize +
           kAskContinue + kMainMenu + kAskExit,
       kReadme + kNew},
      {"an import into a new catalogue, then no and another name", "new.dat",
       "\n2\nkat.txt\nnew.dat\nn\nother.dat\n0\ny\n", true,
       kBannerRest + kMainMenu + kAskText + kAskCatalogue + kAskOverwrite + kAskCatalogue +
           kMainMenu + kAskExit,
       kReadme},
      {"an import into a new catalogue, then yes", "new.dat", "\n2\nkat.txt\nnew.dat\ny\n0\ny\n",
       false,
       kBannerRest + kMainMenu + kAskText + kAskCatalogue + kAskOverwrite + kMainMenu + kAskExit,
       kSetup},
      {"an export to a new text file, then no and another name", "out.txt",
       "\n3\nkat.dat\n3\nout.txt\nn\nother.txt\n0\ny\n", false,
       kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + kAskText + kAskOverwrite +
           kAskText + kCatalogueMenu + kAskExit,
       kReadme},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    dir.Write("kat.txt", Card("setup.exe", "05.11.2011", "65535"));
    TRunOptions options;
    options.Environment = {"LD_PRELOAD=" FAULT_SHIM, std::string("VESTILON_RACE=") + c.raced};
    if (!c.unnamed) options.Environment.push_back("VESTILON_NO_TMPFILE=1");
    const TRunResult run = RunVestilon(dir.Root, c.input, options);
    EXPECT_EQ(run.Status, 0) << c.name << ": " << run.Err;
    EXPECT_EQ(Dialogue(run), c.dialogue) << c.name;
    EXPECT_EQ(dir.Read(c.raced), c.raced_after) << c.name;
    EXPECT_EQ(dir.Read("kat.dat"), kThree) << c.name;
    for (const std::string& name : dir.List()) {
      EXPECT_NE(name.rfind("temp", 0), 0u) << c.name << ": " << name;
    }
  }
}

}  // namespace

namespace {

// On the command line --force replaces whatever has the name, also a file that appears between
// the check and the creation (two imports into one new name); without it, that file is kept.
// An add into a new name that appears meanwhile adds to it.
TEST(NameRace, CommandsReplaceAFileThatAppearsMeanwhileOnlyWithForce) {
  const std::string kNew = RecordBytes("new", "txt", 1, 1, 2001, 7);
  const struct {
    std::vector<std::string> arguments;
    bool unnamed;
    int status;
    std::string raced_after;
  } cases[] = {
      {{"import", "--force", "kat.txt", "new.dat"}, true, 0, kSetup},
      {{"import", "--force", "kat.txt", "new.dat"}, false, 0, kSetup},
      {{"import", "kat.txt", "new.dat"}, true, 1, kReadme},
      {{"add", "new.dat", "new.txt", "1.1.2001", "7"}, true, 0, kReadme + kNew},
      {{"add", "new.dat", "new.txt", "1.1.2001", "7"}, false, 0, kReadme + kNew},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.txt", Card("setup.exe", "05.11.2011", "65535"));
    TRunOptions options;
    options.Arguments = c.arguments;
    options.Environment = {"LD_PRELOAD=" FAULT_SHIM, "VESTILON_RACE=new.dat"};
    if (!c.unnamed) options.Environment.push_back("VESTILON_NO_TMPFILE=1");
    const TRunResult run = RunVestilon(dir.Root, "", options);
    const std::string label = c.arguments[0] + " " + c.arguments[1] + (c.unnamed ? "" : " named");
    EXPECT_EQ(run.Status, c.status) << label << ": " << run.Err;
    EXPECT_EQ(dir.Read("new.dat"), c.raced_after) << label;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.txt", "new.dat"})) << label;
  }
}

}  // namespace
