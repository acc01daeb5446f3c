#include "run/lect.hpp"

#include <array>

#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "run/description.hpp"
#include "run/hora.hpp"
#include "run/storage.hpp"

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
      stop_normal();
    }
    job.opt.set_lo(ilect, false);
    for (int k = 1; k <= ilect; ++k) {
      if (job.opt.lo(k)) {
        cards::listing().write(incomplete);
        stop_normal();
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
  print_banner(job);
  read_run_options(job);
  section_loop(job);
}

}  // namespace korv
