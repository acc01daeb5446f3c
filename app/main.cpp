// korv91: nucleon-nucleus elastic and inelastic scattering. Without options it
// reads a deck of card images on standard input and writes the listing on
// standard output. --convergence and --fit run the deck's calculations many
// times, each in a process of its own.
#include <string>
#include <vector>

#include "app/convergence.hpp"
#include "cards/record.hpp"
#include "run/driver.hpp"
#include "run/workarray.hpp"

namespace {
constexpr int kWorkArrayDoubles = 2000000;
}

int main(int argc, char** argv) {
  korv::cards::set_program_name("korv91");
  if (argc > 1) {
    const std::string mode = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (mode == "--convergence") return korv::app::convergence_main(rest);
  }
  korv::WorkArray work(kWorkArrayDoubles);
  korv::run_driver(work, kWorkArrayDoubles);
}
