// index.html: per calculation its title, the main scalars, the figures inline
// and the tables with links to their CSV files. Everything is in the one file
// or beside it: the page opens from disk with no network.
#include "export/report.hpp"

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace korv::exporter {

namespace {

// Seven significant digits, with an exponent where %g chooses one: 1234567.8 is shown as 1234568.
std::string scalar_cell(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

// Gives table rows the same seven digits as scalar_cell gives the scalars, in a separate function
// so that either can change alone.
std::string cell(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

const char* kStyle =
    "body{font-family:Helvetica,Arial,sans-serif;margin:24px;color:#222;max-width:1100px}"
    "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #aaa;padding-bottom:4px;margin-top:36px}"
    "table{border-collapse:collapse;font-size:12px;margin:6px 0}td,th{border:1px solid #ccc;padding:2px 6px;"
    "text-align:right}th{background:#f0f0f0}td.name{text-align:left}.figure{margin:12px 0}"
    "details{margin:6px 0}summary{cursor:pointer}.meta{font-size:12px;color:#555}#check{font-size:11px;color:#777}";

// Marks the page as checked when every figure holds its curves; a script error
// leaves the mark out.
const char* kScript =
    "<script>\n"
    "(function(){\n"
    "  var figs=document.querySelectorAll('div.figure');\n"
    "  var bad=0;\n"
    "  for(var i=0;i<figs.length;i++){if(figs[i].querySelectorAll('svg path.curve').length===0)bad++;}\n"
    "  var p=document.getElementById('check');\n"
    "  p.textContent=(bad===0?'report check: ok, ':'report check: MISSING PLOTS, ')+figs.length+' figures';\n"
    "  document.documentElement.setAttribute('data-report-check',bad===0?'ok':'missing');\n"
    "})();\n"
    "</script>\n";

}  // namespace

// Builds the whole HTML text in memory while writing the CSV files, and writes index.html last.
// stems must run parallel to pages, since stems[i] names the file of pages[i]. Each path is
// appended to files once its file is written; on failure the function returns false with error
// set, and files written earlier stay on disk and in the list.
bool write_report(const std::vector<ResultPage>& pages, const std::vector<std::string>& stems,
                  const std::vector<Figure>& figures, const RunInfo& info, const std::string& dir,
                  std::vector<std::string>& files, std::string& error) {
  const fs::path tables = fs::path(dir) / "tables";
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing; a directory that already
  // exists is not an error.
  fs::create_directories(tables, ec);
  if (ec) {
    error = "cannot create " + tables.string();
    return false;
  }
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>korv91: " +
                  xml_escape(info.deck_name) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<h1>korv91 results: " + xml_escape(info.deck_name) + "</h1>\n";
  h += "<p class=\"meta\">" + xml_escape(info.version) + "<br>deck SHA-256 " + info.deck_sha256 +
       "<br>exit status " + std::to_string(info.status) +
       (info.status == 0 ? " (normal end)" : info.status == 1 ? " (the program detected an error: see the listing)"
                                                              : " (unreadable input or file error)") +
       "</p>\n";
  // The set puts the sections in ascending order without duplicates, and a calculation known only
  // from a figure still gets one.
  std::set<int> calcs;
  for (const auto& p : pages) calcs.insert(p.calculation);
  for (const auto& f : figures) calcs.insert(f.calculation);
  for (int c : calcs) {
    std::string title;
    // There is no break, so the last page of the calculation supplies the title.
    for (const auto& p : pages)
      if (p.calculation == c) title = card_text(p.title);
    h += "<section class=\"calculation\" id=\"calc" + std::to_string(c) + "\">\n";
    h += "<h2>Calculation " + std::to_string(c) + ": " + xml_escape(title) + "</h2>\n";
    // Main scalars of the elastic and inelastic pages.
    std::string rows;
    // Rows are gathered first so that the table and its heading can be left out when no listed
    // scalar occurs.
    for (const auto& p : pages) {
      if (p.calculation != c || (p.kind != PageKind::Elastic && p.kind != PageKind::Inelastic)) continue;
      for (const auto& s : p.scalars) {
        if (s.name != "sigma_R" && s.name != "integrated sigma" && s.name != "ECM" && s.name != "k" && s.name != "eta")
          continue;
        rows += "<tr><td class=\"name\">" + xml_escape(page_description(p)) + "</td><td class=\"name\">" +
                xml_escape(s.name) + "</td><td>" + scalar_cell(s.value) + "</td><td class=\"name\">" +
                xml_escape(s.unit) + "</td></tr>\n";
      }
    }
    if (!rows.empty())
      h += "<table class=\"scalars\"><tr><th>page</th><th>quantity</th><th>value</th><th>unit</th></tr>\n" + rows +
           "</table>\n";
    for (const auto& f : figures) {
      if (f.calculation != c) continue;
      // The figure is markup and goes in unescaped, inline, which also lets the script at the end
      // find its curve paths.
      std::string svg = figure_svg(f);
      h += "<div class=\"figure\" id=\"" + f.stem + "\">\n" + svg + "</div>\n";
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const ResultPage& p = pages[i];
      if (p.calculation != c) continue;
      const std::string file = stems[i] + ".csv";
      // Binary mode keeps line ends as page_csv made them on every platform.
      std::ofstream out(tables / file, std::ios::binary);
      out << page_csv(p, info);
      // Closing before the test flushes the buffer, so a late write error is caught as well as a
      // failed open.
      out.close();
      if (!out) {
        error = "cannot write " + (tables / file).string();
        return false;
      }
      files.push_back((tables / file).string());
      // The link is relative to index.html, so the report directory can be moved as a whole.
      h += "<details><summary>" + xml_escape(page_description(p)) + " (" + std::to_string(p.rows.size()) +
           " rows) &mdash; <a href=\"tables/" + file + "\" download>" + file + "</a></summary>\n<table><tr>";
      for (const auto& col : p.columns)
        h += "<th>" + xml_escape(col.name) + (col.unit.empty() ? "" : " (" + xml_escape(col.unit) + ")") + "</th>";
      h += "</tr>\n";
      for (const auto& r : p.rows) {
        h += "<tr>";
        for (double v : r) h += "<td>" + cell(v) + "</td>";
        h += "</tr>\n";
      }
      h += "</table></details>\n";
    }
    h += "</section>\n";
  }
  h += "<p id=\"check\"></p>\n";
  // The script runs as soon as it is parsed, so it has to follow the figures and the check
  // paragraph it looks up.
  h += kScript;
  h += "</body>\n</html>\n";
  const fs::path index = fs::path(dir) / "index.html";
  // Reached only when the CSV files have been written, so a failure there leaves no new index
  // linking to a missing table.
  std::ofstream out(index, std::ios::binary);
  out << h;
  out.close();
  if (!out) {
    error = "cannot write " + index.string();
    return false;
  }
  files.push_back(index.string());
  return true;
}

}  // namespace korv::exporter
