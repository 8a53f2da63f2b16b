#include "URecordFormats.h"

#include <cstdio>

#include "UCharset.h"
#include "URec.h"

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
