#include "UCommandOutput.h"

#include <string>
#include <utility>

#include "UCharset.h"
#include "URecordFilter.h"

std::string Reason(const EInOutError& error) {
  return error.Errno != 0 ? std::strerror(error.Errno) : error.what();
}

void SayFailure(const TContext& context, std::string_view name, const std::string& reason) {
  SayError(context.Program, std::string(name) + ": " + reason);
}

TTextOut StandardOutput(bool converted) {
  TTextOut out;
  out.Fd = 1;
  out.IsConsole = converted;
  return out;
}

bool Flushed(const TContext& context, TTextOut& out) {
  return Reported(context, Translated("standard output"), [&] { FlushText(out); });
}

TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue) {
  TRecordWriter writer;
  writer.Format = arguments.Format;
  writer.WithCatalogue = withCatalogue;
  // JSON is UTF-8 whatever the locale; text and CSV are in the locale's character set.
  writer.Out = StandardOutput(arguments.Format != TFormat::Json);
  writer.Long = arguments.Long;
  return writer;
}

void ChooseExtensionColumns(TRecordWriter& writer, const std::vector<std::string_view>& names,
                            std::size_t first) {
  if (writer.Format != TFormat::Csv) return;
  for (std::size_t i = first; i < names.size() && !writer.ExtensionColumns; ++i) {
    writer.ExtensionColumns = HasExtensionBeside(ArgumentPath(names[i]));
  }
}

void BeginCatalogueFiles(TRecordWriter& writer, const TCatalogue& handle,
                         const TExtensionBeside& beside) {
  writer.NumberWidth = ListedNumberWidth(handle.Count);
  writer.NamesCharset = beside.Present ? beside.Reader.Header.Charset : std::string();
  writer.Roots.clear();
  const TExtensionHeader& header = beside.Reader.Header;
  if (beside.Present && !header.Roots.empty()) {
    writer.Roots.push_back(Utf8FromCharset(header.Charset, header.Root));
    for (const std::string& root : header.Roots) {
      writer.Roots.push_back(Utf8FromCharset(header.Charset, root));
    }
  }
}

int RefuseToReplace(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the file exists; --force replaces it"));
  return 1;
}

int RefuseSameFile(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the text file is the catalogue itself"));
  return 1;
}

// Reads the pattern into the filter; false, with the usage error said, when it is not valid in
// the locale's character set.
bool ReadPattern(const TContext& context, std::string_view text, TRecordFilter& filter) {
  std::string pattern;
  const TConversion conversion = ConvertFromConsole(text, pattern);
  if (conversion == TConversion::Invalid) {
    SayUsageError(context.Program,
                  Message("the pattern '%s' is not valid in the locale's character set", {text}),
                  context.HelpName);
    return false;
  }
  // Its "?" must not stand for the character Windows-1251 lacks, which no record has.
  SetPattern(filter, std::move(pattern), conversion == TConversion::Lacking);
  // A whole name may hold any character: it is matched in Unicode, read as names are read.
  std::u32string codes;
  CodePointsFromNames(FileNameCharset(), text, codes);
  SetWholeNamePattern(filter, std::move(codes));
  return true;
}

bool ReadPathPattern(const TContext& context, std::string_view text, TRecordFilter& filter) {
  std::string cp1251;
  if (ConvertFromConsole(text, cp1251) == TConversion::Invalid) {
    SayUsageError(context.Program,
                  Message("the pattern '%s' is not valid in the locale's character set", {text}),
                  context.HelpName);
    return false;
  }
  std::u32string codes;
  CodePointsFromNames(FileNameCharset(), text, codes);
  SetPathPattern(filter, std::move(codes));
  return true;
}
