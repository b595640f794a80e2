// The lens a clip is really taken with when it is not the set-up's: the
// truth file's "lens" (camera_truth.h), in one of two forms:
//
//   {"odd_polynomial": [a1, a3, a5, ...]}   image radius, pixels, of a ray at
//                                           angle t from the axis (radians):
//                                           a1 t + a3 t^3 + a5 t^5 + ...
//   {"fov_deg": 160, "radius_table": [0, r1, r2, ...]}
//                                           radii at equal angle steps over
//                                           half the field, as the set-up's
//                                           lens table (the library's table
//                                           mode with two or more entries)
//
// The renderer follows it through a table fine enough that its linear
// interpolation stays within 1e-3 px of a smooth lens.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "camera_geometry.h"

namespace shake {

struct true_lens_shape {
    std::vector<double> odd_polynomial; // a1, a3, ...; empty when a table is given
    double fov_deg = 0.0;               // the table's full field
    std::vector<double> radius_table;
    bool given() const { return !odd_polynomial.empty() || !radius_table.empty(); }
};

// Throws tool_error naming the source and the key.
true_lens_shape read_true_lens(const nlohmann::json &block, const std::string &source);
nlohmann::json true_lens_json(const true_lens_shape &shape);

// The renderer's lens for the shape over a picture whose farthest pixel lies
// corner_px from the optical centre: it must increase out to there and stay
// within 90 degrees of the axis. Throws tool_error otherwise.
lens_model true_lens_model(const true_lens_shape &shape, double focal_px, double corner_px);

// Distance from the optical centre (pixel-centre convention) to the
// picture's farthest pixel edge.
double corner_radius_px(const camera_geometry &camera);

// A lens as the set-up's table carries it: one entry per degree from the
// axis (entry i the radius at i degrees), lens_fov twice the last entry's
// angle, with a degree or more beyond the picture's farthest pixel so that
// the library never extrapolates inside the picture.
struct library_lens_table {
    double fov_deg = 0.0;
    std::vector<float> radius_px;
};
library_lens_table degree_table(const lens_model &lens, double corner_px);
// The last entry's angle, whole degrees, for a corner at corner_deg from the
// axis; throws tool_error beyond what a table can reach (89 degrees).
int degree_table_last(double corner_deg);

} // namespace shake
