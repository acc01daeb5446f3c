/*
 * Fits numbers on the cards of a deck to measured angular distributions by weighted least squares.
 * FitModel turns a vector of parameter values into a deck, runs it and reads the predictions at
 * the data angles; GSL's minimiser drives this through residuals and jacobian, with bounded
 * parameters hidden behind a sine transform. prepare must succeed first, since it fills the free
 * list and the missing start values. Value vectors hold all parameters in setup order, while
 * minimiser vectors and matrices hold the free ones. fit_main adds the command line, pseudo-data
 * and the output files.
 */
#include "app/fit.hpp"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "app/cli.hpp"
#include "app/deckedit.hpp"
#include "app/jsonout.hpp"
#include "app/version.hpp"
#include "export/export.hpp"
#include "export/svg.hpp"

namespace korv::app {

namespace {

// Stands for an undetermined uncertainty, for the width of an unbounded parameter and for the
// empty range a plot starts from.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Relative step in the minimiser's variables below which the fit has
// converged: a hundredth or less of the uncertainties of typical optical-model
// fits, and near the five decimals the cards hold.
constexpr double kStepTolerance = 1e-5;

// These strings must equal the column names of the recorded pages. "sigma" serves two observables
// because find_page has already chosen between elastic and inelastic pages.
const char* column_of(Observable o) {
  switch (o) {
    case Observable::ElasticSigma: return "sigma";
    case Observable::ElasticRatio: return "sigma/sigma_Rutherford";
    case Observable::ElasticP: return "P";
    case Observable::InelasticSigma: return "sigma";
    case Observable::InelasticA: return "asymmetry";
  }
  return "";
}

bool elastic(Observable o) {
  return o == Observable::ElasticSigma || o == Observable::ElasticRatio || o == Observable::ElasticP;
}

// Term 0 and a negative J match any page, and a summed data set ignores J. The result points into
// run.pages and is valid as long as that run is.
const ResultPage* find_page(const RunOutcome& run, const DataSet& d) {
  const ResultPage* found = nullptr;
  for (const auto& p : run.pages) {
    if (p.calculation != d.calculation) continue;
    if (elastic(d.observable)) {
      if (p.kind == PageKind::Elastic && p.channel == d.channel) found = &p;
    } else if (p.kind == PageKind::Inelastic && p.summed == d.summed && (d.term == 0 || p.term == d.term) &&
               (d.J < 0 || d.summed || p.J == d.J)) {
      found = &p;  // the last such page: antisymmetrised when exchange is computed
    }
  }
  return found;
}

// The value of a column at an angle: the computed value where the angle is a
// computed one, otherwise four-point Lagrange interpolation (in the logarithm
// for cross sections).
bool value_at(const ResultPage& page, int col, double angle, bool log_scale, double& v) {
  const int ca = page.column("angle");
  const auto& rows = page.rows;
  const std::size_t n = rows.size();
  if (ca < 0 || n == 0) return false;
  const auto a = static_cast<std::size_t>(ca), c = static_cast<std::size_t>(col);
  // The computed angles come from single-precision radians: 10 degrees is
  // held as 10.0000002. A data angle within a thousandth of a degree of a
  // computed one is that angle.
  for (const auto& r : rows)
    if (std::fabs(r[a] - angle) < 1e-3) {
      v = r[c];
      return true;
    }
  // Nothing is extrapolated: outside the computed range, or with fewer than four rows, the call
  // fails. The test relies on angles that ascend from row to row.
  if (n < 4 || angle < rows.front()[a] || angle > rows.back()[a]) return false;
  std::size_t k = 0;
  while (k + 1 < n && rows[k + 1][a] < angle) ++k;
  // Takes two nodes on either side where possible. With angles 0, 10, ..., 50, the angle 25 gives
  // k = 2 and nodes 10 to 40; 45 gives k = 4, and the next line shifts the window back to 20 to
  // 50.
  std::size_t first = k >= 1 ? k - 1 : 0;
  if (first + 4 > n) first = n - 4;
  // One value that is zero, negative or NaN among the four nodes switches the whole interpolation
  // to the linear scale, since its logarithm would spoil the sum.
  bool use_log = log_scale;
  for (std::size_t i = first; i < first + 4; ++i)
    if (!(rows[i][c] > 0)) use_log = false;
  double sum = 0;
  for (std::size_t i = first; i < first + 4; ++i) {
    // Lagrange weight of node i: 1 at its own angle and 0 at the other three.
    double w = 1;
    for (std::size_t j = first; j < first + 4; ++j)
      if (j != i) w *= (angle - rows[j][a]) / (rows[i][a] - rows[j][a]);
    sum += w * (use_log ? std::log(rows[i][c]) : rows[i][c]);
  }
  v = use_log ? std::exp(sum) : sum;
  return true;
}

std::string where(const FitSetup& s, int line) { return s.source + ":" + std::to_string(line) + ": "; }

}  // namespace

// Fixed parameters are included, so the result can go straight to deck_with and predict.
std::vector<double> FitModel::start_values() const {
  std::vector<double> v;
  for (const auto& p : setup.parameters) v.push_back(p.start);
  return v;
}

std::size_t FitModel::data_count() const {
  std::size_t n = 0;
  for (const auto& d : setup.data) n += d.points.size();
  return n;
}

// Checks the setup against the run of the deck as given, so that a wrong card, angle or observable
// is reported with its line before any fitting starts. It also fills the free list and takes
// missing start values from the deck.
bool FitModel::prepare(std::string& error) {
  if (base.status != 0) {
    error = "the deck as given stops with status " + std::to_string(base.status) + ": " +
            (base.diagnostic.empty() ? base.last_lines(3) : base.diagnostic);
    return false;
  }
  const auto cards = split_deck(deck);
  free.clear();
  for (std::size_t k = 0; k < setup.parameters.size(); ++k) {
    FitParameter& p = setup.parameters[k];
    const cards::CardMark* m = base.marks.find(p.calculation, p.mark, p.part);
    double v = 0;
    if (m == nullptr || !read_field(cards[static_cast<std::size_t>(m->line - 1)], m->format, p.item, v)) {
      error = where(setup, p.line) + "parameter " + p.name + ": calculation " + std::to_string(p.calculation) +
              " of the deck reads no such card in section " + std::to_string(p.section);
      return false;
    }
    if (!p.has_start) p.start = v;
    // A start on a bound is refused because the sine transform has zero slope there, so the
    // minimiser would see no effect of that parameter.
    if (p.bounded && (p.start <= p.lower || p.start >= p.upper)) {
      error = where(setup, p.line) + "parameter " + p.name + ": start value not strictly inside the bounds";
      return false;
    }
    if (!p.fixed) free.push_back(k);
  }
  if (free.empty()) {
    error = setup.source + ": every parameter is fixed";
    return false;
  }
  for (const auto& d : setup.data) {
    const ResultPage* page = find_page(base, d);
    if (page == nullptr) {
      error = where(setup, d.line) + "calculation " + std::to_string(d.calculation) + " has no " +
              (elastic(d.observable) ? "elastic page of channel " + std::to_string(d.channel) +
                                           " (LO(35) prints it)"
                                     : std::string("inelastic page of that term and J"));
      return false;
    }
    const int col = page->column(column_of(d.observable));
    // A ratio column is accepted only when it has no unit.
    if (col < 0 || (d.observable == Observable::ElasticRatio && page->columns[static_cast<std::size_t>(col)].unit != "")) {
      error = where(setup, d.line) + "the page has no column " + column_of(d.observable);
      return false;
    }
    for (const auto& pt : d.points) {
      double v = 0;
      // Only tests that the angle can be reached; the value is dropped, so the linear scale will
      // do.
      if (!value_at(*page, col, pt.angle, false, v)) {
        error = d.file + ":" + std::to_string(pt.line) + ": angle " + std::to_string(pt.angle) +
                " outside the computed angles of the deck (section 3)";
        return false;
      }
    }
  }
  // Leaves at least one degree of freedom, which the division chi2/dof needs.
  if (data_count() <= free.size()) {
    error = setup.source + ": fewer data points than free parameters";
    return false;
  }
  return true;
}

bool FitModel::deck_with(const std::vector<double>& values, std::string& deck_out, std::vector<double>& stored,
                         std::string& error) const {
  // Works on one copy of the deck, so several parameters on the same card add up. Rewriting
  // replaces cards without inserting any, which keeps the line numbers of the base run's marks
  // valid.
  auto cards = split_deck(deck);
  stored.assign(values.size(), 0.0);
  for (std::size_t k = 0; k < setup.parameters.size(); ++k) {
    const FitParameter& p = setup.parameters[k];
    const cards::CardMark* m = base.marks.find(p.calculation, p.mark, p.part);
    // stored[k] receives what the card can hold, not what was asked for: 50.1234567 in an F10.5
    // field comes back as about 50.12346.
    if (m == nullptr || !rewrite_marked(cards, *m, p.item, values[k], stored[k], error)) {
      error = "parameter " + p.name + ": " + error;
      return false;
    }
  }
  deck_out = join_deck(cards);
  return true;
}

bool FitModel::curve(const RunOutcome& run, const DataSet& d, std::vector<double>& angle,
                     std::vector<double>& value, std::string& error) const {
  const ResultPage* page = find_page(run, d);
  if (page == nullptr) {
    error = "no page for the data of line " + std::to_string(d.line);
    return false;
  }
  // Takes the page's rows as they stand, without interpolation, to draw the curve.
  const int col = page->column(column_of(d.observable));
  const int ca = page->column("angle");
  angle.clear();
  value.clear();
  for (const auto& r : page->rows) {
    angle.push_back(r[static_cast<std::size_t>(ca)]);
    value.push_back(r[static_cast<std::size_t>(col)]);
  }
  return true;
}

// For each input vector k, either errors[k] is set or out[k] holds one number per data point, in
// the order of the data sets and their points. Callers pair predictions with data by that order
// alone.
std::vector<std::vector<double>> FitModel::predict(const std::vector<std::vector<double>>& values,
                                                   std::vector<std::vector<double>>& stored,
                                                   std::vector<std::string>& errors) {
  std::vector<std::string> decks(values.size());
  stored.assign(values.size(), {});
  errors.assign(values.size(), "");
  // A deck that could not be written is replaced by a bare FIN card, so that runs[k] still belongs
  // to values[k]. Its result is not looked at, because errors[k] is already set.
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!deck_with(values[k], decks[k], stored[k], errors[k])) decks[k] = "FIN\n";
  const std::vector<RunOutcome> runs = evaluate_decks(decks, jobs);
  evaluations += static_cast<int>(values.size());
  std::vector<std::vector<double>> out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!errors[k].empty()) continue;
    if (runs[k].status != 0) {
      errors[k] = "the deck stops with status " + std::to_string(runs[k].status) + ": " +
                  (runs[k].diagnostic.empty() ? runs[k].last_lines(2) : runs[k].diagnostic);
      continue;
    }
    std::vector<double> m;
    for (const auto& d : setup.data) {
      const ResultPage* page = find_page(runs[k], d);
      const int col = page ? page->column(column_of(d.observable)) : -1;
      for (const auto& pt : d.points) {
        double v = 0;
        // Cross sections are interpolated in the logarithm, as they can change by orders of
        // magnitude between neighbouring angles.
        if (col < 0 || !value_at(*page, col, pt.angle, is_cross_section(d.observable), v)) {
          errors[k] = "the computed page lacks the data of line " + std::to_string(d.line);
          break;
        }
        m.push_back(v);
      }
      // The break above leaves only the loop over points; this one ends the loop over data sets.
      if (!errors[k].empty()) break;
    }
    if (errors[k].empty()) out[k] = std::move(m);
  }
  return out;
}

namespace {

// Free parameters seen by the minimiser: u with p = lo + (hi - lo)(1 + sin u)/2
// for a bounded parameter (every u is allowed and p stays inside its bounds),
// p itself otherwise.
struct Transform {
  // With bounds 40 and 60, u = 0 gives p = 50 with slope 10, and u = pi/2 gives p = 60 with slope
  // 0.
  bool bounded = false;
  double lo = 0, hi = 0;
  double to_p(double u) const { return bounded ? lo + (hi - lo) * (1 + std::sin(u)) / 2 : u; }
  // The clamp keeps a rounding error at a bound from pushing the argument past 1, where asin
  // returns NaN.
  double to_u(double p) const { return bounded ? std::asin(std::clamp(2 * (p - lo) / (hi - lo) - 1, -1.0, 1.0)) : p; }
  double dp_du(double u) const { return bounded ? (hi - lo) / 2 * std::cos(u) : 1.0; }
};

// Passed through GSL as a void pointer. Callbacks can return only a status code, so the text of a
// failure travels in error. y and sigma follow the point order of predict.
struct Context {
  FitModel* model = nullptr;
  std::vector<Transform> tr;  // per free parameter
  std::vector<double> y, sigma;
  std::string error;
  bool progress = true;
};

// Fixed parameters keep their start value; the free ones are overwritten from the minimiser's
// position.
std::vector<double> all_values(const Context& c, const gsl_vector* x) {
  std::vector<double> v = c.model->start_values();
  for (std::size_t i = 0; i < c.model->free.size(); ++i) v[c.model->free[i]] = c.tr[i].to_p(gsl_vector_get(x, i));
  return v;
}

// Each entry is (model - data)/uncertainty, so the sum of squares that GSL minimises is chi2.
int residuals(const gsl_vector* x, void* data, gsl_vector* f) {
  auto& c = *static_cast<Context*>(data);
  std::vector<std::vector<double>> stored;
  std::vector<std::string> errors;
  const auto m = c.model->predict({all_values(c, x)}, stored, errors);
  if (!errors[0].empty()) {
    c.error = errors[0];
    return GSL_EBADFUNC;
  }
  for (std::size_t k = 0; k < c.y.size(); ++k) gsl_vector_set(f, k, (m[0][k] - c.y[k]) / c.sigma[k]);
  return GSL_SUCCESS;
}

// Derivatives of the model by differences, all runs of one Jacobian at once:
// central where both neighbours lie inside the bounds, one-sided at a bound.
// The step is a thousandth of the value (at least 1e-3), far above the five
// decimals of the card fields; the difference is taken over the values as
// the cards hold them.
bool model_jacobian(FitModel& model, const std::vector<double>& p, std::vector<std::vector<double>>& dm_dp,
                    std::string& error) {
  // p holds all parameters, while dm_dp[i][k] is indexed by free parameter i and data point k.
  // Steps are taken in the parameters themselves; the caller applies the slope of the transform
  // where it is wanted.
  const std::size_t nf = model.free.size();
  std::vector<std::vector<double>> points;
  std::vector<int> plus(nf), minus(nf);
  // The point itself is run only when a step is one-sided (index 0).
  bool one_sided = false;
  // Settles whether index 0 is the point itself before any neighbour is added. Step and bound
  // tests must match those of the next loop, or a one-sided difference would use the wrong run.
  for (std::size_t i = 0; i < nf; ++i) {
    const FitParameter& q = model.setup.parameters[model.free[i]];
    const double h = std::max(1e-3 * std::fabs(p[model.free[i]]), 1e-3);
    if (q.bounded && (p[model.free[i]] + h > q.upper || p[model.free[i]] - h < q.lower)) one_sided = true;
  }
  if (one_sided) points.push_back(p);
  for (std::size_t i = 0; i < nf; ++i) {
    const FitParameter& q = model.setup.parameters[model.free[i]];
    // A value of 50 steps by 0.05; a value of 0.2 would step by 0.0002 and is raised to 0.001.
    const double h = std::max(1e-3 * std::fabs(p[model.free[i]]), 1e-3);
    const bool up = !q.bounded || p[model.free[i]] + h <= q.upper;
    const bool down = !q.bounded || p[model.free[i]] - h >= q.lower;
    // Index 0 means "use the point itself". At an upper bound plus stays 0 and only the downward
    // neighbour is run, which gives a backward difference.
    plus[i] = minus[i] = 0;
    if (up) {
      points.push_back(p);
      points.back()[model.free[i]] += h;
      plus[i] = static_cast<int>(points.size()) - 1;
    }
    // When the bounds leave room on neither side, the downward step is taken all the same;
    // otherwise both indices would be 0 and the difference empty.
    if (down || !up) {
      points.push_back(p);
      points.back()[model.free[i]] -= h;
      minus[i] = static_cast<int>(points.size()) - 1;
    }
  }
  std::vector<std::vector<double>> stored;
  std::vector<std::string> errors;
  const auto m = model.predict(points, stored, errors);
  for (const auto& e : errors)
    if (!e.empty()) {
      error = e;
      return false;
    }
  dm_dp.assign(nf, {});
  for (std::size_t i = 0; i < nf; ++i) {
    const std::size_t a = static_cast<std::size_t>(plus[i]), b = static_cast<std::size_t>(minus[i]);
    // Divides by the change the cards really show, not by the nominal 2h or h, so rounding in the
    // fields does not distort the slope.
    const double dp = stored[a][model.free[i]] - stored[b][model.free[i]];
    // Happens when both points round to the same card value: 0.201 and 0.199 both read 0.20 in a
    // field with two decimals.
    if (dp == 0) {
      error = "parameter " + model.setup.parameters[model.free[i]].name + ": no change on its card for the step";
      return false;
    }
    dm_dp[i].resize(m[0].size());
    for (std::size_t k = 0; k < m[0].size(); ++k) dm_dp[i][k] = (m[a][k] - m[b][k]) / dp;
  }
  return true;
}

int jacobian(const gsl_vector* x, void* data, gsl_matrix* J) {
  auto& c = *static_cast<Context*>(data);
  std::vector<std::vector<double>> d;
  if (!model_jacobian(*c.model, all_values(c, x), d, c.error)) return GSL_EBADFUNC;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Chain rule: GSL differentiates with respect to u, so each column is multiplied by dp/du.
    // Rows are data points, columns free parameters.
    const double s = c.tr[i].dp_du(gsl_vector_get(x, i));
    for (std::size_t k = 0; k < c.y.size(); ++k) gsl_matrix_set(J, k, i, d[i][k] * s / c.sigma[k]);
  }
  return GSL_SUCCESS;
}

void iteration(const std::size_t iter, void* data, const gsl_multifit_nlinear_workspace* w) {
  auto& c = *static_cast<Context*>(data);
  if (!c.progress) return;
  const gsl_vector* f = gsl_multifit_nlinear_residual(w);
  const gsl_vector* x = gsl_multifit_nlinear_position(w);
  double chi = 0;
  // The residuals are already divided by the uncertainties, so their dot product is chi2.
  gsl_blas_ddot(f, f, &chi);
  std::fprintf(stderr, "korv91 --fit: iteration %3zu  chi2 %.6g  evaluations %d ", iter, chi, c.model->evaluations);
  const auto v = all_values(c, x);
  for (std::size_t i = 0; i < c.model->free.size(); ++i)
    std::fprintf(stderr, " %s=%.6g", c.model->setup.parameters[c.model->free[i]].name.c_str(), v[c.model->free[i]]);
  std::fprintf(stderr, "\n");
}

}  // namespace

bool run_fit(FitModel& model, FitResult& result, std::string& error, bool progress) {
  // GSL's default handler aborts the program. With it off, errors come back as status codes, which
  // the code below tests. The setting holds for the whole process.
  gsl_set_error_handler_off();
  Context c;
  c.model = &model;
  c.progress = progress;
  // Same nesting as in predict, which makes y[k] and the k-th prediction the same data point.
  for (const auto& d : model.setup.data)
    for (const auto& p : d.points) {
      c.y.push_back(p.value);
      c.sigma.push_back(p.error);
    }
  const std::size_t n = c.y.size(), nf = model.free.size();
  gsl_vector* x = gsl_vector_alloc(nf);
  for (std::size_t i = 0; i < nf; ++i) {
    const FitParameter& q = model.setup.parameters[model.free[i]];
    Transform t;
    t.bounded = q.bounded;
    t.lo = q.lower;
    t.hi = q.upper;
    c.tr.push_back(t);
    gsl_vector_set(x, i, t.to_u(q.start));
  }
  gsl_multifit_nlinear_fdf fdf;
  fdf.f = residuals;
  // With its own derivative function the fit runs all decks of one Jacobian in parallel; GSL's
  // internal differences would call residuals one deck at a time.
  fdf.df = jacobian;
  // A second derivative is needed only for geodesic acceleration, which the plain
  // Levenberg-Marquardt step chosen below does not use.
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = nf;
  fdf.params = &c;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  params.scale = gsl_multifit_nlinear_scale_more;
  gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, nf);
  // Already evaluates the residuals and the Jacobian at the start, so a deck that cannot run fails
  // here and the driver is skipped.
  int status = gsl_multifit_nlinear_init(x, &fdf, w);
  int info = 0;
  // At most 100 iterations; the three tolerances apply to the step, the gradient and the change of
  // chi2, in that order.
  if (status == GSL_SUCCESS) status = gsl_multifit_nlinear_driver(100, kStepTolerance, 1e-8, 1e-10, iteration, &c, &info, w);
  const bool ok = status == GSL_SUCCESS;
  result.converged = ok;
  result.status = ok ? (info == 1 ? "small step" : info == 2 ? "small gradient" : "converged") : gsl_strerror(status);
  result.iterations = static_cast<int>(gsl_multifit_nlinear_niter(w));
  // Copied now, because the position vector belongs to the workspace freed on the next line.
  const std::vector<double> best = all_values(c, gsl_multifit_nlinear_position(w));
  gsl_multifit_nlinear_free(w);
  gsl_vector_free(x);
  // Gives up only when a deck failed. A fit that just ran out of iterations goes on, so its values
  // are reported as not converged.
  if (!c.error.empty() && !ok) {
    error = c.error;
    return false;
  }

  // The minimum as the cards hold it: chi^2, and the covariance from the
  // derivatives with respect to the parameters themselves (not the bounded
  // transform, whose derivative vanishes at a bound).
  std::vector<std::vector<double>> stored;
  std::vector<std::string> errors;
  const auto m = model.predict({best}, stored, errors);
  if (!errors[0].empty()) {
    error = errors[0];
    return false;
  }
  // From here on the values are those read back from the cards, so chi2, the uncertainties and the
  // fitted deck refer to the same numbers.
  result.values = stored[0];
  result.model = m[0];
  result.chi2 = 0;
  for (std::size_t k = 0; k < n; ++k) result.chi2 += std::pow((m[0][k] - c.y[k]) / c.sigma[k], 2);
  result.dof = static_cast<int>(n - nf);
  std::vector<std::vector<double>> d;
  if (!model_jacobian(model, result.values, d, error)) return false;
  // The normal matrix J^T W J, with the derivatives in d as J and 1/sigma^2 as weights; its
  // inverse is the covariance.
  gsl_matrix* A = gsl_matrix_alloc(nf, nf);
  for (std::size_t i = 0; i < nf; ++i)
    for (std::size_t j = 0; j < nf; ++j) {
      double s = 0;
      for (std::size_t k = 0; k < n; ++k) s += d[i][k] * d[j][k] / (c.sigma[k] * c.sigma[k]);
      gsl_matrix_set(A, i, j, s);
    }
  // Scale to unit diagonal, so that the eigenvalues measure how well the data
  // fix the combinations of parameters whatever their units.
  std::vector<double> scale(nf);
  // A parameter without effect on the data has a zero diagonal. The floor avoids dividing by zero;
  // its row stays zero and shows up below as a zero eigenvalue.
  for (std::size_t i = 0; i < nf; ++i) scale[i] = std::sqrt(std::max(gsl_matrix_get(A, i, i), 1e-300));
  for (std::size_t i = 0; i < nf; ++i)
    for (std::size_t j = 0; j < nf; ++j) gsl_matrix_set(A, i, j, gsl_matrix_get(A, i, j) / (scale[i] * scale[j]));
  gsl_vector* eval = gsl_vector_alloc(nf);
  gsl_matrix* evec = gsl_matrix_alloc(nf, nf);
  gsl_eigen_symmv_workspace* ew = gsl_eigen_symmv_alloc(nf);
  // Puts the eigenvectors in the columns of evec and overwrites A, which must not be read
  // afterwards.
  gsl_eigen_symmv(A, eval, evec, ew);
  gsl_eigen_symmv_free(ew);
  double top = 0;
  for (std::size_t i = 0; i < nf; ++i) top = std::max(top, gsl_vector_get(eval, i));
  std::vector<std::vector<double>> cov(nf, std::vector<double>(nf, 0.0));
  std::vector<bool> undetermined(nf, false);
  for (std::size_t e = 0; e < nf; ++e) {
    const double lambda = gsl_vector_get(eval, e);
    // Written as a negation so that a NaN eigenvalue is caught too. If two parameters act only
    // through their sum, the scaled matrix is all ones with eigenvalues 2 and 0; the vector of the
    // zero is (0.71, -0.71), both components exceed 0.1, and both parameters are marked.
    if (!(lambda > 1e-12 * top)) {
      for (std::size_t i = 0; i < nf; ++i)
        if (std::fabs(gsl_matrix_get(evec, i, e)) > 0.1) undetermined[i] = true;
      continue;
    }
    // Adds v v^T / lambda for each direction the data determine and undoes the scaling. With one
    // parameter and A = 4, scale is 2 and lambda 1, so the variance is 1/4 and the uncertainty
    // 0.5.
    for (std::size_t i = 0; i < nf; ++i)
      for (std::size_t j = 0; j < nf; ++j)
        cov[i][j] += gsl_matrix_get(evec, i, e) * gsl_matrix_get(evec, j, e) / lambda / (scale[i] * scale[j]);
  }
  gsl_matrix_free(A);
  gsl_matrix_free(evec);
  gsl_vector_free(eval);
  // errors and poorly_determined cover all parameters, with 0 and false for the fixed ones;
  // correlation covers the free ones and is indexed by position in model.free.
  result.errors.assign(result.values.size(), 0.0);
  result.poorly_determined.assign(result.values.size(), false);
  result.correlation.assign(nf, std::vector<double>(nf, 0.0));
  for (std::size_t i = 0; i < nf; ++i) {
    const std::size_t k = model.free[i];
    const FitParameter& q = model.setup.parameters[k];
    const double s = undetermined[i] ? kInf : std::sqrt(std::max(cov[i][i], 0.0));
    result.errors[k] = s;
    const double width = q.bounded ? q.upper - q.lower : kInf;
    // A bounded parameter is flagged when its uncertainty exceeds a quarter of its range, so above
    // 5 for bounds 40 and 60. An unbounded one is flagged when the uncertainty exceeds its own
    // size; at a fitted value of exactly 0 that comparison is skipped.
    result.poorly_determined[k] = undetermined[i] || (q.bounded ? s > 0.25 * width
                                                                : (result.values[k] != 0 && s > std::fabs(result.values[k])));
    for (std::size_t j = 0; j < nf; ++j) {
      const double den = std::sqrt(cov[i][i] * cov[j][j]);
      // NaN marks a pair for which no correlation can be given.
      result.correlation[i][j] = (undetermined[i] || undetermined[j] || !(den > 0)) ? std::nan("") : cov[i][j] / den;
    }
  }
  result.evaluations = model.evaluations;
  return true;
}

bool simulate(FitModel& model, const std::vector<double>& truth, unsigned seed, std::string& error) {
  std::vector<std::vector<double>> stored;
  std::vector<std::string> errors;
  const auto m = model.predict({truth}, stored, errors);
  if (!errors[0].empty()) {
    error = errors[0];
    return false;
  }
  // A fixed seed makes the noise repeatable with the same standard library.
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::size_t k = 0;
  // Replaces the values in the setup itself and keeps angles and uncertainties; k walks through
  // the predictions in the order predict made them.
  for (auto& d : model.setup.data)
    for (auto& p : d.points) p.value = m[0][k++] + p.error * normal(gen);
  return true;
}

std::string fit_report_text(const FitModel& model, const FitResult& r) {
  std::ostringstream out;
  char buf[512];
  out << "fit of " << model.setup.source << ": " << model.data_count() << " data points, "
      << model.free.size() << " free parameters\n";
  out << "minimiser: GSL Levenberg-Marquardt trust region, " << r.iterations << " iterations, " << r.evaluations
      << " evaluations of the deck; " << (r.converged ? "converged" : "NOT converged") << " (" << r.status << ")\n";
  std::snprintf(buf, sizeof buf, "chi2 = %.6g   degrees of freedom = %d   chi2/dof = %.6g\n", r.chi2, r.dof,
                r.dof > 0 ? r.chi2 / r.dof : 0.0);
  out << buf;
  out << "uncertainties: from the unscaled covariance (J^T W J)^-1 at the minimum, W = 1/uncertainty^2;\n"
         "multiply by sqrt(chi2/dof) for the scaled ones\n\n";
  std::snprintf(buf, sizeof buf, "%-10s %7s %4s %14s %14s %14s  %s\n", "parameter", "section", "calc", "start",
                "fitted", "uncertainty", "");
  out << buf;
  for (std::size_t k = 0; k < model.setup.parameters.size(); ++k) {
    const FitParameter& p = model.setup.parameters[k];
    // Fixed parameters are tested first, as their uncertainty of 0 is only a filler and is printed
    // as a dash.
    const char* note = p.fixed ? "fixed" : r.poorly_determined[k] ? "POORLY DETERMINED by these data" : "";
    if (p.fixed)
      std::snprintf(buf, sizeof buf, "%-10s %7d %4d %14.6g %14.6g %14s  %s\n", p.name.c_str(), p.section,
                    p.calculation, p.start, r.values[k], "-", note);
    else
      std::snprintf(buf, sizeof buf, "%-10s %7d %4d %14.6g %14.6g %14.4g  %s\n", p.name.c_str(), p.section,
                    p.calculation, p.start, r.values[k], r.errors[k], note);
    out << buf;
  }
  out << "\ncorrelation matrix of the free parameters:\n           ";
  for (std::size_t i : model.free) {
    std::snprintf(buf, sizeof buf, " %8s", model.setup.parameters[i].name.c_str());
    out << buf;
  }
  out << "\n";
  for (std::size_t i = 0; i < model.free.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%-10s ", model.setup.parameters[model.free[i]].name.c_str());
    out << buf;
    for (std::size_t j = 0; j < model.free.size(); ++j) {
      std::snprintf(buf, sizeof buf, " %8.3f", r.correlation[i][j]);
      out << buf;
    }
    out << "\n";
  }
  return out.str();
}

namespace {

std::string csv_number(double x) { return exporter::number_text(x); }

// Figure of one data set: the data with their error bars and the fitted curve
// on the computed angles; cross sections on a logarithmic axis.
std::string fit_svg(const DataSet& d, const std::vector<double>& ca, const std::vector<double>& cv,
                    const std::vector<double>& model_at_data, std::size_t first, const std::string& title) {
  const double W = 720, H = 480, left = 90, right = W - 30, top = 50, bottom = H - 60;
  const bool logy = is_cross_section(d.observable);
  double xmin = 0, xmax = 180;
  double ymin = kInf, ymax = -kInf;
  auto take = [&](double v) {
    // A logarithmic axis has no place for zero or negative values, so the lower end of an error
    // bar that reaches below zero does not count for the range.
    if (logy && !(v > 0)) return;
    ymin = std::min(ymin, v);
    ymax = std::max(ymax, v);
  };
  for (double v : cv) take(v);
  for (const auto& p : d.points) {
    take(p.value - p.error);
    take(p.value + p.error);
    take(p.value);
  }
  if (logy) {
    // Widens the range to whole decades: 0.3 to 250 becomes 0.1 to 1000, which puts the ticks on
    // powers of ten.
    ymin = std::pow(10.0, std::floor(std::log10(ymin)));
    ymax = std::pow(10.0, std::ceil(std::log10(ymax)));
  } else {
    // Polarisations and asymmetries get at least the full range from -1 to 1, so the figures can
    // be compared with each other.
    ymin = std::min(ymin, -1.0);
    ymax = std::max(ymax, 1.0);
  }
  if (!ca.empty()) {
    // Rounds outwards to multiples of 10 degrees, so 12 to 174 becomes 10 to 180. The first and
    // last entries are taken as the extremes.
    xmin = std::floor(std::min(ca.front(), d.points.front().angle) / 10) * 10;
    xmax = std::ceil(std::max(ca.back(), d.points.back().angle) / 10) * 10;
  }
  auto X = [&](double a) { return left + (a - xmin) / (xmax - xmin) * (right - left); };
  // SVG coordinates grow downwards, hence the subtraction from bottom. The clamp holds error bars
  // that leave the range at the edge of the frame.
  auto Y = [&](double v) {
    const double t = logy ? (std::log10(std::max(v, ymin)) - std::log10(ymin)) / (std::log10(ymax) - std::log10(ymin))
                          : (v - ymin) / (ymax - ymin);
    return bottom - std::clamp(t, 0.0, 1.0) * (bottom - top);
  };
  exporter::SvgWriter svg(W, H);
  svg.rect(0, 0, W, H, "none", "white");
  svg.text(W / 2, 20, title, 12, "middle", 0, " font-weight=\"bold\"");
  std::string what = d.observable == Observable::ElasticSigma     ? "elastic cross section (mb/sr)"
                     : d.observable == Observable::ElasticRatio   ? "elastic cross section / Rutherford"
                     : d.observable == Observable::ElasticP       ? "elastic polarisation P"
                     : d.observable == Observable::InelasticSigma ? "inelastic cross section (mb/sr)"
                                                                  : "inelastic analysing power A";
  svg.text(W / 2, 38, "data " + d.file + " against the fitted curve", 11, "middle");
  svg.rect(left, top, right - left, bottom - top, "black", "none");
  // Seven ticks; from 0 to 180 they fall every 30 degrees. The small margin keeps rounding in the
  // repeated addition from losing the last one.
  for (double a = xmin; a <= xmax + 1e-9; a += (xmax - xmin) / 6) {
    svg.line(X(a), bottom, X(a), bottom + 5, "black");
    // Cuts the label at the decimal point; without a point, find returns npos and the whole text
    // stays.
    svg.text(X(a), bottom + 18, exporter::svg_number(a).substr(0, exporter::svg_number(a).find('.')), 11, "middle");
  }
  if (logy) {
    // The factor 1.0001 lets the top decade through when repeated multiplication by 10 lands
    // slightly above ymax.
    for (double v = ymin; v <= ymax * 1.0001; v *= 10) {
      svg.line(left - 5, Y(v), left, Y(v), "black");
      char b[32];
      std::snprintf(b, sizeof b, "1e%d", static_cast<int>(std::lround(std::log10(v))));
      svg.text(left - 8, Y(v) + 4, b, 11, "end");
    }
  } else {
    for (double v = ymin; v <= ymax + 1e-9; v += (ymax - ymin) / 4) {
      svg.line(left - 5, Y(v), left, Y(v), "black");
      char b[32];
      std::snprintf(b, sizeof b, "%.1f", v);
      svg.text(left - 8, Y(v) + 4, b, 11, "end");
    }
    svg.line(left, Y(0), right, Y(0), "#bbbbbb", 1, "3,3");
  }
  svg.text((left + right) / 2, H - 20, "centre-of-mass angle (deg)", 12, "middle");
  svg.text(22, (top + bottom) / 2, what, 12, "middle", -90);
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    // The polyline joins the remaining points across a value that cannot be drawn.
    if (logy && !(cv[i] > 0)) continue;
    xs.push_back(X(ca[i]));
    ys.push_back(Y(cv[i]));
  }
  svg.polyline(xs, ys, "#c0392b", 1.8, "", "fit");
  for (std::size_t k = 0; k < d.points.size(); ++k) {
    const auto& p = d.points[k];
    const double x = X(p.angle);
    svg.line(x, Y(p.value - p.error), x, Y(p.value + p.error), "#1f4e9c", 1);
    char c[200];
    std::snprintf(c, sizeof c, "<circle cx=\"%s\" cy=\"%s\" r=\"2.5\" fill=\"#1f4e9c\"/>\n",
                  exporter::svg_number(x).c_str(), exporter::svg_number(Y(p.value)).c_str());
    svg.raw(c);
  }
  (void)model_at_data;
  (void)first;
  // Legend in the lower left corner, where neither a falling cross section
  // nor a polarisation near +1 puts its points.
  svg.line(left + 15, bottom - 38, left + 45, bottom - 38, "#c0392b", 1.8);
  svg.text(left + 51, bottom - 34, "fitted calculation", 11);
  svg.line(left + 30, bottom - 24, left + 30, bottom - 12, "#1f4e9c", 1);
  svg.text(left + 51, bottom - 14, "data (uncertainty)", 11);
  return svg.str();
}

bool write_file(const std::filesystem::path& p, const std::string& text, std::string& error) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  // Tested after the output, so a file that could not be opened is reported here as well.
  if (!out) {
    error = "cannot write " + p.string();
    return false;
  }
  return true;
}

}  // namespace

// Returns 0 for a converged fit or written pseudo-data, 3 for a fit that ended without
// convergence, 1 when a calculation or the fit fails, 2 for problems with the input or output
// files, and kUsageError for a wrong command line.
int fit_main(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string out_dir = "korv91-fit";
  int jobs = default_jobs();
  bool simulate_only = false;
  unsigned seed = 1;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // An option given as the last argument has no value to take and falls through to the error
    // branch.
    if ((a == "--out" || a == "--jobs" || a == "--simulate") && k + 1 < args.size()) {
      const std::string& v = args[++k];
      if (a == "--out") out_dir = v;
      else if (a == "--jobs") jobs = std::max(1, std::atoi(v.c_str()));
      else simulate_only = true, seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "korv91: --fit: unknown option or missing value: %s\n", a.c_str());
      return kUsageError;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: korv91 --fit FITFILE DECK [--out DIR] [--jobs N] [--simulate SEED]\n");
    return kUsageError;
  }
  FitModel model;
  model.jobs = jobs;
  std::string error;
  if (!read_fit_file(positional[0], model.setup, error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    return 2;
  }
  std::ifstream in(positional[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korv91: cannot read the deck %s\n", positional[1].c_str());
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  model.deck = text.str();
  model.base = evaluate_deck(model.deck);
  if (!model.prepare(error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    // Separates a deck that does not run from a fit file that does not suit it.
    return model.base.status != 0 ? 1 : 2;
  }

  if (simulate_only) {
    // Pseudo-data from the deck's own values at the angles and uncertainties
    // of the data files, written over the data files.
    std::vector<double> truth;
    // The true values are read from the cards, not from the start values, which the fit file may
    // have set differently.
    const auto cards = split_deck(model.deck);
    for (const auto& p : model.setup.parameters) {
      // Not null here, because prepare has found the same mark for each parameter.
      const cards::CardMark* m = model.base.marks.find(p.calculation, p.mark, p.part);
      double v = 0;
      read_field(cards[static_cast<std::size_t>(m->line - 1)], m->format, p.item, v);
      truth.push_back(v);
    }
    if (!simulate(model, truth, seed, error)) {
      std::fprintf(stderr, "korv91: %s\n", error.c_str());
      return 1;
    }
    for (const auto& d : model.setup.data) {
      std::ostringstream s;
      s << "# pseudo-data: korv91 --fit " << positional[0] << " " << positional[1] << " --simulate " << seed
        << " (the deck's values plus Gaussian noise of the uncertainty)\n";
      s << "angle,value,uncertainty\n";
      for (const auto& p : d.points)
        s << csv_number(p.angle) << "," << csv_number(p.value) << "," << csv_number(p.error) << "\n";
      if (!write_file(d.path, s.str(), error)) {
        std::fprintf(stderr, "korv91: %s\n", error.c_str());
        return 2;
      }
      std::fprintf(stderr, "korv91: pseudo-data written to %s\n", d.path.c_str());
    }
    return 0;
  }

  FitResult r;
  if (!run_fit(model, r, error)) {
    std::fprintf(stderr, "korv91: --fit: %s\n", error.c_str());
    return 1;
  }
  const std::string report = fit_report_text(model, r);
  std::fputs(report.c_str(), stdout);

  // Outputs: the fitted deck, its run (listing, tables, plots), data against
  // the fit, a figure per data set, fit.json and index.html.
  namespace fs = std::filesystem;
  const fs::path dir(out_dir);
  // A failure to create the directory is not tested here; the first file written into it reports
  // the problem.
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string fitted;
  std::vector<double> stored;
  if (!model.deck_with(r.values, fitted, stored, error) || !write_file(dir / "fitted.deck", fitted, error) ||
      !write_file(dir / "fit.txt", report, error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    return 2;
  }
  // Runs the fitted deck again with its listing kept; the runs inside the fit keep one only on
  // failure.
  const RunOutcome run = evaluate_deck(fitted, true);
  write_file(dir / "fitted.lst", run.listing, error);
  exporter::RunInfo info;
  info.version = version_text("korv91");
  info.deck_name = (dir / "fitted.deck").string();
  info.deck_sha256 = exporter::sha256_hex(fitted);
  info.listing = (dir / "fitted.lst").string();
  info.status = run.status;
  if (!exporter::prepare_directories((dir / "tables").string(), (dir / "plots").string(), "", error) ||
      !exporter::write_all(run.pages, info, (dir / "tables").string(), (dir / "plots").string(), "", error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    return 2;
  }

  Json j;
  j.open_object();
  j.key("fit_file").value(model.setup.source);
  j.key("deck").value(positional[1]);
  j.key("minimiser").value("GSL multifit_nlinear, Levenberg-Marquardt trust region");
  j.key("converged").value(r.converged);
  j.key("status").value(r.status);
  j.key("iterations").value(r.iterations);
  j.key("evaluations").value(r.evaluations);
  j.key("chi2").value(r.chi2);
  j.key("dof").value(r.dof);
  j.key("chi2_per_dof").value(r.dof > 0 ? r.chi2 / r.dof : 0.0);
  j.key("covariance").value("unscaled (J^T W J)^-1, W = 1/uncertainty^2");
  j.key("parameters").open_array();
  for (std::size_t k = 0; k < model.setup.parameters.size(); ++k) {
    const FitParameter& p = model.setup.parameters[k];
    j.open_object();
    j.key("name").value(p.name);
    j.key("section").value(p.section);
    j.key("calculation").value(p.calculation);
    j.key("start").value(p.start);
    j.key("value").value(r.values[k]);
    j.key("fixed").value(p.fixed);
    // Uncertainty and flag are left out for fixed parameters, where they carry no information.
    if (!p.fixed) {
      j.key("uncertainty").value(r.errors[k]);
      j.key("poorly_determined").value(static_cast<bool>(r.poorly_determined[k]));
    }
    j.close_object();
  }
  j.close_array();
  j.key("correlation").open_array();
  for (const auto& row : r.correlation) {
    j.open_array();
    for (double v : row) j.value(v);
    j.close_array();
  }
  j.close_array();
  j.key("data").open_array();

  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>korv91 fit</title>"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
      "td,th{border:1px solid #999;padding:2px 8px;text-align:right}pre{background:#f4f4f4;padding:1em}</style>"
      "</head><body>\n<h1>Fit of " + exporter::xml_escape(model.setup.source) + "</h1>\n<pre>" +
      exporter::xml_escape(report) + "</pre>\n<p>Fitted deck: <a href=\"fitted.deck\">fitted.deck</a>, listing: "
      "<a href=\"fitted.lst\">fitted.lst</a>, tables of its run in <a href=\"tables/results.json\">tables/</a>.</p>\n";
  // Offset of the current data set in r.model, which holds all sets end to end: after a set of 20
  // points the next one starts at 20.
  std::size_t first = 0;
  for (std::size_t s = 0; s < model.setup.data.size(); ++s) {
    const DataSet& d = model.setup.data[s];
    // The running number keeps two data sets of the same observable from writing to the same
    // files.
    const std::string stem = "data" + std::to_string(s + 1) + "-" + observable_name(d.observable);
    std::ostringstream csv;
    csv << "# korv91 --fit: data of " << d.file << " against the fitted calculation " << d.calculation << "\n";
    csv << "# columns: angle (deg), value, uncertainty, fit, pull = (value - fit)/uncertainty\n";
    csv << "angle,value,uncertainty,fit,pull\n";
    j.open_object();
    j.key("file").value(d.file);
    j.key("observable").value(observable_name(d.observable));
    j.key("table").value(stem + ".csv");
    j.key("figure").value(stem + ".svg");
    double chi = 0;
    for (std::size_t k = 0; k < d.points.size(); ++k) {
      const auto& p = d.points[k];
      const double f = r.model[first + k];
      // Same terms as in run_fit, so the values of the data sets add up to the total chi2.
      chi += std::pow((p.value - f) / p.error, 2);
      csv << csv_number(p.angle) << "," << csv_number(p.value) << "," << csv_number(p.error) << "," << csv_number(f)
          << "," << csv_number((p.value - f) / p.error) << "\n";
    }
    j.key("points").value(static_cast<int>(d.points.size()));
    j.key("chi2").value(chi);
    j.close_object();
    std::vector<double> ca, cv;
    // The curve comes from the run of the fitted deck at its computed angles, whereas the fit
    // column of the table holds the model at the data angles.
    model.curve(run, d, ca, cv, error);
    const std::string svg = fit_svg(d, ca, cv, r.model, first, model.base.pages.empty() ? "" : model.base.pages.front().title);
    if (!write_file(dir / (stem + ".csv"), csv.str(), error) || !write_file(dir / (stem + ".svg"), svg, error)) {
      std::fprintf(stderr, "korv91: %s\n", error.c_str());
      return 2;
    }
    // The figure is embedded in the page, so index.html shows it without loading the separate SVG
    // file.
    html += "<h2>" + exporter::xml_escape(d.file) + " (" + observable_name(d.observable) + ")</h2>\n" + svg +
            "\n<p><a href=\"" + stem + ".csv\">" + stem + ".csv</a></p>\n";
    first += d.points.size();
  }
  j.close_array();
  j.close_object();
  html += "</body></html>\n";
  if (!write_file(dir / "fit.json", j.str() + "\n", error) || !write_file(dir / "index.html", html, error)) {
    std::fprintf(stderr, "korv91: %s\n", error.c_str());
    return 2;
  }
  std::fprintf(stderr, "korv91: fitted deck, tables and report written to %s\n", dir.c_str());
  // Without convergence the files are still written; the exit status and the report tell the
  // difference.
  return r.converged ? 0 : 3;
}

}  // namespace korv::app
