// Recorded gyro traces as a camera would deliver them: rates (rad/s) read
// from a CSV, resampled to the gyro rate and converted to int16 counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eis_mc.h"
#include "trace_csv.h"

// The tools' trace reader (tools/common/trace_csv.h); throws tool_error
// naming the file and the line.
gyro_trace load_gyro_trace(const std::string &path);

// Samples at rate_hz over the trace's duration, linearly interpolated,
// counts = rate in degrees per second x lsb, clamped to int16.
std::vector<eis_gyro_sample> trace_samples(const gyro_trace &trace, int rate_hz, double lsb);

// The directory of the recorded traces, and their file names.
std::string gyro_data_dir();
std::vector<std::string> gyro_trace_names();
