// The manifest parser: a sound manifest reads back as written; every kind
// of damage is refused with its own error, also where the checksum has been
// made to match (as a maker with a bug, or a fuzzer, would).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/support/table_rows.h"
#include "tools/manifest_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ImageSize = 100;

struct Fixture {
  ManifestPlan plan;
  Bytes block;  // body + footer
  PayloadTrailer trailer;
  int64_t trailerOffset = 0;

  uint32_t PayloadStart() const { return ImageSize + static_cast<uint32_t>(block.size()); }
  uint8_t* Body() { return block.data(); }
  uint8_t* Footer() { return block.data() + block.size() - ManifestFooterSize; }
  size_t BodySize() const { return block.size() - ManifestFooterSize; }

  // The checksum made to match whatever the body now holds.
  void Rehash() {
    Xxh64State s;
    Xxh64Begin(s);
    Xxh64Add(s, Body(), BodySize());
    Xxh64Add(s, Footer(), ManifestFooterCoveredSize);
    WriteLe64(Footer() + 16, Xxh64Digest(s));
  }

  ManifestError Parse(ManifestView& view) {
    ManifestFooter f;
    if (DecodeManifestFooter(Footer(), f) != FooterState::Present)
      return ManifestError::FooterMagic;
    if (ManifestBodyStart(f, trailer.payloadStart) != ImageSize ||
        f.bodySize != BodySize())  // the body is only where the caller read it
      return f.magicsAgree ? ManifestError::TooLarge : ManifestError::FooterMagic;
    return ParseManifest(Body(), Footer(), f, trailer, trailerOffset, view);
  }
  ManifestError Parse() {
    ManifestView view;
    return Parse(view);
  }
};

Fixture Sound() {
  Fixture x;
  ManifestRecord a, b, c;
  a.flags = ManifestModeGiven, a.mode = 0755, a.headHash = 1, a.dataHash = 2;
  b.headHash = 3, b.dataHash = 4;
  c.flags = ManifestModeGiven, c.mode = 0600, c.headHash = 5, c.dataHash = 6;
  x.plan.records = {a, b, c};
  x.plan.directories = {{0, "lib", 0755, 0x0E40, 0x2241}, {3, "lib/empty", 0700, 0, 0x21}};
  x.plan.links = {{2, "lib/libz.so", "libz.so.1", 0x0E40, 0x2241}};
  // The block's size does not depend on the offsets, so place them after.
  Bytes probe = EncodeManifest(x.plan, 0, ImageSize, 0);
  uint32_t start = ImageSize + static_cast<uint32_t>(probe.size());
  x.plan.records[0].offset = start;
  x.plan.records[1].offset = start + 20;
  x.plan.records[2].offset = start + 40;
  x.block = EncodeManifest(x.plan, start, ImageSize, 0x1234);
  x.trailer.payloadStart = static_cast<int32_t>(start);
  x.trailer.recordCount = 3;
  x.trailer.checkValue = TrailerCheckValue(x.trailer.payloadStart, 3);
  x.trailerOffset = start + 60;
  return x;
}

std::string Str(const uint8_t* p, uint16_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(ManifestFormat, ReadsBackWhatWasWritten) {
  Fixture x = Sound();
  ManifestView v;
  ASSERT_EQ(x.Parse(v), ManifestError::None);
  EXPECT_EQ(v.header.recordCount, 3u);
  EXPECT_EQ(v.header.imageSize, ImageSize);
  EXPECT_EQ(v.header.imageHash, 0x1234u);
  ManifestRecord c = ManifestRecordAt(v, 2);
  EXPECT_EQ(c.offset, x.PayloadStart() + 40);
  EXPECT_EQ(c.mode, 0600);
  EXPECT_EQ(c.flags, ManifestModeGiven);
  EXPECT_EQ(c.headHash, 5u);
  EXPECT_EQ(c.dataHash, 6u);
  EXPECT_EQ(ManifestRecordAt(v, 1).flags, 0);
  ManifestDirectory d = ManifestDirectoryAt(v, 1);
  EXPECT_EQ(Str(d.name, d.nameLength), "lib/empty");
  EXPECT_EQ(d.point, 3u);
  EXPECT_EQ(d.mode, 0700);
  EXPECT_EQ(d.date, 0x21);
  ManifestLink l = ManifestLinkAt(v, 0);
  EXPECT_EQ(Str(l.name, l.nameLength), "lib/libz.so");
  EXPECT_EQ(Str(l.target, l.targetLength), "libz.so.1");
  EXPECT_EQ(l.point, 2u);
  EXPECT_EQ(l.time, 0x0E40);
}

TEST(ManifestFormat, NoMagicIsAPlainInstallerAndOneCopyIsEnough) {
  Fixture x = Sound();
  ManifestFooter f;
  x.Footer()[0] ^= 1;
  EXPECT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Present);
  EXPECT_FALSE(f.magicsAgree);
  x.Footer()[31] ^= 1;
  EXPECT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Absent);
}

TEST(ManifestFormat, EveryFlippedByteIsFound) {
  Fixture sound = Sound();
  for (size_t i = 0; i < sound.block.size(); ++i) {
    Fixture x = sound;
    x.block[i] ^= 0x10;
    EXPECT_NE(x.Parse(), ManifestError::None) << "byte " << i << " of " << x.block.size();
  }
}

struct Case {
  const char* label;
  std::function<void(Fixture&)> damage;  // the checksum is made to match afterwards
  ManifestError expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ManifestDamage : public testing::TestWithParam<Case> {};

TEST_P(ManifestDamage, IsRefusedWithItsError) {
  Fixture x = Sound();
  GetParam().damage(x);
  x.Rehash();
  EXPECT_EQ(x.Parse(), GetParam().expected);
}

uint8_t* Rec(Fixture& x, int i) { return x.Body() + ManifestHeaderSize + i * ManifestRecordSize; }
uint8_t* Dir(Fixture& x, int i) { return Rec(x, 3) + i * ManifestDirectorySize; }
uint8_t* Link(Fixture& x, int i) { return Dir(x, 2) + i * ManifestLinkSize; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestDamage,
    testing::Values(
        Case{"nothing", [](Fixture&) {}, ManifestError::None},
        Case{"version2", [](Fixture& x) { WriteLe16(x.Footer() + 12, 2); },
             ManifestError::UnknownVersion},
        Case{"footerReserved", [](Fixture& x) { x.Footer()[14] = 1; }, ManifestError::Reserved},
        Case{"headerReserved", [](Fixture& x) { x.Body()[39] = 1; }, ManifestError::Reserved},
        Case{"linkCountTooHigh", [](Fixture& x) { WriteLe32(x.Body() + 12, 2); },
             ManifestError::Sizes},
        Case{"stringsTooShort",
             [](Fixture& x) { WriteLe32(x.Body() + 16, ReadLe32(x.Body() + 16) - 1); },
             ManifestError::Sizes},
        Case{"countsWrapAround", [](Fixture& x) { WriteLe32(x.Body() + 8, 0xFFFFFFFF); },
             ManifestError::Sizes},
        Case{"payloadStart", [](Fixture& x) { WriteLe32(x.Body(), 7); },
             ManifestError::PayloadStart},
        Case{"recordCountOfTrailer", [](Fixture& x) { x.trailer.recordCount = 4; },
             ManifestError::RecordCount},
        Case{"imageSize", [](Fixture& x) { WriteLe32(x.Body() + 20, ImageSize - 1); },
             ManifestError::ImageSize},
        Case{"firstOffsetNotPayloadStart",
             [](Fixture& x) { WriteLe32(Rec(x, 0), ReadLe32(Rec(x, 0)) + 1); },
             ManifestError::RecordOffset},
        Case{"offsetsOverlap",
             [](Fixture& x) { WriteLe32(Rec(x, 2), ReadLe32(Rec(x, 1)) + RecordHeaderSize - 1); },
             ManifestError::RecordOffset},
        Case{"lastRecordInTrailer", [](Fixture& x) { x.trailerOffset = ReadLe32(Rec(x, 2)) + 7; },
             ManifestError::RecordOffset},
        Case{"unknownFlag", [](Fixture& x) { WriteLe16(Rec(x, 0) + 6, 3); },
             ManifestError::RecordFlags},
        Case{"modeBeyond0777", [](Fixture& x) { WriteLe16(Rec(x, 0) + 4, 04755); },
             ManifestError::RecordFlags},
        Case{"modeWithoutFlag", [](Fixture& x) { WriteLe16(Rec(x, 1) + 4, 0644); },
             ManifestError::RecordFlags},
        Case{"directoryPointBeyondChain", [](Fixture& x) { WriteLe32(Dir(x, 1), 4); },
             ManifestError::Point},
        Case{"directoriesOutOfOrder",
             [](Fixture& x) { WriteLe32(Dir(x, 0), 3), WriteLe32(Dir(x, 1), 2); },
             ManifestError::Point},
        Case{"linkPointBeyondChain", [](Fixture& x) { WriteLe32(Link(x, 0), 9); },
             ManifestError::Point},
        Case{"emptyDirectoryName", [](Fixture& x) { WriteLe16(Dir(x, 0) + 8, 0); },
             ManifestError::Name},
        Case{"nameOutsideStrings", [](Fixture& x) { WriteLe32(Dir(x, 0) + 4, 0xFFFFFFF0); },
             ManifestError::Name},
        Case{"nameRunsOutOfStrings", [](Fixture& x) { WriteLe16(Link(x, 0) + 8, 200); },
             ManifestError::Name},
        Case{"nameWithZeroByte",
             [](Fixture& x) {
               Link(x, 1)[1] = 0; /* a name in the strings */
             },
             ManifestError::Name},
        Case{"targetOutsideStrings", [](Fixture& x) { WriteLe32(Link(x, 0) + 12, 1000); },
             ManifestError::Name},
        Case{"emptyTarget", [](Fixture& x) { WriteLe16(Link(x, 0) + 10, 0); }, ManifestError::Name},
        Case{"directoryMode", [](Fixture& x) { WriteLe16(Dir(x, 0) + 10, 01777); },
             ManifestError::Mode}),
    NamedBy(&Case::label));

TEST(ManifestFormat, ASizeThatCannotLieInTheFileIsRefusedBeforeAnythingIsRead) {
  Fixture x = Sound();
  ManifestFooter f;
  ASSERT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Present);
  f.bodySize = x.PayloadStart();  // more than the bytes in front of the footer
  EXPECT_EQ(ManifestBodyStart(f, x.trailer.payloadStart), -1);
  ManifestView v;
  EXPECT_EQ(ParseManifest(x.Body(), x.Footer(), f, x.trailer, x.trailerOffset, v),
            ManifestError::TooLarge);
  f.bodySize = ManifestMaxBodySize + 1;
  x.trailer.payloadStart = INT32_MAX;
  EXPECT_EQ(ParseManifest(x.Body(), x.Footer(), f, x.trailer, x.trailerOffset, v),
            ManifestError::TooLarge);
}

}  // namespace
