#include "engine/tree_items.h"

#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "platform/target_file.h"

namespace {

// The first entry of a table (sorted by point) at `point` or later.
template <typename At>
uint32_t FirstAt(uint32_t count, uint32_t point, At at) {
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (at(mid) < point) low = mid + 1;
    else high = mid;
  }
  return low;
}

TargetRequest RequestFor(const uint8_t* name, uint16_t length) {
  TargetRequest r;
  r.dir = installer.targetDir.chars;
  r.dirLength = installer.targetDir.length;
  r.name = name;
  r.nameLength = length;
  r.makeDirectories = true;
  return r;
}

// The path as the stop names it. `message` is left alone: an AskDir record
// may show again what the last record left there.
[[noreturn]] void CantMake(const uint8_t* name, uint16_t length) {
  ShortStr<255> path;
  path.Assign(installer.targetDir);
  path.Append(name, length);
  StopWith("ERROR! Can't write file ", path);
}

// A path that does not fit is never cut and then used as if it were the
// real one.
void CheckFits(const uint8_t* name, uint16_t length) {
  if (installer.targetDir.length + length > 255) CantMake(name, length);
}

}  // namespace

void MakeTreeItems(uint32_t point) {
  const ManifestView* v = LoadedManifest();
  if (!v) return;
  const ManifestHeader& h = v->header;
  uint32_t i = FirstAt(h.directoryCount, point, [&](uint32_t k) { return ManifestDirectoryAt(*v, k).point; });
  for (; i < h.directoryCount; ++i) {
    ManifestDirectory d = ManifestDirectoryAt(*v, i);
    if (d.point != point) break;
    CheckFits(d.name, d.nameLength);
    bool created = false;
    if (!PlatformMakeDirectory(RequestFor(d.name, d.nameLength), d.mode, created)) CantMake(d.name, d.nameLength);
    if (created) DirectoryMarks()[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  i = FirstAt(h.linkCount, point, [&](uint32_t k) { return ManifestLinkAt(*v, k).point; });
  for (; i < h.linkCount; ++i) {
    ManifestLink l = ManifestLinkAt(*v, i);
    if (l.point != point) break;
    CheckFits(l.name, l.nameLength);
    if (!PlatformMakeLink(RequestFor(l.name, l.nameLength), l.target, l.targetLength, l.time, l.date))
      CantMake(l.name, l.nameLength);
  }
}

void FinishTreeDirectories() {
  const ManifestView* v = LoadedManifest();
  if (!v) return;
  // In byte order a directory comes before what is in it: backwards, the
  // deepest come first.
  for (uint32_t i = v->header.directoryCount; i-- > 0;) {
    if (!(DirectoryMarks()[i / 8] & (1u << (i % 8)))) continue;
    ManifestDirectory d = ManifestDirectoryAt(*v, i);
    PlatformFinishDirectory(RequestFor(d.name, d.nameLength), d.mode, d.time, d.date);
  }
}
