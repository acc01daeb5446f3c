// korvinp: turns one energy block of a table of effective-interaction
// strengths into the cards of section 2 of a korv91 deck.
//
//   korvinp [TABLE [CARDS]]  <  dialogue line
//
// The dialogue line on standard input (list-directed) holds the laboratory
// energy of the block and, optionally, the density parameters of the target:
// ELAB, mass, density strength, reduced radius, surface diffuseness. The table
// is read from unit 4 (the file fort.4 unless TABLE is given) and the cards
// are written on unit 7 (fort.7 unless CARDS is given).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cards/listdirected.hpp"
#include "cards/record.hpp"
#include "cards/stop.hpp"
#include "converter/korvinp.hpp"
#include "converter/table.hpp"

namespace {

using korv::cards::Format;

constexpr int kTableUnit = 4;     // inpunit
constexpr int kCardUnit = 7;      // outunit
constexpr int kErrorUnit = 0;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void usage(korv::cards::Output& out) {
  static const Format f("(A)");
  out.write(f, "usage: korvinp [TABLE [CARDS]]");
  out.write(f, "Reads one line on standard input: ELAB [, XM, XV, XR, XA] (list-directed;");
  out.write(f, "a slash ends it, omitted values keep the defaults 12, 0.98, 1.09, 0.55).");
  out.write(f, "Reads the interaction table from TABLE (default fort.4, unit 4) and writes");
  out.write(f, "the cards of deck section 2 for energy ELAB to CARDS (default fort.7, unit 7).");
}

}  // namespace

int main(int argc, char** argv) {
  namespace cards = korv::cards;
  cards::set_program_name("korvinp");
  cards::Output errors(kErrorUnit, stderr);

  std::string table_name = "fort." + std::to_string(kTableUnit);
  std::string card_name = "fort." + std::to_string(kCardUnit);
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    usage(cards::listing());
    cards::stop_job(0);
  }
  if (argc > 3) {
    usage(errors);
    cards::stop_job(cards::kInputFailure);
  }
  if (argc >= 2) table_name = argv[1];
  if (argc >= 3) card_name = argv[2];

  cards::Input& terminal = cards::deck();  // unit 5, standard input
  std::int32_t ELAB = 0;
  korv::DensityParameters density;
  cards::read_list_directed(terminal, ELAB, density.xm, density.xv, density.xr, density.xa);

  static const Format fopen("('korvinp: cannot open ',A,' for unit',I2)");
  File table_file(std::fopen(table_name.c_str(), "r"));
  if (!table_file) {
    errors.write(fopen, table_name, kTableUnit);
    cards::stop_job(cards::kInputFailure);
  }
  cards::Input table_unit(kTableUnit, table_file.get());
  korv::InteractionTable table;
  switch (korv::read_table(table_unit, ELAB, table, errors)) {
    case korv::TableStatus::EnergyNotInList: {
      static const Format f("('LAB-ENERGY NOT IN LIST, PLEASE TRY AGAIN')");
      errors.write(f);
      cards::stop_job(cards::kDetectedFailure);
    }
    case korv::TableStatus::Refused: {
      static const Format f("('TABLE REFUSED: ITS INVERSE RANGES ARE NOT AS REQUIRED; NO CARDS WRITTEN')");
      errors.write(f);
      cards::stop_job(cards::kDetectedFailure);
    }
    case korv::TableStatus::Found: break;
  }

  File card_file(std::fopen(card_name.c_str(), "w"));
  if (!card_file) {
    errors.write(fopen, card_name, kCardUnit);
    cards::stop_job(cards::kInputFailure);
  }
  bool written = true;
  {
    cards::Output card_unit(kCardUnit, card_file.get());
    korv::korvinp(table, density, card_unit);
    written = card_unit.flush();
  }
  // The cards are there only once the file is closed without an error.
  written = std::fclose(card_file.release()) == 0 && written;
  if (!written) {
    static const Format f("('korvinp: cannot write ',A,' for unit',I2)");
    errors.write(f, card_name, kCardUnit);
    cards::stop_job(cards::kInputFailure);
  }
  cards::stop_job(cards::kNormalEnd);
}
