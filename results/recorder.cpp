/*
 * Keeps the pages in a growing list in which rows and scalars go to the last page opened, and are
 * dropped when there is none. The installed recorder is only pointed to here, never deleted.
 */
#include "results/recorder.hpp"

#include <utility>

namespace korv {

namespace {
ResultRecorder* active = nullptr;
}

ResultRecorder* result_recorder() { return active; }
void set_result_recorder(ResultRecorder* recorder) { active = recorder; }

const ResultScalar* ResultPage::scalar(const std::string& name) const {
  for (const auto& s : scalars)
    if (s.name == name) return &s;
  return nullptr;
}

int ResultPage::column(const std::string& name) const {
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (columns[k].name == name) return static_cast<int>(k);
  return -1;
}

void ResultRecorder::begin_calculation(const std::string& title) {
  ++calculation_;
  std::string t = title;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  title_ = t;
  notes_.clear();
  // end_sum only marks the sum as closed; the group ends here, so pages opened later in the same
  // calculation still share its number.
  if (sum_closed_) {
    in_sum_ = false;
    sum_closed_ = false;
  }
}

ResultPage& ResultRecorder::open_page(PageKind kind, std::vector<ResultColumn> columns) {
  ResultPage page;
  page.kind = kind;
  page.calculation = calculation_;
  page.title = title_;
  page.columns = std::move(columns);
  pages_.push_back(std::move(page));
  // The reference holds only until the next open_page, which may move the pages.
  return pages_.back();
}

void ResultRecorder::add_row(std::vector<double> row) {
  if (!pages_.empty()) pages_.back().rows.push_back(std::move(row));
}

void ResultRecorder::add_scalar(std::string name, std::string unit, double value) {
  if (!pages_.empty()) pages_.back().scalars.push_back({std::move(name), std::move(unit), value});
}

// A note can be taken once; when it is absent, value is left untouched.
bool ResultRecorder::take_note(const std::string& name, double& value) {
  auto it = notes_.find(name);
  if (it == notes_.end()) return false;
  value = it->second;
  notes_.erase(it);
  return true;
}

int ResultRecorder::sum_group() {
  if (!in_sum_) {
    in_sum_ = true;
    ++group_;
  }
  return group_;
}

}  // namespace korv
