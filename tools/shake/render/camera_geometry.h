// The camera that a set-up describes, as the renderer models it: which world
// direction each pre-main pixel of input frame k sees, and where a world
// direction lands in that frame.
//
// Pixel positions follow OpenCV's convention: integer coordinates are pixel
// centres, so pixel (i, j) covers [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5] and
// a picture of width W spans -0.5 .. W - 0.5. The library measures from the
// optical centre on pixel edges (an optical centre of 960 is the boundary
// between columns 959 and 960); center_x and center_y below hold that same
// point in the pixel-centre convention (959.5).
//
// Camera axes: x to the right, y downwards, z along the optical axis into the
// scene. The world frame is the camera's orientation at the trace's first
// sample (time 0). Orientations are unit quaternions from camera to world:
// world = rotate(q, camera).
#pragma once

#include <string>
#include <vector>

#include "eis_mc.h"
#include "orientation_track.h"
#include "shake_math.h"

namespace shake {

// Image radius (pre-main pixels from the optical centre) against the angle
// of the ray from the optical axis.
struct lens_model {
    double focal_px = 0.0; // the library's focal length in pixels
    // Radius table: table_radius_px[i] is the image radius of the angle
    // i * table_step_rad. Empty: equidistant lens, radius = focal_px * angle.
    std::vector<double> table_radius_px;
    double table_step_rad = 0.0;
};

// Angle from the optical axis of a ray that lands at image radius r (r >= 0).
double lens_angle_at_radius(const lens_model &lens, double radius_px);
// Image radius at which a ray at angle theta (radians, >= 0) lands.
double lens_radius_at_angle(const lens_model &lens, double angle_rad);

// When the rows of a frame are exposed. The library spreads its rotation
// records evenly from the picture's top edge to its bottom edge over the
// samples it selects for the frame; the renderer exposes each row at the
// time the same rule gives it. Times are seconds from the trace's first
// sample; frame k's statistics interval starts at k * frame_period_s.
struct row_timing {
    double frame_period_s = 0.0;
    double top_edge_s = 0.0;    // time of the top edge, relative to the interval's start
    double bottom_edge_s = 0.0; // time of the bottom edge, relative to the interval's start
};

struct camera_geometry {
    int width = 0; // pre-main picture, pixels
    int height = 0;
    double center_x = 0.0; // optical centre, pixel-centre convention (see above)
    double center_y = 0.0;
    lens_model lens;
    row_timing timing;
};

// The camera of a set-up record and an exposure time (the frame_time_ms
// handed over with every frame). A radius table is read from the record's
// lens_radius_table when lens_mode selects the table model. Throws
// tool_error for a set-up that describes no usable camera (sizes, focal
// length or frame rate not positive, a radius table that does not increase).
camera_geometry camera_from_setup(const eis_setup_info &setup, double exposure_ms);

// Time at which pre-main row position y (pixel-centre convention, any real
// value) of input frame k is exposed.
double row_time_s(const camera_geometry &camera, int frame, double y);

// Unit ray in camera axes seen by pre-main position (x, y).
vec3 pixel_ray_camera(const camera_geometry &camera, double x, double y);
// Pre-main position at which a camera-axes ray lands; false for a ray more
// than 90 degrees off the axis or beyond what the lens maps.
bool camera_ray_to_pixel(const camera_geometry &camera, const vec3 &ray, double &x, double &y);

// World direction seen by pre-main position (x, y) of input frame k: the
// camera ray turned by the orientation at that row's exposure time.
vec3 pixel_ray_world(const camera_geometry &camera, const orientation_track &track, int frame, double x,
                     double y);

// Where input frame k shows the world direction: the position whose row,
// exposed at its own time, sees that direction (rolling shutter solved by
// iteration). False when the direction is behind the camera or the solution
// lies outside the picture by more than margin_px.
bool world_ray_to_pixel(const camera_geometry &camera, const orientation_track &track, int frame,
                        const vec3 &world, double &x, double &y, double margin_px = 0.0);

} // namespace shake
