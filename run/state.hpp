// Shared state of a job: the option arrays, the deck values, the region starts
// of the work array and the per-channel scalars. The driver owns one Job and
// hands it (or the parts a routine needs) down by reference. Everything keeps
// its value from one calculation to the next until its section is read again.
//
// All tables are 1-based as in the deck: element 0 of every array is unused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/workarray.hpp"

namespace korv {

// Logical options, stored as 0/1 in 32-bit words as the deck reader reads them.
struct Options {
  std::array<std::int32_t, 40> LO{};   // LO(1..39), run options (index table in lect.hpp)
  std::array<std::int32_t, 8> LOO{};   // LOO(1..4), options local to one section
  std::array<std::int32_t, 8> LOX{};   // LOX(1..7), options of the folded potential
  std::int32_t TARGET_LO26 = 0, TARGET_LO28 = 0;  // LO(26), LO(28) as read with the target description
  std::array<std::int32_t, 8> LOX4{};  // LOX(1..7) as section 4 left them (for section 5 with LO(32))

  bool lo(int k) const { return LO[k] != 0; }
  void set_lo(int k, bool v) { LO[k] = v ? 1 : 0; }
  bool loo(int k) const { return LOO[k] != 0; }
  bool lox(int k) const { return LOX[k] != 0; }
  friend bool operator==(const Options&, const Options&) = default;
};

// Values read from the deck and derived from it.
struct Deck {
  std::string TITLE = std::string(72, ' ');  // columns 1-72 of the title card
  int ILECT = 0;
  // Section 1
  int INM = 0, NBFOND = 0, NBPROT = 0;
  float H = 0;
  // Section 2
  int KV = 0, NBINT = 0, KTM = 0;
  // Section 3
  int MTETA = 0, JMAX = 0, JMX = 0, JMAX1 = 0, LMX = 0, NFAC = 0;
  float TMIN = 0, TMAX = 0;  // radians
  std::array<int, 9> NG{};   // NG(1..8)
  // Sections 4 and 5: VAL(1..21, channel 1..2)
  std::array<std::array<float, 3>, 22> VAL{};
  float& val(int i, int c) { return VAL[i][c]; }
  float val(int i, int c) const { return VAL[i][c]; }
  int NBCON = 0;
  // Section 6
  int J = 0, MPAR = 0, NBCONF = 0, NJ = 1;
  // End of input
  int ISUM = 1;
  float HPREV = 0;
  int INMPREV = 0;
};

// Region starts and storage bookkeeping (single-word indices unless marked
// as double indices).
struct Regions {
  int NDIM = 0;
  std::array<int, 5> NSTOR{};  // NSTOR(1..4)
  int NFREE = 0, NHIGH = 0;
  int ISP = 1, IBS = 1;                          // section 1
  int S1 = 0, DS1 = 0;                           // section 1 reader scratch (single, double index)
  int IFOR = 0, IFORR = 0, IRAD = 0;             // section 2
  int IFACT = 0, ISUMJ = 0;                      // section 3 (IFACT double index)
  int ITARG = 0, ITARGC = 0, NTARG = 0;          // target description
  int TARGET_SECTION = 0;                        // section (4 or 5) whose target description is at ITARG
  int IV = 0, IDW = 0, IDC = 0, IDC1 = 0, SF = 0;  // sections 4-5 (IDW, IDC, IDC1 double)
  int IPW = 0, IPW2 = 0;                         // folded-potential work regions
  int IPWEND = 0;                                // first word after them (0: not placed)
  // LO(10) with which sections 3, 4-5 and 6 were last read (-1: not yet):
  // JMAX1, the Coulomb tables and LO(21) depend on it.
  int LO10_S3 = -1, LO10_S45 = -1, LO10_S6 = -1;
  int IEX = 0, IEXC = 0;                         // section 6
  int IAMP = 0, IFF = 0, IFF2 = 0, IANG = 0, IRES1 = 0, IRES2 = 0;  // end of input
  int TOTAL = 0;
};

// Per-channel scalars of the distorted-wave routine, index c = 1, 2.
struct Channels {
  std::array<double, 3> ECM{}, AK{}, ETA{}, AMU{}, SIG0{};
  float XNORM = 0;
  int JLIM = 0;
  float HC1 = 0, HC2 = 0;  // (H k)^2 and -H^2 2mu/hbar^2 of the channel being integrated
};

// Values the interaction reader leaves for the later stages.
struct Interaction {
  int NFR = 0;    // number of finite ranges
  int NCOUL = 0;  // slot of the two-body Coulomb interaction (0: none)
  int NRD = 0;    // density indicator: real radial columns + 1 (1: none)
  std::array<std::array<int, 5>, 4> NKT{};     // NKT(1..3, 1..4)
  std::array<float, 5> COUL{0, 1.43986f, 0, 0, 0};  // COUL(1..4)
  int& nkt(int i, int k) { return NKT[i][k]; }
  int nkt(int i, int k) const { return NKT[i][k]; }
};

// Scalars shared by the multipole table and the kernels: the current order and
// the pair factors of the two nucleon states being folded.
struct NoloBatch;

struct KernelScalars {
  int JTR = 0;            // current multipole order J (integer)
  float XJ = 0, XJJ1 = 0, X2J1 = 0, XJJINV = 0;  // J, J(J+1), 2J+1, 1/(J(J+1)) (0 for J = 0)
  float A = 0, D = 0;     // pair factors
  std::array<float, 12> SPAD{};  // the eleven products of A and D, SPAD(1..11)
  float CTOT = 0;         // macroscopic Coulomb form factor at the last grid point
  NoloBatch* nolo_batch = nullptr;  // exchange-kernel terms held back for one multipole order
};

// A record of the potential file kept back for the main thread; a kernel
// record names its partial wave (F, index), which the main thread enters in
// the file's index when it writes the record.
struct HeldRecord {
  int unit = 0;
  std::vector<std::uint32_t> words;
  int F = 0, index = 0;  // F = 0: not a kernel record
};

// Settings of the folded optical potential and its file.
struct PotentialState {
  int NRY = 8, JMY = 0, LMY = 0, KMY = 0;
  float EPSX = 0;
  // Change of the wave j = l - 1/2 by the exchange, kept for the EPSX test
  // made after its partner j = l + 1/2 of the same l.
  float EPSX_PARTNER = 0;
  int MAX2J = 0;
  bool NOCOR = false;
  std::array<float, 3> COULSV{}, COULNW{};  // (1..2)
  std::array<std::int64_t, 100> unit_pos{};  // byte position of unit 1..99 in its file fort.<unit>
  // The potential file of the channel being read or written (potfile.hpp):
  // what its index record lists, or will list, of the records after the
  // potential, and how many of them the partial waves have read.
  std::vector<std::uint32_t> file_index;
  int kernels_in_file = 0, kernels_read = 0;
  bool indexed_file = false;
  // When set, records written to a unit are kept here in order (the position
  // advances as for a write) instead of reaching the file: a partial wave
  // computed ahead on a helper thread leaves its kernel record to the main
  // thread, which writes it in the order of the waves.
  std::vector<HeldRecord>* held_records = nullptr;
  friend bool operator==(const PotentialState&, const PotentialState&) = default;
};

// State of the timing report.
struct Timing {
  bool started = false;
  std::int32_t START = 0, LAST = 0;
};

// The threads that compute partial waves ahead (scattering/pwaves.cpp).
class WavePool;
class ChunkHub;

struct Job {
  explicit Job(WorkArray& array) : work(array) {}
  WorkArray& work;
  // Threads on which the partial waves of a channel with a non-local
  // exchange kernel are computed (1: one after the other on this thread).
  // Not a deck value: set by the main program from its command line or the
  // environment; the listing and the potential file do not depend on it.
  int threads = 1;
  // The column additions of the exchange kernel on the four-lane vector
  // registers of the baseline instruction set, as on a processor without the
  // sixteen-lane ones (the results are the same bit for bit). Not a deck
  // value either.
  bool baseline_lanes = false;
  // Started by the first channel computed on several threads and kept for
  // the rest of the job, so that their arrays and solver storage are set up
  // once; their threads are joined when the job is destroyed.
  std::shared_ptr<WavePool> waves;
  // Where the work inside one partial wave (kernel columns, rows of the
  // elimination and of the residuals) is shared with idle threads of the
  // pool (null: all on this thread). Set for the job copies that compute
  // waves on the pool's threads.
  ChunkHub* chunks = nullptr;
  // Set by the main thread when the result of a wave computed ahead will
  // not be used: the wave may then return early, its result meaningless.
  const std::atomic<bool>* cancelled = nullptr;
  bool cancelled_now() const { return cancelled != nullptr && cancelled->load(std::memory_order_relaxed); }
  Options opt;
  Deck deck;
  Regions reg;
  Channels chan;
  Interaction inter;
  KernelScalars ker;
  PotentialState pot;
  Timing timing;
};

}  // namespace korv
