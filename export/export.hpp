// Writers of the recorded results: CSV tables with results.json, SVG plots and
// an HTML report. They read the pages of the recorder of results and nothing
// else of the calculation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/recorder.hpp"

namespace korv::exporter {

struct RunInfo {
  std::string program = "korv91";
  std::string version;       // "korv91 1.0.0 (source revision ...)"
  std::string deck_name;     // the path given, or "(standard input)"
  std::string deck_sha256;   // of the deck's bytes
  std::string listing;       // the listing file, empty for standard output
  int status = 0;            // exit status of the job
};

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// File stem of a page ("c01-elastic-initial"), what the table is in words,
// and the same for the figures.
std::string page_stem(const ResultPage& page);
std::string page_description(const ResultPage& page);

// One figure: the pages drawn together (direct and antisymmetrised of one
// calculation, or the J of a sum with the summed result).
struct Figure {
  std::string stem;          // file stem
  std::string title;         // the title card
  std::string subtitle;      // what the figure shows
  int calculation = 0;       // the calculation under which a report shows it
  std::vector<const ResultPage*> pages;
};
std::vector<Figure> figures_of(const std::vector<ResultPage>& pages);
std::string figure_svg(const Figure& figure);

// CSV text of a page, with its # metadata lines.
std::string page_csv(const ResultPage& page, const RunInfo& info);

// Creates the directories that are named (empty names are skipped).
bool prepare_directories(const std::string& tables, const std::string& plots, const std::string& report,
                         std::string& error);
// Writes every output asked for; false with a message when a file cannot be written.
bool write_all(const std::vector<ResultPage>& pages, const RunInfo& info, const std::string& tables,
               const std::string& plots, const std::string& report, std::string& error);

// Text helpers shared by the writers.
std::string number_text(double x);      // shortest text that reads back as the same double
std::string json_string(std::string_view s);
std::string xml_escape(std::string_view s);  // UTF-8 text passes unchanged
std::string card_text(std::string_view s);   // text from a card: bytes outside printable ASCII become '?'

}  // namespace korv::exporter
