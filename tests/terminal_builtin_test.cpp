// Tests of the built-in strings for a terminal type without an entry: which names they stand in
// for, what they hold, and load_caps taking them only for a missing entry of such a name.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "console/terminal/builtin.h"
#include "console/terminal/caps.h"
#include "console/terminal/terminfo.h"

namespace {

struct Name {
  const char* term;
  bool stands_in;
};

class Families : public testing::TestWithParam<Name> {};

TEST_P(Families, NameAloneDecides) {
  EXPECT_EQ(terminal::speaks_ecma48(GetParam().term), GetParam().stands_in);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Families,
    testing::Values(Name{"xterm", true}, Name{"xterm-ghostty", true}, Name{"xterm-kitty", true},
                    Name{"screen.xterm-256color", true}, Name{"nsterm-256color", true},
                    Name{"foot-direct", true}, Name{"tmux-256color", true},
                    Name{"rxvt-unicode-256color", true}, Name{"kitty", true},
                    Name{"alacritty", true}, Name{"foot", true}, Name{"ghostty", true},
                    Name{"wezterm", true}, Name{"contour", true}, Name{"konsole-16color", true},
                    Name{"vte-2018", true}, Name{"gnome-256color", true}, Name{"putty-sco", true},
                    Name{"ms-terminal", true}, Name{"syncterm", true}, Name{"ansi-bbs", true},
                    // Others, however close: unknown, or named for what is not ECMA-48 alone.
                    Name{"", false}, Name{"dumb", false}, Name{"vt52", false}, Name{"ansi", false},
                    Name{"pcansi", false}, Name{"linux", false}, Name{"no-such-terminal", false},
                    Name{"-256color", false}, Name{"Xterm", false}, Name{"myxterm", false},
                    Name{"ghostty-x", false}, Name{"syncterm2", false}, Name{"ansi-bbs-x", false},
                    Name{"alacritty2", false}),
    [](const testing::TestParamInfo<Name>& info) {
      std::string name = info.param.term[0] ? "" : "empty";
      for (const char* c = info.param.term; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// The entry holds the common strings exactly, wraps at once as far as the presenter knows, and
// has no alternate screen, hpa, ech or rep, which not every such terminal has.
TEST(BuiltinEntry, HoldsOnlyTheCommonStrings) {
  const terminal::Terminfo e = terminal::builtin_entry();
  const struct {
    const char* name;
    const char* text;
  } strings[] = {
      {"cup", "\x1b[%i%p1%d;%p2%dH"},
      {"csr", "\x1b[%i%p1%d;%p2%dr"},
      {"clear", "\x1b[H\x1b[2J"},
      {"el", "\x1b[K"},
      {"ind", "\n"},
      {"ri", "\x1bM"},
      {"cr", "\r"},
      {"cub1", "\b"},
      {"cud1", "\n"},
      {"cuu1", "\x1b[A"},
      {"cuf1", "\x1b[C"},
      {"cuf", "\x1b[%p1%dC"},
      {"il1", "\x1b[L"},
      {"dl", "\x1b[%p1%dM"},
      {"sgr0", "\x1b[0m"},
      {"bold", "\x1b[1m"},
      {"rev", "\x1b[7m"},
      {"setaf", "\x1b[3%p1%dm"},
      {"op", "\x1b[39;49m"},
      {"civis", "\x1b[?25l"},
      {"cnorm", "\x1b[?25h"},
      {"rmam", "\x1b[?7l"},
      {"smam", "\x1b[?7h"},
      {"bel", "\a"},
      {"kcud1", "\x1b[B"},
      {"knp", "\x1b[U"},
  };
  for (const auto& s : strings) {
    ASSERT_NE(e.text(s.name), nullptr) << s.name;
    EXPECT_STREQ(e.text(s.name), s.text) << s.name;
  }
  for (const char* absent : {"smcup", "rmcup", "hpa", "vpa", "ech", "rep", "indn", "smkx"})
    EXPECT_EQ(e.text(absent), nullptr) << absent;
  EXPECT_TRUE(e.flag("am"));
  EXPECT_FALSE(e.flag("xenl"));
  EXPECT_EQ(e.number("colors"), 8);
  EXPECT_EQ(e.number("lines"), -1);
}

// A missing entry of such a name gets the built-in strings and the line that tells it; a missing
// entry of another name is refused as before, and an entry of the name's own always wins.
TEST(BuiltinEntry, StandsInOnlyForAMissingEntryOfSuchAName) {
  auto caps = std::make_unique<terminal::Caps>();
  std::string error;
  ASSERT_TRUE(terminal::load_caps("xterm-without-an-entry", *caps, error)) << error;
  EXPECT_EQ(terminal::stand_in_note(),
            "no terminfo entry for \"xterm-without-an-entry\" (TERM); built-in xterm-like strings "
            "stood in");
  EXPECT_EQ(terminal::terminfo_string("cup"), "\x1b[%i%p1%d;%p2%dH");
  EXPECT_TRUE(caps->auto_wrap);
  EXPECT_FALSE(caps->deferred_wrap);
  EXPECT_EQ(caps->smcup.len, 0u);

  ASSERT_TRUE(terminal::load_caps("xterm", *caps, error)) << error;
  EXPECT_EQ(terminal::stand_in_note(), "");
  EXPECT_TRUE(caps->deferred_wrap) << "the database's own xterm";

  EXPECT_FALSE(terminal::load_caps("vt-without-an-entry", *caps, error));
  EXPECT_EQ(error,
            "unknown terminal type \"vt-without-an-entry\" (TERM): no terminfo entry for it");
  EXPECT_EQ(terminal::stand_in_note(), "");
  EXPECT_FALSE(terminal::load_caps("xterm/../xterm", *caps, error)) << "not a name at all";
  terminal::release_caps();
}

}  // namespace
