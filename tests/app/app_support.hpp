// Running korv91 with options, and small readers of what it writes: CSV
// tables, a JSON parser, an XML well-formedness check, the rows of the listing.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korv::test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string korv91();
// A fresh empty directory under the temporary directory.
fs::path fresh_dir(const std::string& tag);
// Runs korv91 in dir with the arguments (already quoted for the shell) and the
// standard input from the file `input` (empty: /dev/null).
RunResult run(const fs::path& dir, const std::string& args, const std::string& input = "");
std::string slurp(const fs::path& p);
std::string mask_timing(const std::string& listing);
// Every shipped deck: the examples and the listing-test decks.
std::vector<fs::path> shipped_decks();
std::vector<fs::path> example_decks();

struct Csv {
  std::vector<std::string> meta;    // the # lines
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};
Csv read_csv(const fs::path& p);

// JSON value (null, bool, number, string, array, object).
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  const Json& operator[](const std::string& k) const;
};
// Parses the text; false (and a message) when it is not valid JSON.
bool parse_json(const std::string& text, Json& out, std::string& error);

// Checks that the text is well-formed XML (one root element, balanced tags,
// quoted attributes, known entities); lists the elements with their attributes.
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
};
bool parse_xml(const std::string& text, std::vector<XmlElement>& elements, std::string& error);

// Fixed-column rows of the listing: a record (carriage control in column 1,
// blank) whose fields are, in order, of the widths given, each a number.
std::vector<std::vector<double>> listing_rows(const std::string& listing, const std::vector<int>& widths);

}  // namespace korv::test
