#pragma once
// The files of a zstd group (docs/format.md): one frame, read from the
// group's carriers through the installer file, decoded a block at a time
// into the writer of the file being run. Each file's bytes are checked
// against the manifest's decodedHash before the writer's last block returns,
// so before the file gets its name; a key stops the decode between blocks.
// A file whose bytes the decoder has not reached yet is reached by decoding
// and dropping what lies before it (a FileIfMissing file that was kept); a
// file before it (a ConfirmDir's Space that jumped back), or another group,
// starts the group's frame again from its first carrier.
//
// The interface is narrow so that the decoding can move onto a thread of its
// own: in, the carriers' bytes through the archive reader; out, blocks of
// the current file.

#include "codec/lzss.h"

// At start-up, the manifest loaded: the decoder's memory reserved for the
// largest window the manifest's groups declare (nothing without groups).
// "Not enough memory" when it cannot be had.
void ReserveGroupDecoder();
void ReleaseGroupDecoder();
// Whether the current record (archive_reader's CurrentHead) is a file of a
// group.
bool InGroup();
// The current file record's bytes from its group, in blocks of at most 32
// KiB, into `writer`; the corrupt-file stop when they differ from the
// manifest or the group's data are damaged.
void DecodeGroupFile(WriteBlockProc writer);
