// What the commands that read catalogues share: the writer of records in the format asked for,
// and the reading of every record of a catalogue named on the command line.
#pragma once

#include <cstdint>
#include <string_view>

#include "UArguments.h"
#include "UCatalogue.h"
#include "UFileSystem.h"
#include "URecordFormats.h"

// A writer of records to standard output in the format of the command line.
TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue);

// Reads every record of the catalogue `name`, handing each, with its number, to `visit`.
template <typename Visit>
void VisitRecords(std::string_view name, Visit visit) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, ArgumentPath(name));
  TFileEntry entry;
  for (std::uint64_t number = 1; !AtEndOfCatalogue(handle); ++number) {
    ReadEntry(handle, entry);
    visit(number, entry);
  }
  CloseCatalogue(handle);
}
