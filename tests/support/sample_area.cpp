// The sample message area, message by message: what each one holds and why it is there. The
// committed sample/ directory is what this writes (make_sample).
#include "support/sample_area.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "msgbase/header.h"
#include "support/message_image.h"

namespace sample {
namespace {

using Header = support::Header;

// Every text field of a sample ends with a NUL inside its field, as the writers of the time
// stored them; a text that would fill its field is a mistake in this table.
std::string sample_header(const Header& h) {
  const std::pair<std::string_view, std::size_t> texts[] = {
      {h.from, sizeof MsgHeader::fromUserName},
      {h.to, sizeof MsgHeader::toUserName},
      {h.subject, sizeof MsgHeader::subject},
      {h.date, sizeof MsgHeader::DateTime},
  };
  for (const auto& [text, width] : texts)
    if (text.size() >= width)
      throw std::length_error("sample field too long: " + std::string(text));
  return support::header_image(h);
}

// The lines joined, each followed by the line end eol.
std::string text_lines(std::initializer_list<std::string_view> lines, std::string_view eol = "\r") {
  std::string text;
  for (std::string_view line : lines) text.append(line).append(eol);
  return text;
}

// The stored text ends with a NUL after its last line.
Message message(int16_t number, const Header& h, const std::string& text) {
  return {number, sample_header(h) + text + std::string(1, '\0')};
}

// Attribute bits used below.
constexpr int16_t kPriv = 0x0001, kRcvd = 0x0004, kSent = 0x0008, kLocal = 0x0100;

// Netmail with INTL, MSGID and PID control lines and a signature; lines end CR LF.
Message netmail() {
  Header h{"Marta Quillfeather", "Osric Penhallow", "Your node application", "05 Mar 94  21:14:07"};
  h.origNet = 451, h.origNode = 12, h.destNet = 451, h.destNode = 3, h.attribute = kPriv | kLocal;
  std::string text = text_lines(
      {"\x01INTL 2:451/3 2:451/12", "\x01MSGID: 2:451/12 2d8f14a3", "\x01PID: QuillPost 1.2",
       "Hello Osric,", "", "Your application for a node number in net 451 arrived safely.",
       "Please run your mailer for a test poll on Sunday between 02:00 and 03:00,",
       "and keep the mail hour free of BBS callers that night.", "", "Regards,", "  Marta", "",
       "-- ", "Marta Quillfeather * net 451 coordinator * The Lantern Loft BBS 2:451/12"},
      "\r\n");
  return message(2, h, text);
}

// Echomail with its tear line, origin line, SEEN-BY and PATH; lone CR line ends.
Message echomail() {
  Header h{"Tobias Wrenfield", "All", "Weekend sysop meet at the mill", "11 Mar 94  08:02:45"};
  h.origNet = 451, h.origNode = 30, h.destNet = 451, h.timesRead = 2;
  h.attribute = kLocal | kSent;
  std::string text = text_lines({
      "\x01MSGID: 2:451/30 5a1c0e77",
      "\x01PID: KettleMail 3.01",
      "Hi all,",
      "",
      "The sysop meet is on Saturday at the old mill in Brackwater, from noon.",
      "Bring your spare modems, the swap table is back. Coffee is on the Kettle.",
      "",
      "Tobias",
      "",
      "---",
      " * Origin: The Crooked Kettle BBS, Brackwater (2:451/30)",
      "SEEN-BY: 451/3 12 30 452/1 7",
      "\x01PATH: 451/30",
  });
  return message(3, h, text);
}

// A frequently asked questions list of 300 numbered lines, more than the 256 that are kept.
Message long_faq() {
  static const char* const kAnswers[] = {
      "Q: When is the mail hour?  A: 02:30 to 03:30 local time, every night.",
      "Q: Which zone are we in?   A: Zone 2; our net is 451, the hub is 451/1.",
      "Q: Can points post echos?  A: Yes, through their boss node, never direct.",
      "Q: Who keeps the list?     A: The net coordinator, Marta, at 2:451/12.",
      "Q: Where are the rules?    A: File RULES.TXT in area 1 of every board.",
  };
  Header h{"Marta Quillfeather", "All", "Net 451 FAQ, full edition", "01 Apr 94  00:00:01"};
  h.origNet = 451, h.origNode = 12, h.destNet = 451, h.attribute = kLocal | kSent;
  std::string text;
  for (int i = 1; i <= 300; ++i) {
    char line[100];
    std::snprintf(line, sizeof line, "%03d %s\r", i, kAnswers[(i - 1) % 5]);
    text += line;
  }
  return message(5, h, text);
}

// A paragraph typed as one long line, which the viewer cuts hard every 79 characters.
Message long_paragraph() {
  Header h{"Ada Brindlecombe", "Tobias Wrenfield", "Re: Weekend sysop meet at the mill",
           "12 Mar 94  19:40:13"};
  h.origNet = 451, h.origNode = 44, h.destNet = 451, h.destNode = 30, h.attribute = kRcvd;
  std::string text = text_lines(
      {"Tobias, my editor has no word wrap at all, so this whole paragraph goes out as a "
       "single line and your reader will have to cut it wherever the screen ends; I will "
       "bring the two spare 2400 baud modems and the box of null modem cables, and if "
       "anybody still needs a copy of the nodelist on floppy I can make a few before "
       "Saturday.",
       "", "Ada"});
  return message(17, h, text);
}

// Soft carriage returns (0x8D) where the writer's editor wrapped the lines.
Message soft_returns() {
  Header h{"Ada Brindlecombe", "Marta Quillfeather", "Soft returns in my replies",
           "13 Mar 94  10:05:59"};
  h.origNet = 451, h.origNode = 44, h.destNet = 451, h.destNode = 12, h.attribute = kPriv;
  std::string text =
      "Marta, my new editor wraps lines with soft\x8D"
      "returns, so each paragraph is stored as\x8D"
      "one piece with 0x8D where it wrapped.\r\r"
      "A reader should show them as line ends\x8D"
      "all the same.\r";
  return message(40, h, text);
}

// A subject of exactly 71 characters, the most its field holds.
Message long_subject() {
  Header h{"Osric Penhallow", "All",
           "Minutes of the Brackwater net meeting, third Thursday, in the old mill.",
           "18 Mar 94  22:31:00"};
  h.origNet = 451, h.origNode = 3, h.destNet = 451, h.attribute = kLocal;
  std::string text = text_lines({"Present: 451/1, 451/3, 451/12, 451/30, 451/44.",
                                 "Agreed: mail hour stays, the hub moves to a faster line."});
  return message(41, h, text);
}

// A sender name of exactly 35 characters, the most its field holds.
Message long_sender() {
  Header h{"Cornelius Aldebrand Fotheringay-Vos", "Osric Penhallow", "Re: Minutes",
           "19 Mar 94  07:15:42"};
  h.origNet = 452, h.origNode = 7, h.destNet = 451, h.destNode = 3, h.cost = 35;
  std::string text = text_lines({"Osric, my whole name does fit in the From field, just.",
                                 "Thanks for the minutes. -- Cornelius"});
  return message(42, h, text);
}

// Every Attribute bit set, so the status line lists all sixteen flags.
Message all_flags() {
  Header h{"Osric Penhallow", "Marta Quillfeather", "Flag test, please ignore",
           "20 Mar 94  23:59:59"};
  h.origNet = 451, h.origNode = 3, h.destNet = 451, h.destNode = 12;
  h.attribute = static_cast<int16_t>(0xFFFF);
  std::string text = text_lines({"Every attribute bit of this message is set on purpose."});
  return message(100, h, text);
}

// A point system whose fake net number is stored as -1.
Message negative_net() {
  Header h{"Pim Odderwick", "Marta Quillfeather", "Why my net shows as -1", "21 Mar 94  16:20:08"};
  h.origNet = -1, h.origNode = 7, h.destNet = 451, h.destNode = 12, h.attribute = kPriv;
  std::string text = text_lines({"Marta, my point software writes net -1 into the header",
                                 "until the boss node rewrites it. Is that a problem?", "Pim"});
  return message(101, h, text);
}

// An empty message: the header and nothing else.
Message empty_message() {
  Header h{"Tobias Wrenfield", "Ada Brindlecombe", "(no text)", "22 Mar 94  12:00:00"};
  h.origNet = 451, h.origNode = 30, h.destNet = 451, h.destNode = 44;
  return {250, sample_header(h)};
}

// A row of a two-column box drawn with code page 437 lines: left, 6 and 22 lines, right.
std::string box_rule(char left, char middle, char right) {
  return left + std::string(6, '\xC4') + middle + std::string(22, '\xC4') + right;
}

// Code page 437 letters with accents and a small table drawn with box characters.
Message code_page_437() {
  Header h{"Ren\x82\x65 Duch\x83tel", "All", "Treffen im Caf\x82 Br\x81\x63kenhaus",
           "25 Mar 94  18:45:30"};
  h.origNet = 452, h.origNode = 1, h.destNet = 452, h.attribute = kLocal, h.nextReply = 1001;
  const std::string top = box_rule('\xDA', '\xC2', '\xBF');
  const std::string middle = box_rule('\xC3', '\xC5', '\xB4');
  const std::string bottom = box_rule('\xC0', '\xC1', '\xD9');
  std::string text = text_lines({
      "Gr\x81\xE1\x65 an alle! The caf\x82 is in the K\x94nigsgasse, next to the bakery.",
      "Men\x81: cr\x8Ame br\x96l\x82\x65, pi\xA4\x61 colada, gar\x87on on duty till ten.",
      "",
      top,
      "\xB3 Node \xB3 System               \xB3",
      middle,
      "\xB3 1    \xB3 Br\x81\x63kenhaus Hub      \xB3",
      "\xB3 7    \xB3 Die K\x94nigsbox        \xB3",
      bottom,
      "",
      "Ren\x82\x65",
  });
  return message(1000, h, text);
}

// A reply that quotes the message before it, as readers quote: initials and ">".
Message quoted_reply() {
  Header h{"Pim Odderwick", "Ren\x82\x65 Duch\x83tel", "Re: Treffen im Caf\x82 Br\x81\x63kenhaus",
           "26 Mar 94  09:12:04"};
  h.origNet = 452, h.origNode = 7, h.destNet = 452, h.destNode = 1, h.replyTo = 1000;
  h.attribute = kRcvd;
  std::string text = text_lines({
      " RD> The caf\x82 is in the K\x94nigsgasse, next to the bakery.",
      "",
      "I know the place. Count me in for the cr\x88me br\x96l\x82\x65.",
      "",
      "--- ",
      " * Origin: Die K\x94nigsbox, Brackwater-Ost (2:452/7)",
  });
  return message(1001, h, text);
}

}  // namespace

std::vector<Message> sample_messages() {
  return {netmail(),      echomail(),      long_faq(),      long_paragraph(),
          soft_returns(), long_subject(),  long_sender(),   all_flags(),
          negative_net(), empty_message(), code_page_437(), quoted_reply()};
}

void write_sample_area(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const Message& m : sample_messages()) {
    std::filesystem::path file = dir / (std::to_string(m.number) + ".msg");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(m.bytes.data(), static_cast<std::streamsize>(m.bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace sample
