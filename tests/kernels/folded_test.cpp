// The optical potential folded from the two-body interaction: the direct fold
// against an independent quadrature, the densities, the cards of the
// potential routine, the potential file and the target-orbit check.
#include <gtest/gtest.h>

#include "support/quadrature.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cards/stop.hpp"
#include "tests/kernels/folded_support.hpp"

namespace korv {
namespace {

using test::gauss_legendre;

using test::FoldedDeck;
using test::FoldedRun;
using test::ScratchDirectory;

constexpr double kPi = 3.141592653589793;

// Oscillator function u(r) = r R(r) with n nodes (n = 0, 1) and orbital l,
// normalised to 1 over [0, inf) by quadrature.
double oscillator(int nodes, int l, double alpha, double r) {
  const double x = alpha * r;
  double lag = 1.0;
  if (nodes == 1) lag = 1.0 - 2.0 * x * x / (2.0 * l + 3.0);
  return std::pow(x, l + 1) * std::exp(-0.5 * x * x) * lag;
}
double oscillator_norm(int nodes, int l, double alpha) {
  double s = 0.0;
  const double h = 1.0e-3;
  for (int i = 1; i < 20000; ++i) s += h * std::pow(oscillator(nodes, l, alpha, i * h), 2);
  return 1.0 / std::sqrt(s);
}


// Monopole of the Yukawa exp(-s/a)/(s/a) between radii r and r', averaged
// over the angle between them by quadrature over the distance s
// (d cos = s ds / (r r')).
double yukawa_monopole(double r, double rp, double a) {
  std::vector<double> x, w;
  gauss_legendre(24, std::abs(r - rp), r + rp, x, w);
  double s = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) s += w[k] * x[k] * std::exp(-x[k] / a) / (x[k] / a);
  return s / (2.0 * r * rp);
}

// Neutron on a target of two identical-isospin orbits (1s1/2, 1p3/2) and one
// orbit of the other kind (1s1/2), with a central S=0,T=1 and S=1,T=0 force.
FoldedDeck neutron_on_mixed_target() {
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.6f}, {1, 1, 1, 0.55f}, {1, 0, 1, 0.65f}};
  d.NBPROT = 2;
  d.closed_shells();
  d.force = {{2, -150.0f}, {3, -90.0f}};
  d.Z = 0.0f;
  d.MT = 8.0f;
  d.LOX = "T";
  return d;
}

TEST(Folded, DirectPotentialOfAYukawaEqualsADoubleQuadratureOfTheDensity) {
  const FoldedDeck d = neutron_on_mixed_target();
  FoldedRun run;
  run.run(d);
  const double a = d.CMU, V2 = -150.0, V3 = -90.0;
  // Spin-isospin weights of the monopole: S=0 counts 1/4 and S=1 3/4; a
  // nucleon of the other kind meets each isospin half of the time, one of
  // the same kind only T = 1.
  const double w_same = V2 / 4.0, w_other = (V2 / 2.0 + 3.0 * V3 / 2.0) / 4.0;
  struct Shell {
    int nodes, l;
    double alpha, occupation, weight;
  };
  const Shell shells[] = {{0, 0, 0.6, 2.0, w_same}, {0, 1, 0.55, 4.0, w_same}, {0, 0, 0.65, 2.0, w_other}};
  double worst = 0.0, deepest = 0.0;
  for (int i = 2; i <= d.INM; i += 6) {
    const double r = i * static_cast<double>(d.H);
    double V = 0.0;
    for (const Shell& s : shells) {
      const double norm = oscillator_norm(s.nodes, s.l, s.alpha);
      // Radial integral over r' in two pieces, split at the kink r' = r.
      for (auto [lo, hi] : {std::pair{0.0, r}, std::pair{r, 14.0}}) {
        std::vector<double> x, w;
        gauss_legendre(60, lo, hi, x, w);
        for (std::size_t k = 0; k < x.size(); ++k) {
          const double u = norm * oscillator(s.nodes, s.l, s.alpha, x[k]);
          V += s.weight * s.occupation * w[k] * u * u * yukawa_monopole(r, x[k], a);
        }
      }
    }
    // POT is counted attractive; the folded form factor repulsive.
    const double program = -run.pot(i, 1);
    worst = std::max(worst, std::abs(program - V));
    deepest = std::max(deepest, std::abs(V));
    EXPECT_NEAR(run.pot(i, 3), 0.0, 1e-6) << "no spin-orbit from a central force";
  }
  EXPECT_GT(deepest, 10.0);
  EXPECT_LT(worst / deepest, 2e-4) << "largest deviation " << worst << " MeV of " << deepest;
  RecordProperty("fold_relative_deviation", std::to_string(worst / deepest));
}

TEST(Folded, DensitiesCountTheNucleonsOfEachKind) {
  FoldedDeck d = neutron_on_mixed_target();
  d.LOX = "T     T";
  FoldedRun run;
  run.run(d);
  double same = 0.0, other = 0.0, total = 0.0;
  for (int i = 1; i <= d.INM; ++i) {
    const double r = i * static_cast<double>(d.H);
    const double shell = 4.0 * kPi * r * r * static_cast<double>(d.H);
    same += shell * run.form(30, i);
    other += shell * run.form(31, i);
    total += shell * run.form(32, i);
  }
  EXPECT_NEAR(same, 6.0, 1e-4);
  EXPECT_NEAR(other, 2.0, 1e-4);
  EXPECT_NEAR(total, 8.0, 1e-4);
  EXPECT_NE(run.listing.find("           R      PROTON DENSITY     NEUTRON DENSITY       TOTAL DENSITY\n"
                             "    1  1.500E-01"),
            std::string::npos)
      << run.listing;
}

// The target amplitudes are those of the input description, occupation
// times -sqrt(2j+1): each enters as a J = 0 transition amplitude does, with
// the factor DJ3J(0, 2j, 2j) = -sqrt(2j+1), so that an orbit holds
// (2j+1) times its occupation in nucleons with a positive density, and an
// attractive force gives an attractive potential. The listing states the
// numbers of nucleons and warns (the run goes on) when they do not make the
// target of the channel.
TEST(Folded, TargetAmplitudesCountTheirNucleonsAndAMismatchIsReported) {
  struct Case {
    float MT, Z;
    float occupation;  // of the 1p3/2 proton orbit
    double protons, neutrons;
    bool warning;
  };
  // Orbits: proton 1s1/2, 1p3/2; neutron 1s1/2, 1p3/2.
  for (const Case c : {Case{10.0f, 4.0f, 0.5f, 4.0, 6.0, false},   // half-filled proton p3/2
                       Case{12.0f, 6.0f, 1.0f, 6.0, 6.0, false},   // 12C-like
                       Case{16.0f, 6.0f, 1.0f, 6.0, 6.0, true},    // mass off
                       Case{12.0f, 7.0f, 1.0f, 6.0, 6.0, true}}) { // charge off
    FoldedDeck d;
    d.orbits = {{1, 0, 1, 0.6f}, {1, 1, 1, 0.55f}, {1, 0, 1, 0.6f}, {1, 1, 1, 0.55f}};
    d.NBPROT = 2;
    d.closed_shells();
    d.target[1].X *= c.occupation;
    d.force = {{2, -150.0f}, {3, -90.0f}};
    d.MT = c.MT;
    d.Z = c.Z;
    d.LOX = "T     T";
    FoldedRun run;
    run.run(d);
    char line[128];
    std::snprintf(line, sizeof line, " TARGET DESCRIPTION:%12.6f PROTONS%12.6f NEUTRONS%12.6f NUCLEONS\n", c.protons,
                  c.neutrons, c.protons + c.neutrons);
    EXPECT_NE(run.listing.find(line), std::string::npos) << run.listing;
    const bool warned = run.listing.find(" WARNING: THE TARGET DESCRIPTION DOES NOT MATCH THE TARGET OF MASS") !=
                        std::string::npos;
    EXPECT_EQ(warned, c.warning) << "mass " << c.MT << " charge " << c.Z;
    double protons = 0.0, neutrons = 0.0;
    for (int i = 1; i <= d.INM; ++i) {
      const double r = i * static_cast<double>(d.H);
      const double shell = 4.0 * kPi * r * r * static_cast<double>(d.H);
      EXPECT_GE(run.form(30, i), 0.0f);
      EXPECT_GE(run.form(31, i), 0.0f);
      protons += shell * run.form(30, i);
      neutrons += shell * run.form(31, i);
    }
    EXPECT_NEAR(protons, c.protons, 1e-4);
    EXPECT_NEAR(neutrons, c.neutrons, 1e-4);
    // Attractive force, attractive potential (POT positive where it attracts),
    // and the run went on to the partial waves.
    EXPECT_GT(run.pot(1, 1), 10.0f);
    EXPECT_NE(run.T(1, 1), std::complex<double>(0.0, 0.0));
  }
}

TEST(Folded, ZeroFieldsOfTheFileCardTakeTheirDefaults) {
  FoldedDeck d = neutron_on_mixed_target();
  d.LOX = "T    T";
  d.extra4 = "    0    0    0    0\n";
  FoldedRun run;
  run.run(d);
  EXPECT_NE(run.listing.find("          USE OF FILE   8\n"
                             "           6 MULTIPOLES FOR THE EXCHANGE\n"
                             "          18 VALUES OF ANGULAR MOMENTUM\n"
                             "         0.100E-05 MINIMUM EFFECT ON ELASTIC PHASE SHIFTS\n"),
            std::string::npos)
      << run.listing;
  EXPECT_EQ(run.job->pot.NRY, 8);
  EXPECT_EQ(run.job->pot.JMY, d.JMX);
  EXPECT_EQ(run.job->pot.LMY, d.JMAX + 10);
  EXPECT_FLOAT_EQ(run.job->pot.EPSX, 1.0e-6f);
}

TEST(Folded, ModifiedTwoBodyCoulombHoldsForTheChannelOnly) {
  FoldedDeck d = neutron_on_mixed_target();
  d.LOX = "T T";
  d.extra4 = "   1.44000   0.50000\n";
  FoldedRun run;
  run.run(d);
  EXPECT_NE(run.listing.find("\n NEW COULOMB TWO-BODY INTERACTIONS:   1.44000   0.50000\n"), std::string::npos)
      << run.listing;
  EXPECT_FLOAT_EQ(run.job->pot.COULNW[2], 0.5f);
  // Restored after the channel's partial waves.
  EXPECT_FLOAT_EQ(run.job->inter.COUL[1], 1.43986f);
  EXPECT_FLOAT_EQ(run.job->inter.COUL[2], 0.0f);
}

// Proton on 4He-like closed s shells, exchange included.
FoldedDeck proton_on_s_shells() {
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.7f}, {1, 0, 1, 0.7f}};
  d.NBPROT = 1;
  d.closed_shells();
  d.force = {{2, -200.0f}, {4, -100.0f}, {3, -120.0f}};
  d.LOX = "";
  return d;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PotentialFile, WrittenAndReadBackGivesTheSameSMatrixBitForBit) {
  ScratchDirectory dir;
  FoldedDeck d = proton_on_s_shells();
  d.LOX = "   T";
  FoldedRun written;
  written.run(d);
  ASSERT_TRUE(std::filesystem::exists("fort.8"));
  const auto bytes = std::filesystem::file_size("fort.8");

  d.LOX = "   TT";
  FoldedRun read;
  read.run(d);
  for (int n = 1; n <= 2 * d.JMAX; ++n) {
    EXPECT_TRUE(same_bits(written.T(1, n).real(), read.T(1, n).real())) << n;
    EXPECT_TRUE(same_bits(written.T(1, n).imag(), read.T(1, n).imag())) << n;
  }
  for (int i = 1; i <= d.INM; ++i)
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(written.pot(i, k), read.pot(i, k));
  // Header, form factors, potential, then one kernel per exchange wave.
  const std::uintmax_t N = static_cast<std::uintmax_t>(d.INM);
  const std::uintmax_t fixed = (8 + 16) + (8 + 40 * N) + (8 + 16 * N);
  ASSERT_GT(bytes, fixed);
  EXPECT_EQ((bytes - fixed) % (8 + 24 * N * N), 0u);
  EXPECT_GE((bytes - fixed) / (8 + 24 * N * N), 2u);
  EXPECT_EQ(std::filesystem::file_size("fort.8"), bytes) << "reading does not change the file";
}

TEST(PotentialFile, FinalChannelReadsTheFileOfTheInitialOne) {
  ScratchDirectory dir;
  FoldedDeck d = proton_on_s_shells();
  d.LOX = "   T";
  d.section5 = "    5\nT T\n       5.0\n";
  FoldedRun from_file;
  from_file.run(d);
  d.LOX = "";
  FoldedRun computed;
  computed.run(d);
  for (int n = 1; n <= 2 * d.JMAX; ++n) {
    EXPECT_TRUE(same_bits(from_file.T(2, n).real(), computed.T(2, n).real())) << n;
    EXPECT_TRUE(same_bits(from_file.T(2, n).imag(), computed.T(2, n).imag())) << n;
  }
  EXPECT_NE(from_file.T(2, 1), from_file.T(1, 1)) << "another energy";
}

TEST(PotentialFileDeathTest, HeaderOfAnotherGridStopsWithTheMessage) {
  ScratchDirectory dir;
  FoldedDeck d = proton_on_s_shells();
  d.LOX = "T  T";
  {
    FoldedRun written;
    written.run(d);
  }
  d.LOX = "T  TT";
  d.INM = 90;
  EXPECT_EXIT(
      {
        FoldedRun read;
        read.listing_to_stderr = true;
        read.run(d);
      },
      testing::ExitedWithCode(1),
      " ERROR IN READING FILE   8 :  80 STEPS INSTEAD OF  90 OF 0\\.150E\\+00 INSTEAD OF 0\\.150E\\+00 FERMIS");
  d.INM = 80;
  d.H = 0.16f;
  EXPECT_EXIT(
      {
        FoldedRun read;
        read.listing_to_stderr = true;
        read.run(d);
      },
      testing::ExitedWithCode(1), "  80 STEPS INSTEAD OF  80 OF 0\\.150E\\+00 INSTEAD OF 0\\.160E\\+00 FERMIS");
}

TEST(PotentialFileDeathTest, MissingFileIsAnInputOutputFailure) {
  ScratchDirectory dir;
  FoldedDeck d = proton_on_s_shells();
  d.LOX = "T   T";
  EXPECT_EXIT(
      {
        FoldedRun read;
        read.run(d);
      },
      testing::ExitedWithCode(cards::kInputFailure), "");
}

TEST(FoldedDeathTest, TargetOrbitsMustShareLAndJAndIsospin) {
  FoldedDeck d;
  d.orbits = {{1, 0, 1, 0.7f}, {1, 2, 1, 0.6f}, {1, 1, 1, 0.6f}, {1, 1, -1, 0.6f}, {1, 0, 1, 0.7f}};
  d.NBPROT = 4;
  d.force = {{2, -100.0f}};
  d.LOX = "T";
  struct Case {
    FoldedDeck::Conf conf;
    const char* message;
  };
  const Case cases[] = {
      {{1, 2, 1.0f, 0.0f},
       " QUANTUM NUMBERS   0   1 OF THE PARTICLE   1 NOT EQUAL TO THE QUANTUM NUMBERS   2   1 OF THE HOLE   2\n"
       " OR PARTICLE   1 AND HOLE   2 NOT BOTH PROTONS OR NEUTRONS \\(   4 PROTONS \\)"},
      {{3, 4, 1.0f, 0.0f}, "QUANTUM NUMBERS   1   1 OF THE PARTICLE   3 NOT EQUAL TO THE QUANTUM NUMBERS   1  -1 OF THE HOLE   4"},
      // Same l and j, a proton with a neutron; the Y amplitude swaps the roles.
      {{1, 5, 0.0f, 1.0f}, "QUANTUM NUMBERS   0   1 OF THE PARTICLE   5 NOT EQUAL TO THE QUANTUM NUMBERS   0   1 OF THE HOLE   1"},
  };
  for (const Case& c : cases) {
    d.target = {c.conf};
    EXPECT_EXIT(
        {
          FoldedRun run;
          run.listing_to_stderr = true;
          run.run(d);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
}  // namespace korv
