// Fuzz target: the potential-file reader. The byte buffer is the file
// fort.8, which a fixed folded-potential deck (tests/fuzz/potfile_deck/
// read.deck: sections 1 to 4, LOX(5)) reads through the deck reader, the
// potential routine and the partial waves as korv91 does. Any file must end
// in a normal read or in a stop with its message; never in a crash, a
// sanitizer report or a silent use of broken records.
//
// The file is written in the working directory: parallel fuzzing processes
// need a directory each (tools/fuzz.sh runs them so).
//
// The seeds under tests/fuzz/potfile/ are files written by
// tests/fuzz/potfile_deck/write.deck, the same file in the earlier form (a
// four-word header, no index) and one with the potential records only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "fuzz/potfile_deck.hpp"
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
  std::FILE* f = std::fopen("fort.8", "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  listing_sink().clear();
  korv::cards::deck().use_text(kPotfileReadDeck);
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
