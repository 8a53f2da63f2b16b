#include "URecordFormats.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "UCharset.h"
#include "URecordRules.h"

// yyyy-mm-dd (ISO 8601); empty for a date that is no day of the calendar.
std::string IsoDate(const TFileDate& date) {
  if (!IsCalendarDate(date)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{date.Year}, unsigned{date.Month},
                unsigned{date.Day});
  return text;
}

// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a comma, a quote or a
// line end.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

namespace {

// A JSON string of UTF-8 text, whose lone surrogates (ED B2 xx and ED B3 xx, which no valid
// UTF-8 holds) are written as escapes: JSON holds no such character as itself.
std::string JsonStringOfUtf8(std::string_view utf8) {
  std::string json = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xED && i + 2 < utf8.size() &&
        (static_cast<unsigned char>(utf8[i + 1]) & 0xFE) == 0xB2) {
      const unsigned code = 0xD000u | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      json += escape;
      i += 2;
    } else if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{byte});
      json += escape;
    } else {
      json += c;
    }
  }
  return json + '"';
}

}  // namespace

std::string JsonString(std::string_view cp1251) { return JsonStringOfUtf8(Utf8FromCp1251(cp1251)); }

TShownName ShownName(std::string_view given) {
  return {std::string(given), JsonStringOfUtf8(Utf8FromFileName(given))};
}

void BeginRecords(TRecordWriter& writer) {
  if (writer.Format != TFormat::Csv) return;
  if (writer.Lead != nullptr) PutText(writer.Out, std::string(writer.Lead) + ",");
  PutText(writer.Out, "catalogue,number,name,ext,date,size\n");
}

void WriteRecordAsData(TRecordWriter& writer, const TShownName& catalogue, std::uint64_t number,
                       const TFileEntry& entry) {
  TTextOut& out = writer.Out;
  switch (writer.Format) {
    case TFormat::Text:
      break;
    case TFormat::Csv:
      if (writer.Lead != nullptr) PutText(out, CsvField(writer.LeadValue) + ",");
      PutSpeltText(out, CsvField(catalogue.Given));
      PutText(out, ',' + std::to_string(number) + ',' + CsvField(View(entry.Name)) + ',' +
                       CsvField(View(entry.Ext)) + ',' + IsoDate(entry.Created) + ',' +
                       std::to_string(entry.Size) + "\n");
      break;
    case TFormat::Json: {
      const std::string date = IsoDate(entry.Created);
      std::string lead;
      if (writer.Lead != nullptr) {
        lead = JsonString(writer.Lead) + ':' +
               (writer.LeadIsNumber ? writer.LeadValue : JsonString(writer.LeadValue)) + ',';
      }
      PutText(out, "{" + lead + "\"catalogue\":" + catalogue.Json + ",\"number\":" +
                       std::to_string(number) + ",\"name\":" + JsonString(View(entry.Name)) +
                       ",\"ext\":" + JsonString(View(entry.Ext)) +
                       ",\"date\":" + (date.empty() ? "null" : '"' + date + '"') +
                       ",\"size\":" + std::to_string(entry.Size) + "}\n");
      break;
    }
  }
}

bool TrySplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == '"') {
      // Quoted: up to the quote that is not doubled, which a comma or the end must follow.
      for (++at;; ++at) {
        if (at == line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          break;
        }
      }
      ++at;
      if (at < line.size() && line[at] != ',') return false;
    } else {
      const std::size_t end = std::min(line.find(',', at), line.size());
      field.assign(line.substr(at, end - at));
      if (field.find('"') != std::string::npos) return false;  // a quote only encloses a field
      at = end;
    }
    fields.push_back(std::move(field));
    if (at == line.size()) return true;
    ++at;  // the comma
  }
}

namespace {

// The columns of find's CSV; dups and diff put one more before them.
const std::string_view kCsvColumns[] = {"catalogue", "number", "name", "ext", "date", "size"};
constexpr std::size_t kCsvColumnCount = std::size(kCsvColumns);

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// A record number as list shows it: decimal digits only, from 1 on.
bool TryNumber(std::string_view text, std::uint64_t& number) {
  return TryDecimalDigits(text, 18, number) && number >= 1;
}

// A date field as IsoDate writes it: yyyy-mm-dd, or empty.
bool IsIsoDateField(std::string_view text) {
  return text.empty() ||
         (text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
          IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2)));
}

TRecordLine ReadCsvLine(std::string_view line, std::vector<TNamedRecord>& records) {
  std::vector<std::string> fields;
  if (!TrySplitCsvLine(line, fields) || fields.size() < kCsvColumnCount ||
      fields.size() > kCsvColumnCount + 1) {
    return TRecordLine::Other;
  }
  const auto first = fields.begin() + static_cast<std::ptrdiff_t>(fields.size() - kCsvColumnCount);
  if (std::equal(std::begin(kCsvColumns), std::end(kCsvColumns), first)) return TRecordLine::Header;
  TNamedRecord record;
  if (!TryNumber(first[1], record.Number) || !IsIsoDateField(first[4]) || !IsDigits(first[5])) {
    return TRecordLine::Other;
  }
  record.Catalogue = std::move(first[0]);
  records.push_back(std::move(record));
  return TRecordLine::Record;
}

// Takes the digits at the end of `text` off it and tells how many there were.
std::size_t TakeDigitsAtEnd(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && IsDigits(text.substr(text.size() - 1 - count, 1))) ++count;
  text.remove_suffix(count);
  return count;
}

// Where the date of a listing line begins, after its name: the line ends with the date (as
// dd.mm.yyyy), blanks and the size in five columns with its unit ("   512  b", " 1.50 Kb").
// npos when the line does not end so. A name's last digits may be counted with the day's.
std::size_t ListedDateStart(std::string_view line) {
  constexpr std::size_t kSizeColumns = 5, kUnit = 3;
  if (line.size() < kSizeColumns + kUnit + 1) return std::string_view::npos;
  const std::string_view unit = line.substr(line.size() - kUnit);
  const std::string_view size = line.substr(line.size() - kUnit - kSizeColumns, kSizeColumns);
  const bool bytes = unit == "  b" && IsDigits(WithoutLeadingBlanks(size));
  const bool kilobytes = unit == " Kb" && size[2] == '.' && IsDigits(size.substr(3)) &&
                         IsDigits(WithoutLeadingBlanks(size.substr(0, 2)));
  std::string_view date = line.substr(0, line.size() - kUnit - kSizeColumns);
  if (!(bytes || kilobytes) || date.back() != ' ') return std::string_view::npos;
  // A date narrower than its 10 columns is padded with blanks.
  while (!date.empty() && date.back() == ' ') date.remove_suffix(1);
  for (const std::size_t least : {1, 2}) {  // the year, then the month
    if (TakeDigitsAtEnd(date) < least || date.empty() || date.back() != '.') {
      return std::string_view::npos;
    }
    date.remove_suffix(1);
  }
  return TakeDigitsAtEnd(date) < 2 ? std::string_view::npos : date.size();
}

// A text line is the catalogue's name, a colon and the listing line, whose number is right
// aligned and followed by ") ". Record names hold no colon, so there is one place to split it,
// unless a damaged name holds one: every place is told.
TRecordLine ReadTextLine(std::string_view line, std::vector<TNamedRecord>& records) {
  const std::size_t date = ListedDateStart(line);
  if (date == std::string_view::npos) return TRecordLine::Other;
  for (std::size_t colon = line.find(':'); colon < date; colon = line.find(':', colon + 1)) {
    const std::string_view listed = line.substr(colon + 1, date - colon - 1);
    const std::string_view number = WithoutLeadingBlanks(listed);
    const std::size_t end = number.find(") ");
    TNamedRecord record;
    // The name between the number and the date is never empty: it holds at least its dot.
    if (end == std::string_view::npos || end + 2 >= number.size() ||
        !TryNumber(number.substr(0, end), record.Number)) {
      continue;
    }
    record.Catalogue.assign(line.substr(0, colon));
    records.push_back(std::move(record));
  }
  return records.empty() ? TRecordLine::Other : TRecordLine::Record;
}

}  // namespace

TRecordLine ReadRecordLine(std::string_view line, std::vector<TNamedRecord>& records) {
  records.clear();
  // A CSV row ends with its size, a text line with its unit: no line is both.
  const TRecordLine csv = ReadCsvLine(line, records);
  return csv != TRecordLine::Other ? csv : ReadTextLine(line, records);
}
