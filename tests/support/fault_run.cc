/*
 * Finds the system call a fault belongs to by running the program under strace and reading the
 * log, then turns it into an inject option that names the call by its number among calls of the
 * same name. Each search run carries the injections found so far, and one last run with all of
 * them gives the exit code. This works only if the program makes its calls in the same order each
 * time, which is why the scene is prepared anew before every run.
 */
#include "tests/support/fault_run.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "tests/support/tool_runner.h"

std::string WhyNoStrace() {
  if (access("/usr/bin/strace", X_OK) != 0)
    return "no /usr/bin/strace (scripts/install-deps.sh installs it)";
  // The binary being there is not enough, since the system may still refuse ptrace, so a trivial
  // program is traced as a trial.
  CommandResult r = RunCommand({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"});
  if (r.exitCode != 0) return "strace cannot trace here: " + r.err;
  return "";
}

namespace {

// The result of a line such as `openat(4, ".", O_WRONLY|O_TMPFILE, 0666) = 5`.
long ResultOf(const std::string& line) {
  // Searches from the right because a quoted argument could hold the same characters. A failed
  // call such as ") = -1 ENOENT" gives -1, as strtol stops at the space.
  size_t eq = line.rfind(") = ");
  if (eq == std::string::npos) return -1;
  return std::strtol(line.c_str() + eq + 4, nullptr, 10);
}

bool IsCreate(const std::string& line) {
  return line.rfind("openat(", 0) == 0 &&
         (line.find("O_CREAT") != std::string::npos ||
          line.find("O_TMPFILE") != std::string::npos) &&
         ResultOf(line) >= 0;
}

}  // namespace

std::function<bool(const std::string&)> NthCreate(int n) {
  // The count is shared by copies of the returned function and never reset, so a matcher serves
  // for one pass over one log.
  auto seen = std::make_shared<int>(0);
  return [=](const std::string& line) { return IsCreate(line) && ++*seen == n; };
}

std::function<bool(const std::string&)> FirstWriteToNthCreate(int n) {
  auto seen = std::make_shared<int>(0);
  auto fd = std::make_shared<long>(-1);
  return [=](const std::string& line) {
    // With n = 2 and a second creation that returned 5, the lines matched from then on are those
    // starting with "write(5,".
    if (IsCreate(line) && ++*seen == n) *fd = ResultOf(line);
    return *fd >= 0 && line.rfind("write(" + std::to_string(*fd) + ",", 0) == 0;
  };
}

std::function<bool(const std::string&)> LineWith(const std::string& text) {
  return [=](const std::string& line) { return line.find(text) != std::string::npos; };
}

namespace {

// strace and the options it runs every program with. LeakSanitizer cannot
// work under ptrace and would turn every sanitizer build's end into an error.
std::vector<std::string> Strace(const std::string& log, const std::string& traced) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's own options are kept, and detect_leaks=0 goes last so that it overrides an
  // earlier setting.
  std::string options =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  return {"/usr/bin/strace", "-o", log, "-E", "ASAN_OPTIONS=" + options, "-e", "trace=" + traced};
}

}  // namespace

FaultRun RunWithFaults(const std::vector<std::string>& argv,
                       const std::function<std::string()>& prepare,
                       const std::vector<Fault>& faults, bool onTerminal) {
  auto run = [onTerminal](const std::vector<std::string>& command, const std::string& cwd) {
    return onTerminal ? RunOnTerminal(command, cwd)
                      : RunCommandDetached(command, cwd, "/dev/null", true).exitCode;
  };
  // openat is traced whatever the faults are, because the creation matchers must see it even when
  // the fault hits a write.
  std::string traced = "openat";
  for (const Fault& f : faults)
    if (traced.find(f.syscall) == std::string::npos) traced += "," + f.syscall;
  std::vector<std::string> injections;
  FaultRun result;
  TempDir logs;
  for (const Fault& fault : faults) {
    std::string log = logs / "trace";
    std::vector<std::string> command = Strace(log, traced);
    for (const std::string& i : injections) command.insert(command.end(), {"-e", i});
    command.insert(command.end(), argv.begin(), argv.end());
    run(command, prepare());
    std::ifstream in(log);
    std::string line;
    std::map<std::string, int> calls;
    int when = 0;
    while (std::getline(in, line)) {
      size_t paren = line.find('(');
      // Skips lines that are not calls: strace starts signal reports with "---" and the exit line
      // with "+++".
      if (paren == std::string::npos || line[0] == '-' || line[0] == '+') continue;
      int call = ++calls[line.substr(0, paren)];
      // The matcher is asked about every call, before the name is compared, because it may keep
      // its own count of earlier ones.
      bool hit = fault.at(line);
      if (hit && line.compare(0, paren, fault.syscall) == 0) {
        when = call;
        break;
      }
    }
    // Calls are numbered from 1, so 0 means no match. The final run is then skipped and exitCode
    // stays -1.
    if (when == 0) {
      result.missed = fault.syscall + " (" + fault.action + ")";
      return result;
    }
    // A match on the third write with SIGTERM becomes "inject=write:signal=SIGTERM:when=3".
    injections.push_back("inject=" + fault.syscall + ":" + fault.action +
                         ":when=" + std::to_string(when));
  }
  std::vector<std::string> command = Strace("/dev/null", traced);
  for (const std::string& i : injections) command.insert(command.end(), {"-e", i});
  command.insert(command.end(), argv.begin(), argv.end());
  result.exitCode = run(command, prepare());
  return result;
}
