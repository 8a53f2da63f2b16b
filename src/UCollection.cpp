/*
 * Finds the catalogue files of the user's collection and works out the names and folder that new
 * ones take. ReadCollection reads the default folder first, then those of VESTILON_PATH, and puts
 * what fails into the collection's Failures beside the folders and catalogues it found. Naming
 * runs the other way: FolderLabel gives a label, CatalogueNameForLabel turns it into a file name,
 * and MakeCollectionFolder creates the default folder. Reading and naming share the tests for
 * scratch names and suffixes, so a made name is one that a later reading accepts.
 */
#include "UCollection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "UMessages.h"

namespace {

constexpr std::string_view kCatalogueSuffix = ".dat";
constexpr std::string_view kExtensionSuffix = ".vxt";
// A label leaves room in a name of NAME_MAX bytes for ".dat" and the extension's ".vxt".
constexpr std::size_t kLabelMost = NAME_MAX - kCatalogueSuffix.size() - kExtensionSuffix.size();

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The scratch names a replacement takes in the target's folder: temp.dat, temp1.dat, ...
bool IsScratchName(std::string_view name) {
  // The front holds no dot, so it cannot overlap the suffix and the length below cannot wrap. No
  // digits at all also passes, which is how temp.dat matches.
  constexpr std::string_view kFront = "temp";
  if (name.substr(0, kFront.size()) != kFront || !EndsWith(name, kCatalogueSuffix)) return false;
  const std::string_view digits =
      name.substr(kFront.size(), name.size() - kFront.size() - kCatalogueSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder without the slashes that end it, but for the root.
std::string WithoutEndSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string InFolder(const std::string& folder, std::string_view name) {
  return (folder == "/" ? folder : folder + '/') + std::string(name);
}

EInOutError Refusal(std::string_view name, const std::string& reason) {
  return FileError(EInOutError(kErrInvalidFilename, reason), name);
}

struct TDirCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

// Adds the catalogues of `folder` to the collection, unless it is one read already; true when
// it could be opened. A listing that fails part way keeps the names listed before.
bool ReadFolder(TCollection& collection, const std::string& folder,
                std::vector<std::pair<dev_t, ino_t>>& seen, int& err) {
  const std::unique_ptr<DIR, TDirCloser> stream(::opendir(folder.c_str()));
  if (stream == nullptr) {
    err = errno;
    return false;
  }
  // The descriptor belongs to the stream and is closed with it. Identifying the folder through it,
  // not by path, ties the check to the very folder being listed.
  const int fd = ::dirfd(stream.get());
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    err = errno;
    return false;
  }
  // Device and inode tell one folder reached by two spellings or through a link, so its catalogues
  // are not listed twice. Such a repeat still counts as success.
  const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return true;
  seen.push_back(id);
  collection.Folders.push_back(folder);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, and
    // fstatat may have set it in the previous round.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (!IsCatalogueName(name)) continue;
    // Links are followed; one that cannot be stated is kept, for its reader to name it.
    if (::fstatat(fd, entry->d_name, &status, 0) == 0 && !S_ISREG(status.st_mode)) continue;
    names.emplace_back(name);
  }
  if (errno != 0) {
    collection.Failures.push_back(FileError(OsError(errno), folder));
  }
  // readdir gives no useful order. Sorting is by bytes within one folder, so the order of the
  // folders themselves still stands.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) collection.Catalogues.push_back(InFolder(folder, name));
  return true;
}

// The absolute folders of VESTILON_PATH in order; each relative element is a failure.
std::vector<std::string> PathFolders(TCollection& collection) {
  std::vector<std::string> folders;
  const char* value = std::getenv("VESTILON_PATH");
  if (value == nullptr) return folders;
  std::string_view rest = value;
  while (true) {
    // "/a::b:/c/" gives /a and /c: the empty element is passed over silently and b becomes a
    // failure.
    const std::size_t colon = rest.find(':');
    const std::string_view element = rest.substr(0, colon);
    if (!element.empty() && element[0] == '/') {
      folders.push_back(WithoutEndSlashes(std::string(element)));
    } else if (!element.empty()) {
      collection.Failures.push_back(
          Refusal("VESTILON_PATH", Message("'%s' is not an absolute folder", {element})));
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace

std::string CollectionFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, and HOME is tried next.
  if (data != nullptr && data[0] == '/') return InFolder(WithoutEndSlashes(data), "vestilon");
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    throw Refusal("HOME", Translated("no absolute folder, nor in XDG_DATA_HOME, for the "
                                     "collection"));
  }
  return InFolder(WithoutEndSlashes(home), ".local/share/vestilon");
}

void ReadCollection(TCollection& collection) {
  const std::vector<std::string> given = PathFolders(collection);
  std::vector<std::pair<dev_t, ino_t>> seen;
  int err = 0;
  std::string first;
  try {
    first = CollectionFolder();
  } catch (const EInOutError& error) {
    // Without a default folder the search goes on if VESTILON_PATH gave one. The failure goes to
    // the front because PathFolders has already added its own.
    if (given.empty()) collection.Failures.insert(collection.Failures.begin(), error);
  }
  // A default folder that does not exist is passed over when VESTILON_PATH names others; any other
  // error is reported in either case.
  if (!first.empty() && !ReadFolder(collection, first, seen, err) &&
      (err != ENOENT || given.empty())) {
    collection.Failures.insert(collection.Failures.begin(), FileError(OsError(err), first));
  }
  for (const std::string& folder : given) {
    if (!ReadFolder(collection, folder, seen, err)) {
      collection.Failures.push_back(FileError(OsError(err), folder));
    }
  }
}

bool IsCatalogueName(std::string_view name) {
  return !name.empty() && name[0] != '.' && name.back() != '~' &&
         !EndsWith(name, kExtensionSuffix) && !IsScratchName(name);
}

std::string CatalogueNameForLabel(std::string_view label) {
  std::string name(label.substr(0, kLabelMost));
  // A cut keeps whole UTF-8 characters: no continuation byte left without its lead.
  if (label.size() > kLabelMost) {
    // A label of 200 two-byte letters is cut at 247 bytes, after 123 letters and a lone lead byte;
    // that byte is dropped, leaving 246. A multi-byte character that ends exactly at the cut is
    // dropped too.
    std::size_t end = name.size();
    while (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(name[end - 1]) >= 0xC0) --end;
    if (end > 0) name.resize(end);
  }
  for (char& c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/') c = '_';
  }
  // An empty label stays empty, with no suffix, so the caller can tell that there is no name;
  // FolderLabel gives one for the root.
  if (name.empty()) return name;
  if (name[0] == '.') name[0] = '_';
  if (name.back() == '~') name.back() = '_';
  name += kCatalogueSuffix;
  // The label "temp1" becomes temp1_.dat, since IsCatalogueName would pass over temp1.dat.
  if (IsScratchName(name)) name.insert(name.size() - kCatalogueSuffix.size(), "_");
  return name;
}

std::string FolderLabel(std::string_view folder) {
  const std::string given(folder);
  // Resolving first gives "." or a link the name of the real folder, and removes any end slash
  // that would leave the last part empty. realpath allocates the buffer, hence free.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(given.c_str(), nullptr),
                                                         &std::free);
  if (real == nullptr) RaiseOsErrorFor(folder);
  const std::string_view path = real.get();
  return std::string(path.substr(path.rfind('/') + 1));
}

std::string MakeCollectionFolder() {
  std::string folder = CollectionFolder();
  // Each folder from the top down: mkdir says EEXIST for one there, which keeps its mode.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) RaiseOsErrorFor(part);
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) RaiseOsErrorFor(folder);
  // mkdir says EEXIST for a plain file as well, so only this check shows that the path is a
  // folder.
  if (!S_ISDIR(status.st_mode)) throw FileError(OsError(ENOTDIR), folder);
  return folder;
}
