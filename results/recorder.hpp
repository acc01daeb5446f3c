// The recorder of results: the routines that print a result page of the
// listing hand the same numbers, at the precision the calculation holds them,
// to one recorder, so that tables, plots and reports can be written without
// reading the line-printer text back. Nothing is recorded unless a recorder is
// installed (set_result_recorder); the listing never depends on it.
//
// Standard library only: every folder of the calculation may include it, and
// the writers above the calculation see the results through it alone.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korv {

enum class PageKind { BoundStates, PhaseShifts, Elastic, Inelastic };

struct ResultColumn {
  std::string name;  // e.g. "sigma"
  std::string unit;  // e.g. "mb/sr"; empty for a pure number
};

struct ResultScalar {
  std::string name;
  std::string unit;
  double value = 0;
};

// One page of results as the listing prints it: a table of rows with named
// columns, and the scalars printed with it.
struct ResultPage {
  PageKind kind = PageKind::BoundStates;
  int calculation = 0;   // 1, 2, ... in the order of the deck
  std::string title;     // the 72 columns of the title card, trailing blanks removed
  int channel = 0;       // phase shifts and elastic pages: 1 initial, 2 final
  int term = 0;          // inelastic pages: 1 direct, 2 antisymmetrised
  bool summed = false;   // inelastic page summed over the transferred J
  int J = -1;            // inelastic pages: transferred angular momentum
  char parity = ' ';     // '+' or '-'
  int sum_group = 0;     // inelastic pages of one sum over J share it (0: not in a sum)
  std::vector<ResultColumn> columns;
  std::vector<std::vector<double>> rows;
  std::vector<ResultScalar> scalars;

  const ResultScalar* scalar(const std::string& name) const;
  int column(const std::string& name) const;  // index, or -1
};

class ResultRecorder {
 public:
  // A calculation starts: the title card has been read (or, in a sum over J
  // that continues without a title card, the next J is read).
  void begin_calculation(const std::string& title);
  int calculation() const { return calculation_; }

  // Opens a new page of the current calculation; rows and scalars go to it.
  ResultPage& open_page(PageKind kind, std::vector<ResultColumn> columns);
  void add_row(std::vector<double> row);
  void add_scalar(std::string name, std::string unit, double value);

  // A value left by a routine for its caller to put in the row it builds
  // (the depth found by the bound-state search, its tail fraction).
  void note(const std::string& name, double value) { notes_[name] = value; }
  bool take_note(const std::string& name, double& value);

  // Pages of a sum over J: the group number of the sum in progress, and the
  // end of the sum (after its summed page).
  int sum_group();
  void end_sum() { sum_closed_ = true; }

  const std::vector<ResultPage>& pages() const { return pages_; }
  ResultPage* current() { return pages_.empty() ? nullptr : &pages_.back(); }

 private:
  std::vector<ResultPage> pages_;
  std::map<std::string, double> notes_;
  std::string title_;
  int calculation_ = 0;
  int group_ = 0;
  bool in_sum_ = false;
  bool sum_closed_ = false;
};

// The recorder the calculation fills, or nullptr (nothing recorded).
ResultRecorder* result_recorder();
void set_result_recorder(ResultRecorder* recorder);

}  // namespace korv
