// The manifest parser on arbitrary bytes: never a read outside the input,
// and a manifest it accepts can be walked entry by entry within its body.
// The input is a 2-byte record count, a 2-byte gap from payloadStart to the
// trailer, then everything in front of payloadStart. The checksum is made
// to match before a second parse, so that the checks behind it are reached.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

void Parse(const std::vector<uint8_t>& front, const PayloadTrailer& trailer,
           int64_t trailerOffset) {
  if (front.size() < ManifestFooterSize) return;
  const uint8_t* footerBytes = front.data() + front.size() - ManifestFooterSize;
  ManifestFooter footer;
  if (DecodeManifestFooter(footerBytes, footer) == FooterState::Absent) return;
  int64_t start = ManifestBodyStart(footer, trailer.payloadStart);
  if (start < 0) return;
  ManifestView v;
  if (ParseManifest(front.data() + start, footerBytes, footer, trailer, trailerOffset, v) !=
      ManifestError::None)
    return;
  const uint8_t* end = front.data() + start + footer.bodySize;
  unsigned sum = 0;
  for (uint32_t i = 0; i < v.header.recordCount; ++i) sum += ManifestRecordAt(v, i).mode;
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(v, i);
    if (d.point > v.header.recordCount || d.name + d.nameLength > end) std::abort();
    for (uint16_t k = 0; k < d.nameLength; ++k) sum += d.name[k];
  }
  for (uint32_t i = 0; i < v.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(v, i);
    if (l.name + l.nameLength > end || l.target + l.targetLength > end) std::abort();
    for (uint16_t k = 0; k < l.targetLength; ++k) sum += l.target[k];
  }
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  PayloadTrailer trailer;
  trailer.recordCount = static_cast<int16_t>(ReadLe16(data));
  int64_t gap = ReadLe16(data + 2);
  // An exact copy, so that a read past the end is a read past the buffer.
  std::vector<uint8_t> front(data + 4, data + size);
  trailer.payloadStart = static_cast<int32_t>(front.size());
  trailer.checkValue = TrailerCheckValue(trailer.payloadStart, trailer.recordCount);
  int64_t trailerOffset = trailer.payloadStart + gap;
  Parse(front, trailer, trailerOffset);

  if (front.size() < ManifestFooterSize) return 0;
  uint8_t* footerBytes = front.data() + front.size() - ManifestFooterSize;
  ManifestFooter footer;
  if (DecodeManifestFooter(footerBytes, footer) == FooterState::Absent) return 0;
  int64_t start = ManifestBodyStart(footer, trailer.payloadStart);
  if (start < 0) return 0;
  Xxh64State s;
  Xxh64Begin(s);
  Xxh64Add(s, front.data() + start, footer.bodySize);
  Xxh64Add(s, footerBytes, ManifestFooterCoveredSize);
  WriteLe64(footerBytes + 16, Xxh64Digest(s));
  Parse(front, trailer, trailerOffset);
  return 0;
}
