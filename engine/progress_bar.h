#pragma once
// How far the files of a run are: the bytes written against all the bytes
// of the file records still to come when it started (their sizes as
// installed, from the manifest). On the terminal a bar of cells and a
// percentage at a place of the screen (a Progress entry of the manifest,
// `progress X Y ATTR WIDTH`); unattended on a terminal one line on standard
// error (engine/run_report.h). Drawn only when the integer percentage or
// the number of filled cells changes: per block written it costs one
// comparison, and the frames it draws are the terminal's coalesced ones.
//
// The bar's WIDTH cells, then a blank, then the percentage, all in ATTR:
// cell i (from 0) is 0xDB, the full block, when i < floor(WIDTH x done /
// total), else 0xB0, the light shade; the percentage is floor(100 x done /
// total), three characters right-aligned and '%'. So at 0 % every cell is
// 0xB0 and the percentage "  0%"; halfway the first floor(WIDTH / 2) cells
// are 0xDB and it says " 50%"; 100 % (every cell 0xDB, "100%") only when
// every byte is written. A run with nothing to write shows 100 % at once.

#include <cstdint>

struct ProgressCount {
  uint64_t done = 0;
  uint64_t next = UINT64_MAX;  // at this count what is shown changes
};
extern ProgressCount progressCount;

// From here on, for `total` bytes to come: the bar at (x, y), `width`
// cells (the manifest keeps x + width + 5 within the row).
void StartProgressBar(uint8_t x, uint8_t y, uint8_t attr, uint8_t width, uint64_t total);
// The unattended run's line, for `total` bytes.
void StartProgressLine(uint64_t total);
// At a run's start: nothing shown, nothing counted (a run of the tool's
// sim after another).
void StopProgress();

// What is shown, brought up to progressCount.done.
void StepProgress();
// Bytes of a file written, or of a file that is kept (its part is done).
inline void CountProgress(uint64_t bytes) {
  progressCount.done += bytes;
  if (progressCount.done >= progressCount.next) StepProgress();
}
