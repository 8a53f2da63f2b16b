// Record decoding and every operation that reads a whole catalogue (listing, report, export and
// the import of that export) on an arbitrary catalogue file: damaged lengths, odd sizes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFile.h"
#include "UHelpProcs.h"

namespace {

// A file of the one directory of the whole run, so that each input only rewrites its files.
// (Whole paths: the fuzzer's own relative paths must keep working.)
std::string WorkFile(const char* name) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/vestilon-fuzz-catalogue-XXXXXX";
    REQUIRE(::mkdtemp(pattern) != nullptr);
    return std::string(pattern);
  }();
  return dir + "/" + name;
}

void WriteCatalogue(std::string_view bytes) {
  const int fd = ::open(WorkFile("kat.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  REQUIRE(fd >= 0);
  REQUIRE(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A name or extension holding a line end or a Ctrl-Z cannot come back from a text file.
bool FitsOnACardLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1A", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TPath catalogue = TypedPath(WorkFile("kat.dat"));
  const TPath text = TypedPath(WorkFile("kat.txt"));
  const TPath back_name = TypedPath(WorkFile("back.dat"));
  bool round_trips = true;
  for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    TFileEntry entry;
    DecodeEntry(data + at, entry);
    REQUIRE(entry.Name.Length <= 8 && entry.Ext.Length <= 3);
    round_trips =
        round_trips && FitsOnACardLine(View(entry.Name)) && FitsOnACardLine(View(entry.Ext));
  }
  WriteCatalogue(AsText(data, size));
  const int in = MemoryFile("\n");  // the report's pause
  const int out = ::open("/dev/null", O_WRONLY);
  AttachConsole(in, out, out);
  try {
    PrintCatalogue(catalogue);
    ReportNamesWithManyExts(catalogue, 2);
    REQUIRE(SaveToText(catalogue, text, true));
    REQUIRE(LoadFromText(text, back_name, true, TStepFailure::Raise));
    // Every record comes back from its card (but all-zero ones at the end, which are none).
    // Those that come back all zero at the end, as a card with no name, date or size does, are
    // then no record to the readers either: the file's length is what is asked.
    TCatalogue before, back;
    OpenCatalogue(before, catalogue);
    OpenCatalogue(back, back_name);
    REQUIRE(!round_trips || FileSize(back.Fd) == before.Count * kRecordSize);
    CloseCatalogue(before);
    CloseCatalogue(back);
  } catch (const EConvertError&) {
    REQUIRE(!round_trips);  // otherwise every exported card has a size that converts
  }
  FlushText(ConsoleOut());
  ::close(in);
  ::close(out);
  return 0;
}
