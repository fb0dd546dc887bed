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
  if (!PlatformBeginTargetAt(target, parent, base.c_str(), false, r.hasMode ? r.mode : -1))
    return fail(std::strerror(errno));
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

// A name of the manifest as the OS names it; false with `error` for one
// that would leave the directory.
bool ItemName(const TreeItem& item, std::string& os, std::string& error) {
  std::string where = std::string(item.isLink ? "link " : "directory ") + QuoteCp437(item.name, false) + ": ";
  std::string why = UnsafeNameReason(item.name);
  char buffer[1024];
  if (!why.empty()) error = where + "refusing the name: " + why;
  else if (!Cp437PathToOs(reinterpret_cast<const uint8_t*>(item.name.data()), static_cast<int>(item.name.size()),
                          buffer, sizeof buffer))
    error = where + "the name is too long";
  else os = buffer;
  return error.empty();
}

// The directories, then the links, of the manifest at `point`.
bool MakeItems(const PayloadReport& report, const std::vector<std::string>& names, uint32_t point, int dirFd,
               std::vector<bool>& made, std::vector<ExtractedFile>& done, std::string& error) {
  const std::vector<TreeItem>& items = report.manifest.items;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < items.size(); ++i) {
      const TreeItem& item = items[i];
      if (item.point != point || item.isLink != (pass == 1)) continue;
      std::string base;
      int parent = OpenParent(dirFd, names[i], base, error);
      if (parent < 0) return false;
      bool ok;
      if (item.isLink) {
        char target[4096];
        ok = Cp437PathToOs(reinterpret_cast<const uint8_t*>(item.target.data()), static_cast<int>(item.target.size()),
                           target, sizeof target) &&
             PlatformMakeLinkAt(parent, base.c_str(), target, item.stamp.time, item.stamp.date);
      } else {
        bool created = false;
        ok = PlatformMakeDirectoryAt(parent, base.c_str(), item.mode, created);
        made[i] = made[i] || created;
      }
      int saved = errno;
      close(parent);
      if (!ok) {
        error = "cannot make " + std::string(item.isLink ? "link" : "directory") + " \"" + names[i] + "\": " +
                std::strerror(saved);
        return false;
      }
      ExtractedFile f;
      f.kind = item.isLink ? ExtractedFile::Link : ExtractedFile::Directory;
      f.name = names[i];
      f.text = item.name;
      f.target = item.target;
      f.stamped = DosStampIsPossible(item.stamp);
      done.push_back(f);
    }
  }
  return true;
}

// Each directory extract made gets its own bits and stamp, the deepest first.
void FinishDirectories(const PayloadReport& report, const std::vector<std::string>& names,
                       const std::vector<bool>& made, int dirFd) {
  const std::vector<TreeItem>& items = report.manifest.items;
  for (size_t i = items.size(); i-- > 0;) {
    if (!made[i]) continue;
    std::string base, ignored;
    int parent = OpenParent(dirFd, names[i], base, ignored);
    if (parent < 0) continue;
    PlatformFinishDirectoryAt(parent, base.c_str(), items[i].mode, items[i].stamp.time, items[i].stamp.date);
    close(parent);
  }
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
  const std::vector<TreeItem>& items = report.manifest.items;
  std::vector<std::string> itemNames(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (!ItemName(items[i], itemNames[i], error)) return false;
  PlatformDir top;
  bool madeTop = false;
  if (!PlatformOpenDirMaking(top, dir.c_str(), madeTop)) {
    error = std::string(madeTop ? "cannot open directory \"" : "cannot create directory \"") + dir + "\": " +
            std::strerror(errno);
    return false;
  }
  int dirFd = top.fd;
  std::vector<bool> made(items.size(), false);
  bool ok = true;
  for (size_t i = 0; ok && i <= report.records.size(); ++i) {
    ok = MakeItems(report, itemNames, static_cast<uint32_t>(i), dirFd, made, done, error);
    if (!ok || i == report.records.size()) break;
    const RecordInfo& r = report.records[i];
    if (!IsFileKind(r.kind)) continue;
    ExtractedFile f;
    f.text = r.text;
    ok = ExtractOne(data, r, dirFd, names[i], f, error);
    if (ok) done.push_back(f);
  }
  FinishDirectories(report, itemNames, made, dirFd);
  close(dirFd);
  return ok;
}
