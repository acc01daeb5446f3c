/*
 * Parses the text of a fit file into a FitSetup, one line at a time: the line is cut at '#', split
 * on blanks and taken as a data or a param line. A data line resolves its CSV path and loads the
 * points at once through read_data_csv. A param line goes through place(), which turns section and
 * name into a card mark, part and item. Parsing stops at the first error with a message that
 * starts with the file name, and the setup then still holds what was read before it.
 */
#include "app/fitfile.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace korv::app {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// The text must be used up to its last character, so "1.5x" fails. strtod also accepts "inf" and
// "nan", which the isfinite test turns away. v is overwritten even when the result is false.
bool number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old value would make a good
  // number fail.
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && errno == 0 && std::isfinite(v);
}

// Works through number(), so "4.0" and "1e2" are accepted as 4 and 100 while "4.5" is not. The
// limit of 1e6 keeps the cast inside the range of int; v keeps its old value on failure.
bool integer(const std::string& s, int& v) {
  double x = 0;
  if (!number(s, x) || x != std::floor(x) || std::fabs(x) > 1e6) return false;
  v = static_cast<int>(x);
  return true;
}

// The '\r' is stripped as well because the files are opened in binary mode and CRLF line ends
// reach this point. A string of blanks gives "".
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Optical-model parameters of sections 4 and 5 by name: index of VAL.
const std::map<std::string, int>& val_names() {
  // The lookup is case-sensitive, and has to be: "a" is index 4 and "A" is index 17.
  static const std::map<std::string, int> names = {
      {"rc", 1},   {"V", 2},     {"r", 3},     {"a", 4},     {"W", 5},     {"rw", 6},
      {"aw", 7},   {"WD", 8},    {"rd", 9},    {"ad", 10},   {"Vso", 11},  {"rso", 12},
      {"aso", 13}, {"Wso", 14},  {"rwso", 15}, {"awso", 16}, {"A", 17},    {"Ap", 18},
      {"ZZ", 19},  {"E", 20},    {"nonlocal", 21}};
  return names;
}

// Places a parameter on its card: false when the name is not a parameter of its section.
bool place(FitParameter& p) {
  const std::string sec = " " + std::to_string(p.section);
  int index = 0;
  if (p.section == 4 || p.section == 5) {
    auto it = val_names().find(p.name);
    if (it != val_names().end()) {
      index = it->second;
    } else if (p.name.rfind("VAL(", 0) == 0 && p.name.back() == ')') {
      // For "VAL(12)", of 7 characters, substr(4, 2) gives "12". "VAL()" gives an empty string,
      // which number() refuses.
      if (!integer(p.name.substr(4, p.name.size() - 5), index) || index < 1 || index > 21) return false;
    } else {
      return false;
    }
    // The 21 values are spread over three marks: index 1 alone, 2 to 16 three to a card, and 17 to
    // 21 on one card. part counts from 1 and item from 0.
    if (index == 1) {
      p.mark = "VAL(1)" + sec, p.part = 1, p.item = 0;
    } else if (index <= 16) {
      // WD has index 8: part (8 - 2) / 3 + 1 = 3 and item 6 % 3 = 0, the first item of the third
      // card. awso, index 16, gives part 5, item 2.
      p.mark = "VAL(2)" + sec, p.part = (index - 2) / 3 + 1, p.item = (index - 2) % 3;
    } else {
      p.mark = "VAL(17)" + sec, p.part = 1, p.item = index - 17;
    }
    return true;
  }
  if (p.section == 6) {
    int n = 0, k = 0;
    if (p.name.rfind("FF", 0) == 0) {
      // "FF2.3" splits at the dot into n = 2 and k = 3, giving mark "FF 6 2" and item 2. A second
      // dot makes integer() fail on the rest.
      const auto dot = p.name.find('.');
      if (dot == std::string::npos || !integer(p.name.substr(2, dot - 2), n) ||
          !integer(p.name.substr(dot + 1), k) || n < 1 || k < 1 || k > 7)
        return false;
      p.mark = "FF 6 " + std::to_string(n), p.part = 1, p.item = k - 1;
      return true;
    }
    if (p.name.rfind("STRENGTH", 0) == 0) {
      if (!integer(p.name.substr(8), n) || n < 1) return false;
      p.mark = "STRENGTH 6 " + std::to_string(n), p.part = 1, p.item = 0;
      return true;
    }
  }
  return false;
}

bool observable_of(const std::string& s, Observable& o) {
  static const std::map<std::string, Observable> names = {
      {"sigma", Observable::ElasticSigma},          {"ratio", Observable::ElasticRatio},
      {"P", Observable::ElasticP},                  {"inelastic-sigma", Observable::InelasticSigma},
      {"inelastic-A", Observable::InelasticA}};
  auto it = names.find(s);
  if (it == names.end()) return false;
  o = it->second;
  return true;
}

}  // namespace

// Returns the same words that observable_of accepts, so a new observable has to be entered in both
// places.
const char* observable_name(Observable o) {
  switch (o) {
    case Observable::ElasticSigma: return "sigma";
    case Observable::ElasticRatio: return "ratio";
    case Observable::ElasticP: return "P";
    case Observable::InelasticSigma: return "inelastic-sigma";
    case Observable::InelasticA: return "inelastic-A";
  }
  return "?";
}

bool is_cross_section(Observable o) {
  return o == Observable::ElasticSigma || o == Observable::ElasticRatio || o == Observable::InelasticSigma;
}

// Points are appended to set.points, and the check for no data looks at that vector, so the caller
// passes a set without points. Skipped lines are counted too, which keeps the reported line
// numbers true to the file.
bool read_data_csv(const std::string& text, const std::string& name, DataSet& set, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++n;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(t);
    std::string c;
    while (std::getline(ss, c, ',')) cols.push_back(trim(c));
    const std::string where = name + ":" + std::to_string(n) + ": ";
    DataPoint p;
    p.line = n;
    const bool a = cols.size() > 0 && number(cols[0], p.angle);
    // Just the first line that is neither blank nor a comment may be a header; a later line
    // without a numeric angle is an error.
    if (first && !a) {  // a header line of column names
      first = false;
      continue;
    }
    first = false;
    if (cols.size() < 3) {
      error = where + "missing column: expected angle (deg), value, uncertainty";
      return false;
    }
    if (!a || !number(cols[1], p.value) || !number(cols[2], p.error)) {
      error = where + "not a number";
      return false;
    }
    // chi^2 divides by the uncertainty, so zero cannot be accepted.
    if (!(p.error > 0)) {
      error = where + (p.error < 0 ? "negative uncertainty" : "zero uncertainty");
      return false;
    }
    if (p.angle < 0 || p.angle > 180) {
      error = where + "angle outside 0..180 degrees";
      return false;
    }
    set.points.push_back(p);
  }
  if (set.points.empty()) {
    error = name + ": no data";
    return false;
  }
  return true;
}

bool parse_fit_text(const std::string& text, const std::string& name, const std::string& dir, FitSetup& setup,
                    std::string& error) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    // The cut comes before the split, so a comment may follow the values on a line. It also means
    // that a file name can contain neither '#' nor blanks.
    const auto hash = line.find('#');
    const auto w = words(hash == std::string::npos ? line : line.substr(0, hash));
    if (w.empty()) continue;
    const std::string where = name + ":" + std::to_string(n) + ": ";
    auto fail = [&](const std::string& msg) {
      error = where + msg;
      return false;
    };
    if (w[0] == "data") {
      DataSet d;
      d.line = n;
      if (w.size() < 2 || !observable_of(w[1], d.observable))
        return fail("unknown observable " + (w.size() < 2 ? std::string("(none)") : w[1]) +
                    " (sigma, ratio, P, inelastic-sigma, inelastic-A)");
      d.name = w[1];
      // Keywords and values come in pairs from the third word on. When a keyword is repeated, the
      // later value replaces the earlier one, except that "term summed" stays set.
      for (std::size_t k = 2; k < w.size(); k += 2) {
        if (k + 1 >= w.size()) return fail("no value after " + w[k]);
        const std::string& key = w[k];
        const std::string& v = w[k + 1];
        if (key == "calc") {
          if (!integer(v, d.calculation) || d.calculation < 1) return fail("bad calculation number " + v);
        } else if (key == "channel") {
          if (!integer(v, d.channel) || d.channel < 1 || d.channel > 2) return fail("channel must be 1 or 2");
        } else if (key == "term") {
          if (v == "direct") d.term = 1;
          else if (v == "antisymmetrised") d.term = 2;
          else if (v == "summed") d.summed = true;
          else return fail("term must be direct, antisymmetrised or summed");
        } else if (key == "J") {
          if (!integer(v, d.J) || d.J < 0) return fail("bad J " + v);
        } else if (key == "file") {
          d.file = v;
        } else {
          return fail("unknown keyword " + key);
        }
      }
      if (d.file.empty()) return fail("missing file");
      // Relative names are taken from the directory of the fit file, not from the working
      // directory.
      d.path = std::filesystem::path(d.file).is_absolute() ? d.file : (std::filesystem::path(dir) / d.file).string();
      std::ifstream f(d.path, std::ios::binary);
      if (!f) return fail("cannot read the data file " + d.path);
      std::ostringstream s;
      s << f.rdbuf();
      if (!read_data_csv(s.str(), d.file, d, error)) {
        // The position in the fit file is put before the CSV position, as in "ca.fit:3: ca.csv:7:
        // zero uncertainty".
        error = where + error;
        return false;
      }
      setup.data.push_back(std::move(d));
    } else if (w[0] == "param") {
      FitParameter p;
      p.line = n;
      if (w.size() < 2) return fail("missing parameter name");
      p.name = w[1];
      // The step is one word here because "fixed" has no value; the other keywords move k over the
      // values they use.
      for (std::size_t k = 2; k < w.size(); ++k) {
        const std::string& key = w[k];
        if (key == "fixed") {
          p.fixed = true;
          continue;
        }
        if (k + 1 >= w.size()) return fail("no value after " + key);
        if (key == "section") {
          if (!integer(w[++k], p.section)) return fail("bad section " + w[k]);
        } else if (key == "calc") {
          if (!integer(w[++k], p.calculation) || p.calculation < 1) return fail("bad calculation " + w[k]);
        } else if (key == "start") {
          if (!number(w[++k], p.start)) return fail("bad start value " + w[k]);
          p.has_start = true;
        } else if (key == "bounds") {
          if (k + 2 >= w.size() || !number(w[k + 1], p.lower) || !number(w[k + 2], p.upper))
            return fail("bounds need two numbers");
          if (!(p.lower < p.upper)) return fail("lower bound not below upper bound");
          p.bounded = true;
          k += 2;
        } else {
          return fail("unknown keyword " + key);
        }
      }
      // Placing waits until the whole line is read, since "section" may stand anywhere after the
      // name.
      if (!place(p)) return fail("no parameter " + p.name + " in section " + std::to_string(p.section));
      // The start must lie strictly between the bounds: start 15 with bounds 0 15 is refused.
      if (p.has_start && p.bounded && (p.start <= p.lower || p.start >= p.upper))
        return fail("start value not strictly inside the bounds");
      for (const auto& q : setup.parameters)
        if (q.mark == p.mark && q.part == p.part && q.item == p.item && q.calculation == p.calculation)
          return fail("parameter " + p.name + " named twice (line " + std::to_string(q.line) + ")");
      setup.parameters.push_back(p);
    } else {
      return fail("unknown line " + w[0] + " (data or param)");
    }
  }
  if (setup.data.empty()) {
    error = name + ": no data line";
    return false;
  }
  if (setup.parameters.empty()) {
    error = name + ": no param line";
    return false;
  }
  return true;
}

bool read_fit_file(const std::string& path, FitSetup& setup, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the fit file " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  setup.source = path;
  const auto dir = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent path, which becomes "." for the current directory.
  return parse_fit_text(s.str(), path, dir.empty() ? "." : dir.string(), setup, error);
}

}  // namespace korv::app
