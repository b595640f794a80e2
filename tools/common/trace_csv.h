// Reading a recorded gyro trace: a CSV file with the header line
// "time_s,gx,gy,gz" and one sample per line, angular rates in rad/s.
#pragma once

#include <istream>
#include <string>
#include <vector>

struct gyro_trace {
    std::vector<double> time_s; // strictly increasing
    std::vector<double> gx;     // rad/s
    std::vector<double> gy;
    std::vector<double> gz;
};

// Throws tool_error naming the file, and for a bad line its number and
// text. Blank lines are skipped; at least two samples are required, since
// resampling interpolates between neighbours.
gyro_trace read_trace(std::istream &in, const std::string &name);
gyro_trace read_trace_file(const std::string &path);
