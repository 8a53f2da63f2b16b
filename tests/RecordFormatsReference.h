// The CSV and JSON lines of records as the program first wrote them, string by string and
// through snprintf: slow, plain to read, and the measure that the fast writer's bytes are held
// against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "UCharset.h"
#include "URecordFormats.h"
#include "URecordRules.h"

namespace reference {

inline std::string PlainIsoDate(const TFileDate& date) {
  if (!IsCalendarDate(date)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{date.Year}, unsigned{date.Month},
                unsigned{date.Day});
  return text;
}

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles each quote inside:
// a,b"c becomes "a,b""c".
inline std::string PlainCsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

inline std::string PlainJsonStringOfUtf8(std::string_view utf8) {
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
      // The loop's own step passes the third byte.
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

inline std::string PlainJsonString(std::string_view cp1251) {
  return PlainJsonStringOfUtf8(Utf8FromCp1251(cp1251));
}

// The record's line as the writer's Out would get it: the catalogue's part spelt as given, the
// rest put as text.
inline void PlainWriteRecordAsData(TRecordWriter& writer, std::string_view catalogue,
                                   std::uint64_t number, const TFileEntry& entry) {
  TTextOut& out = writer.Out;
  if (writer.Format == TFormat::Csv) {
    // CSV puts only the lead's value here, as a first column; its name appears in JSON alone.
    if (writer.Lead != nullptr) PutText(out, PlainCsvField(writer.LeadValue) + ",");
    PutSpeltText(out, PlainCsvField(catalogue));
    PutText(out, ',' + std::to_string(number) + ',' + PlainCsvField(View(entry.Name)) + ',' +
                     PlainCsvField(View(entry.Ext)) + ',' + PlainIsoDate(entry.Created) + ',' +
                     std::to_string(entry.Size) + "\n");
    return;
  }
  const std::string date = PlainIsoDate(entry.Created);
  std::string lead;
  if (writer.Lead != nullptr) {
    // A numeric lead value goes in bare, without quotes or escaping, so it must already be a valid
    // JSON number.
    lead = PlainJsonString(writer.Lead) + ':' +
           (writer.LeadIsNumber ? writer.LeadValue : PlainJsonString(writer.LeadValue)) + ',';
  }
  // The catalogue is a file name and has its own conversion to UTF-8, while the name and extension
  // are converted from Windows-1251.
  PutText(out, "{" + lead + "\"catalogue\":" + PlainJsonStringOfUtf8(Utf8FromFileName(catalogue)) +
                   ",\"number\":" + std::to_string(number) +
                   ",\"name\":" + PlainJsonString(View(entry.Name)) +
                   ",\"ext\":" + PlainJsonString(View(entry.Ext)) +
                   ",\"date\":" + (date.empty() ? "null" : '"' + date + '"') +
                   ",\"size\":" + std::to_string(entry.Size) + "}\n");
}

}  // namespace reference
