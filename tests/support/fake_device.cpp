// A console device for unit tests and benchmarks: keys come from a script (a key waits while the
// script has one), bells, tones, waits and questions for a waiting key are counted.
#include "support/fake_device.h"

#include <string>

#include "console/conio_internal.h"

namespace support {
namespace {

Record the_record;

void show(const conio::Screen&) {
  ++the_record.shows;
}

int read_key() {
  if (the_record.keys.empty()) throw OutOfKeys();
  int k = the_record.keys.front();
  the_record.keys.pop_front();
  return k;
}

void bell() {
  ++the_record.bells;
}
void tone(int hz) {
  the_record.tones.push_back(hz);
}
void wait(int ms) {
  the_record.waits.push_back(ms);
}

bool key_waiting() {
  ++the_record.key_checks;
  return !the_record.keys.empty();
}

const conio::Device kDevice{show, read_key, bell, tone, wait, key_waiting};

}  // namespace

Record& record() {
  return the_record;
}

void install() {
  the_record = Record{};
  conio::reset_screen();
  conio::set_device(&kDevice);
}

void key(int code) {
  the_record.keys.push_back(code);
}
void special(int scan) {
  the_record.keys.push_back(conio::kSpecialKey + scan);
}

std::string row(int y) {
  std::string s;
  for (int x = 0; x < conio::kCols; ++x) s += static_cast<char>(conio::screen().cells[y - 1][x].ch);
  return s;
}

std::string row_trimmed(int y) {
  std::string s = row(y);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace support
