/*
 * Checks an installer against its manifest, from the whole down to single records. ReadManifest
 * comes first: it finds the footer, loads and parses the body, hashes the image and lists the
 * tree's directories and links. The view it fills then serves the record checks, where
 * CompareWithManifest covers place, end and head, and CompareStreamWithManifest the bytes behind
 * the head. The tree checks work on the collected items alone. The comparisons return an empty
 * string for agreement and otherwise the text of the complaint.
 */
#include "tools/manifest_check.h"

#include "format/safe_name.h"
#include "format/xxh64.h"
#include "tools/listing.h"

namespace {

std::string S(int64_t v) { return std::to_string(v); }

// `to` is exclusive, the printed range inclusive: 16 and 48 give "bytes 16..47".
std::string Bytes(int64_t from, int64_t to) { return "bytes " + S(from) + ".." + S(to - 1); }

// How far below the target directory `target` leads from the directory of
// `name`; negative when it leaves.
bool LeavesTarget(const std::string& name, const std::string& target) {
  // Walks the joined path step by step and returns true as soon as the depth falls below 0, even
  // if later steps would lead back in. For the name "a/b", the target "../x" gives depths 1, 0, 1
  // and stays inside; "../../x" gives 1, 0, -1 and leaves. This looks at the text only and follows
  // no other links.
  int depth = 0;
  size_t slash = name.find_last_of('/');
  std::string path = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + target;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(start, end - start);
    if (step == "..") {
      if (--depth < 0) return true;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

bool ReadManifest(InstallerBytes& bytes, const PayloadReport& r, std::vector<uint8_t>& body,
                  ManifestView& view, ManifestInfo& info, PayloadNote& problem) {
  info = ManifestInfo{};
  int64_t payloadStart = r.trailer.payloadStart;
  // Without room for a footer in front of the payload there can be no manifest, which is not an
  // error: info.present stays false.
  if (payloadStart < ManifestFooterSize || payloadStart > r.trailerOffset) return true;
  int64_t footerAt = payloadStart - ManifestFooterSize;
  uint8_t footerBytes[ManifestFooterSize];
  if (!bytes.ReadAt(footerAt, footerBytes, sizeof footerBytes)) {
    problem = {"manifest footer at offset " + S(footerAt), bytes.Error()};
    return false;
  }
  ManifestFooter footer;
  if (DecodeManifestFooter(footerBytes, footer) == FooterState::Absent) return true;
  info.present = true;
  int64_t start = ManifestBodyStart(footer, payloadStart);
  info.version = footer.version;
  // Tested before the body is allocated and read, so a damaged size can lead neither to a huge
  // buffer nor to a negative offset.
  if (start < 0 || footer.bodySize > ManifestMaxBodySize) {
    problem = {"manifest footer at offset " + S(footerAt),
               "manifest size " + S(footer.bodySize) + " does not fit in front of it"};
    return false;
  }
  info.offset = start;
  info.size = footer.bodySize + ManifestFooterSize;
  // At most 64 MiB, as the installer loads it.
  body.resize(footer.bodySize);
  if (!bytes.ReadAt(start, body.data(), body.size())) {
    problem = {"manifest at offset " + S(start), bytes.Error()};
    return false;
  }
  ManifestError e =
      ParseManifest(body.data(), footerBytes, footer, r.trailer, r.trailerOffset, view);
  if (e != ManifestError::None) {
    problem = {"manifest at offset " + S(start), ManifestErrorText(e)};
    if (e == ManifestError::UnknownVersion) problem.text += " " + S(footer.version);
    return false;
  }
  // The image's size and checksum come from the parsed header, so this has to follow
  // ParseManifest.
  Xxh64State image;
  Xxh64Begin(image);
  if (!HashBytes(bytes, 0, view.header.imageSize, image)) {
    problem = {"image at offset 0", bytes.Error()};
    return false;
  }
  if (Xxh64Digest(image) != view.header.imageHash) {
    problem = {"image at offset 0",
               Bytes(0, view.header.imageSize) +
                   " (the installer's program) do not match the manifest's checksum"};
    return false;
  }
  // Directories go into `items` before links. The listing prints the items of a point in this
  // order, so it must stay.
  for (uint32_t i = 0; i < view.header.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(view, i);
    TreeItem item;
    item.point = d.point;
    item.name.assign(reinterpret_cast<const char*>(d.name), d.nameLength);
    item.mode = d.mode;
    item.stamp = {d.time, d.date};
    info.items.push_back(item);
  }
  for (uint32_t i = 0; i < view.header.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(view, i);
    TreeItem item;
    item.isLink = true;
    item.point = l.point;
    item.name.assign(reinterpret_cast<const char*>(l.name), l.nameLength);
    item.target.assign(reinterpret_cast<const char*>(l.target), l.targetLength);
    item.stamp = {l.time, l.date};
    info.items.push_back(item);
  }
  info.directories = static_cast<int>(view.header.directoryCount);
  info.links = static_cast<int>(view.header.linkCount);
  return true;
}

// Only the file kinds carry a name in their head, so for other kinds the name length is passed as
// 0 even when rec.text is filled.
int64_t StreamStart(const RecordInfo& rec) {
  return rec.offset + RecordHeadLength(rec.header, static_cast<uint8_t>(
                                                       IsFileKind(rec.kind) ? rec.text.size() : 0));
}

std::string CompareWithManifest(InstallerBytes& bytes, const ManifestView& view,
                                const RecordInfo& rec, int64_t next, int64_t trailerOffset) {
  uint32_t i = static_cast<uint32_t>(rec.index);
  // The index must be tested before the entry is fetched. Place and end are compared next, since
  // they need no reading and a wrong one tells more than a failed checksum.
  if (i >= view.header.recordCount) return "the manifest has no entry for it";
  ManifestRecord m = ManifestRecordAt(view, i);
  if (rec.offset != m.offset) return "the manifest places it at offset " + S(m.offset);
  int64_t end = ManifestRecordEnd(view, i, trailerOffset);
  if (next != end)
    return "it ends at offset " + S(next) + ", the manifest says " + S(end) +
           " (its size is damaged)";
  int64_t headEnd = StreamStart(rec);
  Xxh64State head;
  Xxh64Begin(head);
  if (!HashBytes(bytes, rec.offset, headEnd, head)) return bytes.Error();
  if (Xxh64Digest(head) != m.headHash) {
    const char* what = IsFileKind(rec.kind)  ? "header, time, date or name"
                       : HasStream(rec.kind) ? "header"
                                             : "header or body";
    return std::string("its ") + what + " (" + Bytes(rec.offset, headEnd) +
           ") do not match the manifest's checksum";
  }
  return "";
}

bool TreeNamesAreSound(const ManifestInfo& info, uint32_t point, PayloadNote& problem) {
  // Two passes over the same list, directories and then links, so the name reported is the first
  // in that order, whatever the order of the list.
  for (int pass = 0; pass < 2; ++pass)
    for (const TreeItem& item : info.items) {
      if (item.point != point || item.isLink != (pass == 1)) continue;
      const char* unsafe = UnsafeNameText(reinterpret_cast<const uint8_t*>(item.name.data()),
                                          static_cast<int>(item.name.size()));
      std::string why = unsafe ? unsafe : "";
      if (why.empty()) continue;
      problem = {std::string(item.isLink ? "link " : "directory ") + QuoteCp437(item.name, false),
                 "refusing the name: " + why};
      return false;
    }
  return true;
}

std::string CompareStreamWithManifest(const ManifestView& view, const RecordInfo& rec, int64_t next,
                                      uint64_t hash) {
  // The index is not tested here: call this only for a record that CompareWithManifest has found
  // in the manifest.
  if (hash == ManifestRecordAt(view, static_cast<uint32_t>(rec.index)).dataHash) return "";
  return "its stream (" + Bytes(StreamStart(rec), next) +
         ") does not match the manifest's checksum";
}

void WarnAboutTreeItems(const ManifestInfo& info, std::vector<PayloadNote>& warnings) {
  for (const TreeItem& item : info.items) {
    std::string where =
        std::string(item.isLink ? "link " : "directory ") + QuoteCp437(item.name, false);
    if (!item.isLink) continue;
    // The absolute case needs its own test, ahead of the other: LeavesTarget skips empty steps, so
    // it would read "/etc" as a directory below the link's own. An empty target is no problem, as
    // [0] of an empty std::string is the terminating zero.
    if (item.target[0] == '/')
      warnings.push_back({where, "its target " + QuoteCp437(item.target, false) +
                                     " is absolute: it leads outside the installed tree"});
    else if (LeavesTarget(item.name, item.target))
      warnings.push_back({where, "its target " + QuoteCp437(item.target, false) +
                                     " leads out of the target directory"});
  }
}
