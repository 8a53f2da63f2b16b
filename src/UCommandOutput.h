// What a command writes to standard output and standard error, and what every command shares:
// failures said in the GNU form ("vestilon: FILE: REASON"), a failed call against the file it
// was called on and a card that does not convert with its text and line; standard output and
// the writer of records in the format asked for; the one loop over the catalogues named on the
// command line.
#pragma once

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "UArguments.h"
#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UErrors.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "URecordFilter.h"
#include "URecordFormats.h"
#include "UTextStream.h"

// Where a command reports: the program's name, and the command's for "--help".
struct TContext {
  std::string_view Program;
  std::string HelpName;  // "vestilon list"
};

// The reason of a failure as a command reports it: the system's wording for a failed call
// ("No such file or directory"), else the program's own ("Read beyond end of file").
std::string Reason(const EInOutError& error);
// Writes "PROGRAM: NAME: REASON" to standard error.
void SayFailure(const TContext& context, std::string_view name, const std::string& reason);

// Runs `work`, reporting what it raises: false after a failure. A failed call is said against
// the file it was called on, the catalogue, the text or standard output; anything else against
// `name`. A card that does not convert is said with its text file and line, as compilers do.
template <typename Work>
bool Reported(const TContext& context, std::string_view name, Work work) {
  try {
    work();
    return true;
  } catch (const EInOutError& error) {
    SayFailure(context, error.File.empty() ? name : error.File, Reason(error));
  } catch (const EConvertError& error) {
    const std::string reason = Message("'%s' is not a valid integer value", {error.Text});
    if (error.File.empty()) {
      SayFailure(context, name, reason);
    } else {
      SayFailure(context, error.File + ':' + std::to_string(error.Line), reason);
    }
  } catch (const std::bad_alloc&) {
    SayFailure(context, name, std::strerror(ENOMEM));
  } catch (const std::exception& error) {
    // Nothing else should arrive here; if it does, it is still said, never an abort.
    SayFailure(context, name, error.what());
  }
  return false;
}

// Standard output for a command's text: Windows-1251 converted to the locale's character set
// when `converted`, as the console is; as it stands otherwise.
TTextOut StandardOutput(bool converted);
// Writes out what is left; a failed write is said against standard output. False after one.
bool Flushed(const TContext& context, TTextOut& out);

// A writer of records to standard output in the format of the command line.
TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue);
// Gives CSV rows the extension's columns when some catalogue of names[first] on has an
// extension beside it; before BeginRecords.
void ChooseExtensionColumns(TRecordWriter& writer, const std::vector<std::string_view>& names,
                            std::size_t first);
// Readies the writer for the files of the open catalogue and its extension: the width of their
// numbers, the charset of their names.
void BeginCatalogueFiles(TRecordWriter& writer, const TCatalogue& handle,
                         const TExtensionBeside& beside);
// True when the catalogue's files are its records alone, written as they were before there
// were extensions: it has none that reads, and no other of the run gives CSV rows its columns.
// Then a listing takes the records' own path, VisitEntries and WriteRecord, at their pace.
inline bool ShowsRecordsAlone(const TRecordWriter& writer, const TExtensionBeside& beside) {
  return (!beside.Present || beside.Failed) && !writer.ExtensionColumns;
}
// Writes the file as WriteFile.
inline void WriteCatalogueFile(TRecordWriter& writer, const TShownName& catalogue,
                               const TCatalogueFile& file) {
  WriteFile(writer, catalogue, file.Number, file.Stored, file.Entry);
}

// The one loop over a command's catalogue operands: opens each of names[first] to the last in
// turn to read, with the extension beside it, hands its place among the names, the open
// catalogue and the extension to read(i, handle, beside), and closes it. A failure is said
// against the catalogue and the loop goes on: after each, then(i, done), `done` false after a
// failure, returns whether to go on. An extension that cannot be read is said against itself
// after its catalogue was read, and makes the result false. True when every catalogue and
// extension was read.
template <typename Read, typename Then>
bool ReadEachCatalogue(const TContext& context, const std::vector<std::string_view>& names,
                       std::size_t first, Read read, Then then) {
  bool ok = true;
  for (std::size_t i = first; i < names.size(); ++i) {
    bool whole = true;
    const bool done = Reported(context, names[i], [&] {
      TCatalogue handle;
      OpenCatalogueToRead(handle, ArgumentPath(names[i]));
      TExtensionBeside beside;
      OpenExtensionBeside(handle, beside);
      read(i, handle, beside);
      CloseCatalogue(handle);
      if (beside.Failed) {
        SayFailure(context, beside.Failure.File, Reason(beside.Failure));
        whole = false;
      }
    });
    ok &= done && whole;
    if (!then(i, done)) break;
  }
  return ok;
}

// Says that `name` exists and is replaced only with --force; returns 1, the exit status.
int RefuseToReplace(const TContext& context, std::string_view name);
// Says that the text file `name` is the catalogue itself; returns 1, the exit status.
int RefuseSameFile(const TContext& context, std::string_view name);
// Reads the pattern `text` (find's, delete --match's) into the filter; false, with the usage
// error said, when it is not valid in the locale's character set.
bool ReadPattern(const TContext& context, std::string_view text, TRecordFilter& filter);
