// The body pane scrolling: Up and Down move the pane's rows with a line insert or delete and
// draw the one new line; PgUp and PgDn clear the pane and draw the page 16 lines on.
#include "viewer/pane.h"

#include <algorithm>
#include <string_view>

#include "console/conio.h"
#include "msgbase/loader.h"

namespace {

// Draws text line i at pane row r: the slot up to its NUL, and never more than a line's length,
// so an unterminated slot can neither reach column 80 (and wrap) nor read into the next slot.
void draw_line(int i, int row) {
  const char* text = disp_text[i];
  conio::gotoxy(1, row);
  conio::cputs(std::string_view(text, std::find(text, text + kMaxLineLen, '\0')));
}

// Draws the page that starts at pane.top and sets bottom to its last line.
void refill(Pane& pane) {
  int n = pane.top;
  for (; n < pane.top + kPaneRows && n < pane.lines; ++n) draw_line(n, n - pane.top + 1);
  pane.bottom = n - 1;
}

void line_up(Pane& pane) {
  conio::gotoxy(1, 1);
  conio::insline();
  --pane.top;
  // The last row only falls out of view when the pane was full.
  pane.bottom = std::min(pane.bottom, pane.top + kPaneRows - 1);
  draw_line(pane.top, 1);
}

void line_down(Pane& pane) {
  conio::gotoxy(1, 1);
  conio::delline();
  ++pane.top;
  ++pane.bottom;
  draw_line(pane.bottom, kPaneRows);
}

void page_up(Pane& pane) {
  conio::clrscr();
  pane.top = std::max(0, pane.top - kPageStep);
  refill(pane);
}

void page_down(Pane& pane) {
  conio::clrscr();
  pane.top += kPageStep;
  refill(pane);
}

struct ScrollKey {
  int scan;
  bool (*can)(const Pane&);  // a key that cannot act does nothing at all
  void (*act)(Pane&);
};

constexpr ScrollKey kScrollKeys[] = {
    {conio::kScanUp, [](const Pane& p) { return p.top > 0; }, line_up},
    {conio::kScanPgUp, [](const Pane& p) { return p.top > 0; }, page_up},
    {conio::kScanDown, [](const Pane& p) { return p.bottom + 1 < p.lines; }, line_down},
    {conio::kScanPgDn, [](const Pane& p) { return p.top + kPageStep < p.lines; }, page_down},
};

}  // namespace

Pane fill_pane(int lines) {
  Pane pane;
  pane.lines = lines;
  if (lines == 0) {
    conio::gotoxy(10, 5);
    conio::cputs("  --- EMPTY --- ");
    return pane;
  }
  refill(pane);
  return pane;
}

void scroll_pane(Pane& pane, int scan) {
  for (const ScrollKey& key : kScrollKeys) {
    if (key.scan == scan) {
      if (key.can(pane)) key.act(pane);
      return;
    }
  }
}
