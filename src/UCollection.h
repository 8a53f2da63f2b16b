// The collection: the folders where a user's catalogues live and the catalogues they hold,
// which find, dups, summary and check read when no catalogue is named, and where scan puts a
// new catalogue under its disk's label.
//
// The first folder is $XDG_DATA_HOME/vestilon, or ~/.local/share/vestilon where XDG_DATA_HOME
// is unset, empty or not absolute (the XDG Base Directory rule: such a value is ignored). The
// folders of VESTILON_PATH, separated by colons, come after it, as locate searches the
// databases of LOCATE_PATH after its own. An empty element adds nothing (it would name the
// first folder again, which locate's empty element stands for); a relative one is refused, as
// XDG refuses relative folders: it would name another folder in every working directory. A
// folder named twice, under any spelling, is read once.
//
// A folder's catalogues are its entries, in the byte order of their names, that are regular
// files or links to them, but for the extensions (*.vxt), the scratch names of a replacement
// under way (temp.dat, tempN.dat), hidden names (.*) and editors' backups (*~). Links to
// nothing are kept, so that the command reading them names them as it fails to open them.
// Folders below are not entered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "UErrors.h"

struct TCollection {
  std::vector<std::string> Folders;     // the folders read, in order
  std::vector<std::string> Catalogues;  // each catalogue's path: folder/name
  // Each folder that could not be read, or element of VESTILON_PATH that names none, against
  // its name; the catalogues of the other folders are still there.
  std::vector<EInOutError> Failures;
};

// The collection's first folder, where scan puts new catalogues; raises EInOutError against
// HOME when neither XDG_DATA_HOME nor HOME names an absolute folder.
std::string CollectionFolder();

// Reads the folders and catalogues of the collection. The first folder is passed over quietly
// when it is not there and VESTILON_PATH names folders of its own: it is made by the first scan
// into the collection, and one who keeps catalogues elsewhere is not told of it at every run.
void ReadCollection(TCollection& collection);

// True when the folder's entry `name` is told for a catalogue, by its name alone.
bool IsCatalogueName(std::string_view name);

// The catalogue's file name for a disk's label: "LABEL.dat", the label made safe for a name
// (every '/' and control character, a leading '.' and a trailing '~' become '_'), cut to leave
// room for its extension's name, and never a scratch name ("temp" becomes "temp_"). Empty for
// an empty label.
std::string CatalogueNameForLabel(std::string_view label);

// The label of the disk scanned at `folder` until the disk's own are read: the base name of its
// real path ("/media/u/CARD" and "CARD/" give "CARD"); raises EInOutError against the folder
// when it cannot be resolved. Empty for the root.
std::string FolderLabel(std::string_view folder);

// Makes the collection's first folder, and the folders above it that are missing, with mode
// 0700, as XDG asks; an existing one keeps its mode. Returns it; raises EInOutError against the
// folder that could not be made.
std::string MakeCollectionFolder();
