// The angles the library reports about each frame. The public interface
// exposes them only as log lines: once per frame the library logs the first
// rotation record's angles (after smoothing, when smoothing is on) at debug
// level. This collects those lines in frame order.
#pragma once

#include <mutex>
#include <vector>

namespace shake {

struct library_angle {
    bool valid = false;
    double yaw = 0.0, pitch = 0.0;
    double rotate = 0.0; // sign of the integrated rotate rate (the record holds its negation)
};

class library_angle_log {
  public:
    // One log line: the reporting function's name and the formatted text.
    // Lines other than the per-frame angle line are ignored. Thread-safe.
    void add_line(const char *function_name, const char *text);
    // Entry n belongs to the n-th statistics record fetched (frame n).
    std::vector<library_angle> angles() const;

  private:
    mutable std::mutex lock_;
    std::vector<library_angle> angles_;
};

} // namespace shake
