// The preview's page in a real browser: headless Chromium shows every
// picture, pixel for pixel, in the order of the run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/tool_runner.h"
#include "tools/screen_picture.h"

namespace {

// Where the picture of `colour`'s background lies in the shot: the box
// around every pixel of that colour.
struct Box {
  // The box starts inside out, so the first matching pixel sets all four sides. If the colour is
  // not in the shot, right - left + 1 stays at -(1 << 30), which cannot equal a picture's width.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Scans the whole shot, so a single stray pixel of the colour elsewhere on the page would stretch
// the box and fail the size checks.
Box FindColour(const RgbImage& shot, const uint8_t* rgb) {
  Box b;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
    }
  return b;
}

TEST(PreviewInABrowser, ShowsEveryPictureInOrder) {
  std::string chromium = FindProgram("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  TempDir dir;
  // Three screens, each in a colour of its own: blue, red, green.
  WriteText(dir / "a.txt", "first\n");
  // The added texts keep the background digit of their screen (0x4E on 0x4F, 0x2E on 0x2F), so a
  // picture does not lose its colour where text stands.
  WriteText(dir / "t.zds",
            "screen \"a.txt\" attr=0x1F\nwait\n"
            "screen \"a.txt\" attr=0x4F\ntext 0 1 0x4E \"second\"\nwait\n"
            "screen \"a.txt\" attr=0x2F\ntext 0 1 0x2E \"third\"\nwait\n");
  CommandResult r = RunCommand(
      {BinPath("zendrak"), "preview", dir / "t.zds", "-o", dir / "out", "--keys", "Space Space"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<std::string> args = {chromium};
  // Chromium refuses to start its sandbox as root, as in many containers.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  // A scale factor of 1 makes one page pixel one shot pixel, which the comparison below needs. The
  // shot covers just the window, so the window must be tall enough for all three pictures.
  for (const char* a :
       {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=700,1700"})
    args.push_back(a);
  args.push_back("--user-data-dir=" + dir / "profile");
  args.push_back("--screenshot=" + dir / "shot.png");
  args.push_back("file://" + dir / "out/index.html");
  CommandResult browser = RunCommand(args, dir.path);
  ASSERT_EQ(browser.exitCode, 0) << browser.err;
  RgbImage shot;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "shot.png", shot, error)) << error;

  int previousTop = -1;
  // Palette indexes are the background digits of the attributes above: 0x1F gives 1, 0x4F gives 4,
  // 0x2F gives 2.
  const int colours[] = {1, 4, 2};
  for (int i = 0; i < 3; ++i) {
    std::string name = "screen-0" + std::to_string(i + 1) + ".png";
    RgbImage picture;
    ASSERT_TRUE(ReadPng(dir / "out/" + name, picture, error)) << error;
    Box b = FindColour(shot, PcPalette[colours[i]]);
    // Both size checks must stop the test, because the loop below reads the shot at offsets from
    // this box.
    ASSERT_EQ(b.right - b.left + 1, PictureWidth) << name;
    ASSERT_EQ(b.bottom - b.top + 1, PictureHeight) << name;
    EXPECT_GT(b.top, previousTop) << name << " stands below the one before";
    previousTop = b.top;
    // Differences are counted, so a bad picture gives one failure and not one for each pixel.
    int wrong = 0;
    for (int y = 0; y < PictureHeight; ++y)
      for (int x = 0; x < PictureWidth; ++x) {
        const uint8_t* s = shot.At(b.left + x, b.top + y);
        const uint8_t* p = picture.At(x, y);
        if (s[0] != p[0] || s[1] != p[1] || s[2] != p[2]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << name << " differs in the browser's shot";
  }
}

}  // namespace
