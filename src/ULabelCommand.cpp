#include "ULabelCommand.h"

#include <fcntl.h>

#include <cerrno>

#include "UCatalogue.h"
#include "UCharset.h"
#include "UExtension.h"
#include "UExtensionStep.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "URecordFormats.h"

namespace {

// Where the user's texts are bounded: a header holds them all, with room for the rest.
constexpr std::size_t kMaxUserText = kMaxHeaderLength / 4;

// The header of the extension beside `catalogue`; false where there is none. Raises
// kErrBadExtension against the extension where it cannot be read.
bool ReadHeaderBeside(const TPath& catalogue, TExtensionHeader& header) {
  const TPath path = ExtensionPath(catalogue);
  TFdGuard fd(TryOpenFile(path, O_RDONLY | O_CLOEXEC));
  if (fd.Fd < 0) {
    if (errno == ENOENT) return false;
    RaiseOsErrorFor(path.Os);
  }
  TExtensionReader reader;
  OpenExtension(reader, fd.Fd, path.Os);
  header = reader.Header;
  return true;
}

bool Changes(const TArguments& arguments) {
  return arguments.Place != nullptr || arguments.Note != nullptr || !arguments.Tags.empty() ||
         !arguments.Untags.empty();
}

// The facts as the options change them: --note and --place replace, --tag adds, --untag
// removes, in that order.
void ApplyOptions(const TArguments& arguments, TUserFacts& facts) {
  if (arguments.Note != nullptr) facts.Note = Utf8FromArgument(arguments.Note);
  if (arguments.Place != nullptr) facts.Place = Utf8FromArgument(arguments.Place);
  for (const char* tag : arguments.Tags) AddTag(facts, Utf8FromArgument(tag));
  for (const char* tag : arguments.Untags) RemoveTag(facts, Utf8FromArgument(tag));
}

// A tag is a word: something, and no blank nor control byte in it, so that a list of them reads.
bool IsTagWord(const char* tag) {
  if (*tag == '\0') return false;
  for (const char* at = tag; *at != '\0'; ++at) {
    if (static_cast<unsigned char>(*at) <= ' ' || *at == 0x7F || *at == ',') return false;
  }
  return true;
}

// Says the usage error of a value label refuses; 0 when every value is sound.
int RefusedValue(const TContext& context, const TArguments& arguments) {
  for (const auto& tags : {arguments.Tags, arguments.Untags}) {
    for (const char* tag : tags) {
      if (!IsTagWord(tag)) {
        return SayUsageError(context.Program,
                             Message("the tag '%s' is not a word: no blank nor comma in it", {tag}),
                             context.HelpName);
      }
    }
  }
  for (const char* text : {arguments.Note, arguments.Place}) {
    if (text != nullptr && std::string_view(text).size() > kMaxUserText) {
      return SayUsageError(context.Program, Translated("the text is too long"), context.HelpName);
    }
  }
  return 0;
}

// Under the catalogue's lock: its extension made anew with the facts changed, the catalogue's
// bytes as they are. With none beside it, one of no entries is made, bound to the catalogue.
void ChangeLabel(const TPath& name, const TArguments& arguments) {
  TCatalogue handle;
  OpenCatalogueToChange(handle, name);
  LockForWriting(handle);
  TExtensionHeader fresh;
  if (!ReadHeaderBeside(name, fresh)) {
    fresh = TExtensionHeader();
    fresh.Charset = FileNameCharset();
  }
  ApplyOptions(arguments, fresh.User);
  std::size_t length = EncodeExtensionHeader(fresh).size();
  if (length > kMaxHeaderLength) throw FileError(OsError(EOVERFLOW), ExtensionPath(name).Os);
  TExtensionStep step;
  BeginLabelStep(step, name, handle.Fd, handle.Count, fresh);
  CommitExtensionStep(step, handle.Fd, handle.Count * kRecordSize);
  // Only read: nothing of the catalogue can be lost, so a failed close, which releases the
  // lock, has nothing to say once the extension is in place.
  handle.Locked = false;
  UnlockFile(handle.Fd);
  const int fd = handle.Fd;
  handle.Fd = -1;
  TryCloseFile(fd);
  EndExtensionStep(step, TStepFailure::Raise);
}

void WriteLabel(TTextOut& out, const TArguments& arguments, const TUserFacts& facts) {
  if (arguments.Format == TFormat::Json) {
    PutText(out, "{\"catalogue\":" + ShownName(arguments.Operands[0]).Json + UserFactsJson(facts) +
                     "}\n");
    return;
  }
  WriteUserFactsText(out, facts, "", true);
}

}  // namespace

int RunLabel(const TContext& context, const TArguments& arguments) {
  if (const int status = RefusedValue(context, arguments)) return status;
  const std::string_view name = arguments.Operands[0];
  const TPath path = ArgumentPath(name);
  if (Changes(arguments)) {
    return Reported(context, name, [&] { ChangeLabel(path, arguments); }) ? 0 : 1;
  }
  TExtensionHeader header;
  // JSON is UTF-8 whatever the locale; text is in the locale's character set.
  TTextOut out = StandardOutput(arguments.Format != TFormat::Json);
  const bool ok = Reported(context, name, [&] {
    TCatalogue handle;
    OpenCatalogueToRead(handle, path);  // a catalogue, not an image, is labelled
    ReadHeaderBeside(path, header);
    WriteLabel(out, arguments, header.User);
  });
  return ok && Flushed(context, out) ? 0 : 1;
}

void WriteUserFactsText(TTextOut& out, const TUserFacts& facts, const std::string& indent,
                        bool sayNone) {
  const auto line = [&](const char* what, const std::string& utf8) {
    if (utf8.empty() && !sayNone) return;
    PutText(out, indent + MessageIn1251(what) + ": ");
    utf8.empty() ? PutText(out, MessageIn1251("(none)")) : PutUtf8Text(out, utf8);
    PutText(out, "\n");
  };
  line(Marked("note"), facts.Note);
  line(Marked("place"), facts.Place);
  std::string tags;
  for (const std::string& tag : facts.Tags) tags += (tags.empty() ? "" : ", ") + tag;
  line(Marked("tags"), tags);
}

std::string UserFactsJson(const TUserFacts& facts) {
  const auto text = [](const std::string& utf8) {
    return utf8.empty() ? std::string("null") : JsonUtf8(utf8);
  };
  std::string tags;
  for (const std::string& tag : facts.Tags) tags += (tags.empty() ? "" : ",") + JsonUtf8(tag);
  return ",\"note\":" + text(facts.Note) + ",\"place\":" + text(facts.Place) + ",\"tags\":[" +
         tags + "]";
}
