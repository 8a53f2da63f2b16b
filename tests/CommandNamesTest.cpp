// The file a command names is the file it opens: a name from the command line reaches the file
// system byte for byte in every locale, while a name typed in the dialogue is spelt in the
// console's character set. A catalogue made by the dialogue under a Cyrillic name is used by
// every command, and what the commands make is opened by the dialogue again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "Harness.h"

namespace {

struct TLocale {
  std::string Name;
  std::string Charset;
  std::vector<std::string> Environment;
};

void CheckEveryCommandOpensTheNamedFile(const TLocale& locale) {
  const auto spelt = [&](const std::string& utf8) { return Spelt(locale.Charset, utf8); };
  const std::string catalogue = spelt("каталог.dat"), text = spelt("карточки.txt"),
                    copy = spelt("копия.dat"), folder = spelt("Документы"),
                    scanned = spelt("диск.dat"), archive = spelt("диск.tar"),
                    from_archive = spelt("архив.dat");
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  dir.Write(folder + "/" + spelt("файл.txt"), "abc");
  const auto run = [&](std::vector<std::string> arguments, const std::string& input = "") {
    TRunOptions options;
    options.Locale = locale.Name;
    options.Environment = locale.Environment;
    options.Arguments = std::move(arguments);
    return RunVestilon(dir.Root, input, options);
  };
  const std::string where = locale.Name;

  // The dialogue makes the catalogue under the name as typed in the locale's charset.
  TRunResult result = run({}, "\n1\n" + catalogue + "\nreadme.txt\n01.02.2011\n512\nn\n0\nY\n");
  ASSERT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_EQ(dir.Read(catalogue), kReadme) << where;

  const std::string cyrillic = RecordBytes(Cp("файл"), "txt", 1, 2, 2011, 7);
  result = run({"add", catalogue, spelt("файл.txt"), "1.2.2011", "7"});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(catalogue), kReadme + cyrillic) << where;

  const std::string listing =
      spelt("  1) readme.txt  01.02.2011   512  b\n  2) файл.txt    01.02.2011     7  b\n");
  result = run({"list", catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, listing) << where;

  result = run({"find", spelt("Ф*"), catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, catalogue + spelt(":  2) файл.txt    01.02.2011     7  b\n")) << where;

  result = run({"report", catalogue});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;

  result = run({"export", catalogue, text});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(text),
            Card("readme.txt", "01.02.2011", "512") + Card(Cp("файл.txt"), "01.02.2011", "7"))
      << where;

  result = run({"import", text, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(copy), kReadme + cyrillic) << where;

  result = run({"delete", copy, "1"});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(dir.Read(copy), cyrillic) << where;

  // The commands over collections name each catalogue as given.
  const std::string cyrillic_line = spelt(") файл.txt    01.02.2011     7  b\n");
  result = run({"dups", catalogue, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, catalogue + ":  2" + cyrillic_line + copy + ":  1" + cyrillic_line)
      << where;
  result = run({"diff", catalogue, copy});
  EXPECT_EQ(result.Status, 1) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, "-   1) readme.txt  01.02.2011   512  b\n") << where;
  result = run({"summary", copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  // (In the locale's language: the Russian one is the messages test's.)
  EXPECT_EQ(result.Out.rfind(copy + ": ", 0), 0u) << where << ": " << result.Out;
  result = run({"check", catalogue, copy});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_EQ(result.Out, "") << where;

  result = run({"scan", folder, scanned});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_TRUE(dir.Exists(scanned)) << where;
  EXPECT_EQ(dir.Read(scanned).substr(0, 14), cyrillic.substr(0, 14)) << where;

  // An archive made in the locale keeps its names as the locale spells them, as the folder does.
  ASSERT_EQ(
      std::system(("cd '" + dir.Root + "' && tar cf '" + archive + "' '" + folder + "'").c_str()),
      0);
  result = run({"scan", "-r", archive, from_archive});
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  ASSERT_TRUE(dir.Exists(from_archive)) << where;
  EXPECT_EQ(dir.Read(from_archive).substr(0, 14), cyrillic.substr(0, 14)) << where;

  // And back: the dialogue opens what the commands made, by the name typed in its charset.
  result = run({}, "\n3\n" + copy + "\n2\n0\nY\n");
  EXPECT_EQ(result.Status, 0) << where << ": " << result.Err;
  EXPECT_NE(result.Out.find(spelt("  1) файл.txt    01.02.2011     7  b\r\n")), std::string::npos)
      << where;

  // A failure names the file as it was given, in the locale's charset.
  const std::string missing = spelt("нет.dat");
  result = run({"list", missing});
  EXPECT_EQ(result.Status, 1) << where;
  // (The reason is the C library's, in the locale's language.)
  EXPECT_EQ(result.Err.rfind("vestilon: " + missing + ": ", 0), 0u) << where << ": " << result.Err;

  // No other file appeared, under a name spelt twice.
  std::vector<std::string> expected = {catalogue, text,    copy,        folder,
                                       scanned,   archive, from_archive};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.List(), expected) << where;
}

TEST(CommandNames, EveryCommandOpensTheFileNamedInTheLocalesCharset) {
  CheckEveryCommandOpensTheNamedFile({"C.UTF-8", "UTF-8", {}});
  TTempDir locales;
  const std::string koi8 = "ru_RU.KOI8-R";
  const std::string command =
      "localedef -i ru_RU -f KOI8-R '" + locales.Path(koi8) + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << koi8;
  CheckEveryCommandOpensTheNamedFile({koi8, "KOI8-R", {"LOCPATH=" + locales.Root}});
}

// In the C locale a name's bytes are the file's, whatever they are: UTF-8 bytes are no
// Windows-1251 to be spelt again.
TEST(CommandNames, TheCLocaleTakesEveryByteAsItStands) {
  TTempDir dir;
  const std::string name = "каталог.dat";  // UTF-8 bytes
  TRunOptions options;
  options.Arguments = {"add", name, "readme.txt", "1.2.2011", "512"};
  ASSERT_EQ(RunVestilon(dir.Root, "", options).Status, 0);
  EXPECT_EQ(dir.List(), std::vector<std::string>{name});
  EXPECT_EQ(dir.Read(name), kReadme);
}

}  // namespace
