// tarnwick_screenshot: runs tarnwick on a message area in a pseudo-terminal, steps to a given
// message and writes what the terminal shows as an SVG picture: every cell's glyph, colour and
// weight, one <text> per run of cells that look alike. The terminal's own colours are those of a
// dark profile (light grey on black) or a light one (black on white).
//   usage: tarnwick_screenshot AREA_DIR MESSAGE_NUMBER dark|light OUT.svg
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "e2e/pty_session.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCellW = 10, kCellH = 20, kPad = 10;  // pixels
constexpr int kBaseline = 15;                       // from the top of a cell

// The 16 colours of the PC text screen, in the terminal's (ANSI) palette order.
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

// The terminal's own colours.
struct Profile {
  const char* fg;
  const char* bg;
};
Profile profile;

// The colour a cell's text is drawn in. Bold brightens the eight base colours, as the presenter
// uses bold for the bright colours on terminals with only eight; the terminal's own foreground
// stays as it is, bold or not.
std::string text_colour(const e2e::CellView& c) {
  if (c.fg < 0 || c.fg > 15) return profile.fg;
  return kPalette[c.bold && c.fg < 8 ? c.fg + 8 : c.fg];
}

std::string back_colour(const e2e::CellView& c) {
  return c.bg < 0 || c.bg > 15 ? profile.bg : kPalette[c.bg];
}

// How a cell's text looks: colour and weight.
std::string look(const e2e::CellView& c) {
  return text_colour(c) + (c.bold ? " bold" : "");
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    case U'"':
      out += "&quot;";
      return;
  }
  if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = U'?';
  // UTF-8, so that the glyphs read as text in the file too.
  support::append_utf8(out, c);
}

std::u32string glyph(const e2e::CellView& c) {
  return c.chars.empty() ? U" " : c.chars;
}

// One row: a rectangle for each run on a coloured background, a <text> for each run of text.
void draw_row(const e2e::Session& s, int y, std::ostringstream& svg) {
  for (int x = 1; x <= 80;) {
    e2e::CellView first = s.cell(x, y);
    std::string fg = text_colour(first), bg = back_colour(first), how = look(first);
    int end = x;
    while (end <= 80 && look(s.cell(end, y)) == how && back_colour(s.cell(end, y)) == bg) ++end;
    if (bg != profile.bg)
      svg << "<rect x=\"" << kPad + (x - 1) * kCellW << "\" y=\"" << kPad + (y - 1) * kCellH
          << "\" width=\"" << (end - x) * kCellW << "\" height=\"" << kCellH << "\" fill=\"" << bg
          << "\"/>\n";
    int from = x, to = end - 1;  // blanks at either end of a run are left out
    while (from <= to && glyph(s.cell(from, y)) == U" ") ++from;
    while (to >= from && glyph(s.cell(to, y)) == U" ") --to;
    if (from <= to) {
      std::string text;
      for (int i = from; i <= to; ++i)
        for (char32_t c : glyph(s.cell(i, y))) append_escaped(text, c);
      svg << "<text x=\"" << kPad + (from - 1) * kCellW << "\" y=\""
          << kPad + (y - 1) * kCellH + kBaseline << "\" fill=\"" << fg
          << (first.bold ? "\" font-weight=\"bold" : "") << "\" textLength=\""
          << (to - from + 1) * kCellW << "\" lengthAdjust=\"spacing\">" << text << "</text>\n";
    }
    x = end;
  }
}

std::string picture(const e2e::Session& s) {
  std::ostringstream svg;
  int w = 80 * kCellW + 2 * kPad, h = 25 * kCellH + 2 * kPad;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "width=\""
      << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w << ' ' << h
      << "\" xml:space=\"preserve\" "
      << "font-family=\"'DejaVu Sans Mono', Menlo, Consolas, monospace\" font-size=\"16.5\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"" << profile.bg << "\"/>\n";
  for (int y = 1; y <= 25; ++y) draw_row(s, y, svg);
  svg << "</svg>\n";
  return svg.str();
}

// Steps with "+" until the screen shows message number.
void step_to(e2e::Session& s, const std::string& number) {
  const std::string want = "Message : " + number;
  for (int steps = 0; s.row(1) != want; ++steps) {
    if (steps > 8192) throw std::runtime_error("message " + number + " is not in the area");
    std::string before = s.row(1);
    s.send("+");
    if (!s.wait_for([&] { return s.row(1) != before; }, 5s))
      throw std::runtime_error("message " + number + " is not in the area");
    s.settle(100ms);  // the row may have changed half way through its update
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string theme = argc == 5 ? argv[3] : "";
  if (theme != "dark" && theme != "light") {
    std::fprintf(stderr, "usage: tarnwick_screenshot AREA_DIR MESSAGE_NUMBER dark|light OUT.svg\n");
    return 2;
  }
  profile = theme == "dark" ? Profile{"#d9d9d9", "#000000"} : Profile{"#000000", "#ffffff"};
  try {
    e2e::Options o;
    o.dir = argv[1];
    e2e::Session s(o);
    if (!s.wait_row(1, "Message : ", 15s))
      throw std::runtime_error("tarnwick showed no message in " + std::string(argv[1]));
    s.settle(200ms);
    step_to(s, argv[2]);
    s.settle(300ms);
    std::string svg = picture(s);
    s.send(e2e::kEsc);
    s.wait_exit();
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << svg;
    if (!out) throw std::runtime_error("cannot write " + std::string(argv[4]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick_screenshot: %s\n", e.what());
    return 1;
  }
  return 0;
}
