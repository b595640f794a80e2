/*
 * Writes the CSV files of a clip, each built in a string stream from open_csv and handed whole to
 * close_csv. The per-frame files share the frame number k as their key, and warp_of is indexed by
 * that same k, with null for a frame without a warp. For angles.csv, rate_integral integrates the
 * gyro rates into the true angles, and output_view_angles supplies the output's turn, which is
 * added to the true angles of a reference frame.
 */
#include "clip_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "output_file.h"
#include "view_angles.h"
#include "tool_error.h"

namespace shake {

namespace {

const char *state_of(const delivered_warp *w)
{
    // Must come first, as the tests below read through the pointer.
    if (w == nullptr)
        return "missing";
    if (w->hor_info.enable && w->ver_info.enable)
        return "full";
    if (!w->hor_info.enable && !w->ver_info.enable)
        return "default";
    return "partial";
}

// A CSV file is made in memory and written once it is whole, under a
// temporary name renamed when complete.
std::ostringstream open_csv(const char *header)
{
    std::ostringstream out;
    out << header << '\n';
    // Significant digits, not decimals; writers that need more raise it after this call.
    out.precision(10);
    return out;
}

void close_csv(const std::ostringstream &out, const std::string &path)
{
    write_output_file(path, out.str());
}

// Integral from 0 to t of a piecewise-linear rate, exact: trapezoids over
// whole sample intervals, held end rates beyond the trace.
class rate_integral {
  public:
    // Keeps references to both vectors, so the trace must outlive this object. They must be of
    // equal length and not empty, since at() reads their first and last elements.
    rate_integral(const std::vector<double> &time, const std::vector<double> &rate) : time_(time), rate_(rate)
    {
        cumulative_.assign(time.size(), 0.0);
        // Rates 1 and 3 at times 0 and 2 give cumulative_[1] = 0.5 * 2 * 4 = 4.
        for (size_t i = 1; i < time.size(); ++i)
            cumulative_[i] = cumulative_[i - 1] + 0.5 * (time[i] - time[i - 1]) * (rate[i] + rate[i - 1]);
    }
    // t: seconds from the trace's first sample.
    double at(double t) const
    {
        double abs_t = t + time_.front();
        if (abs_t <= time_.front())
            return t * rate_.front();
        if (abs_t >= time_.back())
            return cumulative_.back() + (abs_t - time_.back()) * rate_.back();
        // Picks the last sample at or before abs_t. As abs_t lies before the last sample here, i +
        // 1 exists and its time is strictly later, so the slope below never divides by zero, even
        // with repeated times.
        size_t i =
            static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), abs_t) - time_.begin()) - 1;
        double h = abs_t - time_[i];
        double slope = (rate_[i + 1] - rate_[i]) / (time_[i + 1] - time_[i]);
        // With the rates 1 and 3 above, slope is 1 and at(1) = 0 + 1 * (1 + 0.5) = 1.5.
        return cumulative_[i] + h * (rate_[i] + 0.5 * slope * h);
    }

  private:
    const std::vector<double> &time_, &rate_;
    std::vector<double> cumulative_;
};

} // namespace

void write_frames_csv(const std::string &dir, int frames, const camera_geometry &camera,
                      const std::vector<const delivered_warp *> &warp_of, double library_us)
{
    std::string path = dir + "/frames.csv";
    std::ostringstream out = open_csv("frame,time_s,window_x,window_y,window_w,window_h,state,library_us");
    for (int k = 0; k < frames; ++k) {
        // warp_of needs at least as many entries as there are frames.
        const delivered_warp *w = warp_of[static_cast<size_t>(k)];
        out << k << ',' << k * camera.timing.frame_period_s << ',';
        if (w != nullptr)
            out << w->input_offset_x << ',' << w->input_offset_y << ',' << w->input_width << ','
                << w->input_height;
        else
            out << ",,,";
        // library_us is one figure for the whole clip, repeated on each line.
        out << ',' << state_of(w) << ',' << library_us << '\n';
    }
    close_csv(out, path);
}

void write_truth_csv(const std::string &dir, int frames, const camera_geometry &camera,
                     const orientation_track &track)
{
    std::string path = dir + "/truth.csv";
    std::ostringstream out = open_csv("frame,row,time_s,qw,qx,qy,qz");
    out.precision(15);
    // A height of 1080 gives rows 0, 270, 540, 810 and 1079.
    int rows[] = {0, camera.height / 4, camera.height / 2, 3 * camera.height / 4, camera.height - 1};
    for (int k = 0; k < frames; ++k)
        for (int row : rows) {
            double t = row_time_s(camera, k, row);
            quat q = track.at(t);
            out << k << ',' << row << ',' << t << ',' << q.w << ',' << q.x << ',' << q.y << ',' << q.z
                << '\n';
        }
    close_csv(out, path);
}

void write_angles_csv(const std::string &dir, int frames, const camera_geometry &camera,
                      const gyro_trace &trace, const orientation_track &track,
                      const std::vector<const delivered_warp *> &warp_of)
{
    std::string path = dir + "/angles.csv";
    std::ostringstream out =
        open_csv("frame,time_s,true_yaw,true_pitch,true_rotate,output_yaw,output_pitch,output_rotate");
    out.precision(12);
    const rate_integral yaw(trace.time_s, trace.gz), pitch(trace.time_s, trace.gy),
        rotate(trace.time_s, trace.gx);
    // Stays -1 when no frame can serve as reference; t0 is then 0 and unused, provided no view is
    // valid.
    int reference = -1;
    const std::vector<gyro_angles> view = output_view_angles(camera, track, warp_of, reference);
    const double t0 = reference >= 0 ? row_time_s(camera, reference, -0.5) : 0.0;
    for (int k = 0; k < frames; ++k) {
        // Whole row numbers stand for row centres, so -0.5 is the upper edge of row 0.
        double t = row_time_s(camera, k, -0.5);
        out << k << ',' << t << ',' << yaw.at(t) << ',' << pitch.at(t) << ',' << rotate.at(t);
        const auto i = static_cast<size_t>(k);
        // A true yaw of 0.20 at the reference and a turn of 0.05 since then give an output yaw of
        // 0.25.
        if (i < view.size() && view[i].valid)
            out << ',' << yaw.at(t0) + view[i].yaw << ',' << pitch.at(t0) + view[i].pitch << ','
                << rotate.at(t0) + view[i].rotate << '\n';
        else
            out << ",,,\n";
    }
    close_csv(out, path);
}

std::string write_trace_csv(const std::string &dir, const gyro_trace &trace, const char *name)
{
    std::string path = dir + "/" + name;
    std::ostringstream out = open_csv("time_s,gx,gy,gz");
    // 17 significant digits bring every double back unchanged when the file is read.
    out.precision(17);
    for (size_t i = 0; i < trace.time_s.size(); ++i)
        out << trace.time_s[i] << ',' << trace.gx[i] << ',' << trace.gy[i] << ',' << trace.gz[i] << '\n';
    close_csv(out, path);
    return path;
}

} // namespace shake
