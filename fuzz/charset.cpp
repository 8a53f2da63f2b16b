// The UTF-8 encoder held against iconv on arbitrary bytes: the bytes as Windows-1251 text, and
// the bytes as code points, three at a time.
#include <iconv.h>

#include <string>

#include "FuzzSupport.h"
#include "UCharset.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// `text` converted by `converter`; false when iconv refuses some of it.
bool Iconv(iconv_t converter, std::string_view text, std::string& result) {
  REQUIRE(converter != kNoConverter);
  result.assign(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  char* out = result.data();
  std::size_t in_left = text.size(), out_left = result.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const bool whole =
      iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
  result.resize(result.size() - out_left);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const iconv_t from_cp1251 = iconv_open("UTF-8", "CP1251");
  static const iconv_t from_utf32 = iconv_open("UTF-8", "UTF-32LE");
  const std::string_view text = AsText(data, size);

  // Windows-1251 leaves 0x98 undefined, which the encoder spells "?" and iconv refuses.
  std::string defined(text);
  for (char& c : defined) c = c == '\x98' ? '?' : c;
  std::string expected;
  REQUIRE(Iconv(from_cp1251, defined, expected));
  const std::string utf8 = Utf8FromCp1251(text);
  REQUIRE(utf8 == expected);
  std::string back;
  REQUIRE(Cp1251FromUtf8(utf8, back) == TConversion::Exact && back == defined);

  // Code points of every length, each from three bytes, surrogates (no characters) left out.
  std::string encoded;
  std::string utf32;
  for (std::size_t at = 0; at + 3 <= size; at += 3) {
    const char32_t code =
        (static_cast<char32_t>(data[at]) << 16 | data[at + 1] << 8 | data[at + 2]) % 0x110000;
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    AppendUtf8(encoded, code);
    for (int shift = 0; shift < 32; shift += 8) utf32 += static_cast<char>(code >> shift & 0xFF);
  }
  REQUIRE(Iconv(from_utf32, utf32, expected));
  REQUIRE(encoded == expected);
  return 0;
}
