#pragma once
// Small builders for test payloads and time stamps.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "tools/manifest_writer.h"

// A stream of literals only: its decoded size is known without an encoder.
std::vector<uint8_t> LiteralStream(const std::string& plain);

// Seconds since the epoch of a local date and time.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// Bytes that do not compress: more compressed bytes than plain ones.
std::vector<uint8_t> Noise(size_t n, unsigned seed = 1);

// Every path under `dir` (recursively, not through links) whose name is
// that of an installer's temporary file.
std::vector<std::string> Leftovers(const std::string& dir);

// An installer of `image`, a manifest of `version` (format/manifest_format.h)
// for `plan`, whose record offsets count from the chain's start, and
// `chain`, the records; the trailer behind them.
std::vector<uint8_t> WithManifestOf(const std::vector<uint8_t>& image,
                                    const std::vector<uint8_t>& chain, int16_t recordCount,
                                    ManifestPlan plan, uint16_t version);

// A sound plain installer with a manifest put in front of its records:
// checksums of every record, and the directories and links of `items`; of
// its records only the modes and flags are taken, for the records of their
// indices (no mode for the others). Of version 2 every file record's
// decoded size and checksum too, as the tool gives them.
std::vector<uint8_t> WithManifest(const std::vector<uint8_t>& plain, const ManifestPlan& items = {},
                                  uint16_t version = ManifestVersion);

// An installer with a manifest whose records were changed afterwards, with
// the manifest made to agree again: every record's checksums taken from
// its bytes as they now are, and the manifest's own. A forged installer,
// sound to every checksum, for what a test put into its records or into
// the manifest's entries. Either version.
std::vector<uint8_t> Resealed(std::vector<uint8_t> installer);

// The manifest's entry of record `index`, in `installer`'s bytes, either
// version (ManifestRecordSize or ManifestV1RecordSize bytes), to forge.
uint8_t* ManifestEntryBytes(std::vector<uint8_t>& installer, uint32_t index);
