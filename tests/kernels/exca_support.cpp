/*
 * Prepares an exchange calculation in memory and runs the direct and exchange routines on it. The
 * ExchangeJob constructor fixes the sizes and region offsets that the setters and amplitude
 * accessors use afterwards, so changing a size later would misplace their data. Orbits, waves,
 * configurations and a force are written next; then direct() or clear_tamp() gives the amplitude
 * table a known start before exchange() adds to it. Separate helpers run the whole program on a
 * deck and mask its timing lines for comparison.
 */
#include "tests/kernels/exca_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cards/record.hpp"
#include "kernels/exca.hpp"
#include "kernels/knat.hpp"
#include "run/hora.hpp"
#include "run/lect.hpp"
#include "transition/dirc.hpp"

namespace korv::test {

ExchangeJob::ExchangeJob(const ExchangeShape& s) : shape(s) {
  Deck& d = job.deck;
  Regions& r = job.reg;
  d.INM = s.INM;
  d.H = s.H;
  d.NBFOND = s.NBFOND;
  d.NBPROT = s.NBPROT;
  d.NBINT = 1;
  d.KV = 1;
  d.KTM = 1;
  d.JMAX = s.JMAX;
  d.JMAX1 = s.JMAX1 > 0 ? s.JMAX1 : s.JMAX;
  d.JMX = s.JMX;
  d.LMX = s.LMX;
  d.NFAC = 2 * d.JMAX1 + d.LMX + 8;
  d.MTETA = 10;
  d.NBCONF = s.NBCONF;
  d.J = s.J;
  d.NJ = 2 * s.J + 1;
  d.MPAR = s.natural ? 1 : -1;
  job.inter.NRD = 1;
  r.NDIM = work.single_words();

  // Permanent regions, section by section, as the deck reader places them
  // (no Coulomb corrections, no summation over J).
  const int N1 = (s.INM + 5) * s.NBFOND + 1;
  r.ISP = 1;
  // Five integers per orbit precede INM radial values per orbit. With INM = 200 and NBFOND = 5,
  // IBS is 26 and the next section starts at 1026.
  r.IBS = 5 * s.NBFOND + 1;
  r.NSTOR[1] = N1;
  r.IFOR = N1;
  r.IFORR = r.IFOR + 42 * d.NBINT;
  // Each interaction takes 42 integers and 29 reals, hence the step of 71.
  r.IRAD = r.IFOR + 71 * d.NBINT;
  r.NSTOR[2] = r.IRAD + s.INM * d.KTM;
  // IFACT counts in doubles, index k covering single words 2k-1 and 2k. An even section start is
  // rounded up: 1297 gives 649 (word 1297), 1298 gives 650 (word 1299).
  r.IFACT = r.NSTOR[2] / 2 + 1;
  r.ISUMJ = 2 * (r.IFACT + d.NFAC) - 1;
  r.NSTOR[3] = r.ISUMJ;
  r.IV = r.NSTOR[3];
  // Two channels of 2 JMAX waves, each a real and an imaginary column of INM points, make 8 INM
  // JMAX words; 4 INM more follow them.
  const int P = r.IV + 8 * s.INM * s.JMAX + 4 * s.INM;
  r.IDW = P / 2 + 1;
  r.NSTOR[4] = P;
  r.IEX = r.NSTOR[4];
  r.IEXC = r.IEX + 4 * s.NBCONF;
  r.NFREE = r.IEXC;
  r.NHIGH = r.NFREE;

  // FACLOG(k) holds ln((k-1)!), shifted by one so that 0! has an entry: FACLOG(4) = ln 6.
  const DoubleView FACLOG = work.dbl(r.IFACT, d.NFAC);
  FACLOG.set(1, 0.0);
  for (int k = 2; k <= d.NFAC; ++k) FACLOG.set(k, FACLOG(k - 1) + std::log(static_cast<double>(k - 1)));

  Options& o = job.opt;
  o.set_lo(7, false);
  o.set_lo(14, true);  // no form-factor listing
  o.set_lo(20, s.natural);
  o.set_lo(21, true);  // no Coulomb tail
  std::string out;
  cards::listing().capture(&out);
  end_of_input(job);
  HORA(job.timing);  // the first call of the job, so that later calls print the running total
  // Detach the listing before the local string it writes to is destroyed.
  cards::listing().capture(nullptr);
}

// Point i is r = i H, so the origin is not stored. Orbit 4 fills integers 16 to 18 of the table.
void ExchangeJob::set_orbit(int o, int l, int two_j_minus_l, const std::function<double(double)>& u) {
  const IntView q = work.ints(job.reg.ISP, 5 * job.deck.NBFOND);
  q.set(5 * (o - 1) + 1, 1);
  q.set(5 * (o - 1) + 2, l);
  q.set(5 * (o - 1) + 3, two_j_minus_l);
  const RealView f = work.real(job.reg.IBS + job.deck.INM * (o - 1), job.deck.INM);
  for (int i = 1; i <= job.deck.INM; ++i) f.set(i, static_cast<float>(u(i * static_cast<double>(job.deck.H))));
}

void ExchangeJob::set_configuration(int c, int particle, int hole, float X, float Y) {
  const IntView ci = work.ints(job.reg.IEX, 4 * job.deck.NBCONF);
  // A second view of the same words: entries 1 and 2 of a configuration are integers, 3 and 4
  // reals.
  const RealView cr = work.real(job.reg.IEX, 4 * job.deck.NBCONF);
  ci.set(4 * (c - 1) + 1, particle);
  ci.set(4 * (c - 1) + 2, hole);
  cr.set(4 * (c - 1) + 3, X);
  cr.set(4 * (c - 1) + 4, Y);
}

// n must stay within 1 .. 2 JMAX, or the columns run into the next channel. With INM = 200, wave 3
// has its real part 800 words and its imaginary part 1000 words after the channel's base.
void ExchangeJob::set_wave(int c, int n, const std::function<std::complex<double>(double)>& chi) {
  const int INM = job.deck.INM;
  const int base = job.reg.IV + 4 * INM * job.deck.JMAX * (c - 1);
  const RealView re = work.real(base + INM * (2 * n - 2), INM), im = work.real(base + INM * (2 * n - 1), INM);
  for (int i = 1; i <= INM; ++i) {
    const std::complex<double> v = chi(i * static_cast<double>(job.deck.H));
    re.set(i, static_cast<float>(v.real()));
    im.set(i, static_cast<float>(v.imag()));
  }
}

void ExchangeJob::set_central(int t, float CMU, float V) {
  std::array<float, 15> strength{};
  strength[static_cast<std::size_t>(t)] = V;
  set_force(CMU, strength);
}

void ExchangeJob::set_force(float CMU, const std::array<float, 15>& strength, bool lo25) {
  const IntView IT = work.ints(job.reg.IFOR, 42);
  const RealView RT = work.real(job.reg.IFORR, 29);
  // Clearing both tables removes any force set earlier, so the last call alone counts.
  IT.fill(0);
  RT.fill(0.0f);
  RT.set(kernel_fold::rt_index(1, 1), CMU);
  bool spin_orbit = false, quadratic = false;
  for (int t = 1; t <= 14; ++t) {
    const float V = strength[static_cast<std::size_t>(t)];
    if (V == 0.0f) continue;
    IT.set(kernel_fold::it_index(t, 1, 1), 1);
    IT.set(kernel_fold::it_index(t, 2, 1), 1);
    // Row 1 holds the range, which moves the strength of type t to row t + 1.
    RT.set(kernel_fold::rt_index(t + 1, 1), V);
    spin_orbit = spin_orbit || t == 5 || t == 6;
    quadratic = quadratic || t >= 9;
  }
  job.inter.NFR = 1;
  job.inter.NCOUL = 0;
  job.opt.set_lo(23, false);
  job.opt.set_lo(25, lo25);
  // Quadratic types take precedence over spin-orbit: types 5 and 9 together give 12, 6, 2. The
  // tensor types 7 and 8 alone keep the central counts.
  const int natural[3] = {quadratic ? 12 : spin_orbit ? 5 : 2, quadratic ? 6 : spin_orbit ? 2 : 0, quadratic ? 2 : 0};
  const int unnatural[3] = {quadratic ? 12 : spin_orbit ? 3 : 2, quadratic ? 6 : 0, quadratic ? 2 : 0};
  for (int k = 1; k <= 4; ++k)
    for (int i = 1; i <= 3; ++i) job.inter.nkt(i, k) = k % 2 == 1 ? natural[i - 1] : unnatural[i - 1];
}

void ExchangeJob::set_zero_range(const std::array<float, 11>& strength, bool lo25) {
  const IntView IT = work.ints(job.reg.IFOR, 42);
  const RealView RT = work.real(job.reg.IFORR, 29);
  IT.fill(0);
  RT.fill(0.0f);
  int kind = 1;
  for (int t = 1; t <= 10; ++t) {
    const float V = strength[static_cast<std::size_t>(t)];
    if (V == 0.0f) continue;
    IT.set(kernel_fold::it_index(t, 1, 1), 1);
    IT.set(kernel_fold::it_index(t, 2, 1), 1);
    RT.set(kernel_fold::rt_index(t + 1, 1), V);
    // The maximum keeps a kind 3 already found: types 3 and 7 together stay at 3, types 1 and 7
    // give 2.
    if (t == 7) kind = std::max(kind, 2);
    if ((t >= 3 && t <= 6) || t >= 8) kind = 3;
  }
  job.inter.NFR = 0;
  job.inter.NCOUL = 0;
  job.opt.set_lo(23, true);
  job.opt.set_lo(25, lo25);
  // Rows of the interaction kinds 1, 2, 3 (natural, unnatural parity); the
  // finite-range rows are those of kind 1.
  const int rows[3][6] = {{2, 0, 0, 2, 0, 0}, {5, 2, 0, 3, 0, 0}, {9, 5, 2, 9, 5, 2}};
  for (int i = 1; i <= 3; ++i) {
    job.inter.nkt(i, 1) = rows[kind - 1][i - 1];
    job.inter.nkt(i, 2) = rows[kind - 1][i + 2];
    job.inter.nkt(i, 3) = rows[0][i - 1];
    job.inter.nkt(i, 4) = rows[0][i + 2];
  }
}

// Returns a copy, so amplitudes can be compared after a later run changes the table.
std::vector<double> ExchangeJob::tamp() {
  const DoubleView T = work.dbl(job.reg.IAMP, 4 * job.deck.NJ * job.deck.JMAX1);
  std::vector<double> v(static_cast<std::size_t>(T.size()));
  for (int i = 1; i <= T.size(); ++i) v[static_cast<std::size_t>(i - 1)] = T(i);
  return v;
}

double ExchangeJob::tamp(int k, int n, int F) {
  const int NJ = job.deck.NJ;
  // All three indices start at 1. With NJ = 5, (k, n, F) = (3, 2, 2) is entry 3 + 4 + 20 = 27.
  return work.dbl(job.reg.IAMP, 4 * NJ * job.deck.JMAX1)(k + 4 * (n - 1) + 4 * NJ * (F - 1));
}

void ExchangeJob::clear_tamp() { work.dbl(job.reg.IAMP, 4 * job.deck.NJ * job.deck.JMAX1).fill(0.0); }

void ExchangeJob::direct() {
  std::string out;
  cards::listing().capture(&out);
  job.opt.set_lo(22, false);
  DIRC(job);
  cards::listing().capture(nullptr);
}

// Adds to the amplitudes already in the table; subtract a copy taken beforehand to get the
// exchange part alone.
std::string ExchangeJob::exchange() {
  std::string out;
  cards::listing().capture(&out);
  job.opt.set_lo(22, true);
  EXCA(job);
  cards::listing().capture(nullptr);
  return out;
}

double riccati_bessel(int l, double x) { return x * std::sph_bessel(static_cast<unsigned>(l), x); }

std::string run_program(const std::string& deck, const std::string& name) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("KORV91");
  const fs::path program = env != nullptr ? fs::path(env) : fs::path(KORV_BINARY_DIR) / "korv91";
  if (!fs::exists(program)) return {};
  const fs::path dir = fs::path(KORV_BINARY_DIR) / "tests" / "exca-decks";
  fs::create_directories(dir);
  const fs::path deck_file = dir / (name + ".deck");
  // The temporary stream closes at the end of this statement, so the deck is complete on disk
  // before the program reads it.
  std::ofstream(deck_file) << deck;
  const std::string command = "'" + program.string() + "' < '" + deck_file.string() + "'";
  std::string listing;
  // If the pipe cannot be opened the listing stays empty, as when the program is absent.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) listing.append(buffer, n);
    pclose(pipe);
  }
  return listing;
}

std::string mask_timing(const std::string& listing) {
  std::istringstream in(listing);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(" *** TOTAL TIME ***", 0) == 0) line = "<time>";
    out += line + "\n";
  }
  return out;
}

// Needs at least two orbits and one configuration in the job, and a JMAX no larger than the job's
// own.
void set_oscillator_transition(ExchangeJob& x, const talmi::Orbit& particle, const talmi::Orbit& hole, double b,
                               int JMAX) {
  const talmi::Orbit orbit[2] = {particle, hole};
  for (int o = 1; o <= 2; ++o) {
    const talmi::Orbit q = orbit[o - 1];
    // The third argument is 2(j-l): 5 - 4 = 1 for d5/2, 1 - 2 = -1 for p1/2.
    x.set_orbit(o, q.l, q.twoj - 2 * q.l, [q, b](double r) { return r * talmi::ho_radial(q.n, q.l, b, r); });
  }
  x.set_configuration(1, 1, 2, 1.0f, 0.0f);
  for (int n = 1; n <= 2 * JMAX; ++n) {
    // Integer division pairs the columns: n = 1 gives l = 0, n = 2 and 3 give l = 1.
    const int l = n / 2;
    x.set_wave(1, n, [l, b](double r) { return std::complex<double>(r * talmi::ho_radial(0, l, b, r), 0.0); });
    x.set_wave(2, n, [l, b](double r) { return std::complex<double>(r * talmi::ho_radial(1, l, b, r), 0.0); });
  }
}

}  // namespace korv::test
