// The manifest parser, of both versions: a sound manifest reads back as
// written, into one view; every kind of damage is refused with its own
// error, also where the checksum has been made to match (as a maker with a
// bug, or a fuzzer, would).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/manifest_format.h"
#include "format/xxh64.h"
#include "tests/support/manifest_v1.h"
#include "tests/support/table_rows.h"
#include "tools/manifest_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The block stands behind an image of which only the size exists: offset 100 is where the body
// must start, and no image byte is ever read here.
constexpr uint32_t ImageSize = 100;

// The pointers below are worked out afresh from `block` at each call, so a copied fixture, or one
// whose block was shortened or replaced, still points into its own bytes. A pointer kept across
// such a change would not.
struct Fixture {
  uint16_t version = ManifestVersion;
  ManifestPlan plan;
  Bytes block;  // body + footer
  PayloadTrailer trailer;
  int64_t trailerOffset = 0;

  // Follows the block as it is now, while trailer.payloadStart keeps what it was last given.
  // Damage that changes the block's size has to bring the two together again.
  uint32_t PayloadStart() const { return ImageSize + static_cast<uint32_t>(block.size()); }
  uint8_t* Body() { return block.data(); }
  uint8_t* Footer() { return block.data() + block.size() - ManifestFooterSize; }
  size_t BodySize() const { return block.size() - ManifestFooterSize; }
  bool V1() const { return version == ManifestVersion1; }

  // The checksum made to match whatever the body now holds.
  void Rehash() {
    // The digest depends on the order: the whole body first, then the covered front of the footer.
    // It is stored at footer offset 16, so a change to the body or to that front needs a new
    // Rehash before the parser gets as far as the field that was damaged.
    Xxh64State s;
    Xxh64Begin(s);
    Xxh64Add(s, Body(), BodySize());
    Xxh64Add(s, Footer(), ManifestFooterCoveredSize);
    WriteLe64(Footer() + 16, Xxh64Digest(s));
  }

  // Goes the way of a caller with a file: decode the footer, work out from it where the body
  // starts, and only then parse the body. With no footer found, the view is left as it came.
  ManifestError Parse(ManifestView& view) {
    ManifestFooter f;
    if (DecodeManifestFooter(Footer(), f) != FooterState::Present)
      return ManifestError::FooterMagic;
    // ParseManifest is given a pointer to the body and trusts the footer for its length, so a size
    // other than the block's own would send it past the buffer. A flipped bit in the size field
    // ends here as TooLarge, or as FooterMagic if the two magics also disagree.
    if (ManifestBodyStart(f, trailer.payloadStart) != ImageSize ||
        f.bodySize != BodySize())  // the body is only where the caller read it
      return f.magicsAgree ? ManifestError::TooLarge : ManifestError::FooterMagic;
    return ParseManifest(Body(), Footer(), f, trailer, trailerOffset, view);
  }
  ManifestError Parse() {
    ManifestView view;
    return Parse(view);
  }
  uint32_t Named() {
    ManifestView view;
    Parse(view);
    return view.named;
  }

  // Version 2: the i-th entry of the section table.
  uint8_t* Table(int i) { return Body() + ManifestHeaderSize + i * ManifestSectionEntrySize; }
  // The first byte of a table or of the strings, in either version.
  uint8_t* Records() {
    // Version 1 has its records right behind the fixed header. Version 2 says where they are, at
    // byte 8 of the first section entry, so damage to that offset also moves every pointer derived
    // from here.
    return V1() ? Body() + ManifestV1HeaderSize : Body() + ReadLe32(Table(0) + 8);
  }
  uint8_t* Rec(int i) { return Records() + i * (V1() ? ManifestV1RecordSize : ManifestRecordSize); }
  // Directories start where a fourth record would, links where a third directory would, strings
  // where a second link would. This holds for the three records, two directories and one link that
  // Sound writes back to back; other counts need other indices here and below.
  uint8_t* Dir(int i) { return Rec(3) + i * ManifestDirectorySize; }
  uint8_t* Link(int i) { return Dir(2) + i * ManifestLinkSize; }
  uint8_t* Strings() { return Link(1); }

  // The fields that stand apart in the two versions.
  uint8_t* ImageSizeField() { return Body() + (V1() ? 20 : 8); }
  uint8_t* LastReserved() { return Body() + (V1() ? 39 : 31); }
  // A record opens with its offset, 4 bytes wide in version 1 and 8 in version 2, which moves the
  // mode from byte 4 to byte 8. The flags follow the mode's two bytes.
  uint8_t* Mode(int i) { return Rec(i) + (V1() ? 4 : 8); }
  uint8_t* Flags(int i) { return Rec(i) + (V1() ? 6 : 10); }
  uint64_t Offset(int i) { return V1() ? ReadLe32(Rec(i)) : ReadLe64(Rec(i)); }
  // In version 1 the offset is cut to 32 bits, so the cases with offsets of 2^33 and 2^63 stand
  // among those of version 2 alone.
  void SetOffset(int i, uint64_t offset) {
    if (V1())
      WriteLe32(Rec(i), static_cast<uint32_t>(offset));
    else
      WriteLe64(Rec(i), offset);
  }
};

// Three records 20 bytes apart, two directories, a link; of version 2 the
// files' decoded data, with `points` two licences and two bars, with
// `logName` an install entry.
Fixture Sound(uint16_t version = ManifestVersion, bool points = false,
              const std::string& logName = "") {
  Fixture x;
  x.version = version;
  ManifestRecord a, b, c;
  a.flags = ManifestModeGiven, a.mode = 0755, a.headHash = 1, a.dataHash = 2;
  // The middle record has no flags at all. The cases that put in a mode, a decoded size or a
  // decoded hash without its flag need such a record.
  b.headHash = 3, b.dataHash = 4;
  c.flags = ManifestModeGiven, c.mode = 0600, c.headHash = 5, c.dataHash = 6;
  if (version == ManifestVersion) {
    a.flags |= ManifestDecodedKnown, a.decodedSize = 10, a.decodedHash = 7;
    // 5 << 32 has nothing but zeros in its low 32 bits, so a reader or writer that handled half
    // the field would give 0 and be noticed.
    c.flags |= ManifestDecodedKnown, c.decodedSize = uint64_t{5} << 32, c.decodedHash = 8;
  }
  x.plan.records = {a, b, c};
  // The second directory's point is 3, equal to the number of records: the chain's end, which is
  // allowed for a directory. A point of 4 is the first one refused. The points also have to stand
  // in rising order, here 0 and 3.
  x.plan.directories = {{0, "lib", 0755, 0x0E40, 0x2241}, {3, "lib/empty", 0700, 0, 0x21}};
  x.plan.links = {{2, "lib/libz.so", "libz.so.1", 0x0E40, 0x2241}};
  if (points) {
    // The two texts bring 3 and 2 compressed bytes, 5 in the blobs together. The second one's size
    // is exactly the largest allowed, so that the limit itself is seen to pass.
    x.plan.texts = {{0, {1, 2, 3}, 40, 0x1111}, {2, {4, 5}, ManifestMaxTextSize, 0x2222}};
    // Both bars stand on the limits: 2 + 73 reaches column 75 and a start at 3 is refused, row 24
    // passes and 25 is refused, and a width of 1 passes where 0 does not. They share point 1,
    // which is allowed.
    x.plan.bars = {{1, 2, 20, 0x1E, 73}, {1, 0, 24, 0x07, 1}};
  }
  x.plan.logName = logName;
  // Holds x by reference, so the second call encodes the record offsets that were filled in after
  // the first.
  auto encode = [&](uint32_t start, uint64_t imageHash) {
    return version == ManifestVersion1 ? EncodeManifestV1(x.plan, start, ImageSize, imageHash)
                                       : EncodeManifest(x.plan, start, ImageSize, imageHash);
  };
  // The block's size does not depend on the offsets, so place them after.
  uint32_t start = ImageSize + static_cast<uint32_t>(encode(0, 0).size());
  // The first encoding only served to measure the block. Now start is known, and the records go to
  // start, start + 20 and start + 40; the trailer at start + 60 closes the last one at the same
  // distance.
  for (int i = 0; i < 3; ++i) x.plan.records[i].offset = start + 20 * i;
  x.block = encode(start, 0x1234);
  x.trailer.payloadStart = static_cast<int32_t>(start);
  x.trailer.recordCount = 3;
  // The check value is made for 3 records. The case that sets the trailer's count to 4 leaves it
  // as it is, and what has to be reported is the count's disagreement with the manifest.
  x.trailer.checkValue = TrailerCheckValue(x.trailer.payloadStart, 3);
  x.trailerOffset = start + 60;
  return x;
}

// The names are given as a pointer and a length, so the length decides where the copy ends, not a
// zero byte.
std::string Str(const uint8_t* p, uint16_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string VersionName(const testing::TestParamInfo<uint16_t>& row) {
  return "Version" + std::to_string(row.param);
}

class ManifestVersions : public testing::TestWithParam<uint16_t> {};

// One set of expectations serves both versions, since a version 1 manifest is read into the same
// fields; only the decoded data differ.
TEST_P(ManifestVersions, ReadsBackWhatWasWrittenInVersion2sFields) {
  Fixture x = Sound(GetParam());
  ManifestView v;
  ASSERT_EQ(x.Parse(v), ManifestError::None);
  EXPECT_EQ(v.header.version, GetParam());
  EXPECT_EQ(v.header.recordCount, 3u);
  EXPECT_EQ(v.header.directoryCount, 2u);
  EXPECT_EQ(v.header.linkCount, 1u);
  EXPECT_EQ(v.header.imageSize, ImageSize);
  EXPECT_EQ(v.header.imageHash, 0x1234u);
  ManifestRecord c = ManifestRecordAt(v, 2);
  EXPECT_EQ(c.offset, x.PayloadStart() + 40u);
  EXPECT_EQ(ManifestRecordOffset(v, 2), x.PayloadStart() + 40);
  // The last record has no successor whose offset could end it, so its end is the trailer offset
  // that is passed in.
  EXPECT_EQ(ManifestRecordEnd(v, 2, x.trailerOffset), x.trailerOffset);
  EXPECT_EQ(c.mode, 0600);
  EXPECT_EQ(c.headHash, 5u);
  EXPECT_EQ(c.dataHash, 6u);
  EXPECT_EQ(c.group, ManifestNoGroup);
  // Version 1 has no place for decoded data. They must read as 0 with the flag off, so that a user
  // of the view can tell unknown from a true size of 0.
  if (x.V1()) {
    EXPECT_EQ(c.flags, ManifestModeGiven) << "decoded data unknown";
    EXPECT_EQ(c.decodedSize, 0u);
    EXPECT_EQ(c.decodedHash, 0u);
  } else {
    EXPECT_EQ(c.flags, ManifestModeGiven | ManifestDecodedKnown);
    EXPECT_EQ(c.decodedSize, uint64_t{5} << 32);
    EXPECT_EQ(c.decodedHash, 8u);
    EXPECT_EQ(ManifestRecordAt(v, 0).decodedSize, 10u);
  }
  EXPECT_EQ(ManifestRecordAt(v, 1).flags, 0);
  ManifestDirectory d = ManifestDirectoryAt(v, 1);
  EXPECT_EQ(Str(d.name, d.nameLength), "lib/empty");
  EXPECT_EQ(d.point, 3u);
  EXPECT_EQ(d.mode, 0700);
  EXPECT_EQ(d.date, 0x21);
  EXPECT_EQ(ManifestDirectoryPoint(v, 1), 3u);
  ManifestLink l = ManifestLinkAt(v, 0);
  EXPECT_EQ(Str(l.name, l.nameLength), "lib/libz.so");
  EXPECT_EQ(Str(l.target, l.targetLength), "libz.so.1");
  EXPECT_EQ(l.point, 2u);
  EXPECT_EQ(l.time, 0x0E40);
}

// There is no Rehash here, unlike in the damage cases: the checksum, the footer's own checks or
// the place check in Parse have to find the flip. The loop runs over the footer too, so a flip in
// one magic must be refused although the footer still counts as present.
TEST_P(ManifestVersions, EveryFlippedByteIsFound) {
  Fixture sound = Sound(GetParam());
  for (size_t i = 0; i < sound.block.size(); ++i) {
    Fixture x = sound;
    x.block[i] ^= 0x10;
    EXPECT_NE(x.Parse(), ManifestError::None) << "byte " << i << " of " << x.block.size();
  }
}

// Calls ParseManifest directly, since the fixture's Parse would turn such a size away with its own
// check. The buffer is far smaller than the size claimed, so the refusal has to come before the
// body is hashed.
TEST_P(ManifestVersions, ASizeThatCannotLieInTheFileIsRefusedBeforeAnythingIsRead) {
  Fixture x = Sound(GetParam());
  ManifestFooter f;
  ASSERT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Present);
  // A body as long as everything in front of the payload leaves no room for the footer. Its start
  // would be negative, which is given as -1.
  f.bodySize = x.PayloadStart();  // more than the bytes in front of the footer
  EXPECT_EQ(ManifestBodyStart(f, x.trailer.payloadStart), -1);
  ManifestView v;
  EXPECT_EQ(ParseManifest(x.Body(), x.Footer(), f, x.trailer, x.trailerOffset, v),
            ManifestError::TooLarge);
  f.bodySize = ManifestMaxBodySize + 1;
  // With the payload start at its largest value there is as much room in front of the footer as
  // there can be, which leaves the limit on the body's size to be tested by itself.
  x.trailer.payloadStart = INT32_MAX;
  EXPECT_EQ(ParseManifest(x.Body(), x.Footer(), f, x.trailer, x.trailerOffset, v),
            ManifestError::TooLarge);
}

INSTANTIATE_TEST_SUITE_P(Both, ManifestVersions, testing::Values(ManifestVersion1, ManifestVersion),
                         VersionName);

// Tells damage from absence: while one copy of the magic stands, the file is treated as having a
// manifest, and magicsAgree records the fault. Only with both copies broken, at the footer's first
// and last byte, does it count as plain.
TEST(ManifestFormat, NoMagicIsAPlainInstallerAndOneCopyIsEnough) {
  Fixture x = Sound();
  ManifestFooter f;
  x.Footer()[0] ^= 1;
  EXPECT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Present);
  EXPECT_FALSE(f.magicsAgree);
  x.Footer()[31] ^= 1;
  EXPECT_EQ(DecodeManifestFooter(x.Footer(), f), FooterState::Absent);
}

// One row of a damage table. The function gets the fixture itself and may change the trailer and
// the trailer offset as well as the block; `named` stays 0 for an error that names nothing.
struct Case {
  std::string label;
  std::function<void(Fixture&)> damage;  // the checksum is made to match afterwards
  ManifestError expected;
  uint32_t named = 0;  // the version or section type the error names
};

// gtest finds this overload by the argument's type and prints the label in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Takes the fixture by value, so the damage stays in this copy. The order matters: with the
// checksum renewed after the damage, the parser gets past it and must find the damaged field
// itself. Rows that expect None show that this procedure alone breaks nothing.
void ExpectRefused(Fixture x, const Case& c) {
  c.damage(x);
  x.Rehash();
  ManifestView v;
  EXPECT_EQ(x.Parse(v), c.expected);
  EXPECT_EQ(v.named, c.named);
  if (c.expected != ManifestError::None) {
    // The view was fresh, and after a refusal its record pointer must still be null, so a caller
    // who overlooks the error finds no half-checked table.
    EXPECT_EQ(v.records, nullptr) << "nothing of it kept";
  }
}

// What both versions refuse alike, at each version's places.
class ManifestDamage : public testing::TestWithParam<std::tuple<Case, uint16_t>> {};

TEST_P(ManifestDamage, IsRefusedWithItsError) {
  ExpectRefused(Sound(std::get<1>(GetParam())), std::get<0>(GetParam()));
}

// Each value is wrong in one respect where that can be done. A second record at RecordHeaderSize -
// 1 behind the first lacks one byte of room for a header; points 3 and 2 both lie in the chain and
// fail by their order alone; a mode goes into record 1 because that one has no mode flag. The
// 01777 and 04755 modes carry bits above 0777.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestDamage,
    testing::Combine(
        testing::Values(
            Case{"nothing", [](Fixture&) {}, ManifestError::None},
            Case{"version3", [](Fixture& x) { WriteLe16(x.Footer() + 12, 3); },
                 ManifestError::UnknownVersion, 3},
            Case{"version0", [](Fixture& x) { WriteLe16(x.Footer() + 12, 0); },
                 ManifestError::UnknownVersion, 0},
            Case{"footerReserved", [](Fixture& x) { x.Footer()[14] = 1; }, ManifestError::Reserved},
            Case{"headerReserved", [](Fixture& x) { *x.LastReserved() = 1; },
                 ManifestError::Reserved},
            Case{"payloadStart", [](Fixture& x) { WriteLe32(x.Body(), 7); },
                 ManifestError::PayloadStart},
            Case{"recordCountOfTrailer", [](Fixture& x) { x.trailer.recordCount = 4; },
                 ManifestError::RecordCount},
            Case{"imageSize", [](Fixture& x) { WriteLe32(x.ImageSizeField(), ImageSize - 1); },
                 ManifestError::ImageSize},
            Case{"firstOffsetNotPayloadStart", [](Fixture& x) { x.SetOffset(0, x.Offset(0) + 1); },
                 ManifestError::RecordOffset},
            Case{"offsetsOverlap",
                 [](Fixture& x) { x.SetOffset(2, x.Offset(1) + RecordHeaderSize - 1); },
                 ManifestError::RecordOffset},
            Case{"lastRecordInTrailer",
                 [](Fixture& x) { x.trailerOffset = static_cast<int64_t>(x.Offset(2)) + 7; },
                 ManifestError::RecordOffset},
            Case{"unknownFlag", [](Fixture& x) { WriteLe16(x.Flags(0), 8 | 1); },
                 ManifestError::RecordFlags},
            Case{"modeBeyond0777", [](Fixture& x) { WriteLe16(x.Mode(0), 04755); },
                 ManifestError::RecordFlags},
            Case{"modeWithoutFlag", [](Fixture& x) { WriteLe16(x.Mode(1), 0644); },
                 ManifestError::RecordFlags},
            Case{"directoryPointBeyondChain", [](Fixture& x) { WriteLe32(x.Dir(1), 4); },
                 ManifestError::Point},
            Case{"directoriesOutOfOrder",
                 [](Fixture& x) { WriteLe32(x.Dir(0), 3), WriteLe32(x.Dir(1), 2); },
                 ManifestError::Point},
            Case{"linkPointBeyondChain", [](Fixture& x) { WriteLe32(x.Link(0), 9); },
                 ManifestError::Point},
            Case{"emptyDirectoryName", [](Fixture& x) { WriteLe16(x.Dir(0) + 8, 0); },
                 ManifestError::Name},
            Case{"nameOutsideStrings", [](Fixture& x) { WriteLe32(x.Dir(0) + 4, 0xFFFFFFF0); },
                 ManifestError::Name},
            Case{"nameRunsOutOfStrings", [](Fixture& x) { WriteLe16(x.Link(0) + 8, 200); },
                 ManifestError::Name},
            Case{"nameWithZeroByte", [](Fixture& x) { x.Strings()[1] = 0; }, ManifestError::Name},
            Case{"targetOutsideStrings", [](Fixture& x) { WriteLe32(x.Link(0) + 12, 1000); },
                 ManifestError::Name},
            Case{"emptyTarget", [](Fixture& x) { WriteLe16(x.Link(0) + 10, 0); },
                 ManifestError::Name},
            Case{"directoryMode", [](Fixture& x) { WriteLe16(x.Dir(0) + 10, 01777); },
                 ManifestError::Mode}),
        testing::Values(ManifestVersion1, ManifestVersion)),
    [](const testing::TestParamInfo<std::tuple<Case, uint16_t>>& row) {
      // Every label occurs once for each version, and gtest wants distinct test names, hence the
      // version at the end.
      return RowName(std::get<0>(row.param).label) + "_Version" +
             std::to_string(std::get<1>(row.param));
    });

// Version 1's counts in its header.
class ManifestV1Damage : public testing::TestWithParam<Case> {};

TEST_P(ManifestV1Damage, IsRefusedWithItsError) {
  ExpectRefused(Sound(ManifestVersion1), GetParam());
}

// Version 1 has no section table: the sizes of its parts follow from the counts in the header, and
// their sum must be the body's size exactly. One link too many or one string byte too few breaks
// the sum, and a count of 0xFFFFFFFF must not come out right by wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestV1Damage,
    testing::Values(
        Case{"linkCountTooHigh", [](Fixture& x) { WriteLe32(x.Body() + 12, 2); },
             ManifestError::Sizes},
        Case{"stringsTooShort",
             [](Fixture& x) { WriteLe32(x.Body() + 16, ReadLe32(x.Body() + 16) - 1); },
             ManifestError::Sizes},
        Case{"countsWrapAround", [](Fixture& x) { WriteLe32(x.Body() + 8, 0xFFFFFFFF); },
             ManifestError::Sizes},
        // Version 1 knows no decoded data.
        Case{"decodedFlag",
             [](Fixture& x) { WriteLe16(x.Flags(0), ManifestModeGiven | ManifestDecodedKnown); },
             ManifestError::RecordFlags}),
    NamedBy(&Case::label));

// Version 2's section table and record entries. The sound one's table:
// Records, Directories, Links, Strings.
class ManifestV2Damage : public testing::TestWithParam<Case> {};

TEST_P(ManifestV2Damage, IsRefusedWithItsError) { ExpectRefused(Sound(), GetParam()); }

// The type numbers as they stand in the section table. They serve both as values to write into it
// and as the `named` value a refusal must give.
constexpr uint16_t Records = 1, Directories = 2, Links = 3, Strings = 4;

std::vector<Case> V2Cases() {
  // Types must rise strictly, and each section must start where the one before it ended, the first
  // right behind the table. So a table count of 3 instead of 4 is reported as a misplaced Records
  // section: it now stands one entry too far back. A count of 0x10000002 directories, at 16 bytes
  // each, gives 32 when cut to 32 bits, the very size of the two real ones.
  std::vector<Case> cases = {
      {"shorterThanItsHeader",
       [](Fixture& x) {
         // Cuts the body down to its first 20 bytes and keeps the footer behind them.
         x.block.erase(x.block.begin() + 20, x.block.begin() + static_cast<long>(x.BodySize()));
         // The footer's size and the trailer's payload start have to follow the cut. Otherwise the
         // place check in Parse would answer TooLarge, and the header's length would never be
         // looked at.
         WriteLe32(x.Footer() + 8, 20);
         x.trailer.payloadStart = static_cast<int32_t>(x.PayloadStart());
       },
       ManifestError::Sizes},
      {"tablePastTheBody", [](Fixture& x) { WriteLe32(x.Body() + 12, 1000); },
       ManifestError::Sizes},
      {"tableCountWrapsAround", [](Fixture& x) { WriteLe32(x.Body() + 12, 0xFFFFFFFF); },
       ManifestError::Sizes},
      {"tableOneShort", [](Fixture& x) { WriteLe32(x.Body() + 12, 3); },
       ManifestError::SectionPlace, Records},
      {"sectionFlags", [](Fixture& x) { WriteLe16(x.Table(1) + 2, 1); },
       ManifestError::SectionFlags, Directories},
      {"sectionHighFlag", [](Fixture& x) { WriteLe16(x.Table(3) + 2, 0x8000); },
       ManifestError::SectionFlags, Strings},
      {"typeRepeated", [](Fixture& x) { WriteLe16(x.Table(2), Directories); },
       ManifestError::SectionOrder, Directories},
      {"typeBeforeAnEarlierOne", [](Fixture& x) { WriteLe16(x.Table(2), Records); },
       ManifestError::SectionOrder, Records},
      {"gapBeforeASection",
       [](Fixture& x) { WriteLe32(x.Table(1) + 8, ReadLe32(x.Table(1) + 8) + 1); },
       ManifestError::SectionPlace, Directories},
      {"sectionsOverlap",
       [](Fixture& x) { WriteLe32(x.Table(2) + 8, ReadLe32(x.Table(2) + 8) - 1); },
       ManifestError::SectionPlace, Links},
      {"firstSectionInTheTable", [](Fixture& x) { WriteLe32(x.Table(0) + 8, 32); },
       ManifestError::SectionPlace, Records},
      {"sizeNotItsCount",
       [](Fixture& x) { WriteLe32(x.Table(0) + 12, ReadLe32(x.Table(0) + 12) - 1); },
       ManifestError::SectionSize, Records},
      {"countNotItsSize", [](Fixture& x) { WriteLe32(x.Table(1) + 4, 3); },
       ManifestError::SectionSize, Directories},
      {"countTimesSizeWrapsAround", [](Fixture& x) { WriteLe32(x.Table(1) + 4, 0x10000002); },
       ManifestError::SectionSize, Directories},
      {"lastSectionPastTheBody",
       [](Fixture& x) {
         // A string section counts bytes, so count and size go up together and still agree. What
         // is left wrong is the section's end, one byte past the body, which gives Sizes and not
         // SectionSize.
         WriteLe32(x.Table(3) + 4, ReadLe32(x.Table(3) + 4) + 1);
         WriteLe32(x.Table(3) + 12, ReadLe32(x.Table(3) + 12) + 1);
       },
       ManifestError::Sizes},
      {"bodyLongerThanItsSections",
       [](Fixture& x) {
         // The same the other way round: the last section ends one byte early, and a body with a
         // byte that belongs to no section is refused too.
         WriteLe32(x.Table(3) + 4, ReadLe32(x.Table(3) + 4) - 1);
         WriteLe32(x.Table(3) + 12, ReadLe32(x.Table(3) + 12) - 1);
       },
       ManifestError::Sizes},
      {"recordsSectionNotOfRecordCount", [](Fixture& x) { WriteLe32(x.Body() + 4, 2); },
       ManifestError::RecordsSection},
      {"offsetBeyond32Bits", [](Fixture& x) { x.SetOffset(2, uint64_t{1} << 33); },
       ManifestError::RecordOffset},
      {"offsetWithItsTopBit", [](Fixture& x) { x.SetOffset(2, uint64_t{1} << 63); },
       ManifestError::RecordOffset},
      {"carrierOfNoGroup", [](Fixture& x) { WriteLe16(x.Flags(1), ManifestCarrier); },
       ManifestError::RecordGroup},
      {"decodedSizeWithoutItsFlag", [](Fixture& x) { WriteLe64(x.Rec(1) + 32, 1); },
       ManifestError::RecordFlags},
      {"decodedHashWithoutItsFlag", [](Fixture& x) { WriteLe64(x.Rec(1) + 40, 1); },
       ManifestError::RecordFlags},
      {"aGroup", [](Fixture& x) { WriteLe32(x.Rec(0) + 12, 0); }, ManifestError::RecordGroup},
  };
  // A type of no section is unknown; one past the last is a later release's.
  for (uint16_t type : {0, 10, 11, 0xFFFF})
    cases.push_back({"type" + std::to_string(type),
                     [type](Fixture& x) { WriteLe16(x.Table(3), type); },
                     ManifestError::UnknownSection, type});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestV2Damage, testing::ValuesIn(V2Cases()),
                         NamedBy(&Case::label));

// A manifest of these sections, sealed, as a fixture's block: the counts
// and sizes that the sections' bytes give, offsets back to back.
void Compose(Fixture& x, const std::vector<std::pair<uint16_t, Bytes>>& sections) {
  // Room for the header and the whole table comes first, zeroed, because the sections are appended
  // behind it while their entries are filled in.
  Bytes body(ManifestHeaderSize + sections.size() * ManifestSectionEntrySize, 0);
  ManifestHeader h;
  // The payload start is taken over from the fixture, not worked out again. The sections must
  // therefore add up to the old body size, or Parse will refuse the block for its place.
  h.payloadStart = static_cast<uint32_t>(x.trailer.payloadStart);
  h.recordCount = 3;
  h.imageSize = ImageSize;
  h.sectionCount = static_cast<uint32_t>(sections.size());
  EncodeManifestHeader(h, body.data());
  for (size_t i = 0; i < sections.size(); ++i) {
    ManifestSectionEntry e;
    e.type = sections[i].first;
    e.size = static_cast<uint32_t>(sections[i].second.size());
    // A whole-number division: bytes that are no multiple of the entry size would give a count
    // that does not match the size.
    e.count = e.size / ManifestSectionEntryBytes(e.type);
    // Taken before the section's bytes are appended, so the body's present end is the section's
    // start.
    e.offset = static_cast<uint32_t>(body.size());
    // body.data() is asked for anew in each round, since the insert below may move the buffer.
    EncodeManifestSectionEntry(e, body.data() + ManifestHeaderSize + i * ManifestSectionEntrySize);
    body.insert(body.end(), sections[i].second.begin(), sections[i].second.end());
  }
  // The footer's room is added last, and SealManifest is given the size without it.
  body.resize(body.size() + ManifestFooterSize);
  SealManifest(body.data(), body.size() - ManifestFooterSize, ManifestVersion);
  x.block = body;
}

TEST(ManifestFormat, Version2sRecordsSectionIsRequired) {
  Fixture x = Sound();
  // Room of the same size, so that the image still ends where it starts.
  Bytes strings(x.BodySize() - ManifestHeaderSize - ManifestSectionEntrySize, 'a');
  // The manifest is well formed in all but one thing: its single section is of strings. Parsing
  // must get through the table and then miss the records.
  Compose(x, {{Strings, strings}});
  ASSERT_EQ(x.BodySize(), Sound().BodySize());
  EXPECT_EQ(x.Parse(), ManifestError::RecordsSection);
  // Only Records, with every other section absent: their counts are 0.
  Fixture y = Sound();
  // Copied out before Compose replaces the block they lie in. The offsets inside them stay right
  // because the payload start does not move.
  Bytes records(y.Records(), y.Records() + 3 * ManifestRecordSize);
  // 64 is the 32-byte header and two table entries of 16 bytes; the filler strings take up
  // whatever the records leave of the old body size.
  Compose(y, {{Records, records}, {Strings, Bytes(y.BodySize() - 64 - records.size(), 'a')}});
  ManifestView v;
  ASSERT_EQ(y.Parse(v), ManifestError::None);
  EXPECT_EQ(v.header.directoryCount, 0u);
  EXPECT_EQ(v.header.linkCount, 0u);
  EXPECT_EQ(ManifestRecordAt(v, 2).decodedSize, uint64_t{5} << 32);
}

// Licences and bars: read back as written, each text's bytes in the
// blobs; refused where a stub would show or count the wrong thing.
TEST(ManifestFormat, LicencesAndBarsReadBackAsWritten) {
  Fixture x = Sound(ManifestVersion, true);
  ManifestView v;
  ASSERT_EQ(x.Parse(v), ManifestError::None);
  ASSERT_EQ(v.header.textCount, 2u);
  ASSERT_EQ(v.header.barCount, 2u);
  // The 3 and 2 compressed bytes of the two texts, with nothing between them.
  EXPECT_EQ(v.header.blobsSize, 5u);
  ManifestText a = ManifestTextAt(v, 0), b = ManifestTextAt(v, 1);
  EXPECT_EQ(a.point, 0u);
  EXPECT_EQ(Bytes(a.compressed, a.compressed + a.compressedSize), (Bytes{1, 2, 3}));
  EXPECT_EQ(a.size, 40u);
  EXPECT_EQ(a.hash, 0x1111u);
  EXPECT_EQ(b.point, 2u);
  EXPECT_EQ(Bytes(b.compressed, b.compressed + b.compressedSize), (Bytes{4, 5}));
  EXPECT_EQ(b.size, ManifestMaxTextSize);
  ManifestBar c = ManifestBarAt(v, 0), d = ManifestBarAt(v, 1);
  // All fields of a bar are compared at once, so a failure shows the whole bar and a swap of two
  // fields is seen.
  EXPECT_EQ(std::vector<int>({static_cast<int>(c.point), c.x, c.y, c.attr, c.width}),
            std::vector<int>({1, 2, 20, 0x1E, 73}));
  EXPECT_EQ(std::vector<int>({static_cast<int>(d.point), d.x, d.y, d.attr, d.width}),
            std::vector<int>({1, 0, 24, 0x07, 1}));
  // Without them, no section of theirs.
  ManifestView w;
  Fixture y = Sound();
  ASSERT_EQ(y.Parse(w), ManifestError::None);
  // The counts are unsigned, so one comparison of their sum with 0 covers all three.
  EXPECT_EQ(w.header.textCount + w.header.barCount + w.header.blobsSize, 0u);
}

class ManifestPointDamage : public testing::TestWithParam<Case> {};

TEST_P(ManifestPointDamage, IsRefusedWithItsError) {
  ExpectRefused(Sound(ManifestVersion, true), GetParam());
}

// The sections of the sound one with points: Records, Directories, Links,
// Strings, Texts, Progress, Blobs.
uint8_t* TextEntry(Fixture& x, int i) {
  // Texts is the fifth section only in a fixture made with points. In one made with a log name
  // alone, the fifth is the install section.
  return x.Body() + ReadLe32(x.Table(4) + 8) + i * ManifestTextSize;
}
uint8_t* BarEntry(Fixture& x, int i) {
  return x.Body() + ReadLe32(x.Table(5) + 8) + i * ManifestBarSize;
}

// Unlike a directory, a text or bar may not stand at point 3, the chain's end. The second text has
// 2 of the 5 blob bytes, so offset 4 would end at 6; offset 0xFFFFFFFF plus 2 would wrap to 1 and
// seem to fit if it were added in 32 bits. A first bar at point 2 comes after the second one's 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestPointDamage,
    testing::Values(
        Case{"sound", [](Fixture&) {}, ManifestError::None},
        Case{"textAtTheChainsEnd", [](Fixture& x) { WriteLe32(TextEntry(x, 1), 3); },
             ManifestError::Text},
        Case{"textsOutOfOrder", [](Fixture& x) { WriteLe32(TextEntry(x, 0), 3); },
             ManifestError::Text},
        Case{"textPastTheBlobs", [](Fixture& x) { WriteLe32(TextEntry(x, 1) + 4, 4); },
             ManifestError::Text},
        Case{"textOffsetWrapsAround",
             [](Fixture& x) { WriteLe32(TextEntry(x, 1) + 4, 0xFFFFFFFF); }, ManifestError::Text},
        Case{"textOfNoBytes", [](Fixture& x) { WriteLe32(TextEntry(x, 0) + 8, 0); },
             ManifestError::Text},
        Case{"textOfNoSize", [](Fixture& x) { WriteLe32(TextEntry(x, 0) + 12, 0); },
             ManifestError::Text},
        Case{"textTooLarge",
             [](Fixture& x) { WriteLe32(TextEntry(x, 1) + 12, ManifestMaxTextSize + 1); },
             ManifestError::Text},
        Case{"barAtTheChainsEnd", [](Fixture& x) { WriteLe32(BarEntry(x, 1), 3); },
             ManifestError::Bar},
        Case{"barsOutOfOrder", [](Fixture& x) { WriteLe32(BarEntry(x, 0), 2); },
             ManifestError::Bar},
        Case{"barOfNoCells", [](Fixture& x) { BarEntry(x, 1)[7] = 0; }, ManifestError::Bar},
        Case{"barPastItsRow", [](Fixture& x) { BarEntry(x, 0)[4] = 3; }, ManifestError::Bar},
        Case{"barBelowTheScreen", [](Fixture& x) { BarEntry(x, 1)[5] = 25; }, ManifestError::Bar}),
    NamedBy(&Case::label));

// The install entry: its log name read back from behind the tree's
// strings; refused where the log would land elsewhere than one file in
// .zendrak/. The sections: Records, Directories, Links, Strings, Install.
uint8_t* InstallEntry(Fixture& x) { return x.Body() + ReadLe32(x.Table(4) + 8); }
// Goes through the offset in the install entry, so it must be used before a case changes that
// offset.
uint8_t* LogName(Fixture& x) { return x.Strings() + ReadLe32(InstallEntry(x)); }

TEST(ManifestFormat, TheLogNameReadsBackAsWritten) {
  Fixture x = Sound(ManifestVersion, false, "product");
  ManifestView v;
  ASSERT_EQ(x.Parse(v), ManifestError::None);
  ManifestInstall i = ManifestInstallOf(v);
  EXPECT_EQ(Str(i.logName, i.logNameLength), "product");
  // The log name shares the string section with the names of the tree, which must still read as
  // before.
  EXPECT_EQ(Str(ManifestDirectoryAt(v, 1).name, 9), "lib/empty");
  // Without it, no section and no name.
  Fixture y = Sound();
  // The view is used a second time on purpose of the check below: the install entry of the first
  // manifest must not survive in it.
  ASSERT_EQ(y.Parse(v), ManifestError::None);
  EXPECT_EQ(v.header.installCount, 0u);
  EXPECT_EQ(ManifestInstallOf(v).logNameLength, 0);
}

class ManifestInstallDamage : public testing::TestWithParam<Case> {};

TEST_P(ManifestInstallDamage, IsRefusedWithItsError) {
  ExpectRefused(Sound(ManifestVersion, false, "product"), GetParam());
}

// The strings are 3 + 9 + 11 + 9 bytes for the tree and 7 for the log name, 39 in all. A name of 7
// bytes at offset 35 would end at 42, past them, and one at 0xFFFFFFFF would wrap around to 6 in
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestInstallDamage,
    testing::Values(
        Case{"sound", [](Fixture&) {}, ManifestError::None},
        Case{"anEmptyName", [](Fixture& x) { WriteLe16(InstallEntry(x) + 4, 0); },
             ManifestError::Install},
        Case{"aNameTooLong",
             [](Fixture& x) { WriteLe16(InstallEntry(x) + 4, ManifestMaxLogNameLength + 1); },
             ManifestError::Install},
        Case{"aNamePastTheStrings", [](Fixture& x) { WriteLe32(InstallEntry(x), 35); },
             ManifestError::Install},
        Case{"anOffsetThatWrapsAround", [](Fixture& x) { WriteLe32(InstallEntry(x), 0xFFFFFFFF); },
             ManifestError::Install},
        Case{"aSlash", [](Fixture& x) { LogName(x)[3] = '/'; }, ManifestError::Install},
        Case{"aDot",
             [](Fixture& x) {
               LogName(x)[0] = '.';
               // The length is cut to 1 so that the name is exactly "."; with the old length it
               // would be ".roduct", another name altogether.
               WriteLe16(InstallEntry(x) + 4, 1);
             },
             ManifestError::Install},
        Case{"twoDots",
             [](Fixture& x) {
               LogName(x)[0] = LogName(x)[1] = '.';
               // Likewise a length of 2 makes the name exactly "..", which as a path means the
               // parent directory and not a file.
               WriteLe16(InstallEntry(x) + 4, 2);
             },
             ManifestError::Install},
        Case{"aZeroByte", [](Fixture& x) { LogName(x)[2] = 0; }, ManifestError::Install},
        Case{"aLineEnd", [](Fixture& x) { LogName(x)[2] = '\n'; }, ManifestError::Install},
        Case{"aReservedField", [](Fixture& x) { InstallEntry(x)[6] = 1; }, ManifestError::Install}),
    NamedBy(&Case::label));

}  // namespace
