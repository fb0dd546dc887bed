/*
 * Works out what an install would do and reports it as text lines or one JSON document, without
 * writing to the target. The walk over the records calls PlanLicences, PlanFile, PlanTreeItem and
 * PlanProgram; these look at what is on disk, choose an action, add to the space tally and show
 * the entry. The shared `plan` gathers counts, room and the first stop, and the walk goes on past
 * that stop. FinishPlan or StopPlan then closes the report with the room per file system and the
 * verdict.
 */
#include "engine/install_plan.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/archive_reader.h"
#include "engine/install_record.h"
#include "engine/installed_content.h"
#include "engine/installer_state.h"
#include "engine/record_check.h"
#include "engine/record_stream.h"
#include "engine/run_report.h"
#include "engine/space_check.h"
#include "engine/target_request.h"
#include "format/json_writer.h"
#include "platform/error_text.h"
#include "platform/installed_entries.h"
#include "platform/own_process.h"
#include "text/cp437.h"
#include "text/format_text.h"

namespace {

enum class Action : uint8_t { New, Replace, Keep, Make, Exists, Refuse };

// Indexed by the value of an Action, so both lists must keep the same order.
const char* const ActionWords[] = {"new", "replace", "keep", "make", "exists", "refuse"};

// What the walk has gathered so far. `begun` and `ended` let Begin and EndPlan be called
// repeatedly while the head and the end are written once.
struct Plan {
  bool begun = false;
  bool ended = false;
  // The first stop the install would make, and its reason.
  bool stops = false;
  ShortStr<255> stop;
  // Held as a pointer, while the message is copied: the text must stay valid until EndPlan has
  // written it.
  const char* stopReason = nullptr;
  // The room, counted in the first target directory an entry goes into.
  bool tallied = false;
  ShortStr<TargetDirCapacity> talliedDir;
  int tail = 0;  // where the names' own part of talliedDir begins
  // A count of zero means that the room is not known; the tally, the refusals and the space report
  // then leave it out.
  SpaceTally tally;
  bool anyEntry = false;
  uint32_t filesNew = 0, filesReplaced = 0, filesKept = 0, directories = 0, links = 0;
  uint32_t programs = 0;
};
Plan plan;

JsonWriter json;
char jsonBuffer[4096];

void ToStdout(void*, const char* data, size_t count) { PlatformWriteStdout(data, count); }

bool Json() { return runOptions.json; }

// The licences come first: the install asks for them before its first write.
void Begin() {
  // Whichever entry point comes first writes the head, so the callers need not know whether there
  // were licences or entries before them.
  if (plan.begun) return;
  plan.begun = true;
  const ManifestView* v = LoadedManifest();
  uint32_t licences = v != nullptr ? v->header.textCount : 0;
  if (!Json()) {
    if (licences == 0) return;
    char line[160];
    FormatText(line, sizeof line, "licence: the installer asks you to accept %u licence%s (%s)",
               licences, licences == 1 ? "" : "s",
               runOptions.accept ? "--accept given" : "no --accept: the install would stop");
    LineText(line);
    SendLine();
    return;
  }
  // The "entries" array is left open here: Show and PlanProgram add their objects to it and
  // EndPlan closes it. No other key may be written to the document in between.
  JsonStart(json, jsonBuffer, sizeof jsonBuffer, ToStdout, nullptr);
  JsonBeginObject(json);
  JsonKey(json, "installer");
  JsonString(json, PlatformInstallerPath());
  JsonKey(json, "licences");
  JsonUnsigned(json, licences);
  JsonKey(json, "accepted");
  JsonBool(json, runOptions.accept);
  JsonKey(json, "entries");
  JsonBeginArray(json);
}

void NoteStop(const ShortStr<255>& message, const char* reason) {
  // The first stop wins, since the install would have ended there. Later refusals are still shown
  // as entries but leave the verdict as it is.
  if (plan.stops) return;
  plan.stops = true;
  plan.stop.Assign(message);
  plan.stopReason = reason;
}

}  // namespace

// Has to run before the entries are planned: a missing --accept is then the first stop noted and
// hides later ones from the verdict. With --accept the licences are shown and nothing stops.
void PlanLicences(const char* refusal) {
  Begin();
  if (runOptions.accept) return;
  ShortStr<255> message;
  message.Assign(refusal);
  NoteStop(message, nullptr);
}

namespace {

// "ERROR! Can't write file PATH" and the reason, as the install would stop.
void NoteCantWrite(const ShortStr<255>& path, int error) {
  ShortStr<255> message;
  message.Assign("ERROR! Can't write file ");
  message.Append(path);
  NoteStop(message, PlatformErrorText(error));
}

// The room, in the target directory the first entry goes into.
void StartTally() {
  // The first target directory stays the measured one for the whole run, even if the records move
  // on to another.
  if (plan.tallied) return;
  plan.tallied = true;
  const auto& dir = installer.targetDir;
  plan.talliedDir.Assign(dir);
  int top = dir.length;
  while (top > 0 && dir.chars[top - 1] != '/') --top;
  // "/opt/app/" gives 9 and an empty own part; "/opt/app/v2-" also gives 9, with "v2-" as the part
  // that Tally puts before each name. Without a slash the result is 0.
  plan.tail = top;
  static char osDir[PATH_MAX];
  // Only the part up to the last slash is looked up, as what follows is the start of a file name.
  // If the path has no system form or cannot be measured, the count is set to zero and planning
  // goes on without the room.
  if (!Cp437PathToOs(dir.chars, top, osDir, sizeof osDir) || !StartSpaceTally(plan.tally, osDir))
    plan.tally.count = 0;
}

// Adds one entry to the tally. `freedBytes` and `freedInodes` are what the entry it replaces gives
// back.
void Tally(const uint8_t* name, int length, uint64_t size, bool wholeBlock, uint64_t freedBytes,
           uint64_t freedInodes) {
  // Entries under a different target directory are not counted: the names in the tally are
  // relative to the measured one.
  if (plan.tally.count == 0 || !installer.targetDir.Equals(plan.talliedDir)) return;
  ShortStr<255> full;
  full.Assign(plan.talliedDir.chars + plan.tail, plan.talliedDir.length - plan.tail);
  full.Append(name, length);
  TallyEntry(plan.tally, full.chars, full.length, size, wholeBlock, 1, freedBytes, freedInodes);
}

// A refusal that the target's file system gives every entry: read-only, or
// not ours to write.
int RefusalOfTarget() {
  // Zero here means "no refusal known", not that the target was found writable.
  if (plan.tally.count == 0) return 0;
  const SpaceOnDisk& s = plan.tally.groups[0].space;
  // Read-only is tested first, so a target that is both read-only and not writable is reported as
  // EROFS.
  return s.readOnly ? EROFS : !s.writable ? EACCES : 0;
}

// One entry on its way to Show. The name, path and target are borrowed from the record and the
// caller's locals, so an Entry must not outlive the call that built it. `size` counts only with
// `sized`, `oldSize` only with `replacesFile`.
struct Entry {
  const char* kind;
  Action action;
  const uint8_t* name;
  int nameLength;
  const ShortStr<255>* path;
  bool sized = false;
  uint64_t size = 0;
  bool replacesFile = false;
  uint64_t oldSize = 0;
  const uint8_t* target = nullptr;
  int targetLength = 0;
  const char* reason = nullptr;
};

// Counts the entry, then writes it in the chosen form. A refused entry raises no counter, and
// neither does a directory that exists already.
void Show(const Entry& e) {
  Begin();
  bool directory = std::strcmp(e.kind, "directory") == 0;
  bool link = std::strcmp(e.kind, "link") == 0;
  if (link && (e.action == Action::Make || e.action == Action::Replace)) ++plan.links;
  if (directory && e.action == Action::Make) ++plan.directories;
  if (!link && !directory) {
    plan.filesNew += e.action == Action::New;
    plan.filesReplaced += e.action == Action::Replace;
    plan.filesKept += e.action == Action::Keep;
  }
  if (Json()) {
    JsonBeginObject(json);
    JsonKey(json, "kind");
    JsonString(json, e.kind);
    JsonKey(json, "path");
    JsonCp437Name(json, e.name, e.nameLength);
    JsonKey(json, "action");
    JsonString(json, ActionWords[static_cast<int>(e.action)]);
    if (e.sized) {
      JsonKey(json, "size");
      JsonUnsigned(json, e.size);
    }
    if (e.replacesFile) {
      JsonKey(json, "replaces");
      JsonUnsigned(json, e.oldSize);
    }
    if (e.target != nullptr) {
      JsonKey(json, "target");
      JsonCp437Name(json, e.target, e.targetLength);
    }
    if (e.reason != nullptr) {
      JsonKey(json, "reason");
      JsonString(json, e.reason);
    }
    JsonEndObject(json);
    return;
  }
  switch (e.action) {
    case Action::New:
      LineText(link ? "link " : "new ");
      break;
    case Action::Replace:
      LineText(link ? "replace link " : "replace ");
      break;
    case Action::Keep:
      LineText("keep ");
      break;
    // Make serves links as well as directories, so the kind picks the wording.
    case Action::Make:
      LineText(link ? "link " : "make directory ");
      break;
    case Action::Exists:
      LineText("directory ");
      break;
    case Action::Refuse:
      LineText("refuse ");
      break;
  }
  LineCp437(*e.path);
  char note[80];
  // The order of these tests matters: a refused file also has its size set, but must show the
  // reason. A file of 1200 bytes over one of 900 reads " (1200 bytes, over 900)"; one that
  // replaces a symbolic link shows its new size alone.
  if (e.action == Action::Refuse) {
    LineText(": ");
    LineText(e.reason);
  } else if (link) {
    LineText(" -> ");
    LineCp437(e.target, e.targetLength);
  } else if (e.action == Action::Keep || (directory && e.action == Action::Exists)) {
    LineText(" (it exists)");
  } else if (e.replacesFile) {
    FormatText(note, sizeof note, " (%llu bytes, over %llu)",
               static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.oldSize));
    LineText(note);
  } else if (e.sized) {
    FormatText(note, sizeof note, " (%llu bytes)", static_cast<unsigned long long>(e.size));
    LineText(note);
  }
  SendLine();
}

// What the install would meet first on its way to where `look` looked.
// Zero when it gets there.
int RefusalAt(const EntryLook& look, bool tree) {
  // A refusal met on the way goes before a missing directory. With `tree` set, missing directories
  // are no obstacle, as the install makes them.
  if (look.refused != 0) return look.refused;
  // The plain format's directories must be there.
  if (look.stepMissing && !tree) return ENOENT;
  return 0;
}

// Ends the planning of one entry, not the walk: the stop is noted, the entry shown, and the caller
// returns to go on with the next record.
void Refuse(Entry& e, int error) {
  e.action = Action::Refuse;
  e.reason = PlatformErrorText(error);
  NoteCantWrite(*e.path, error);
  Show(e);
}

}  // namespace

// Planned in place of the extraction, with the record's head already read. The checks below stand
// in order of precedence, and the first that applies settles the entry: path too long, way
// blocked, file kept, directory in the way, target not writable, old file read-only.
void PlanFile() {
  const RecordHead& head = CurrentHead();
  const ManifestView* v = LoadedManifest();
  uint64_t size = 0, hash = 0;
  // With a manifest entry for its content, the size comes from there and the file need not be
  // decoded.
  bool sized =
      v != nullptr && InstalledContentOf(ManifestRecordAt(*v, installer.recordIndex), size, hash);
  if (!sized) {
    // The plain format stores no size: the stream tells it.
    DecodeRecordStream(CountDecoded);
    CheckDataEnd();
    size = installer.decodedSize;
  }
  TargetRequest r = FileRequest(head.Name(), head.nameLength);
  r.keepExisting = KindOf(installer.header.kind) == RecordKind::FileIfMissing;
  ShortStr<255> path;
  Entry e{"file", Action::New, head.Name(), head.nameLength, &path};
  e.sized = true;
  e.size = size;
  plan.anyEntry = true;
  // Before the early returns, so that even a refused first entry settles the measured directory,
  // and because RefusalOfTarget needs the tally.
  StartTally();
  if (!RequestPath(r, path)) return Refuse(e, ENAMETOOLONG);
  EntryLook look;
  PlatformLookAtTarget(r, look);
  if (int error = RefusalAt(look, r.makeDirectories)) return Refuse(e, error);
  // Ahead of RefusalOfTarget: a kept file is not written, so a read-only target does not refuse
  // it. Being kept, it adds nothing to the tally either. Whatever stands under the name counts as
  // existing, a directory too.
  if (look.kind != EntryKind::None && r.keepExisting) {
    e.action = Action::Keep;
    return Show(e);
  }
  if (look.kind == EntryKind::Directory) return Refuse(e, EISDIR);
  if (int error = RefusalOfTarget()) return Refuse(e, error);
  // Without a manifest a file with no write bit stays, for root too.
  if (look.kind == EntryKind::File && !r.replaceReadOnly && (look.mode & 0222) == 0)
    return Refuse(e, EACCES);
  // Replacing a name frees its data only when no other hard link holds them: 8192 allocated bytes
  // with a link count of 1 give back 8192 bytes and one inode, with a count of 2 nothing.
  bool last = look.linkCount <= 1;
  if (look.kind == EntryKind::None) {
    Tally(head.Name(), head.nameLength, size, false, 0, 0);
  } else {
    e.action = Action::Replace;
    // Only a regular file has its old size reported; for other kinds the entry is still a
    // replacement.
    e.replacesFile = look.kind == EntryKind::File;
    e.oldSize = look.size;
    Tally(head.Name(), head.nameLength, size, false, last ? look.allocated : 0, last ? 1 : 0);
  }
  Show(e);
}

// Plans one directory or symbolic link of the tree. The index and context of the callback are not
// needed, as the state is in `plan`.
void PlanTreeItem(const ListedTreeItem& item, uint32_t, void*) {
  TargetRequest r = FileRequest(item.name, item.nameLength);
  // Set whatever the request said: tree items have their parent directories made, which is also
  // why RefusalAt gets true below.
  r.makeDirectories = true;
  ShortStr<255> path;
  Entry e{item.isLink ? "link" : "directory", Action::Make, item.name, item.nameLength, &path};
  if (item.isLink) {
    e.target = item.target;
    e.targetLength = item.targetLength;
  }
  plan.anyEntry = true;
  StartTally();
  if (!RequestPath(r, path)) return Refuse(e, ENAMETOOLONG);
  EntryLook look;
  PlatformLookAtTarget(r, look);
  if (int error = RefusalAt(look, true)) return Refuse(e, error);
  // A link target of 60 characters or more is tallied as a whole block, one of 59 is not.
  bool longLink = item.isLink && item.targetLength >= 60;
  if (!item.isLink) {
    // A directory already there needs no write, so it is settled before RefusalOfTarget and costs
    // no room.
    if (look.kind == EntryKind::Directory) {
      e.action = Action::Exists;
      return Show(e);
    }
    // Anything else under a directory's name is refused, not replaced, even a symbolic link.
    if (look.kind != EntryKind::None) return Refuse(e, ENOTDIR);
    if (int error = RefusalOfTarget()) return Refuse(e, error);
    Tally(item.name, item.nameLength, 0, true, 0, 0);
    return Show(e);
  }
  // A link may take the place of a file or another link, but not of a directory.
  if (look.kind == EntryKind::Directory) return Refuse(e, EISDIR);
  if (int error = RefusalOfTarget()) return Refuse(e, error);
  if (look.kind == EntryKind::None) {
    Tally(item.name, item.nameLength, 0, longLink, 0, 0);
  } else {
    e.action = Action::Replace;
    bool last = look.linkCount <= 1;
    Tally(item.name, item.nameLength, 0, longLink, last ? look.allocated : 0, last ? 1 : 0);
  }
  Show(e);
}

// Takes the command from installer.message and the start directory from installer.targetDir, so
// both must be set for this record when it is called.
void PlanProgram() {
  Begin();
  ++plan.programs;
  const ShortStr<255>& command = installer.message;
  const auto& dir = installer.targetDir;
  // Where it would start: the target's file system, or that of the
  // nearest directory there is.
  SpaceOnDisk space;
  // The measured room is reused only for the same directory; a program started elsewhere has its
  // own file system asked for.
  bool known = plan.tallied && plan.tally.count > 0 && dir.Equals(plan.talliedDir);
  if (known) {
    space = plan.tally.groups[0].space;
  } else {
    static char osDir[PATH_MAX];
    size_t existing;
    known = Cp437PathToOs(dir.chars, dir.length, osDir, sizeof osDir) &&
            PlatformSpaceOf(osDir, space, existing);
  }
  const char* action = "start";
  const char* reason = nullptr;
  // --noexec is tested first: a program that is not started cannot fail on a noexec mount, so no
  // stop is noted. If the file system is unknown, the program is planned as starting.
  if (runOptions.noExec) {
    action = "skip";
    reason = "--noexec";
  } else if (known && space.noExec) {
    action = "fail";
    reason = "its file system is mounted noexec";
    ShortStr<255> message;
    message.Assign("ERROR! Can't execute ");
    message.Append(command);
    NoteStop(message, reason);
  }
  if (Json()) {
    JsonBeginObject(json);
    JsonKey(json, "kind");
    JsonString(json, "program");
    JsonKey(json, "command");
    JsonCp437Name(json, command.chars, command.length);
    JsonKey(json, "directory");
    JsonCp437Name(json, dir.chars, dir.length);
    JsonKey(json, "action");
    JsonString(json, action);
    if (reason != nullptr) {
      JsonKey(json, "reason");
      JsonString(json, reason);
    }
    JsonEndObject(json);
    return;
  }
  // A reason is set in just two cases, --noexec and a noexec mount, so the option alone tells them
  // apart.
  LineText(reason == nullptr ? "start " : runOptions.noExec ? "not started: " : "cannot start: ");
  LineCp437(command);
  LineText(" in ");
  if (dir.Empty())
    LineText(".");
  else
    LineCp437(dir);
  if (reason != nullptr) {
    LineText(" (");
    LineText(reason);
    LineText(")");
  }
  SendLine();
}

namespace {

// The room per file system, the target and the verdict; the document's end.
void EndPlan() {
  // FinishPlan and StopPlan both come here; a second call must not close the JSON document again.
  if (plan.ended) return;
  plan.ended = true;
  // A walk without licences, files or programs has not begun the report yet, and the JSON head
  // must come before its end.
  Begin();
  const ManifestView* v = LoadedManifest();
  SpaceTally& t = plan.tally;
  const auto& dir = plan.talliedDir;
  if (plan.tallied && t.count > 0) {
    // Before ShortGroup, which has to judge the sums with these entries included.
    TallyOwnEntries(t, v != nullptr);
    bool inodes = false;
    int g = ShortGroup(t, inodes);
    if (g >= 0) {
      ShortStr<255> message;
      ShortOfSpaceMessage(t, g, inodes, dir.chars, dir.length, message);
      // Noted after the walk, so a refusal found at an entry keeps its place as the stop.
      NoteStop(message, nullptr);
    }
  }
  if (Json()) {
    JsonEndArray(json);
    JsonKey(json, "target");
    JsonCp437Name(json, installer.targetDir.chars, installer.targetDir.length);
    JsonKey(json, "log");
    // The log's path is given only with a manifest and a measured directory. From "/opt/app/v2-"
    // the part "/opt/app/" is taken, then ".zendrak/", the log's name and ".log".
    if (v != nullptr && plan.tallied) {
      static char log[PATH_MAX];
      ShortStr<255> top;
      top.Assign(dir.chars, plan.tail);
      // 300 bytes are held back for what is appended: 13 for the fixed parts, the rest for the
      // name and the final zero.
      Cp437PathToOs(top.chars, top.length, log, sizeof log - 300);
      std::strcat(log, ".zendrak/");
      std::strcat(log, InstallLogName());
      std::strcat(log, ".log");
      JsonString(json, log);
    } else {
      JsonNull(json);
    }
    JsonKey(json, "fileSystems");
    JsonBeginArray(json);
  }
  for (int g = 0; plan.tallied && g < t.count; ++g) {
    const SpaceGroup& s = t.groups[g];
    // A group that points to another one is passed over, so that a shared file system is listed
    // once.
    if (s.sharedWith >= 0) continue;
    ShortStr<255> where;
    GroupDirectory(t, g, dir.chars, dir.length, where);
    if (Json()) {
      JsonBeginObject(json);
      JsonKey(json, "directory");
      JsonCp437Name(json, where.chars, where.length);
      JsonKey(json, "blockSize");
      JsonUnsigned(json, s.space.blockSize);
      JsonKey(json, "bytesNeeded");
      JsonUnsigned(json, s.neededBytes);
      JsonKey(json, "bytesFree");
      JsonUnsigned(json, s.space.freeBytes);
      JsonKey(json, "inodesNeeded");
      JsonUnsigned(json, s.neededInodes);
      JsonKey(json, "inodesFree");
      // Null tells a reader that this file system does not count inodes; a zero would mean that
      // none are left.
      if (s.space.countsInodes)
        JsonUnsigned(json, s.space.freeInodes);
      else
        JsonNull(json);
      JsonKey(json, "noexec");
      JsonBool(json, s.space.noExec);
      JsonKey(json, "readOnly");
      JsonBool(json, s.space.readOnly);
      JsonEndObject(json);
      continue;
    }
    char needed[32], free[32], line[160];
    FormatMegabytes(s.neededBytes, true, needed, sizeof needed);
    FormatMegabytes(s.space.freeBytes, false, free, sizeof free);
    LineText("space in ");
    LineCp437(where);
    if (s.space.countsInodes)
      FormatText(line, sizeof line, ": %s needed, %s free, %llu inodes needed, %llu free", needed,
                 free, static_cast<unsigned long long>(s.neededInodes),
                 static_cast<unsigned long long>(s.space.freeInodes));
    else
      FormatText(line, sizeof line, ": %s needed, %s free", needed, free);
    LineText(line);
    if (s.space.noExec) LineText(", mounted noexec");
    if (s.space.readOnly) LineText(", read-only");
    SendLine();
  }
  if (Json()) {
    JsonEndArray(json);
    JsonKey(json, "runs");
    JsonBool(json, !plan.stops);
    JsonKey(json, "stop");
    if (plan.stops) {
      // The message as the install would write it on standard error.
      char text[4 * 255 + 256];
      // The conversion may fill 1020 of the 1276 bytes; the other 256 are for ": " and the reason.
      size_t n = Cp437ToDisplayText(plan.stop.chars, plan.stop.length, text, 4 * 255);
      if (plan.stopReason != nullptr) {
        std::strcpy(text + n, ": ");
        std::strcat(text + n, plan.stopReason);
        n = std::strlen(text);
      }
      JsonString(json, text, n);
    } else {
      JsonNull(json);
    }
    JsonEndObject(json);
    JsonFinish(json);
    return;
  }
  // The counts are given only for a plan that runs through; a stopped one names its stop instead.
  if (plan.stops) {
    LineText("stops: ");
    LineCp437(plan.stop);
    if (plan.stopReason != nullptr) {
      LineText(": ");
      LineText(plan.stopReason);
    }
  } else {
    char line[200];
    FormatText(line, sizeof line,
               "runs through: %u new, %u replaced, %u kept, %u directories made, %u links, "
               "%u programs",
               plan.filesNew, plan.filesReplaced, plan.filesKept, plan.directories, plan.links,
               plan.programs);
    LineText(line);
  }
  SendLine();
}

}  // namespace

// The end of a walk that reached its last record. A noted stop ends the process with status 1, so
// a script can tell the verdict without reading the report; otherwise control returns to the
// caller.
void FinishPlan() {
  EndPlan();
  if (plan.stops) PlatformExit(ExitFailed);
}

// Turns an error stop met during the walk itself into the plan's verdict, unless an earlier stop
// was noted, and closes the report so that the JSON stays complete. It returns: ending the process
// is left to the caller.
void StopPlan() {
  NoteStop(installer.message, installer.stopReason);
  EndPlan();
}
