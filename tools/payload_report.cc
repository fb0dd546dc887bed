/*
 * Puts the format reader's problems into owned strings, so that a note can outlive the buffers it
 * was made from, and joins a note into one message line.
 */
#include "tools/payload_report.h"

PayloadNote NoteOf(const Problem& problem) {
  char text[ProblemRoom];
  PayloadNote note;
  // Both calls share the buffer, so the first result is copied out before the second overwrites
  // it.
  note.where.assign(text, FormatProblemPlace(problem, text, sizeof text));
  note.text.assign(text, FormatProblemText(problem, text, sizeof text));
  note.place = problem.place;
  note.offset = problem.offset;
  note.index = problem.index;
  if ((problem.place == ProblemPlace::Directory || problem.place == ProblemPlace::Link) &&
      problem.name)
    note.name.assign(reinterpret_cast<const char*>(problem.name),
                     static_cast<size_t>(problem.nameLength));
  note.kind = problem.kind;
  return note;
}

std::string FormatNote(const std::string& file, const PayloadNote& note) {
  std::string out = file + ": ";
  if (!note.where.empty()) out += note.where + ": ";
  return out + note.text;
}
