// The record loop, the stops and the screen, run headless through `zendrak sim`.

#include <gtest/gtest.h>

#include "tests/support/sim_run.h"

namespace {



TEST(Driver, SmokeTextAndEsc) {
  TempDir dir;
  PayloadWriter p;
  p.Text(RecordKind::ShowText, 2, 3, 0x1E, "Hello");
  p.WaitKey();
  SimResult r = RunSim(WriteInstaller(dir, p), {"--keys", "Esc"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Row(0), "Installation aborted!");
  EXPECT_EQ(r.Attr(0, 0), 12);
}

}  // namespace
