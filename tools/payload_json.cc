/*
 * Turns a PayloadReport into one JSON text. FormatPayloadJson opens the outer object, has Head
 * write the members about the file, stub, trailer and manifest, then adds the records, the tree,
 * the warnings and the verdict in that order. Document knows the schema and sends its output
 * through Out, whose JsonWriter appends to a string by way of a fixed buffer. A key must come
 * right before its value, a Begin needs its matching End, and the string is complete only once the
 * outermost object is closed.
 */
#include "tools/payload_json.h"

#include <cstdio>

#include "format/json_writer.h"
#include "format/record_listing.h"
#include "text/cp437.h"

namespace {

// Names of the document: they are its schema, so they change with it only.
const char* PlaceName(ProblemPlace place) {
  // There is no default label, so a compiler that checks switches over enums can name a place left
  // out here; at run time such a value comes out as "file".
  switch (place) {
    case ProblemPlace::File:
      return "file";
    case ProblemPlace::Trailer:
      return "trailer";
    case ProblemPlace::ManifestFooter:
      return "manifestFooter";
    case ProblemPlace::Manifest:
      return "manifest";
    case ProblemPlace::Image:
      return "image";
    case ProblemPlace::Record:
      return "record";
    case ProblemPlace::ChainEnd:
      return "chainEnd";
    case ProblemPlace::Directory:
      return "directory";
    case ProblemPlace::Link:
      return "link";
    case ProblemPlace::Licence:
      return "licence";
  }
  return "file";
}

const char* KindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::None:
      // The one problem outside the format: the file carries no payload.
      return "NotAnInstaller";
    case ProblemKind::ReadFailed:
      return "ReadFailed";
    case ProblemKind::FileTooSmall:
      return "FileTooSmall";
    case ProblemKind::CheckValue:
      return "CheckValue";
    case ProblemKind::RecordCountZero:
      return "RecordCountZero";
    case ProblemKind::PayloadStartOutside:
      return "PayloadStartOutside";
    case ProblemKind::ManifestTooLarge:
      return "ManifestTooLarge";
    case ProblemKind::ManifestDamaged:
      return "ManifestDamaged";
    case ProblemKind::ImageChecksum:
      return "ImageChecksum";
    case ProblemKind::ChainReachesTrailer:
      return "ChainReachesTrailer";
    case ProblemKind::HeaderIntoTrailer:
      return "HeaderIntoTrailer";
    case ProblemKind::BadMagic:
      return "BadMagic";
    case ProblemKind::NegativeSize:
      return "NegativeSize";
    case ProblemKind::FileBodyIntoTrailer:
      return "FileBodyIntoTrailer";
    case ProblemKind::FileNameIntoTrailer:
      return "FileNameIntoTrailer";
    case ProblemKind::SizePastPayload:
      return "SizePastPayload";
    case ProblemKind::SizePastLimit:
      return "SizePastLimit";
    case ProblemKind::BodyIntoTrailer:
      return "BodyIntoTrailer";
    case ProblemKind::BodyTooSmall:
      return "BodyTooSmall";
    case ProblemKind::NoEntry:
      return "NoEntry";
    case ProblemKind::Misplaced:
      return "Misplaced";
    case ProblemKind::CarrierMisfit:
      return "CarrierMisfit";
    case ProblemKind::GroupDataDamaged:
      return "GroupDataDamaged";
    case ProblemKind::DecodedMisfit:
      return "DecodedMisfit";
    case ProblemKind::DecodedSize:
      return "DecodedSize";
    case ProblemKind::DecodedChecksum:
      return "DecodedChecksum";
    case ProblemKind::EndDiffers:
      return "EndDiffers";
    case ProblemKind::HeadChecksum:
      return "HeadChecksum";
    case ProblemKind::StreamChecksum:
      return "StreamChecksum";
    case ProblemKind::ScreenImageDecodes:
      return "ScreenImageDecodes";
    case ProblemKind::UnsafeFileName:
      return "UnsafeFileName";
    case ProblemKind::UnsafeTreeName:
      return "UnsafeTreeName";
    case ProblemKind::ChainEndsEarly:
      return "ChainEndsEarly";
  }
  // A value that no case matches shares the name given to None.
  return "NotAnInstaller";
}

std::string Stamp(const DosStamp& stamp) {
  // The returned string ends at the first zero byte, so the formatted stamp has to fit in these 20
  // bytes together with its terminator.
  char text[20];
  FormatDosWords(stamp.time, stamp.date, text);
  return text;
}

std::string Mode(unsigned mode) {
  // At least four octal digits, so 0755 gives "0755" and 0 gives "0000". A 16-bit mode needs six
  // digits at most (0177777), which fits with the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// The format's writer into a string, every level on lines of its own.
struct Out {
  std::string text;
  char buffer[4096];
  JsonWriter json;
  Out() {
    // The writer is given the addresses of this object's own buffer and text, so an Out has to
    // stay where it was built: the writer in a copy would still point into the first one.
    JsonStart(
        json, buffer, sizeof buffer,
        [](void* context, const char* data, size_t count) {
          static_cast<std::string*>(context)->append(data, count);
        },
        &text);
    json.lineDepth = 31;
  }
  void BeginObject() { JsonBeginObject(json); }
  void EndObject() { EndOuter(JsonEndObject); }
  void BeginArray() { JsonBeginArray(json); }
  void EndArray() { EndOuter(JsonEndArray); }
  void Key(const char* name) { JsonKey(json, name); }
  void String(const std::string& utf8) { JsonString(json, utf8.data(), utf8.size()); }
  void Int(int64_t value) { JsonSigned(json, value); }
  void UInt(uint64_t value) { JsonUnsigned(json, value); }
  void Bool(bool value) { JsonBool(json, value); }
  void Null() { JsonNull(json); }
  // The whole document once its outermost value is closed.
  void EndOuter(void (*end)(JsonWriter& w)) {
    // The depth is read after the level is closed, so it is 0 only when the outermost value has
    // just ended; an inner End must not finish the document.
    end(json);
    if (json.depth == 0) JsonFinish(json);
  }
};

struct Document {
  Out w;

  void Member(const char* key, const std::string& value) {
    w.Key(key);
    w.String(value);
  }
  // Narrower integers come here too, widened without loss. A bool would also land here and come
  // out as 0 or 1, and a uint64_t above INT64_MAX would turn negative, so those go through Bool
  // and UInt instead.
  void Member(const char* key, int64_t value) {
    w.Key(key);
    w.Int(value);
  }

  // A warning or the problem: its place in parts, then its words.
  void Note(const PayloadNote& note, bool problem) {
    w.BeginObject();
    // Left out of warnings: a note whose kind is still None would be named "NotAnInstaller".
    if (problem) Member("kind", KindName(note.kind));
    Member("place", PlaceName(note.place));
    // A record's note gets both index and offset, a licence's the index alone, a directory's or
    // link's the name alone, and the file's none of the three. The remaining places, such as the
    // trailer, get the offset.
    if (note.place == ProblemPlace::Record || note.place == ProblemPlace::Licence)
      Member("index", note.index);
    if (note.place == ProblemPlace::Directory || note.place == ProblemPlace::Link)
      Member("name", Cp437ToJsonText(note.name));
    else if (note.place != ProblemPlace::File && note.place != ProblemPlace::Licence)
      Member("offset", note.offset);
    Member("where", note.where);
    Member("text", note.text);
    w.EndObject();
  }

  void Stream(const RecordInfo& r) {
    w.Key("stream");
    w.BeginObject();
    Member("offset", r.dataOffset);
    Member("size", r.dataSize);
    w.Key("decodedSize");
    w.UInt(r.decodedSize);
    if (r.hasStreamHash) {
      char hash[20];
      // Sixteen hex digits in a string, since a JSON reader that keeps numbers as doubles loses
      // precision above 2^53. Padding keeps the width fixed: 0xab becomes "00000000000000ab".
      std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.streamHash));
      Member("xxh64", hash);
    }
    w.EndObject();
  }

  void Record(const RecordInfo& r) {
    w.BeginObject();
    Member("index", r.index);
    Member("offset", r.offset);
    Member("kind", RecordKindName(r.kind));
    // The byte as stored stands beside the kind's name because FileAlways covers more than one
    // byte value, so the name alone does not tell which it was.
    Member("kindByte", r.header.kind);
    Member("size", r.header.size);
    switch (r.kind) {
      case RecordKind::ShowText:
      case RecordKind::SearchDir:
      case RecordKind::ConfirmDir:
      case RecordKind::AskDir:
        Member("x", r.x);
        Member("y", r.y);
        Member("attr", r.attr);
        // These three kinds write their text even when it is empty; for AskDir the same field
        // holds the default directory and goes under a key of its own.
        if (r.kind != RecordKind::AskDir) Member("text", Cp437ToJsonText(r.text));
        // The path editor's default directory, when it has one.
        if (r.kind == RecordKind::AskDir && !r.text.empty())
          Member("default", Cp437ToJsonText(r.text));
        break;
      case RecordKind::ProbeFile:
        Member("name", Cp437ToJsonText(r.text));
        break;
      case RecordKind::RunProgram:
        Member("command", Cp437ToJsonText(r.text));
        break;
      case RecordKind::FileAlways:
      case RecordKind::FileIfMissing:
        Member("name", Cp437ToJsonText(r.text));
        w.Key("mode");
        // Null keeps a file without a known mode apart from one whose mode really is "0000".
        if (r.hasMode)
          w.String(Mode(r.mode));
        else
          w.Null();
        Member("stamp", Stamp(r.stamp));
        w.Key("stampPossible");
        w.Bool(DosStampIsPossible(r.stamp));
        Stream(r);
        break;
      case RecordKind::ScreenImage:
        Stream(r);
        break;
      case RecordKind::WaitKey:
      case RecordKind::ResumeMark:
        break;
    }
    // A zstd group's carrier or file.
    if (r.entry.group != ManifestNoGroup) {
      Member("group", static_cast<int64_t>(r.entry.group));
      w.Key("carrier");
      // True for a record that holds a piece of the group's compressed bytes, false for a file
      // that is decoded from them.
      w.Bool((r.entry.flags & ManifestCarrier) != 0);
    }
    w.EndObject();
  }

  void Item(const TreeItem& item) {
    w.BeginObject();
    Member("type", item.isLink ? "link" : "directory");
    // The index of the record that the item precedes: with three records, 3 puts it after the last
    // one.
    Member("before", item.point);
    Member("name", Cp437ToJsonText(item.name));
    if (item.isLink)
      Member("target", Cp437ToJsonText(item.target));
    else
      Member("mode", Mode(item.mode));
    Member("stamp", Stamp(item.stamp));
    w.EndObject();
  }

  void Head(const std::string& file, const PayloadReport& r, bool carriesPayload) {
    Member("schema", 1);
    Member("file", file);
    Member("size", r.fileSize);
    // The trailer's fields hold once its check value does: the stub is
    // what stands before the payload, or before the manifest.
    bool trailerRead = carriesPayload && r.fileSize >= PayloadTrailerSize;
    // A run count above zero is taken as the sign that the check value held.
    bool trailerSound = trailerRead && r.runCount > 0;
    const ManifestInfo& m = r.manifest;
    w.Key("stub");
    // With a manifest, the stub ends where the manifest's body starts, so its size can be given
    // only if that place is known. With a body at 50000 and payloadStart 52000 the stub is 50000
    // bytes long; with no manifest it would be 52000.
    if (trailerSound && (!m.present || m.size > 0)) {
      w.BeginObject();
      Member("size", m.present ? m.offset : int64_t{r.trailer.payloadStart});
      // From its ELF header: null for a program of no machine installers are built for.
      w.Key("machine");
      if (r.machine.empty())
        w.Null();
      else
        w.String(r.machine);
      w.EndObject();
    } else {
      w.Null();
    }
    w.Key("trailer");
    // The fields are written even when the check value does not hold, so that a damaged trailer
    // can be looked at; only the stub depends on trailerSound.
    if (trailerRead) {
      w.BeginObject();
      Member("offset", r.trailerOffset);
      Member("payloadStart", r.trailer.payloadStart);
      Member("recordCount", r.trailer.recordCount);
      Member("checkValue", r.trailer.checkValue);
      w.EndObject();
    } else {
      w.Null();
    }
    Member("recordsRun", r.runCount);
    w.Key("manifest");
    if (m.present) {
      w.BeginObject();
      Member("version", m.version);
      // Its place and counts as far as they are known.
      w.Key("offset");
      // A size of 0 marks the place as unknown, and then the offset's 0 would mislead, so both
      // become null. The counts further down are written as they stand.
      if (m.size > 0)
        w.Int(m.offset);
      else
        w.Null();
      w.Key("size");
      if (m.size > 0)
        w.Int(m.size);
      else
        w.Null();
      Member("directories", m.directories);
      Member("links", m.links);
      w.Key("logName");
      if (m.logName.empty())
        w.Null();
      else
        w.String(Cp437ToJsonText(m.logName));
      Member("licences", m.licences);
      Member("progressBars", m.bars);
      w.EndObject();
    } else {
      w.Null();
    }
  }
};

}  // namespace

std::string Cp437ToJsonText(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    // Where char is signed, a byte from 0x80 up is negative and would index in front of the glyph
    // table. As an example, 0x82 is U+00E9 and becomes the two bytes C3 A9.
    uint8_t b = static_cast<uint8_t>(c);
    char piece[4];
    if (b < 0x80)
      out += c;
    else
      out.append(piece, static_cast<size_t>(EncodeUtf8(Cp437Glyphs[b], piece)));
  }
  return out;
}

std::string FormatPayloadJson(const std::string& file, const PayloadReport& report,
                              bool carriesPayload) {
  Document d;
  // A reference, not a copy: Document's methods write to d.w, and the calls made here have to
  // reach the same writer in the same order.
  Out& w = d.w;
  w.BeginObject();
  d.Head(file, report, carriesPayload);
  w.Key("records");
  w.BeginArray();
  for (const RecordInfo& r : report.records) d.Record(r);
  w.EndArray();
  w.Key("tree");
  w.BeginArray();
  for (const TreeItem& item : report.manifest.items) d.Item(item);
  w.EndArray();
  w.Key("warnings");
  w.BeginArray();
  for (const PayloadNote& note : report.warnings) d.Note(note, false);
  w.EndArray();
  w.Key("sound");
  w.Bool(report.sound);
  w.Key("problem");
  // The key is there in both cases, so a reader can count on it: null when sound, else the first
  // problem with its kind.
  if (report.sound) {
    w.Null();
  } else {
    d.Note(report.problem, true);
  }
  // This brings the depth to 0 and so finishes the document; reading w.text before it would give
  // an incomplete one.
  w.EndObject();
  return w.text;
}
