#include "Harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "UConsole.h"

extern char** environ;

std::string Cp(std::string_view utf8) {
  iconv_t converter = iconv_open("CP1251", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string result(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out = result.data();
  std::size_t out_left = result.size();
  const std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not Windows-1251 text");
  result.resize(result.size() - out_left);
  return result;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vestilon-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  Root = pattern;
}

TTempDir::~TTempDir() {
  const std::string command = "rm -rf '" + Root + "'";
  if (std::system(command.c_str()) != 0) std::perror("rm -rf");
}

bool TTempDir::Exists(std::string_view name) const {
  struct stat info;
  return ::lstat(Path(name).c_str(), &info) == 0;
}

std::vector<std::string> TTempDir::List() const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Root.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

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

int MemoryFile(std::string_view contents) {
  const int fd = ::memfd_create("vestilon-test", 0);
  if (fd < 0) throw std::runtime_error("memfd_create");
  if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("memfd write");
  }
  return fd;
}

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
  entry.Size = static_cast<std::uint16_t>(size);
  return entry;
}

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
  bytes[16] = static_cast<char>(year & 0xFF);
  bytes[17] = static_cast<char>(year >> 8);
  bytes[18] = static_cast<char>(size & 0xFF);
  bytes[19] = static_cast<char>((size >> 8) & 0xFF);
  bytes.resize(20);
  return bytes;
}

TRunResult RunVestilon(const std::string& dir, std::string_view input, const TRunOptions& options) {
  const long kill_after_us = options.KillAfterUs;
  const int in = MemoryFile(input);
  const int out = MemoryFile("");
  const int err = MemoryFile("");
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    if (text.substr(0, 3) != "LC_" && text.substr(0, 5) != "LANG=") environment.emplace_back(text);
  }
  environment.push_back("LC_ALL=" + options.Locale);
  environment.insert(environment.end(), options.Environment.begin(), options.Environment.end());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // VESTILON_TEST_WRAPPER runs every program under a tool, such as valgrind: its words, split
  // at blanks, go in front of the program.
  std::vector<std::string> tool;
  if (const char* wrapper = std::getenv("VESTILON_TEST_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) tool.push_back(word);
  }

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(127);
    }
    std::vector<char*> argv;
    for (const std::string& word : options.Wrapper) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& word : tool) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(VESTILON_BINARY));
    for (const std::string& argument : options.Arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  TRunResult result;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = kill_after_us >= 0 ? start + std::chrono::microseconds(kill_after_us)
                                           : start + std::chrono::seconds(options.TimeoutSeconds);
  pid_t waited;
  while ((waited = ::waitpid(child, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      waited = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kill_after_us >= 0 ? 50 : 1000));
  }
  if (waited == child && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  result.Out = ReadWhole(out);
  result.Err = ReadWhole(err);
  ::close(in);
  ::close(out);
  ::close(err);
  return result;
}
