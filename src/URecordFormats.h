// Records as the commands show them: the listing's text lines, RFC 4180 CSV and JSON Lines, and
// dates in ISO 8601. The texts of records are Windows-1251; JSON is UTF-8 whatever the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UExtension.h"
#include "URec.h"
#include "UTextStream.h"
#include "UTypes.h"

// yyyy-mm-dd (ISO 8601); empty for a date that is no day of the calendar.
std::string IsoDate(const TFileDate& date);
// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a comma, a quote or a
// line end.
std::string CsvField(std::string_view text);
// A JSON string of Windows-1251 text, in UTF-8.
std::string JsonString(std::string_view cp1251);
// A JSON string of UTF-8 text (a path, a disk's label).
std::string JsonUtf8(std::string_view utf8);
// Puts UTF-8 text for the console, its control bytes shown as '?'.
void PutUtf8Text(TTextOut& out, std::string_view utf8);

// A catalogue's name as the commands show it: in text and CSV as the user gave it, in the
// locale's charset, whatever it holds; in JSON as a string of its UTF-8, where a byte that is no
// character of the locale's charset is the escape \udc80 + byte, as Python's surrogateescape
// reads and writes it back.
struct TShownName {
  std::string Given;
  std::string Csv;  // Given as a CSV field
  std::string Json;
};
TShownName ShownName(std::string_view given);

// A CSV line (RFC 4180) split into its fields, quotes taken off and doubled quotes undone;
// false when its quoting is broken, or a quoted field goes on past the line.
bool TrySplitCsvLine(std::string_view line, std::vector<std::string>& fields);

// A record as a line of find names it: its catalogue, spelt as the line spells it, and its
// number there.
struct TNamedRecord {
  std::string Catalogue;
  std::uint64_t Number = 0;
};
enum class TRecordLine { Other, Header, Record };
// Reads a line that find writes, in text ("CATALOGUE:   3) ...") or CSV (a row, or the header
// row; the rows of list, dups and diff are read too). A Record line fills `records` with what
// it can be read as: one record, or more for a text line where another colon could end the
// catalogue's name (a name that holds ":  1) "), which names no catalogue for sure.
TRecordLine ReadRecordLine(std::string_view line, std::vector<TNamedRecord>& records);

// Writes records as `list` and `find` show them, in one of the formats.
struct TRecordWriter {
  TFormat Format = TFormat::Text;
  // The columns of the text lines' record numbers (ListedNumberWidth of the largest), so that
  // they stay in line; it is set before the records of each catalogue, whose count is known.
  int NumberWidth = ListedNumberWidth(0);
  TTextOut Out;
  // A first column of CSV and JSON ("group" of dups, "change" of diff), nullptr for none, and
  // its value for the next record (LeadIsNumber: written as a number); text lines begin with
  // TextPrefix.
  const char* Lead = nullptr;
  std::string LeadValue;
  std::string TextPrefix;
  // The charset of the catalogue's extension's names that are not UTF-8 (its header's).
  std::string NamesCharset;
  // Where the extension's paths lie within several roots (scans appended from other folders):
  // each root by its number, in UTF-8, shown before the path in every form; else empty.
  std::vector<std::string> Roots;
  // Kept by the writer from line to line: local days of times listed, each with the seconds
  // [Start, End) it holds for, in slots by the day of UTC; whether the destination takes UTF-8
  // as it stands (a UTF-8 console), and whether NamesCharset, as it was weighed last, is UTF-8.
  struct TKeptDay {
    std::int64_t Start = 0, End = 0;
    TFileDate Day;
  };
  std::vector<TKeptDay> Days;
  std::string WeighedCharset;
  bool Weighed = false;
  bool ShowsUtf8 = false;
  bool NamesUtf8 = false;
  bool WithCatalogue = false;  // text lines begin with "CATALOGUE: "
  bool LeadIsNumber = false;
  // Text lines end with the file's path where it has one (--long).
  bool Long = false;
  // CSV rows end with the extension's fields, path,whole_name,bytes,modified: some catalogue of
  // the run has an extension beside it.
  bool ExtensionColumns = false;
};
// The CSV header row; nothing for the other formats.
void BeginRecords(TRecordWriter& writer);
// A CSV or JSON line of the record.
void WriteRecordAsData(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                       const TFileEntry& entry);
// Writes a file of the catalogue `catalogue`: its record `number` (0 for a file kept in the
// extension only), whose 20 bytes are `stored`, with its entry `entry` (nullptr for none).
void WriteFileWithEntry(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                        const unsigned char* stored, const TExtensionEntry* entry);
// Writes record `number` of the catalogue `catalogue`. The listing line is written here, inline
// in the caller: a listing writes millions of them.
inline void WriteRecord(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                        const TFileEntry& entry) {
  if (writer.Format != TFormat::Text) {
    WriteRecordAsData(writer, catalogue, number, entry);
    return;
  }
  if (!writer.TextPrefix.empty()) PutText(writer.Out, writer.TextPrefix);
  if (writer.WithCatalogue) {
    PutSpeltText(writer.Out, catalogue.Given);
    PutText(writer.Out, ": ");  // a blank even before a number that fills its columns
  }
  WriteListedEntryLine(writer.Out, number, writer.NumberWidth, entry);
}
// WriteFileWithEntry, and a record that shows nothing of an entry written as WriteRecord
// writes it, inline in the caller.
inline void WriteFile(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                      const unsigned char* stored, const TExtensionEntry* entry) {
  const bool asRecord =
      entry == nullptr ? !writer.ExtensionColumns : writer.Format == TFormat::Text && !writer.Long;
  if (number == 0 || !asRecord) {
    WriteFileWithEntry(writer, catalogue, number, stored, entry);
    return;
  }
  TFileEntry record;
  DecodeEntry(stored, record);
  WriteRecord(writer, catalogue, number, record);
}
