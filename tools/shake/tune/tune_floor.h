// The floor of the tuning's traces (motion_floor.h): the least residual
// motion any window of a crop could show on them, knowing each clip whole.
// A tuned figure near it is as good as any stabiliser that keeps its window
// in the picture can do at that crop; a target below it needs a smaller
// crop, not other knobs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "motion_floor.h"
#include "tune_eval.h"
#include "tune_knobs.h"

namespace tune {

class floor_model {
  public:
    // The camera's path in every trace of the problem, as replayed.
    explicit floor_model(const tune_problem &problem);

    // Per trace, for a crop of width x height pre-main pixels.
    std::vector<shake::motion_floor> per_trace(int width, int height) const;
    // Mean over the traces (each counts alike, as the score's means do).
    double mean_floor_px(int width, int height) const;

  private:
    const tune_problem &problem_;
    std::vector<shake::camera_path> paths_;
};

// The floor at each crop, mean and per trace: a table on `out` and, when
// csv_path is not empty, floor.csv: crop,width,height,floor_px (the mean),
// then per trace its floor, what the lazy paths together move (a path that
// reaches it, so the least lies between).
// Throws tool_error when the file cannot be written.
void report_floor_curve(std::ostream &out, const std::string &csv_path, const tune_problem &problem,
                        const floor_model &floor, const std::vector<crop_size> &crops);

} // namespace tune
