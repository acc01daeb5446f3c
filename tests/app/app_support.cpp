/*
 * Runs the program under test in scratch directories and turns what it leaves behind into values
 * that tests can compare. The pieces chain: a fresh directory goes to the runner, which captures
 * the exit status and both output streams, and the text or files found there go to the readers for
 * CSV, JSON, XML and fixed-width listing lines. The JSON and XML readers double as syntax checks
 * and return false with a message. The CSV and listing readers report no errors and give the rows
 * they could form.
 */
#include "app/app_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korv::test {

// KORV91 in the environment takes precedence over the build directory. run() changes directory
// before it starts the program, so a relative path given there is resolved from the test's
// directory, not from the caller's.
std::string korv91() {
  if (const char* p = std::getenv("KORV91")) return p;
  return std::string(KORV_BINARY_DIR) + "/korv91";
}

// The process id separates test processes running side by side, and the atomic counter separates
// calls and threads within one process.
fs::path fresh_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  const fs::path d = fs::temp_directory_path() /
                     ("korv91-app-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a directory of the same name may remain from an earlier process;
  // its files must not leak into this test.
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A file that cannot be opened gives an empty string, the same result as an empty file; callers
// that care must test for existence first.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The directory must already exist. args is pasted in unquoted, so the shell splits it into words,
// while input is quoted as one path and, if relative, is looked up from dir. An empty input
// connects /dev/null, so that the program meets end of file instead of waiting on the terminal.
RunResult run(const fs::path& dir, const std::string& args, const std::string& input) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + korv91() + "' " + args + " < " +
                          (input.empty() ? std::string("/dev/null") : "'" + input + "'") + " > .stdout 2> .stderr";
  const int rc = std::system(cmd.c_str());
  RunResult r;
  // A death by signal is folded into the shell's own convention, 128 plus the signal number:
  // signal 11 gives 139.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  r.out = slurp(dir / ".stdout");
  r.err = slurp(dir / ".stderr");
  // The capture files go away so that a test listing the directory sees no files of the runner's
  // own.
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return r;
}

// Timing lines differ from run to run, so they are recognised by their prefix and replaced whole.
// Each line comes out with a newline, even a last one that had none; mask both texts before
// comparing them.
std::string mask_timing(const std::string& listing) {
  std::stringstream in(listing);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(" FIRST CALL TO HORA", 0) == 0 || line.rfind(" *** TOTAL TIME ***", 0) == 0) line = " <timing>";
    out += line + '\n';
  }
  return out;
}

std::vector<fs::path> example_decks() {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(fs::path(KORV_SOURCE_DIR) / "examples"))
    if (e.path().extension() == ".deck") v.push_back(e.path());
  // Directory iteration has no specified order; sorting makes the test order reproducible.
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<fs::path> shipped_decks() {
  std::vector<fs::path> v = example_decks();
  std::vector<fs::path> t;
  for (const auto& e : fs::directory_iterator(fs::path(KORV_SOURCE_DIR) / "tests" / "decks"))
    if (fs::exists(e.path() / "deck")) t.push_back(e.path() / "deck");
  std::sort(t.begin(), t.end());
  // The two groups are sorted separately, so the example decks stay ahead of the test decks
  // whatever their paths.
  v.insert(v.end(), t.begin(), t.end());
  return v;
}

// Lines starting with # are collected as metadata wherever they stand; the first other line is the
// header and the rest are rows. Rows are not checked against the header's length.
Csv read_csv(const fs::path& p) {
  Csv c;
  std::stringstream in(slurp(p));
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      c.meta.push_back(line);
      continue;
    }
    std::vector<std::string> fields;
    std::string f;
    bool quoted = false;
    for (char ch : line) {
      // Quotes are dropped and only switch the meaning of commas: 1,"a,b",2 gives the three fields
      // 1, a,b and 2.
      if (ch == '"') quoted = !quoted;
      else if (ch == ',' && !quoted) {
        fields.push_back(f);
        f.clear();
      } else f.push_back(ch);
    }
    // The last field has no comma after it, so it is stored here; a line ending in a comma thus
    // gets an empty last field.
    fields.push_back(f);
    if (!header) {
      c.header = fields;
      header = true;
      continue;
    }
    std::vector<double> row;
    // Text that is not a number, and an empty field, become 0.
    for (const auto& x : fields) row.push_back(std::strtod(x.c_str(), nullptr));
    c.rows.push_back(row);
  }
  return c;
}

// A missing key yields a shared static value rather than an exception or an insertion, so lookups
// can be chained and the returned reference stays valid.
const Json& Json::operator[](const std::string& k) const {
  static const Json null;
  const auto it = fields.find(k);
  return it == fields.end() ? null : it->second;
}

namespace {

// Recursive descent over s, which is held by reference and must outlive the parser. On success
// each parsing method leaves i just after what it consumed.
struct JsonParser {
  const std::string& s;
  std::size_t i = 0;
  std::string error;
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  // Keeps the first message only, and returns false so that callers can report and leave in one
  // statement.
  bool fail(const std::string& m) {
    if (error.empty()) error = m + " at offset " + std::to_string(i);
    return false;
  }
  bool literal(const char* w) {
    const std::string x(w);
    if (s.compare(i, x.size(), x) != 0) return fail("bad literal");
    i += x.size();
    return true;
  }
  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return fail("string expected");
    ++i;
    while (i < s.size() && s[i] != '"') {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20) return fail("control character in string");
      if (s[i] == '\\') {
        ++i;
        if (i >= s.size()) return fail("open escape");
        const char e = s[i];
        if (e == 'u') {
          // i stands on the u, so the four digits are at i + 1 to i + 4.
          if (i + 4 >= s.size()) return fail("short \\u");
          for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[i + k]))) return fail("bad \\u");
          // The code point is checked but not decoded; a question mark stands in for it.
          out += '?';
          i += 4;
        } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          return fail("bad escape");
        }
        ++i;
      } else {
        out += s[i++];
      }
    }
    if (i >= s.size()) return fail("open string");
    ++i;
    return true;
  }
  bool value(Json& v) {
    ws();
    if (i >= s.size()) return fail("value expected");
    const char c = s[i];
    if (c == '{') {
      v.kind = Json::Object;
      ++i;
      ws();
      if (i < s.size() && s[i] == '}') return ++i, true;
      while (true) {
        ws();
        std::string key;
        if (!string(key)) return false;
        ws();
        if (i >= s.size() || s[i] != ':') return fail("':' expected");
        ++i;
        if (!value(v.fields[key])) return false;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') return ++i, true;
        return fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i;
      ws();
      if (i < s.size() && s[i] == ']') return ++i, true;
      while (true) {
        // The element is parsed in place. Recursion grows only the child's own list, so the
        // reference to back() stays valid.
        v.items.emplace_back();
        if (!value(v.items.back())) return false;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') return ++i, true;
        return fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      return string(v.str);
    }
    // Nothing checks what follows the word here: in truex the x is left over and rejected by the
    // caller.
    if (c == 't') return v.kind = Json::Bool, v.b = true, literal("true");
    if (c == 'f') return v.kind = Json::Bool, literal("false");
    if (c == 'n') return literal("null");
    // Number: -? int frac? exp?
    const std::size_t start = i;
    if (s[i] == '-') ++i;
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("number expected");
    // A leading zero must stand alone: 01 ends after the 0, and the caller then rejects the 1.
    if (s[i] == '0') ++i;
    else while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("digit expected");
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return fail("exponent expected");
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    v.kind = Json::Number;
    // strtod sees only the span checked above, because by itself it would also accept forms such
    // as hexadecimal that JSON forbids.
    v.num = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    return true;
  }
};

}  // namespace

bool parse_json(const std::string& text, Json& out, std::string& error) {
  JsonParser p{text, 0, {}};
  if (!p.value(out)) {
    error = p.error;
    return false;
  }
  p.ws();
  if (p.i != text.size()) {
    error = "text after the value";
    return false;
  }
  return true;
}

// Elements are appended in the order of their start tags, as a flat list, while the stack of open
// names checks the nesting. Attribute values are stored raw, with entities undecoded.
bool parse_xml(const std::string& s, std::vector<XmlElement>& elements, std::string& error) {
  std::vector<std::string> open;
  std::size_t i = 0;
  int roots = 0;
  auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'; };
  auto check_text = [&](std::size_t a, std::size_t b) {
    for (std::size_t k = a; k < b; ++k) {
      if (s[k] == '<') return false;
      if (s[k] == '&') {
        const std::size_t semi = s.find(';', k);
        if (semi == std::string::npos || semi > b) return false;
        const std::string ent = s.substr(k + 1, semi - k - 1);
        if (ent != "amp" && ent != "lt" && ent != "gt" && ent != "quot" && ent != "apos" && ent.rfind("#", 0) != 0)
          return false;
      }
    }
    return true;
  };
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string::npos) {
      if (!check_text(i, s.size())) return error = "bad text at the end", false;
      break;
    }
    if (!check_text(i, lt)) return error = "bad text before offset " + std::to_string(lt), false;
    if (!open.empty() || s.compare(lt, 2, "<?") == 0 || s.compare(lt, 4, "<!--") == 0) {
    } else if (s.find_first_not_of(" \n\r\t", i) < lt) {
      return error = "text outside the root element", false;
    }
    if (s.compare(lt, 4, "<!--") == 0) {
      const std::size_t e = s.find("-->", lt);
      if (e == std::string::npos) return error = "open comment", false;
      i = e + 3;
      continue;
    }
    if (s.compare(lt, 2, "<?") == 0) {
      const std::size_t e = s.find("?>", lt);
      if (e == std::string::npos) return error = "open declaration", false;
      i = e + 2;
      continue;
    }
    std::size_t k = lt + 1;
    const bool closing = k < s.size() && s[k] == '/';
    if (closing) ++k;
    const std::size_t ns = k;
    while (k < s.size() && name_char(s[k])) ++k;
    const std::string name = s.substr(ns, k - ns);
    if (name.empty()) return error = "element without a name at " + std::to_string(lt), false;
    if (closing) {
      while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
      if (k >= s.size() || s[k] != '>') return error = "bad end tag " + name, false;
      // Only the innermost open element may be closed, so an a holding an unclosed b fails at the
      // end tag of a.
      if (open.empty() || open.back() != name) return error = "end tag " + name + " does not match", false;
      open.pop_back();
      i = k + 1;
      continue;
    }
    XmlElement el;
    el.name = name;
    bool self_closing = false;
    while (true) {
      while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
      if (k >= s.size()) return error = "open tag " + name, false;
      if (s[k] == '>') {
        ++k;
        break;
      }
      if (s.compare(k, 2, "/>") == 0) {
        self_closing = true;
        k += 2;
        break;
      }
      const std::size_t as = k;
      while (k < s.size() && name_char(s[k])) ++k;
      const std::string an = s.substr(as, k - as);
      if (an.empty() || k >= s.size() || s[k] != '=') return error = "bad attribute in " + name, false;
      ++k;
      if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) return error = "unquoted attribute " + an, false;
      const char q = s[k++];
      // The value runs to the next quote of the same kind, so the other kind may appear inside it.
      const std::size_t ve = s.find(q, k);
      if (ve == std::string::npos) return error = "open attribute " + an, false;
      if (!check_text(k, ve)) return error = "bad attribute value " + an, false;
      if (el.attributes.count(an)) return error = "attribute " + an + " twice", false;
      el.attributes[an] = s.substr(k, ve - k);
      k = ve + 1;
    }
    // Tested before the push below: an empty stack means that this element has no parent.
    if (open.empty()) ++roots;
    elements.push_back(el);
    if (!self_closing) open.push_back(name);
    i = k;
  }
  if (!open.empty()) return error = "element " + open.back() + " not closed", false;
  if (roots != 1) return error = std::to_string(roots) + " root elements", false;
  return true;
}

// Picks table rows out of a listing by shape alone: a line counts if it has exactly the summed
// width, starts with a blank and holds a number in each field. Widths 6 and 15 select lines of 21
// characters.
std::vector<std::vector<double>> listing_rows(const std::string& listing, const std::vector<int>& widths) {
  std::vector<std::vector<double>> rows;
  int total = 0;  // the carriage control is the first column of the first field
  for (int w : widths) total += w;
  std::stringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (static_cast<int>(line.size()) != total || line[0] != ' ') continue;
    std::vector<double> row;
    std::size_t pos = 0;
    bool ok = true;
    for (int w : widths) {
      const std::string f = line.substr(pos, static_cast<std::size_t>(w));
      pos += static_cast<std::size_t>(w);
      const std::size_t b = f.find_first_not_of(' ');
      if (b == std::string::npos) {
        ok = false;
        break;
      }
      char* end = nullptr;
      const double x = std::strtod(f.c_str() + b, &end);
      // The number must reach the end of its field, so text, asterisks or a trailing blank discard
      // the whole line.
      if (end == f.c_str() + b || *end != '\0') {
        ok = false;
        break;
      }
      row.push_back(x);
    }
    if (ok) rows.push_back(row);
  }
  return rows;
}

}  // namespace korv::test
