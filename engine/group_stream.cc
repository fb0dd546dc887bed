/*
 * Feeds the current file's bytes from its zstd group to a writer. One reader is shared by all
 * calls and keeps its place, so a group's files taken in order need not start the frame again.
 * ReserveGroupDecoder runs once the manifest is loaded, then InGroup decides per record whether
 * DecodeGroupFile applies.
 */
#include "engine/group_stream.h"

#include "codec/zstd_decoder.h"
#include "console/text_console.h"
#include "engine/archive_reader.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "format/group_reader.h"

namespace {

// Output blocks: a key is looked for before each, tens of microseconds apart.
constexpr uint16_t GroupBlockSize = 32 * 1024;
uint8_t block[GroupBlockSize];

GroupReader reader;

// The carriers read through the archive, a key looked for before each read.
bool ReadArchiveWatching(void* context, int64_t pos, uint8_t* out, uint32_t count) {
  if (KeyWaiting()) AbortInstall();
  return archiveSource.readAt(context, pos, out, count);
}

const char* WhyArchiveFailed(void* context) { return archiveSource.whyFailed(context); }

}  // namespace

void ReserveGroupDecoder() {
  ForgetGroup(reader);
  const ManifestView* v = LoadedManifest();
  int windowLog = v ? LargestGroupWindowLog(*v) : 0;
  if (windowLog > 0 && !ZstdReserve(reader.decoder, windowLog)) StopWith("Not enough memory");
}

void ReleaseGroupDecoder() {
  ForgetGroup(reader);
  ZstdRelease(reader.decoder);
}

bool InGroup() {
  const ManifestView* v = LoadedManifest();
  return v && ManifestRecordAt(*v, CurrentHead().index).group != ManifestNoGroup;
}

// The manifest is used without a null test: call this only where InGroup gave true.
void DecodeGroupFile(WriteBlockProc writer) {
  const ByteSource source = {ReadArchiveWatching, WhyArchiveFailed, archiveSource.context};
  BeginGroupFile(reader, source, *LoadedManifest(), installer.payloadEnd, CurrentHead().index,
                 VerifiesChecksums);
  for (;;) {
    if (KeyWaiting()) AbortInstall();
    size_t made = 0;
    Problem problem;
    switch (ReadGroupFile(reader, block, GroupBlockSize, made, problem)) {
      // Bytes before this file were passed over; going round again keeps a long skip open to a
      // key.
      case GroupStep::Dropped:
        continue;
      case GroupStep::Block: {
        uint16_t written = 0;
        // At most 32768 bytes, so the count fits 16 bits. `written` is not looked at: the writer
        // itself must stop on failure, as FileWriter does.
        writer(block, static_cast<uint16_t>(made), written);
        continue;
      }
      case GroupStep::FileEnd:
        // The record's own stream is empty.
        CheckStreamEnd();
        return;
      case GroupStep::Damaged:
        if (problem.index == CurrentHead().index) problem.header = installer.header;
        ReportCorrupt(problem);
    }
  }
}
