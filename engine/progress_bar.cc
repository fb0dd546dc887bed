/*
 * Turns a count of bytes into a bar of cells or a one-line percentage. A start sets the shape and
 * the total, then draws the state at zero; after that CountProgress calls StepProgress once the
 * count reaches progressCount.next. StepProgress raises the shown values, sets the next threshold
 * and redraws. There is one shared state, so a new start replaces the display before it.
 */
#include "engine/progress_bar.h"

#include "console/text_console.h"
#include "engine/run_report.h"

ProgressCount progressCount;

namespace {

constexpr uint8_t FilledCell = 0xDB;
constexpr uint8_t EmptyCell = 0xB0;
// With as many cells as percent steps, both change at the same counts, so the cells cause no extra
// redraws.
constexpr uint32_t LineWidth = 100;  // the line shows the percentage only

struct Progress {
  bool bar = false, line = false;
  uint8_t x = 0, y = 0, attr = 0, width = 0;
  uint64_t total = 0;
  uint32_t percent = 0, cells = 0;
  bool drawn = false;
};

Progress shown;

// The count at which `k` parts of `parts` of `total` are done:
// ceil(k x total / parts), without the product, which could pass 64 bits.
uint64_t CountAt(uint64_t total, uint32_t k, uint32_t parts) {
  // For total 1000, k 2 and parts 3: 2 x 333 + (2 x 1 + 2) / 3 = 667, which is 2000 / 3 rounded
  // up.
  return k * (total / parts) + (k * (total % parts) + parts - 1) / parts;
}

void Draw() {
  if (shown.bar) {
    uint8_t cells[ScreenColumns + 5];
    int n = 0;
    for (; n < shown.width; ++n)
      cells[n] = n < static_cast<int>(shown.cells) ? FilledCell : EmptyCell;
    cells[n++] = ' ';
    uint32_t p = shown.percent;
    cells[n++] = p >= 100 ? '1' : ' ';
    cells[n++] = p >= 10 ? static_cast<uint8_t>('0' + p / 10 % 10) : ' ';
    cells[n++] = static_cast<uint8_t>('0' + p % 10);
    cells[n++] = '%';
    PaintCells(shown.x, shown.y, cells, n, shown.attr);
  }
  if (shown.line) ShowProgressLine(shown.percent);
}

void Start(uint64_t total) {
  progressCount = ProgressCount{};
  progressCount.next = 0;
  shown.total = total;
  shown.percent = shown.cells = 0;
  shown.drawn = false;
  StepProgress();
}

}  // namespace

void StartProgressBar(uint8_t x, uint8_t y, uint8_t attr, uint8_t width, uint64_t total) {
  shown.bar = true;
  shown.line = false;
  shown.x = x;
  shown.y = y;
  shown.attr = attr;
  shown.width = width;
  Start(total);
}

void StartProgressLine(uint64_t total) {
  shown.bar = false;
  shown.line = true;
  shown.width = LineWidth;
  Start(total);
}

void StopProgress() {
  shown = Progress{};
  progressCount = ProgressCount{};
}

void StepProgress() {
  const uint64_t done = progressCount.done, total = shown.total;
  // One block may cross several steps, hence loops; a total of 0 makes every threshold 0 and runs
  // straight to 100.
  uint32_t percent = shown.percent, cells = shown.cells;
  while (percent < 100 && CountAt(total, percent + 1, 100) <= done) ++percent;
  while (cells < shown.width && CountAt(total, cells + 1, shown.width) <= done) ++cells;
  // Stays at the maximum once both values are full.
  uint64_t next = UINT64_MAX;
  if (percent < 100) next = CountAt(total, percent + 1, 100);
  if (cells < shown.width && CountAt(total, cells + 1, shown.width) < next)
    next = CountAt(total, cells + 1, shown.width);
  progressCount.next = next;
  if (shown.drawn && percent == shown.percent && cells == shown.cells) return;
  shown.percent = percent;
  shown.cells = cells;
  shown.drawn = true;
  Draw();
}
