#pragma once
// Runs installers headless through `zendrak sim` and reads back the screen.

#include <string>
#include <vector>

#include "screen/text_screen.h"
#include "tests/support/tool_runner.h"
#include "tools/payload_writer.h"

struct SimResult {
  int exitCode = -1;
  std::string out;  // everything on standard output
  std::string err;
  std::vector<std::string> rows;  // the 25 screen rows as printed (UTF-8)
  TextScreen screen;              // cells and cursor, from --dump

  uint8_t Char(int col, int row) const { return screen.cells[CellOffset(col, row)]; }
  uint8_t Attr(int col, int row) const { return screen.cells[CellOffset(col, row) + 1]; }
  // Row text with trailing blanks trimmed, as printed.
  const std::string& Row(int row) const { return rows.at(static_cast<size_t>(row)); }
};

// Writes the installer (image, records, trailer) to dir/name; returns its path.
std::string WriteInstaller(const TempDir& dir, const PayloadWriter& payload,
                           const std::string& name = "test.installer");

// A payload behind the real stub, for an installer that runs by itself.
PayloadWriter StubPayload();
// Writes such an installer's `bytes` to dir/name, executable; returns its path.
std::string WriteStubInstaller(const TempDir& dir, const std::vector<uint8_t>& bytes,
                               const std::string& name = "setup");

// zendrak sim INSTALLER args... (with --dump added).
SimResult RunSim(const std::string& installer, const std::vector<std::string>& args = {});
// The same, run through a command such as {"/usr/bin/unshare", "--user"}.
SimResult RunSimUnder(const std::vector<std::string>& prefix, const std::string& installer,
                      const std::vector<std::string>& args);

// Compressed form of raw bytes / of text, for screen and file records.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain);
std::vector<uint8_t> Compress(const std::string& plain);
// A 4000-byte screen image filled with `c` in `attr`.
std::vector<uint8_t> FilledImage(uint8_t c, uint8_t attr);

// CP437 text padded with blanks to the 67-column field.
std::string Padded(const std::string& text);

// The search of a typical payload: ProbeFile MAIN.EXE, a mark, a search,
// a confirmation, and the path editor for when nothing is accepted.
void AddSearchRecords(PayloadWriter& p);

// The stops' own messages: the user's abort, and a damaged installer's.
inline const std::string Aborted = "Installation aborted!";
inline std::string Corrupt(const std::string& path) { return "File " + path + " is corrupt!"; }

// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to);
