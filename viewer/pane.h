// The body pane scrolling: the 17-row pane (the active window) moved through the message text
// by a line with a line insert or delete, or by a page with a redraw.
#pragma once

inline constexpr int kPaneRows = 17;
inline constexpr int kPageStep = 16;

struct Pane {
  int top = 0;      // index of the text line on pane row 1
  int bottom = -1;  // index of the text line on the last occupied row
  int lines = 0;    // number of loaded lines in disp_text
};

// Draws the first page of lines (or the empty marker) into the active window and returns the
// state of the pane showing it.
Pane fill_pane(int lines);

// Acts on the scan code of a special key: Up, Down, PgUp and PgDn scroll when they can; every
// other code, and a key that cannot act, does nothing at all.
void scroll_pane(Pane& pane, int scan);
