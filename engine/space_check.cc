#include "engine/space_check.h"

#include <climits>
#include <cstring>

#include "engine/archive_reader.h"
#include "engine/installed_content.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/stops.h"
#include "platform/installed_entries.h"
#include "text/cp437.h"
#include "text/format_text.h"

namespace {

// What the records' lines add to the log (the pre-flight check counts
// them: it reads every head, the only place their names are), and whether
// a file's entry lacks its size.
uint64_t recordLogBytes = 0;
bool sizeUnknown = false;

// Too large for the stack; at namespace scope, as the stub has no guards
// for static locals.
SpaceTally tally;
RecordHead head;
MountBelow mountsBelow[MaxSpaceGroups - 1];

// The target directory checked last: a run checks each once.
ShortStr<TargetDirCapacity> checkedDir;
bool checked = false;

// A line of the log beside its path: the kind, the mode, size, hash, the
// quotes. A path's byte takes at most 4 (\xNN).
constexpr uint64_t LogLineBytes = 64;

uint64_t EscapedLength(const uint8_t* name, int length) {
  uint64_t n = 0;
  for (int i = 0; i < length; ++i)
    n += name[i] < 0x20 || name[i] == 0x7F ? 4 : name[i] < 0x80 ? 1 : 3;
  return n;
}

uint64_t RoundUp(uint64_t size, uint64_t block) {
  if (block == 0) return size;
  return (size + block - 1) / block * block;
}

int Owner(const SpaceTally& t, int g) {
  while (t.groups[g].sharedWith >= 0) g = t.groups[g].sharedWith;
  return g;
}

void TallyIn(SpaceTally& t, int g, uint64_t size, bool wholeBlock, uint64_t inodes,
             uint64_t freedBytes, uint64_t freedInodes) {
  uint64_t block = t.groups[g].space.blockSize;
  SpaceGroup& s = t.groups[Owner(t, g)];
  int64_t bytes = static_cast<int64_t>(wholeBlock ? block : RoundUp(size, block));
  int64_t peak = s.bytes + bytes;
  if (peak > 0 && static_cast<uint64_t>(peak) > s.neededBytes) s.neededBytes = peak;
  s.bytes += bytes - static_cast<int64_t>(freedBytes);
  int64_t peakInodes = s.inodes + static_cast<int64_t>(inodes);
  if (peakInodes > 0 && static_cast<uint64_t>(peakInodes) > s.neededInodes)
    s.neededInodes = peakInodes;
  s.inodes += static_cast<int64_t>(inodes) - static_cast<int64_t>(freedInodes);
}

int GroupOf(const SpaceTally& t, const uint8_t* name, int length) {
  int best = 0;
  for (int g = 1; g < t.count; ++g) {
    const SpaceGroup& s = t.groups[g];
    if (s.prefixLength <= length && s.prefixLength > t.groups[best].prefixLength &&
        std::memcmp(s.prefix, name, static_cast<size_t>(s.prefixLength)) == 0)
      best = g;
  }
  return best;
}

// A long link target takes a block of its own; a short one lives in the
// inode (ext4 keeps 59 bytes there, tmpfs more).
bool LinkTakesBlock(int targetLength) { return targetLength >= 60; }

// As if every entry were new: the most the install can need, all on the
// target's file system.
void TallyAllNew(SpaceTally& t, const ManifestView& v) {
  for (uint32_t i = 0; i < v.header.recordCount; ++i) {
    uint64_t size, hash;
    if (InstalledContentOf(ManifestRecordAt(v, i), size, hash)) TallyIn(t, 0, size, false, 1, 0, 0);
  }
  for (uint32_t i = 0; i < v.header.directoryCount; ++i) TallyIn(t, 0, 0, true, 1, 0, 0);
  for (uint32_t i = 0; i < v.header.linkCount; ++i)
    TallyIn(t, 0, 0, LinkTakesBlock(ManifestLinkAt(v, i).targetLength), 1, 0, 0);
}

// Looking at every entry where it goes.
struct Exact {
  SpaceTally* tally;
  PlatformTree tree;
  // Behind the last '/' of a target directory that has none at its end:
  // the names are put behind it unchanged.
  const uint8_t* tail;
  int tailLength;
};

// What stands at `name`, and the name as seen from the tree; false when it
// cannot be named (too long, a byte the system would cut at).
bool LookAt(Exact& e, const uint8_t* name, int length, ShortStr<255>& full, EntryLook& look) {
  full.Assign(e.tail, e.tailLength);
  full.Append(name, length);
  static char osName[PATH_MAX];
  if (e.tailLength + length > 255 || std::memchr(full.chars, 0, full.length) ||
      !Cp437PathToOs(full.chars, full.length, osName, sizeof osName))
    return false;
  PlatformLookAt(e.tree, osName, false, look);
  return true;
}

void TallyLooked(Exact& e, const uint8_t* name, int length, uint64_t size, bool wholeBlock,
                 bool keepsExisting) {
  ShortStr<255> full;
  EntryLook look;
  if (!LookAt(e, name, length, full, look)) {
    TallyEntry(*e.tally, full.chars, full.length, size, wholeBlock, 1, 0, 0);
    return;
  }
  if (look.kind == EntryKind::None || look.kind == EntryKind::Directory) {
    // New; a directory in the way stops the install there, counted as new.
    TallyEntry(*e.tally, full.chars, full.length, size, wholeBlock, 1, 0, 0);
    return;
  }
  if (keepsExisting) return;
  // Replaced: the old one's room is free once the new one is in place
  // (but where it has other names).
  bool last = look.linkCount <= 1;
  TallyEntry(*e.tally, full.chars, full.length, size, wholeBlock, 1, last ? look.allocated : 0,
             last ? 1 : 0);
}

void TallyItem(const ListedTreeItem& item, uint32_t, void* context) {
  Exact& e = *static_cast<Exact*>(context);
  if (item.isLink) {
    TallyLooked(e, item.name, item.nameLength, 0, LinkTakesBlock(item.targetLength), false);
    return;
  }
  ShortStr<255> full;
  EntryLook look;
  if (LookAt(e, item.name, item.nameLength, full, look) && look.kind == EntryKind::Directory)
    return;  // there already
  TallyEntry(*e.tally, full.chars, full.length, 0, true, 1, 0, 0);
}

// Every entry in the order the chain makes them, each looked at.
void TallyExactly(SpaceTally& t, const ManifestView& v, const char* osDir, const uint8_t* tail,
                  int tailLength) {
  Exact e{&t, PlatformTree{}, tail, tailLength};
  if (!PlatformOpenTree(osDir, e.tree)) return;
  PayloadLayout layout = ArchiveLayout();
  ManifestItemCursor cursor;
  for (uint32_t p = 0; p <= v.header.recordCount; ++p) {
    ForManifestItemsAt(v, p, cursor, TallyItem, &e);
    if (p == v.header.recordCount) break;
    ManifestRecord r = ManifestRecordAt(v, p);
    uint64_t size, hash;
    if (!InstalledContentOf(r, size, hash)) continue;
    Problem problem;
    if (!ReadRecordHead(archiveSource, layout, p, static_cast<int64_t>(r.offset), head, problem))
      ReportCorrupt(problem);
    TallyLooked(e, head.Name(), head.nameLength, size, false,
                head.kind == RecordKind::FileIfMissing);
  }
  PlatformCloseTree(e.tree);
}

void ResetCounts(SpaceTally& t) {
  for (int g = 0; g < t.count; ++g) {
    SpaceGroup& s = t.groups[g];
    s.bytes = s.inodes = 0;
    s.neededBytes = s.neededInodes = 0;
  }
}

// The whole check: `dir` names the target in the stop's message.
void CheckSpace(const char* osDir, const uint8_t* tail, int tailLength, bool logs,
                const uint8_t* dir, int length) {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || !SpaceIsKnown()) return;
  SpaceTally& t = tally;
  if (!StartSpaceTally(t, osDir)) return;
  bool inodes = false;
  if (t.count == 1) {
    TallyAllNew(t, *v);
    TallyOwnEntries(t, logs);
    int g = ShortGroup(t, inodes);
    // Nothing to replace in a target that is not there yet: as exact as it gets.
    if (g < 0) return;
    if (!t.targetExists) StopShortOfSpace(t, g, inodes, dir, length);
    ResetCounts(t);
  }
  TallyExactly(t, *v, osDir, tail, tailLength);
  TallyOwnEntries(t, logs);
  int g = ShortGroup(t, inodes);
  if (g >= 0) StopShortOfSpace(t, g, inodes, dir, length);
}

}  // namespace

bool StartSpaceTally(SpaceTally& t, const char* osDir) {
  t = SpaceTally{};
  size_t existing = 0;
  SpaceGroup& target = t.groups[0];
  if (!PlatformSpaceOf(osDir, target.space, existing)) return false;
  t.count = 1;
  // The target's steps that are not there yet (mkdir -p makes them).
  size_t length = std::strlen(osDir);
  while (length > 1 && osDir[length - 1] == '/') --length;
  t.targetExists = existing >= length;
  for (size_t i = existing; i < length; ++i)
    if (osDir[i] != '/' && (i == existing || osDir[i - 1] == '/')) ++t.missingSteps;
  if (!t.targetExists) return true;
  MountBelow* mounts = mountsBelow;
  int n = PlatformMountsBelow(osDir, mounts, MaxSpaceGroups - 1);
  for (int i = 0; i < n; ++i) {
    SpaceGroup& s = t.groups[t.count++];
    s.space = mounts[i].space;
    std::memcpy(s.prefix, mounts[i].path, static_cast<size_t>(mounts[i].length));
    s.prefixLength = mounts[i].length;
    for (int g = 0; g < t.count - 1; ++g)
      if (t.groups[g].sharedWith < 0 && t.groups[g].space.device == s.space.device)
        s.sharedWith = g;
  }
  return true;
}

void TallyEntry(SpaceTally& t, const uint8_t* name, int length, uint64_t size, bool wholeBlock,
                uint64_t inodes, uint64_t freedBytes, uint64_t freedInodes) {
  TallyIn(t, GroupOf(t, name, length), size, wholeBlock, inodes, freedBytes, freedInodes);
}

void TallyOwnEntries(SpaceTally& t, bool logs) {
  for (int i = 0; i < t.missingSteps; ++i) TallyIn(t, 0, 0, true, 1, 0, 0);
  if (!logs) return;
  const ManifestView* v = LoadedManifest();
  uint64_t bytes = 256 + recordLogBytes;
  if (v != nullptr) {
    for (uint32_t i = 0; i < v->header.directoryCount; ++i) {
      ManifestDirectory d = ManifestDirectoryAt(*v, i);
      bytes += LogLineBytes + EscapedLength(d.name, d.nameLength);
    }
    for (uint32_t i = 0; i < v->header.linkCount; ++i) {
      ManifestLink l = ManifestLinkAt(*v, i);
      bytes += LogLineBytes + EscapedLength(l.name, l.nameLength) +
               EscapedLength(l.target, l.targetLength);
    }
  }
  TallyIn(t, 0, 0, true, 1, 0, 0);       // .zendrak
  TallyIn(t, 0, bytes, false, 1, 0, 0);  // the log
}

int ShortGroup(const SpaceTally& t, bool& inodes) {
  for (int g = 0; g < t.count; ++g) {
    const SpaceGroup& s = t.groups[g];
    if (s.sharedWith >= 0) continue;
    inodes = false;
    if (s.neededBytes > s.space.freeBytes) return g;
    inodes = true;
    if (s.space.countsInodes && s.neededInodes > s.space.freeInodes) return g;
  }
  inodes = false;
  return -1;
}

void FormatMegabytes(uint64_t bytes, bool up, char* out, int cap) {
  // Megabytes of 10^6 bytes, as disks are sold and df -H shows them: two
  // decimals below one (a small disk is not "0.0 MB free"), one below 100.
  uint64_t unit = bytes < 1000000 ? 10000 : bytes < 100000000 ? 100000 : 1000000;
  uint64_t n = up ? (bytes + unit - 1) / unit : bytes / unit;
  auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  if (unit == 10000)
    FormatText(out, static_cast<size_t>(cap), "%llu.%02llu MB", u(n / 100), u(n % 100));
  else if (unit == 100000)
    FormatText(out, static_cast<size_t>(cap), "%llu.%llu MB", u(n / 10), u(n % 10));
  else
    FormatText(out, static_cast<size_t>(cap), "%llu MB", u(n));
}

void GroupDirectory(const SpaceTally& t, int g, const uint8_t* dir, int length,
                    ShortStr<255>& where) {
  where.Assign(dir, length);
  where.Append(t.groups[g].prefix, t.groups[g].prefixLength);
  // Named as a directory, without its '/' ("/" stays).
  while (where.length > 1 && where.chars[where.length - 1] == '/') --where.length;
  if (where.Empty()) where.Assign(".");
}

void ShortOfSpaceMessage(const SpaceTally& t, int g, bool inodes, const uint8_t* dir, int length,
                         ShortStr<255>& message) {
  const SpaceGroup& s = t.groups[g];
  char figures[96];
  if (inodes) {
    FormatText(figures, sizeof figures, ": %llu inodes needed, %llu free",
               static_cast<unsigned long long>(s.neededInodes),
               static_cast<unsigned long long>(s.space.freeInodes));
  } else {
    char needed[32], free[32];
    FormatMegabytes(s.neededBytes, true, needed, sizeof needed);
    FormatMegabytes(s.space.freeBytes, false, free, sizeof free);
    FormatText(figures, sizeof figures, ": %s needed, %s free", needed, free);
  }
  ShortStr<255> where;
  GroupDirectory(t, g, dir, length, where);
  message.Assign("ERROR! Not enough space in ");
  message.Append(where);
  message.Append(figures);
}

void StopShortOfSpace(const SpaceTally& t, int g, bool inodes, const uint8_t* dir, int length) {
  ShortStr<255> message;
  ShortOfSpaceMessage(t, g, inodes, dir, length, message);
  installer.stopReason = nullptr;
  StopWith("", message);
}

void NoteRecordSpace(const RecordHead& record) {
  const ManifestView* v = LoadedManifest();
  if (v == nullptr || !IsFileKind(record.kind)) return;
  recordLogBytes += LogLineBytes + EscapedLength(record.Name(), record.nameLength);
  uint64_t size, hash;
  if (!InstalledContentOf(ManifestRecordAt(*v, record.index), size, hash)) sizeUnknown = true;
}

bool SpaceIsKnown() { return LoadedManifest() != nullptr && !sizeUnknown; }

void CheckSpaceBeforeWriting(const uint8_t* dir, int length) {
  if (checked && checkedDir.length == length &&
      std::memcmp(checkedDir.chars, dir, static_cast<size_t>(length)) == 0)
    return;
  checked = true;
  checkedDir.Assign(dir, length);
  // The names go behind the directory unchanged: into the directory up to
  // its last '/', behind what follows that.
  int top = length;
  while (top > 0 && dir[top - 1] != '/') --top;
  static char osDir[PATH_MAX];
  if (!Cp437PathToOs(dir, top, osDir, sizeof osDir)) return;
  CheckSpace(osDir, dir + top, length - top, true, dir, length);
}

void CheckExtractSpace(const char* osDir) {
  uint8_t dir[255];
  int length = OsTextToCp437Lenient(osDir, dir, sizeof dir);
  CheckSpace(osDir, nullptr, 0, false, dir, length);
}
