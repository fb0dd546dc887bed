// The stub's own definitions of the C library's names (platform/
// stub_libc-posix.cc) give what glibc gives: the same error texts for
// every number, strerror_r's into a short buffer too, assert's message and
// its abort, and stderr for what glibc's malloc prints with. Asked of a
// static probe linked as the stub is; glibc's answers from this (dynamic)
// test itself.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"

// glibc's, which <assert.h> declares only without NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((noreturn));

namespace {

std::string Probe() { return BinPath("tests/stub_libc_probe"); }

bool HaveProbe() { return FileExists(Probe()); }

TEST(StubLibc, ErrorTextsAsGlibc) {
  if (!HaveProbe()) GTEST_SKIP() << "no probe: the sanitizer builds make no static stub";
  std::vector<std::string> args = {Probe(), "strerror"};
  std::string want;
  for (int error = -3; error <= 140; ++error) {
    args.push_back(std::to_string(error));
    want += std::string(std::strerror(error)) + "\n";
  }
  CommandResult r = RunCommand(args);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, want);
}

TEST(StubLibc, StrerrorRAsGlibc) {
  if (!HaveProbe()) GTEST_SKIP() << "no probe: the sanitizer builds make no static stub";
  for (size_t cap : {size_t{64}, size_t{12}, size_t{1}}) {
    std::vector<std::string> args = {Probe(), "strerror_r", std::to_string(cap)};
    std::string want;
    for (int error : {0, ENOENT, ENOSPC, 41, 134, -7, 100000}) {
      args.push_back(std::to_string(error));
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      const char* text = strerror_r(error, buffer, cap);
      want += text == buffer ? "buffer:" + std::string(buffer, strnlen(buffer, sizeof buffer))
                             : "table:" + std::string(text);
      want += "\n";
    }
    CommandResult r = RunCommand(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, want) << "cap " << cap;
  }
}

TEST(StubLibc, AssertAsGlibc) {
  if (!HaveProbe()) GTEST_SKIP() << "no probe: the sanitizer builds make no static stub";
  // glibc's own, in a child whose standard error is a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 2);
    __assert_fail("1 == 2", "probe.cc", 42, "int main()");
  }
  close(fds[1]);
  std::string want;
  char chunk[512];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) want.append(chunk, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  // The program's name leads the message: the probe's in its own.
  std::string ours = program_invocation_short_name;
  ASSERT_EQ(want.compare(0, ours.size(), ours), 0) << want;
  want = "stub_libc_probe" + want.substr(ours.size());

  CommandResult r = RunCommand({Probe(), "assert"});
  EXPECT_EQ(r.exitCode, 128 + SIGABRT);
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.err, "stub_libc_probe: probe.cc:42: int main(): Assertion `1 == 2' failed.\n");
}

TEST(StubLibc, StderrWritesAndRefusesOtherStreams) {
  if (!HaveProbe()) GTEST_SKIP() << "no probe: the sanitizer builds make no static stub";
  CommandResult r = RunCommand({Probe(), "stderr"});
  EXPECT_EQ(r.exitCode, 0);
  char want[64];
  int n = std::snprintf(want, sizeof want, "%s %d|%5u|%-4s|%02X\n", "printed", -12, 7u, "ab", 0xE);
  EXPECT_EQ(r.err, std::string(want) + "put\nwritten\n");
  // fprintf's length, fputs's 1, fwrite's count; then EBADF for another
  // stream: -1, EOF and 0.
  EXPECT_EQ(r.out, std::to_string(n) + " 1 4\n-1 1 -1 0 1\n");
}

}  // namespace
