// Sections 1 to 4 of a folded p + 16O deck (oscillator 0s, 0p orbits of
// both kinds, a two-range M3Y-type central force, the target amplitudes of
// full orbits) with exchange kernels: INM points over 15 fm and JMAX values
// of j + 1/2, and the reader of such sections into a job. Shared by the
// threads test and the partial-wave benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cards/record.hpp"
#include "run/lect.hpp"
#include "run/state.hpp"

namespace korv::test {

inline std::string deck_line(const char* fmt, double a = 0, double b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return std::string(buf) + "\n";
}

inline std::string folded_p16o_deck(int INM, int JMAX) {
  std::string s = "    1\n" + deck_line("%5.0f    6    3", INM) + deck_line("%10.5f", 15.0 / INM) + "\n";
  for (int k = 0; k < 2; ++k)
    for (const char* o : {"    1    0    1    1\n", "    1    1    1    1\n", "    1    1   -1    1\n"})
      s += std::string(o) + "   0.55000   1.00000\n";
  s += "    2\n    2    2    1\n\n";
  const double strength[2][4] = {{-1418.0, 11466.0, 13967.0, 11345.0}, {950.0, -3556.0, -4594.0, -3000.0}};
  s += "      0.25\n    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  s += "       0.4\n    1    1    1    1    0    0    0    0    0    0    0    0    0    0\n";
  for (int m = 0; m < 2; ++m)
    for (int t = 0; t < 4; ++t)
      s += deck_line("%5.0f%5.0f    1", t + 1, m + 1) + deck_line("%20.10f%20.10f", strength[m][t], 0.0);
  s += "    3\n    7" + deck_line("%5.0f   20    0    0", JMAX);
  s += "      20.0     140.0\n    0    0    0    0    2    3    2    1\nT\n";
  s += "    4\nTTT T\n      16.0   1.00728       8.0      30.0       0.0\n      1.25\n     TT\n    6\n\n";
  s += "       1.0       1.0       0.0\n";
  const char* amp[3] = {"-1.4142136", "-2.0000000", "-1.4142136"};
  for (int o = 1; o <= 6; ++o) s += deck_line("%5.0f%5.0f", o, o) + std::string(amp[(o - 1) % 3]) + "   0.00000\n";
  s += "    0    0    0    0\n";
  return s;
}

// Reads sections 1 to 4 of `text` (the elastic channel of the first
// calculation) into `job`, each of its section flags cleared as the deck
// reader does; the listing goes wherever the caller has sent it.
inline void read_elastic_sections(Job& job, const std::string& text) {
  cards::deck().use_text(text);
  static const cards::Format f("(14I5)");
  for (int section = 1; section <= 4; ++section) {
    std::int32_t ilect = 0;
    cards::deck().read(f, ilect);
    job.opt.set_lo(ilect, false);
    switch (ilect) {
      case 1: read_section1(job); break;
      case 2: read_section2(job); break;
      case 3: read_section3(job); break;
      default: read_section45(job, 1); break;
    }
  }
}

}  // namespace korv::test
