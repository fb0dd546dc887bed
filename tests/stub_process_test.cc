// The stub as a process: its exit code does not depend on standard output,
// and what it ignores for itself its programs get back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/installer_state.h"
#include "tests/support/sim_run.h"
#include "tests/support/tool_runner.h"

extern char** environ;

namespace {

TEST(StubProcess, AClosedStandardOutputDoesNotChangeTheExitCode) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);  // nobody reads: the banner meets EPIPE
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal
  std::string stub = BinPath("zendrak-stub");
  char* argv[] = {stub.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, stub.c_str(), &actions, &attr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipeFds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), ExitFailed)
      << "no terminal, whatever became of the line saying so";
}

// The stub ignores SIGPIPE and SIGXFSZ (a full pipe and a file over the
// size limit fail their writes instead of ending it); a program it starts
// must not inherit that.
TEST(StubProcess, AStartedProgramGetsTheSignalsTheStubIgnoresBack) {
  TempDir dir;
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "SETUP",
         Compress(std::string("#!/bin/sh\ngrep SigIgn /proc/self/status > ignored\n")));
  p.RunProgram("SETUP");
  std::string installer = WriteStubInstaller(dir, p.Finish());
  CommandResult r = RunCommandDetached({installer, "--unattended"}, dir.path, "/dev/null", true);
  ASSERT_EQ(r.exitCode, ExitDone) << r.err;
  std::vector<uint8_t> bytes = ReadBytes(dir / "ignored");
  std::string line(bytes.begin(), bytes.end());  // "SigIgn:\t<hex mask>"
  unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

}  // namespace
