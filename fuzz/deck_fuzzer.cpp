// Fuzz target: one whole deck, given as a byte buffer, through the card
// reader, the deck reader and the run driver, as korv91 runs it. Every stop of
// the job (FIN, a detected error, an unreadable card) returns here instead of
// ending the process; a crash, a sanitizer report or a hang is a finding.
//
// Potential files (fort.<unit>) are written
// in the working directory: run it in a scratch directory, one for each
// parallel process (tools/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_job.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korv::fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korv::fuzz::run_job(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
