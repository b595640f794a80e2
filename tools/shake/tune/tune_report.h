// What eis-tune reports: the before/after table, the best candidates, the
// held-out score, and the CSV files behind the plots (tools/shake/tune/plots.py).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tune_search.h"

namespace tune {

void print_report(std::ostream &out, const tune_problem &problem, const evaluator &eval,
                  const search_result &result, const search_options &options);

// DIR/candidates.csv (every evaluation), DIR/tradeoff.csv (best per crop),
// DIR/sensitivity.csv. Throws tool_error when a file cannot be written.
void write_report_files(const std::string &dir, const tune_problem &problem, const evaluator &eval,
                        const search_result &result, const std::vector<sensitivity_point> &sens);

} // namespace tune
