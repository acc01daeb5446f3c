// The HTML report: one page, opened from disk, with no network.
#pragma once

#include <string>
#include <vector>

#include "export/export.hpp"

namespace korv::exporter {

bool write_report(const std::vector<ResultPage>& pages, const std::vector<std::string>& stems,
                  const std::vector<Figure>& figures, const RunInfo& info, const std::string& dir,
                  std::vector<std::string>& files, std::string& error);

}  // namespace korv::exporter
