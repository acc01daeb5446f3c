// Many runs of korv91: a batch of decks in parallel processes, one deck of a
// list for a job array, and the self-test of the shipped examples. Each deck
// runs as a process of its own (the same program), so that its stop, its
// unit files and its state never touch another deck's.
#pragma once

#include <string>
#include <vector>

#include "app/cli.hpp"

namespace korv::app {

struct ProcessResult {
  int status = -1;       // exit status; 128 + signal when killed
  double seconds = 0;    // wall-clock time
};

// Runs this program with the given arguments in the directory dir, standard
// input from /dev/null, standard output and error to the named files.
ProcessResult run_self(const std::vector<std::string>& args, const std::string& dir, const std::string& out_file,
                       const std::string& err_file);

// One deck run as a process of this program in the directory dir (created if
// needed): listing in dir/listing.lst, tables (with results.json) in
// dir/tables, then the extra arguments (--plots plots, --unit 8=FILE, ...).
// The way for a driver of many runs (scans, convergence studies, fits) to run
// a deck and read its results back from dir/tables/results.json.
ProcessResult run_deck(const std::string& deck, const std::string& dir, const std::vector<std::string>& extra = {});

int run_batch(const CommandLine& cl);
int run_selftest(const CommandLine& cl);

// The listing with its timing lines replaced by a fixed text.
std::string mask_timing(const std::string& listing);

}  // namespace korv::app
