#include "engine/licence_pager.h"

#include "console/text_console.h"
#include "engine/stops.h"
#include "text/format_text.h"
#include "text/text_rows.h"

namespace {

constexpr uint32_t PageRows = ScreenRows - 1;  // the last row says how to answer
constexpr uint8_t TextAttr = NormalAttr;
constexpr uint8_t AnswerAttr = 0x70;  // black on grey, as a status line
constexpr KeyCode KeyUp = 0x4800, KeyDown = 0x5000, KeyPgUp = 0x4900, KeyPgDn = 0x5100,
                  KeyHome = 0x4700, KeyEnd = 0x4F00;

// \x18 and \x19 are the arrows up and down of the PC's character set.
const char Answers[] = " Enter or y: accept   Esc or n: decline   \x18\x19 PgUp PgDn Home End";
constexpr uint8_t AnswerCursor = 39;  // behind "decline"

bool paging = false;
TextScreen covered;  // what was there before the page
TextScreen page;

void Draw(const uint8_t* text, uint32_t size, uint32_t top, uint32_t rows) {
  for (int i = 0; i < ScreenImageSize; i += 2) {
    page.cells[i] = ' ';
    page.cells[i + 1] = TextAttr;
  }
  uint32_t at = 0, length = 0;
  for (uint32_t r = 0; r < top; ++r) at = NextTextRow(text, size, at, ScreenColumns, length);
  for (uint32_t r = 0; r < PageRows && top + r < rows; ++r) {
    uint32_t start = at;
    at = NextTextRow(text, size, at, ScreenColumns, length);
    for (uint32_t c = 0; c < length; ++c)
      page.cells[CellOffset(static_cast<int>(c), static_cast<int>(r))] = text[start + c];
  }
  char where[ScreenColumns];
  uint32_t last = top + PageRows < rows ? top + PageRows : rows;
  int w = FormatText(where, sizeof where, "%u-%u/%u ", top + 1, last, rows);
  // The answers from the left, where the page is at the right; the answers
  // give way on a narrow row.
  int room = ScreenColumns - w;
  for (int c = 0; c < ScreenColumns; ++c) {
    char shown = c >= room                                  ? where[c - room]
                 : c < static_cast<int>(sizeof Answers) - 1 ? Answers[c]
                                                            : ' ';
    page.cells[CellOffset(c, PageRows)] = static_cast<uint8_t>(shown);
    page.cells[CellOffset(c, PageRows) + 1] = AnswerAttr;
  }
  page.cursorX = AnswerCursor;
  page.cursorY = PageRows;
}

}  // namespace

void PageLicence(const uint8_t* text, uint32_t size) {
  covered = textScreen;
  const uint32_t rows = CountTextRows(text, size, ScreenColumns);
  const uint32_t lastTop = rows > PageRows ? rows - PageRows : 0;
  uint32_t top = 0;
  DropTypedAhead();
  paging = true;
  for (;;) {
    Draw(text, size, top, rows);
    ShowWholeScreen(page);
    KeyCode key = GetKey();
    if (IsCancelKey(key) || key == 'n' || key == 'N') {
      paging = false;
      AbortInstall();
    }
    if (key == KeyEnter || key == 'y' || key == 'Y') break;
    if (key == KeyUp && top > 0) {
      --top;
    } else if (key == KeyDown && top < lastTop) {
      ++top;
    } else if (key == KeyPgUp) {
      top = top > PageRows ? top - PageRows : 0;
    } else if (key == KeyPgDn || key == KeySpace) {
      top = top + PageRows < lastTop ? top + PageRows : lastTop;
    } else if (key == KeyHome) {
      top = 0;
    } else if (key == KeyEnd) {
      top = lastTop;
    } else if (key != KeyUp && key != KeyDown) {
      RingBell();  // a key the pager has no use for
    }
  }
  paging = false;
  ShowWholeScreen(covered);
}

bool PagingLicence() { return paging; }
