// Bad input of every kind on the real binary, each with the outcome a user should see: a prompt
// again, or the fatal report with exit status 1, and never a crash, a hang or a lost record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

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
  options.AsNobody = true;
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
       [](const TTempDir& d) { ASSERT_EQ(::mkdir(d.Path("sub").c_str(), 0755), 0); },
       "\n3\nsub\n2\nkat.dat\n2\n0\ny\n", 0, "", kCatalogueMenu + kAskCatalogue + "  1) readme.txt",
       kThree},
      {"a directory where a catalogue is created",
       [](const TTempDir& d) { ASSERT_EQ(::mkdir(d.Path("sub").c_str(), 0755), 0); }, "\n1\nsub\n",
       1, Report("EInOutError", "File access denied."), kMainMenu + kAskCatalogue, kThree},
      {"a catalogue that is a link to /dev/full",
       [](const TTempDir& d) {
         ::unlink(d.Path("kat.dat").c_str());
         ASSERT_EQ(::symlink("/dev/full", d.Path("kat.dat").c_str()), 0);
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

namespace {

// A reader or writer at the other end of a FIFO, for as long as the test runs the program.
struct TFifoPeer {
  TFifoPeer(const std::string& path, std::string to_write) {
    Thread = std::thread([this, path, to_write] {
      const int fd = ::open(path.c_str(), to_write.empty() ? O_RDONLY : O_WRONLY);
      if (fd < 0) return;
      if (to_write.empty()) {
        char block[4096];
        ssize_t got;
        while ((got = ::read(fd, block, sizeof block)) > 0) Received.append(block, got);
      } else if (::write(fd, to_write.data(), to_write.size()) < 0) {
        Received = "write failed";
      }
      ::close(fd);
    });
  }
  ~TFifoPeer() { Join(); }
  void Join() {
    if (Thread.joinable()) Thread.join();
  }
  std::thread Thread;
  std::string Received;
};

// A tool that runs the program (valgrind) needs standard error itself.
bool SkipsUnderATool(const std::vector<int>& closed) {
  const bool under_tool = std::getenv("VESTILON_TEST_WRAPPER") != nullptr;
  return under_tool && std::find(closed.begin(), closed.end(), 2) != closed.end();
}

TRunOptions Limited(const std::string& limit) {
  TRunOptions options;
  options.Wrapper = {"/usr/bin/prlimit", limit, "--"};
  return options;
}

// Files of every kind where a catalogue or a text file is named: a catalogue needs random
// access, so a FIFO is refused at once (never a hang); a text file may be a FIFO or a device,
// and is then streamed.
TEST(BadInput, FilesOfEveryKindAsCatalogueAndAsText) {
  const struct {
    const char* name;
    std::function<void(const TTempDir&)> setup;
    std::string input;
    int status;
    std::string report;
    std::string catalogue_after;  // kat.dat afterwards ("-" when not checked)
  } cases[] = {
      {"a FIFO as the catalogue to list",
       [](const TTempDir& d) { ASSERT_EQ(::mkfifo(d.Path("f.dat").c_str(), 0600), 0); },
       "\n3\nf.dat\n2\n", 1, Report("EInOutError", "File access denied."), kThree},
      {"a FIFO as the catalogue to append to",
       [](const TTempDir& d) { ASSERT_EQ(::mkfifo(d.Path("f.dat").c_str(), 0600), 0); },
       "\n1\nf.dat\ny\n", 1, Report("EInOutError", "File access denied."), kThree},
      {"a FIFO as the catalogue to import into",
       [](const TTempDir& d) { ASSERT_EQ(::mkfifo(d.Path("f.dat").c_str(), 0600), 0); },
       "\n2\nkat.txt\nf.dat\ny\n", 1, Report("EInOutError", "File access denied."), kThree},
      {"/dev/null as the catalogue: empty, and what is added vanishes",
       [](const TTempDir& d) { ASSERT_EQ(::symlink("/dev/null", d.Path("null.dat").c_str()), 0); },
       "\n3\nnull.dat\n2\n1\na.b\n1.1.2001\n1\nn\n2\n0\ny\n", 0, "", kThree},
      {"/dev/null as the text file to import: no cards",
       [](const TTempDir& d) { ASSERT_EQ(::symlink("/dev/null", d.Path("null.txt").c_str()), 0); },
       "\n2\nnull.txt\nkat.dat\ny\n0\ny\n", 0, "", ""},
      {"/dev/full as the text file to export to",
       [](const TTempDir& d) { ASSERT_EQ(::symlink("/dev/full", d.Path("full.txt").c_str()), 0); },
       "\n3\nkat.dat\n3\nfull.txt\ny\n", 1, Report("EInOutError", "Disk full."), kThree},
      {"a directory as a new text file: no question, the write is refused",
       [](const TTempDir& d) { ASSERT_EQ(::mkdir(d.Path("sub.txt").c_str(), 0755), 0); },
       "\n3\nkat.dat\n3\nsub.txt\n", 1, Report("EInOutError", "File access denied."), kThree},
      {"a directory as a new catalogue to import into",
       [](const TTempDir& d) { ASSERT_EQ(::mkdir(d.Path("sub").c_str(), 0755), 0); },
       "\n2\nkat.txt\nsub\n", 1, Report("EInOutError", "File access denied."), kThree},
      {"a socket as the catalogue",
       [](const TTempDir& d) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", d.Path("s.dat").c_str());
         ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(fd);
       },
       "\n3\ns.dat\n2\n", 1, Report("EInOutError", "I/O error 6."), kThree},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", kThree);
    dir.Write("kat.txt", Card("readme.txt", "01.02.2011", "512"));
    c.setup(dir);
    TRunOptions options;
    options.TimeoutSeconds = 5;
    const TRunResult run = RunVestilon(dir.Root, c.input, options);
    EXPECT_EQ(run.Status, c.status) << c.name;
    EXPECT_EQ(run.Err, c.report) << c.name;
    if (c.catalogue_after != "-") {
      EXPECT_EQ(dir.Read("kat.dat"), c.catalogue_after) << c.name;
    }
    for (const std::string& name : dir.List()) {
      EXPECT_NE(name.rfind("temp", 0), 0u) << c.name << ": " << name;
    }
  }
}

TEST(BadInput, AFifoAsTheTextFileStreams) {
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  ASSERT_EQ(::mkfifo(dir.Path("pipe.txt").c_str(), 0600), 0);
  {
    TFifoPeer reader(dir.Path("pipe.txt"), "");
    const TRunResult run = RunVestilon(dir.Root, "\n3\nkat.dat\n3\npipe.txt\ny\n0\ny\n");
    EXPECT_EQ(run.Status, 0) << run.Err;
    reader.Join();
    EXPECT_EQ(reader.Received, Card("readme.txt", "01.02.2011", "512") +
                                   Card("autoexec.bat", "31.02.2011", "1536") +
                                   Card("setup.exe", "05.11.2011", "65535"));
  }
  {
    // The import leaves the catalogue untouched until the whole text has come through.
    TFifoPeer writer(dir.Path("pipe.txt"), Card("setup.exe", "05.11.2011", "65535"));
    const TRunResult run = RunVestilon(dir.Root, "\n2\npipe.txt\nkat.dat\ny\n0\ny\n");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(dir.Read("kat.dat"), kSetup);
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "pipe.txt"}));
}

// A replacement through a symbolic link replaces the file it points to, so the link stays; a
// second hard link keeps the old content, as the manual page says.
TEST(BadInput, LinkedCataloguesAreReplacedWhereTheyPoint) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  dir.Write("disk/real.dat", kThree);
  ASSERT_EQ(::chmod(dir.Path("disk/real.dat").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("disk/real.dat", dir.Path("kat.dat").c_str()), 0);
  ASSERT_EQ(::link(dir.Path("disk/real.dat").c_str(), dir.Path("hard.dat").c_str()), 0);
  dir.Write("kat.txt", Card("readme.txt", "01.02.2011", "512"));
  ASSERT_EQ(RunVestilon(dir.Root, "\n3\nkat.dat\n5\n2\ny\n0\ny\n").Status, 0);
  struct stat info;
  ASSERT_EQ(::lstat(dir.Path("kat.dat").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.Read("disk/real.dat"), kReadme + kSetup);
  ASSERT_EQ(::stat(dir.Path("disk/real.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.Read("hard.dat"), kThree);  // a hard link is left with the old catalogue

  ASSERT_EQ(RunVestilon(dir.Root, "\n2\nkat.txt\nkat.dat\ny\n0\ny\n").Status, 0);
  ASSERT_EQ(::lstat(dir.Path("kat.dat").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.Read("disk/real.dat"), kReadme);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"disk", "hard.dat", "kat.dat", "kat.txt"}));
  EXPECT_EQ(TTempDir::ListOf(dir.Path("disk")), std::vector<std::string>{"real.dat"});
}

// A catalogue of another user's keeps its owner and group when it is replaced, where the process
// may set them (as root).
TEST(BadInput, AnotherUsersCatalogueKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  ASSERT_EQ(::chown(dir.Path("kat.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(RunVestilon(dir.Root, "\n3\nkat.dat\n5\n1\ny\n0\ny\n").Status, 0);
  struct stat info;
  ASSERT_EQ(::stat(dir.Path("kat.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(dir.Read("kat.dat"), kAutoexec + kSetup);
}

// Lines without an end, on standard input and in a text file, under a memory limit far below
// their length: read in bounded memory, to the outcome the rules give, never an abort.
TEST(BadInput, EndlessLinesAreReadInBoundedMemory) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the memory limit is the program's, too small for a tool that runs it";
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit; the plain "
                  "build runs this test";
#endif
  TTempDir dir;
  dir.Write("kat.dat", kThree);
  // 512 MiB of NUL bytes without a line end, sparse: no disk is spent on it.
  for (const char* name : {"endless.txt", "endless.in"}) {
    const int fd = ::open(dir.Path(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 512L << 20), 0);
    ::close(fd);
  }
  TRunOptions options = Limited("--as=200000000");
  options.TimeoutSeconds = 60;
  const TRunResult import = RunVestilon(dir.Root, "\n2\nendless.txt\nnew.dat\n0\ny\n", options);
  EXPECT_EQ(import.Status, 1);
  EXPECT_EQ(import.Err, Report("EConvertError", "'' is not a valid integer value."));
  EXPECT_EQ(dir.Read("new.dat"), "");  // no card was whole before the failure

  options.StdinPath = dir.Path("endless.in");
  const TRunResult dialogue = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(dialogue.Status, 1);
  EXPECT_EQ(dialogue.Err, Report("EInOutError", "Read beyond end of file."));
  EXPECT_EQ(dir.Read("kat.dat"), kThree);
}

// Out of memory is reported like any other fatal error, never an abort: the report's index of
// 600,000 distinct names does not fit under a 30 MB address-space limit.
TEST(BadInput, OutOfMemoryIsReported) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the memory limit is the program's, too small for a tool that runs it";
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  TTempDir dir;
  std::string catalogue;
  for (int i = 0; i < 600000; ++i) {
    catalogue += RecordBytes("n" + std::to_string(1000000 + i), "txt", 1, 1, 2001, 1);
  }
  dir.Write("kat.dat", catalogue);
  const TRunResult run =
      RunVestilon(dir.Root, "\n3\nkat.dat\n6\n\n0\ny\n", Limited("--as=30000000"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, Report("EOutOfMemory", "Out of memory."));
  EXPECT_EQ(dir.Read("kat.dat"), catalogue);
}

// The standard streams closed or broken, and a file-size limit: every failed write is reported
// (where standard error still takes a report), with exit status 1 and no scratch file left.
TEST(BadInput, ClosedStreamsBrokenPipesAndFileSizeLimits) {
  const std::string append = "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\nn\n0\ny\n";
  const std::string big(20 * 100, 'r');  // 100 records, 2000 bytes
  const struct {
    const char* name;
    std::string catalogue;
    std::string input;
    std::function<void(TRunOptions&)> setup;
    int status;
    std::string report;
    std::string catalogue_after;
  } cases[] = {
      {"standard error closed, at a fatal error", kThree, "\n3\nkat.dat\n5\nx\n",
       [](TRunOptions& o) { o.Closed = {2}; }, 1, "", kThree},
      {"standard output closed: the catalogue never receives the dialogue", kThree, append,
       [](TRunOptions& o) { o.Closed = {1}; }, 1, Report("EInOutError", "I/O error 9."), kThree},
      {"standard input closed", kThree, "", [](TRunOptions& o) { o.Closed = {0}; }, 1,
       Report("EInOutError", "I/O error 9."), kThree},
      {"a listing into a closed pipe", kThree, "\n3\nkat.dat\n2\n0\ny\n",
       [](TRunOptions& o) { o.StdoutBrokenPipe = true; }, 1, Report("EInOutError", "I/O error 32."),
       kThree},
      {"an append beyond the file-size limit", big, append,
       [](TRunOptions& o) { o.Wrapper = Limited("--fsize=2000").Wrapper; }, 1,
       Report("EInOutError", "I/O error 27."), big},
      {"a deletion whose new file passes the file-size limit", big + big,
       "\n3\nkat.dat\n5\n1\ny\n0\ny\n",
       [](TRunOptions& o) { o.Wrapper = Limited("--fsize=2000").Wrapper; }, 1,
       Report("EInOutError", "I/O error 27."), big + big},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", c.catalogue);
    TRunOptions options;
    c.setup(options);
    if (SkipsUnderATool(options.Closed)) continue;
    const TRunResult run = RunVestilon(dir.Root, c.input, options);
    EXPECT_EQ(run.Status, c.status) << c.name;
    EXPECT_EQ(run.Err, c.report) << c.name;
    EXPECT_EQ(dir.Read("kat.dat"), c.catalogue_after) << c.name;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"}) << c.name;
  }
}

TEST(BadInput, CommandLineWithClosedStreams) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<int> closed;
    int status;
  } cases[] = {
      {{"--bogus"}, {2}, 2},
      {{"--help"}, {1}, 1},
      {{"--help"}, {1, 2}, 1},
      {{"--version"}, {2}, 0},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TRunOptions options;
    options.Arguments = c.arguments;
    options.Closed = c.closed;
    if (SkipsUnderATool(options.Closed)) continue;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, c.status) << c.arguments[0] << " " << c.closed.size();
    EXPECT_EQ(run.Signal, 0) << c.arguments[0];
  }
}

}  // namespace
