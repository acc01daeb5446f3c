#include "run/lect.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/description.hpp"
#include "run/hora.hpp"
#include "run/storage.hpp"
#include "results/recorder.hpp"

namespace korv {

namespace {

void read_title(Job& job) {
  static const cards::Format f("(18A4)");
  std::array<std::string, 18> words;
  cards::deck().read(f, std::span<std::string>(words));
  std::string title;
  for (const auto& w : words) title += w;
  job.deck.TITLE = title;
}

void print_banner(Job& job) {
  static const cards::Format page("('1')");
  static const cards::Format stars("(5X,80('*'))");
  static const cards::Format side("(5X,'*',78X,'*')");
  static const cards::Format title("(5X,'*',3X,A72,3X,'*')");
  static const cards::Format dimension("(//' KORV91           TOTAL DIMENSION  =',I10)");
  auto& out = cards::listing();
  out.write(page);
  out.write(stars);
  out.write(side);
  out.write(title, job.deck.TITLE);
  out.write(side);
  out.write(stars);
  HORA(job.timing);
  out.write(dimension, job.reg.NDIM);
}

// Card 2: LO(8)..LO(14) and their echo.
void read_run_options(Job& job) {
  static const cards::Format f("(72L1)");
  for (int k = 8; k <= 14; ++k) job.opt.set_lo(k, false);
  cards::deck().read(f, std::span<std::int32_t>(&job.opt.LO[8], 7));
  static const std::array<cards::Format, 7> echo = {
      cards::Format("(' LO(8) =',L2,' - SUM OVER J')"),
      cards::Format("(' LO(9) =',L2,' - RELATIVISTIC KINEMATICS')"),
      cards::Format("(' LO(10)=',L2,' - COULOMB CORRECTIONS')"),
      cards::Format("(' LO(11)=',L2,' - NON-LOCALITY CORRECTIONS')"),
      cards::Format("(' LO(12)=',L2,' - RECOIL CORRECTIONS')"),
      cards::Format("(' LO(13)=',L2,' - PRINT STORAGE ALLOCATION')"),
      cards::Format("(' LO(14)=',L2,' - DON''T PRINT DIRECT FORM-FACTORS')"),
  };
  for (int k = 8; k <= 14; ++k) cards::listing().write(echo[k - 8], job.opt.lo(k));
}

// LO(8) and LO(10) come with every card 2 but shape sections read in earlier
// calculations: the summation table of section 3 (10 words per angle), JMAX1
// and the Coulomb tables of sections 3 to 5 (permanent only with Coulomb
// corrections), and LO(21) of section 6, which decides whether the direct
// amplitudes read those tables. A section laid out for other values is marked
// for reading again, so that the deck reader stops with " INPUT INCOMPLETE"
// rather than let the results routine or the Coulomb tail use a region that
// was never reserved.
void require_sections_for_options(Job& job) {
  Options& opt = job.opt;
  const Regions& reg = job.reg;
  static const cards::Format sum_table("(' LO(8) = T NEEDS THE SUMMATION TABLE: THE INPUT FOR ILECT =',I2,' MUST BE REREAD')");
  static const cards::Format coulomb("(' LO(10) HAS BEEN CHANGED: THE INPUT FOR ILECT =',I2,' MUST BE REREAD')");
  if (opt.lo(8) && reg.NSTOR[3] != 0 &&
      static_cast<std::int64_t>(reg.ISUMJ) + 10 * static_cast<std::int64_t>(job.deck.MTETA) > reg.NSTOR[3]) {
    opt.set_lo(3, true);
    cards::listing().write(sum_table, 3);
  }
  const int lo10 = opt.lo(10) ? 1 : 0;
  const std::array<std::pair<int, int>, 3> read_with = {{{3, reg.LO10_S3}, {4, reg.LO10_S45}, {6, reg.LO10_S6}}};
  for (const auto& [section, used] : read_with) {
    if (used < 0 || used == lo10) continue;
    opt.set_lo(section, true);
    cards::listing().write(coulomb, section);
  }
}

// Section cards until the end of input (section 7).
void section_loop(Job& job) {
  static const cards::Format f("(14I5)");
  static const cards::Format illegal("(' ILLEGAL VALUE FOR ILECT',I90)");
  static const cards::Format incomplete("(' INPUT INCOMPLETE')");
  while (true) {
    std::int32_t ilect = 0;
    cards::deck().read(f, ilect);
    job.deck.ILECT = ilect;
    if (ilect < 1 || ilect > 7) {
      cards::listing().write(illegal, ilect);
      stop_failure();
    }
    job.opt.set_lo(ilect, false);
    for (int k = 1; k <= ilect; ++k) {
      if (job.opt.lo(k)) {
        cards::listing().write(incomplete);
        stop_failure();
      }
    }
    switch (ilect) {
      case 1: read_section1(job); break;
      case 2: read_section2(job); break;
      case 3: read_section3(job); break;
      case 4: read_section45(job, 1); break;
      case 5: read_section45(job, 2); break;
      case 6: read_section6(job); break;
      default: end_of_input(job); return;
    }
  }
}

}  // namespace

void LECT(Job& job) {
  Options& opt = job.opt;
  // A summation over J after a direct-only calculation goes straight on with
  // the excited-state cards of the next J.
  if (!opt.lo(7) && opt.lo(8) && !opt.lo(18)) {
    if (ResultRecorder* rec = result_recorder()) rec->begin_calculation(job.deck.TITLE);
    read_section6(job);
    section_loop(job);
    return;
  }
  while (true) {
    read_title(job);
    if (job.deck.TITLE.compare(0, 12, "DESCRIPTION ") == 0) {
      print_input_description();
      continue;
    }
    if (job.deck.TITLE.compare(0, 4, "FIN ") == 0) cards::stop_job(0);
    break;
  }
  if (ResultRecorder* rec = result_recorder()) rec->begin_calculation(job.deck.TITLE);
  print_banner(job);
  read_run_options(job);
  require_sections_for_options(job);
  section_loop(job);
}

}  // namespace korv
