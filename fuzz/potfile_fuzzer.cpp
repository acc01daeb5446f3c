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
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_job.hpp"
#include "fuzz/potfile_deck.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korv::fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen("fort.8", "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  korv::fuzz::run_job(kPotfileReadDeck);
  return 0;
}
