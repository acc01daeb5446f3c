// Figures of the angular distributions: the cross section (or its ratio to
// Rutherford for elastic scattering) on a logarithmic axis above, the spin
// observables on -1..1 below.
#include <algorithm>
#include <cmath>
#include <map>

#include "export/export.hpp"
#include "export/svg.hpp"

namespace korv::exporter {

namespace {

// figure_svg picks entries modulo 7 here and modulo 4 in kDashes, with both counts written as
// literals there; they must change together with these arrays.
const char* const kColours[] = {"#1f4e99", "#c0392b", "#27813a", "#8e44ad", "#d68910", "#17808a", "#6e2c00"};
const char* const kDashes[] = {"", "6,3", "2,2", "8,3,2,3"};

// Legend text of a page; the J is left out when every page of the figure has
// the same one (direct and antisymmetrised of one calculation), the term when
// every page has the same term (the J of a sum).
// In the figure of a sum every J is named with its calculation (a sum may
// take the same J twice).
std::string page_label(const ResultPage& p, bool show_j, bool show_term, bool in_sum) {
  if (p.kind == PageKind::Elastic) return p.channel == 1 ? "initial channel" : "final channel";
  const std::string term = p.term == 1 ? "direct" : "antisymmetrised";
  if (p.summed) return show_term ? "sum over J, " + term : "sum over J";
  // A sum takes precedence over both flags, giving for example "J = 2+ (calc. 3)"; the term is
  // left out because such a figure holds one term.
  if (in_sum) return "J = " + std::to_string(p.J) + p.parity + " (calc. " + std::to_string(p.calculation) + ")";
  const std::string j = "J = " + std::to_string(p.J) + p.parity;
  if (show_j && show_term) return j + ", " + term;
  // With neither flag set the term still serves as the label, so a curve is not left unnamed.
  return show_j ? j : term;
}

// Column of the quantity drawn on the logarithmic axis, and its label.
int top_column(const ResultPage& p, std::string& label) {
  // An elastic page without the ratio in column 2 falls through to column 1, as inelastic pages
  // do.
  if (p.kind == PageKind::Elastic && p.columns.size() > 2 && p.columns[2].name == "sigma/sigma_Rutherford") {
    label = "\xcf\x83/\xcf\x83 Rutherford";  // sigma/sigma_Rutherford
    return 2;
  }
  label = "d\xcf\x83/d\xce\xa9 (mb/sr)";
  return 1;
}

// These are indexes into a page's columns and may exceed what a page has; figure_svg checks each
// one before use.
std::vector<int> spin_columns(const ResultPage& p) {
  if (p.kind == PageKind::Elastic) return {3, 4};
  return {2, 3, 4, 5};
}

std::string spin_name(const std::string& column) {
  if (column == "P") return "polarisation";
  return column;
}

}  // namespace

// Works in two passes: the first makes a figure for each elastic page and one per calculation for
// unsummed inelastic pages, the second adds the figures of sums. The figures point into the pages
// vector, so it must outlive them and must not be resized meanwhile.
std::vector<Figure> figures_of(const std::vector<ResultPage>& pages) {
  std::vector<Figure> out;
  // Holds positions in out rather than pointers, because push_back may move the figures already
  // stored.
  std::map<int, std::size_t> inelastic_of_calc;
  std::map<std::pair<int, int>, std::size_t> sum_of_group;
  for (const ResultPage& p : pages) {
    if (p.rows.empty()) continue;
    if (p.kind == PageKind::Elastic) {
      Figure f;
      f.stem = page_stem(p);
      f.title = card_text(p.title);
      f.subtitle = std::string("elastic scattering, ") + (p.channel == 1 ? "initial" : "final") + " channel";
      f.calculation = p.calculation;
      f.pages = {&p};
      out.push_back(f);
    } else if (p.kind == PageKind::Inelastic && !p.summed) {
      auto it = inelastic_of_calc.find(p.calculation);
      // The first page of a calculation fixes the stem, title, J and parity of the figure; later
      // pages only add curves.
      if (it == inelastic_of_calc.end()) {
        Figure f;
        char c[16];
        std::snprintf(c, sizeof c, "c%02d", p.calculation);
        f.stem = std::string(c) + "-inelastic-J" + std::to_string(p.J) + (p.parity == '-' ? "minus" : "plus");
        f.title = card_text(p.title);
        f.subtitle = "inelastic scattering, J = " + std::to_string(p.J) + p.parity;
        f.calculation = p.calculation;
        // out.size() is read before the push_back below, so it is the index the new figure is
        // about to get.
        it = inelastic_of_calc.emplace(p.calculation, out.size()).first;
        out.push_back(f);
      }
      out[it->second].pages.push_back(&p);
    }
  }
  // A sum over J: every J of the sum and the summed result, per term.
  for (const ResultPage& p : pages) {
    if (p.kind != PageKind::Inelastic || !p.summed || p.sum_group == 0) continue;
    Figure f;
    f.stem = page_stem(p);
    f.title = card_text(p.title);
    f.subtitle = std::string("inelastic scattering, sum over the J transfer, ") + (p.term == 1 ? "direct" : "antisymmetrised");
    f.calculation = p.calculation;
    for (const ResultPage& q : pages)
      if (q.kind == PageKind::Inelastic && !q.summed && q.sum_group == p.sum_group && q.term == p.term &&
          !q.rows.empty())
        f.pages.push_back(&q);
    // The summed page goes in last, so its curve is drawn over those of the single J values.
    f.pages.push_back(&p);
    out.push_back(f);
  }
  return out;
}

// Scales the data first, then draws the frames and ticks, and the curves with their legends last
// so that they lie over the grid. SVG y coordinates grow downward, which is why Y1 and Y2 subtract
// from the bottom edge. The 230 units right of the panels hold the legends.
std::string figure_svg(const Figure& fig) {
  const double W = 760, H = 620;
  const double left = 80, right = W - 230, top1 = 60, bottom1 = 330, top2 = 380, bottom2 = 560;
  SvgWriter svg(W, H);
  svg.rect(0, 0, W, H, "none", "white");
  svg.text(W / 2, 20, fig.title, 12, "middle", 0, " font-weight=\"bold\"");
  svg.text(W / 2, 38, fig.subtitle, 12, "middle");

  // Ranges: angles over all pages; decades of the positive cross sections.
  double amin = 1e300, amax = -1e300, vmin = 1e300, vmax = -1e300;
  std::string ylabel;
  for (const ResultPage* p : fig.pages) {
    const int c = top_column(*p, ylabel);
    for (const auto& r : p->rows) {
      amin = std::min(amin, r[0]);
      amax = std::max(amax, r[0]);
      if (r[static_cast<std::size_t>(c)] > 0) {
        vmin = std::min(vmin, r[static_cast<std::size_t>(c)]);
        vmax = std::max(vmax, r[static_cast<std::size_t>(c)]);
      }
    }
  }
  // A single angle would make X divide by zero, so 30 degrees becomes the interval 29 to 31.
  if (!(amax > amin)) {
    amin -= 1;
    amax += 1;
  }
  // Without a positive value there is no logarithm to take; this fallback gives an axis from 1e-1
  // to 1e+1.
  if (!(vmax > 0)) {
    vmin = 0.1;
    vmax = 10;
  }
  // The axis covers whole decades: values from 0.3 to 250 give dlo = -1 and dhi = 3. If both
  // limits fall on the same power of ten, one decade is added to keep the divisor in Y1 nonzero.
  double dlo = std::floor(std::log10(vmin)), dhi = std::ceil(std::log10(vmax));
  if (dhi <= dlo) dhi = dlo + 1;
  auto X = [&](double a) { return left + (a - amin) / (amax - amin) * (right - left); };
  // Zero and negative values are put on the lower edge instead of reaching log10, so a curve keeps
  // its points.
  auto Y1 = [&](double v) {
    const double l = v > 0 ? std::log10(v) : dlo;
    return bottom1 - (std::clamp(l, dlo, dhi) - dlo) / (dhi - dlo) * (bottom1 - top1);
  };
  // Values beyond -1..1 are held at the panel edge; 0.5 lands at 560 - 0.75 * 180 = 425.
  auto Y2 = [&](double v) { return bottom2 - (std::clamp(v, -1.0, 1.0) + 1) / 2 * (bottom2 - top2); };

  // Frames, ticks and grid.
  svg.rect(left, top1, right - left, bottom1 - top1, "black", "none");
  svg.rect(left, top2, right - left, bottom2 - top2, "black", "none");
  // Starts from the power of ten below the span and refines it while there are fewer than four
  // intervals: a span of 180 gives 100, then 50, then 20.
  double span = amax - amin, step = std::pow(10.0, std::floor(std::log10(span)));
  if (span / step < 4) step /= 2;
  if (span / step < 4) step /= 2.5;
  // The small tolerances keep a tick that rounding would push just outside either end of the axis.
  for (double a = std::ceil(amin / step - 1e-9) * step; a <= amax + 1e-9 * span; a += step) {
    for (double yb : {bottom1, bottom2}) svg.line(X(a), yb, X(a), yb + 5, "black");
    svg.line(X(a), top1, X(a), bottom1, "#dddddd", 0.5);
    svg.line(X(a), top2, X(a), bottom2, "#dddddd", 0.5);
    char t[32];
    // Rounding to three decimals hides the error that repeated addition of step builds up.
    std::snprintf(t, sizeof t, "%g", std::round(a * 1000) / 1000);
    svg.text(X(a), bottom1 + 18, t, 11, "middle");
    svg.text(X(a), bottom2 + 18, t, 11, "middle");
  }
  // Limits the labelled decades: 20 decades give a tick every 3. Since dhi exceeds dlo, the result
  // is at least 1 and the loop advances.
  const int every = static_cast<int>(std::ceil((dhi - dlo) / 8));
  for (double d = dlo; d <= dhi; d += every) {
    const double y = Y1(std::pow(10.0, d));
    svg.line(left - 5, y, left, y, "black");
    svg.line(left, y, right, y, "#dddddd", 0.5);
    char t[32];
    std::snprintf(t, sizeof t, "1e%+d", static_cast<int>(d));
    svg.text(left - 8, y + 4, t, 11, "end");
  }
  for (double v : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    svg.line(left - 5, Y2(v), left, Y2(v), "black");
    svg.line(left, Y2(v), right, Y2(v), v == 0 ? "#999999" : "#dddddd", 0.5);
    char t[16];
    std::snprintf(t, sizeof t, "%g", v);
    svg.text(left - 8, Y2(v) + 4, t, 11, "end");
  }
  svg.text((left + right) / 2, bottom1 + 36, "angle (deg, centre of mass)", 12, "middle");
  svg.text((left + right) / 2, bottom2 + 36, "angle (deg, centre of mass)", 12, "middle");
  svg.text(22, (top1 + bottom1) / 2, ylabel, 12, "middle", -90);
  svg.text(22, (top2 + bottom2) / 2, "spin observables", 12, "middle", -90);

  // Curves: upper panel one colour per page; lower panel one colour per
  // observable and one dash pattern per page.
  bool show_j = false, show_term = false, in_sum = false;
  // A label mentions J or the term only if some page differs in it from the first page; summed
  // pages do not count for J.
  for (const ResultPage* p : fig.pages) {
    show_j = show_j || (!p->summed && p->J != fig.pages.front()->J);
    show_term = show_term || p->term != fig.pages.front()->term;
    in_sum = in_sum || p->summed;
  }
  const auto label_of = [&](const ResultPage& p) { return page_label(p, show_j, show_term, in_sum); };
  double ly = top1 + 10, lstep = 17;
  // Each call moves ly down by lstep, both captured by reference, so the lower panel can reuse
  // this after resetting them. Text shrinks once the spacing is tighter than 17.
  auto legend = [&](const std::string& colour, const std::string& dash, const std::string& text) {
    svg.line(right + 12, ly, right + 40, ly, colour, 2, dash);
    svg.text(right + 46, ly + 4, text, lstep < 17 ? 10 : 11);
    ly += lstep;
  };
  for (std::size_t i = 0; i < fig.pages.size(); ++i) {
    const ResultPage& p = *fig.pages[i];
    std::string label;
    const int c = top_column(p, label);
    std::vector<double> xs, ys;
    for (const auto& r : p.rows) {
      xs.push_back(X(r[0]));
      ys.push_back(Y1(r[static_cast<std::size_t>(c)]));
    }
    const std::string colour = kColours[i % 7];
    const double width = p.summed ? 2.5 : 1.6;
    svg.polyline(xs, ys, colour, width, "", label_of(p));
    legend(colour, "", label_of(p));
  }
  // From 390 there are 220 units left for the lower legend: 16 entries get 13.75 each, while 12
  // keep the full 17.
  ly = top2 + 10;
  // The first page decides the columns for the whole figure, which relies on its pages being of
  // one kind.
  const std::vector<int> spins = spin_columns(*fig.pages.front());
  // Entries of the lower legend share the height down to the foot of the figure.
  lstep = std::min(17.0, (H - 10 - ly) / static_cast<double>(std::max<std::size_t>(1, spins.size() * fig.pages.size())));
  for (std::size_t i = 0; i < fig.pages.size(); ++i) {
    const ResultPage& p = *fig.pages[i];
    for (std::size_t s = 0; s < spins.size(); ++s) {
      const auto col = static_cast<std::size_t>(spins[s]);
      if (col >= p.columns.size()) continue;
      std::vector<double> xs, ys;
      for (const auto& r : p.rows) {
        xs.push_back(X(r[0]));
        ys.push_back(Y2(r[col]));
      }
      // The colour follows the observable and the dash the page, so the same observable can be
      // compared between pages.
      const std::string colour = kColours[(s + 2) % 7];
      const std::string dash = kDashes[i % 4];
      const std::string label = spin_name(p.columns[col].name) + (fig.pages.size() > 1 ? ", " + label_of(p) : "");
      svg.polyline(xs, ys, colour, 1.4, dash, label);
      legend(colour, dash, label);
    }
  }
  return svg.str();
}

}  // namespace korv::exporter
