/*
 * Builds installer files and runs them through the simulator as child processes. A test fills a
 * PayloadWriter, writes it to a TempDir and hands the path to RunSim; RunSimUnder then gathers the
 * exit code, both output streams, the dumped screen and the printed rows into one SimResult. The
 * remaining functions make compressed data, images, records and text for such payloads and for the
 * expected results.
 */
#include "tests/support/sim_run.h"

#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "codec/lzss_encoder.h"

std::string WriteInstaller(const TempDir& dir, const PayloadWriter& payload,
                           const std::string& name) {
  std::string path = dir / name;
  WriteBytes(path, payload.Finish());
  return path;
}

PayloadWriter StubPayload() { return PayloadWriter(ReadBytes(BinPath("zendrak-stub"))); }

std::string WriteStubInstaller(const TempDir& dir, const std::vector<uint8_t>& bytes,
                               const std::string& name) {
  std::string path = dir / name;
  WriteBytes(path, bytes);
  // WriteBytes creates the file without execute permission, which running it directly needs.
  chmod(path.c_str(), 0755);
  return path;
}

SimResult RunSim(const std::string& installer, const std::vector<std::string>& args) {
  return RunSimUnder({}, installer, args);
}

SimResult RunSimUnder(const std::vector<std::string>& prefix, const std::string& installer,
                      const std::vector<std::string>& args) {
  static int counter = 0;
  // The counter runs through the whole process, so repeated runs of one installer get dumps of
  // their own: "a" gives "a.screen1", then "a.screen2".
  std::string dump = installer + ".screen" + std::to_string(++counter);
  std::vector<std::string> argv = prefix;
  for (const std::string& a :
       {BinPath("zendrak"), std::string("sim"), installer, std::string("--dump"), dump})
    argv.push_back(a);
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = RunCommand(argv);
  SimResult s;
  s.exitCode = r.exitCode;
  s.out = r.out;
  s.err = r.err;
  std::vector<uint8_t> bytes = ReadBytes(dump);
  // The dump is the cell image, then one byte each for the cursor's column and row: 4000 + 2
  // bytes. With another size, or no dump at all (read as empty), s.screen keeps its initial state.
  if (bytes.size() == ScreenImageSize + 2) {
    std::memcpy(s.screen.cells, bytes.data(), ScreenImageSize);
    s.screen.cursorX = bytes[ScreenImageSize];
    s.screen.cursorY = bytes[ScreenImageSize + 1];
  }
  std::remove(dump.c_str());
  // The screen is the last 25 lines of standard output.
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // With fewer lines than a screen has, rows stays empty and SimResult::Row throws through at().
  if (lines.size() >= ScreenRows) s.rows.assign(lines.end() - ScreenRows, lines.end());
  return s;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain) {
  return LzssEncode(plain.data(), plain.size());
}

std::vector<uint8_t> Compress(const std::string& plain) {
  return Compress(std::vector<uint8_t>(plain.begin(), plain.end()));
}

std::vector<uint8_t> FilledImage(uint8_t c, uint8_t attr) {
  std::vector<uint8_t> image(ScreenImageSize);
  // A cell is two bytes, character then attribute, hence the step of 2.
  for (int i = 0; i < ScreenImageSize; i += 2) {
    image[static_cast<size_t>(i)] = c;
    image[static_cast<size_t>(i) + 1] = attr;
  }
  return image;
}

void AddSearchRecords(PayloadWriter& p) {
  p.ProbeFile("MAIN.EXE");
  p.ResumeMark();
  p.Text(RecordKind::ShowText, 7, 23, 0x08, Padded("Searching"));
  p.Text(RecordKind::SearchDir, 7, 24, 0x3F, "");
  p.Text(RecordKind::ConfirmDir, 7, 23, 0x04, Padded("Enter accepts, Space searches on"));
  p.Text(RecordKind::ShowText, 7, 23, 0x04, Padded("Where?"));
  p.AskDir(7, 24, 0x5C);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Goes on behind the inserted text, so a `to` that contains `from` is not replaced again: "a" to
  // "aa" turns "aba" into "aabaa". `from` must not be empty, since it would match at every
  // position without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Padded(const std::string& text) {
  std::string s = text;
  // Counts bytes, one per CP437 character: "Searching" gets 58 blanks. Longer text is not cut.
  if (s.size() < 67) s.append(67 - s.size(), ' ');
  return s;
}
