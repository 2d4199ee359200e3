// The language of a terminfo string, as ncurses 6.4 reads it: tputs' delays, and tparm's
// parameters with their stack, variables, printf conversions and conditions.
#include "console/terminal/tparm.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace terminal {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// ---- Padding ----

std::size_t without_padding(std::string_view text, char* out, std::size_t room, PaddingIn in) {
  // tputs' reading: "$<" then a digit or '.', with a '>' somewhere after, starts a delay of
  // digits, an optional '.' and tenths, and any of '*' and '/'; the character after that is
  // dropped, whatever it is. Anything else stands as it is. Reads at or after where it writes,
  // so out may be text itself.
  const std::size_t n = std::min(text.size(), text.find('\0'));
  const char* s = text.data();
  auto at = [&](std::size_t i) { return i < n ? s[i] : '\0'; };
  std::size_t used = 0;
  bool full = false;
  auto put = [&](char c) {
    if (used < room) {
      out[used++] = c;
    } else {
      full = true;
    }
  };
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '%' && in == PaddingIn::unfilled) {
      put('%');
      if (++i < n) put(s[i]);
    } else if (s[i] != '$') {
      put(s[i]);
    } else if (at(++i) != '<') {
      put('$');
      if (i < n) put(s[i]);
    } else {
      ++i;
      if ((!is_digit(at(i)) && at(i) != '.') || std::memchr(s + i, '>', n - i) == nullptr) {
        put('$');
        put('<');
        continue;
      }
      while (is_digit(at(i))) ++i;
      if (at(i) == '.') {
        ++i;
        while (is_digit(at(i))) ++i;
      }
      while (at(i) == '*' || at(i) == '/') ++i;
    }
    if (i >= n) break;
    ++i;
  }
  return full ? 0 : used;
}

// ---- The parameters: reading a conversion ----

namespace {

constexpr int kParameters = 9;
constexpr int kStackSize = 20;  // ncurses' stack; a push beyond it is lost

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// A printf conversion as tparm builds it from what follows '%' and hands it to printf.
struct Conversion {
  bool left = false, space = false, alternate = false, zeros = false;
  int width = 0;
  int precision = -1;     // none
  bool printable = true;  // false for a flag after the width or precision, which printf refuses
};

// Reads the flags, width and precision after a '%' from s[i] on, as tparm's parse_format does:
// '#' and ' ' are flags, '-' is one only after a ':', a second '.' or a number above 10000 drops
// them all. Returns the index of the character that ends them (n at the end of the string).
std::size_t read_flags(const char* s, std::size_t i, std::size_t n, Conversion& conv) {
  Conversion c;
  enum { kFlags, kWidth, kPrecision } stage = kFlags;  // where printf is in the format
  bool allow_minus = false, dot = false, error = false;
  int value = 0;
  for (; i < n; ++i) {
    const char ch = s[i];
    if (ch == 'c' || ch == 'd' || ch == 'o' || ch == 'x' || ch == 'X' || ch == 's') break;
    if (ch == '.') {
      if (dot) error = true;
      dot = true;
      value = 0;
      stage = kPrecision;
      c.precision = 0;
    } else if (ch == '#' || ch == ' ' || (ch == '-' && allow_minus)) {
      if (stage != kFlags) c.printable = false;
      (ch == '#' ? c.alternate : ch == ' ' ? c.space : c.left) = true;
    } else if (ch == ':') {
      allow_minus = true;
    } else if (is_digit(ch)) {
      if (!error) {
        value = value * 10 + (ch - '0');
        if (value > 10000) error = true;
      }
      if (stage == kFlags && ch == '0') {
        c.zeros = true;
      } else if (stage == kPrecision) {
        c.precision = value;
      } else {
        stage = kWidth;
        c.width = value;
      }
    } else {
      break;
    }
  }
  conv = error ? Conversion{} : c;
  return i;
}

// The same, done at once for the most of them, which have no flags, width or precision ("%d",
// "%p1").
inline std::size_t read_conversion(const char* s, std::size_t i, std::size_t n, Conversion& conv) {
  if (i < n && (is_digit(s[i]) || s[i] == '.' || s[i] == '#' || s[i] == ' ' || s[i] == ':'))
    return read_flags(s, i, n, conv);
  conv = Conversion{};
  return i;
}

// ---- The parameters: arithmetic ----

// A result worked out in unsigned arithmetic, as the int tparm keeps: modulo 2^32.
int wrap(unsigned value) {
  return static_cast<int>(value);
}

// The binary operators of the language: each pops two numbers and pushes one.
constexpr auto kBinaryOperators = [] {
  std::array<bool, 256> is{};
  for (const char c : std::string_view("+-*/mAO&|^=<>")) is[static_cast<unsigned char>(c)] = true;
  return is;
}();

bool is_binary_operator(char c) {
  return kBinaryOperators[static_cast<unsigned char>(c)];
}

// x op y for a binary operator, as tparm works it out.
int apply_binary(char op, int x, int y) {
  const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  int r = 0;
  switch (op) {
    case '+':
      r = wrap(ux + uy);
      break;
    case '-':
      r = wrap(ux - uy);
      break;
    case '*':
      r = wrap(ux * uy);
      break;
    // Division by zero gives 0, as in ncurses; the one overflowing quotient wraps.
    case '/':
      r = y == 0 ? 0 : y == -1 ? wrap(0u - ux) : x / y;
      break;
    case 'm':
      r = y == 0 || y == -1 ? 0 : x % y;
      break;
    case 'A':
      r = x != 0 && y != 0;
      break;
    case 'O':
      r = x != 0 || y != 0;
      break;
    case '&':
      r = x & y;
      break;
    case '|':
      r = x | y;
      break;
    case '^':
      r = x ^ y;
      break;
    case '=':
      r = x == y;
      break;
    case '<':
      r = x < y;
      break;
    case '>':
      r = x > y;
      break;
  }
  return r;
}

// ---- The parameters: what tparm learns before it runs a string ----

// The highest parameter the string names, how many it would pop without naming any (for a
// termcap-style string), and whether it takes a string parameter, which no caller here gives.
struct Analysis {
  int named = 0;
  int popped = 0;
  bool takes_text = false;
};

Analysis analyse(const char* s, std::size_t n) {
  Analysis a;
  int last = -1;   // the parameter just pushed, or -1
  int level = -1;  // pushes less pops, less one: below 0 a pop takes a parameter
  auto bump = [&] {
    if (level < 0 && a.popped < 2) ++a.popped;
  };
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '%') {
      Conversion ignored;
      i = read_conversion(s, i + 1, n, ignored);
      const char op = i < n ? s[i] : '\0';
      if (is_binary_operator(op)) {
        bump();
        --level;
        last = -1;
      } else {
        switch (op) {
          case 'd':
          case 'o':
          case 'x':
          case 'X':
          case 'c':
            if (last <= 0) bump();
            --level;
            last = -1;
            break;
          case 'l':
          case 's':
            a.takes_text = true;
            return a;
          case 'p': {
            ++i;
            const int k = i < n ? s[i] - '0' : -1;
            if (k >= 0 && k <= kParameters) {
              ++level;
              last = k;
              a.named = std::max(a.named, k);
            }
            break;
          }
          case 'P':
            ++i;
            break;
          case 'g':
            ++level;
            ++i;
            break;
          case '\'':
            ++level;
            i += 2;
            last = -1;
            break;
          case '{':
            ++level;
            ++i;
            while (i < n && is_digit(s[i])) ++i;
            break;
          case '!':
          case '~':
            bump();
            last = -1;
            break;
          default:
            break;
        }
      }
    }
    if (i < n) ++i;
  }
  return a;
}

// ---- The parameters: the result, the stack and the variables ----

// The bytes of one expansion: the first room of them written, all of them counted; none kept
// after a NUL, where a C string ends.
class Expansion {
 public:
  Expansion(char* out, std::size_t room) : out_(out), room_(room) {}

  void put(char c) {
    if (ended_) return;
    if (c == '\0') {
      ended_ = true;
      return;
    }
    if (length_ < room_) out_[length_] = c;
    ++length_;
  }
  void put(char c, int times) {
    for (int i = 0; i < times; ++i) put(c);
  }
  void put(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(text[i]);
  }

  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t room_;
  std::size_t length_ = 0;
  bool ended_ = false;
};

// printf's %d, %o, %x or %X of value with the conversion's flags, width and precision.
void put_number(Expansion& out, const Conversion& c, char kind, int value) {
  unsigned magnitude = static_cast<unsigned>(value);
  char sign = '\0';
  if (kind == 'd') {
    if (value < 0) {
      sign = '-';
      magnitude = 0u - magnitude;
    } else if (c.space) {
      sign = ' ';
    }
  }
  const unsigned base = kind == 'd' ? 10 : kind == 'o' ? 8 : 16;
  const char* digit_of = kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];  // backwards
  int count = 0;
  if (!(magnitude == 0 && c.precision == 0)) {
    for (unsigned rest = magnitude; count == 0 || rest != 0; rest /= base)
      digits[count++] = digit_of[rest % base];
  }
  int zeros = c.precision > count ? c.precision - count : 0;
  if (kind == 'o' && c.alternate && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
    zeros = 1;
  const char* prefix = "";
  if (c.alternate && magnitude != 0 && kind == 'x') prefix = "0x";
  if (c.alternate && magnitude != 0 && kind == 'X') prefix = "0X";
  const int length = (sign != '\0') + static_cast<int>(std::strlen(prefix)) + zeros + count;
  const int pad = c.width > length ? c.width - length : 0;
  const bool zero_pad = c.zeros && !c.left && c.precision < 0;
  if (!c.left && !zero_pad) out.put(' ', pad);
  if (sign != '\0') out.put(sign);
  out.put(prefix, std::strlen(prefix));
  if (zero_pad) out.put('0', pad);
  out.put('0', zeros);
  while (count > 0) out.put(digits[--count]);
  if (c.left) out.put(' ', pad);
}

// tparm's stack of numbers: a pop from it empty gives 0.
class Stack {
 public:
  void push(int number) {
    if (size_ < kStackSize) numbers_[size_++] = number;
  }
  int pop() { return size_ == 0 ? 0 : numbers_[--size_]; }
  // The bottom frames, which %i rewrites in a termcap-style string.
  void set(int at, int number) { numbers_[at] = number; }

 private:
  int numbers_[kStackSize] = {};
  int size_ = 0;
};

// The variables %P sets and %g reads. They stay because the strings the program fills in use
// them: the cup and hpa of P4, P5, prism2, viewdata-o and the wy*-tek types keep a value in
// %Pa..%Pz for a moment, and the setaf and setab of the dg and d2xx types read %gA..%gZ, which
// only strings the program never fills in (their sgr) set. ncurses keeps %PA..%PZ from one
// string to the next; here every string starts with all of them at zero, as a terminal starts
// where nothing has set them.
struct Variables {
  int upper[26] = {};
  int lower[26] = {};

  int* find(char name) {
    if (is_upper(name)) return &upper[name - 'A'];
    if (is_lower(name)) return &lower[name - 'a'];
    return nullptr;
  }
};

// From s[i] on, finds the %; that ends the current %? part (or, with at_else, a %e at its
// level first) as tparm skips a part not taken: the index of its ';' or 'e', or n.
std::size_t skip_part(const char* s, std::size_t i, std::size_t n, bool at_else) {
  int level = 0;
  while (i < n) {
    if (s[i] == '%') {
      if (++i >= n) break;
      if (s[i] == '?') {
        ++level;
      } else if (s[i] == ';') {
        if (level == 0) break;
        --level;
      } else if (s[i] == 'e' && level == 0 && at_else) {
        break;
      }
    }
    ++i;
  }
  return i;
}

// ---- The parameters: running a string ----

// The state of one run of a string: its parameters, stack, variables and result.
struct Run {
  Run(const char* text, std::size_t length, Expansion& expansion)
      : cap(text), n(length), out(expansion) {}

  const char* cap;
  std::size_t n;
  int number[kParameters] = {};
  bool termcap_style = false;  // names no parameter, so pops them in order
  bool incremented = false;    // %i done
  bool refused = false;        // a conversion printf would not take
  Stack stack;
  Variables variables;
  Expansion& out;
};

// Does the operation at cap[i] (what follows a '%' and its flags); returns the index of its
// last character.
std::size_t step(Run& r, std::size_t i, const Conversion& conv) {
  const char* cap = r.cap;
  const std::size_t n = r.n;
  const char op = i < n ? cap[i] : '\0';
  if (is_binary_operator(op)) {
    const int y = r.stack.pop();
    const int x = r.stack.pop();
    r.stack.push(apply_binary(op, x, y));
    return i;
  }
  switch (op) {
    case '%':
      r.out.put('%');
      break;
    case 'd':
    case 'o':
    case 'x':
    case 'X': {
      const int x = r.stack.pop();
      if (!conv.printable) {
        r.refused = true;
        return n;
      }
      put_number(r.out, conv, op, x);
      break;
    }
    case 'c': {
      const int x = r.stack.pop();
      r.out.put(x == 0 ? '\200' : static_cast<char>(x));  // a NUL would end the string
      break;
    }
    case 'p': {
      ++i;
      const int k = i < n ? cap[i] - '1' : -1;
      if (k >= 0 && k < kParameters) r.stack.push(r.number[k]);
      break;
    }
    case 'P':
      ++i;
      if (int* v = r.variables.find(i < n ? cap[i] : '\0')) *v = r.stack.pop();
      break;
    case 'g':
      ++i;
      if (int* v = r.variables.find(i < n ? cap[i] : '\0')) r.stack.push(*v);
      break;
    case '\'':
      ++i;
      r.stack.push(i < n ? static_cast<int>(static_cast<unsigned char>(cap[i])) : 0);
      ++i;  // the closing quote, whatever stands there
      break;
    case '{': {
      unsigned value = 0;
      for (++i; i < n && is_digit(cap[i]); ++i) value = value * 10 + unsigned(cap[i] - '0');
      r.stack.push(wrap(value));
      break;  // the closing brace, whatever stands there, is passed over by the caller
    }
    case '!':
      r.stack.push(!r.stack.pop());
      break;
    case '~':
      r.stack.push(~r.stack.pop());
      break;
    case 'i':
      // Adds 1 to the first two parameters, once. In a termcap-style string ncurses also
      // rewrites the two bottom frames of the stack (which hold the last parameters pushed, not
      // the first), and so does this.
      if (!r.incremented) {
        r.incremented = true;
        for (int k = 0; k < 2; ++k) {
          r.number[k] = wrap(static_cast<unsigned>(r.number[k]) + 1);
          if (r.termcap_style) r.stack.set(k, r.number[k]);
        }
      }
      break;
    case 't':
      if (r.stack.pop() == 0) i = skip_part(cap, i + 1, n, true);
      break;
    case 'e':
      i = skip_part(cap, i + 1, n, false);
      break;
    default:  // %? and %; mark places only; anything else is passed over
      break;
  }
  return i;
}

}  // namespace

std::size_t tparm(const char* cap, const int* params, int count, char* out, std::size_t room) {
  if (cap == nullptr) return 0;
  const std::size_t n = std::strlen(cap);
  const Analysis analysis = analyse(cap, n);
  if (analysis.takes_text) return 0;
  Expansion expansion(out, room);
  Run r(cap, n, expansion);
  // tparm takes as many parameters as the string names or pops; the rest are 0 even when
  // given, which shows where %i adds 1 to one of them.
  const int taken = std::min({count, kParameters, std::max(analysis.named, analysis.popped)});
  for (int k = 0; k < taken; ++k) r.number[k] = params[k];
  r.termcap_style = analysis.named == 0;
  if (r.termcap_style)
    for (int k = analysis.popped - 1; k >= 0; --k) r.stack.push(r.number[k]);
  for (std::size_t i = 0; i < n; ++i) {
    if (cap[i] != '%') {
      expansion.put(cap[i]);
      continue;
    }
    Conversion conv;
    i = read_conversion(cap, i + 1, n, conv);
    i = step(r, i, conv);
    if (r.refused) return 0;
    if (i >= n) break;
  }
  return expansion.length();
}

}  // namespace terminal
