// The catalogue operations on the real binary: export and import, editing, deleting and the
// report, each run in a fresh directory with a scripted standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Dialogue.h"
#include "Harness.h"

namespace {

// These are the values as export spells them: day and month padded to two digits, and the size as
// a full number rather than in Kb as the listing shows it.
const std::string kReadmeCard = Card("readme.txt", "01.02.2011", "512");
// The 31st of February is no calendar date, yet the tests expect it to be exported and imported
// unchanged, so the day is not checked against its month.
const std::string kAutoexecCard = Card("autoexec.bat", "31.02.2011", "1536");
// 65535 is the largest value that the two size bytes of a record can hold.
const std::string kSetupCard = Card("setup.exe", "05.11.2011", "65535");
// Three records of 20 bytes each, starting at offsets 0, 20 and 40.
const std::string kThree = kReadme + kAutoexec + kSetup;

// The catalogue menu of kat.dat, reached from the start, with `choices` typed there.
std::string InCatalogue(const std::string& choices) { return "\n3\nkat.dat\n" + choices; }
// The expected output is a chain of prompts without the answers, because input that comes from a
// script is not echoed.
const std::string kToCatalogue = kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu;
// 0 asks to leave and Y confirms it. A script without these two lines runs into the end of input,
// which ends the program with status 1.
const std::string kExitFromCatalogue = "0\nY\n";

// ---- Export and import --------------------------------------------------------------------------

TEST(Export, WritesOneCardPerRecordInFileOrder) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  // In the catalogue menu 3 is the export, and the next line names the text file. A name not yet
  // in use brings no overwrite question, so the text prompt is followed directly by the menu.
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("3\nkat.txt\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kToCatalogue + kAskText + kCatalogueMenu + kAskExit);
  EXPECT_EQ(dir.Read("kat.txt"), kReadmeCard + kAutoexecCard + kSetupCard);
  EXPECT_EQ(dir.Read("kat.dat"), kThree);
}

TEST(Export, EmptyCatalogueMakesAnEmptyFileAndEmptyNameWritesToTheConsole) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  EXPECT_EQ(RunVestilon(dir.Root, InCatalogue("3\nkat.txt\n" + kExitFromCatalogue)).Status, 0);
  EXPECT_EQ(dir.Read("kat.txt"), "");

  dir.Write("kat.dat", kReadme + kSetup);
  // The empty line answers the text file prompt, which sends the cards to standard output. They
  // then appear between that prompt and the next menu.
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("3\n\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run),
            kToCatalogue + kAskText + kReadmeCard + kSetupCard + kCatalogueMenu + kAskExit);
}

TEST(Export, NoToOverwritingAsksOnlyForTheTextFileAgain) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme);
  dir.Write("old.txt", "keep me");
  // old.txt exists and N turns the overwrite down, bad|name is refused without a question, and
  // new.txt is accepted. That makes three text prompts and one overwrite question, with no return
  // to the menu in between.
  const TRunResult run =
      RunVestilon(dir.Root, InCatalogue("3\nold.txt\nN\nbad|name\nnew.txt\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kToCatalogue + kAskText + kAskOverwrite + kAskText + kAskText +
                               kCatalogueMenu + kAskExit);
  EXPECT_EQ(dir.Read("old.txt"), "keep me");
  EXPECT_EQ(dir.Read("new.txt"), kReadmeCard);

  // The same name with Y replaces the old content as a whole, so nothing of "keep me" may remain
  // around the card.
  EXPECT_EQ(RunVestilon(dir.Root, InCatalogue("3\nold.txt\nY\n" + kExitFromCatalogue)).Status, 0);
  EXPECT_EQ(dir.Read("old.txt"), kReadmeCard);
}

TEST(Export, IntoTheCatalogueItselfIsRefusedAndLeavesItUnchanged) {
  for (const char* text_name : {"kat.dat", "alias.txt"}) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    // The hard link gives the catalogue a second name. Comparing names would miss it, so the
    // program has to recognise the file itself.
    ASSERT_EQ(::link(dir.Path("kat.dat").c_str(), dir.Path("alias.txt").c_str()), 0);
    // The Y is there in case the overwrite question comes, so that a refusal cannot be mistaken
    // for a missing answer. No exit lines follow, because the error ends the program.
    const TRunResult run =
        RunVestilon(dir.Root, InCatalogue("3\n" + std::string(text_name) + "\nY\n"));
    EXPECT_EQ(run.Status, 1) << text_name;
    EXPECT_EQ(run.Err, Report("EInOutError", "File access denied.")) << text_name;
    EXPECT_EQ(dir.Read("kat.dat"), kThree) << text_name;
  }
}

TEST(Import, RoundTripGivesTheSameRecordsInTheSameOrder) {
  TTempDir dir;
  // The added records cover an empty extension, Cyrillic letters, sizes of 0 and 1, and distant
  // years. In a.b.c the extension is "b.c", so import has to split the name at its first dot and
  // not at its last.
  const std::string catalogue = kThree + RecordBytes("name", "", 9, 9, 1999, 0) +
                                RecordBytes(Cp("файл"), Cp("тхт"), 1, 1, 1001, 1024) +
                                RecordBytes("a", "b.c", 31, 12, 4034, 1);
  dir.Write("kat.dat", catalogue);
  EXPECT_EQ(RunVestilon(dir.Root, InCatalogue("3\nkat.txt\n" + kExitFromCatalogue)).Status, 0);
  // In the main menu 2 is the import, which asks for the text file first and for the catalogue
  // second.
  const TRunResult run = RunVestilon(dir.Root, "\n2\nkat.txt\ncopy.dat\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run),
            kBannerRest + kMainMenu + kAskText + kAskCatalogue + kMainMenu + kAskExit);
  EXPECT_EQ(dir.Read("copy.dat"), catalogue);
}

TEST(Import, DateOutOfRangeIsNotReadBackAndKeepsThePreviousCardsDate) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme + RecordBytes("zero", "dat", 0, 0, 0, 7));
  EXPECT_EQ(RunVestilon(dir.Root, InCatalogue("3\nkat.txt\n" + kExitFromCatalogue)).Status, 0);
  // The zero date is still exported, with day and month padded to two digits and the year left
  // unpadded.
  EXPECT_NE(dir.Read("kat.txt").find("00.00.0\r\n"), std::string::npos);
  EXPECT_EQ(RunVestilon(dir.Root, "\n2\nkat.txt\ncopy.dat\n0\nY\n").Status, 0);
  // The second card's 00.00.0 is rejected, so the date 1.2.2011 read from the readme card stays in
  // force. The name and the size 7 still come from the second card itself.
  EXPECT_EQ(dir.Read("copy.dat"), kReadme + RecordBytes("zero", "dat", 1, 2, 2011, 7));
}

TEST(Import, EmptyTextGivesAnEmptyCatalogueAndCtrlZEndsTheText) {
  TTempDir dir;
  dir.Write("empty.txt", "");
  // The byte 0x1A stands between two complete cards, so the second one would be imported if
  // reading went on past it.
  dir.Write("cut.txt", kReadmeCard + "\x1A" + kSetupCard);
  // Two imports run in one session, since the main menu comes back after each of them.
  EXPECT_EQ(RunVestilon(dir.Root, "\n2\nempty.txt\nempty.dat\n2\ncut.txt\ncut.dat\n0\nY\n").Status,
            0);
  EXPECT_EQ(dir.Read("empty.dat"), "");
  EXPECT_EQ(dir.Read("cut.dat"), kReadme);
}

TEST(Import, ReplacesAnExistingCatalogueOnlyAfterYes) {
  TTempDir dir;
  dir.Write("kat.txt", kSetupCard);
  dir.Write("old.dat", kThree);
  // missing.txt does not exist, so the text prompt returns. Then old.dat is declined with N, a?b
  // is refused for its forbidden character, and old.dat is named again and confirmed with Y.
  const TRunResult run =
      RunVestilon(dir.Root, "\n2\nmissing.txt\nkat.txt\nold.dat\nN\na?b\nold.dat\nY\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskText + kAskText + kAskCatalogue +
                               kAskOverwrite + kAskCatalogue + kAskCatalogue + kAskOverwrite +
                               kMainMenu + kAskExit);
  // The old 60 bytes are gone and only the 20 of the imported record remain, so the catalogue is
  // replaced and not appended to.
  EXPECT_EQ(dir.Read("old.dat"), kSetup);
}

TEST(Import, NoThenANewNameBuildsTheCatalogueOnce) {
  TTempDir dir;
  dir.Write("kat.txt", kReadmeCard);
  dir.Write("old.dat", kThree);
  // After N only the catalogue name is asked again, while the text file chosen before stays in
  // use. One main menu before the exit question shows that the import does not start over.
  const TRunResult run = RunVestilon(dir.Root, "\n2\nkat.txt\nold.dat\nN\nnew.dat\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskText + kAskCatalogue + kAskOverwrite +
                               kAskCatalogue + kMainMenu + kAskExit);
  EXPECT_EQ(dir.Read("old.dat"), kThree);
  EXPECT_EQ(dir.Read("new.dat"), kReadme);
}

TEST(Import, IntoTheTextFileItselfIsRefusedBeforeAnythingIsEmptied) {
  TTempDir dir;
  dir.Write("kat.txt", kReadmeCard);
  ASSERT_EQ(::link(dir.Path("kat.txt").c_str(), dir.Path("alias.dat").c_str()), 0);
  // Both kat.txt and its hard link alias.dat are turned down, and each time the catalogue prompt
  // simply returns. Unlike an export into its own catalogue, this does not end the program.
  const TRunResult run = RunVestilon(dir.Root, "\n2\nkat.txt\nkat.txt\nalias.dat\nnew.dat\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskText + kAskCatalogue + kAskCatalogue +
                               kAskCatalogue + kMainMenu + kAskExit);
  // Opening the target for writing before the check would have emptied the text, so its content is
  // compared as well as the new catalogue.
  EXPECT_EQ(dir.Read("kat.txt"), kReadmeCard);
  EXPECT_EQ(dir.Read("new.dat"), kReadme);
}

TEST(Import, TrailingEmptyLineEndsWithTheConversionErrorAndKeepsEarlierCards) {
  TTempDir dir;
  // The extra line break begins a third card whose size is empty, and converting that empty text
  // to a number fails.
  dir.Write("kat.txt", kReadmeCard + kAutoexecCard + "\r\n");
  const TRunResult run = RunVestilon(dir.Root, "\n2\nkat.txt\nnew.dat\n0\nY\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EConvertError", "'' is not a valid integer value."));
  // The two complete cards are already in the file when the error comes, so a failed import leaves
  // a shorter catalogue behind and not an empty one.
  EXPECT_EQ(dir.Read("new.dat"), kReadme + kAutoexec);
}

TEST(Import, CardsInLfLinesWithOtherLabelsAreRead) {
  TTempDir dir;
  // The labels differ from those of an export, the lines end in LF alone and the last one has no
  // line end at all. "D: bad" is no date, so the second record takes 1.2.2011 from the first.
  dir.Write("kat.txt", "name: readme.txt\ndate: 1.2.2011\nsize: 512 b\n\nN: x.y\nD: bad\nS: 3 b");
  EXPECT_EQ(RunVestilon(dir.Root, "\n2\nkat.txt\nnew.dat\n0\nY\n").Status, 0);
  EXPECT_EQ(dir.Read("new.dat"), kReadme + RecordBytes("x", "y", 1, 2, 2011, 3));
}

// ---- Editing ------------------------------------------------------------------------------------

TEST(Edit, ChangingOnlyTheSizeChangesOnlyItsTwoBytes) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  // Record numbers run from 1 to 3, so 0, 4 and 65538 are refused; cut to 16 bits, 65538 would
  // pass as 2. Record 2 then keeps its name and date, and the size is entered as $100, which is
  // hexadecimal for 256.
  const TRunResult run = RunVestilon(
      dir.Root, InCatalogue("4\n0\n4\n65538\n2\nn\nN\ny\n$100\nn\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kToCatalogue + kAskNumber + kAskNumber + kAskNumber + kAskNumber +
                               kAutoexecCard + kAskChangeName + kAskChangeDate + kAskChangeSize +
                               kAskSize + kAskEditAnother + kCatalogueMenu + kAskExit);
  // Record 2 starts at offset 20 and its size lies 18 bytes further on, low byte first. 256 is
  // 0x0100, stored as 00 01, where 1536 was stored as 00 06.
  std::string expected = kThree;
  expected[20 + 18] = 0x00;
  expected[20 + 19] = 0x01;
  EXPECT_EQ(dir.Read("kat.dat"), expected);
}

TEST(Edit, SeveralRecordsOneAfterAnotherAndNoChangeRewritesTheSameBytes) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  // Record 3 gets a new name and keeps its date and size. Y to editing another leads to record 2,
  // where all three questions are declined, and the final 2 lists the result.
  const TRunResult run = RunVestilon(
      dir.Root, InCatalogue("4\n3\nY\nboot.ini\nn\nn\nY\n2\nn\nn\nn\nN\n2\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"),
            kReadme + kAutoexec + RecordBytes("boot", "ini", 5, 11, 2011, 65535));
  // The listing in the same session already shows the new name, so the edit is written before the
  // menu returns.
  EXPECT_NE(run.Out.find("  3) boot.ini    05.11.2011 64.00 Kb\r\n"), std::string::npos);
}

// ---- Deleting -----------------------------------------------------------------------------------

TEST(Delete, RemovesTheChosenRecordAndKeepsTheOthersInOrder) {
  // Each case gives the starting bytes, the number to delete, the card shown before the question
  // and the bytes expected afterwards. With the torn tail, the four bytes after the last whole
  // record disappear too.
  const struct {
    const char* name;
    std::string catalogue;
    std::string number;
    std::string card;
    std::string after;
  } cases[] = {
      {"first", kThree, "1", kReadmeCard, kAutoexec + kSetup},
      {"middle", kThree, "2", kAutoexecCard, kReadme + kSetup},
      {"last", kThree, "3", kSetupCard, kReadme + kAutoexec},
      {"only", kSetup, "1", kSetupCard, ""},
      {"torn tail dropped", kThree + "tail", "2", kAutoexecCard, kReadme + kSetup},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", c.catalogue);
    // An unusual mode makes it visible whether deleting keeps the permissions. A catalogue rebuilt
    // as a new file would otherwise get the default ones.
    ASSERT_EQ(::chmod(dir.Path("kat.dat").c_str(), 0640), 0);
    // 0 and 9 lie outside the range in each case, so the number is asked three times before the
    // card appears.
    const TRunResult run =
        RunVestilon(dir.Root, InCatalogue("5\n0\n9\n" + c.number + "\nY\n" + kExitFromCatalogue));
    EXPECT_EQ(run.Status, 0) << c.name;
    EXPECT_EQ(Dialogue(run), kToCatalogue + kAskNumber + kAskNumber + kAskNumber + c.card +
                                 kAskDelete + kCatalogueMenu + kAskExit)
        << c.name;
    EXPECT_EQ(dir.Read("kat.dat"), c.after) << c.name;
    // A scratch file left behind would show up in this listing.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"}) << c.name;
    struct stat info;
    ASSERT_EQ(::stat(dir.Path("kat.dat").c_str(), &info), 0);
    // The mask drops the file type bits and leaves only the permissions to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << c.name;
  }
}

TEST(Delete, NoLeavesTheCatalogueIdenticalAndCreatesNoScratchFile) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("5\n2\nN\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run),
            kToCatalogue + kAskNumber + kAutoexecCard + kAskDelete + kCatalogueMenu + kAskExit);
  EXPECT_EQ(dir.Read("kat.dat"), kThree);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"});
}

TEST(Delete, AUsersTempDatSurvivesAndACatalogueNamedTempDatWorks) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  // These are the first two names the program tries for its scratch file, so it has to move on to
  // another one without touching either.
  dir.Write("temp.dat", "the user's own file");
  dir.Write("temp1.dat", "another one");
  EXPECT_EQ(RunVestilon(dir.Root, InCatalogue("5\n1\nY\n" + kExitFromCatalogue)).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kAutoexec + kSetup);
  EXPECT_EQ(dir.Read("temp.dat"), "the user's own file");
  EXPECT_EQ(dir.Read("temp1.dat"), "another one");
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "temp.dat", "temp1.dat"}));

  TTempDir other;
  // Here the catalogue itself has the first scratch name, so using that name blindly would destroy
  // the records being copied.
  other.Write("temp.dat", kThree);
  EXPECT_EQ(RunVestilon(other.Root, "\n3\ntemp.dat\n5\n3\nY\n0\nY\n").Status, 0);
  EXPECT_EQ(other.Read("temp.dat"), kReadme + kAutoexec);
  EXPECT_EQ(other.List(), std::vector<std::string>{"temp.dat"});
}

// Regression: when every scratch name was taken, the clean-up after the failure removed the
// last name tried, which was the user's file.
TEST(Delete, WithEveryScratchNameTakenFailsAndRemovesNothing) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  dir.Write("temp.dat", "temp.dat");
  // With temp.dat this takes 10000 names, from temp.dat to temp9999.dat. Each file holds its own
  // name, so a changed one can be told apart.
  for (int i = 1; i < 10000; ++i) {
    const std::string name = "temp" + std::to_string(i) + ".dat";
    dir.Write(name, name);
  }
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("5\n1\nY\n"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EInOutError", "I/O error 17."));  // EEXIST
  EXPECT_EQ(dir.Read("kat.dat"), kThree);
  // The 10000 taken names and kat.dat itself are all still there.
  EXPECT_EQ(dir.List().size(), 10001u);
  EXPECT_EQ(dir.Read("temp9999.dat"), "temp9999.dat");
}

TEST(EditAndDelete, AnEmptyCatalogueSaysSoAndAsksForNoNumber) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  // 4 and 5 each answer with the message and go straight back to the menu. If either asked for a
  // number, it would swallow the next line of the script.
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("4\n5\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run),
            kToCatalogue + kEmpty + kCatalogueMenu + kEmpty + kCatalogueMenu + kAskExit);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"});
}

// ---- The report ---------------------------------------------------------------------------------

TEST(ReportChoice, ListsNamesWithThreeOrMoreExtensionsThenWaitsForALine) {
  TTempDir dir;
  // readme has three different extensions, and its second .txt must not be listed again. setup has
  // only one and stays out of the report.
  dir.Write("kat.dat", RecordBytes("readme", "txt", 1, 1, 2001, 1) +
                           RecordBytes("readme", "doc", 1, 1, 2001, 1) +
                           RecordBytes("readme", "htm", 1, 1, 2001, 1) +
                           RecordBytes("setup", "exe", 1, 1, 2001, 1) +
                           RecordBytes("readme", "txt", 1, 1, 2001, 1));
  // The pause takes a whole line, so a line that is no number does not reach the menu.
  const TRunResult run =
      RunVestilon(dir.Root, InCatalogue("6\nnot a number\n" + kExitFromCatalogue));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run),
            kToCatalogue + "readme ( .txt .doc .htm )\r\n" + kCatalogueMenu + kAskExit);
}

TEST(ReportChoice, EmptyCatalogueWritesNothingAndStillWaits) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  // The script stops right after the choice, so the read error below can only come from the pause.
  // Without the pause, a second menu would appear in the output.
  const TRunResult run = RunVestilon(dir.Root, InCatalogue("6\n"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Dialogue(run), kToCatalogue);
  EXPECT_EQ(run.Err, Report("EInOutError", "Read beyond end of file."));
}

}  // namespace
