// Fitting deck parameters to measured angular distributions: chi^2 of the
// data against the observables computed by the calculation itself (each
// evaluation a run of the deck with the parameters punched into its cards),
// minimised by GSL's Levenberg-Marquardt trust-region solver.
#pragma once

#include <string>
#include <vector>

#include "app/evaluate.hpp"
#include "app/fitfile.hpp"

namespace korv::app {

// The deck, its card marks and the data and parameters: everything a model
// evaluation needs.
struct FitModel {
  std::string deck;
  RunOutcome base;                 // the deck as given
  FitSetup setup;
  std::vector<std::size_t> free;   // indices of the parameters that vary
  int jobs = 1;
  int evaluations = 0;             // runs of the deck so far

  // Checks the setup against the deck's run (parameters on cards, data on
  // result pages, angles inside the computed range); false with a message
  // naming the fit-file line.
  bool prepare(std::string& error);
  // The deck with the values of every parameter (all, fixed ones included)
  // punched; `stored` receives the values as the cards hold them.
  bool deck_with(const std::vector<double>& values, std::string& deck_out, std::vector<double>& stored,
                 std::string& error) const;
  // Model values at every data point (data sets in order), one vector per
  // parameter set; runs the decks `jobs` at a time. A run that fails gives an
  // empty vector and its message in `errors`.
  std::vector<std::vector<double>> predict(const std::vector<std::vector<double>>& values,
                                           std::vector<std::vector<double>>& stored,
                                           std::vector<std::string>& errors);
  // The model curve of a data set on the computed angle grid (angle, value).
  bool curve(const RunOutcome& run, const DataSet& d, std::vector<double>& angle, std::vector<double>& value,
             std::string& error) const;
  std::vector<double> start_values() const;
  std::size_t data_count() const;
};

struct FitResult {
  std::vector<double> values;       // every parameter (fixed ones at their start)
  std::vector<double> errors;       // uncertainties (0 for fixed; inf when undetermined)
  std::vector<bool> poorly_determined;
  std::vector<std::vector<double>> correlation;  // free parameters
  double chi2 = 0;
  int dof = 0;
  int iterations = 0;
  int evaluations = 0;
  bool converged = false;
  std::string status;               // GSL's reason
  std::vector<double> model;        // at the data points
};

// Minimises chi^2 from the start values; progress lines on standard error
// when `progress`.
bool run_fit(FitModel& model, FitResult& result, std::string& error, bool progress = true);

// Gaussian pseudo-data: the model at `truth` plus noise of each point's
// uncertainty, drawn from a generator seeded with `seed`.
bool simulate(FitModel& model, const std::vector<double>& truth, unsigned seed, std::string& error);

std::string fit_report_text(const FitModel& model, const FitResult& result);

// `korv91 --fit FITFILE DECK [--out DIR] [--jobs N] [--simulate SEED]`.
int fit_main(const std::vector<std::string>& args);

}  // namespace korv::app
