// The cost of bringing the terminal up to date: the directory search shows
// every directory it enters in a 67-cell field, so one field update is the
// hot case. Also: a full screen, and the bytes of a full paint for the
// terminal benchmark.
//
//   render_bench                       print figures
//   render_bench --ansi IMAGE OUT      write the bytes that paint IMAGE (4000 bytes)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "screen/screen_renderer.h"

namespace {

char buffer[RenderBufferSize];

void Field(TextScreen& s, const char* path) {
  size_t n = std::strlen(path);
  for (int i = 0; i < 67; ++i) {
    uint8_t* cell = s.cells + CellOffset(7 + i, 20);
    cell[0] = static_cast<uint8_t>(static_cast<size_t>(i) < n ? path[i] : ' ');
    cell[1] = 0x3F;
  }
  s.cursorX = 74;
  s.cursorY = 20;
}

template <typename F>
double NsPerCall(int calls, F f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / calls;
}

int WriteAnsi(const char* imagePath, const char* outPath) {
  TextScreen s;
  FILE* in = std::fopen(imagePath, "rb");
  if (!in || std::fread(s.cells, 1, ScreenImageSize, in) != ScreenImageSize) {
    std::fprintf(stderr, "render_bench: cannot read 4000 bytes from %s\n", imagePath);
    return 1;
  }
  std::fclose(in);
  ScreenRenderer r;
  size_t n = RenderScreen(r, s, true, buffer);
  FILE* out = std::fopen(outPath, "wb");
  if (!out || std::fwrite(buffer, 1, n, out) != n) return 1;
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ansi") == 0) return WriteAnsi(argv[2], argv[3]);

  // Paths as the search meets them: a long shared prefix, a changing tail.
  const char* paths[] = {"/usr/share/doc/libstdc++6/examples/", "/usr/share/doc/libstdc++6/",
                         "/usr/share/doc/zlib1g/", "/usr/share/locale/de/LC_MESSAGES/"};
  TextScreen s;
  ScreenRenderer r;
  size_t bytes = 0;
  const int calls = 2000000;
  double field = NsPerCall(calls, [&](int i) {
    Field(s, paths[i & 3]);
    bytes += RenderScreen(r, s, false, buffer);
  });
  std::printf("field update (67 cells), render only:  %8.1f ns/call, %5.1f bytes/call\n", field,
              static_cast<double>(bytes) / calls);

  int null = open("/dev/null", O_WRONLY);
  double written = NsPerCall(calls / 4, [&](int i) {
    Field(s, paths[i & 3]);
    size_t n = RenderScreen(r, s, false, buffer);
    if (write(null, buffer, n) < 0) std::perror("write");
  });
  std::printf("field update, render + write(/dev/null): %6.1f ns/call\n", written);

  double unchanged = NsPerCall(calls, [&](int) { RenderScreen(r, s, false, buffer); });
  std::printf("nothing changed:                       %8.1f ns/call\n", unchanged);

  TextScreen a, b;
  for (int i = 0; i < ScreenImageSize; i += 2) {
    a.cells[i] = static_cast<uint8_t>(0xB0 + (i / 2) % 3);
    a.cells[i + 1] = static_cast<uint8_t>((i / 160) % 2 ? 0x1F : 0x4E);
    b.cells[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    b.cells[i + 1] = 0x07;
  }
  bytes = 0;
  double full =
      NsPerCall(20000, [&](int i) { bytes += RenderScreen(r, i & 1 ? a : b, false, buffer); });
  std::printf("whole screen changed:                  %8.1f ns/call, %5.0f bytes/call\n", full,
              static_cast<double>(bytes) / 20000);
  close(null);
  return 0;
}
