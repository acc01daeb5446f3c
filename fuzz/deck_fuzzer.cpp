// Fuzz target: one whole deck, given as a byte buffer, through the card
// reader, the deck reader and the run driver, as korv91 runs it. Every stop of
// the job (FIN, a detected error, an unreadable card) returns here instead of
// ending the process; a crash, a sanitizer report or a hang is a finding.
//
// The work array is smaller than the program's, which bounds the grid and the
// partial waves a deck can ask for and so the time one input takes; the
// listing is captured and dropped. Potential files (fort.<unit>) are written
// in the working directory: run it in a scratch directory, one for each
// parallel process (tools/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace {

constexpr int kFuzzWorkDoubles = 200000;

std::string& listing_sink() {
  static std::string sink;
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korv::cards::set_program_name("korv91");
  korv::cards::listing().capture(&listing_sink());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  listing_sink().clear();
  korv::cards::deck().use_text(std::string(reinterpret_cast<const char*>(data), size));
  // One work array for every run, cleared as the program's starts: a fresh
  // allocation per run would cost more than most decks.
  static korv::WorkArray work(kFuzzWorkDoubles);
  std::memset(work.real().words(), 0, 4 * static_cast<std::size_t>(work.single_words()));
  try {
    korv::run_driver(work, kFuzzWorkDoubles);
  } catch (const korv::cards::JobStopped&) {
  }
  return 0;
}
