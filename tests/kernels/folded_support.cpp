/*
 * Builds the fixed-column input cards of a folded-potential calculation from a few parameters,
 * runs them in process and reads the results back. FoldedDeck::text turns the parameters into one
 * string, and FoldedRun::run hands it section by section to the readers until card 7. T, form and
 * pot then index the job's work array at offsets kept in job->reg, so they need a finished run.
 */
#include "tests/kernels/folded_support.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cards/record.hpp"
#include "run/lect.hpp"

namespace korv::test {

namespace {

std::string card(const char* fmt, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0) {
  char line[128];
  std::snprintf(line, sizeof line, fmt, a, b, c, d, e);
  return std::string(line) + "\n";
}

std::string ints(std::initializer_list<int> v) {
  std::string s;
  char f[16];
  for (int x : v) {
    std::snprintf(f, sizeof f, "%5d", x);
    s += f;
  }
  return s + "\n";
}

// An F10.5 field with as many decimals as ten columns hold (the decimal
// point in the field overrides the format's five): -sqrt(2j+1) to 1e-7.
std::string amplitude_field(double v) {
  char f[32];
  std::snprintf(f, sizeof f, "%10.7f", v);
  // -sqrt(2) gives -1.4142136, exactly ten characters; -10 would need eleven with seven decimals
  // and falls back to -10.00000.
  if (std::string(f).size() > 10) std::snprintf(f, sizeof f, "%10.5f", v);
  return f;
}

}  // namespace

void FoldedDeck::closed_shells() {
  target.clear();
  for (std::size_t o = 0; o < orbits.size(); ++o) {
    // With l = 1 and sigma = -1, two_j is 1 and the amplitude -sqrt(2).
    const int two_j = 2 * orbits[o].l + orbits[o].sigma;
    // A full orbit: occupation 1 times -sqrt(2j+1), as the input description
    // defines the target amplitudes.
    target.push_back({static_cast<int>(o) + 1, static_cast<int>(o) + 1,
                      -std::sqrt(static_cast<float>(two_j + 1)), 0.0f});
  }
}

FoldedDeck neutron_on_closed_shells(float CMU) {
  FoldedDeck d;
  d.INM = 100;
  d.H = 0.1f;
  d.orbits = {{1, 0, 1, 0.6f}, {1, 1, 1, 0.55f}, {1, 1, -1, 0.55f}};
  d.NBPROT = 3;
  d.closed_shells();
  d.CMU = CMU;
  d.Z = 0.0f;
  d.Mp = 1.00866f;
  d.E = 10.0f;
  return d;
}

std::string FoldedDeck::text() const {
  std::string s;
  s += ints({1});
  s += ints({INM, static_cast<int>(orbits.size()), NBPROT});
  s += card("%10.5f", H);
  s += "\n";
  for (const Orbit& o : orbits) {
    s += ints({o.n, o.l, o.sigma, 1});
    s += card("%10.5f%10.5f", o.alpha, 1.0);
  }
  s += ints({2});
  const int KV = zero_range_type != 0 ? 2 : 1;
  s += ints({KV, KV, 1});
  s += "\n";
  s += card("%10.5f", CMU);
  int keys[15] = {};
  // A profile outranks an imaginary strength: with both, the key is 2 and W is not written. Types
  // index the array directly, so they must lie in 1 to 14, and the codes must agree with those on
  // the component cards below.
  for (const Component& c : force) keys[c.type] = !c.profile.empty() ? 2 : c.W != 0.0f ? 3 : 1;
  s += ints({keys[1], keys[2], keys[3], keys[4], keys[5], keys[6], keys[7], keys[8], keys[9], keys[10], keys[11],
             keys[12], keys[13], keys[14]});
  if (KV == 2) {
    int zr[15] = {};
    zr[zero_range_type] = 1;
    s += card("%10.5f", 0.0);
    s += ints({zr[1], zr[2], zr[3], zr[4], zr[5], zr[6], zr[7], zr[8], zr[9], zr[10], zr[11], zr[12], zr[13], zr[14]});
  }
  for (const Component& c : force) {
    if (c.profile.empty()) {
      s += ints({c.type, 1, c.W != 0.0f ? 3 : 1});
      s += card("%20.10f%20.10f", c.V, c.W);
      continue;
    }
    s += ints({c.type, 1, 2, c.mean, static_cast<int>(c.profile.size()), 0});
    s += card("%10.5f%10.5f%10.5f%10.5f%10.5f", c.V, 0.0, 1.0, 0.0, 0.0);
    for (std::size_t k = 0; k < c.profile.size(); k += 2) {
      std::string pair = card("%10.5f%20.10f", c.profile[k].first, c.profile[k].second);
      if (k + 1 < c.profile.size()) {
        // Drops the newline so that the second point shares the card: five points take three
        // cards, the last with one point.
        pair.pop_back();
        pair += card("%10.5f%20.10f", c.profile[k + 1].first, c.profile[k + 1].second);
      }
      s += pair;
    }
  }
  if (KV == 2) {
    s += ints({zero_range_type, 2, 1});
    s += card("%20.10f%20.10f", zero_range_V, 0.0);
  }
  s += ints({3});
  s += ints({3, JMAX, JMX, 0, 0});
  s += card("%10.5f%10.5f", 10.0, 170.0);
  s += ints({0, 0, 0, 0, 0, 0, 0, 0});
  s += "T\n";
  s += ints({4});
  s += LO4 + "\n";
  s += card("%10.5f%10.5f%10.5f%10.5f%10.5f", MT, Mp, Z, E, 0.0);
  s += card("%10.5f", rc);
  s += LOX + "\n";
  // The fifth flag makes the potential come from its file, so the target cards are left out; the
  // length test covers shorter strings such as "T".
  if (LOX.size() < 5 || LOX[4] != 'T') {
    s += ints({static_cast<int>(target.size())});
    s += "\n";
    s += card("%10.5f%10.5f%10.5f", 1.0, 1.0, 0.0);
    for (const Conf& c : target) {
      s += ints({c.p, c.h});
      s += amplitude_field(c.X) + amplitude_field(c.Y) + "\n";
    }
  }
  s += extra4;
  s += section5;
  s += ints({7});
  return s;
}

// work is declared before job, so it exists when the job is built on it and outlives it.
FoldedRun::FoldedRun() : job(std::make_unique<Job>(work)) {
  job->reg.NDIM = work.single_words();
  for (int k = 1; k <= 7; ++k) job->opt.set_lo(k, true);
}

// run lends out a pointer to the member string; it is withdrawn here too, in case an exception
// left run early.
FoldedRun::~FoldedRun() { cards::listing().capture(nullptr); }

void FoldedRun::run(const std::string& deck) {
  static const cards::Format f("(14I5)");
  listing.clear();
  if (listing_to_stderr) {
    cards::listing().use_file(stderr);
  } else {
    cards::listing().capture(&listing);
  }
  cards::deck().use_text(deck);
  while (true) {
    std::int32_t ilect = 0;
    cards::deck().read(f, ilect);
    job->deck.ILECT = ilect;
    if (ilect == 7) break;
    job->opt.set_lo(ilect, false);
    switch (ilect) {
      case 1: read_section1(*job); break;
      case 2: read_section2(*job); break;
      case 3: read_section3(*job); break;
      case 4: read_section45(*job, 1); break;
      case 5: read_section45(*job, 2); break;
      default: read_section6(*job); break;
    }
  }
  cards::listing().capture(nullptr);
}

std::complex<double> FoldedRun::T(int c, int n) const {
  const DoubleView AMPL = job->work.dbl(job->reg.IDW, 8 * job->deck.JMAX);
  // Four doubles per n, real and imaginary part of channel 1, then of channel 2: c = 2, n = 3
  // reads elements 11 and 12. The 8 * JMAX doubles let n run from 1 to 2 * JMAX.
  return {AMPL(4 * (n - 1) + 2 * (c - 1) + 1), AMPL(4 * (n - 1) + 2 * (c - 1) + 2)};
}

float FoldedRun::form(int k, int i) const {
  return job->work.real(job->reg.IPW, 68 * job->deck.INM)((k - 1) * job->deck.INM + i);
}

float FoldedRun::pot(int i, int k) const {
  const int INM = job->deck.INM;
  // Four columns of INM reals, starting 8 * INM * JMAX elements past IV; with INM = 80, i = 5 and
  // k = 3 give element 165.
  return job->work.real(job->reg.IV + 8 * INM * job->deck.JMAX, 4 * INM)((k - 1) * INM + i);
}

ScratchDirectory::ScratchDirectory() {
  previous_ = std::filesystem::current_path().string();
  std::string templ = (std::filesystem::temp_directory_path() / "korv_folded_XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  path = templ;
  std::filesystem::current_path(path);
}

ScratchDirectory::~ScratchDirectory() {
  // Leaves the directory before deleting it; the error_code overload keeps a failed removal from
  // throwing out of the destructor.
  std::filesystem::current_path(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace korv::test
