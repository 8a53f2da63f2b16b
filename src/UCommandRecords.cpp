#include "UCommandRecords.h"

#include "UCommandReports.h"

TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue) {
  TRecordWriter writer;
  writer.Format = arguments.Format;
  writer.WithCatalogue = withCatalogue;
  // JSON is UTF-8 whatever the locale; text and CSV are in the locale's character set.
  writer.Out = StandardOutput(arguments.Format != TFormat::Json);
  return writer;
}
