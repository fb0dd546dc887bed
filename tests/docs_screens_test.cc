// The README's pictures of the demo are what `zendrak preview` makes of it
// today (`make screens` draws them again).

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/tool_runner.h"

namespace {

std::vector<std::string> Pictures(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DocsScreens, MatchWhatPreviewDraws) {
  TempDir dir;
  CommandResult r = RunCommand(
      {"/bin/sh", SourcePath("scripts/demo-screens.sh"), BinPath("zendrak"), dir / "now"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string committed = SourcePath("docs/screens");
  std::vector<std::string> names = Pictures(committed);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Pictures(dir / "now"), names) << "run make screens";
  // Pixels, not bytes: another libpng or zlib may pack the same picture
  // differently.
  for (const std::string& name : names) {
    RgbImage then, now;
    std::string error;
    ASSERT_TRUE(ReadPng(committed + "/" + name, then, error)) << name << ": " << error;
    ASSERT_TRUE(ReadPng(dir / ("now/" + name), now, error)) << name << ": " << error;
    EXPECT_TRUE(then.width == now.width && then.height == now.height && then.rgb == now.rgb)
        << "docs/screens/" << name << " is not what preview draws now: run make screens";
  }
  EXPECT_EQ(ReadBytes(committed + "/index.html"), ReadBytes(dir / "now/index.html"))
      << "run make screens";
}

}  // namespace
