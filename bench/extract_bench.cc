// Helper of extract_bench.sh.
//
//   extract_bench prepare SOURCE_DIR WORK_DIR [STUB]
//     Flattens the regular files below SOURCE_DIR into WORK_DIR/flat (one
//     directory: '/' becomes '_', since an installer creates no directories)
//     and builds WORK_DIR/bench.installer holding the same files, behind
//     the stub STUB when given (so that it runs), else behind 64 zeros.
//   extract_bench schemes INSTALLER WORK_DIR ROUNDS
//     Installs the installer's files in-process, through the platform's
//     target files and written in place (truncate and write, as the DOS
//     design did), into an empty directory and then again over the files
//     just written, and prints the best time of each.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/payload_format.h"
#include "lzss/lzss.h"
#include "lzss/lzss_encoder.h"
#include "platform/target_file.h"
#include "tools/dos_stamp.h"
#include "tools/payload_writer.h"

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Prepare(const std::string& source, const std::string& work, const char* stub) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > 32000) files.resize(32000);  // recordCount is 16-bit signed

  fs::path flat = fs::path(work) / "flat";
  fs::create_directories(flat);
  PayloadWriter payload(stub ? ReadAll(stub) : std::vector<uint8_t>(64, 0));
  payload.Text(RecordKind::ShowText, 7, 24, 0x1E, "");
  std::set<std::string> used;
  uint64_t plainBytes = 0, packedBytes = 0;
  double encodeStart = Now();
  for (const fs::path& file : files) {
    std::string name = fs::relative(file, source).string();
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.size() > 240) name.resize(240);
    std::string unique = name;
    for (int n = 2; used.count(unique); ++n) unique = name + "~" + std::to_string(n);
    used.insert(unique);

    std::vector<uint8_t> plain = ReadAll(file.string());
    struct stat st;
    if (stat(file.c_str(), &st) != 0) continue;
    DosStamp stamp;
    if (!DosStampFromTime(st.st_mtime, stamp)) DosStampFromFields(DosFields{}, stamp);
    std::vector<uint8_t> packed = LzssEncode(plain.data(), plain.size());
    payload.File('F', stamp.time, stamp.date, unique, packed);
    plainBytes += plain.size();
    packedBytes += packed.size();

    std::string copy = (flat / unique).string();
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    timespec times[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, copy.c_str(), times, 0);
  }
  std::vector<uint8_t> installer = payload.Finish();
  std::ofstream((fs::path(work) / "bench.installer").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(installer.size()));
  std::printf("payload: %zu files, %.1f MB plain, %.1f MB compressed (%.1f%%), encoded in %.1f s\n",
              files.size(), plainBytes / 1e6, packedBytes / 1e6, 100.0 * packedBytes / std::max<uint64_t>(plainBytes, 1),
              Now() - encodeStart);
  return 0;
}

// The installer's file records, decoded from memory the way the installer
// decodes them from its file: 8192-byte reads, one write per block.
struct Record {
  std::string name;
  uint16_t time, date;
  size_t data, size;
};

const std::vector<uint8_t>* image;
size_t readPos, readEnd;
int inPlaceFd = -1;
PlatformFile target;

void MemoryReader(uint8_t* buffer, uint16_t& count) {
  size_t n = std::min<size_t>(LzssBlockSize, readEnd - readPos);
  std::memcpy(buffer, image->data() + readPos, n);
  readPos += n;
  count = static_cast<uint16_t>(n);
}

void TempWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  if (!PlatformWriteTarget(target, buffer, count)) std::perror("write"), std::exit(1);
  written = count;
}

void InPlaceWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  if (count && write(inPlaceFd, buffer, count) != count) std::perror("write"), std::exit(1);
  written = count;
}

double InstallAll(const std::vector<Record>& records, bool inPlace) {
  double start = Now();
  for (const Record& r : records) {
    readPos = r.data;
    readEnd = r.data + r.size;
    if (inPlace) {
      inPlaceFd = open(r.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (inPlaceFd < 0) return std::perror(r.name.c_str()), -1;
      LzssDecode(MemoryReader, InPlaceWriter);
      int64_t seconds;
      if (PlatformDosStampToTime(r.time, r.date, seconds)) {
        timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        futimens(inPlaceFd, times);
      }
      close(inPlaceFd);
    } else {
      const uint8_t* name = reinterpret_cast<const uint8_t*>(r.name.data());
      if (!PlatformBeginTarget(target, name, static_cast<int>(r.name.size()), false))
        return std::perror(r.name.c_str()), -1;
      LzssDecode(MemoryReader, TempWriter);
      if (!PlatformFinishTarget(target, r.time, r.date)) return std::perror(r.name.c_str()), -1;
    }
  }
  return Now() - start;
}

int Schemes(const std::string& installerPath, const std::string& work, int rounds) {
  std::vector<uint8_t> bytes = ReadAll(installerPath);
  image = &bytes;
  PayloadTrailer trailer = DecodeTrailer(bytes.data() + bytes.size() - PayloadTrailerSize);
  std::vector<Record> records;
  size_t pos = static_cast<size_t>(trailer.payloadStart);
  for (int i = 0; i < trailer.recordCount; ++i) {
    RecordHeader h = DecodeHeader(bytes.data() + pos);
    pos += RecordHeaderSize;
    if (IsFileKind(KindOf(h.kind))) {
      Record r;
      r.time = ReadLe16(bytes.data() + pos);
      r.date = ReadLe16(bytes.data() + pos + 2);
      uint8_t n = bytes[pos + 4];
      r.name.assign(reinterpret_cast<const char*>(bytes.data() + pos + 5), n);
      r.data = pos + 5 + n;
      r.size = static_cast<size_t>(h.size);
      records.push_back(r);
      pos = r.data + r.size;
    } else {
      pos += static_cast<size_t>(h.size);
    }
  }
  LzssStartup();
  if (!LzssReserve()) return 1;
  // best[fresh or over the old files][temporary file or in place]
  double best[2][2] = {{1e9, 1e9}, {1e9, 1e9}};
  char home[4096];
  if (!getcwd(home, sizeof home)) return 1;
  for (int round = 0; round < rounds; ++round) {
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
      std::string dir = work + "/scheme-" + std::to_string(inPlace);
      fs::remove_all(dir);
      fs::create_directories(dir);
      if (chdir(dir.c_str()) != 0) return 1;
      for (int over = 0; over < 2; ++over) {
        sync();
        double t = InstallAll(records, inPlace != 0);
        if (t < 0) return 1;
        best[over][inPlace] = std::min(best[over][inPlace], t);
      }
      if (chdir(home) != 0) return 1;
      fs::remove_all(dir);
    }
  }
  for (int over = 0; over < 2; ++over) {
    std::printf("%s: safe %.3f s, in place %.3f s: %+.1f%% (target < 10%%)\n",
                over ? "over the same files (temporary file + rename)" : "into an empty directory (new files)",
                best[over][0], best[over][1],
                100.0 * (best[over][0] - best[over][1]) / best[over][1]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "prepare") == 0)
    return Prepare(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc == 5 && std::strcmp(argv[1], "schemes") == 0) return Schemes(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: extract_bench prepare SOURCE_DIR WORK_DIR [STUB]\n"
                       "       extract_bench schemes INSTALLER WORK_DIR ROUNDS\n");
  return 2;
}
