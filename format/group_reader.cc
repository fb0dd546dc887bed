/*
 * Decodes the files of a compressed group one block at a time from a frame spread over several
 * carrier records. BeginGroupFile selects a file and restarts the frame if needed; ReadGroupFile
 * is then called until it gives FileEnd or Damaged. Underneath, the decoder pulls its input
 * through ReadCarriers, which hashes each carrier and moves to the next. The GroupReader holds the
 * position between calls, so files taken in order share one pass over the frame.
 */
#include "format/group_reader.h"

namespace {

void AtRecord(Problem& p, const GroupReader& r, uint32_t index) {
  // Clears the whole problem, so the kind and details have to be set after this call.
  p = Problem{};
  p.place = ProblemPlace::Record;
  p.offset = ManifestRecordAt(*r.view, index).offset;
  p.index = index;
}

// Carrier `record`'s bytes: from behind its text fields to the next record.
void EnterCarrier(GroupReader& r, uint32_t record) {
  r.carrier = record;
  r.pos = ManifestRecordAt(*r.view, record).offset + CarrierHeadLength;
  r.end = ManifestRecordEnd(*r.view, record, r.trailerOffset);
  Xxh64Begin(r.carrierHash);
}

size_t ReadFailed(GroupReader& r, ProblemKind kind) {
  // The decoder sees only a 0, the same as at the end of input; this flag lets Damage tell the two
  // apart and report the stored problem.
  r.readFailed = true;
  r.readProblem.kind = kind;
  return 0;
}

// The decoder's input: one carrier after the other, each checked when its
// last byte is read.
size_t ReadCarriers(void* context, uint8_t* buffer, size_t size) {
  GroupReader& r = *static_cast<GroupReader*>(context);
  if (r.readFailed) return 0;
  // A loop, because the next carrier may hold no bytes and must then be checked and passed as
  // well. The digest is compared before EnterCarrier begins a new hash.
  while (r.pos == r.end) {
    ManifestRecord entry = ManifestRecordAt(*r.view, r.carrier);
    if (r.verify && Xxh64Digest(r.carrierHash) != entry.dataHash) {
      AtRecord(r.readProblem, r, r.carrier);
      r.readProblem.a = entry.offset + CarrierHeadLength;
      r.readProblem.b = r.end;
      return ReadFailed(r, ProblemKind::StreamChecksum);
    }
    // lastCarrier is one past the last, so this is the ordinary end of input and sets no failure.
    if (r.carrier + 1 >= r.lastCarrier) return 0;
    EnterCarrier(r, r.carrier + 1);
  }
  int64_t left = r.end - r.pos;
  // A read stops at the carrier's end, so that each hash covers one carrier only. With 100 bytes
  // left and room for 4096, n is 100.
  uint32_t n =
      left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left) : static_cast<uint32_t>(size);
  if (!r.source.readAt(r.source.context, r.pos, buffer, n)) {
    AtRecord(r.readProblem, r, r.carrier);
    r.readProblem.reason = r.source.whyFailed(r.source.context);
    return ReadFailed(r, ProblemKind::ReadFailed);
  }
  if (r.verify) Xxh64Add(r.carrierHash, buffer, n);
  r.pos += n;
  return n;
}

void Restart(GroupReader& r, uint32_t group) {
  ManifestGroup g = ManifestGroupAt(*r.view, group);
  r.group = group;
  r.nextFile = g.firstFile;
  r.lastCarrier = g.firstCarrier + g.carrierCount;
  r.readFailed = false;
  // The carrier must be in place before the frame begins, since the decoder reads through it. The
  // decoder is given r's address, so r must not be moved or copied elsewhere while the frame is in
  // use.
  EnterCarrier(r, g.firstCarrier);
  ZstdBeginFrame(r.decoder, g.windowLog, g.decodedSize, ReadCarriers, &r);
}

// Damage found while decoding for the file: the carriers' problem when the
// input broke off, else the frame's own at the file.
GroupStep Damage(GroupReader& r, Problem& problem, const char* why) {
  if (r.readFailed) {
    problem = r.readProblem;
  } else {
    AtRecord(problem, r, r.file);
    problem.kind = ProblemKind::GroupDataDamaged;
    problem.a = r.group;
    problem.reason = r.decoder.problem ? r.decoder.problem : why;
  }
  // Gives up the frame: reading on reports damage again, and the next BeginGroupFile starts its
  // group afresh.
  r.group = ManifestNoGroup;
  return GroupStep::Damaged;
}

// Exactly `want` bytes of the frame into `out`.
bool Decode(GroupReader& r, uint8_t* out, size_t want) {
  size_t got = 0;
  ZstdDecodeBlock(r.decoder, out, want, got);
  // The count decides, not the decoder's status: a frame that ends or breaks early yields fewer
  // bytes than wanted.
  return got == want;
}

}  // namespace

int LargestGroupWindowLog(const ManifestView& view) {
  int largest = 0;
  for (uint32_t i = 0; i < ManifestGroupCount(view); ++i) {
    int w = ManifestGroupAt(view, i).windowLog;
    if (w > largest) largest = w;
  }
  return largest;
}

void BeginGroupFile(GroupReader& r, const ByteSource& source, const ManifestView& view,
                    int64_t trailerOffset, uint32_t index, bool verify) {
  ManifestRecord entry = ManifestRecordAt(view, index);
  // With nextFile at 5, asking for file 7 of the same group goes on and drops 5 and 6, while
  // asking for 3 starts over. nextFile moves only when a file is finished, so after a file read in
  // part ForgetGroup must be called before another begins.
  bool again = r.view != &view || r.group != entry.group || r.nextFile > index;
  r.source = source;
  r.view = &view;
  r.trailerOffset = trailerOffset;
  r.verify = verify;
  // Restart reads the view, source and trailer offset from r, so they are stored first.
  if (again) Restart(r, entry.group);
  r.file = index;
  r.fileLeft = entry.decodedSize;
  r.fileDone = false;
  r.dropLeft = 0;
  r.dropping = false;
}

GroupStep ReadGroupFile(GroupReader& r, uint8_t* out, size_t size, size_t& made, Problem& problem) {
  // Stays 0 for every step but Block, so the caller can't take dropped bytes for the file's.
  // `size` must be above 0, or no step would make progress.
  made = 0;
  if (r.group == ManifestNoGroup) return Damage(r, problem, "the group's data are damaged");
  while (r.nextFile < r.file) {
    if (!r.dropping) {
      r.dropLeft = ManifestRecordAt(*r.view, r.nextFile).decodedSize;
      r.dropping = true;
    }
    // Also passes empty files without handing a step back to the caller.
    if (r.dropLeft == 0) {
      ++r.nextFile;
      r.dropping = false;
      continue;
    }
    // `out` serves as scratch space here. A file of 10000 bytes with a size of 4096 is dropped in
    // steps of 4096, 4096 and 1808.
    size_t want = r.dropLeft < size ? static_cast<size_t>(r.dropLeft) : size;
    if (!Decode(r, out, want)) return Damage(r, problem, "the group's data end before its files");
    r.dropLeft -= want;
    return GroupStep::Dropped;
  }
  // Asking again after the end gives the same answer and does not advance nextFile twice.
  if (r.fileDone) return GroupStep::FileEnd;
  if (r.fileLeft > 0) {
    size_t want = r.fileLeft < size ? static_cast<size_t>(r.fileLeft) : size;
    if (!Decode(r, out, want)) return Damage(r, problem, "the group's data end before the file's");
    r.fileLeft -= want;
    made = want;
    return GroupStep::Block;
  }
  r.fileDone = true;
  ++r.nextFile;
  // The group's last file: its frame ends here, its last carrier read.
  ManifestGroup g = ManifestGroupAt(*r.view, r.group);
  // A group with firstFile 4 and fileCount 3 ends with file 6, as 6 + 1 == 4 + 3.
  if (r.file + 1 == g.firstFile + g.fileCount) {
    size_t got = 0;
    // Asks for one byte more than the files hold; only the frame's end is accepted as the answer.
    if (ZstdDecodeBlock(r.decoder, out, 1, got) != ZstdStatus::FrameEnd)
      return Damage(r, problem, "the group's data go on past its last file");
  }
  return GroupStep::FileEnd;
}

void ForgetGroup(GroupReader& r) {
  // Either field alone would force a restart. The decoder and its reserved memory are left for the
  // next group.
  r.group = ManifestNoGroup;
  r.view = nullptr;
}
