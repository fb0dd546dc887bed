#pragma once
// An installer that carries a manifest (format/manifest_format.h) is
// checked against it while it runs: every record's bytes are hashed as they
// are read, and a record whose bytes differ from the manifest's checksum
// ends the run with "File " + installerPath + " is corrupt!" before anything
// of it takes effect. Without a manifest every call here does nothing.

#include <cstdint>

#include "format/manifest_format.h"
#include "format/record_listing.h"
#include "format/xxh64.h"

// At start-up, with the trailer read and sound: finds the manifest in front
// of payloadStart, reads it (the one allocation of the run besides the
// decoder's blocks) and checks it, the image in front of it and its
// agreement with the trailer. A damaged manifest is the corrupt-file stop.
void LoadManifest();
// At the start of a run, before the trailer is read: no manifest yet.
void ForgetManifest();
// The manifest of this run, or null for a plain installer.
const ManifestView* LoadedManifest();
// What a listing shows of the manifest: null for a plain installer; of a
// damaged one what was read before the damage.
const ListedManifest* FoundManifest();
// The permission bits the manifest gives the file record being run, or -1.
int RecordMode();
// One mark per directory of the manifest (which this run made), zeroed at
// start-up; part of the manifest's one allocation.
uint8_t* DirectoryMarks();

// Before a record's header is read, the file positioned at it.
void BeginRecordCheck();
// Every byte that ReadArchive reads goes through here.
void NoteRecordBytes(const uint8_t* data, uint32_t count);
// Before anything of the record takes effect, with `header` and `nextPos`
// known: for a file record behind its name, for every other kind before its
// body is read. Checks the record's place and its bytes in front of the
// stream (for kinds without a stream, the whole record, read ahead and the
// position put back) and starts the stream's checksum.
void CheckRecordHead();
// ArchiveReader: the stream's bytes, and its end, which is checked there,
// before the decoder hands on its last block.
void NoteStreamBytes(const uint8_t* data, uint32_t count);
void CheckStreamEnd();

// For every pass over the installer's bytes against the manifest (the
// pre-flight check too): `count` bytes from the installer file's position
// through `hash`, read through one fixed buffer, a file that ends first the
// corrupt-file stop; and whether `hash` differs from the manifest's
// `expected`. The benchmarks' unverified stub reads and compares nothing.
void HashFromFile(Xxh64State& hash, int64_t count);
bool HashDiffers(const Xxh64State& hash, uint64_t expected);
// The problems in the words of zendrak check, for the bytes [from, to).
const char* HeadMismatch(RecordKind kind, int64_t from, int64_t to);
const char* StreamMismatch(int64_t from, int64_t to);
// A record that ends at `end` where the manifest says `expected`.
const char* EndMismatch(int64_t end, int64_t expected);
