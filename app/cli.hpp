// The command line of korv91: options, the run of one deck, batches of decks
// and the self-test. The calculation itself is reached through the run driver
// and the recorder of results only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korv::app {

// Exit statuses of the command line itself, beside those of the job
// (0 normal end, 1 detected failure, 2 unreadable input or file error).
inline constexpr int kUsageError = 64;  // an unknown option or a missing value

struct CommandLine {
  bool help = false, version = false, selftest = false;
  std::string deck;               // empty: standard input
  std::string listing;            // -o FILE; empty: standard output
  std::map<int, std::string> units;  // --unit N=FILE
  std::string tables, plots, report;  // export directories
  std::string batch;              // --batch LIST
  std::string out = "korv91-batch";  // --out DIR for batches
  int jobs = 1;                   // --jobs N
  int task_id = 0;                // --task-id K (1-based; 0: every deck)
  std::string examples;           // --examples DIR for the self-test (default: the source tree's)
  int threads = 0;                // --threads N (0: KORV_THREADS, else the number of processors)
  bool baseline_vectors = false;  // --baseline-vectors
};

// Parses argv; on an error writes one line on standard error and returns false
// with the status to end with.
bool parse_command_line(int argc, char** argv, CommandLine& cl, int& status);

// The whole program: parses the arguments and runs. Returns the exit status
// when it returns (help, version, batch, self-test, usage errors); a deck run
// ends the process through the job's stop with the job's status.
int korv91_main(int argc, char** argv);

// The text of --help.
std::string help_text();
std::string version_text(const char* program);

}  // namespace korv::app
