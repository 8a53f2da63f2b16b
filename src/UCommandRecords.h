// What the commands that read catalogues share: the writer of records in the format asked for,
// and the loop over the catalogues named on the command line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "UArguments.h"
#include "UCatalogue.h"
#include "UCommandReports.h"
#include "UFileSystem.h"
#include "URecordFormats.h"

// A writer of records to standard output in the format of the command line.
TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue);

// The one loop over a command's catalogue operands: opens each of names[first] to the last in
// turn to read, hands its place among the names and the open catalogue to read(i, handle), and
// closes it. A failure is said against the catalogue and the loop goes on: after each,
// then(i, done), `done` false after a failure, returns whether to go on. True when every
// catalogue was read.
template <typename Read, typename Then>
bool ReadEachCatalogue(const TContext& context, const std::vector<std::string_view>& names,
                       std::size_t first, Read read, Then then) {
  bool ok = true;
  for (std::size_t i = first; i < names.size(); ++i) {
    const bool done = Reported(context, names[i], [&] {
      TCatalogue handle;
      OpenCatalogueToRead(handle, ArgumentPath(names[i]));
      read(i, handle);
      CloseCatalogue(handle);
    });
    ok &= done;
    if (!then(i, done)) break;
  }
  return ok;
}
