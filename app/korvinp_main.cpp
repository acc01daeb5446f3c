// korvinp: turns one energy block of a table of effective-interaction
// strengths into the cards of section 2 of a korv91 deck.
//
//   korvinp [--unit 4=TABLE] [--unit 7=CARDS] [TABLE [CARDS]]  <  dialogue line
//
// The dialogue line on standard input (list-directed) holds the laboratory
// energy of the block and, optionally, the density parameters of the target:
// ELAB, mass, density strength, reduced radius, surface diffuseness. The table
// is read from unit 4 (the file fort.4 unless TABLE is given) and the cards
// are written on unit 7 (fort.7 unless CARDS is given).
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.hpp"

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

// unique_ptr does not call the deleter on a null pointer, so a failed fopen needs no special case.
// The result of fclose is dropped here, which is why the card file is closed by hand at the end of
// main.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void usage(korv::cards::Output& out) {
  static const Format f("(A)");
  out.write(f, "usage: korvinp [options] [TABLE [CARDS]]");
  out.write(f, "Reads one line on standard input: ELAB [, XM, XV, XR, XA] (list-directed;");
  out.write(f, "a slash ends it, omitted values keep the defaults 12, 0.98, 1.09, 0.55).");
  out.write(f, "Reads the interaction table from TABLE (default fort.4, unit 4) and writes");
  out.write(f, "the cards of deck section 2 for energy ELAB to CARDS (default fort.7, unit 7).");
  out.write(f, "");
  out.write(f, "options:");
  out.write(f, "  -h, --help       this text");
  out.write(f, "  --version        version and source revision");
  out.write(f, "  --unit 4=FILE    the table file (as TABLE)");
  out.write(f, "  --unit 7=FILE    the card file (as CARDS)");
  out.write(f, "");
  out.write(f, "exit status:");
  out.write(f, "  0   the cards were written");
  out.write(f, "  1   the energy is not in the table, or the table was refused (message on");
  out.write(f, "      standard error)");
  out.write(f, "  2   the dialogue line or the table could not be read, or a file could not");
  out.write(f, "      be opened or written");
  out.write(f, "  64  an unknown option or an option without its value");
}

constexpr int kUsageError = 64;

// Being [[noreturn]], it lets main call it without a return or an else branch; it relies on
// stop_job ending the program.
[[noreturn]] void usage_error(korv::cards::Output& errors, const std::string& message) {
  static const Format f("(A)");
  errors.write(f, "korvinp: " + message + " (korvinp --help)");
  korv::cards::stop_job(kUsageError);
}

}  // namespace

int main(int argc, char** argv) {
  namespace cards = korv::cards;
  cards::set_program_name("korvinp");
  cards::Output errors(kErrorUnit, stderr);

  std::vector<std::string> files;
  // Arguments are handled in order, so --help or --version ends the run before later arguments are
  // looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(cards::listing());
      cards::stop_job(0);
    } else if (a == "--version") {
      static const Format f("(A)");
      cards::listing().write(f, std::string("korvinp ") + korv::app::kVersion + " (source revision " +
                                    korv::app::kRevision + ")");
      cards::stop_job(0);
    } else if (a == "--unit") {
      if (i + 1 >= argc) usage_error(errors, "--unit needs N=FILE");
      const std::string binding = argv[++i];
      // The split is at the first '=', so "4=a=b" binds unit 4 to the file "a=b". The text before
      // it must be exactly "4" or "7"; a form such as "04" is refused, and so is an empty file
      // name.
      const auto eq = binding.find('=');
      int unit = 0;
      if (eq != std::string::npos) std::from_chars(binding.data(), binding.data() + eq, unit);
      if (eq == std::string::npos || eq + 1 == binding.size() || (binding.substr(0, eq) != "4" && binding.substr(0, eq) != "7"))
        usage_error(errors, "--unit takes 4=FILE (the table) or 7=FILE (the cards), not '" + binding + "'");
      cards::bind_unit_file(unit, binding.substr(eq + 1));
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error(errors, "unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (files.size() > 2) usage_error(errors, "at most two files, TABLE and CARDS");
  // The positional names are bound after the loop, hence after any --unit option, wherever that
  // stood on the command line.
  if (files.size() >= 1) cards::bind_unit_file(kTableUnit, files[0]);
  if (files.size() >= 2) cards::bind_unit_file(kCardUnit, files[1]);
  const std::string table_name = cards::unit_file_name(kTableUnit);
  const std::string card_name = cards::unit_file_name(kCardUnit);

  cards::Input& terminal = cards::deck();  // unit 5, standard input
  std::int32_t ELAB = 0;
  korv::DensityParameters density;
  // ELAB is an integer, so the block is looked up by a whole-number energy. Values left out of the
  // line leave the density members as they were constructed.
  cards::read_list_directed(terminal, ELAB, density.xm, density.xv, density.xr, density.xa);

  static const Format fopen("('korvinp: cannot open ',A,' for unit',I2)");
  File table_file(std::fopen(table_name.c_str(), "r"));
  if (!table_file) {
    errors.write(fopen, table_name, kTableUnit);
    cards::stop_job(cards::kInputFailure);
  }
  // table_file keeps ownership of the stream and must stay open for as long as table_unit reads
  // from it.
  cards::Input table_unit(kTableUnit, table_file.get());
  korv::InteractionTable table;
  // Both failure cases end in stop_job, so they need no break, and the code below runs with a
  // table that was found.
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

  // Mode "w" empties an existing file. Opening it after the table has been accepted leaves the old
  // cards alone when the energy is missing or the table is refused.
  File card_file(std::fopen(card_name.c_str(), "w"));
  if (!card_file) {
    errors.write(fopen, card_name, kCardUnit);
    cards::stop_job(cards::kInputFailure);
  }
  // Collects the results of two steps, the flush and the close, since buffered data may fail to
  // reach the disk as late as fclose. fclose stands first in its && expression so that it runs
  // even after a failed flush, and release() keeps the deleter from closing the stream a second
  // time.
  bool written = true;
  {
    // The inner block ends the life of card_unit before the stream under it is closed.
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
