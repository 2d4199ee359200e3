// Unit tests of how cells look on a terminal: the colour rule for PC attributes on terminals
// with and without colour, and the glyph rule for UTF-8 and other locales.
#include "console/terminal/looks.h"

#include <gtest/gtest.h>

#include <clocale>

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

}  // namespace
