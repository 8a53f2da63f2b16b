// The whole dialogue: arbitrary bytes as standard input, in a fresh directory holding a small
// catalogue and its text file. The program must end (the end of the input ends it) with status
// 0 or 1, whatever it is told.
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "Main.h"
#include "UConsole.h"

namespace {

const char kCatalogue[] =
    "\x06readme\0\0\x03txt\0\x01\x02\xDB\x07\x00\x02"
    "\x05setup\0\0\0\x03"
    "exe\0\x05\x0B\xDB\x07\xFF\xFF"
    "\x06readme\0\0\x03"
    "doc\0\x1F\x0C\xD0\x07\x07\x00";
const char kCards[] =
    "\xC8\xEC\xFF \xF4\xE0\xE9\xEB\xE0: readme.txt\r\n"
    "\xC4\xE0\xF2\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF: 01.02.2011\r\n"
    "\xD0\xE0\xE7\xEC\xE5\xF0 \xF4\xE0\xE9\xEB\xE0: 512 b\r\n\r\n";

void WriteFile(const char* name, const char* bytes, std::size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  REQUIRE(fd >= 0);
  REQUIRE(::write(fd, bytes, size) == static_cast<ssize_t>(size));
  ::close(fd);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string home = [] {
    char buffer[4096];
    REQUIRE(::getcwd(buffer, sizeof buffer) != nullptr);
    return std::string(buffer);
  }();
  char dir[] = "/tmp/vestilon-fuzz-dialogue-XXXXXX";
  REQUIRE(::mkdtemp(dir) != nullptr);
  REQUIRE(::chdir(dir) == 0);
  WriteFile("kat.dat", kCatalogue, sizeof kCatalogue - 1);
  WriteFile("kat.txt", kCards, sizeof kCards - 1);

  const int in = MemoryFile(AsText(data, size));
  const int out = ::open("/dev/null", O_WRONLY);
  const int status = RunProgram(in, out, out, "vestilon");
  REQUIRE(status == 0 || status == 1);
  ::close(in);
  ::close(out);

  REQUIRE(::chdir(home.c_str()) == 0);
  REQUIRE(::nftw(dir, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0);
  return 0;
}
