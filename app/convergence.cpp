/*
 * Measures how far the results of a deck move when its numerical settings are refined one at a
 * time. The run of the deck as given supplies marks that tell where each setting stands in the
 * text; edited copies are made from these marks, run, and paired page by page with the first run.
 * Refinements, outcomes, statuses and changes are all indexed by the same number, so a refinement
 * that cannot run keeps its slot. An observable counts as converged when each applicable
 * refinement could be compared and changed it by less than the tolerance.
 */
#include "app/convergence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "app/cli.hpp"
#include "app/deckedit.hpp"
#include "app/jsonout.hpp"
#include "export/export.hpp"

namespace korv::app {

namespace {

// Item positions on the cards read by the deck reader.
constexpr int kItemINM = 0;    // (14I5): INM, NBFOND, NBPROT
// Item positions count from 0; messages add 1 to them.
constexpr int kItemH = 0;      // (7F10.5): H, CM
constexpr int kItemJMAX = 1;   // (14I5): MTETA, JMAX, JMX, JMAX1, LMX
constexpr int kItemJMX = 2;
constexpr int kItemJMAX1 = 3;
// The card begins with LO(8), so item 2 is LO(10).
constexpr int kItemLO10 = 2;   // card 2, (72L1): LO(8) .. LO(14)
constexpr int kItemLOX1 = 0;   // (72L1): LOX(1) .. LOX(7)

// False means that the card is absent, its line lies outside the deck or the field cannot be read;
// v is then not to be used. Mark lines count from 1, the vector from 0.
bool marked_value(const std::vector<std::string>& cards, const cards::CardMark* m, int item, double& v) {
  if (m == nullptr || m->line < 1 || m->line > static_cast<int>(cards.size())) return false;
  return read_field(cards[static_cast<std::size_t>(m->line - 1)], m->format, item, v);
}

// Applies `change` to item `item` of every card of the given name.
bool rewrite_all(std::vector<std::string>& cards, const cards::CardMarks& marks, const std::string& name, int item,
                 double (*change)(double), std::string& error, int& count) {
  // A deck without the card is not an error: the function returns true and leaves count as it was,
  // which is how callers notice. On a failure the cards may be partly changed, so the copy must be
  // dropped. change is a plain function pointer, so the lambdas passed in cannot capture anything.
  for (const auto& m : marks.marks()) {
    if (m.name != name || m.part != 1) continue;
    double v = 0;
    // Read from the cards being edited, so the result of an earlier call on the same card is kept.
    if (!read_field(cards[static_cast<std::size_t>(m.line - 1)], m.format, item, v)) {
      error = "card " + name + " at line " + std::to_string(m.line) + " has no field " + std::to_string(item + 1);
      return false;
    }
    double stored = 0;
    if (!rewrite_marked(cards, m, item, change(v), stored, error)) return false;
    ++count;
  }
  return true;
}

// Anything not elastic is labelled inelastic, so callers have to filter the kinds first. J=2 with
// parity + and term 1 gives "inelastic J=2+, direct"; a summed page replaces the J part.
std::string page_label(const ResultPage& p) {
  std::string s;
  if (p.kind == PageKind::Elastic) {
    s = p.channel == 1 ? "elastic, initial channel" : "elastic, final channel";
  } else {
    s = "inelastic J=" + std::to_string(p.J) + p.parity;
    if (p.summed) s = "inelastic, summed over J";
    s += p.term == 1 ? ", direct" : ", antisymmetrised";
  }
  return s;
}

// Decides how a column is compared: relative change for cross sections, absolute change for the
// rest. The unit is searched as a substring, so "mb/sr" matches as well.
bool is_cross_section(const ResultColumn& c) {
  return c.unit.find("mb") != std::string::npos || c.unit.find("fm^2") != std::string::npos ||
         c.name.rfind("sigma", 0) == 0;
}

using PageKey = std::tuple<int, int, int, int, bool, int, int>;
// Several pages of a run can share a key; compare_runs then tells them apart by their order.
PageKey key_of(const ResultPage& p) {
  return {static_cast<int>(p.kind), p.calculation, p.channel, p.term, p.summed, p.J, p.sum_group};
}

}  // namespace

// Returns the same four entries in the same order for any deck: step, radius, partial waves,
// multipoles. Those that do not fit the deck are kept and marked not applicable, with the reason.
std::vector<Refinement> refinements_of(const std::string& deck, const RunOutcome& base) {
  const std::vector<std::string> cards = split_deck(deck);
  const cards::CardMarks& marks = base.marks;
  std::vector<Refinement> out;

  auto make = [&](Refinement r, auto&& edit) {
    // Each refinement starts from the deck as given, so a change in the results can be put down to
    // one setting.
    std::vector<std::string> c = cards;
    if (r.applicable) {
      // A failed edit fills both error and why_not, and the report then adds a note. A refinement
      // ruled out beforehand has only why_not and gets no note.
      if (!edit(c, r.error)) r.applicable = false, r.why_not = r.error;
      r.deck = join_deck(c);
    }
    out.push_back(std::move(r));
  };

  // Both cards change together so that INM*H stays fixed: 100 steps of 0.1 become 200 of 0.05,
  // still 10. Otherwise the matching radius would move with the step.
  Refinement step{"H/2", "decrease H (the step) and raise INM with it", true, {}, {}, {}};
  make(step, [&](std::vector<std::string>& c, std::string& err) {
    int n = 0, m = 0;
    // The comma expression stores the message and yields false, which turns a deck without the
    // card into a failed edit.
    return rewrite_all(c, marks, "INM", kItemINM, [](double v) { return 2 * v; }, err, n) &&
           rewrite_all(c, marks, "H", kItemH, [](double v) { return v / 2; }, err, m) && (n > 0 || (err = "no INM card", false));
  });

  Refinement radius{"RMAX*5/4", "increase INM (the matching radius INM*H)", true, {}, {}, {}};
  make(radius, [&](std::vector<std::string>& c, std::string& err) {
    int n = 0;
    // INM is a whole number, so the product is rounded, halves away from zero: 100 gives 125, and
    // 50 gives 63 from 62.5. H is left alone.
    return rewrite_all(c, marks, "INM", kItemINM, [](double v) { return std::round(1.25 * v); }, err, n) &&
           (n > 0 || (err = "no INM card", false));
  });

  // Coulomb corrections on in any calculation: JMAX1 is used and refined with JMAX.
  bool coulomb = false, exchange = false;
  // One calculation with the option is enough, because the edits apply to all calculations of the
  // deck.
  for (int calc = 1; calc <= marks.calculation(); ++calc) {
    double v = 0;
    if (marked_value(cards, marks.find(calc, "LO(8)"), kItemLO10, v) && v != 0) coulomb = true;
    // The sense is the reverse of the Coulomb test: a zero here means that exchange is computed. A
    // card that is absent leaves the flag as it is.
    if (marked_value(cards, marks.find(calc, "LO(17)"), 0, v) && v == 0) exchange = true;
    for (const char* lox : {"LOX 4", "LOX 5"})
      if (marked_value(cards, marks.find(calc, lox), kItemLOX1, v) && v == 0) exchange = true;
  }

  Refinement waves{coulomb ? "JMAX+10 (and JMAX1)" : "JMAX+10", coulomb ? "increase JMAX and JMAX1 (partial waves)" : "increase JMAX (partial waves)", true, {}, {}, {}};
  make(waves, [&](std::vector<std::string>& c, std::string& err) {
    int n = 0;
    if (!rewrite_all(c, marks, "JMAX", kItemJMAX, [](double v) { return v + 10; }, err, n)) return false;
    // Without this test an unchanged deck would be run and would seem converged.
    if (n == 0) return err = "no section 3", false;
    // JMAX1 stands on the same card as JMAX, hence the same name with another item. With JMAX 40
    // and JMAX1 60 the card ends up with 50 and 70.
    return !coulomb || rewrite_all(c, marks, "JMAX", kItemJMAX1, [](double v) { return v + 10; }, err, n);
  });

  // When exchange is off, make skips the edit and the deck stays empty.
  Refinement multipoles{"JMX+4", "increase JMX (exchange multipoles)", exchange, exchange ? "" : "no exchange computed", {}, {}};
  make(multipoles, [&](std::vector<std::string>& c, std::string& err) {
    int n = 0;
    return rewrite_all(c, marks, "JMAX", kItemJMX, [](double v) { return v + 4; }, err, n);
  });
  return out;
}

// refined must have an entry at the index of each applicable refinement; entries of the others are
// not examined for their status. The base run is taken to have ended normally.
ConvergenceReport compare_runs(const RunOutcome& base, std::vector<Refinement> refinements,
                               const std::vector<RunOutcome>& refined) {
  ConvergenceReport rep;
  const std::size_t nref = refinements.size();

  // Index of the refined pages by their identity.
  std::vector<std::map<PageKey, std::vector<const ResultPage*>>> index(nref);
  // The lists keep the order of the run and point into refined, which has to outlive the index.
  for (std::size_t r = 0; r < nref; ++r) {
    if (r >= refined.size()) continue;
    for (const auto& p : refined[r].pages) index[r][key_of(p)].push_back(&p);
  }
  // An empty text means that the run can be compared; anything else replaces the figures in the
  // report.
  std::vector<std::string> status(nref);
  for (std::size_t r = 0; r < nref; ++r) {
    const Refinement& f = refinements[r];
    if (!f.applicable) {
      status[r] = f.why_not.empty() ? "not applicable" : f.why_not;
      if (!f.error.empty()) rep.notes.push_back(f.name + ": " + f.error);
      continue;
    }
    const RunOutcome& o = refined[r];
    // Tested before the general status, so that this cause gets its own wording.
    if (o.not_enough_place) {
      status[r] = "work array too small";
      rep.notes.push_back(f.name + ": the work array cannot hold the refined calculation (" + o.last_lines(2) + ")");
    } else if (o.status != 0) {
      status[r] = "run failed (status " + std::to_string(o.status) + ")";
      rep.notes.push_back(f.name + ": the refined run stopped with status " + std::to_string(o.status) + ": " +
                          (o.diagnostic.empty() ? o.last_lines(2) : o.diagnostic));
    }
  }

  // Counts base pages already met with the same key, so the third such page is paired with the
  // third one of the refined run. If that run has fewer, the partner stays null and is reported as
  // missing.
  std::map<PageKey, int> seen;
  for (const auto& p : base.pages) {
    if (p.kind != PageKind::Elastic && p.kind != PageKind::Inelastic) continue;
    const int occurrence = seen[key_of(p)]++;
    std::vector<const ResultPage*> other(nref, nullptr);
    for (std::size_t r = 0; r < nref; ++r) {
      auto it = index[r].find(key_of(p));
      if (it != index[r].end() && occurrence < static_cast<int>(it->second.size()))
        other[r] = it->second[static_cast<std::size_t>(occurrence)];
    }
    const int angle = p.column("angle");
    // Adds one observable with a change for each refinement, in index order, because the report
    // looks names up by position. value_of fills in the change, or returns false when the two
    // pages cannot be compared.
    auto add = [&](const std::string& name, bool relative, auto&& value_of) {
      ObservableReport ob;
      ob.calculation = p.calculation;
      ob.page = page_label(p);
      ob.observable = name;
      ob.relative = relative;
      for (std::size_t r = 0; r < nref; ++r) {
        Change ch;
        if (!status[r].empty()) {
          ch.status = status[r];
        } else if (other[r] == nullptr) {
          ch.status = "page missing";
        } else {
          ch.available = value_of(*other[r], ch);
          if (!ch.available) ch.status = "rows differ";
        }
        // A comparison that should have been possible but was not counts against convergence; a
        // refinement that does not apply does not.
        if (!ch.available && refinements[r].applicable) {
          ob.converged = false;
          ob.unchecked.push_back(refinements[r].name + ": " + ch.status);
        }
        // A change equal to the tolerance already fails.
        if (ch.available && ch.value >= kConvergenceTolerance) {
          ob.converged = false;
          ob.settings.push_back(refinements[r].advice);
        }
        ob.changes.push_back(ch);
      }
      if (!ob.converged) rep.converged = false;
      rep.observables.push_back(std::move(ob));
    };
    for (int c = 0; c < static_cast<int>(p.columns.size()); ++c) {
      if (c == angle) continue;
      const bool rel = is_cross_section(p.columns[static_cast<std::size_t>(c)]);
      const auto cc = static_cast<std::size_t>(c);
      // The largest value of the column sets the floor of the relative change. With a peak of 200
      // the divisor is at least 2e-4, so a zero that becomes 1e-5 counts as a change of 0.05.
      double peak = 0;
      for (const auto& row : p.rows) peak = std::max(peak, std::fabs(row[cc]));
      add(p.columns[cc].name, rel, [&](const ResultPage& q, Change& ch) {
        // Rows are paired by position, so the counts must agree; the angles themselves are not
        // compared.
        if (q.rows.size() != p.rows.size() || q.columns.size() != p.columns.size()) return false;
        ch.value = 0;
        // A column without any change reports the first angle; -1 means that there is no angle to
        // show.
        ch.angle = p.rows.empty() || angle < 0 ? -1 : p.rows.front()[static_cast<std::size_t>(angle)];
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
          const double a = p.rows[i][cc], b = q.rows[i][cc];
          double d = std::fabs(b - a);
          // Relative to the value, with a floor far below the page's largest
          // value, so that an exact zero of the cross section stays finite.
          if (rel) d = peak > 0 ? d / std::max(std::fabs(a), 1e-6 * peak) : 0.0;
          // The strict comparison keeps the first angle at which the largest change occurs.
          if (d > ch.value) {
            ch.value = d;
            if (angle >= 0) ch.angle = p.rows[i][static_cast<std::size_t>(angle)];
          }
        }
        return true;
      });
    }
    for (const auto& s : p.scalars) {
      if (s.unit != "mb") continue;  // reaction and integrated cross sections
      add(s.name, true, [&](const ResultPage& q, Change& ch) {
        const ResultScalar* t = q.scalar(s.name);
        if (t == nullptr) return false;
        // Going from 500 to 500.4 is a change of 8e-4. A base value of zero cannot be divided by,
        // so the new value itself is taken.
        ch.value = s.value != 0 ? std::fabs(t->value - s.value) / std::fabs(s.value) : std::fabs(t->value);
        ch.angle = -1;
        return true;
      });
    }
  }
  // Needed for a base run without observables, where the loop above never got to mark the failure.
  for (std::size_t r = 0; r < nref; ++r)
    if (refinements[r].applicable && !status[r].empty()) rep.converged = false;
  // The refined decks are not needed in the report.
  for (auto& f : refinements) f.deck.clear();
  rep.refinements = std::move(refinements);
  return rep;
}

// Returns false only when the deck as given does not end normally; trouble in a refined run goes
// into the report. base_out is optional and is written on success alone.
bool convergence_study(const std::string& deck, int jobs, ConvergenceReport& report, std::string& error,
                       RunOutcome* base_out) {
  RunOutcome base = evaluate_deck(deck);
  if (base.status != 0) {
    error = "the deck as given stops with status " + std::to_string(base.status) + ": " +
            (base.diagnostic.empty() ? base.last_lines(3) : base.diagnostic);
    return false;
  }
  std::vector<Refinement> refs = refinements_of(deck, base);
  std::vector<std::string> decks;
  std::vector<std::size_t> which;
  for (std::size_t r = 0; r < refs.size(); ++r)
    if (refs[r].applicable) {
      decks.push_back(refs[r].deck);
      which.push_back(r);
    }
  std::vector<RunOutcome> runs = evaluate_decks(decks, jobs);
  // Only the applicable decks were run, so which maps each outcome back to its refinement. If the
  // multipoles do not apply, which is 0, 1, 2 and slot 3 keeps a default outcome.
  std::vector<RunOutcome> refined(refs.size());
  for (std::size_t k = 0; k < which.size(); ++k) refined[which[k]] = std::move(runs[k]);
  report = compare_runs(base, std::move(refs), refined);
  // Moved last, since the comparison still reads the base pages.
  if (base_out != nullptr) *base_out = std::move(base);
  return true;
}

// Prints one line for each observable: a cell for each refinement, then the verdict with the
// settings to change and the comparisons that could not be made. Cells follow the order of the
// header because both use the refinement index.
std::string report_text(const ConvergenceReport& rep) {
  std::ostringstream out;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%-4s %-36s %-30s", "calc", "page", "observable");
  out << buf;
  for (const auto& r : rep.refinements) {
    std::snprintf(buf, sizeof buf, " %20s", r.name.c_str());
    out << buf;
  }
  out << "  verdict\n";
  for (const auto& ob : rep.observables) {
    std::snprintf(buf, sizeof buf, "%-4d %-36s %-30s", ob.calculation, ob.page.c_str(),
                  (ob.observable + (ob.relative ? " (rel)" : " (abs)")).c_str());
    out << buf;
    for (const auto& ch : ob.changes) {
      if (!ch.available) {
        // Cut to the width of the cell; for an applicable refinement the full text follows in the
        // verdict.
        std::snprintf(buf, sizeof buf, " %20s", ch.status.substr(0, 20).c_str());
      } else if (ch.angle >= 0) {
        std::snprintf(buf, sizeof buf, " %9.2e at %6.2f", ch.value, ch.angle);
      } else {
        std::snprintf(buf, sizeof buf, " %20.2e", ch.value);
      }
      out << buf;
    }
    if (ob.converged) {
      out << "  converged\n";
    } else {
      out << "  ";
      for (std::size_t k = 0; k < ob.settings.size(); ++k) out << (k ? "; " : "") << ob.settings[k];
      if (!ob.unchecked.empty()) {
        // The opening words depend on whether settings were printed before them, so that the
        // separator appears only between two parts.
        out << (ob.settings.empty() ? "not checked (" : "; not checked (");
        for (std::size_t k = 0; k < ob.unchecked.size(); ++k) out << (k ? "; " : "") << ob.unchecked[k];
        out << ")";
      }
      out << "\n";
    }
  }
  for (const auto& n : rep.notes) out << "note: " << n << "\n";
  // The limit is written out here and not taken from kConvergenceTolerance, so the two have to be
  // changed together.
  out << (rep.converged ? "all observables converged (changes below 1e-3)\n"
                        : "not converged: change the settings named above\n");
  return out.str();
}

// Optional keys are left out, not written as null: a refinement has "reason" only when it does not
// apply, and a change has either "largest_change" or "status".
std::string report_json(const ConvergenceReport& rep, const std::string& deck_name) {
  Json j;
  j.open_object();
  j.key("deck").value(deck_name);
  j.key("tolerance").value(kConvergenceTolerance);
  j.key("converged").value(rep.converged);
  j.key("refinements").open_array();
  for (const auto& r : rep.refinements) {
    j.open_object();
    j.key("name").value(r.name);
    j.key("advice").value(r.advice);
    j.key("applicable").value(r.applicable);
    if (!r.applicable) j.key("reason").value(r.why_not);
    j.close_object();
  }
  j.close_array();
  j.key("observables").open_array();
  for (const auto& ob : rep.observables) {
    j.open_object();
    j.key("calculation").value(ob.calculation);
    j.key("page").value(ob.page);
    j.key("observable").value(ob.observable);
    j.key("change").value(ob.relative ? "relative" : "absolute");
    j.key("converged").value(ob.converged);
    j.key("refinements").open_array();
    for (std::size_t k = 0; k < ob.changes.size(); ++k) {
      const Change& ch = ob.changes[k];
      j.open_object();
      // The name is looked up by position, which relies on each observable holding one change for
      // each refinement.
      j.key("name").value(rep.refinements[k].name);
      if (ch.available) {
        j.key("largest_change").value(ch.value);
        // A negative angle marks a value without one, such as an integrated cross section.
        if (ch.angle >= 0) j.key("angle_deg").value(ch.angle);
      } else {
        j.key("status").value(ch.status);
      }
      j.close_object();
    }
    j.close_array();
    j.key("settings_to_change").open_array();
    for (const auto& s : ob.settings) j.value(s);
    j.close_array();
    j.key("not_checked").open_array();
    for (const auto& s : ob.unchecked) j.value(s);
    j.close_array();
    j.close_object();
  }
  j.close_array();
  j.key("notes").open_array();
  for (const auto& n : rep.notes) j.value(n);
  j.close_array();
  j.close_object();
  return j.str() + "\n";
}

// args starts after the mode word. Returns kUsageError for bad arguments, 2 for a file that cannot
// be read or written, 1 when the deck as given fails, 3 when the study does not show convergence
// and 0 when it does.
int convergence_main(const std::vector<std::string>& args) {
  std::string deck_path, dir = ".";
  bool tables = false;
  int jobs = default_jobs();
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // An option standing last, without its value, fails this test and is reported as unknown by
    // the next branch.
    if ((a == "--tables" || a == "--jobs") && k + 1 < args.size()) {
      // In the branch for the jobs, atoi gives 0 for a text that is no number, and the lower bound
      // turns that into one job.
      if (a == "--tables") dir = args[++k], tables = true;
      else jobs = std::max(1, std::atoi(args[++k].c_str()));
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "korv91: --convergence: unknown option %s\n", a.c_str());
      return kUsageError;
    } else if (deck_path.empty()) {
      deck_path = a;
    } else {
      std::fprintf(stderr, "korv91: --convergence takes one deck\n");
      return kUsageError;
    }
  }
  if (deck_path.empty()) {
    std::fprintf(stderr, "usage: korv91 --convergence DECK [--tables DIR] [--jobs N]\n");
    return kUsageError;
  }
  std::ifstream in(deck_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korv91: cannot read the deck %s\n", deck_path.c_str());
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  ConvergenceReport rep;
  std::string error;
  RunOutcome base;
  if (!convergence_study(text.str(), jobs, rep, error, &base)) {
    std::fprintf(stderr, "korv91: %s: %s\n", deck_path.c_str(), error.c_str());
    return 1;
  }
  // Printed before any file is written, so the result is seen even if the output directory cannot
  // be used.
  std::fputs(report_text(rep).c_str(), stdout);
  std::error_code ec;
  // The error code is not examined; a directory that could not be made shows up when the files in
  // it are written.
  std::filesystem::create_directories(dir, ec);
  // Without --tables only convergence.json is written, in the current directory.
  if (tables) {
    // The tables of the deck as given, with the report beside them.
    exporter::RunInfo info;
    info.version = version_text("korv91");
    info.deck_name = deck_path;
    info.deck_sha256 = exporter::sha256_hex(text.str());
    info.status = base.status;
    if (!exporter::write_all(base.pages, info, dir, "", "", error)) {
      std::fprintf(stderr, "korv91: %s\n", error.c_str());
      return 2;
    }
  }
  const std::filesystem::path json = std::filesystem::path(dir) / "convergence.json";
  std::ofstream js(json);
  js << report_json(rep, deck_path);
  // A stream that could not be opened stays in its failed state through the write, so this test
  // catches that case too.
  if (!js) {
    std::fprintf(stderr, "korv91: cannot write %s\n", json.c_str());
    return 2;
  }
  std::fprintf(stderr, "korv91: convergence report written to %s\n", json.c_str());
  return rep.converged ? 0 : 3;
}

}  // namespace korv::app
