// The progress line: shown on a terminal once a job has run a while, taken
// away at the end, never shown when standard error is no terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/tool_runner.h"
#include "tools/progress_line.h"

namespace {

TEST(ProgressLine, Format) {
  EXPECT_EQ(ProgressLine::Format("zendrak build", 12500000, 80000000, 2.0),
            "zendrak build: 12.5 of 80.0 MB, 6.2 MB/s");
  EXPECT_EQ(ProgressLine::Format("x", 0, 0, 0.0), "x: 0.0 of 0.0 MB, 0.0 MB/s");
}

// Standard error on a pseudo-terminal for the time of the test.
class OnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    saved_ = dup(2);
    dup2(slave, 2);
    close(slave);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (saved_ >= 0) dup2(saved_, 2), close(saved_);
    if (master_ >= 0) close(master_);
  }
  std::string Shown() {
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  int master_ = -1, saved_ = -1;
};

TEST_F(OnATerminal, ShowsOnlyAfterAWhileAndTakesItAway) {
  auto start = ProgressLine::Clock::now();
  ProgressLine line("zendrak build", start);
  line.UpdateAt(1000000, 10000000, start + std::chrono::milliseconds(100));
  EXPECT_EQ(Shown(), "");  // a short job shows nothing
  line.UpdateAt(5000000, 10000000, start + std::chrono::milliseconds(600));
  std::string shown = Shown();
  EXPECT_EQ(shown.rfind("\rzendrak build: 5.0 of 10.0 MB, ", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 3), "\x1b[K");
  line.Finish();
  EXPECT_EQ(Shown(), "\r\x1b[K");
  line.Finish();
  EXPECT_EQ(Shown(), "");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  TempDir dir;
  WriteBytes(dir / "big", std::vector<uint8_t>(24 << 20, 'x'));
  WriteText(dir / "t.zds", "file \"big\" \"BIG\"\nfile \"big\" \"BIG2\"\n");
  CommandResult r = RunCommand({BinPath("zendrak"), "build", dir / "t.zds", "-o", dir / "i"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
