/*
 * Reads a clip's per-frame table strictly, then derives the frame rate and the figures on the
 * input windows from it. A wrong header, field count or number throws, so the later functions work
 * on complete records. Frames without a window stay in the list with has_window false, and the
 * window figures pass over them.
 */
#include "clip_frames.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "metrics_error.h"

namespace shake {

namespace {

const char *const header = "frame,time_s,window_x,window_y,window_w,window_h,state,library_us";

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ','))
        fields.push_back(f);
    // getline yields nothing after a final comma, so "a,b," would give two fields; the empty third
    // is added here to keep the field count right.
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

template <typename T> T number(const std::string &text, const std::string &where)
{
    std::istringstream in(text);
    T v{};
    in >> v;
    // The whole field must be used up: "12px" fails, and so does "1.5" read as an int, because
    // characters are left over. Blanks after the number pass.
    if (in.fail() || !(in >> std::ws).eof())
        throw metrics_error(where + ": not a number: \"" + text + "\"");
    return v;
}

} // namespace

std::vector<clip_frame> read_clip_frames(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw metrics_error("cannot open " + path);
    std::string line;
    if (!std::getline(in, line))
        throw metrics_error(path + ": empty file");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != header)
        throw metrics_error(path + ": header is not \"" + std::string(header) + "\"");
    std::vector<clip_frame> frames;
    for (int number_of_line = 2; std::getline(in, line); ++number_of_line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::string where = path + " line " + std::to_string(number_of_line);
        const std::vector<std::string> f = split(line);
        if (f.size() != 8)
            throw metrics_error(where + ": expected 8 fields, got " + std::to_string(f.size()));
        clip_frame c;
        c.frame = number<int>(f[0], where);
        c.time_s = number<double>(f[1], where);
        // Only four empty fields together mean that there is no window. If just some are empty,
        // number() throws on the first of them.
        c.has_window = !(f[2].empty() && f[3].empty() && f[4].empty() && f[5].empty());
        if (c.has_window) {
            c.window_x = number<int>(f[2], where);
            c.window_y = number<int>(f[3], where);
            c.window_w = number<int>(f[4], where);
            c.window_h = number<int>(f[5], where);
        }
        c.state = f[6];
        c.library_us = number<double>(f[7], where);
        frames.push_back(c);
    }
    if (frames.empty())
        throw metrics_error(path + ": no frames");
    return frames;
}

double clip_fps(const std::vector<clip_frame> &frames)
{
    if (frames.size() < 2)
        return 0;
    std::vector<double> step;
    for (size_t i = 1; i < frames.size(); ++i)
        step.push_back(frames[i].time_s - frames[i - 1].time_s);
    // The median keeps one long gap from swaying the rate: spacings of 0.04, 0.04 and 0.2 s give
    // 0.04, so 25 frames a second. For an even number of spacings this is the upper of the two
    // middle ones.
    std::nth_element(step.begin(), step.begin() + static_cast<long>(step.size() / 2), step.end());
    const double mid = step[step.size() / 2];
    return mid > 0 ? 1.0 / mid : 0;
}

double library_crop_ratio(const std::vector<clip_frame> &frames, int input_w, int input_h)
{
    double area = 0;
    int windows = 0;
    for (const clip_frame &f : frames)
        if (f.has_window) {
            area += static_cast<double>(f.window_w) * f.window_h;
            ++windows;
        }
    if (windows == 0)
        return 1;
    area /= windows;
    // The root turns a share of area into a share of length: windows of 1536x864 in a 1920x1080
    // input give sqrt(0.64) = 0.8.
    return std::sqrt(area / (static_cast<double>(input_w) * input_h));
}

int frames_at_margin(const std::vector<clip_frame> &frames, int input_w, int input_h)
{
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const clip_frame &f) {
        return f.has_window && (f.window_x <= 0 || f.window_y <= 0 || f.window_x + f.window_w >= input_w ||
                                f.window_y + f.window_h >= input_h);
    }));
}

window_travel library_window_travel(const std::vector<clip_frame> &frames, int input_w, int input_h)
{
    window_travel t;
    for (const clip_frame &f : frames) {
        if (!f.has_window)
            continue;
        const double dx = std::fabs(f.window_x + f.window_w / 2.0 - input_w / 2.0);
        const double dy = std::fabs(f.window_y + f.window_h / 2.0 - input_h / 2.0);
        // With >= a window that sits exactly in the centre still records its margin, as shift_x
        // starts at 0. Among equal shifts the last frame's margin is kept.
        if (dx >= t.shift_x) {
            t.shift_x = dx;
            t.margin_x = (input_w - f.window_w) / 2.0;
        }
        if (dy >= t.shift_y) {
            t.shift_y = dy;
            t.margin_y = (input_h - f.window_h) / 2.0;
        }
    }
    return t;
}

} // namespace shake
