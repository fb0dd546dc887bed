#pragma once
// The directories and symbolic links of a manifest, made at their places in
// the chain, in the target directory (or, extracting, below the directory
// of --extract), as file names are put there; and the directories' own bits
// and stamps once the chain has run, when nothing is written into them any
// more. A directory or link that cannot be made ends the run with
// "ERROR! Can't write file " + its path. Without a manifest, and in the
// walks that only read, nothing here makes anything.

#include <cstdint>

#include "format/record_listing.h"

// Before the record of index `point` runs; with the record count, after the
// last. Directories first, then links, each in the manifest's order.
void MakeTreeItems(uint32_t point);
// Every directory this run made gets its bits and stamp, the deepest first.
void FinishTreeDirectories();

// The items made at `point`, in the order MakeTreeItems makes them, for
// the walks that list them.
void ForTreeItemsAt(uint32_t point, void (*each)(const ListedTreeItem& item));
