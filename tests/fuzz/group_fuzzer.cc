// A zstd group's frame of arbitrary bytes behind a manifest that is sound
// for them: one carrier that carries the bytes, two files of the group whose
// sizes and the frame's window the first bytes choose. `zendrak check`
// decodes the files through the installer's own group reader: never a
// crash, never more bytes than declared, damage reported.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/fuzz/fuzz_target.h"
#include "tools/listing.h"
#include "tools/manifest_writer.h"
#include "tools/payload_check.h"
#include "tools/payload_writer.h"

namespace {

constexpr size_t ImageSize = 64;
constexpr size_t Chosen = 5;  // window, and the two files' sizes

ManifestRecord FileEntry(const std::vector<uint8_t>& b, int64_t offset, int64_t end,
                         uint64_t size) {
  ManifestRecord m;
  m.offset = static_cast<uint64_t>(offset);
  m.flags = ManifestModeGiven | ManifestDecodedKnown;
  m.mode = 0644;
  m.group = 0;
  m.headHash = Xxh64(b.data() + offset, static_cast<size_t>(end - offset));
  m.dataHash = Xxh64(nullptr, 0);
  m.decodedSize = size;
  m.decodedHash = Xxh64(nullptr, 0);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < Chosen) return 0;
  const int windowLog = ManifestMinWindowLog + data[0] % 14;
  const uint64_t first = ReadLe16(data + 1), second = ReadLe16(data + 3);
  const std::vector<uint8_t> frame(data + Chosen, data + size);

  ManifestPlan plan;
  plan.records.resize(3);
  plan.groups.resize(1);
  std::vector<uint8_t> image(ImageSize, 0xCC);
  image.resize(ImageSize + ManifestBlockSize(plan), 0);
  PayloadWriter p(image);
  // x 0, y 1, attr 7, an empty text; then the frame.
  std::vector<uint8_t> carrier(TextBodyFixedSize + 1 + frame.size(), 0);
  carrier[1] = 1;
  carrier[2] = 7;
  std::copy(frame.begin(), frame.end(), carrier.begin() + TextBodyFixedSize + 1);
  p.Raw('@', static_cast<int32_t>(carrier.size()), carrier);
  p.FileHead('F', 0, 0, "A", 0);
  p.FileHead('F', 0, 0, "B", 0);
  std::vector<uint8_t> b = p.Finish();

  const int64_t at = p.payloadStart;
  const int64_t fileA = at + RecordHeaderSize + static_cast<int64_t>(carrier.size());
  const int64_t fileB = fileA + RecordHeaderSize + FileBodyFixedSize + 1;
  const int64_t trailer = static_cast<int64_t>(b.size()) - PayloadTrailerSize;
  ManifestRecord& c = plan.records[0];
  c.offset = static_cast<uint64_t>(at);
  c.flags = ManifestCarrier;
  c.group = 0;
  c.headHash = Xxh64(b.data() + at, CarrierHeadLength);
  c.dataHash = Xxh64(frame.data(), frame.size());
  plan.records[1] = FileEntry(b, fileA, fileB, first);
  plan.records[2] = FileEntry(b, fileB, trailer, second);
  ManifestGroup& g = plan.groups[0];
  g.firstCarrier = 0;
  g.carrierCount = 1;
  g.firstFile = 1;
  g.fileCount = 2;
  g.level = 19;
  g.windowLog = static_cast<uint8_t>(windowLog);
  g.decodedSize = first + second;
  g.carriedSize = frame.size();
  std::vector<uint8_t> block =
      EncodeManifest(plan, static_cast<uint32_t>(at), ImageSize, Xxh64(b.data(), ImageSize));
  std::copy(block.begin(), block.end(), b.begin() + ImageSize);

  PayloadReport report = CheckPayload(b.data(), b.size());
  FormatListing("f", report);
  if (!report.sound) FormatNote("f", report.problem);
  return 0;
}
