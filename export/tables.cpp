// CSV tables, results.json, and the writing of every output asked for.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "export/export.hpp"
#include "export/report.hpp"

namespace fs = std::filesystem;

namespace korv::exporter {

// Shortest decimal text that reads back as the same double, whatever the locale: 0.1 gives "0.1".
// The longest such text is well under 64 characters, so the result of to_chars needs no error
// check.
std::string number_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, a byte from 0x80 up would be negative and print as a sign-extended
    // value with too many hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 || c >= 0x7f) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);  // card text is plain ASCII; anything else kept as code points
      out += u;
    } else out.push_back(ch);
  }
  return out + "\"";
}

// Serves both element text and attribute values. The apostrophe is left as it is, so attributes
// must be delimited by double quotes.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else if (c < 0x20 && ch != '\n' && ch != '\t') out += '?';  // not allowed in XML 1.0
    else out.push_back(ch);
  }
  return out;
}

// Replaces one byte by one byte, so the length and the column positions of the card are kept. Tabs
// and line ends become '?' too.
std::string card_text(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(c >= 0x20 && c < 0x7f ? ch : '?');
  }
  return out;
}

namespace {

// The width is a minimum: 3 gives "c03" and 120 gives "c120".
std::string two_digits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "c%02d", n);
  return b;
}

// Any value other than 1 reads as "final", including 0, so callers must first know that the page
// has a channel.
std::string channel_word(int c) { return c == 1 ? "initial" : "final"; }
std::string term_word(int t) { return t == 1 ? "direct" : "antisymmetrised"; }

// JSON has no NaN or infinity, hence null; the CSV tables keep the words from number_text.
std::string json_number(double x) { return std::isfinite(x) ? number_text(x) : "null"; }

std::string column_label(const ResultColumn& c) { return c.unit.empty() ? c.name : c.name + " [" + c.unit + "]"; }

// CSV field: quoted when it holds a comma or a quote.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string out = "\"";
  // A quote inside a quoted field is doubled: a"b becomes "a""b".
  for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

bool write_text(const fs::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a disk that fills up is noticed here. A failed
  // open also leaves the stream in a failed state and is reported by the same test.
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

// File name without extension, for example "c02-inelastic-direct-J3minus" for calculation 2, term
// 1, J = 3 and parity '-'. A summed page ends in "-sum" and leaves out J and parity. Two pages can
// share a stem; write_all makes them distinct.
std::string page_stem(const ResultPage& p) {
  const std::string c = two_digits(p.calculation);
  switch (p.kind) {
    case PageKind::BoundStates: return c + "-bound-states";
    case PageKind::PhaseShifts: return c + "-phase-shifts-" + channel_word(p.channel);
    case PageKind::Elastic: return c + "-elastic-" + channel_word(p.channel);
    case PageKind::Inelastic:
      return c + "-inelastic-" + term_word(p.term) +
             (p.summed ? std::string("-sum") : "-J" + std::to_string(p.J) + (p.parity == '-' ? "minus" : "plus"));
  }
  return c;
}

std::string page_description(const ResultPage& p) {
  switch (p.kind) {
    case PageKind::BoundStates: return "single-particle bound states";
    case PageKind::PhaseShifts:
      return "elastic partial-wave amplitudes T = (S-1)/(2i) and partial reaction cross sections, " +
             channel_word(p.channel) + " channel";
    case PageKind::Elastic: return "elastic scattering observables, " + channel_word(p.channel) + " channel";
    case PageKind::Inelastic:
      // A summed page with J = 4, parity '+' and term 2 reads "inelastic observables summed over
      // the J transfer (last J = 4+), antisymmetrised amplitude".
      return std::string(p.summed ? "inelastic observables summed over the J transfer (last J = " : "inelastic observables, J = ") +
             std::to_string(p.J) + p.parity + (p.summed ? ")" : "") + ", " + term_word(p.term) +
             (p.term == 1 ? " term" : " amplitude");
  }
  return "";
}

// The '#' lines carry the provenance, the column units and the scalars, so that a table can be
// understood apart from results.json. One row of labels and then the data follow.
std::string page_csv(const ResultPage& p, const RunInfo& info) {
  std::string s;
  s += "# program: " + info.program + "\n";
  s += "# version: " + info.version + "\n";
  s += "# deck: " + info.deck_name + "\n";
  s += "# deck sha256: " + info.deck_sha256 + "\n";
  s += "# calculation: " + std::to_string(p.calculation) + "\n";
  s += "# title: " + p.title + "\n";
  s += "# table: " + page_description(p) + "\n";
  for (std::size_t k = 0; k < p.columns.size(); ++k)
    s += "# column " + std::to_string(k + 1) + ": " + p.columns[k].name +
         (p.columns[k].unit.empty() ? std::string(" (a pure number)") : " (" + p.columns[k].unit + ")") + "\n";
  for (const auto& sc : p.scalars)
    s += "# " + sc.name + (sc.unit.empty() ? "" : " [" + sc.unit + "]") + ": " + number_text(sc.value) + "\n";
  for (std::size_t k = 0; k < p.columns.size(); ++k) s += (k ? "," : "") + csv_field(column_label(p.columns[k]));
  s += "\n";
  for (const auto& row : p.rows) {
    // Each row is written at its own length, without comparing it with the number of columns; the
    // code that fills the page must keep them equal.
    for (std::size_t k = 0; k < row.size(); ++k) s += (k ? "," : "") + number_text(row[k]);
    s += "\n";
  }
  return s;
}

bool prepare_directories(const std::string& tables, const std::string& plots, const std::string& report,
                         std::string& error) {
  for (const std::string* d : {&tables, &plots, &report}) {
    // An empty name means that this output is not wanted.
    if (d->empty()) continue;
    std::error_code ec;
    fs::create_directories(*d, ec);
    // An existing directory is no error, so the return value of create_directories is not used.
    // The second test makes sure that the name really is a directory.
    if (ec || !fs::is_directory(*d)) {
      error = "cannot create the directory " + *d + (ec ? ": " + ec.message() : std::string());
      return false;
    }
  }
  return true;
}

// Writes plots, then the report, then the tables, and stops at the first failure, leaving the
// files already written. The directories must exist beforehand, since write_text does not create
// them.
bool write_all(const std::vector<ResultPage>& pages, const RunInfo& info, const std::string& tables,
               const std::string& plots, const std::string& report, std::string& error) {
  // Unique stems (a page kind printed twice in one calculation gets -2, -3...).
  std::vector<std::string> stems;
  std::map<std::string, int> seen;
  for (const auto& p : pages) {
    std::string stem = page_stem(p);
    // Counted under the bare stem, so three equal pages give x, x-2 and x-3. stems stays parallel
    // to pages: entry i names page i.
    const int n = ++seen[stem];
    if (n > 1) stem += "-" + std::to_string(n);
    stems.push_back(stem);
  }
  const std::vector<Figure> figures = figures_of(pages);

  std::vector<std::string> plot_files;
  if (!plots.empty()) {
    for (const auto& f : figures) {
      const fs::path path = fs::path(plots) / (f.stem + ".svg");
      if (!write_text(path, figure_svg(f), error)) return false;
      plot_files.push_back(path.string());
    }
  }
  std::vector<std::string> report_files;
  if (!report.empty() && !write_report(pages, stems, figures, info, report, report_files, error)) return false;

  // results.json lives in the tables directory, so without one there is no index of the plots and
  // report either.
  if (tables.empty()) return true;
  std::string json = "{\n";
  json += "  \"program\": " + json_string(info.program) + ",\n";
  json += "  \"version\": " + json_string(info.version) + ",\n";
  json += "  \"deck\": " + json_string(info.deck_name) + ",\n";
  json += "  \"deck_sha256\": " + json_string(info.deck_sha256) + ",\n";
  json += "  \"exit_status\": " + std::to_string(info.status) + ",\n";
  json += "  \"listing\": " + (info.listing.empty() ? std::string("null") : json_string(info.listing)) + ",\n";
  json += "  \"tables\": [";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const ResultPage& p = pages[i];
    const std::string file = stems[i] + ".csv";
    if (!write_text(fs::path(tables) / file, page_csv(p, info), error)) return false;
    // Indexed by the numeric value of PageKind, so the order here must follow that of the
    // enumeration, and a new kind needs its entry.
    static const char* kinds[] = {"bound states", "phase shifts", "elastic", "inelastic"};
    // The comma goes before every entry but the first, because JSON allows none after the last.
    json += i ? ",\n    {" : "\n    {";
    json += "\"file\": " + json_string(file);
    json += ", \"kind\": " + json_string(kinds[static_cast<int>(p.kind)]);
    json += ", \"calculation\": " + std::to_string(p.calculation);
    json += ", \"title\": " + json_string(p.title);
    json += ", \"table\": " + json_string(page_description(p));
    // Keys that do not apply are left out instead of being written as null: channel 0 here, and
    // sum group 0 below.
    if (p.channel != 0) json += ", \"channel\": " + json_string(channel_word(p.channel));
    if (p.kind == PageKind::Inelastic) {
      json += ", \"term\": " + json_string(term_word(p.term));
      json += ", \"J\": " + std::to_string(p.J) + ", \"parity\": " + json_string(std::string(1, p.parity));
      json += ", \"summed_over_J\": " + std::string(p.summed ? "true" : "false");
      if (p.sum_group != 0) json += ", \"sum\": " + std::to_string(p.sum_group);
    }
    json += ",\n     \"columns\": [";
    for (std::size_t k = 0; k < p.columns.size(); ++k)
      json += (k ? ", " : "") + std::string("{\"name\": ") + json_string(p.columns[k].name) +
              ", \"unit\": " + json_string(p.columns[k].unit) + "}";
    json += "], \"rows\": " + std::to_string(p.rows.size());
    // Scalars are keyed by name, so names must be distinct within a page for a reader to see them
    // all.
    json += ",\n     \"scalars\": {";
    for (std::size_t k = 0; k < p.scalars.size(); ++k)
      json += (k ? ", " : "") + json_string(p.scalars[k].name) + ": {\"value\": " + json_number(p.scalars[k].value) +
              ", \"unit\": " + json_string(p.scalars[k].unit) + "}";
    json += "}}";
  }
  json += pages.empty() ? "],\n" : "\n  ],\n";
  // Appends one array of file names; last drops the comma after the final member of the object.
  auto list = [&](const char* name, const std::vector<std::string>& files, bool last) {
    json += std::string("  \"") + name + "\": [";
    for (std::size_t k = 0; k < files.size(); ++k) {
      std::error_code ec;
      // Paths are given relative to results.json so that the output tree can be moved as a whole:
      // with tables in out/tables, out/plots/a.svg becomes ../plots/a.svg. If that fails, the path
      // is listed as it was given.
      const fs::path rel = fs::relative(fs::absolute(files[k]), fs::absolute(tables), ec);
      json += (k ? ", " : "") + json_string(ec ? files[k] : rel.generic_string());
    }
    json += last ? "]\n" : "],\n";
  };
  list("plots", plot_files, false);
  list("report", report_files, true);
  json += "}\n";
  // Written last, so it is reached only when every file it lists has been written.
  return write_text(fs::path(tables) / "results.json", json, error);
}

}  // namespace korv::exporter
