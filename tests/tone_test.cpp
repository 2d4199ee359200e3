// Tests of the tone for a step beyond either end: sounded for its 50 ms when no key waits, only
// rung when keys are typed ahead.
#include "viewer/tone.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/conio.h"
#include "support/fake_device.h"

namespace {

TEST(SoftBeep, LastsFiftyMillisecondsWhenNoKeyWaits) {
  fake::install();
  SoftBeep();
  EXPECT_EQ(fake::record().tones, (std::vector<int>{500, 0}));
  EXPECT_EQ(fake::record().waits, std::vector<int>{50});
  EXPECT_EQ(fake::record().key_checks, 1);
}

// Three steps beyond the end, two of them with the next key typed ahead: every tone is rung in
// turn, and only the last, with no key left, waits.
TEST(SoftBeep, OnlyRingsWhileKeysWait) {
  fake::install();
  fake::key('+');
  fake::key('+');
  for (int i = 0; i < 3; ++i) {
    SoftBeep();
    if (i < 2) {
      EXPECT_EQ(conio::getch(), '+');
    }
  }
  EXPECT_EQ(fake::record().tones, (std::vector<int>{500, 0, 500, 0, 500, 0}));
  EXPECT_EQ(fake::record().waits, std::vector<int>{50});
  EXPECT_EQ(fake::record().key_checks, 3);
}

}  // namespace
