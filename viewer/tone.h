// The short tone for a step beyond either end of the message list.
#pragma once

// Sounds the tone for 50 ms, or only rings it when another key already waits, so that keys typed
// ahead are not held up by one wait each.
void SoftBeep();
