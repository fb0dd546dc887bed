// The stub as a process: its exit code does not depend on standard output,
// and what it ignores for itself its programs get back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The mask of one line of /proc/self/status ("SigIgn:\t<hex>").
unsigned long long MaskOf(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// Every signal whose default action ends a process, the real-time ones too.
std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU,   SIGPROF, SIGVTALRM, SIGPWR,  SIGSYS,
                           SIGTRAP, SIGSTKFLT, SIGIO,   SIGPIPE,   SIGXFSZ, SIGSEGV,
                           SIGBUS,  SIGFPE,    SIGILL,  SIGABRT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

std::string StatusOfAStartedProgram(const std::vector<std::string>& argv, const TempDir& dir) {
  CommandResult r = RunCommandDetached(argv, dir.path, "/dev/null", true);
  EXPECT_EQ(r.exitCode, ExitDone) << r.err;
  std::vector<uint8_t> bytes = ReadBytes(dir / "status");
  return std::string(bytes.begin(), bytes.end());
}

std::string StatusInstaller(const TempDir& dir) {
  PayloadWriter p = StubPayload();
  p.File('F', 0x0E40, 0x2241, "SETUP",
         Compress(std::string("#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/self/status > status\n")));
  p.RunProgram("SETUP");
  return WriteStubInstaller(dir, p.Finish());
}

// The stub catches every signal that would end it (to give the terminal
// back first) and ignores SIGPIPE and SIGXFSZ (a full pipe and a file over
// the size limit fail their writes instead of ending it); a program it
// starts gets every one of them with its default action: none ignored,
// none blocked.
TEST(StubProcess, AStartedProgramGetsTheDefaultActionOfEverySignal) {
  TempDir dir;
  std::string status = StatusOfAStartedProgram({StatusInstaller(dir), "--unattended"}, dir);
  for (int sig : EndingSignals()) {
    unsigned long long bit = 1ull << (sig - 1);
    EXPECT_EQ(MaskOf(status, "SigIgn") & bit, 0u) << "ignored: " << sig << "\n" << status;
    EXPECT_EQ(MaskOf(status, "SigBlk") & bit, 0u) << "blocked: " << sig << "\n" << status;
  }
}

// A signal the stub was started with ignored (nohup, a background job of a
// shell without job control) stays ignored, for its programs too: its
// starter asked for that. The others still have their defaults.
TEST(StubProcess, ASignalIgnoredFromTheStartStaysIgnored) {
  TempDir dir;
  std::string installer = StatusInstaller(dir);
  std::string status = StatusOfAStartedProgram(
      {"/bin/sh", "-c", "trap '' HUP USR1; exec \"$0\" --unattended", installer}, dir);
  unsigned long long ignored = MaskOf(status, "SigIgn");
  EXPECT_NE(ignored & (1ull << (SIGHUP - 1)), 0u) << status;
  EXPECT_NE(ignored & (1ull << (SIGUSR1 - 1)), 0u) << status;
  EXPECT_EQ(ignored & (1ull << (SIGUSR2 - 1)), 0u) << status;
  EXPECT_EQ(ignored & (1ull << (SIGTERM - 1)), 0u) << status;
}

}  // namespace
