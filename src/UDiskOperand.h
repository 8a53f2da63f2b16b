// A disk given where a catalogue could be (diff's NEW): a folder, a disk image or an archive
// that scan reads, or a block device, told from a catalogue and read as scan would read it into
// a new catalogue, but into memory: nothing is written, nothing locked.
#pragma once

#include <vector>

#include "UFileSystem.h"
#include "UScan.h"

enum class TOperandKind { Catalogue, Disk, Neither };
// What the operand `name` is. A folder and a block device are disks; a regular file is a disk
// when it begins as an image or an archive does, where no catalogue can (ContentOfFile), a
// catalogue when it may begin one, else neither. Anything else, and a name that does not
// exist, is taken for a catalogue, whose reading says what is wrong with it. Raises when the
// file cannot be looked at or read.
TOperandKind KindOfOperand(const TPath& name);

// Walks the disk as scan does for a new catalogue of it, the folders below included, with the
// options set in `scan`; `extension` is held, not written, when `withExtension`. The catalogue
// `catalogue` and its extension are not recorded where they lie on the disk, as a rescan of it
// leaves them out. `files` gets every file in the walk's order, each with its record and its
// entry as they would be stored (the entries are not left in `extension`). What cannot be read below is named and counted in
// scan.Unread; raises when the disk itself cannot be read.
void ReadDisk(TScan& scan, const TPath& disk, const TPath& catalogue, bool withExtension,
              TScanExtension& extension, std::vector<TRescanFile>& files);
