// ProbeFile and SearchDir records: the current-directory check, then every
// root walked depth-first in a fixed order, each find offered in turn. A
// resumed scan follows the same order without probing until it meets the
// directory found last.

#include "engine/directory_search.h"
#include "console/text_console.h"
#include "engine/installer_state.h"
#include "engine/run_report.h"
#include "platform/dirs.h"

void WalkDirectory();
bool DriveExists(int root);

namespace {

static_assert(DirPathRoom == FieldWidth);

// A root has at least 1 character and every level adds at least 2, so the
// 67-character rule keeps the walk within this many levels.
constexpr int MaxLevels = FieldWidth / 2 + 1;

PlatformDirScan levels[MaxLevels];
int depth = 0;
int walkRoot = 0;  // the root that level 0 opens

bool FoundFurtherDown() { return !installer.resuming && !installer.targetDir.Empty(); }

void ShowDisplayLine() {
  static ShortStr<FieldWidth> line;  // once per directory: not cleared each time
  line.Assign(installer.displayLine);
  line.PadTo(FieldWidth);
  WriteAt(installer.fieldX, installer.fieldY, line, installer.textAttr);
}

// Probe and enumeration of the open directory at `depth`.
void SearchOpenLevel(bool probe) {
  PlatformDirScan& scan = levels[depth];
  if (probe && PlatformProbe(scan, installer.probeFileName.chars, installer.probeFileName.length)) {
    installer.targetDir.Assign(installer.displayLine);
    return;
  }
  const int lineLength = installer.displayLine.length;
  while (!FoundFurtherDown() && PlatformNextEntry(scan)) {
    // The key stays in the buffer for the end of the search.
    if (KeyWaiting()) return;
    if (scan.kind != DirEntryKind::Directory || scan.name[0] == '.') continue;
    if (lineLength + scan.nameLength >= FieldWidth) continue;  // no room for its '/'
    if (depth + 1 >= MaxLevels) continue;
    installer.displayLine.Append(scan.name, scan.nameLength);
    installer.displayLine.Append(static_cast<uint8_t>('/'));
    ++depth;
    WalkDirectory();
    --depth;
    installer.displayLine.length = static_cast<uint8_t>(lineLength);
  }
}

// The root that a directory lies under: the last one whose path is a prefix
// of it. The roots before it were covered completely by the earlier scan.
int RootOf(const decltype(installer.targetDir)& dir) {
  int found = 0;
  int count = PlatformRootCount();
  for (int i = 0; i < count; ++i) {
    int length;
    const uint8_t* path = PlatformRootPath(i, length);
    ShortStr<FieldWidth> root;
    root.Assign(path, length);
    if (dir.StartsWith(root)) found = i;
  }
  return found;
}

// Unattended, without --target: the line for the find, taken as Enter would
// take it: the directory and where `file` was found there, by the check of
// the current directory or by the walk of the roots.
void ReportFind(const uint8_t* file, int length, bool inCurrentDir) {
  if (!ReportsLines()) return;
  LineText("target ");
  LineCp437(installer.targetDir);
  LineText(inCurrentDir ? " (the current directory holds " : " (the search found ");
  LineCp437(file, length);
  LineText(inCurrentDir ? ")" : " there)");
  SendLine();
}

void ScanRoots() {
  installer.resuming = !installer.targetDir.Empty();
  int count = PlatformRootCount();
  int first = installer.resuming ? RootOf(installer.targetDir) : 0;
  for (int i = first; i < count; ++i) {
    if (!DriveExists(i)) continue;
    int length;
    const uint8_t* path = PlatformRootPath(i, length);
    installer.displayLine.Assign(path, length);
    walkRoot = i;
    depth = 0;
    WalkDirectory();
    if (FoundFurtherDown()) break;
  }
  // The scan never met the directory found last.
  if (installer.resuming) installer.targetDir.Clear();
}

}  // namespace

bool DriveExists(int root) { return PlatformRootExists(root); }

void SetProbeFile() {
  installer.cwdProbed = false;
  // --target (empty without it) stays the target of the whole run.
  installer.targetDir.Assign(runOptions.givenTarget);
  installer.probeFileName.Assign(installer.message);
}

// Entered with displayLine naming a directory with its '/'; returns with it
// as it was.
void WalkDirectory() {
  ShowDisplayLine();
  bool probe = !installer.resuming;
  if (installer.resuming) {
    if (installer.displayLine.Equals(installer.targetDir)) {
      // The directory found last: its subdirectories are next.
      installer.resuming = false;
      installer.targetDir.Clear();
    } else if (!installer.targetDir.StartsWith(installer.displayLine)) {
      return;  // covered by the earlier scan
    }
  }
  PlatformDirScan& scan = levels[depth];
  if (depth == 0)
    PlatformOpenRoot(scan, walkRoot);
  else
    PlatformOpenSubdir(scan, levels[depth - 1]);
  SearchOpenLevel(probe);
  PlatformCloseDir(scan);
}

void SearchTarget() {
  if (OnlyReading()) return;
  // Unattended, a directory given on the command line stands for the find.
  if (Unattended() && !runOptions.givenTarget.Empty()) {
    installer.targetDir.Assign(runOptions.givenTarget);
    installer.message.Assign(installer.targetDir);
    installer.message.PadTo(FieldWidth);
    return;
  }
  bool foundHere = false;
  if (!installer.cwdProbed) {
    uint8_t cwd[TargetDirCapacity];  // DirPathRoom at most; sized as what it is copied into
    int length = 0;
    // A current directory that does not fit the field, or has no form in
    // the PC character set, would name another directory: not a find.
    if (PlatformCwdHolds(installer.message.chars, installer.message.length) &&
        PlatformCurrentDir(cwd, length)) {
      installer.targetDir.Assign(cwd, length);
      foundHere = true;
    }
    installer.cwdProbed = true;
  }
  if (!foundHere) ScanRoots();
  // Nobody to see the field: the line says which directory is taken and
  // why, before `message` gives up the record's text.
  if (Unattended() && !installer.targetDir.Empty()) {
    if (foundHere)
      ReportFind(installer.message.chars, installer.message.length, true);
    else
      ReportFind(installer.probeFileName.chars, installer.probeFileName.length, false);
  }
  installer.message.Assign(installer.targetDir);
  installer.message.PadTo(FieldWidth);
  if (KeyWaiting()) {
    GetKey();
    installer.targetDir.Clear();
  }
}
