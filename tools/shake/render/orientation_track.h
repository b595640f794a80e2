// The camera's exact orientation over a gyro trace, integrated here and not
// by the library.
//
// The trace's rates are taken as piecewise linear between samples (held at
// the first and last sample beyond the trace's ends) and integrated as a
// quaternion with fourth-order Runge-Kutta steps of at most 50 microseconds,
// which leaves an error far below a thousandth of a pixel.
//
// Axes: the library reads gyro z as yaw, y as pitch and x as rotate, with
// signs such that a positive yaw rate moves the picture's content to the
// right, a positive pitch rate moves it down, and a positive rotate rate
// turns it clockwise on screen (from +x towards +y in picture axes). In the
// camera axes of camera_geometry.h (x right, y down, z forward) the angular
// velocity is therefore (gy, -gz, -gx).
#pragma once

#include <vector>

#include "shake_math.h"
#include "trace_csv.h"

namespace shake {

// Angular velocity in camera axes of one trace sample's rates (rad/s).
vec3 camera_rate(double gx, double gy, double gz);

class orientation_track {
  public:
    // Throws tool_error for a trace with fewer than two samples.
    explicit orientation_track(const gyro_trace &trace);

    // Camera-to-world orientation at time t, seconds from the trace's first
    // sample; the identity at t = 0. Any real t (held rates beyond the ends).
    quat at(double t_s) const;

    double duration_s() const { return time_.back(); }

  private:
    vec3 rate_at(double t_s) const;
    quat integrate(quat q, double from_s, double to_s) const;

    std::vector<double> time_; // from 0
    std::vector<vec3> rate_;   // camera axes
    std::vector<quat> knot_;   // orientation at each sample time
};

} // namespace shake
