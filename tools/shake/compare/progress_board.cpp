/*
 * Keeps the latest done/total pair of each running step and prints them as one throttled line. A
 * mutex guards the steps and the print state, so workers can report while another thread shows the
 * line.
 */
#include "progress_board.h"

#include <unistd.h>

#include <cstdio>

namespace shake {

progress_board::progress_board(std::string program)
    : program_(std::move(program)), tty_(isatty(2) != 0), last_(std::chrono::steady_clock::now())
{
}

void progress_board::update(const std::string &step, int done, int total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    steps_[step] = {done, total};
}

void progress_board::finish(const std::string &step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.erase(step);
}

void progress_board::show()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty board leaves last_ alone, so a step added after a long idle time shows at once.
    if (now - last_ < std::chrono::milliseconds(tty_ ? 250 : 10000) || steps_.empty())
        return;
    last_ = now;
    std::string line = program_ + ":";
    for (const auto &s : steps_)
        line += " " + s.first + " " + std::to_string(s.second.first) + "/" + std::to_string(s.second.second);
    // Padding to 100 columns covers the remains of a longer line; text is cut at 160 characters.
    if (tty_)
        std::fprintf(stderr, "\r%-100.160s", line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    shown_ = true;
}

void progress_board::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (tty_ && shown_)
        std::fprintf(stderr, "\r%-100s\r", "");
    shown_ = false;
}

} // namespace shake
