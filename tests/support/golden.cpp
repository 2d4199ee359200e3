// Golden files: reading, comparing and rewriting them, and the pictures of terminal screens in
// their text.
#include "support/golden.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/utf8.h"

namespace support {
namespace {

// Built during static initialisation, so golden files may be read only after that: a static in
// another source file that read one while being initialised could find this string not yet
// constructed.
const std::string kDir = TARNWICK_GOLDEN_DIR;
constexpr const char* kRewrite = "cmake --build build --target rewrite-golden";

std::string path_of(std::string_view name) {
  return kDir + "/" + std::string(name);
}

// Only the exact value "rewrite" turns rewriting on; with the variable unset or set to anything
// else, golden_mismatch just compares.
bool rewriting() {
  const char* mode = std::getenv("TARNWICK_GOLDEN");
  return mode != nullptr && std::string_view(mode) == "rewrite";
}

// The lines are views into text, which must outlive them. A newline ends a line rather than
// starting another, so "a\n\nb\n" gives "a", "" and "b", with no empty line after the last.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // npos is tested apart because npos + 1 wraps to 0: nothing would be removed from a last line
    // without a newline, and the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// ---- Colours and styles ----------------------------------------------------------------------

constexpr const char* kColourNames[8] = {"black", "red",     "green", "yellow",
                                         "blue",  "magenta", "cyan",  "white"};

// The words must stay those that read_colour understands: 6 is "cyan", 14 is "bright cyan" (14 - 8
// = 6), 123 is "colour 123". The default, -1, has no name here; style_name leaves it out.
std::string colour_name(int c) {
  if (c >= 0 && c < 8) return kColourNames[c];
  if (c >= 8 && c < 16) return std::string("bright ") + kColourNames[c - 8];
  return c == -2 ? "off-palette" : "colour " + std::to_string(c);
}

// A style as the legend names it: "fg cyan bg blue bold reverse".
std::string style_name(const PictureCell& c) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
  if (c.fg != -1) add("fg " + colour_name(c.fg));
  if (c.bg != -1) add("bg " + colour_name(c.bg));
  if (c.bold) add("bold");
  if (c.reverse) add("reverse");
  return s;
}

// Reads a colour from words[i] on ("cyan", "bright cyan", "colour 123", "off-palette").
int read_colour(const std::vector<std::string>& words, std::size_t& i) {
  // i is the caller's position and ends past the words used: for "fg bright cyan bold" it comes in
  // as 1, the result is 6 + 8 = 14, and it leaves as 3, on "bold".
  if (i >= words.size()) throw std::runtime_error("a colour is missing");
  const std::string& w = words[i++];
  if (w == "off-palette") return -2;
  if (w == "colour" && i < words.size()) return std::stoi(words[i++]);
  const int bright = w == "bright" ? 8 : 0;
  // A "bright" with no word after it stands as the name itself, matches no colour and ends in the
  // throw below.
  const std::string& name = bright != 0 && i < words.size() ? words[i++] : w;
  for (int c = 0; c < 8; ++c)
    if (name == kColourNames[c]) return c + bright;
  throw std::runtime_error("no colour \"" + name + "\"");
}

PictureCell read_style(std::string_view text) {
  std::istringstream in{std::string(text)};
  const std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
  PictureCell c;
  // The loop head has no increment: each pass takes one word here, and read_colour takes those of
  // the colour.
  for (std::size_t i = 0; i < words.size();) {
    const std::string& w = words[i++];
    if (w == "fg")
      c.fg = read_colour(words, i);
    else if (w == "bg")
      c.bg = read_colour(words, i);
    else if (w == "bold")
      c.bold = true;
    else if (w == "reverse")
      c.reverse = true;
    else
      throw std::runtime_error("no style \"" + w + "\"");
  }
  return c;
}

// The glyph is left out on purpose: render asks this of the style alone.
bool plain(const PictureCell& c) {
  return c.fg == -1 && c.bg == -1 && !c.bold && !c.reverse;
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 0;
    const char32_t c = decode_utf8(s.substr(i), n);
    // n of 0 marks a byte that starts no sequence. The cast keeps a byte such as 0xFF at U+00FF
    // where char is signed, and the step of 1 below keeps the loop moving.
    out += n == 0 ? static_cast<unsigned char>(s[i]) : c;
    i += n == 0 ? 1 : n;
  }
  return out;
}

// ---- Headers ---------------------------------------------------------------------------------

std::string header(const Picture& p) {
  std::string h = "== " + p.title + ": " + std::to_string(p.cols) + "x" + std::to_string(p.rows);
  if (p.cursor == Picture::Cursor::hidden) h += ", cursor hidden";
  if (p.cursor == Picture::Cursor::shown)
    h += ", cursor at " + std::to_string(p.cursor_x) + "," + std::to_string(p.cursor_y);
  return h;
}

Picture read_header(std::string_view line) {
  // The last ": " is the one before the size, so a title may hold one itself: "== a: b: 80x25" has
  // the title "a: b".
  const std::size_t colon = line.rfind(": ");
  if (!line.starts_with("== ") || colon == std::string_view::npos)
    throw std::runtime_error("not a picture's header: " + std::string(line));
  std::string rest(line.substr(colon + 2));
  Picture p;
  p.title = std::string(line.substr(3, colon - 3));
  if (std::sscanf(rest.c_str(), "%dx%d", &p.cols, &p.rows) != 2 || p.rows <= 0 || p.cols <= 0)
    throw std::runtime_error("no size in the header: " + std::string(line));
  // The cells must exist before parse_pictures writes into them; those right of a shortened row
  // keep this default.
  p.cells.assign(static_cast<std::size_t>(p.rows * p.cols), PictureCell{});
  if (rest.find(", cursor hidden") != std::string::npos) p.cursor = Picture::Cursor::hidden;
  const std::size_t at = rest.find(", cursor at ");
  if (at != std::string::npos) {
    p.cursor = Picture::Cursor::shown;
    // 12 is the length of ", cursor at "; the column comes before the row, as header writes them.
    if (std::sscanf(rest.c_str() + at + 12, "%d,%d", &p.cursor_x, &p.cursor_y) != 2)
      throw std::runtime_error("no cursor place in the header: " + std::string(line));
  }
  return p;
}

}  // namespace

// ---- Files -----------------------------------------------------------------------------------

std::string golden_text(std::string_view name) {
  std::ifstream in(path_of(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the golden file " + path_of(name));
  return {std::istreambuf_iterator<char>(in), {}};
}

// Returns an empty string when the texts agree or the file has been rewritten, else a message for
// the failing test.
std::string golden_mismatch(std::string_view name, std::string_view text) {
  std::string saved;
  bool missing = false;
  try {
    saved = golden_text(name);
  } catch (const std::runtime_error&) {
    // Not an error yet: when rewriting, a missing file is created below.
    missing = true;
  }
  if (!missing && saved == text) return "";
  if (rewriting()) {
    std::ofstream out(path_of(name), std::ios::binary | std::ios::trunc);
    out << text;
    // The stream tests false if the open, the write or the flush failed, so one check covers the
    // three.
    return out.flush() ? "" : "cannot write the golden file " + path_of(name);
  }
  const std::string rewrite =
      "; if the change is meant, rewrite the golden files: " + std::string(kRewrite) +
      ", then review git diff tests/golden";
  if (missing) return "no golden file " + path_of(name) + rewrite;
  const std::vector<std::string_view> want = lines_of(saved), got = lines_of(text);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto shown = [&](const std::vector<std::string_view>& lines) {
    return i < lines.size() ? "\"" + std::string(lines[i]) + "\"" : std::string("(no line)");
  };
  return std::string(name) + " line " + std::to_string(i + 1) + ": saved " + shown(want) +
         ", now " + shown(got) + rewrite;
}

// ---- Pictures ----------------------------------------------------------------------------------

std::string Picture::row_text(int r) const {
  // Blanks at the end are dropped whatever their style; the style lines of render still record a
  // coloured one.
  int end = cols;
  while (end > 0 && at(r, end - 1).glyph == U' ') --end;
  std::string s;
  for (int c = 0; c < end; ++c) append_utf8(s, at(r, c).glyph);
  return s;
}

std::string render(const std::vector<Picture>& pictures) {
  std::string out;
  for (const Picture& p : pictures) {
    out += header(p) + "\n";
    // A blank row still gets its line, since parse_pictures finds the end of a picture by counting
    // rows.
    for (int r = 0; r < p.rows; ++r) out += p.row_text(r) + "\n";
    // The styles in the order they first appear, a letter each.
    std::vector<PictureCell> styles;
    for (const PictureCell& c : p.cells) {
      PictureCell style = c;
      // With the glyphs made alike, == compares the styles alone.
      style.glyph = U' ';
      if (!plain(style) && std::find(styles.begin(), styles.end(), style) == styles.end())
        styles.push_back(style);
    }
    if (styles.empty()) continue;
    if (styles.size() > 52) throw std::runtime_error(p.title + ": more styles than letters");
    // 0 to 25 give a to z, 26 to 51 give A to Z, hence the limit of 52.
    auto letter = [](std::size_t i) { return static_cast<char>(i < 26 ? 'a' + i : 'A' + i - 26); };
    std::string legend;
    for (std::size_t i = 0; i < styles.size(); ++i)
      legend += std::string(i == 0 ? "" : "; ") + letter(i) + ": " + style_name(styles[i]);
    out += "-- " + legend + "\n";
    for (int r = 0; r < p.rows; ++r) {
      std::string line;
      for (int c = 0; c < p.cols; ++c) {
        PictureCell style = p.at(r, c);
        style.glyph = U' ';
        const auto i = std::find(styles.begin(), styles.end(), style) - styles.begin();
        line += plain(style) ? '.' : letter(static_cast<std::size_t>(i));
      }
      // On a line of dots alone the search gives npos, and npos + 1 is 0, so the whole line goes;
      // ".a.." becomes ".a".
      line.erase(line.find_last_not_of('.') + 1);
      out += line + "\n";
    }
  }
  return out;
}

std::vector<Picture> parse_pictures(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  std::vector<Picture> pictures;
  std::size_t i = 0;
  // Reads i at the time of the throw, so i must move on only once a line is done with, or the
  // error names the wrong one.
  auto where = [&] { return "line " + std::to_string(i + 1) + ": "; };
  try {
    while (i < lines.size()) {
      Picture p = read_header(lines[i]);
      ++i;
      for (int r = 0; r < p.rows; ++r, ++i) {
        if (i >= lines.size()) throw std::runtime_error("the picture ends early");
        const std::u32string glyphs = decode(lines[i]);
        // Counted in code points, not bytes, as each fills one cell.
        if (static_cast<int>(glyphs.size()) > p.cols) throw std::runtime_error("a row too long");
        for (std::size_t c = 0; c < glyphs.size(); ++c)
          p.at(r, static_cast<int>(c)).glyph = glyphs[c];
      }
      // Looked for only after the counted rows, so a row of text that begins with "-- " is not
      // taken for a legend.
      if (i < lines.size() && lines[i].starts_with("-- ")) {
        std::vector<std::pair<char, PictureCell>> styles;
        std::string_view legend = lines[i].substr(3);
        while (!legend.empty()) {
          const std::size_t end = std::min(legend.find("; "), legend.size());
          const std::string_view entry = legend.substr(0, end);
          // An entry reads "a: fg cyan": the letter, the colon, a space, and the style from index
          // 3, which the length check keeps within reach.
          if (entry.size() < 3 || entry[1] != ':') throw std::runtime_error("a bad legend");
          styles.emplace_back(entry[0], read_style(entry.substr(3)));
          // The last entry has no "; " after it, so the step is held to what is left.
          legend.remove_prefix(std::min(end + 2, legend.size()));
        }
        ++i;
        for (int r = 0; r < p.rows; ++r, ++i) {
          if (i >= lines.size()) throw std::runtime_error("the styles end early");
          if (static_cast<int>(lines[i].size()) > p.cols)
            throw std::runtime_error("styles too long");
          for (std::size_t c = 0; c < lines[i].size(); ++c) {
            if (lines[i][c] == '.') continue;
            const auto s = std::find_if(styles.begin(), styles.end(),
                                        [&](const auto& e) { return e.first == lines[i][c]; });
            if (s == styles.end()) throw std::runtime_error("a letter not in the legend");
            PictureCell& cell = p.at(r, static_cast<int>(c));
            // The legend's style is a whole cell with a glyph of its own, so the one read from the
            // text is put back after the copy.
            const char32_t glyph = cell.glyph;
            cell = s->second;
            cell.glyph = glyph;
          }
        }
      }
      pictures.push_back(std::move(p));
    }
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(where() + e.what());
  }
  return pictures;
}

std::vector<Picture> golden_pictures(std::string_view name) {
  try {
    return parse_pictures(golden_text(name));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(name) + ", " + e.what());
  }
}

// Gives the first exact match, or null. The pointer is into pictures, so the vector must outlive
// it and stay unchanged.
const Picture* find_picture(const std::vector<Picture>& pictures, std::string_view title, int rows,
                            int cols) {
  for (const Picture& p : pictures)
    if (p.title == title && p.rows == rows && p.cols == cols) return &p;
  return nullptr;
}

}  // namespace support
