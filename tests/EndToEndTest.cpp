// The real binary, run in a fresh directory with a scripted standard input; standard output,
// standard error, the exit status and the files left behind are compared byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "Dialogue.h"
#include "Harness.h"

namespace {

// ---- Creating, appending and listing ------------------------------------------------------------

TEST(Session, CreateByHandListAndExitTranscript) {
  TTempDir dir;
  // The first empty line answers the banner. Two records are then typed, with one bad name and one
  // bad date asked again on the spot, and the catalogue is opened and listed. The first exit
  // question is declined, which leads back to the catalogue menu and not to the main one.
  const TRunResult run = RunVestilon(dir.Root,
                                     "\n"
                                     "1\n"
                                     "kat.dat\n"
                                     "noext\n"  // refused: no dot
                                     "readme.txt\n"
                                     "1-2-2011\n"  // refused: no dots
                                     "1.2.2011\n"
                                     "512\n"
                                     "Y\n"
                                     "autoexec.bat\n"
                                     "31.02.2011\n"
                                     "1536\n"
                                     "n\n"
                                     "3\n"
                                     "kat.dat\n"
                                     "2\n"
                                     "0\n"
                                     "n\n"
                                     "0\n"
                                     "y\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  // The listing gives the name 12 columns. autoexec.bat fills them all, so its date follows
  // without a space. A size of 512 is shown in bytes, while 1536 / 1024 is shown as 1.50 Kb.
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kAskName + kAskName +
                               kAskDate + kAskDate + kAskSize + kAskContinue + kAskName + kAskDate +
                               kAskSize + kAskContinue + kMainMenu + kAskCatalogue +
                               kCatalogueMenu +
                               "  1) readme.txt  01.02.2011   512  b\r\n"
                               "  2) autoexec.bat31.02.2011  1.50 Kb\r\n" +
                               kCatalogueMenu + kAskExit + kCatalogueMenu + kAskExit);
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + kAutoexec);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"});
}

TEST(Session, AppendToAnEmptyFileWritesAtOffsetsZeroAndTwenty) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  // A file of zero length still counts as an existing catalogue, so the append question comes
  // before the first record.
  const TRunResult run = RunVestilon(
      dir.Root,
      "\n1\nkat.dat\ny\nreadme.txt\n1.2.2011\n512\nY\nautoexec.bat\n31.02.2011\n1536\nN\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kAskAppend + kAskName +
                               kAskDate + kAskSize + kAskContinue + kAskName + kAskDate + kAskSize +
                               kAskContinue + kMainMenu + kAskExit);
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + kAutoexec);
}

TEST(Session, ExistingCatalogueAndNoToAppendingAsksTheNameAgain) {
  TTempDir dir;
  dir.Write("kat.dat", kSetup);
  // N leaves kat.dat alone and asks for another name. new.dat does not exist yet, so the record
  // prompts follow without a further question.
  const TRunResult run =
      RunVestilon(dir.Root, "\n1\nkat.dat\nN\nnew.dat\nreadme.txt\n1.2.2011\n512\nn\n0\ny\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kAskAppend + kAskCatalogue +
                               kAskName + kAskDate + kAskSize + kAskContinue + kMainMenu +
                               kAskExit);
  EXPECT_EQ(dir.Read("kat.dat"), kSetup);
  EXPECT_EQ(dir.Read("new.dat"), kReadme);
}

TEST(Session, EmptyOrForbiddenCatalogueNameBringsThePromptBackWithoutAQuestion) {
  TTempDir dir;
  // The empty line and a:b are both refused, which makes three catalogue prompts in a row before
  // ok.dat is accepted.
  const TRunResult run =
      RunVestilon(dir.Root, "\n1\n\na:b\nok.dat\nreadme.txt\n1.2.2011\n512\nn\n0\ny\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kAskCatalogue + kAskCatalogue +
                               kAskName + kAskDate + kAskSize + kAskContinue + kMainMenu +
                               kAskExit);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"ok.dat"});
}

TEST(Session, TornCatalogueCountsWholeRecordsAndAppendsOverTheTail) {
  TTempDir dir;
  // 45 bytes are two whole records and a tail of 5 bytes that belongs to no record.
  dir.Write("kat.dat", kReadme + kAutoexec + "12345");
  // The new record is written at offset 40, directly after the last whole one, and its 20 bytes
  // cover the tail. The size typed as -1 is stored as 65535, the same 16 bits.
  const TRunResult run =
      RunVestilon(dir.Root, "\n3\nkat.dat\n2\n1\nsetup.exe\n5.11.2011\n-1\nn\n2\n0\ny\n");
  EXPECT_EQ(run.Status, 0);
  const std::string two =
      "  1) readme.txt  01.02.2011   512  b\r\n"
      "  2) autoexec.bat31.02.2011  1.50 Kb\r\n";
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + two +
                               kCatalogueMenu + kAskName + kAskDate + kAskSize + kAskContinue +
                               kCatalogueMenu + two + "  3) setup.exe   05.11.2011 64.00 Kb\r\n" +
                               kCatalogueMenu + kAskExit);
  // The file is now exactly 60 bytes long. Appending at its old end would have put the record at
  // offset 45, out of step with the 20-byte grid.
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + kAutoexec + kSetup);
}

TEST(Session, ListingNumbersWidenPast999AndDoNotWrapPast65535) {
  TTempDir dir;
  std::string catalogue;
  // 65537 records go one past the largest 16-bit count plus one, so a 16-bit counter would start
  // again from 0 within this listing.
  for (int i = 0; i < 65537; ++i) catalogue += kReadme;
  dir.Write("kat.dat", catalogue);
  const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n2\n0\ny\n");
  EXPECT_EQ(run.Status, 0);
  const std::string line = "readme.txt  01.02.2011   512  b\r\n";
  // The first line follows the menu prompt directly, because the typed answer and its line end are
  // not echoed. It therefore cannot be searched for with a leading line break like the others.
  EXPECT_NE(run.Out.find(Cp("Ваш выбор?: ") + "  1) " + line), std::string::npos);
  // Numbers are right-aligned to three columns and simply grow wider after that. The line break
  // put in front makes sure that the whole number is matched and not just its last digits.
  for (const std::string number : {" 10) ", "999) ", "1000) ", "65535) ", "65536) ", "65537) "}) {
    EXPECT_NE(run.Out.find("\n" + number + line), std::string::npos) << number;
  }
}

TEST(Session, CatalogueMenuCreatesAMissingCatalogueAndThenUsesItAtOnce) {
  TTempDir dir;
  // The catalogue menu opens even though new.dat does not exist, and only the first choice asks
  // whether to create it. After that, listing and appending work on it without another question.
  const TRunResult run = RunVestilon(dir.Root,
                                     "\n3\nnew.dat\n1\nY\nreadme.txt\n1.2.2011\n512\nn\n"
                                     "2\n1\nsetup.exe\n5.11.2011\n65535\nn\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + kAskCreate +
                               kAskName + kAskDate + kAskSize + kAskContinue + kCatalogueMenu +
                               "  1) readme.txt  01.02.2011   512  b\r\n" + kCatalogueMenu +
                               kAskName + kAskDate + kAskSize + kAskContinue + kCatalogueMenu +
                               kAskExit);
  EXPECT_EQ(dir.Read("new.dat"), kReadme + kSetup);
}

TEST(Session, NoToCreatingAMissingCatalogueAsksForItsNameAgain) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme);
  // Listing needs a catalogue that exists, so 2 asks for the name again. Once kat.dat is given,
  // the listing that was chosen runs at once, without the menu in between.
  const TRunResult run = RunVestilon(dir.Root, "\n3\nnew.dat\n2\nkat.dat\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu +
                               kAskCatalogue + "  1) readme.txt  01.02.2011   512  b\r\n" +
                               kCatalogueMenu + kAskExit);
  // Here adding is chosen and creation declined. The name given next replaces the missing one, and
  // the record goes into kat.dat without an append question.
  const TRunResult refused =
      RunVestilon(dir.Root, "\n3\nnew.dat\n1\nN\nkat.dat\nsetup.exe\n5.11.2011\n65535\nn\n0\nY\n");
  EXPECT_EQ(Dialogue(refused), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu +
                                   kAskCreate + kAskCatalogue + kAskName + kAskDate + kAskSize +
                                   kAskContinue + kCatalogueMenu + kAskExit);
  // Neither of the two runs may leave a new.dat behind, since it was never confirmed.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"});
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + kSetup);
}

// ---- Menus and answers --------------------------------------------------------------------------

TEST(Menus, ChoicesAreReducedModulo256AndUnknownOnesShowTheMenuAgain) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme);
  // 4 in the main menu, 7 and 8 in the catalogue menu: the menu again; 258 is 2, the listing.
  const TRunResult run = RunVestilon(dir.Root, "\n4\n259\nkat.dat\n7\n8\n258\n-256\ny\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kMainMenu + kAskCatalogue + kCatalogueMenu +
                               kCatalogueMenu + kCatalogueMenu +
                               "  1) readme.txt  01.02.2011   512  b\r\n" + kCatalogueMenu +
                               kAskExit);
}

TEST(Menus, Choice257InTheCatalogueMenuAppends) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme);
  // 257 is reduced to 1, the choice that adds records.
  const TRunResult run =
      RunVestilon(dir.Root, "\n3\nkat.dat\n257\nsetup.exe\n5.11.2011\n65535\nn\n0\ny\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kReadme + kSetup);
}

TEST(Menus, BackToTheMainMenuAndInAgainAsksTheNameAgain) {
  TTempDir dir;
  dir.Write("kat.dat", kReadme);
  // 9 leads back to the main menu. The catalogue name is not remembered there, so the second visit
  // has to give it again.
  const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n9\n3\nkat.dat\n2\n9\n0\nY\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + kMainMenu +
                               kAskCatalogue + kCatalogueMenu +
                               "  1) readme.txt  01.02.2011   512  b\r\n" + kCatalogueMenu +
                               kMainMenu + kAskExit);
}

TEST(Menus, ExitQuestionTakesRussianAndLatinAnswers) {
  const std::string once = kMainMenu + kAskExit;
  // One round of asking to leave: the main menu, answered with 0, and then the exit question. A
  // refusal leads back to the menu and needs a whole new round, while an unusable answer repeats
  // only the question.
  const struct {
    std::string answers;
    std::string dialogue;
  } cases[] = {
      {Cp("Д") + "\n", once},
      {Cp("д") + "\n", once},
      {Cp("Н") + "\n0\n" + Cp("д") + "\n", once + once},
      // An empty line and a line starting with a blank ask again.
      {Cp("н") + "\n0\n\r\n Y\nY\n", once + once + kAskExit + kAskExit},
      {"\nyes\n", once + kAskExit},
  };
  // Only the first character of an answer counts, so "yes" is accepted, while " Y" starts with a
  // blank and is not.
  for (const auto& c : cases) {
    TTempDir dir;
    const TRunResult run = RunVestilon(dir.Root, "\n0\n" + c.answers);
    EXPECT_EQ(run.Status, 0) << c.answers;
    EXPECT_EQ(Dialogue(run), kBannerRest + c.dialogue) << c.answers;
  }
}

TEST(Menus, ExitFromTheCatalogueMenuEndsAtOnce) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  // The exit question follows the catalogue menu directly, and a yes there ends the program
  // without showing the main menu again.
  const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n0\n" + Cp("Д") + "\n");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + kAskExit);
}

// ---- Fatal errors and the end of input ----------------------------------------------------------

TEST(Failures, FatalErrorsAreReportedOnStandardErrorWithStatusOne) {
  // The cases cover text where a number is needed, a number followed by other characters, and two
  // catalogue names that cannot be created. Each script stops at the failing line, because nothing
  // is read after it.
  const struct {
    const char* name;
    std::string input;
    std::string report;
  } cases[] = {
      {"non-numeric menu answer", "\nmenu\n", Report("EInOutError", "Invalid numeric input.")},
      {"non-numeric size", "\n1\nk.dat\nreadme.txt\n1.2.2011\n12abc\n",
       Report("EInOutError", "Invalid numeric input.")},
      {"a directory as a new catalogue", "\n1\nsub\n",
       Report("EInOutError", "File access denied.")},
      {"a dangling link as a new catalogue", "\n1\nlink.dat\n",
       Report("EInOutError", "File not found.")},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    // The directory and the link are made for all the cases, although only one case uses each.
    ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
    // The link points into a directory that does not exist, so creating a file through it fails as
    // well.
    ASSERT_EQ(::symlink("nowhere/x.dat", dir.Path("link.dat").c_str()), 0);
    const TRunResult run = RunVestilon(dir.Root, c.input);
    EXPECT_EQ(run.Status, 1) << c.name;
    EXPECT_EQ(run.Err, c.report) << c.name;
  }
}

TEST(Failures, EndOfInputAtAnyPromptEndsTheProgramAndKeepsWrittenRecords) {
  // The script ends before the last question about continuing is answered, so even the complete
  // text runs into the end of input.
  const std::string full = "\n1\nk.dat\nreadme.txt\n1.2.2011\n512\nY\nsetup.exe\n5.11.2011\n-1\n";
  // Cut the script after each of its lines: every prompt then meets the end of input.
  std::size_t cut = 0;
  // The first round has no input at all, and each later one adds a line. After the last line find
  // returns npos, and adding 1 wraps it to 0, which ends the loop.
  do {
    TTempDir dir;
    TRunOptions options;
    // A program that kept asking at the end of input would never finish, so the run gets a time
    // limit.
    options.TimeoutSeconds = 10;
    const TRunResult run = RunVestilon(dir.Root, full.substr(0, cut), options);
    EXPECT_EQ(run.Status, 1) << "cut at " << cut;
    EXPECT_EQ(run.Err, Report("EInOutError", "Read beyond end of file.")) << "cut at " << cut;
    // The early cuts end before the catalogue is created, so a missing file counts as an empty
    // one.
    const std::string kept = dir.Exists("k.dat") ? dir.Read("k.dat") : "";
    // Only whole records are allowed, in the order they were typed. A partly written one would
    // match none of the three.
    EXPECT_TRUE(kept == "" || kept == kReadme || kept == kReadme + kSetup) << "cut at " << cut;
    // Once the line with 512 has been given, the first record must be in the file, even if the
    // question that follows was never answered.
    if (cut > full.find("512\n")) {
      EXPECT_EQ(kept.substr(0, 20), kReadme) << "cut at " << cut;
    }
    // This moves the cut to just behind the next line end, so the script is never split inside a
    // line.
    cut = full.find('\n', cut) + 1;
  } while (cut != 0 && cut <= full.size());
}

// The banner's prompt is flushed before the first answer is read, so a full standard output
// stops the program there, before any file is touched.
TEST(Failures, AFullStandardOutputEndsTheProgramWithDiskFull) {
  TTempDir dir;
  TRunOptions options;
  // On Linux each write to /dev/full fails as if the disk had no space left.
  options.StdoutPath = "/dev/full";
  const TRunResult run =
      RunVestilon(dir.Root, "\n1\nk.dat\nreadme.txt\n1.2.2011\n512\nn\n0\ny\n", options);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EInOutError", "Disk full."));
  // The script would have created k.dat, so an empty directory shows that the program stopped
  // before acting on it.
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

TEST(Failures, CtrlZEndsTheInput) {
  TTempDir dir;
  // The literal is split in two because a hexadecimal escape takes in as many digits as follow it,
  // and \x1A0 would be read as one character.
  const TRunResult run = RunVestilon(dir.Root, std::string("\n\x1A"
                                                           "0\ny\n"));
  EXPECT_EQ(run.Status, 1);
  // The menu is shown, but the 0 and y behind the control character are never read as answers.
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu);
  EXPECT_EQ(run.Err, Report("EInOutError", "Read beyond end of file."));
}

// ---- The command line --------------------------------------------------------------------------

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndWrongArgumentsExitWith2) {
  const std::string kTryHelp = "Try 'vestilon --help' for more information.\n";
  // After "--" nothing is an option any more, so "--help" and a second "--" are reported as
  // unknown commands. With two options, the second is reported as an extra operand and the first
  // one is not carried out.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out_start;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: vestilon [--]\n", ""},
      {{"--version"}, 0, "vestilon " VESTILON_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "vestilon: unrecognized option '--bogus'\n" + kTryHelp},
      {{"--help", "extra"}, 2, "", "vestilon: extra operand 'extra'\n" + kTryHelp},
      {{"--version", "--help"}, 2, "", "vestilon: extra operand '--help'\n" + kTryHelp},
      {{"--", "--help"}, 2, "", "vestilon: '--help' is not a command\n" + kTryHelp},
      {{"--", "--"}, 2, "", "vestilon: '--' is not a command\n" + kTryHelp},
      {{"kat.dat"}, 2, "", "vestilon: 'kat.dat' is not a command\n" + kTryHelp},
      {{""}, 2, "", "vestilon: '' is not a command\n" + kTryHelp},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TRunOptions options;
    options.Arguments = c.arguments;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, c.status) << c.arguments[0];
    // A comparison of the first 0 characters would succeed for any output, so cases that expect
    // none have to check the whole text.
    if (c.out_start.empty()) {
      EXPECT_EQ(run.Out, "") << c.arguments[0];
    } else {
      // Only the beginning is compared, so the rest of the help can change without breaking this
      // test.
      EXPECT_EQ(run.Out.substr(0, c.out_start.size()), c.out_start) << c.arguments[0];
    }
    EXPECT_EQ(run.Err, c.err) << c.arguments[0];
    // Standard input is empty here and no files may appear, whatever the arguments were.
    EXPECT_EQ(dir.List(), std::vector<std::string>{}) << c.arguments[0];
  }
}

TEST(CommandLine, TwoDashesEndTheOptionsAndTheDialogueRuns) {
  TTempDir dir;
  TRunOptions options;
  options.Arguments = {"--"};
  // "--" alone leaves no operand behind, so the program behaves as it does without arguments.
  const TRunResult run = RunVestilon(dir.Root, "\n0\nY\n", options);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskExit);
}

TEST(CommandLine, HelpFitsEightyColumns) {
  TTempDir dir;
  TRunOptions options;
  options.Arguments = {"--help"};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  // This has to stop the test, because a failed run without output would have no lines to measure
  // and would pass.
  ASSERT_EQ(run.Status, 0);
  std::istringstream lines(run.Out);
  // The length is counted in bytes, which equals the number of columns as long as the help is
  // plain ASCII.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, AWriteErrorOnStandardOutputIsReported) {
  TTempDir dir;
  TRunOptions options;
  options.Arguments = {"--help"};
  options.StdoutPath = "/dev/full";
  const TRunResult run = RunVestilon(dir.Root, "", options);
  // Outside the dialogue the message has the form used for command line errors, but the status is
  // 1 and not the 2 given for wrong arguments.
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "vestilon: write error: Disk full\n");
}

// ---- The converted console ----------------------------------------------------------------------

TEST(Utf8Console, SessionShowsUtf8AndAcceptsUtf8AnswersAndNames) {
  TTempDir dir;
  // The names and the answers н and Д are typed as UTF-8, where each Cyrillic letter takes two
  // bytes. The program has to convert them before it checks an answer or stores a name.
  const std::string input =
      "\n1\nкаталог.dat\nфайл.txt\n1.2.2011\n512\nн\n3\nкаталог.dat\n2\n0\nД\n";
  TRunOptions options;
  options.Locale = "C.UTF-8";
  const TRunResult run = RunVestilon(dir.Root, input, options);
  EXPECT_EQ(run.Status, 0);
  // файл.txt has 8 characters and is padded with 4 blanks to 12 columns. In UTF-8 it already takes
  // 12 bytes, so padding counted after the conversion would add none.
  EXPECT_EQ(Dialogue(run),
            ToUtf8(kBannerRest + kMainMenu + kAskCatalogue + kAskName + kAskDate + kAskSize +
                   kAskContinue + kMainMenu + kAskCatalogue + kCatalogueMenu +
                   Cp("  1) файл.txt    01.02.2011   512  b\r\n") + kCatalogueMenu + kAskExit));
  // The file system sees the UTF-8 name; the record keeps Windows-1251 bytes.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"каталог.dat"});
  EXPECT_EQ(dir.Read("каталог.dat"), RecordBytes(Cp("файл"), "txt", 1, 2, 2011, 512));
}

// Windows-1251 text as iconv spells it in `charset`, byte by byte, "?" where it has no character.
std::string SpeltByIconv(const char* charset, const std::string& cp1251) {
  iconv_t converter = iconv_open(charset, "CP1251");
  // iconv_open reports failure as -1 cast to its handle type. The text returned instead then shows
  // up in the failed comparison and names the charset.
  if (converter == reinterpret_cast<iconv_t>(-1)) return "no iconv for " + std::string(charset);
  std::string spelt;
  // Converting one byte at a time keeps a character the charset lacks from stopping the rest,
  // since only that byte becomes "?".
  for (const char byte : cp1251) {
    char in = byte, out[8];
    char* in_at = &in;
    char* out_at = out;
    std::size_t in_left = 1, out_left = sizeof out;
    // A call without buffers puts the converter back into its initial state, so nothing carries
    // over from the byte before.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv returns -1 on an error and a positive number for characters it converted irreversibly.
    // Both count as having no equivalent, so only 0 is accepted.
    const bool ok = iconv(converter, &in_at, &in_left, &out_at, &out_left) == 0;
    spelt += ok ? std::string(out, out_at) : std::string("?");
  }
  iconv_close(converter);
  return spelt;
}

// The whole dialogue (menus, a listing, cards on the console and the report) under UTF-8,
// KOI8-R and ISO-8859-5, for names of every byte a name may hold: exactly the C locale's bytes
// as iconv spells them. The 8-bit locales are made with localedef for the test.
TEST(Utf8Console, EveryCharsetShowsTheDialogueAsIconvSpellsIt) {
  // The compiled locales go into a directory of their own, apart from the catalogues.
  TTempDir locales;
  std::string catalogue;
  // The 128 values from 0x80 to 0xFF are spread over 16 records, up to 8 to a name.
  for (int first = 0x80; first < 0x100; first += 8) {
    std::string name;
    for (int byte = first; byte < first + 8; ++byte) {
      if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(byte)) == std::string::npos) {
        name += static_cast<char>(byte);
      }
    }
    catalogue += RecordBytes(name, "txt", 1, 2, 2011, first);
  }
  catalogue += RecordBytes(Cp("ёЁжЖ"), Cp("док"), 31, 12, 4034, 65535);
  // The choices are the listing, an export with an empty file name so that the cards go to the
  // console, and the report with an empty line for its pause.
  const std::string session = "\n3\nkat.dat\n2\n3\n\n6\n\n0\nY\n";
  TTempDir plain;
  plain.Write("kat.dat", catalogue);
  // This run supplies the raw bytes that the output under each charset is measured against, so the
  // test cannot go on if it fails.
  const TRunResult c_run = RunVestilon(plain.Root, session);
  ASSERT_EQ(c_run.Status, 0) << c_run.Err;
  for (const char* charset : {"UTF-8", "KOI8-R", "ISO-8859-5"}) {
    const std::string name = std::string("ru_RU.") + charset;
    const std::string command = "localedef -i ru_RU -f " + std::string(charset) + " '" +
                                locales.Path(name) + "' >/dev/null 2>&1";
    // Without localedef or the needed source files there is nothing to compare. The skip leaves
    // the whole test, so the charsets after this one are not tried either.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << name;
    TTempDir dir;
    dir.Write("kat.dat", catalogue);
    TRunOptions options;
    options.Locale = name;
    // LOCPATH makes the C library look for locales in the temporary directory, so nothing has to
    // be installed on the system.
    options.Environment = {"LOCPATH=" + locales.Root};
    const TRunResult run = RunVestilon(dir.Root, session, options);
    EXPECT_EQ(run.Status, 0) << name << ": " << run.Err;
    // The complete output is compared here, banner included, and not only the part that the other
    // tests take out as the dialogue.
    EXPECT_EQ(run.Out, SpeltByIconv(charset, c_run.Out)) << name;
  }
}

// On a pipe, a locale that is C and one that is not set at all both keep the raw bytes: only a
// terminal takes an unset locale as UTF-8.
TEST(Utf8Console, CLocaleAndNoLocaleShowRawWindows1251OnAPipe) {
  // The empty string stands for the locale that is not set.
  for (const std::string locale : {"C", ""}) {
    TTempDir dir;
    TRunOptions options;
    options.Locale = locale;
    // The answer is the single Windows-1251 byte for Д, so this checks that raw bytes are accepted
    // as input as well as shown.
    const TRunResult run = RunVestilon(dir.Root, "\n0\n" + Cp("Д") + "\n", options);
    EXPECT_EQ(run.Status, 0) << '"' << locale << '"';
    EXPECT_EQ(Dialogue(run), kBannerRest + kMainMenu + kAskExit) << '"' << locale << '"';
  }
}

}  // namespace
