// Helper of extract_bench.sh.
//
//   extract_bench prepare SOURCE_DIR WORK_DIR [STUB]
//     Flattens the regular files below SOURCE_DIR into WORK_DIR/flat (one
//     directory: '/' becomes '_', since an installer creates no directories)
//     and builds WORK_DIR/bench.installer holding the same files, behind
//     the stub STUB when given (so that it runs), else behind 64 zeros.
//   extract_bench schemes INSTALLER WORK_DIR ROUNDS
//     Installs the installer's files in-process three ways (see Scheme),
//     into an empty directory and then again over the files just written,
//     and prints the best time of each.
//   extract_bench floor INSTALLER WORK_DIR ROUNDS
//     The same files, decoded beforehand, written by the bare system calls
//     of each way (see Floor): what the kernel alone costs per file, the
//     floor under the figures of `schemes`.

#include <fcntl.h>
#include <stdio.h>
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

#include "codec/lzss.h"
#include "codec/lzss_encoder.h"
#include "format/payload_format.h"
#include "platform/dos_clock.h"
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
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

int Prepare(const std::string& source, const std::string& work, const char* stub) {
  std::vector<fs::path> files;
  for (auto it =
           fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied);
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
        .write(reinterpret_cast<const char*>(plain.data()),
               static_cast<std::streamsize>(plain.size()));
    timespec times[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, copy.c_str(), times, 0);
  }
  std::vector<uint8_t> installer = payload.Finish();
  std::ofstream((fs::path(work) / "bench.installer").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(installer.data()),
             static_cast<std::streamsize>(installer.size()));
  std::printf("payload: %zu files, %.1f MB plain, %.1f MB compressed (%.1f%%), encoded in %.1f s\n",
              files.size(), plainBytes / 1e6, packedBytes / 1e6,
              100.0 * packedBytes / std::max<uint64_t>(plainBytes, 1), Now() - encodeStart);
  return 0;
}

// The installer's file records, decoded from memory the way the installer
// decodes them from its file (8192-byte blocks), and written three ways,
// each gathering its writes in a buffer of the same size, so that the
// figures differ only in how a file is put in place:
//   safe:     the platform's target files (unnamed until complete);
//   previous: the scheme before unnamed files (a new file created
//             exclusively under its own name, a replacement written under
//             a temporary name and renamed over it);
//   in place: truncated and written, as the DOS design did.
struct Record {
  std::string name;
  uint16_t time, date;
  size_t data, size;
};

enum Scheme { Safe, Previous, InPlace, SchemeCount };
const char* const SchemeNames[SchemeCount] = {"safe", "previous", "in place"};

const std::vector<uint8_t>* image;
size_t readPos, readEnd;
PlatformTarget target;
int plainFd = -1;
std::vector<uint8_t> gathered;
size_t gatheredCount = 0;

void MemoryReader(uint8_t* buffer, uint16_t& count) {
  size_t n = std::min<size_t>(LzssBlockSize, readEnd - readPos);
  std::memcpy(buffer, image->data() + readPos, n);
  readPos += n;
  count = static_cast<uint16_t>(n);
}

void TargetWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  if (!PlatformWriteTarget(target, buffer, count)) std::perror("write"), std::exit(1);
  written = count;
}

void FlushPlain() {
  if (gatheredCount &&
      write(plainFd, gathered.data(), gatheredCount) != static_cast<ssize_t>(gatheredCount))
    std::perror("write"), std::exit(1);
  gatheredCount = 0;
}

void PlainWriter(uint8_t* buffer, uint16_t count, uint16_t& written) {
  if (gatheredCount + count > gathered.size()) FlushPlain();
  std::memcpy(gathered.data() + gatheredCount, buffer, count);
  gatheredCount += count;
  written = count;
}

// The previous scheme and writing in place: decode, stamp, bits, close.
bool WritePlain(const Record& r, const std::string& path, int flags, mode_t bits) {
  plainFd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
  if (plainFd < 0) return false;
  LzssDecode(MemoryReader, PlainWriter);
  FlushPlain();
  int64_t seconds;
  if (PlatformDosStampToTime(r.time, r.date, seconds)) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    futimens(plainFd, times);
  }
  if (bits) fchmod(plainFd, bits);
  return close(plainFd) == 0;
}

bool InstallOne(const Record& r, Scheme scheme) {
  readPos = r.data;
  readEnd = r.data + r.size;
  switch (scheme) {
    case Safe: {
      TargetRequest request;
      request.name = reinterpret_cast<const uint8_t*>(r.name.data());
      request.nameLength = static_cast<int>(r.name.size());
      if (!PlatformBeginTarget(target, request)) return false;
      LzssDecode(MemoryReader, TargetWriter);
      return PlatformFinishTarget(target, r.time, r.date);
    }
    case Previous: {
      if (WritePlain(r, r.name, O_CREAT | O_EXCL | O_NOFOLLOW, 0644)) return true;
      if (errno != EEXIST) return false;
      struct stat st;
      if (lstat(r.name.c_str(), &st) != 0) return false;
      std::string temp = "." + r.name + ".zdk-bench";
      return WritePlain(r, temp, O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 0777) &&
             rename(temp.c_str(), r.name.c_str()) == 0;
    }
    case InPlace:
    case SchemeCount:
      break;
  }
  return WritePlain(r, r.name, O_CREAT | O_TRUNC, 0);
}

double InstallAll(const std::vector<Record>& records, Scheme scheme) {
  double start = Now();
  for (const Record& r : records)
    if (!InstallOne(r, scheme)) return std::perror(r.name.c_str()), -1;
  return Now() - start;
}

// The file records of an installer held in `bytes`.
std::vector<Record> FileRecords(const std::vector<uint8_t>& bytes) {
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
  return records;
}

// The best time of each of `Ways` ways, into an empty directory and over
// the files just written, in interleaved rounds. Each way runs in a
// directory of its own, made afresh for every round; it is the current
// directory while the way runs. `run(way, over, dir)` times one pass (`dir`
// the directory's descriptor) and gives a negative time on failure.
template <int Ways, typename Run>
bool BestOfRounds(const std::string& work, const char* prefix, int rounds, double (&best)[2][Ways],
                  Run run) {
  for (auto& row : best)
    for (double& t : row) t = 1e9;
  char home[4096];
  if (!getcwd(home, sizeof home)) return false;
  for (int round = 0; round < rounds; ++round) {
    for (int way = 0; way < Ways; ++way) {
      std::string path = work + "/" + prefix + std::to_string(way);
      fs::remove_all(path);
      fs::create_directories(path);
      int dir = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || chdir(path.c_str()) != 0) return false;
      for (int over = 0; over < 2; ++over) {
        sync();
        double t = run(way, over == 1, dir);
        if (t < 0) return false;
        best[over][way] = std::min(best[over][way], t);
      }
      close(dir);
      if (chdir(home) != 0) return false;
      PlatformReleaseTargetDirectory();
      fs::remove_all(path);
    }
  }
  return true;
}

int Schemes(const std::string& installerPath, const std::string& work, int rounds) {
  std::vector<uint8_t> bytes = ReadAll(installerPath);
  image = &bytes;
  gathered.resize(1 << 20);
  std::vector<Record> records = FileRecords(bytes);
  LzssStartup();
  if (!LzssReserve()) return 1;
  // best[fresh or over the old files][scheme]
  double best[2][SchemeCount];
  if (!BestOfRounds(work, "scheme-", rounds, best, [&](int scheme, bool, int) {
        return InstallAll(records, static_cast<Scheme>(scheme));
      }))
    return 1;
  for (int over = 0; over < 2; ++over) {
    double inPlace = best[over][InPlace];
    std::printf("%s:\n", over ? "over the same files (replacing every one)"
                              : "into an empty directory (new files)");
    for (int scheme = 0; scheme < SchemeCount; ++scheme)
      std::printf("  %-9s %.3f s  %+6.1f%% against in place\n", SchemeNames[scheme],
                  best[over][scheme], 100.0 * (best[over][scheme] - inPlace) / inPlace);
  }
  // For the table of goals: the safe scheme's cost over in place, new and
  // replacing, and the previous scheme's when replacing.
  auto over = [&](int o, int scheme) {
    return 100.0 * (best[o][scheme] - best[o][InPlace]) / best[o][InPlace];
  };
  std::printf("percent over in place: %.1f %.1f %.1f\n", over(0, Safe), over(1, Safe),
              over(1, Previous));
  double perFile = 1e6 / static_cast<double>(std::max<size_t>(records.size(), 1));
  std::printf("in place us per file: %.2f %.2f\n", best[0][InPlace] * perFile,
              best[1][InPlace] * perFile);
  return 0;
}

// The bare system calls of each way to put a file in place, on contents
// decoded beforehand, relative to the directory's descriptor as the
// platform works: no decoding, no buffer, no bookkeeping. New files:
//   in place: open(O_CREAT | O_TRUNC), write, futimens, close;
//   unnamed:  open(O_TMPFILE), write, futimens, linkat(AT_EMPTY_PATH), close;
//   named:    open(O_CREAT | O_EXCL) of a temporary name, write, futimens,
//             close, renameat2(RENAME_NOREPLACE).
// Over the same files:
//   in place: the same as for a new file (the truncate frees the old pages);
//   unnamed:  fstatat, open(O_TMPFILE), write, futimens, linkat under a
//             temporary name, renameat, close (the fewest that keep the old
//             file whole until the new one is, and leave nothing on a kill);
//   previous: open(O_CREAT | O_EXCL) refused, fstatat, open of a temporary
//             name, write, futimens, fchmod, close, renameat (the scheme of
//             `schemes`).
// And the platform's own path (platform/target_file.h) on the same
// contents: what it spends beyond the bare calls of its way.
enum FloorWay { FloorInPlace, FloorUnnamed, FloorNamed, FloorPlatform, FloorWays };
const char* const FloorNames[2][FloorWays] = {{"in place", "unnamed", "named", "platform"},
                                              {"in place", "unnamed", "previous", "platform"}};

void Must(bool ok, const char* what) {
  if (!ok) std::perror(what), std::exit(1);
}

void FloorOne(int dir, const Record& r, const std::vector<uint8_t>& data, bool over, FloorWay way) {
  int64_t seconds = 0;
  bool stamped = PlatformDosStampToTime(r.time, r.date, seconds);
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  const char* name = r.name.c_str();
  char temp[300];
  std::snprintf(temp, sizeof temp, ".%.240s.zdk-floor", name);
  auto fill = [&](int fd) {
    Must(data.empty() || write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()),
         "write");
    if (stamped) futimens(fd, times);
  };
  if (way == FloorPlatform) {
    TargetRequest request;
    request.name = reinterpret_cast<const uint8_t*>(r.name.data());
    request.nameLength = static_cast<int>(r.name.size());
    Must(PlatformBeginTarget(target, request), name);
    Must(PlatformWriteTarget(target, data.data(), static_cast<uint32_t>(data.size())), "write");
    Must(PlatformFinishTarget(target, r.time, r.date), name);
    return;
  }
  if (way == FloorInPlace) {
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    Must(fd >= 0, name);
    fill(fd);
    Must(close(fd) == 0, "close");
    return;
  }
  if (way == FloorUnnamed) {
    struct stat st;
    if (over) Must(fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0, "fstatat");
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, over ? st.st_mode & 0777 : 0666);
    Must(fd >= 0, "O_TMPFILE");
    fill(fd);
    Must(linkat(fd, "", dir, over ? temp : name, AT_EMPTY_PATH) == 0, "linkat");
    if (over) Must(renameat(dir, temp, dir, name) == 0, "renameat");
    Must(close(fd) == 0, "close");
    return;
  }
  struct stat st;
  if (over) {
    Must(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) < 0 &&
             errno == EEXIST,
         "exclusive open");
    Must(fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0, "fstatat");
  }
  int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  Must(fd >= 0, temp);
  fill(fd);
  if (over) fchmod(fd, st.st_mode & 0777);
  Must(close(fd) == 0, "close");
  Must((over ? renameat(dir, temp, dir, name)
             : renameat2(dir, temp, dir, name, RENAME_NOREPLACE)) == 0,
       "rename");
}

int Floor(const std::string& installerPath, const std::string& work, int rounds) {
  std::vector<uint8_t> bytes = ReadAll(installerPath);
  image = &bytes;
  std::vector<Record> records = FileRecords(bytes);
  LzssStartup();
  if (!LzssReserve()) return 1;
  // Every file decoded once, into memory.
  std::vector<std::vector<uint8_t>> contents;
  static std::vector<uint8_t>* into;
  for (const Record& r : records) {
    readPos = r.data;
    readEnd = r.data + r.size;
    into = &contents.emplace_back();
    LzssDecode(MemoryReader, [](uint8_t* buffer, uint16_t count, uint16_t& written) {
      into->insert(into->end(), buffer, buffer + count);
      written = count;
    });
  }
  double best[2][FloorWays];
  if (!BestOfRounds(work, "floor-", rounds, best, [&](int way, bool over, int dir) {
        double start = Now();
        for (size_t i = 0; i < records.size(); ++i)
          FloorOne(dir, records[i], contents[i], over, static_cast<FloorWay>(way));
        return Now() - start;
      }))
    return 1;
  double perFile = 1e6 / static_cast<double>(std::max<size_t>(records.size(), 1));
  for (int over = 0; over < 2; ++over) {
    std::printf("the bare system calls, %s:\n",
                over ? "over the same files" : "into an empty directory");
    for (int way = 0; way < FloorWays; ++way)
      std::printf("  %-9s %.3f s  %5.2f us/file  %+6.2f us/file against in place\n",
                  FloorNames[over][way], best[over][way], best[over][way] * perFile,
                  (best[over][way] - best[over][FloorInPlace]) * perFile);
  }
  // For the table of goals: the unnamed file's own cost over in place, new
  // and replacing, in microseconds per file.
  std::printf("floor us per file over in place: %.2f %.2f %.2f\n",
              (best[0][FloorUnnamed] - best[0][FloorInPlace]) * perFile,
              (best[1][FloorUnnamed] - best[1][FloorInPlace]) * perFile,
              (best[1][FloorNamed] - best[1][FloorInPlace]) * perFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "prepare") == 0)
    return Prepare(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc == 5 && std::strcmp(argv[1], "schemes") == 0)
    return Schemes(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "floor") == 0)
    return Floor(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: extract_bench prepare SOURCE_DIR WORK_DIR [STUB]\n"
               "       extract_bench schemes INSTALLER WORK_DIR ROUNDS\n"
               "       extract_bench floor INSTALLER WORK_DIR ROUNDS\n");
  return 2;
}
