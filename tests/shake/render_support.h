// Fixtures shared by the shake lab's tests: small cameras, synthetic traces,
// and the library run on a trace through the replay's channel driver.
#pragma once

#include <string>
#include <vector>

#include "eis_mc.h"
#include "trace_csv.h"
#include "warper_model.h"

namespace shake_test {

// A 320 x 240 camera at 30 fps (sensor, pre-main and main picture alike),
// EIS output 256 x 192, equidistant lens of 300 pixels focal length, gyro at
// 1000 Hz. Small enough to render in milliseconds, wide enough (about 57
// degrees across) for the lens to bend lines.
eis_setup_info small_setup();

// The same camera with the table lens model: a radius table (2 f tan of
// half the angle, a lens between equidistant and pinhole) every 5 degrees
// up to 50 degrees, in storage that lives as long as the process.
eis_setup_info with_table_lens(eis_setup_info setup);

// Rates in rad/s held at zero, sampled at 1000 Hz, for `seconds`.
gyro_trace still_trace(double seconds);

// One axis shaking: rate = amplitude * sin(2 pi f t) on axis 0 (gx), 1 (gy)
// or 2 (gz), the others zero; 1000 Hz for `seconds`.
gyro_trace sine_trace(int axis, double amplitude, double hz, double seconds);

// A recorded trace from the shared data set.
gyro_trace recorded_trace(const std::string &file_name);

// Every warp the library delivers for the trace's frames, in order (the
// replay's channel driver and its dump, read back).
std::vector<shake::delivered_warp> library_warps(const gyro_trace &trace, const eis_setup_info &setup,
                                                 float exposure_ms);

} // namespace shake_test
