#include "lens_tracks.h"

namespace shake {

namespace {

// The turn taking the ray of a feature seen on row ya of `frame` to its ray
// on row yb of the next, camera axes: as track_residual turns it.
std::array<double, 3> camera_turn(const gyro_path &path, const fit_camera &camera, const fit_values &v, int frame,
                                  double ya, double yb)
{
    double top, bottom;
    row_edges_ms(camera, v.readout_ms, top, bottom);
    const double stretch = 1.0 + v.drift_ppm * 1e-6;
    const double ua = (row_time_ms(camera, frame, ya, top, bottom) - v.offset_ms) * 1e-3 / stretch;
    const double ub = (row_time_ms(camera, frame + 1, yb, top, bottom) - v.offset_ms) * 1e-3 / stretch;
    double c[3];
    camera_turn_between(path, ua, ub, v.rotation.data(), &v.scale, c);
    // The camera turns by c; the world's rays turn back by it.
    return {-c[0], -c[1], -c[2]};
}

} // namespace

std::vector<lens_observation> lens_observations(const std::vector<pair_tracks> &pairs, const std::vector<int> &use,
                                                const gyro_path &path, const fit_camera &camera,
                                                const fit_values &values)
{
    std::vector<lens_observation> out;
    for (size_t u = 0; u < use.size(); ++u) {
        const pair_tracks &p = pairs[static_cast<size_t>(use[u])];
        for (size_t i = 0; i < p.a.size(); ++i) {
            lens_observation o;
            o.xa = p.a[i].x;
            o.ya = p.a[i].y;
            o.xb = p.b[i].x;
            o.yb = p.b[i].y;
            o.turn = camera_turn(path, camera, values, p.frame, o.ya, o.yb);
            o.group = static_cast<int>(u);
            o.frame = p.frame;
            o.row_a = p.exposed_row_a(i);
            o.row_b = p.exposed_row_b(i);
            out.push_back(o);
        }
    }
    return out;
}

} // namespace shake
