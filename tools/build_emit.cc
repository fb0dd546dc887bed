#include "tools/build_emit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "codec/zstd_encoder.h"
#include "format/manifest_format.h"
#include "format/payload_format.h"
#include "format/xxh64.h"
#include "tools/build_groups.h"
#include "tools/payload_writer.h"
#include "tools/stream_encoder.h"

namespace {

constexpr size_t ReadSize = size_t{1} << 20;

// The codec of file records' streams. A chain's records hold the record
// format's LZSS; a second codec (for a group of consecutive files, say) is
// chosen here, and its encoder fed as this one is.
constexpr StreamCodec FileCodec = StreamCodec::Lzss;

enum class Put { Written, NoRoom, Failed };

// An LZSS installer stays below 2 GiB, its positions signed 32-bit; a zstd
// installer's manifest holds its positions past that (its carriers write
// through out.Write directly).
bool pastTwoGiB = false;

// Every byte of a record goes out through here: the one place that keeps
// an LZSS installer, its trailer included, below 2 GiB.
Put PutBytes(InstallerOutput& out, const uint8_t* data, size_t size) {
  if (!pastTwoGiB &&
      out.Size() + size + PayloadTrailerSize > static_cast<uint64_t>(MaxInstallerSize))
    return Put::NoRoom;
  return out.Write(data, size) ? Put::Written : Put::Failed;
}

// Where an encoder's output goes as it is made: counted, hashed and put
// out; after a put that fails the rest is dropped.
struct StreamOut {
  explicit StreamOut(InstallerOutput& o) : out(o) { Xxh64Begin(hash); }
  InstallerOutput& out;
  uint64_t size = 0;
  Xxh64State hash{};
  Put state = Put::Written;

  void Take(const uint8_t* data, size_t n) {
    if (state != Put::Written) return;
    size += n;
    Xxh64Add(hash, data, n);
    state = PutBytes(out, data, n);
  }
};

struct Emitter;

// The carriers of a group as its frame is put out: a ShowText's header and
// empty text, then the frame's bytes, at most CarrierMaxCarried of them.
struct Carriers {
  Emitter& e;
  BuildPlan& plan;
  const PlannedGroup& g;
  uint32_t group;
  uint32_t used = 0;  // carriers begun
  uint64_t headerAt = 0;
  int64_t carried = 0;
  uint64_t carriedInAll = 0;
  Xxh64State hash{};
  bool failed = false;
  bool overflow = false;

  bool Start();
  bool End();
  void Take(const uint8_t* data, size_t n);
};

struct Emitter {
  BuildReport& report;
  InstallerOutput& out;
  std::vector<uint8_t> buffer;  // a piece of a source

  bool WriteError() { return report.Error({}, "cannot write the installer: " + out.Error()); }

  // Room of `size` zero bytes, written a piece at a time.
  bool Zeros(uint64_t size) {
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(size, ReadSize)), 0);
    for (uint64_t left = size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      if (!out.Write(zeros.data(), n)) return WriteError();
      left -= n;
    }
    return true;
  }

  // A record the plan holds whole.
  bool WholeRecord(const std::vector<uint8_t>& b, ManifestRecord& m) {
    size_t head = static_cast<size_t>(RecordHeadLength(DecodeHeader(b.data()), 0));
    m.headHash = Xxh64(b.data(), head);
    m.dataHash = Xxh64(b.data() + head, b.size() - head);
    switch (PutBytes(out, b.data(), b.size())) {
      case Put::Written:
        return true;
      case Put::NoRoom:
        return report.Error({}, "the installer grows beyond 2 GiB; its positions are 32-bit");
      case Put::Failed:
        break;
    }
    return WriteError();
  }

  // The source as the plan saw it: a regular file, not followed through a
  // link when a tree holds it. -1 with the error reported.
  int OpenSource(const PlannedFile& f) {
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (f.inTree ? O_NOFOLLOW : 0));
    if (fd < 0) {
      report.Error(f.pos, CannotRead(f.label, f.path) + std::strerror(errno));
      return -1;
    }
    struct stat info;
    bool stated = fstat(fd, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
      std::string why = stated ? "is not a regular file" : std::strerror(errno);
      close(fd);
      report.Error(f.pos, CannotRead(f.label, f.path) + why);
      return -1;
    }
    return fd;
  }

  // Reads `fd` to its end into `encoder` while `stream` takes what it
  // makes, and counts and hashes the file as it will be installed into
  // `m`; the errno of a failed read, else 0.
  int Pour(int fd, StreamEncoder& encoder, const StreamOut& stream, ManifestRecord& m) {
    Xxh64State decoded;
    Xxh64Begin(decoded);
    m.decodedSize = 0;
    while (stream.state == Put::Written) {
      ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      Xxh64Add(decoded, buffer.data(), static_cast<size_t>(n));
      m.decodedSize += static_cast<uint64_t>(n);
      encoder.Add(buffer.data(), static_cast<size_t>(n));
      report.done += static_cast<uint64_t>(n);
      report.Progress();
    }
    m.decodedHash = Xxh64Digest(decoded);
    return 0;
  }

  // A zstd group's carriers: its files read and compressed into one frame as
  // they are read, the frame put out carrier after carrier, each carrier's
  // size filled in once it is full or the frame complete; carriers the
  // frame does not need hold nothing. Each file's size and checksum are
  // kept for its record, which comes later in the chain.
  bool GroupCarriers(BuildPlan& plan, uint32_t index) {
    const PlannedGroup& g = plan.groups[index];
    Carriers carriers{*this, plan, g, index};
    if (!carriers.Start()) return WriteError();
    ZstdEncoderSettings settings;
    settings.level = g.level;
    settings.longWindow = g.longWindow;
    settings.workers = plan.workers;
    settings.size = g.size;
    ZstdStreamEncoder encoder(
        settings, [&carriers](const uint8_t* data, size_t n) { carriers.Take(data, n); });
    uint64_t total = 0;
    for (uint32_t k = 0; k < g.files; ++k) {
      uint32_t record = g.firstFile + k;
      const PlannedFile& f = plan.records[record].file;
      int fd = OpenSource(f);
      if (fd < 0) return false;
      Xxh64State hash;
      Xxh64Begin(hash);
      uint64_t size = 0;
      int readError = 0;
      while (!carriers.failed) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        Xxh64Add(hash, buffer.data(), static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
        if (!encoder.Add(buffer.data(), static_cast<size_t>(n))) break;
        report.done += static_cast<uint64_t>(n);
        report.Progress();
      }
      close(fd);
      if (readError)
        return report.Error(f.pos, CannotRead(f.label, f.path) + std::strerror(readError));
      if (carriers.failed) return WriteError();
      // The frame's header holds the group's size, and the files' bounds
      // in its output are their sizes.
      if (size != f.size)
        return report.Error(f.pos, "\"" + f.label + "\" changed while the installer was built (" +
                                       std::to_string(f.size) + " bytes when planned, " +
                                       std::to_string(size) + " now)");
      if (!encoder.Error().empty()) return report.Error(f.pos, encoder.Error());
      ManifestRecord& m = plan.manifest.records[record];
      m.decodedSize = size;
      m.decodedHash = Xxh64Digest(hash);
      total += size;
    }
    if (!encoder.Finish()) return report.Error({}, encoder.Error());
    if (carriers.failed || !carriers.End()) return WriteError();
    if (carriers.overflow)
      return report.Error({}, "the zstd data of a group outgrow the carriers planned for them");
    while (carriers.used < g.carriers)
      if (!carriers.Start() || !carriers.End()) return WriteError();
    ManifestGroup& entry = plan.manifest.groups[index];
    entry.firstCarrier = g.firstCarrier;
    entry.carrierCount = g.carriers;
    entry.firstFile = g.firstFile;
    entry.fileCount = g.files;
    entry.codec = ManifestCodecZstd;
    entry.level = static_cast<uint8_t>(g.level);
    entry.windowLog = static_cast<uint8_t>(encoder.FrameWindowLog());
    entry.decodedSize = total;
    entry.carriedSize = carriers.carriedInAll;
    return true;
  }

  // A file of a group: header and name, no stream of its own.
  bool GroupFileRecord(const PlannedFile& f, uint32_t group, ManifestRecord& m) {
    PayloadWriter head;
    head.FileHead(f.kind, f.stamp.time, f.stamp.date, f.name, 0);
    if (!out.Write(head.bytes.data(), head.bytes.size())) return WriteError();
    m.mode = f.mode;
    m.flags = ManifestModeGiven | ManifestDecodedKnown;
    m.group = group;
    m.headHash = Xxh64(head.bytes.data(), head.bytes.size());
    m.dataHash = Xxh64(nullptr, 0);
    return true;
  }

  // Header and name, then the source compressed as it is read; the size in
  // the header is filled in once the stream is complete.
  bool FileRecord(const PlannedFile& f, ManifestRecord& m) {
    int fd = OpenSource(f);
    if (fd < 0) return false;
    PayloadWriter head;
    head.FileHead(f.kind, f.stamp.time, f.stamp.date, f.name, 0);
    uint64_t headerAt = out.Size();
    StreamOut stream(out);
    stream.state = PutBytes(out, head.bytes.data(), head.bytes.size());
    int readError = 0;
    if (stream.state == Put::Written) {
      std::unique_ptr<StreamEncoder> encoder = MakeStreamEncoder(
          FileCodec, [&stream](const uint8_t* data, size_t n) { stream.Take(data, n); });
      readError = Pour(fd, *encoder, stream, m);
      if (readError == 0 && stream.state == Put::Written) encoder->Finish();
    }
    close(fd);
    if (readError)
      return report.Error(f.pos, CannotRead(f.label, f.path) + std::strerror(readError));
    if (stream.state == Put::Failed) return WriteError();
    if (stream.state == Put::NoRoom)
      return report.Error(f.pos, "the installer grows beyond 2 GiB here; its positions are 32-bit");
    PatchRecordSize(head.bytes.data(), static_cast<int32_t>(stream.size));
    if (!out.WriteAt(headerAt + RecordSizeOffset, head.bytes.data() + RecordSizeOffset,
                     RecordSizeLength))
      return WriteError();
    m.mode = f.mode;
    m.flags = ManifestModeGiven | ManifestDecodedKnown;
    m.headHash = Xxh64(head.bytes.data(), head.bytes.size());
    m.dataHash = Xxh64Digest(stream.hash);
    return true;
  }
};

bool Carriers::Start() {
  uint32_t record = g.firstCarrier + used;
  if (used == g.carriers) {
    overflow = true;
    return false;
  }
  ++used;
  const std::vector<uint8_t>& head = plan.records[record].bytes;
  ManifestRecord& m = plan.manifest.records[record];
  m.offset = e.out.Size();
  m.flags = ManifestCarrier;
  m.group = group;
  headerAt = e.out.Size();
  carried = 0;
  Xxh64Begin(hash);
  return e.out.Write(head.data(), head.size());
}

// The carrier's size filled in, and its head's checksum taken with it.
bool Carriers::End() {
  uint32_t record = g.firstCarrier + used - 1;
  std::vector<uint8_t> head = plan.records[record].bytes;
  WriteLe32(head.data() + RecordSizeOffset, static_cast<uint32_t>(TextBodyFixedSize + 1 + carried));
  const uint8_t* size = head.data() + RecordSizeOffset;
  ManifestRecord& m = plan.manifest.records[record];
  m.headHash = Xxh64(head.data(), head.size());
  m.dataHash = Xxh64Digest(hash);
  carriedInAll += static_cast<uint64_t>(carried);
  return e.out.WriteAt(headerAt + RecordSizeOffset, size, RecordSizeLength);
}

void Carriers::Take(const uint8_t* data, size_t n) {
  while (n > 0 && !failed) {
    if (carried == CarrierMaxCarried && (!End() || !Start())) {
      failed = true;
      return;
    }
    size_t piece = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(n), CarrierMaxCarried - carried));
    Xxh64Add(hash, data, piece);
    if (!e.out.Write(data, piece)) failed = true;
    carried += static_cast<int64_t>(piece);
    data += piece;
    n -= piece;
  }
}

}  // namespace

bool EmitInstaller(const std::vector<uint8_t>& stub, BuildPlan& plan, BuildReport& report,
                   InstallerOutput& out) {
  Emitter e{report, out, std::vector<uint8_t>(ReadSize)};
  pastTwoGiB = plan.codec.zstd;
  if (!out.Write(stub.data(), stub.size())) return e.WriteError();
  if (!e.Zeros(plan.manifestSize)) return false;
  uint64_t payloadStart = out.Size();
  for (size_t i = 0; i < plan.records.size(); ++i) {
    const PlannedRecord& r = plan.records[i];
    ManifestRecord& m = plan.manifest.records[i];
    if (r.isCarrier) {
      // All of a group's carriers at its first.
      if (i == plan.groups[r.group].firstCarrier && !e.GroupCarriers(plan, r.group)) return false;
      continue;
    }
    m.offset = out.Size();
    bool written = r.group != NoGroup ? e.GroupFileRecord(r.file, r.group, m)
                   : r.isFile         ? e.FileRecord(r.file, m)
                                      : e.WholeRecord(r.bytes, m);
    if (!written) return false;
  }
  PayloadTrailer t;
  t.payloadStart = static_cast<int32_t>(payloadStart);
  t.recordCount = static_cast<int16_t>(plan.records.size());
  t.checkValue = TrailerCheckValue(t.payloadStart, t.recordCount);
  uint8_t trailer[PayloadTrailerSize];
  EncodeTrailer(t, trailer);
  if (!out.Write(trailer, sizeof trailer)) return e.WriteError();
  if (!plan.withManifest) return true;
  std::vector<uint8_t> manifest =
      EncodeManifest(plan.manifest, static_cast<uint32_t>(payloadStart),
                     static_cast<uint32_t>(stub.size()), Xxh64(stub.data(), stub.size()));
  if (!out.WriteAt(stub.size(), manifest.data(), manifest.size())) return e.WriteError();
  return true;
}
