#pragma once
// Runs the built programs from tests: exit code and captured output.

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
  int exitCode = -1;  // 128 + signal when killed by one
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with no standard input; `cwd` empty keeps ours.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd = "");
// The same with standard input from the file `input`, and with
// `newSession` in a session of its own: no controlling terminal at all,
// as under setsid.
CommandResult RunCommandDetached(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& input, bool newSession);

// The program `name` along PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

// Path of a program in the build directory (zendrak, zendrak-stub).
std::string BinPath(const std::string& name);
std::string SourcePath(const std::string& relative);

// A fresh directory under the system's temp dir, removed with everything
// in it when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);
// `s` with every @ replaced by `dir`: the rows of a table name the temp dir so.
std::string Fill(std::string s, const std::string& dir);
