// A progress bar on standard error: "eis-stabilise: warping [#####.....]
// 150/300 frames, 12 s", rewritten in place on a terminal at most four times
// a second, one line every ten seconds otherwise (logs stay short), and a
// last line when done.
#pragma once

#include <chrono>
#include <string>

namespace shake {

class progress_bar {
  public:
    progress_bar(std::string program, std::string step, int total, std::string unit = "frames");
    void update(int done);
    void done();

  private:
    void print(int done, bool final);
    std::string program_, step_, unit_;
    int total_;
    bool tty_;
    bool open_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace shake
