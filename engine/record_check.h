#pragma once
// An installer that carries a manifest (format/manifest_format.h) is
// checked against it while it runs: every record against its entry before
// anything of it takes effect, its stream as it is read, a file's data as
// they are decoded, and a record that differs ends the run with
// "File " + installerPath + " is corrupt!".
// Without a manifest every call here does nothing.

#include <cstdint>

#include "format/installer_reader.h"
#include "format/manifest_format.h"
#include "format/xxh64.h"

// Only the benchmarks' copy of the stub (zendrak-stub-unverified) is built
// without the checksums, to tell what they cost from what the rest of the
// manifest does: it hashes nothing and compares nothing, and runs the same
// otherwise.
#ifdef ZENDRAK_BENCH_UNVERIFIED
constexpr bool VerifiesChecksums = false;
#else
constexpr bool VerifiesChecksums = true;
#endif

// At start-up, with the trailer read and sound: finds the manifest in front
// of payloadStart, reads it (the one allocation of the run besides the
// decoder's blocks) and checks it, the image in front of it and its
// agreement with the trailer. A damaged manifest is the corrupt-file stop.
void LoadManifest();
// At the start of a run, before the trailer is read: no manifest yet.
void ForgetManifest();
// The manifest of this run, or null for a plain installer.
const ManifestView* LoadedManifest();
// The permission bits the manifest gives the file record being run, or -1.
int RecordMode();
// The size as installed that the manifest gives the file record being run;
// false when it gives none.
bool RecordDecodedSize(uint64_t& size);
// One mark per directory of the manifest (which this run made), zeroed at
// start-up; part of the manifest's one allocation.
uint8_t* DirectoryMarks();
// As many more: which an earlier run of this installer made, as its install
// log says (engine/install_record.h).
uint8_t* EarlierDirectoryMarks();

// The current record (archive_reader's CurrentHead) against its entry,
// before anything of it takes effect: its place, its end and its head's
// checksum (for kinds without a stream, the whole record, read ahead);
// then its stream's checksum begins.
void CheckRecordHead();
// The decoder's input: the stream's bytes, and its end, which is checked
// there, before the decoder hands on its last block.
void NoteStreamBytes(const uint8_t* data, uint32_t count);
void CheckStreamEnd();
// The decoder's output of a file record whose entry gives its decoded size
// and checksum (ManifestDecodedKnown), written or only counted; and its
// end, checked after the stream's, before the file gets its name: a file
// that is not the one built is the corrupt-file stop, the file it would
// replace kept. A run that writes stops as soon as the data run past the
// size.
void NoteDecodedBytes(const uint8_t* data, uint32_t count);
void CheckDecodedEnd();

// For every pass over the installer's bytes against the manifest (the
// pre-flight check too): bytes [from, to) of `source` into `hash`, through
// one fixed buffer; a read that fails is the corrupt-file stop.
void HashFromArchive(const ByteSource& source, int64_t from, int64_t to, Xxh64State& hash);
// The head of `head`, read through `source`, against its entry.
void CheckHeadHash(const ByteSource& source, const RecordHead& head);
