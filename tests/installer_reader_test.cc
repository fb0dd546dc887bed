// The format's reader on positions past 2 GiB: a record that ends beyond
// the plain format's signed 32-bit positions is refused unless a manifest
// of version 2 holds the positions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "format/installer_reader.h"
#include "format/payload_format.h"

namespace {

// A file of 4 GiB whose only bytes are a ShowText's header at `At`.
constexpr int64_t At = INT32_MAX - 100;
constexpr int32_t BodySize = 200;

bool ReadShowText(void*, int64_t pos, uint8_t* out, uint32_t count) {
  uint8_t header[RecordHeaderSize];
  RecordHeader h;
  std::memcpy(h.magic, RecordMagic, sizeof h.magic);
  h.size = BodySize;
  h.kind = static_cast<uint8_t>('@');
  EncodeHeader(h, header);
  for (uint32_t i = 0; i < count; ++i) {
    int64_t p = pos + i - At;
    out[i] = p >= 0 && p < RecordHeaderSize ? header[p] : 0;
  }
  return true;
}

const char* NoReason(void*) { return "no reason"; }

TEST(InstallerReader, ARecordEndingPast2GiBNeedsTheManifestsPositions) {
  const ByteSource source = {ReadShowText, NoReason, nullptr};
  PayloadLayout layout;
  layout.fileSize = int64_t{4} << 30;
  layout.trailerOffset = layout.fileSize - PayloadTrailerSize;
  layout.trailer.payloadStart = 1000;
  layout.runCount = 2;
  RecordHead head;
  Problem p;
  EXPECT_FALSE(ReadRecordHead(source, layout, 1, At, head, p));
  EXPECT_EQ(p.kind, ProblemKind::SizePastLimit);
  layout.widePositions = true;
  ASSERT_TRUE(ReadRecordHead(source, layout, 1, At, head, p)) << static_cast<int>(p.kind);
  EXPECT_EQ(head.next, At + RecordHeaderSize + BodySize);
}

}  // namespace
