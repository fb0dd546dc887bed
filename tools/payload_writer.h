#pragma once
// Appends records to a payload and closes it with the trailer. Used by the
// `build` command and by tests that need payloads of a particular shape.

#include <cstdint>
#include <string>
#include <vector>

#include "format/payload_format.h"

struct PayloadWriter {
  std::vector<uint8_t> bytes;  // the image first, then the records
  int64_t payloadStart = 0;
  int recordCount = 0;

  explicit PayloadWriter(std::vector<uint8_t> image = {});

  // Any record: header with `size` and `kind`, then `body` as it is.
  void Raw(uint8_t kind, int32_t size, const std::vector<uint8_t>& body);

  void ScreenImage(const std::vector<uint8_t>& compressed);
  // ShowText, SearchDir, ConfirmDir; `text` is CP437 bytes (cut at 255).
  void Text(RecordKind kind, uint8_t x, uint8_t y, uint8_t attr, const std::string& text);
  // With the zero byte that payloads carry behind attr (size 4), or without
  // (size 3); a default directory (CP437) goes behind the zero byte.
  void AskDir(uint8_t x, uint8_t y, uint8_t attr, bool withEmptyText = true,
              const std::string& defaultDir = "");
  void WaitKey();
  void ResumeMark();
  void ProbeFile(const std::string& name);
  void RunProgram(const std::string& command);
  // The header, time, date and name of a file record whose `size` bytes of
  // stream follow.
  void FileHead(uint8_t kind, uint16_t time, uint16_t date, const std::string& name, int32_t size);
  // FileAlways (any non-reserved kind) or FileIfMissing ('+').
  void File(uint8_t kind, uint16_t time, uint16_t date, const std::string& name,
            const std::vector<uint8_t>& compressed);

  // The whole installer file: image, records, trailer.
  std::vector<uint8_t> Finish() const;
  // As Finish, with a trailer of one's own (for damaged files in tests).
  std::vector<uint8_t> FinishWith(const PayloadTrailer& trailer) const;
};

// Writes `bytes` to `path` through a temporary file renamed into place;
// mode as given. Returns false (and leaves nothing behind) on failure, with
// the reason in `error`.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode,
                         std::string& error);
