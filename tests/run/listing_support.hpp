// Running the korv91 program on a deck, for listing tests and robustness tests.
#pragma once

#include <string>

namespace korv {

struct DeckRun {
  std::string listing;  // standard output
  std::string errors;   // standard error
  int status = -1;      // exit status; 128+signal when killed by a signal
};

// Path of the korv91 program (environment variable KORV91, else the build tree).
std::string korv91_path();
DeckRun run_korv91_file(const std::string& deck_path, int timeout_seconds = 120);
DeckRun run_korv91_text(const std::string& deck_text, int timeout_seconds = 120);

std::string read_file(const std::string& path);
// Replaces the timing lines by a fixed text.
std::string mask_timing(const std::string& listing);

}  // namespace korv
