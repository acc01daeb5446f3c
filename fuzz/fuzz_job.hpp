// What both fuzz targets share: the listing captured and dropped, and one
// whole job run from a deck text with every stop of the job (FIN, a detected
// error, an unreadable card) returning here instead of ending the process.
//
// The work array is smaller than the program's, which bounds the grid and the
// partial waves a deck can ask for and so the time one input takes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace korv::fuzz {

inline constexpr int kFuzzWorkDoubles = 200000;

inline std::string& listing_sink() {
  static std::string sink;
  return sink;
}

inline void initialise() {
  cards::set_program_name("korv91");
  cards::listing().capture(&listing_sink());
}

inline void run_job(std::string deck_text) {
  listing_sink().clear();
  cards::deck().use_text(std::move(deck_text));
  // One work array for every run, cleared as the program's starts: a fresh
  // allocation per run would cost more than most decks.
  static WorkArray work(kFuzzWorkDoubles);
  std::memset(work.real().words(), 0, 4 * static_cast<std::size_t>(work.single_words()));
  try {
    run_driver(work, kFuzzWorkDoubles);
  } catch (const cards::JobStopped&) {
  }
}

}  // namespace korv::fuzz
