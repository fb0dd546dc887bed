#include "tools/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/target_file.h"
#include "tools/listing.h"
#include "tools/safe_name.h"
#include "tools/stream_decode.h"

namespace {

struct FileSink {
  PlatformTarget* target = nullptr;
  int error = 0;
};

void WriteToFile(const uint8_t* data, size_t count, void* context) {
  FileSink& sink = *static_cast<FileSink*>(context);
  if (!sink.error && !PlatformWriteTarget(*sink.target, data, static_cast<uint32_t>(count))) sink.error = errno;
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

bool ExtractOne(const uint8_t* data, const RecordInfo& r, int dirFd, const std::string& name, ExtractedFile& out,
                std::string& error) {
  std::string base;
  int parent = OpenParent(dirFd, name, base, error);
  if (parent < 0) return false;
  auto fail = [&](const std::string& why) {
    error = "cannot write \"" + name + "\": " + why;
    close(parent);
    return false;
  };
  // The installer's own write path: nothing unfinished under a real name,
  // also when a signal ends the tool.
  PlatformTarget target;
  if (!PlatformBeginTargetAt(target, parent, base.c_str(), false)) return fail(std::strerror(errno));
  FileSink sink;
  sink.target = &target;
  uint64_t size = 0;
  if (!DecodeStream(data + r.dataOffset, static_cast<size_t>(r.dataSize), WriteToFile, &sink, size)) {
    PlatformAbandonTarget(target);
    return fail("not enough memory for the decoder");
  }
  if (sink.error) {
    PlatformAbandonTarget(target);
    return fail(std::strerror(sink.error));
  }
  if (!PlatformFinishTarget(target, r.stamp.time, r.stamp.date)) return fail(std::strerror(errno));
  close(parent);
  out.name = name;
  out.size = size;
  out.stamped = DosStampIsPossible(r.stamp);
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
  for (size_t i = 0; i < report.records.size(); ++i) {
    const RecordInfo& r = report.records[i];
    if (!IsFileKind(r.kind)) continue;
    ExtractedFile f;
    f.text = r.text;
    if (!ExtractOne(data, r, dirFd, names[i], f, error)) {
      close(dirFd);
      return false;
    }
    done.push_back(f);
  }
  close(dirFd);
  return true;
}
