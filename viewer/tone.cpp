// The short tone for a step beyond either end of the message list.
#include "viewer/tone.h"

#include "console/conio.h"

void SoftBeep() {
  conio::sound(500);
  // The wait timed a PC speaker; a terminal's bell sounds by itself. With keys typed ahead it
  // would only hold them up: 100 "+" at the last message waited five seconds.
  if (!conio::kbhit()) conio::delay(50);
  conio::nosound();
}
