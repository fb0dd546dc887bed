#include "tools/build_emit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "format/manifest_format.h"
#include "format/payload_format.h"
#include "format/xxh64.h"
#include "tools/payload_writer.h"
#include "tools/stream_encoder.h"

namespace {

constexpr size_t ReadSize = size_t{1} << 20;

// The codec of file records' streams. A chain's records hold the record
// format's LZSS; a second codec (for a group of consecutive files, say) is
// chosen here, and its encoder fed as this one is.
constexpr StreamCodec FileCodec = StreamCodec::Lzss;

enum class Put { Written, NoRoom, Failed };

// Every byte of a record goes out through here: the one place that keeps
// the installer, its trailer included, below 2 GiB.
Put PutBytes(InstallerOutput& out, const uint8_t* data, size_t size) {
  if (out.Size() + size + PayloadTrailerSize > static_cast<uint64_t>(MaxInstallerSize))
    return Put::NoRoom;
  return out.Write(data, size) ? Put::Written : Put::Failed;
}

// Where an encoder's output goes as it is made: counted, hashed and put
// out; after a put that fails the rest is dropped.
struct StreamOut {
  explicit StreamOut(InstallerOutput& o) : out(o) { Xxh64Begin(hash); }
  InstallerOutput& out;
  uint64_t size = 0;
  Xxh64State hash;
  Put state = Put::Written;

  void Take(const uint8_t* data, size_t n) {
    if (state != Put::Written) return;
    size += n;
    Xxh64Add(hash, data, n);
    state = PutBytes(out, data, n);
  }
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

}  // namespace

bool EmitInstaller(const std::vector<uint8_t>& stub, BuildPlan& plan, BuildReport& report,
                   InstallerOutput& out) {
  Emitter e{report, out, std::vector<uint8_t>(ReadSize)};
  if (!out.Write(stub.data(), stub.size())) return e.WriteError();
  if (!e.Zeros(plan.manifestSize)) return false;
  uint64_t payloadStart = out.Size();
  for (size_t i = 0; i < plan.records.size(); ++i) {
    ManifestRecord& m = plan.manifest.records[i];
    m.offset = out.Size();
    const PlannedRecord& r = plan.records[i];
    if (!(r.isFile ? e.FileRecord(r.file, m) : e.WholeRecord(r.bytes, m))) return false;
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
