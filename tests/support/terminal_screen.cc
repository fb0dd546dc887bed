/*
 * Replays a program's output byte by byte into a grid of glyphs. Feed either adds a byte to the
 * unfinished sequence in `pending` or acts on it at once, moving the cursor, changing cells or
 * switching modes. `pending` outlives the call, so output may be split at any byte. Row, Shows and
 * Text read the grid back, where the cell at row r, column c has index r * columns + c.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <utility>

namespace {

// The numbers of a control sequence's parameters, as in "25;1" or "?7";
// absent ones are 0.
std::vector<int> Parameters(std::string_view text) {
  // Starts with one 0, so p[0] exists even for an empty text. "25;1" gives {25, 1}; the '?' of
  // "?7" is skipped and leaves {7}.
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';')
      numbers.push_back(0);
    else if (c >= '0' && c <= '9')
      numbers.back() = numbers.back() * 10 + (c - '0');
  }
  return numbers;
}

size_t Utf8Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

TerminalScreen::TerminalScreen(int width, int height)
    : columns(width), rows(height), cells(static_cast<size_t>(width * height), " ") {}

void TerminalScreen::Feed(std::string_view bytes) {
  auto erase = [this](int from, int to) {  // cells [from, to) of the whole screen
    std::fill(cells.begin() + from, cells.begin() + to, " ");
  };
  auto lineFeed = [&] {
    if (row + 1 < rows) {
      ++row;
      return;
    }
    // On the last row the cursor stays and the content moves up: one row dropped, one blank row
    // added, the size of `cells` unchanged.
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.insert(cells.end(), static_cast<size_t>(columns), " ");
  };
  auto put = [&](const std::string& glyph) {
    // The wrap waits for the next glyph. At 80 columns the 80th glyph leaves column at 80 and
    // scrolls nothing; the 81st starts the next row or, without autowrap, overwrites the last
    // cell.
    if (column >= columns) {
      column = autowrap ? 0 : columns - 1;
      if (autowrap) lineFeed();
    }
    cells[static_cast<size_t>(row * columns + column)] = glyph;
    ++column;
  };
  auto control = [&](const std::string& sequence) {  // ESC [ parameters final
    char final = sequence.back();
    // Cuts off ESC, [ and the final byte: the 7 bytes of ESC [25;1H leave "25;1".
    std::string_view text(sequence.data() + 2, sequence.size() - 3);
    std::vector<int> p = Parameters(text);
    // column may equal columns while a wrap is waiting; unclamped, `at` would be the first cell of
    // the next row.
    int at = row * columns + std::min(column, columns - 1);
    switch (final) {
      case 'H':
      case 'f':
        // Positions count from 1 and absent ones are 0, so the clamp sends a bare ESC [H to the
        // top left and "25;1" to row 24, column 0.
        row = std::clamp(p[0] - 1, 0, rows - 1);
        column = std::clamp((p.size() > 1 ? p[1] : 0) - 1, 0, columns - 1);
        break;
      case 'K':
        if (p[0] == 0) erase(at, (row + 1) * columns);
        if (p[0] == 1) erase(row * columns, at + 1);
        if (p[0] == 2) erase(row * columns, (row + 1) * columns);
        break;
      case 'J':
        if (p[0] == 0) erase(at, rows * columns);
        if (p[0] == 1) erase(0, at + 1);
        if (p[0] == 2) erase(0, rows * columns);
        break;
      case 'h':
      case 'l':
        // Compares the text, because Parameters drops the '?' and "7" would look the same.
        if (text == "?7") autowrap = final == 'h';
        if (text == "?25") cursorShown = final == 'h';
        break;
      default:
        break;  // colours, the cursor's visibility, a request to resize: nothing a row holds
    }
  };
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (!pending.empty() && pending[0] == '\x1b') {
      pending += c;
      // The second byte ends the escape unless it is '[', and such a two-byte escape is dropped.
      // After '[' only a byte from 0x40 to 0x7E ends it.
      bool sequenceEnds = pending.size() == 2 ? b != '[' : (b >= 0x40 && b <= 0x7E);
      if (sequenceEnds) {
        if (pending.size() > 2) control(pending);
        pending.clear();
      }
      continue;
    }
    if (!pending.empty()) {
      pending += c;
      if (pending.size() == Utf8Length(static_cast<unsigned char>(pending[0]))) {
        put(pending);
        pending.clear();
      }
      continue;
    }
    if (b == 0x1b || b >= 0xC0)
      pending = c;
    else if (b == '\r')
      column = 0;
    else if (b == '\n')
      lineFeed();
    else if (b == '\a')
      ++bells;
    else if (b == '\b')
      column = std::max(0, std::min(column, columns) - 1);
    else if (b >= 0x20 && b < 0x7F)
      put(std::string(1, c));
  }
}

void TerminalScreen::Resize(int width, int height) {
  std::vector<std::string> resized(static_cast<size_t>(width * height), " ");
  // Reads with the old width and writes with the new one, so columns must not change before the
  // copy is done.
  for (int r = 0; r < std::min(rows, height); ++r)
    for (int c = 0; c < std::min(columns, width); ++c)
      resized[static_cast<size_t>(r * width + c)] = cells[static_cast<size_t>(r * columns + c)];
  cells = std::move(resized);
  columns = width;
  rows = height;
  row = std::min(row, rows - 1);
  column = std::min(column, columns);
}

std::string TerminalScreen::Row(int r) const {
  std::string text;
  for (int c = 0; c < columns; ++c) text += cells[static_cast<size_t>(r * columns + c)];
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0: an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool TerminalScreen::Shows(const std::string& text) const {
  for (int r = 0; r < rows; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

std::string TerminalScreen::Text() const {
  std::string text;
  for (int r = 0; r < rows; ++r) text += Row(r) + "\n";
  return text;
}
