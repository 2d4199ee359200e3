// The message screen: the header block of the loaded message, the frame with its key line and
// the body pane, then the key loop that scrolls the pane and returns the keys that end it.
#include "viewer/message_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "console/conio.h"
#include "msgbase/header.h"
#include "msgbase/scan.h"
#include "viewer/pane.h"

namespace {

// The rule: 71 light horizontal lines, made at compile time, so nothing is allocated before main.
constexpr auto kRuleBytes = [] {
  std::array<char, 71> a{};
  a.fill('\xC4');
  return a;
}();
constexpr std::string_view kRule(kRuleBytes.data(), kRuleBytes.size());
constexpr const char* kKeyLine = "<+/-> Next/Prev MSG   <Up/Down Arrow>  <PgUP/PgDN>  <ESC> Exit";

// A header text field of the given width as a terminated string.
template <std::size_t Width>
std::string text_of(const char (&field)[Width]) {
  char out[Width + 1];
  field_text(field, Width, out);
  return out;
}

// "    net/node" as it follows a name.
std::string net_node(const Le16& net, const Le16& node) {
  return "    " + std::to_string(net.value()) + "/" + std::to_string(node.value());
}

// The header block; printed as ordinary output, so it keeps the colours the screen was
// cleared with. The fields from the file are drawn glyph for glyph, so their bytes never move
// the cursor. Subject and Status each begin with a line break from wherever the line before
// them ended, so long fields run on as they would on the PC.
void draw_header(long index) {
  const MsgHeader& h = fido_msg;
  conio::gotoxy(1, 1);
  conio::tty_puts("Message : " + std::to_string(msg_numbers[index]));
  conio::gotoxy(1, 2);
  conio::tty_puts("From    : ");
  conio::tty_put_glyphs(text_of(h.fromUserName));
  conio::tty_puts(net_node(h.origNet, h.origNode));
  conio::gotoxy(50, 2);
  conio::tty_puts("Date     : ");
  conio::tty_put_glyphs(text_of(h.DateTime));
  conio::gotoxy(1, 3);
  conio::tty_puts("To      : ");
  conio::tty_put_glyphs(text_of(h.toUserName));
  conio::tty_puts(net_node(h.destNet, h.destNode));
  conio::gotoxy(50, 3);
  conio::tty_puts("Cost     : " + std::to_string(h.cost.value()));
  conio::tty_puts("\nSubject : ");
  conio::tty_put_glyphs(text_of(h.subject));
  conio::tty_puts("\nStatus  :");
  const unsigned attribute = static_cast<uint16_t>(h.Attribute.value());
  for (int bit = 0; bit < 16; ++bit)
    if (attribute & (1u << bit)) conio::tty_puts(kAttributeLabels[bit]);
}

void draw_frame() {
  conio::textcolor(conio::kWhite);
  conio::gotoxy(3, 6);
  conio::cputs(kRule);
  conio::gotoxy(3, 24);
  conio::cputs(kRule);
  conio::gotoxy(9, 25);
  conio::cputs(kKeyLine);
  conio::textcolor(conio::kLightGrey);
}

bool is_ending_key(int key) {
  for (int k : kEndingKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

int ShowMessage(long index, int lines) {
  conio::window(1, 1, conio::kCols, conio::kRows);
  conio::clrscr();
  draw_header(index);
  draw_frame();
  conio::window(1, 7, conio::kCols, 23);
  Pane pane = fill_pane(lines);
  conio::textcolor(conio::kLightGrey);
  conio::_setcursortype(0);
  for (;;) {
    int key = conio::getch();
    if (key == 0)
      scroll_pane(pane, conio::getch());
    else if (is_ending_key(key))
      return key;
  }
}
