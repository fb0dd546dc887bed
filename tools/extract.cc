#include "tools/extract.h"

#include <cerrno>

#include "format/installer_reader.h"
#include "platform/error_text.h"
#include "platform/make_dirs.h"
#include "platform/target_file.h"
#include "platform/tree_entries.h"
#include "text/cp437.h"
#include "tools/listing.h"
#include "tools/stream_decode.h"

namespace {

// A problem of the reader, "PLACE: TEXT" (or its place alone when none).
std::string Wording(const Problem& problem) {
  char text[ProblemRoom];
  if (problem.kind == ProblemKind::None)
    return std::string(text, FormatProblemPlace(problem, text, sizeof text));
  return std::string(text, FormatProblem(problem, text, sizeof text));
}

// What is wrong, without its place: the caller names the file.
std::string ProblemText(const Problem& problem) {
  char text[ProblemRoom];
  return std::string(text, FormatProblemText(problem, text, sizeof text));
}

// Carries the open target through the decoder's callback. The callback returns nothing and so
// cannot report a failed write; the first errno is kept here, and later chunks are dropped.
struct FileSink {
  PlatformTarget* target = nullptr;
  int error = 0;
};

void WriteToFile(const uint8_t* data, size_t count, void* context) {
  FileSink& sink = *static_cast<FileSink*>(context);
  if (!sink.error && !PlatformWriteTarget(*sink.target, data, static_cast<uint32_t>(count)))
    sink.error = errno;
}

// `name` (CP437) below `top`, as the installer's --extract puts it: its
// directories made where missing and never entered through a link.
TargetRequest Below(const PlatformDir& top, const std::string& name) {
  // The request only points at `top` and at the bytes of `name`, so both must outlive it.
  TargetRequest r;
  r.top = &top;
  r.name = reinterpret_cast<const uint8_t*>(name.data());
  r.nameLength = static_cast<int>(name.size());
  r.makeDirectories = true;
  return r;
}

// Why a request failed: the step of the name that could not be made or
// entered, else `what` with the name.
std::string Failure(const std::string& what, const std::string& name) {
  int error = errno;
  bool making = false;
  const char* step = PlatformFailedStep(making);
  if (*step != '\0')
    return std::string(making ? "cannot create directory \"" : "cannot enter directory \"") + step +
           "\": " + PlatformErrorText(error);
  return what + " \"" + name + "\": " + PlatformErrorText(error);
}

bool ExtractOne(InstallerBytes& bytes, const RecordInfo& r, bool withManifest,
                const PlatformDir& top, const std::string& name, ExtractedFile& out,
                std::string& error) {
  // The installer's own write path: nothing unfinished under a real name,
  // also when a signal ends the tool.
  TargetRequest request = Below(top, r.text);
  request.mode = r.hasMode ? r.mode : -1;
  request.replaceReadOnly = withManifest;
  PlatformTarget target;
  if (!PlatformBeginTarget(target, request)) {
    error = Failure("cannot write", name);
    return false;
  }
  FileSink sink;
  sink.target = &target;
  uint64_t size = 0;
  auto fail = [&](const std::string& why) {
    error = "cannot write \"" + name + "\": " + why;
    return false;
  };
  // The file may have changed since the check: with a manifest the stream
  // is checked again as it is written, and nothing of it stays when it
  // differs or cannot be read.
  // The check left the streams undecoded: what they decode to is judged
  // here, as the installer judges it, before the file gets its name.
  Xxh64State hash, content;
  Xxh64Begin(hash);
  Xxh64Begin(content);
  StreamHashes hashes;
  if (r.hasStreamHash) hashes = {&hash, &content};
  DecodeOutcome decoded =
      DecodeStream(bytes, r.dataOffset, r.dataSize, WriteToFile, &sink, hashes, size);
  Problem problem;
  std::string why;
  if (decoded == DecodeOutcome::NoMemory)
    why = "not enough memory for the decoder";
  else if (decoded == DecodeOutcome::ReadFailed)
    why = bytes.Error();
  else if (r.hasStreamHash && Xxh64Digest(hash) != r.streamHash)
    why =
        "its stream no longer matches the manifest's checksum (the installer changed since "
        "it was checked)";
  else if (!CompareDecoded(r.entry, size, Xxh64Digest(content), problem))
    why = ProblemText(problem);
  else if (sink.error)
    why = PlatformErrorText(sink.error);
  if (!why.empty()) {
    PlatformAbandonTarget(target);
    return fail(why);
  }
  if (!PlatformFinishTarget(target, r.stamp.time, r.stamp.date))
    return fail(PlatformErrorText(errno));
  out.name = name;
  out.size = size;
  out.stamped = DosStampIsPossible(r.stamp);
  return true;
}

// A name of the manifest as the OS names it; false with `error` for one
// that would leave the directory.
bool ItemName(const TreeItem& item, std::string& os, std::string& error) {
  const uint8_t* name = reinterpret_cast<const uint8_t*>(item.name.data());
  int length = static_cast<int>(item.name.size());
  Problem problem;
  problem.place = item.isLink ? ProblemPlace::Link : ProblemPlace::Directory;
  char buffer[1024];
  if (!JudgeName(name, length, problem))
    error = Wording(problem);
  else if (!Cp437PathToOs(name, length, buffer, sizeof buffer))
    error = Wording(problem) + ": the name is too long";
  else
    os = buffer;
  return error.empty();
}

// The directories, then the links, of the manifest at `point`, in the
// report's order.
bool MakeItems(const PayloadReport& report, const std::vector<std::string>& names, uint32_t point,
               const PlatformDir& top, std::vector<bool>& made, std::vector<ExtractedFile>& done,
               std::string& error) {
  const std::vector<TreeItem>& items = report.manifest.items;
  for (size_t i = 0; i < items.size(); ++i) {
    const TreeItem& item = items[i];
    if (item.point != point) continue;
    TargetRequest request = Below(top, item.name);
    bool ok;
    if (item.isLink) {
      ok = PlatformMakeLink(request, reinterpret_cast<const uint8_t*>(item.target.data()),
                            static_cast<int>(item.target.size()), item.stamp.time, item.stamp.date);
    } else {
      bool created = false;
      ok = PlatformMakeDirectory(request, item.mode, created);
      made[i] = made[i] || created;
    }
    if (!ok) {
      error = Failure(std::string("cannot make ") + (item.isLink ? "link" : "directory"), names[i]);
      return false;
    }
    ExtractedFile f;
    f.kind = item.isLink ? ExtractedKind::Link : ExtractedKind::Directory;
    f.name = names[i];
    f.text = item.name;
    f.target = item.target;
    f.stamped = DosStampIsPossible(item.stamp);
    done.push_back(f);
  }
  return true;
}

// Each directory extract made gets its own bits and stamp, the deepest first.
void FinishDirectories(const PayloadReport& report, const std::vector<bool>& made,
                       const PlatformDir& top) {
  const std::vector<TreeItem>& items = report.manifest.items;
  // The test comes before the decrement, so index 0 is still visited and an empty list does not
  // wrap around.
  for (size_t i = items.size(); i-- > 0;)
    if (made[i])
      PlatformFinishDirectory(Below(top, items[i].name), items[i].mode, items[i].stamp.time,
                              items[i].stamp.date);
}

}  // namespace

bool ExtractFiles(InstallerBytes& bytes, const PayloadReport& report, const std::string& dir,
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
    Problem problem;
    problem.place = ProblemPlace::Record;
    problem.offset = r.offset;
    problem.index = static_cast<uint32_t>(r.index);
    const uint8_t* name = reinterpret_cast<const uint8_t*>(r.text.data());
    int length = static_cast<int>(r.text.size());
    if (!JudgeName(name, length, problem)) {
      error = Wording(problem);
      return false;
    }
    char os[1024];
    if (!Cp437PathToOs(name, length, os, sizeof os)) {
      error = Wording(problem) + ": file name too long";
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
    error = std::string(madeTop ? "cannot open directory \"" : "cannot create directory \"") + dir +
            "\": " + PlatformErrorText(errno);
    return false;
  }
  std::vector<bool> made(items.size(), false);
  bool ok = true;
  for (size_t i = 0; ok && i <= report.records.size(); ++i) {
    ok = MakeItems(report, itemNames, static_cast<uint32_t>(i), top, made, done, error);
    if (!ok || i == report.records.size()) break;
    const RecordInfo& r = report.records[i];
    if (!IsFileKind(r.kind)) continue;
    ExtractedFile f;
    f.text = r.text;
    ok = ExtractOne(bytes, r, report.manifest.present, top, names[i], f, error);
    if (ok) done.push_back(f);
  }
  FinishDirectories(report, made, top);
  // The directories held for the last entry lie below `top`.
  PlatformReleaseTargetDirectory();
  PlatformReleaseDir(top);
  return ok;
}
