/*
 * Runs the korv91 program through the shell and hands its output and exit status back to the
 * tests. A deck given as text is first written to a temporary file and then takes the same path as
 * a deck file. The listing comes back unmasked, so callers that compare listings apply mask_timing
 * themselves.
 */
#include "run/listing_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korv {

std::string korv91_path() {
  if (const char* p = std::getenv("KORV91")) return p;
  return std::string(KORV_BINARY_DIR) + "/korv91";
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

DeckRun run_korv91_file(const std::string& deck_path, int timeout_seconds) {
  static std::atomic<int> counter{0};
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("korv91-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                               .string();
  // Each run works in a directory of its own: a deck may write the potential
  // file (fort.8) in the working directory, and runs go on in parallel.
  const std::string workdir = base + ".d";
  std::filesystem::create_directories(workdir);
  // The redirections take effect after the cd, so a relative deck path would be looked up in
  // workdir.
  const std::string cmd = "cd '" + workdir + "' && timeout -s KILL " + std::to_string(timeout_seconds) + " '" +
                          korv91_path() + "' < '" + deck_path + "' > '" + base + ".out' 2> '" + base + ".err'";
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove_all(workdir);
  DeckRun run;
  run.listing = read_file(base + ".out");
  run.errors = read_file(base + ".err");
  // A run killed at the time limit gives 128 + 9 = 137, whether the shell reports it or dies
  // itself.
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return run;
}

DeckRun run_korv91_text(const std::string& deck_text, int timeout_seconds) {
  static std::atomic<int> counter{0};
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("korv91-deck-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                               .string();
  // The temporary stream closes at the end of this statement, so the deck is complete before the
  // program reads it.
  std::ofstream(path, std::ios::binary) << deck_text;
  DeckRun run = run_korv91_file(path, timeout_seconds);
  std::filesystem::remove(path);
  return run;
}

std::string mask_timing(const std::string& listing) {
  std::stringstream in(listing);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(" FIRST CALL TO HORA", 0) == 0 || line.rfind(" *** TOTAL TIME ***", 0) == 0)
      line = " <timing>";
    // A last line without a newline gains one here, so both sides of a comparison need masking.
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace korv
