// Running decks as independent calculations. Every stop of the calculation
// ends its process (cards::stop_job), so each run is a child process of its
// own, forked from this one: it reads the deck from memory, writes its listing
// and its unit files in a directory of its own, and hands its recorded results
// and card marks back through a file written when it exits. Runs are started
// several at a time; the outcome of each depends only on its deck.
#pragma once

#include <string>
#include <vector>

#include "cards/marks.hpp"
#include "results/recorder.hpp"

namespace korv::app {

struct RunOutcome {
  int status = -1;                 // exit status of the calculation (0 FIN, 1 detected failure, 2 input failure)
  bool not_enough_place = false;   // the listing reports a work array too small
  std::vector<ResultPage> pages;   // the recorded result pages
  cards::CardMarks marks;          // where the deck's cards stand
  std::string listing;             // the listing
  std::string diagnostic;          // what the run wrote on standard error
  // Last message lines of the listing (for reports of failed runs).
  std::string last_lines(int n) const;
};

// Runs the decks, at most `jobs` at a time; outcomes in the order of the decks.
// It waits for its own runs only, never for other children of the process.
std::vector<RunOutcome> evaluate_decks(const std::vector<std::string>& decks, int jobs, bool keep_listing = false);
RunOutcome evaluate_deck(const std::string& deck, bool keep_listing = false);

// Default number of simultaneous runs: the processors available (at least 1).
int default_jobs();

}  // namespace korv::app
