// The convergence report: every calculation of a deck run as given and again
// with one numerical setting refined at a time, and the largest change of
// every observable of every result page.
#pragma once

#include <string>
#include <vector>

#include "app/evaluate.hpp"

namespace korv::app {

// One numerical setting refined.
struct Refinement {
  std::string name;    // "H/2", "RMAX*5/4", "JMAX+10", "JMX+4"
  std::string advice;  // what to change when it matters, e.g. "decrease H (step)"
  bool applicable = true;
  std::string why_not;  // when not applicable
  std::string deck;     // the refined deck
  std::string error;    // a card that could not be rewritten
};

// Largest change of one observable caused by one refinement.
struct Change {
  bool available = false;  // the refined run gave this observable
  std::string status;      // empty, or why there is no number ("work array too small", ...)
  double value = 0;        // relative for cross sections, absolute for spin observables
  double angle = -1;       // degrees; -1 for a scalar
};

struct ObservableReport {
  int calculation = 0;
  std::string page;        // e.g. "elastic, initial channel", "inelastic J=3-, antisymmetrised"
  std::string observable;  // column or scalar name
  bool relative = true;
  std::vector<Change> changes;  // one per refinement
  bool converged = true;
  std::vector<std::string> settings;  // refinements whose change reaches the tolerance
  std::vector<std::string> unchecked; // applicable refinements that gave no number
};

struct ConvergenceReport {
  std::vector<Refinement> refinements;
  std::vector<ObservableReport> observables;
  std::vector<std::string> notes;  // refinements that could not run, with the reason
  bool converged = true;
};

inline constexpr double kConvergenceTolerance = 1e-3;

// The refined decks of a deck, from the card marks of its run as given.
std::vector<Refinement> refinements_of(const std::string& deck, const RunOutcome& base);

// Compares the pages of the run as given with those of the refined runs.
ConvergenceReport compare_runs(const RunOutcome& base, std::vector<Refinement> refinements,
                               const std::vector<RunOutcome>& refined);

// Whole study: base run, refined runs (`jobs` at a time) and their comparison.
// Returns false (with `error`) when the deck as given does not run to its end.
bool convergence_study(const std::string& deck, int jobs, ConvergenceReport& report, std::string& error,
                       RunOutcome* base_out = nullptr);

std::string report_text(const ConvergenceReport& report);
std::string report_json(const ConvergenceReport& report, const std::string& deck_name);

// `korv91 --convergence DECK [--tables DIR] [--jobs N]`.
int convergence_main(const std::vector<std::string>& args);

}  // namespace korv::app
