// Shared pieces of the folded-potential and exchange-kernel tests: decks of
// sections 1 to 5 built from a few parameters, run in process through the
// deck reader's section routines (which call FDIS, POTE and ONDE), with the
// listing captured and the work directory of the potential file private to
// the test.
#pragma once

#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/state.hpp"

namespace korv::test {

// One bound orbit: harmonic oscillator with NQUA(1) = nodes + 1, l, 2(j - l).
struct Orbit {
  int n = 1, l = 0, sigma = 1;
  float alpha = 0.6f;
};

// One finite-range component: type 1..14, range slot 1, real strength;
// with a profile, real and density dependent (code 2) with the strength
// profile tabulated in radius, geometric (mean 0) or arithmetic mean.
struct Component {
  int type = 2;
  float V = -100.0f;
  std::vector<std::pair<float, float>> profile = {};
  int mean = 0;
  float W = 0.0f;  // imaginary strength (complex, code 3, when not zero)
};

struct FoldedDeck {
  int INM = 80;
  float H = 0.15f;
  std::vector<Orbit> orbits;  // identical to the projectile first
  int NBPROT = 0;
  float CMU = 1.0f;
  std::vector<Component> force;
  int zero_range_type = 0;      // a second, zero-range slot with one component of this type
  float zero_range_V = 0.0f;
  int JMAX = 8, JMX = 6;
  float MT = 4.0f, Mp = 1.00728f, Z = 2.0f, E = 30.0f, Q = 0.0f;
  float rc = 1.25f;
  // (particle, hole, X, Y) of the target; (o, o, -sqrt(2j+1), 0) fills orbit o
  // (occupation 1 times -sqrt(2j+1), as the input description defines them).
  struct Conf {
    int p, h;
    float X, Y;
  };
  std::vector<Conf> target;
  std::string LO4 = "T   T";   // LO(33)..LO(37) of section 4
  std::string LOX = "";        // LOX(1)..LOX(7)
  std::string extra4 = "";     // cards read by the potential routine (LOX(3), LOX(6) cards)
  std::string section5 = "";   // whole section 5 (with its section card), or empty

  // Fills every orbit of the list as a closed shell.
  void closed_shells();
  std::string text() const;
};

// A neutron of 10 MeV on closed neutron 0s and 0p shells (oscillator
// orbits, 100 points of 0.1 fm), with a force of range CMU still to be
// given; the target mass, the partial waves and the multipoles are the
// caller's.
FoldedDeck neutron_on_closed_shells(float CMU);

class FoldedRun {
 public:
  FoldedRun();
  ~FoldedRun();
  WorkArray work{2000000};
  std::unique_ptr<Job> job;
  std::string listing;
  bool listing_to_stderr = false;  // death tests: the message must reach the pattern

  // Runs the sections of `deck` up to its section card 7 (or the end of
  // sections 1-5 of a FoldedDeck).
  void run(const std::string& deck);
  void run(const FoldedDeck& deck) { run(deck.text()); }
  // T_n of channel c.
  std::complex<double> T(int c, int n) const;
  // Column k of the potential's form-factor table at grid point i.
  float form(int k, int i) const;
  // POT(i, k) of the channel processed last.
  float pot(int i, int k) const;
};

// A private, empty working directory for the duration of a test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  std::string path;

 private:
  std::string previous_;
};

}  // namespace korv::test
