// The features of a clip's frame pairs as the lens fit takes them: each
// track with the camera's turn between the moments its two rows were
// exposed, from the gyro path at the fitted timing and alignment.
#pragma once

#include <vector>

#include "calibration_model.h"
#include "feature_tracks.h"
#include "gyro_path.h"
#include "joint_fit.h"
#include "lens_fit.h"

namespace shake {

// The tracks of the pairs `use` lists, grouped by pair, each with its frame
// and sensor rows (for the fit that times the turns itself).
std::vector<lens_observation> lens_observations(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                                const gyro_path &path, const fit_camera &camera,
                                                const fit_values &values);

} // namespace shake
