/*
 * Runs the program's binary in a child process and collects its output and the way it ended, and
 * supplies tests with files, recoded text, hand-made records and extension files to run it on and
 * compare with. A plain run prepares environment and command, forks, lets the child set up its
 * streams and exec, waits under a deadline, then reads the output from memory files. A session
 * keeps pipes to a running program instead, so that a test can wait for a prompt and answer it.
 * Traced runs number the program's file calls, and those numbers let a later run be signalled at a
 * chosen call.
 */
#include "Harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "MemoryFile.h"
#include "UConsole.h"
#include "UExtension.h"

extern char** environ;

std::string Cp(std::string_view utf8) { return Spelt("CP1251", utf8); }

std::string Spelt(const std::string& charset, std::string_view utf8) {
  return Recoded("UTF-8", charset, utf8);
}

std::string ToUtf8(std::string_view cp1251) { return Recoded("CP1251", "UTF-8", cp1251); }

// Throws when iconv does not know the pair of charsets, and when the text is invalid or cannot be
// written in the target one, so a test never goes on with half-converted text. Note that
// iconv_open takes the target charset first.
std::string Recoded(const std::string& from, const std::string& charset, std::string_view text) {
  iconv_t converter = iconv_open(charset.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // Four output bytes for one input byte leave room for growth: a CP1251 letter takes two bytes in
  // UTF-8 and some signs three. A result that still did not fit would make iconv fail and end in
  // the throw below.
  std::string result(text.size() * 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out = result.data();
  std::size_t out_left = result.size();
  const std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
  // Closed before the result is checked, so that the throw does not leak the converter.
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not " + charset + " text");
  // Cuts the unused tail. Five Cyrillic letters are 10 bytes of UTF-8, so the buffer is 40; CP1251
  // takes 5 of them, 35 are left, and 5 remain.
  result.resize(result.size() - out_left);
  return result;
}

std::string ReadRawFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Zeroes what differs between two scans of the same tree, so that their extensions can be compared
// byte for byte. Bytes too short, without the signature, or with a header length out of range come
// back unchanged.
std::string WithoutDiskTimes(std::string extension) {
  const auto number = [&](std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    // Little-endian, from the last byte down: the bytes 34 12 (hex) give first 0x12, then 0x1234.
    for (std::size_t i = size; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(extension[at + i]);
    return static_cast<std::size_t>(value);
  };
  if (extension.size() < kMinHeaderLength || extension.compare(1, 3, "VXT") != 0) return extension;
  const std::size_t length = number(kHeaderLengthOffset, 4);
  if (length > extension.size() || length < kMinHeaderLength) return extension;
  // The check fills the end of the header and covers all the bytes ahead of it, so the fields too
  // must end by `checked`.
  const std::size_t checked = length - kCheckSize;
  // A damaged header stays damaged: its check is made anew only where it was right.
  const bool sound = Crc32(0, extension.data(), checked) == number(checked, 4);
  // Steps over the charset, one length byte and its text: for "UTF-8" that is 1 + 5 bytes. The
  // field after it has a length of four bytes, hence the test for pos + 4 before that length is
  // read.
  std::size_t pos = kCharsetOffset + 1 + number(kCharsetOffset, 1);
  if (pos + 4 > checked) return extension;
  pos += 4 + number(pos, 4);
  // A field is a kind byte, four bytes of length and its data. The disk's data starts at pos + 5
  // with the flags, which stay; the 24 bytes from pos + 6 are cleared, so the field must have at
  // least 1 + 24 = 25 bytes.
  while (pos + 5 <= checked) {
    const std::size_t kind = number(pos, 1), size = number(pos + 1, 4);
    // The loop's condition keeps checked - pos - 5 from wrapping below zero. Comparing this way
    // round also spares adding an untested length to pos.
    if (size > checked - pos - 5) return extension;
    // The disk's field: flags, then the scan's time, the total and the free bytes.
    if (kind == 2 && size >= 25)
      std::fill(extension.begin() + static_cast<std::ptrdiff_t>(pos + 6),
                extension.begin() + static_cast<std::ptrdiff_t>(pos + 30), '\0');
    pos += 5 + size;
  }
  if (!sound) return extension;
  // The cleared bytes lie under the check, so the old value no longer fits. It is written back in
  // the same little-endian order in which `number` reads it.
  const std::uint32_t crc = Crc32(0, extension.data(), checked);
  for (std::size_t i = 0; i < 4; ++i)
    extension[checked + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
  return extension;
}

// Works on both forms of a summary: in the text form whole lines go, in the JSON form the members
// from "label" to the end of the object.
std::string WithoutDiskFacts(const std::string& summary) {
  static const char* const kLines[] = {
      "  label: ", "  UUID: ", "  file system: ", "  space: ", "  root: ", "  scanned on: "};
  std::istringstream in(summary);
  std::string out, line;
  while (std::getline(in, line)) {
    // rfind from position 0 can match only at the start of the line, so a lead found further along
    // does not drop it.
    const bool fact = std::any_of(std::begin(kLines), std::end(kLines),
                                  [&](const char* lead) { return line.rfind(lead, 0) == 0; });
    if (fact) continue;
    const std::size_t json = line.find(",\"label\":");
    if (json != std::string::npos && !line.empty() && line.back() == '}') {
      // Keeps the closing brace: {"a":1,"label":"x"} becomes {"a":1}. Whatever follows "label" in
      // the object goes with it, so this relies on the disk's members coming last.
      line.erase(json, line.size() - 1 - json);
    }
    // getline reaches the end of the input only on a last line without a newline, so a newline is
    // put back just where there was one.
    out += line + (in.eof() ? "" : "\n");
  }
  return out;
}

// Bytes made comparable between runs: a name ending in .vxt has its disk times cleared. A test
// that needs the exact bytes of an extension must call ReadRawFileBytes.
std::string ReadFileBytes(const std::string& path) {
  const std::string bytes = ReadRawFileBytes(path);
  const bool extension = path.size() > 4 && path.compare(path.size() - 4, 4, ".vxt") == 0;
  return extension ? WithoutDiskTimes(bytes) : bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Noon in the test process's own time zone. Being twelve hours from either midnight, it keeps its
// date in UTC too for zones less than twelve hours away.
std::time_t NoonOf(int day, int month, int year) {
  std::tm noon{};
  noon.tm_mday = day;
  noon.tm_mon = month - 1;
  noon.tm_year = year - 1900;
  noon.tm_hour = 12;
  // Lets mktime find out whether summer time holds on that day; a fixed 0 would move the result by
  // an hour in summer where clocks change.
  noon.tm_isdst = -1;
  return std::mktime(&noon);
}

// Sets the access time along with the modification time. The ASSERT leaves only this function, so
// a caller goes on after a failure, though the test is marked as failed.
void SetModified(const std::string& path, int day, int month, int year) {
  const timespec times[2] = {{NoonOf(day, month, year), 0}, {NoonOf(day, month, year), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vestilon-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, which is why `pattern` is a string of
  // its own and becomes Root only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  Root = pattern;
}

TTempDir::~TTempDir() {
  std::error_code error;
  // The overload with an error code does not throw for a file it cannot remove; an exception
  // leaving a destructor would end the whole test program.
  std::filesystem::remove_all(Root, error);
  if (error) std::fprintf(stderr, "cannot remove %s: %s\n", Root.c_str(), error.message().c_str());
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool TTempDir::Exists(std::string_view name) const {
  struct stat info;
  return ::lstat(Path(name).c_str(), &info) == 0;
}

std::vector<std::string> TTempDir::ListOf(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives names in no fixed order; sorted, they can be compared with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// The working directory belongs to the whole process, so guards that overlap must end in the
// reverse order of their making. The old directory is read before the change; if either step
// fails, the constructor throws and the directory is as it was.
TWorkingDir::TWorkingDir(const std::string& path) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr || ::chdir(path.c_str()) != 0) {
    throw std::runtime_error("chdir " + path);
  }
  Previous = buffer;
}

TWorkingDir::~TWorkingDir() {
  if (::chdir(Previous.c_str()) != 0) std::perror("chdir back");
}

namespace {

// pread with its own offset reads from the beginning whatever the descriptor's position. A child
// shares that position with the test, so after its writes a plain read would start at the end and
// find nothing.
std::string ReadWhole(int fd) {
  std::string bytes;
  char block[4096];
  ssize_t got;
  std::uint64_t offset = 0;
  while ((got = ::pread(fd, block, sizeof block, static_cast<off_t>(offset))) > 0) {
    bytes.append(block, static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

}  // namespace

TFakeConsole::TFakeConsole(std::string_view input)
    : In(MemoryFile(input)), Out(MemoryFile("")), Err(MemoryFile("")) {
  AttachConsole(In, Out, Err);
}

TFakeConsole::~TFakeConsole() {
  ::close(In);
  ::close(Out);
  ::close(Err);
}

std::string TFakeConsole::Output() {
  // Text still in the console's buffer is not yet in the memory file. Each call returns the output
  // from its very start, not just what is new since the last call.
  FlushText(ConsoleOut());
  return ReadWhole(Out);
}

TFileEntry MakeEntry(std::string_view name, std::string_view ext, int day, int month, int year,
                     int size) {
  TFileEntry entry;
  Assign(entry.Name, name);
  Assign(entry.Ext, ext);
  entry.Created = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                   static_cast<std::uint16_t>(year)};
  // Keeps the low 16 bits only: 70000 would become 4464.
  entry.Size = static_cast<std::uint16_t>(size);
  return entry;
}

// The layout is a length byte and 8 bytes for the name, a length byte and 4 bytes for the
// extension, then day, month, year and size. The lengths are not checked: a name over 8 bytes or
// an extension over 4 runs into the fields after it.
std::string RecordBytes(std::string_view name, std::string_view ext, int day, int month, int year,
                        int size) {
  // Laid out here by hand, not by the program's encoder, so that the two check each other.
  std::string bytes(20, '\0');
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  bytes[9] = static_cast<char>(ext.size());
  bytes.replace(10, ext.size(), ext);
  bytes[14] = static_cast<char>(day);
  bytes[15] = static_cast<char>(month);
  // Low byte first for both numbers: the year 2011 is 0x07DB, stored as DB 07, and the size 60000
  // is 0xEA60, stored as 60 EA.
  bytes[16] = static_cast<char>(year & 0xFF);
  bytes[17] = static_cast<char>(year >> 8);
  bytes[18] = static_cast<char>(size & 0xFF);
  bytes[19] = static_cast<char>((size >> 8) & 0xFF);
  bytes.resize(20);
  return bytes;
}

namespace {

// The test's own environment without its locale, then LC_ALL (unless the run has no locale at
// all) and the run's own variables.
std::vector<std::string> RunEnvironment(const TRunOptions& options) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    // The equals sign in "LANG=" makes this drop LANG alone; LANGUAGE is passed on to the program.
    if (text.substr(0, 3) != "LC_" && text.substr(0, 5) != "LANG=") environment.emplace_back(text);
  }
  if (!options.Locale.empty()) environment.push_back("LC_ALL=" + options.Locale);
  environment.insert(environment.end(), options.Environment.begin(), options.Environment.end());
  return environment;
}

// The binary as the user nobody can run it: a copy, made once, in a folder everyone can enter,
// removed when the tests end.
const std::string& BinaryForNobody() {
  // A static local is built on the first call and lives until the test program exits, so runs that
  // do not ask for nobody make no copy. Dir must stay declared ahead of Path, whose initializer
  // uses it.
  static const struct TCopy {
    TTempDir Dir;
    std::string Path = Dir.Path("vestilon");
    TCopy() {
      namespace fs = std::filesystem;
      fs::copy_file(VESTILON_BINARY, Path);
      // mkdtemp makes its folder for the owner only, so without these permissions nobody could
      // neither enter the folder nor run the copy.
      const fs::perms everyone = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
      fs::permissions(Dir.Root, everyone);
      fs::permissions(Path, everyone);
    }
  } copy;
  return copy.Path;
}

// setpriv's words as nobody, the wrapper of the run, then VESTILON_TEST_WRAPPER's words (a
// tool such as valgrind that runs every program), then the binary and its arguments.
std::vector<std::string> RunCommand(const TRunOptions& options) {
  // The first word goes straight to execve, which does not search PATH and runs after the change
  // of directory, so it has to be an absolute path.
  std::vector<std::string> command;
  if (options.AsNobody) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  command.insert(command.end(), options.Wrapper.begin(), options.Wrapper.end());
  if (const char* wrapper = std::getenv("VESTILON_TEST_WRAPPER")) {
    std::istringstream words(wrapper);
    // Split at white space only; quotes have no meaning here, so one word of the wrapper cannot
    // contain a space.
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.emplace_back(options.AsNobody ? BinaryForNobody() : std::string(VESTILON_BINARY));
  command.insert(command.end(), options.Arguments.begin(), options.Arguments.end());
  return command;
}

// The pointers lead into the strings of `words`, which must outlive them and stay unchanged until
// the exec. The null at the end is how execve finds the end of the list.
std::vector<char*> NullTerminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: the directory and the three streams, then the program. Never returns.
[[noreturn]] void ExecInChild(const std::string& dir, int in, int out, int err,
                              const TRunOptions& options, std::vector<char*>& argv,
                              std::vector<char*>& envp) {
  // Files named by the options are opened before the chdir, so a relative path is taken from the
  // test's directory, not from `dir`. Nothing is created: the output file must already exist.
  if (!options.StdoutPath.empty()) {
    out = ::open(options.StdoutPath.c_str(), O_WRONLY);
    // _exit rather than exit: the child is a copy of the test program, and exit would flush its
    // inherited buffers a second time and run static destructors, which remove folders the parent
    // still uses. 127 marks a failure before the program started.
    if (out < 0) ::_exit(127);
  }
  if (!options.StdinPath.empty()) {
    in = ::open(options.StdinPath.c_str(), O_RDONLY);
    if (in < 0) ::_exit(127);
  }
  if (options.StdinNonBlocking) {
    // A writer of its own feeds the pipe in small pieces, so that reads find it empty.
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    const pid_t writer = ::fork();
    if (writer < 0) ::_exit(127);
    if (writer == 0) {
      ::close(ends[0]);
      char piece[512];
      for (ssize_t got; (got = ::read(in, piece, sizeof piece)) > 0;) {
        if (::write(ends[1], piece, static_cast<std::size_t>(got)) != got) ::_exit(1);
        ::usleep(2000);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    // Only the program's end is non-blocking; the writer may wait. The writing end was closed here
    // just before, since a copy kept open would hold back the end of input after the writer is
    // done.
    if (::fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) ::_exit(127);
    in = ends[0];
  }
  if (options.StdoutBrokenPipe) {
    int ends[2];
    // With its reading end closed, the pipe has no reader at all, so the program's first write to
    // it fails with EPIPE or brings SIGPIPE.
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    out = ends[1];
  }
  // The copies dup2 makes do not carry the close-on-exec flag, so a session's pipe ends reach the
  // program as its streams 0 and 1 and in no other form.
  if (::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
    ::_exit(127);
  }
  // Comes after the streams are in place, so that a test can list 0, 1 or 2 here and start the
  // program with that stream closed.
  for (const int fd : options.Closed) ::close(fd);
  // The program starts with the signals as a shell's foreground job has them, whatever the test
  // inherited (a background job ignores SIGINT and SIGQUIT, nohup SIGHUP): a program keeps an
  // ignored signal ignored, and the kill sweep would then test nothing.
  for (const int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) {
    ::signal(signal_number, SIG_DFL);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// How many times as long as the plain build's a run may take before it counts as hung:
// valgrind (VESTILON_TEST_WRAPPER) runs the program 20 to 50 times slower, AddressSanitizer
// some 5 times (find -c over 36,000 catalogues: 14 s idle, 25 s on a loaded machine).
int TimeoutScale() {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) return 10;
#if defined(__SANITIZE_ADDRESS__)
  return 5;
#else
  return 1;
#endif
}

// Waits for the child, or kills it when it hangs past its timeout. The timeout only tells a
// hang from a run, so that a slow run is never taken for a hung one.
void WaitForChild(pid_t child, const TRunOptions& options, TRunResult& result) {
  const int scale = TimeoutScale();
  // A steady clock is not moved by changes of the system time. With TimeoutSeconds at 10 and a
  // scale of 10, the child has 100 seconds.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds * scale);
  int status = 0;
  for (;;) {
    const pid_t waited = ::waitpid(child, &status, WNOHANG);
    if (waited == child) break;
    if (waited < 0) throw std::runtime_error("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An exit with code 2 gives Status 2 and Signal 0; a child killed here at its deadline gives
  // Status -1 and Signal 9, the same as one killed by SIGKILL from elsewhere.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Standard error without the lines of the tool that runs the program (VESTILON_TEST_WRAPPER):
// valgrind notes an ioctl it does not model ("==123== Warning: noted but unhandled ioctl") that
// libblkid makes of a device, which is none of the program's output. Its errors fail the run
// by their exit status (--error-exitcode), which the tests compare.
std::string WithoutWrapperLines(const std::string& err) {
  if (std::getenv("VESTILON_TEST_WRAPPER") == nullptr) return err;
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line(err.data() + at, end - at);
    // Counting starts behind the leading "==". In "==123== Warning" it stops at 5, where the
    // second "==" must stand.
    std::size_t digits = 2;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0) {
      ++digits;
    }
    // The order of the tests matters: digits > 2 means the loop has moved within the line, so
    // substr cannot start past its end. A line of one character stops at an earlier test.
    const bool tools = line.rfind("==", 0) == 0 && digits > 2 && line.substr(digits, 2) == "==";
    if (!tools) kept.append(line);
    at = end;
  }
  return kept;
}

}  // namespace

// Input and output go through memory files, not pipes, so the child can write any amount without
// waiting for a reader while the test only waits for its end. When the options send standard
// output elsewhere, Out stays empty.
TRunResult RunVestilon(const std::string& dir, std::string_view input, const TRunOptions& options) {
  const int in = MemoryFile(input);
  const int out = MemoryFile("");
  const int err = MemoryFile("");
  // The strings are built before the fork and must live until the exec, for envp and argv only
  // point into them.
  std::vector<std::string> environment = RunEnvironment(options);
  std::vector<std::string> command = RunCommand(options);
  std::vector<char*> envp = NullTerminated(environment);
  std::vector<char*> argv = NullTerminated(command);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) ExecInChild(dir, in, out, err, options, argv, envp);
  TRunResult result;
  WaitForChild(child, options, result);
  result.Out = ReadWhole(out);
  result.Err = WithoutWrapperLines(ReadWhole(err));
  ::close(in);
  ::close(out);
  ::close(err);
  return result;
}

TRunResult RunInUtc(const TTempDir& dir, std::vector<std::string> arguments) {
  TRunOptions options;
  options.Arguments = std::move(arguments);
  options.Locale = "C.UTF-8";
  options.Environment = {"TZ=UTC"};
  return RunVestilon(dir.Root, "", options);
}

namespace {

// LeakSanitizer cannot run under ptrace, and ends a program it finds traced with status 1.
const char* const kNoLeakCheck = "LSAN_OPTIONS=detect_leaks=0";

// Calls not listed here do not appear in what TracedCalls returns, so a test that goes through its
// result cannot stop the program at them.
const char* const kChangingCalls =
    "trace=open,openat,creat,write,pwrite64,writev,ftruncate,fsync,fdatasync,rename,renameat,"
    "renameat2,link,linkat,unlink,unlinkat,close,flock,fchmod,fchown";

// Whether `path`, as strace shows it, is the folder `root` or in it; a relative name is in it,
// the program's working directory being the folder.
bool InFolder(const std::string& path, const std::string& root) {
  // A name under /proc/self/fd/ stands for an open descriptor, not for a place in the folder; when
  // a link is made from one, its other name decides.
  if (path.empty() || path.rfind("/proc/self/fd/", 0) == 0) return false;
  if (path[0] != '/') return true;
  // The slash after the root keeps a neighbour out: /tmp/ab is not in /tmp/a.
  return path == root || path.rfind(root + "/", 0) == 0;
}

// The text between `open` at `at` and the next `close`; empty when there is none.
std::string Between(const std::string& line, std::size_t at, char open, char close) {
  if (at >= line.size() || line[at] != open) return "";
  const std::size_t end = line.find(close, at + 1);
  return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

// The quoted arguments of a line of strace: the names a call was given.
std::vector<std::string> QuotedNames(const std::string& arguments) {
  std::vector<std::string> names;
  for (std::size_t at = arguments.find('"'); at != std::string::npos;) {
    const std::size_t end = arguments.find('"', at + 1);
    if (end == std::string::npos) break;
    names.push_back(arguments.substr(at + 1, end - at - 1));
    at = arguments.find('"', end + 1);
  }
  return names;
}

// Whether a call of strace -y's `line` (from its name on) was on a file of the folder: the
// file of its descriptor, the file an open gave (or the name a failed one was given), or a
// name a rename, link or unlink took.
bool CallInFolder(const std::string& name, const std::string& line, const std::string& root) {
  const std::size_t arguments = name.size() + 1;
  if (name == "open" || name == "openat" || name == "creat") {
    // Searched from the end, because a file name among the arguments could itself contain ") = ".
    // A line without a result is not counted as a call on the folder.
    const std::size_t result = line.rfind(") = ");
    if (result == std::string::npos) return false;
    // With -y a descriptor is shown with its file, as in 3</tmp/d/k.dat>, so a successful open is
    // judged by the file it gave and not by the name it was asked for.
    const std::size_t shown = line.find('<', result);
    if (shown != std::string::npos) return InFolder(Between(line, shown, '<', '>'), root);
    // A failed open: its name, unless it was relative to another folder's descriptor.
    const std::vector<std::string> names = QuotedNames(line.substr(0, result));
    const bool from_cwd = name != "openat" || line.compare(arguments, 8, "AT_FDCWD") == 0;
    return !names.empty() && (names[0][0] == '/' || from_cwd) && InFolder(names[0], root);
  }
  // Decided by the descriptor alone: a write's line also quotes the data written, which the loop
  // below would take for names.
  if (std::isdigit(static_cast<unsigned char>(line[arguments]))) {  // a descriptor first
    const std::size_t shown = line.find('<', arguments);
    return shown != std::string::npos && InFolder(Between(line, shown, '<', '>'), root);
  }
  // One name in the folder is enough, so a rename into it or out of it counts.
  for (const std::string& named : QuotedNames(line.substr(arguments))) {
    if (InFolder(named, root)) return true;
  }
  return false;
}

}  // namespace

// Runs the program under strace and returns its listed calls in the order of the log; the run's
// own result goes to `run`. The wrapper is replaced by strace's words, so the options must come
// without one.
std::vector<TSystemCall> TracedCalls(const std::string& dir, std::string_view input,
                                     const TRunOptions& options, TRunResult& run) {
  EXPECT_TRUE(options.Wrapper.empty());
  TTempDir logs;
  TRunOptions traced = options;
  traced.Wrapper = {kStrace,        "-f", "--seccomp-bpf",    "-qq",
                    "-y",           "-o", logs.Path("calls"), "-e",
                    kChangingCalls, "--"};
  traced.Environment.push_back(kNoLeakCheck);
  run = RunVestilon(dir, input, traced);
  // strace shows paths with their links resolved; were the temporary folder reached through a
  // symbolic link, the unresolved name would match none of them.
  const std::string root = std::filesystem::canonical(dir).string();
  std::vector<TSystemCall> calls;
  std::map<std::string, int> counts;
  std::istringstream lines(logs.Read("calls"));
  for (std::string line; std::getline(lines, line);) {
    // With -f and a log file, each line begins with the process number; the call's name starts
    // after the digits and spaces.
    const std::size_t name_at = line.find_first_not_of("0123456789 ");
    const std::size_t parenthesis = line.find('(', name_at);
    if (name_at == std::string::npos || parenthesis == std::string::npos) continue;
    TSystemCall call;
    call.Name = line.substr(name_at, parenthesis - name_at);
    if (call.Name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;  // a signal's or an exit's line
    }
    // Calls outside the folder are counted as well, since strace counts them when it injects: if
    // the second write is the first one in the folder, its Ordinal is still 2.
    call.Ordinal = ++counts[call.Name];
    call.Line = line.substr(name_at);
    call.InFolder = CallInFolder(call.Name, call.Line, root);
    calls.push_back(call);
  }
  return calls;
}

// Prepares the same run to be signalled at `call`. For the third write and SIGKILL the words are
// inject=write:signal=9:when=3. Any wrapper already in the options is replaced.
TRunOptions SignalledAt(TRunOptions options, const TSystemCall& call, int signal_number) {
  // strace counts the calls of each kind as TracedCalls numbered them. (Not under a seccomp
  // filter, which would be faster: strace 6.1 then sends no signal.)
  const std::string inject = "inject=" + call.Name + ":signal=" + std::to_string(signal_number) +
                             ":when=" + std::to_string(call.Ordinal);
  options.Environment.push_back(kNoLeakCheck);
  options.Wrapper = {kStrace, "-f",   "-qq", "-o", "/dev/null", "-e", "trace=" + call.Name,
                     "-e",    inject, "--"};
  return options;
}

TSession::TSession(const std::string& dir, const TRunOptions& options) {
  int input[2], output[2];
  // Without close-on-exec the program would inherit the test's own end of its input pipe, and
  // closing In would then never give it an end of input.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  Err = MemoryFile("");
  std::vector<std::string> environment = RunEnvironment(options);
  std::vector<std::string> command = RunCommand(options);
  std::vector<char*> envp = NullTerminated(environment);
  std::vector<char*> argv = NullTerminated(command);
  Pid = ::fork();
  if (Pid < 0) throw std::runtime_error("fork");
  if (Pid == 0) ExecInChild(dir, input[0], output[1], Err, options, argv, envp);
  ::close(input[0]);
  ::close(output[1]);
  // The child's ends are closed in the test by now; while the test held the writing end of the
  // output, a read from Out could not reach its end.
  In = input[1];
  Out = output[0];
}

TSession::~TSession() {
  // Finish sets Pid to -1, and kill with -1 would signal all processes it may reach, so only a
  // child not yet waited for is killed.
  if (Pid > 0) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
  for (int fd : {In, Out, Err}) {
    if (fd >= 0) ::close(fd);
  }
}

// True once all the output so far ends with `text`; text that only occurs earlier does not count.
// Output already matching returns at once, so waiting twice for the same prompt with no new output
// between succeeds twice. The ten seconds cover the whole wait, not each read.
bool TSession::WaitFor(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Output.size() < text.size() ||
         Output.compare(Output.size() - text.size(), text.size(), text) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{Out, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char block[4096];
    const ssize_t got = ::read(Out, block, sizeof block);
    if (got <= 0) return false;  // the program ended
    Output.append(block, static_cast<std::size_t>(got));
  }
  return true;
}

void TSession::Answer(const std::string& line) {
  const std::string bytes = line + "\n";
  if (::write(In, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the session");
  }
}

// Closing In tells the program that its input is over. Output is then read to its end before
// waitpid: a program blocked on a full pipe would not exit, and the wait would not return. There
// is no deadline here.
TRunResult TSession::Finish() {
  ::close(In);
  In = -1;
  char block[4096];
  ssize_t got;
  while ((got = ::read(Out, block, sizeof block)) > 0) {
    Output.append(block, static_cast<std::size_t>(got));
  }
  TRunResult result;
  int status = 0;
  ::waitpid(Pid, &status, 0);
  // The child is reaped, so its number may be given to another process; the destructor must not
  // kill it.
  Pid = -1;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.Out = Output;
  result.Err = ReadWhole(Err);
  return result;
}

// Makes two catalogues comparable whatever the order of their records. Bytes after the last whole
// record are left out: 45 bytes give two records.
std::vector<std::string> SortedRecords(const std::string& catalogue) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + 20 <= catalogue.size(); at += 20) {
    records.push_back(catalogue.substr(at, 20));
  }
  std::sort(records.begin(), records.end());
  return records;
}

TExtensionFile ReadExtensionFile(const std::string& path) {
  TExtensionFile file;
  TFdGuard fd(OpenFile(TPath(path), O_RDONLY));
  TExtensionReader reader;
  OpenExtension(reader, fd.Fd, path);
  file.Header = reader.Header;
  for (TExtensionEntry entry; ReadExtensionEntry(reader, entry);) file.Entries.push_back(entry);
  return file;
}

// In step means that the header is bound to exactly these bytes and that each entry with a record
// matches that record's check. Entries without a record have nothing to compare and do not count
// against it.
bool IsInStep(const TExtensionFile& extension, const std::string& catalogue) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(catalogue.data());
  if (!IsBound(extension.Header, bytes, catalogue.size())) return false;
  for (const TExtensionEntry& entry : extension.Entries) {
    if (entry.HasRecord && !RecordCheckMatches(entry, bytes, catalogue.size() / kRecordSize)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> SortedEntryLines(const TExtensionFile& extension) {
  std::vector<std::string> lines;
  for (const TExtensionEntry& entry : extension.Entries) {
    std::string line =
        entry.Path + " " + std::to_string(entry.Size) + " " + std::to_string(entry.Seconds);
    if (entry.HasNanoseconds) {
      char nanoseconds[16];
      // Nine digits with leading zeros, so 5 nanoseconds read as .000000005 and not as .5.
      std::snprintf(nanoseconds, sizeof nanoseconds, ".%09u", entry.Nanoseconds);
      line += nanoseconds;
    }
    lines.push_back(line + (entry.HasRecord ? " record" : " -"));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Makes an extension bound to `catalogue` in which only odd records have entries, and records 1,
// 11, 21 and so on are followed by an entry without a record. Twelve records give entries for 1,
// 3, 5, 7, 9 and 11 and two more after 1 and 11, eight in all.
void WriteExtensionOf(const std::string& path, const std::string& catalogue) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(catalogue.data());
  TExtensionHeader header;
  header.Charset = "UTF-8";
  header.Root = "d";
  header.BoundLength = catalogue.size();
  HashOf(bytes, catalogue.size(), header.BoundHash);
  TExtensionWriter writer;
  BeginExtension(writer, TPath(path), -1, header);
  for (std::uint64_t number = 1; number <= catalogue.size() / kRecordSize; number += 2) {
    TExtensionEntry entry;
    entry.HasRecord = true;
    entry.Record = number;
    // Records are numbered from 1, so record 3 starts at 2 * kRecordSize.
    entry.RecordCheck = RecordCheck(bytes + (number - 1) * kRecordSize);
    entry.Path = "d/r" + std::to_string(number) + ".bin";
    entry.Size = number;
    entry.Seconds = 1000000000 + static_cast<std::int64_t>(number);
    AddExtensionEntry(writer, entry);
    if (number % 10 != 1) continue;
    // Starts afresh so that the record and its check do not carry over into an entry that has
    // none.
    entry = TExtensionEntry{};
    entry.Path = "d/r" + std::to_string(number) + " long name.bin";
    entry.Size = 100000 + number;
    AddExtensionEntry(writer, entry);
  }
  CommitExtension(writer);
}

// Compares by path the record each entry attaches to now with the record `made` gives that path.
// An entry that attaches to nothing is accepted; one attached to another record, or whose path is
// not in `made`, is not.
bool AttachesAsMade(const TExtensionFile& extension, const std::string& catalogue,
                    const TExtensionFile& made) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(catalogue.data());
  const std::uint64_t count = catalogue.size() / kRecordSize;
  TAttachment attachment;
  AttachEntries(IsBound(extension.Header, bytes, catalogue.size()), bytes, count, extension.Entries,
                attachment);
  std::map<std::string, std::uint64_t> records;
  for (const TExtensionEntry& entry : made.Entries) {
    // 0 stands for no record, as record numbers start at 1. An entry attached although `made` has
    // no record for its path therefore differs and fails.
    records[entry.Path] = entry.HasRecord ? entry.Record : 0;
  }
  for (std::size_t i = 0; i < extension.Entries.size(); ++i) {
    if (attachment.RecordOf[i] == 0) continue;
    const auto found = records.find(extension.Entries[i].Path);
    if (found == records.end() || found->second != attachment.RecordOf[i]) return false;
  }
  return true;
}

// Judges the pair of files found after a run from `oldExtension` to `newExtension`. The extension
// must be one of the two, whole; a mixture of both fails.
bool IsPairSound(const std::string& catalogue, const std::string& extension,
                 const std::string& newCatalogue, const std::string& oldExtension,
                 const std::string& newExtension, const std::string& missing) {
  if (extension != oldExtension && extension != newExtension) return false;
  if (extension == oldExtension && oldExtension == newExtension) return true;
  // The new extension is accepted only beside the new catalogue, so a run must put the catalogue
  // in place first.
  if (extension == newExtension) return catalogue == newCatalogue;
  // From here the extension is still the old one. Beside the new catalogue it passes only if its
  // entries attach to the records the new extension gives them, which is compared below by reading
  // both.
  if (catalogue != newCatalogue || newExtension == missing) return true;
  TTempDir files;
  files.Write("old.vxt", oldExtension);
  files.Write("new.vxt", newExtension);
  return AttachesAsMade(ReadExtensionFile(files.Path("old.vxt")), catalogue,
                        ReadExtensionFile(files.Path("new.vxt")));
}
