/*
 * Starts programs with their output captured, and gives tests their paths, files and temporary
 * directories. RunCommand goes through RunCommandDetached, which spawns the child, reads both
 * pipes until they close and only then waits for its exit status. WriteBytes and WriteText throw
 * on failure, while ReadBytes and ReadText return an empty result for a file that cannot be
 * opened.
 */
#include "tests/support/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd) {
  return RunCommandDetached(argv, cwd, "/dev/null", false);
}

CommandResult RunCommandDetached(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& input, bool newSession) {
  CommandResult result;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original pipe ends in the child; the copies made by dup2 as 1 and 2 do
  // not carry the flag and stay.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added, so a relative `input` is looked up from our directory, but
  // a relative argv[0] from `cwd`.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Our copies of the write ends must go, or read would never report the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  // posix_spawn returns the error number itself. exitCode stays -1, which no finished child
  // yields.
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  // Both pipes are drained together and before waitpid: a child that fills a pipe nobody reads
  // would block and never exit.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // Tries again when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by SIGKILL, signal 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    // end > at skips empty entries: "/a::/b" tries /a and /b, not the root directory.
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

std::string BinPath(const std::string& name) { return std::string(ZENDRAK_BIN_DIR) + "/" + name; }
std::string SourcePath(const std::string& relative) {
  return std::string(ZENDRAK_SOURCE_DIR) + "/" + relative;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zendrak-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null.
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
  path = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make directories unreadable on purpose; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on the next increment, so the new mode comes in time
    // for it. Symbolic links are left out because chmod would change their target, perhaps outside
    // the temp dir.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ignored);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string Fill(std::string s, const std::string& dir) {
  // Steps over the inserted text, so an @ within `dir` stays. With "/t", "@/a:@/b" becomes
  // "/t/a:/t/b".
  for (size_t at = 0; (at = s.find('@', at)) != std::string::npos; at += dir.size())
    s.replace(at, 1, dir);
  return s;
}
