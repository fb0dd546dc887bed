#include "tools/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "tools/listing.h"
#include "tools/safe_name.h"
#include "tools/stream_decode.h"

namespace {

struct FileSink {
  int fd = -1;
  int error = 0;
  uint8_t head[4] = {};
  size_t headCount = 0;
};

void WriteToFile(const uint8_t* data, size_t count, void* context) {
  FileSink& sink = *static_cast<FileSink*>(context);
  for (size_t i = 0; sink.headCount < sizeof sink.head && i < count; ++i)
    sink.head[sink.headCount++] = data[i];
  if (sink.error) return;
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(sink.fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink.error = n < 0 ? errno : ENOSPC;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Programs keep their execute bits, as the installer gives them.
bool LooksExecutable(const FileSink& s) {
  if (s.headCount >= 2 && s.head[0] == '#' && s.head[1] == '!') return true;
  return s.headCount >= 4 && s.head[0] == 0x7F && s.head[1] == 'E' && s.head[2] == 'L' && s.head[3] == 'F';
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Opens (creating where missing) the directories of `name` below `dirFd`
// without following symbolic links; `base` is the last component.
int OpenParent(int dirFd, const std::string& name, std::string& base, std::string& error) {
  int fd = dup(dirFd);
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) break;
    std::string part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create directory \"" + part + "\": " + std::strerror(errno);
      close(fd);
      return -1;
    }
    int sub = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      error = "cannot enter directory \"" + part + "\": " + std::strerror(errno);
      close(fd);
      return -1;
    }
    close(fd);
    fd = sub;
  }
  base = name.substr(start);
  return fd;
}

bool ExtractOne(const uint8_t* data, const RecordInfo& r, int dirFd, const std::string& name,
                mode_t mask, ExtractedFile& out, std::string& error) {
  std::string base;
  int parent = OpenParent(dirFd, name, base, error);
  if (parent < 0) return false;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = "." + base.substr(0, 200) + ".zdk-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = openat(parent, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create a file beside \"" + name + "\": " + std::strerror(errno);
    close(parent);
    return false;
  }
  FileSink sink;
  sink.fd = fd;
  uint64_t size = 0;
  bool decoded = DecodeStream(data + r.dataOffset, static_cast<size_t>(r.dataSize), WriteToFile, &sink, size);
  auto fail = [&](const std::string& why) {
    error = "cannot write \"" + name + "\": " + why;
    close(fd);
    unlinkat(parent, temp.c_str(), 0);
    close(parent);
    return false;
  };
  if (!decoded) return fail("not enough memory for the decoder");
  if (sink.error) return fail(std::strerror(sink.error));
  mode_t mode = (LooksExecutable(sink) ? 0777 : 0666) & ~mask;
  if (fchmod(fd, mode) != 0) return fail(std::strerror(errno));
  int64_t when;
  out.stamped = PlatformDosStampToTime(r.stamp.time, r.stamp.date, when);
  if (out.stamped) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (futimens(fd, times) != 0) return fail(std::strerror(errno));
  }
  if (close(fd) != 0) {
    error = "cannot write \"" + name + "\": " + std::strerror(errno);
    unlinkat(parent, temp.c_str(), 0);
    close(parent);
    return false;
  }
  if (renameat(parent, temp.c_str(), parent, base.c_str()) != 0) {
    error = "cannot write \"" + name + "\": " + std::strerror(errno);
    unlinkat(parent, temp.c_str(), 0);
    close(parent);
    return false;
  }
  close(parent);
  out.name = name;
  out.size = size;
  return true;
}

}  // namespace

bool ExtractFiles(const uint8_t* data, const PayloadReport& report, const std::string& dir,
                  std::vector<ExtractedFile>& done, std::string& error) {
  done.clear();
  if (!report.sound) {
    error = "the installer is not sound; nothing extracted";
    return false;
  }
  // Every name is judged before the first file is written.
  std::vector<std::string> names(report.records.size());
  for (size_t i = 0; i < report.records.size(); ++i) {
    const RecordInfo& r = report.records[i];
    if (!IsFileKind(r.kind)) continue;
    std::string where = "record " + std::to_string(r.index) + " at offset " + std::to_string(r.offset) + ": ";
    std::string why = UnsafeNameReason(r.text);
    if (!why.empty()) {
      error = where + "refusing file name " + QuoteCp437(r.text, false) + ": " + why;
      return false;
    }
    char os[1024];
    if (!Cp437PathToOs(reinterpret_cast<const uint8_t*>(r.text.data()), static_cast<int>(r.text.size()), os,
                       sizeof os)) {
      error = where + "file name too long";
      return false;
    }
    names[i] = os;
  }
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot create directory \"" + dir + "\": " + std::strerror(errno);
    return false;
  }
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    error = "cannot open directory \"" + dir + "\": " + std::strerror(errno);
    return false;
  }
  mode_t mask = CurrentUmask();
  for (size_t i = 0; i < report.records.size(); ++i) {
    const RecordInfo& r = report.records[i];
    if (!IsFileKind(r.kind)) continue;
    ExtractedFile f;
    if (!ExtractOne(data, r, dirFd, names[i], mask, f, error)) {
      close(dirFd);
      return false;
    }
    done.push_back(f);
  }
  close(dirFd);
  return true;
}
