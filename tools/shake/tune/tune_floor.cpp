/*
 * Works out the least residual motion that a crop window could show on the tuning's traces, and
 * prints it for a list of crops. The constructor computes one camera path per trace; each crop
 * size is then evaluated against those stored paths. report_floor_curve writes a table to a stream
 * and, if a path is given, the same floors with more columns to a CSV file.
 */
#include "tune_floor.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tool_error.h"

namespace tune {

// The model keeps a reference to the problem, which must outlive it. The paths do not depend on
// the crop, so they are computed here once and reused for each window size.
floor_model::floor_model(const tune_problem &problem) : problem_(problem)
{
    for (const tune_trace &t : problem.traces)
        paths_.push_back(shake::camera_axis_path(problem.camera, *t.track, static_cast<int>(t.frames.replayed)));
}

// The results keep the order of problem.traces; the report relies on this to put each figure under
// its trace's name.
std::vector<shake::motion_floor> floor_model::per_trace(int width, int height) const
{
    std::vector<shake::motion_floor> out;
    for (const shake::camera_path &p : paths_)
        out.push_back(shake::floor_at_window(problem_.camera, p, width, height));
    return out;
}

namespace {

// Each trace counts alike, as the score's means do.
double mean_floor_px(const std::vector<shake::motion_floor> &per_trace)
{
    double sum = 0;
    for (const shake::motion_floor &m : per_trace)
        sum += m.floor_px;
    // Floors of 1.0 and 3.0 give 2.0 whatever the lengths of the two traces. Without traces the
    // mean is 0 rather than a division by zero.
    return per_trace.empty() ? 0.0 : sum / static_cast<double>(per_trace.size());
}

} // namespace

double floor_model::mean_floor_px(int width, int height) const
{
    // The qualifier is needed: inside the class the member's name hides the free function.
    return tune::mean_floor_px(per_trace(width, height));
}

void report_floor_curve(std::ostream &out, const std::string &csv_path, const tune_problem &problem,
                        const floor_model &floor, const std::vector<crop_size> &crops)
{
    // Stays closed when no path is given, and is_open() then serves as the switch for the CSV
    // output below.
    std::ofstream csv;
    if (!csv_path.empty()) {
        std::error_code ec;
        // A failure to create the directory is not reported here; it shows up as the failed open
        // just after.
        if (std::filesystem::path(csv_path).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(csv_path).parent_path(), ec);
        csv.open(csv_path);
        if (!csv)
            throw tool_error("cannot write " + quote_for_message(csv_path));
        csv << "crop,width,height,floor_px";
        for (const tune_trace &t : problem.traces) {
            const std::string name = std::filesystem::path(t.name).stem().string();
            // Three columns per trace, in the same order as the row loop at the end writes them;
            // change both together.
            csv << ',' << name << "_px," << name << "_reachable_px," << name << "_true_reach_px";
        }
        csv << '\n';
    }
    out << "floor: the least residual motion (mean per pair, input px) of any window inside the picture, "
           "knowing the whole clip\n";
    char text[64];
    std::snprintf(text, sizeof text, "%-7s %-11s %9s", "crop", "window", "mean");
    out << text;
    for (const tune_trace &t : problem.traces) {
        // Names are cut to 12 characters and padded to 12, so the columns line up with the %12.3f
        // figures below.
        std::snprintf(text, sizeof text, " %12.12s", std::filesystem::path(t.name).stem().string().c_str());
        out << text;
    }
    out << '\n';
    for (const crop_size &c : crops) {
        const std::vector<shake::motion_floor> f = floor.per_trace(c.width, c.height);
        // Averages the figures already at hand; calling floor.mean_floor_px would evaluate each
        // trace's floor a second time.
        const double mean = mean_floor_px(f);
        std::snprintf(text, sizeof text, "%-7.3f %4dx%-6d %9.3f", c.ratio, c.width, c.height, mean);
        out << text;
        for (const shake::motion_floor &m : f) {
            std::snprintf(text, sizeof text, " %12.3f", m.floor_px);
            out << text;
        }
        out << '\n';
        // The least with the window's true reach, rolled (not boxed).
        std::snprintf(text, sizeof text, "%-7s %-11s %9s", "", "true reach", "");
        out << text;
        for (const shake::motion_floor &m : f) {
            std::snprintf(text, sizeof text, " %12.3f", m.true_reach_px);
            out << text;
        }
        out << '\n';
        if (csv.is_open()) {
            csv << c.ratio << ',' << c.width << ',' << c.height << ',' << mean;
            for (const shake::motion_floor &m : f)
                csv << ',' << m.floor_px << ',' << m.lazy_motion_px << ',' << m.true_reach_px;
            csv << '\n';
        }
    }
    // Rows sit in the stream's buffer, so a full disk may show only when they are flushed.
    // Checking here keeps a cut-off file from passing as complete.
    if (csv.is_open() && !csv.flush())
        throw tool_error("cannot write " + quote_for_message(csv_path));
}

} // namespace tune
