/*
 * Prints a text bar with the count and the elapsed time to standard error. update() drops calls
 * that come too soon after the last print, while done() prints at once with the full total.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace shake {

progress_bar::progress_bar(std::string program, std::string step, int total, std::string unit)
    : program_(std::move(program)), step_(std::move(step)), unit_(std::move(unit)), total_(total),
      tty_(isatty(2) != 0), start_(std::chrono::steady_clock::now()), last_(start_)
{
}

void progress_bar::print(int done, bool final)
{
    constexpr int width = 30;
    // A total of 0 gives an empty bar, not a division by zero. 150 of 300 fills 150 * 30 / 300 =
    // 15 places.
    int filled = total_ > 0 ? std::clamp(done * width / total_, 0, width) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s [%s] %d/%d %s, %.1f s", program_.c_str(), step_.c_str(),
                  bar.c_str(), done, total_, unit_.c_str(), s);
    if (tty_)
        std::fprintf(stderr, "\r%s%s", line, final ? "\n" : "");
    else
        std::fprintf(stderr, "%s\n", line);
    open_ = tty_ && !final;
}

void progress_bar::update(int done)
{
    auto now = std::chrono::steady_clock::now();
    // last_ starts at the construction time, so a step shorter than the interval prints only its
    // final line.
    if (now - last_ < std::chrono::milliseconds(tty_ ? 250 : 10000))
        return;
    last_ = now;
    print(done, false);
}

void progress_bar::done()
{
    print(total_, true);
}

} // namespace shake
