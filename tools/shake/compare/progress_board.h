// Progress of the comparison's long steps (ffmpeg runs, measuring clips),
// which run side by side: each step reports how far it is, and one status
// line on standard error shows them all - rewritten in place on a terminal,
// a new line every ten seconds otherwise (logs stay short).
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace shake {

class progress_board {
  public:
    explicit progress_board(std::string program);
    void update(const std::string &step, int done, int total);
    void finish(const std::string &step);
    // Prints the status line when it is due; call often from one thread.
    void show();
    // Ends the status line before other output.
    void close();

  private:
    std::string program_;
    std::mutex mutex_;
    std::map<std::string, std::pair<int, int>> steps_;
    bool tty_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

} // namespace shake
