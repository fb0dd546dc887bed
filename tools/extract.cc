#include "tools/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/make_dirs.h"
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
// without following symbolic links, as the installer's --extract does;
// `base` is the last component.
int OpenParent(int dirFd, const std::string& name, std::string& base, std::string& error) {
  PlatformDir top;
  top.fd = dirFd;
  ParentWalk walk;
  if (!PlatformOpenParents(top, name.c_str(), walk)) {
    std::string step(walk.failedStep ? walk.failedStep : "", static_cast<size_t>(walk.failedLength));
    error = std::string(walk.couldNotMake ? "cannot create directory \"" : "cannot enter directory \"") + step +
            "\": " + std::strerror(errno);
    return -1;
  }
  base = walk.base;
  return walk.parent.fd;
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
  PlatformDir top;
  bool made = false;
  if (!PlatformOpenDirMaking(top, dir.c_str(), made)) {
    error = std::string(made ? "cannot open directory \"" : "cannot create directory \"") + dir + "\": " +
            std::strerror(errno);
    return false;
  }
  int dirFd = top.fd;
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
