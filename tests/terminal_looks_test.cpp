// Unit tests of how cells look on a terminal: the colour rule for PC attributes on terminals
// with and without colour, the glyph rule for UTF-8 and other locales, the glyphs' bytes in the
// character sets of UTF-8, Latin-1, KOI8-R, EUC-JP, ASCII, IBM437, IBM850 and CP1251 locales
// (never a control byte outside UTF-8), and the glyphs' forms in an alternate character set by
// its acsc.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "console/glyphs.h"
#include "console/terminal/looks.h"
#include "console/terminal/looks_internal.h"
#include "support/alternate_set.h"
#include "support/locales.h"

namespace {

using terminal::Palette;
using terminal::Style;

constexpr Palette kNoColour{};
constexpr Palette k8Colours{true, false, true};
constexpr Palette k256Colours{true, true, true};
constexpr Palette kNoDefaultBackground{true, true, false};

TEST(TerminalLooks, StyleOfEachAttribute) {
  const struct {
    const char* what;
    unsigned char attr;
    Palette palette;
    Style style;
  } cases[] = {
      // Light grey and white on black stand for the terminal's own colours, whatever it has.
      {"light grey", 0x07, k256Colours, {}},
      {"white", 0x0F, k256Colours, {-1, -1, true, false}},
      {"light grey, no colour", 0x07, kNoColour, {}},
      {"white, no colour", 0x0F, kNoColour, {-1, -1, true, false}},
      {"white, 8 colours", 0x0F, k8Colours, {-1, -1, true, false}},
      {"light grey, no default background", 0x07, kNoDefaultBackground, {}},
      {"blinking light grey", 0x87, k256Colours, {}},
      {"blinking white", 0x8F, k256Colours, {-1, -1, true, false}},
      // Every other attribute keeps its colours.
      {"black on black", 0x00, k256Colours, {0, -1, false, false}},
      {"blue", 0x01, k256Colours, {4, -1, false, false}},
      {"brown", 0x06, k256Colours, {3, -1, false, false}},
      {"dark grey", 0x08, k256Colours, {8, -1, false, false}},
      {"dark grey, 8 colours", 0x08, k8Colours, {0, -1, true, false}},
      {"yellow", 0x0E, k256Colours, {11, -1, false, false}},
      {"light grey on blue", 0x17, k256Colours, {7, 4, false, false}},
      {"white on red", 0x4F, k256Colours, {15, 1, false, false}},
      {"white on red, 8 colours", 0x4F, k8Colours, {7, 1, true, false}},
      {"red, no default background", 0x04, kNoDefaultBackground, {1, 0, false, false}},
      {"black on light grey, no colour", 0x70, kNoColour, {-1, -1, false, true}},
      {"yellow, no colour", 0x0E, kNoColour, {-1, -1, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Style got = terminal::style_of(c.attr, c.palette);
    EXPECT_EQ(got.fg, c.style.fg);
    EXPECT_EQ(got.bg, c.style.bg);
    EXPECT_EQ(got.bold, c.style.bold);
    EXPECT_EQ(got.reverse, c.style.reverse);
  }
}

TEST(TerminalLooks, GlyphsInUtf8AndOtherLocales) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(terminal::glyph_of(0xC4, true), L'─');
  EXPECT_EQ(terminal::glyph_of(0x1B, true), L'←');
  EXPECT_EQ(terminal::glyph_of(0x00, true), L' ');
  EXPECT_EQ(terminal::glyph_of('A', true), L'A');
  EXPECT_EQ(terminal::glyph_of(0xC4, false), L'-');
  EXPECT_EQ(terminal::glyph_of(0x82, false), L'e');
  for (int b = 0; b < 256; ++b) {
    for (bool utf8 : {true, false}) {
      const wchar_t g = terminal::glyph_of(static_cast<unsigned char>(b), utf8);
      EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << b << (utf8 ? " utf-8" : " ascii");
    }
  }
}

// ---- Glyph bytes in each character set ---------------------------------------------------------

struct Charset {
  const char* name;    // the test's name
  const char* locale;  // a locale of the set
  const char* codeset;
  int column;        // of the set in kGlyphBytes
  bool made = true;  // the build makes the locale; else the system has it
};

void PrintTo(const Charset& set, std::ostream* os) {
  *os << set.name;
}

const Charset kCharsets[] = {
    {"Utf8", "C.UTF-8", "UTF-8", 0, false},     {"Latin1", "de_DE.ISO-8859-1", "ISO-8859-1", 1},
    {"Koi8R", "ru_RU.KOI8-R", "KOI8-R", 2},     {"EucJp", "ja_JP.EUC-JP", "EUC-JP", 3},
    {"Ascii", "C", "ANSI_X3.4-1968", 4, false}, {"Ibm437", "en_US.IBM437", "IBM437", 5},
    {"Ibm850", "en_US.IBM850", "IBM850", 6},    {"Cp1251", "ru_RU.CP1251", "CP1251", 7},
};

// What each byte is written as: UTF-8, ISO-8859-1, KOI8-R, EUC-JP, ASCII, IBM437, IBM850,
// CP1251. EUC-JP has é and the box lines, but as characters two columns wide, so only stand-ins
// fit there. Outside UTF-8 a glyph whose byte in the set is a control (KOI8-R's lines, degree
// and no-break space, the accented letters of IBM437 and IBM850, CP1251's bullet, all in
// 0x80-0x9F) is a stand-in, since a terminal takes that byte for a C1 control.
const struct {
  unsigned char byte;
  const char* what;
  const char* bytes[8];
} kGlyphBytes[] = {
    {'A', "A", {"A", "A", "A", "A", "A", "A", "A", "A"}},
    {0x00, "the blank of byte 0", {" ", " ", " ", " ", " ", " ", " ", " "}},
    {0x82, "e acute", {"\xC3\xA9", "\xE9", "e", "e", "e", "e", "e", "e"}},
    {0x81, "u umlaut", {"\xC3\xBC", "\xFC", "u", "u", "u", "u", "u", "u"}},
    {0xA4, "n tilde", {"\xC3\xB1", "\xF1", "n", "n", "n", "\xA4", "\xA4", "n"}},
    {0xE1, "sharp s", {"\xC3\x9F", "\xDF", "B", "B", "B", "\xE1", "\xE1", "B"}},
    {0x9B, "cent", {"\xC2\xA2", "\xA2", "c", "c", "c", "c", "\xBD", "c"}},
    {0x9C, "pound", {"\xC2\xA3", "\xA3", "L", "L", "L", "L", "L", "L"}},
    {0x14, "pilcrow, a control's glyph", {"\xC2\xB6", "\xB6", "P", "P", "P", "P", "\xF4", "\xB6"}},
    {0x07, "bullet", {"\xE2\x80\xA2", "*", "*", "*", "*", "*", "*", "*"}},
    {0xF8, "degree", {"\xC2\xB0", "\xB0", "o", "o", "o", "\xF8", "\xF8", "\xB0"}},
    {0xFF, "no-break space", {"\xC2\xA0", "\xA0", " ", " ", " ", "\xFF", "\xFF", "\xA0"}},
    {0xC4, "horizontal line", {"\xE2\x94\x80", "-", "-", "-", "-", "\xC4", "\xC4", "-"}},
    {0xB3, "vertical line", {"\xE2\x94\x82", "|", "|", "|", "|", "\xB3", "\xB3", "|"}},
    {0xDA, "top left corner", {"\xE2\x94\x8C", "+", "+", "+", "+", "\xDA", "\xDA", "+"}},
    {0xCD, "double horizontal line", {"\xE2\x95\x90", "=", "\xA0", "=", "=", "\xCD", "\xCD", "="}},
    {0xDB, "full block", {"\xE2\x96\x88", "#", "#", "#", "#", "\xDB", "\xDB", "#"}},
    {0xB0, "light shade", {"\xE2\x96\x91", ":", ":", ":", ":", "\xB0", "\xB0", ":"}},
    {0xFB, "square root", {"\xE2\x88\x9A", "v", "v", "v", "v", "\xFB", "v", "v"}},
    {0xE0, "alpha", {"\xCE\xB1", "a", "a", "a", "a", "\xE0", "a", "a"}},
    {0x01, "smiling face", {"\xE2\x98\xBA", "o", "o", "o", "o", "o", "o", "o"}},
    {0x1B, "left arrow of ESC", {"\xE2\x86\x90", "<", "<", "<", "<", "<", "<", "<"}},
    {0x7F, "house of DEL", {"\xE2\x8C\x82", "^", "^", "^", "^", "^", "^", "^"}},
};

std::string bytes_of(const terminal::GlyphBytes& g) {
  return std::string(g.bytes, g.len);
}

class GlyphBytesIn : public testing::TestWithParam<Charset> {};

TEST_P(GlyphBytesIn, EachByteAsItsGlyphOrStandIn) {
  const Charset& set = GetParam();
  if (const std::string why = set.made ? support::locale_missing(set.locale) : ""; !why.empty())
    GTEST_SKIP() << why;
  ASSERT_TRUE(support::set_ctype(set.locale)) << set.locale;
  const terminal::GlyphSet glyphs(set.codeset);
  EXPECT_EQ(glyphs.utf8(), set.column == 0);
  for (const auto& c : kGlyphBytes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bytes_of(glyphs[c.byte]), c.bytes[set.column]);
  }
  // Every glyph is one character that the locale prints in one column: never a control, such
  // as Latin-1's C1 bytes 0x80-0x9F, and never a wide character. Outside UTF-8 none of its bytes
  // is a C0 control, DEL or a C1 control, whatever the locale makes of it. A stand-in is told
  // as one.
  for (int b = 0; b < 256; ++b) {
    const terminal::GlyphBytes& g = glyphs[static_cast<unsigned char>(b)];
    for (int i = 0; i < g.len && set.column != 0; ++i) {
      const auto c = static_cast<unsigned char>(g.bytes[i]);
      EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << b;
    }
    std::mbstate_t state{};
    wchar_t w = 0;
    EXPECT_EQ(std::mbrtowc(&w, g.bytes, g.len, &state), g.len) << b;
    EXPECT_TRUE(std::iswprint(w) && wcwidth(w) == 1) << b;
    EXPECT_EQ(glyphs.stand_in(static_cast<unsigned char>(b)),
              static_cast<char32_t>(w) != conio::kCp437Unicode[b])
        << b;
  }
  // The line is the set's own glyph only in UTF-8 and the two PC code pages.
  EXPECT_EQ(glyphs.stand_in(0xC4), set.column != 0 && set.column != 5 && set.column != 6);
  EXPECT_FALSE(glyphs.stand_in('A'));
  EXPECT_FALSE(glyphs.stand_in(0x00));  // a blank, as its glyph is
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

INSTANTIATE_TEST_SUITE_P(Sets, GlyphBytesIn, testing::ValuesIn(kCharsets),
                         [](const auto& info) { return std::string(info.param.name); });

// A set that iconv does not know, or that is not the locale's own, gives the stand-ins: bytes
// that the locale would read as something else are never written.
TEST(TerminalLooks, UnknownOrForeignSetGivesStandIns) {
  const std::string why = support::locale_missing("de_DE.ISO-8859-1");
  if (!why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* locale;
    const char* codeset;
  } cases[] = {
      {"de_DE.ISO-8859-1", "NO-SUCH-SET"},
      {"C.UTF-8", "ISO-8859-1"},
      {"C", "KOI8-R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + " in " + c.locale);
    ASSERT_TRUE(support::set_ctype(c.locale));
    const terminal::GlyphSet glyphs(c.codeset);
    EXPECT_FALSE(glyphs.utf8());
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      EXPECT_EQ(bytes_of(glyphs[byte]),
                std::string(1, static_cast<char>(terminal::glyph_of(byte, false))))
          << b;
    }
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// ---- The alternate character set ---------------------------------------------------------------

// What the alternate set of an acsc draws each glyph by: the byte sent while the set is on (0 for
// no form).
TEST(TerminalLooks, AlternateSetFormsByAcsc) {
  const std::string pcansi =
      "+\020,\021-\030.\031"
      "0\333`\004a\261f\370g\361h\260j\331k\277l\332m\300n\305o~"
      "p\304q\304r\304s_t\303u\264v\301w\302x\263y\363z\362{\343|\330}\234~\376";
  const struct {
    const char* what;
    std::string acsc;
    std::vector<std::pair<unsigned char, char>> forms;  // by code page 437 byte
  } cases[] = {
      {"xterm's: lines, doubles as singles, shade, symbols; no block, light shade or arrows",
       "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
       {{0xC4, 'q'}, {0xB3, 'x'}, {0xDA, 'l'}, {0xC5, 'n'}, {0xCD, 'q'}, {0xBA, 'x'},
        {0xC9, 'l'}, {0xCE, 'n'}, {0xD5, 'l'}, {0xB6, 'u'}, {0xB1, 'a'}, {0xB0, 0},
        {0xB2, 0},   {0xDB, 0},   {0x1A, 0},   {0xF8, 'f'}, {0xF1, 'g'}, {0xFA, '~'},
        {0xE3, '{'}, {0xF3, 'y'}, {0xF2, 'z'}, {0x04, 0},   {0x9C, 0},   {'q', 0}}},
      {"double lines by their own letters, mixed ones as singles",
       "qqRRllCCxxYY",
       {{0xC4, 'q'}, {0xCD, 'R'}, {0xDA, 'l'}, {0xC9, 'C'}, {0xD5, 'l'}, {0xBA, 'Y'}, {0xBB, 0}}},
      {"the arrows, the triangles as them, the block and the shades",
       "+>,<-^.v0#hHa%",
       {{0x1A, '>'},
        {0x10, '>'},
        {0x1B, '<'},
        {0x11, '<'},
        {0x18, '^'},
        {0x1E, '^'},
        {0x19, 'v'},
        {0x1F, 'v'},
        {0xDB, '#'},
        {0xB0, 'H'},
        {0xB1, '%'},
        {0x1D, 0}}},
      {"a letter given twice sends the byte of its last pair", "qAqB", {{0xC4, 'B'}}},
      {"two lines on one byte: neither, nor a double line's single form",
       "qXRX",
       {{0xC4, 0}, {0xCD, 0}}},
      {"a glyph code page 437 lacks gives way on a shared byte",
       "qXoX",
       {{0xC4, 'X'}, {0xCD, 'X'}}},
      {"a letter that names no glyph shares nothing", "qX5X", {{0xC4, 'X'}}},
      {"an odd last byte has no pair", "qqx", {{0xC4, 'q'}, {0xB3, 0}}},
      {"no C0 control, space, DEL or C1 control is a form; a byte from 0xA0 on is",
       std::string("q\x0ex x\x7fl\xc4k\x00u\x9bt\xa0j\xff", 16),
       {{0xC4, 0},
        {0xB3, 0},
        {0xDA, '\xc4'},
        {0xBF, 0},
        {0xB4, 0},
        {0xC3, '\xa0'},
        {0xD9, '\xff'}}},
      {"pcansi's PC bytes draw, but not its arrows, diamond and pound, which are controls",
       pcansi,
       {{0xC4, '\304'}, {0xB3, '\263'}, {0xDA, '\332'}, {0xC5, '\305'}, {0xCD, '\304'},
        {0xDB, '\333'}, {0xB1, '\261'}, {0xB0, '\260'}, {0xF8, '\370'}, {0xF1, '\361'},
        {0xFA, '\376'}, {0xE3, '\343'}, {0xF3, '\363'}, {0xF2, '\362'}, {0x1A, 0},
        {0x1B, 0},      {0x18, 0},      {0x19, 0},      {0x10, 0},      {0x04, 0},
        {0x9C, 0}}},
      {"no acsc", "", {{0xC4, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const terminal::AlternateSet set(c.acsc);
    bool any = false;
    for (const auto& [byte, form] : c.forms) {
      EXPECT_EQ(set[byte], form) << std::hex << int{byte};
      any = any || form != 0;
    }
    for (int b = 0; !any && b < 256; ++b) {
      EXPECT_EQ(set[static_cast<unsigned char>(b)], 0) << "a set without forms draws nothing";
    }
  }
}

// With every letter that names a glyph in acsc, each code page 437 glyph is drawn by the form
// terminfo(5) and ncurses give it (support/alternate_set.h), and the triangles by the arrows.
TEST(TerminalLooks, AlternateSetReachesWhatTheTableOfLettersDoes) {
  std::string acsc;
  for (const support::AcsGlyph& g : support::acs_glyphs()) acsc.append({g.letter, g.letter});
  for (const std::string& pairs : {acsc, std::string("qqxxlluuaahh~~"), std::string("RRYYqq")}) {
    SCOPED_TRACE(pairs);
    const terminal::AlternateSet set(pairs);
    std::array<support::AcsForm, 256> reach = support::acs_reach(support::AcsMap(pairs));
    for (const auto& [triangle, arrow] :
         {std::pair{0x1E, 0x18}, {0x1F, 0x19}, {0x10, 0x1A}, {0x11, 0x1B}})
      reach[triangle] = reach[arrow];
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(set[static_cast<unsigned char>(b)], reach[b].letter) << std::hex << b;
  }
}

}  // namespace
