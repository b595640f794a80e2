#include "calibrate_clip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "camera_geometry.h"
#include "clip_info.h"
#include "coarse_alignment.h"
#include "exposure_average.h"
#include "frame_source.h"
#include "gyro_correction.h"
#include "lens_calibration.h"
#include "output_file.h"
#include "setup_file.h"
#include "tool_error.h"
#include "trace_csv.h"

namespace shake {

bool has_clip_info(const std::string &clip)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(clip) / "clip.json", ec);
}

std::string frames_path(const std::string &clip)
{
    if (has_clip_info(clip))
        return clip_frames_path(clip);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(clip) / "input", ec))
        return (std::filesystem::path(clip) / "input").string();
    return clip;
}

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr double degree = 3.14159265358979323846 / 180.0;

// Applies the axis order alone and leaves the other terms of the correction at their defaults,
// since offset, rotation, scale and drift are what the joint fit estimates on the result.
gyro_trace with_axes(const gyro_trace &t, const std::array<int, 3> &axes)
{
    gyro_correction c;
    c.axes = axes;
    return apply_gyro_correction(t, c);
}

// Frame pairs for the fit: all of a short clip; of a longer one, the
// second of strongest turning in each of several equal stretches, so that
// the drift shows between stretches far apart.
std::vector<int> choose_windows(const std::vector<video_turn> &turns, double fps)
{
    std::vector<int> use;
    const int n = static_cast<int>(turns.size());
    // One second of pairs, but at least 10. At 30 fps a window is 30 pairs: up to 120 pairs are
    // all used, while 300 pairs make 300 / 60 = 5 stretches of 60 with one window taken from each.
    const int window = std::max(10, static_cast<int>(std::lround(fps)));
    if (n <= 4 * window) {
        for (int i = 0; i < n; ++i)
            if (turns[static_cast<size_t>(i)].valid)
                use.push_back(i);
        return use;
    }
    // With more than four windows' worth of pairs and at least 4 stretches, each stretch is long
    // enough for a full window. 121 pairs at 30 fps give 4 stretches of 30 or 31.
    const int stretches = std::clamp(n / (2 * window), 4, 8);
    for (int s = 0; s < stretches; ++s) {
        int from = n * s / stretches, to = n * (s + 1) / stretches;
        // Starting below zero lets the first window win even when all its pairs are invalid and
        // its sum is 0. On a tie the earlier window stays.
        double best = -1.0;
        int best_start = from;
        for (int start = from; start + window <= to; ++start) {
            double e = 0.0;
            for (int i = start; i < start + window; ++i) {
                // Invalid pairs add nothing to the sum, so a window with many of them tends to
                // lose. The score is the sum of squared turns, which favours strong motion about
                // whichever axis it occurs.
                const video_turn &t = turns[static_cast<size_t>(i)];
                if (t.valid)
                    e += t.turn[0] * t.turn[0] + t.turn[1] * t.turn[1] + t.turn[2] * t.turn[2];
            }
            if (e > best) {
                best = e;
                best_start = start;
            }
        }
        for (int i = best_start; i < std::min(best_start + window, to); ++i)
            if (turns[static_cast<size_t>(i)].valid)
                use.push_back(i);
    }
    return use;
}

// The library's tolerant rounding of sample indices.
int tolerant_round(double v)
{
    // Rounds away from zero unless the value is within 1e-6 above a whole number in magnitude: 2.3
    // gives 3, -2.3 gives -3, and 2.0000001 stays 2. Ordinary rounding here would shift the limits
    // that shift_accepted computes.
    double t = std::trunc(v);
    if (v - t > 1e-6)
        return static_cast<int>(t) + 1;
    if (v - t < -1e-6)
        return static_cast<int>(t) - 1;
    return static_cast<int>(t);
}

// Whether the library accepts a sample shift for sensor type 0 at this
// timing, for every frame (sample counts c and c + 1).
bool shift_accepted(int shift, const eis_setup_info &s, double vblank_ms, double exposure_ms)
{
    // No shift is acceptable for every sensor type; any other shift is refused unless the type is
    // 0.
    if ((s.sensor_type & 7) != 0 || shift == 0)
        return shift == 0;
    double period = 1000.0 / s.vin_frame_rate;
    int base = static_cast<int>(std::floor(s.gyro_sample_rate / s.vin_frame_rate));
    double rt = (period - vblank_ms) / s.vin.height;
    // When the rates do not divide evenly, frames alternate between two sample counts, so the
    // shift must pass for both. 1000 Hz at 30 fps gives 33 and 34.
    for (int c : {base, base + 1}) {
        if (exposure_within_blanking(exposure_ms, vblank_ms)) {
            // With the exposure inside the blanking only positive shifts pass. At 1000 Hz, 30 fps,
            // 5 ms blanking and 3 ms exposure, start is 0 for 33 samples and 1 for 34, so shifts 1
            // to 32 are accepted.
            int start = std::max(0, static_cast<int>((vblank_ms - exposure_ms) * c / period - 1.0));
            if (!(shift > 0 && shift < c - start))
                return false;
        } else {
            // sp limits negative shifts and the samples left after ec limit positive ones. At 1000
            // Hz, 30 fps, 5 ms blanking and 10 ms exposure, sp is 28 and ec is 23 for both counts;
            // 33 samples leave 9 after ec, so shifts from -28 to 9 pass.
            int sp = tolerant_round((1.0 - (exposure_ms - vblank_ms) / period) * c) - 1;
            int ec = tolerant_round(((s.vin.height - (exposure_ms - vblank_ms) / rt) * rt / period) * c) - 1;
            if (shift < 0 ? sp < -shift : c - 1 - ec < shift)
                return false;
        }
    }
    return true;
}

// Sensor type 0 times the rows of an exposure that fits into the blanking
// from the first row's exposure start to the frame's end, and those of a
// longer exposure over the readout: two readouts E apart give the same row
// times with offsets E apart. The other reading of a fitted (vblank,
// offset), if there is one; false if none.
bool other_reading(const fit_camera &c, double vblank_ms, double offset_ms, double &other_vblank,
                   double &other_offset)
{
    if (c.sensor_type != 0)
        return false;
    // Blanking and offset move together by the exposure. With 10 ms exposure, 15 ms blanking and
    // offset 2 ms, the other reading is 5 ms blanking and offset -8 ms.
    const double e = c.exposure_ms;
    bool within = exposure_within_blanking(e, vblank_ms);
    other_vblank = within ? vblank_ms - e : vblank_ms + e;
    bool other_within = exposure_within_blanking(e, other_vblank);
    // Moving the blanking by the exposure must land in the opposite case, or the library would
    // time the rows by the same rule and the two would differ. With 25 ms blanking and 10 ms
    // exposure, 15 ms is still within, so there is no second reading.
    if (other_within == within || other_vblank < 0.0 || other_vblank > c.period_ms)
        return false;
    other_offset = offset_ms + (other_vblank - vblank_ms);
    return true;
}

std::string fixed(double v, int digits)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Features that do not follow the scene (texture too faint for the noise)
// make turns no trace explains: said beside the alignment's failure when
// their tracks scatter about each frame's turn by more than sharp texture's
// do (under a pixel on the lab's clips, 2.7 px at a fiftieth of the contrast).
std::string scatter_note(const std::vector<video_turn> &turns)
{
    std::vector<double> scatter;
    for (const video_turn &t : turns)
        if (t.valid)
            scatter.push_back(t.residual_px);
    if (scatter.empty())
        return "";
    std::nth_element(scatter.begin(), scatter.begin() + scatter.size() / 2, scatter.end());
    const double median = scatter[scatter.size() / 2];
    if (!(median > 1.5))
        return "";
    return "; the features' tracks scatter " + fixed(median, 1) +
           " px about each frame's turn: the frames may hold too little texture for their noise";
}

// One calibrated value as both the text table and the JSON show it. The fitted number is filled in
// even when resolved is false; the readers of the row must check the flag before presenting it.
struct value_row {
    const char *name;
    const char *unit;
    double nominal, fitted, sigma;
    int digits;
    bool resolved;
    std::string why;
    double truth; // NaN when unknown
};

// An unresolved value shows its reason in place of a number, and its error against the truth
// becomes a dash, while a finite sigma is still printed.
std::string table(const std::vector<value_row> &rows, bool with_truth)
{
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%-16s %14s %14s %12s%s\n", "value", "nominal", "calibrated",
                  "+/- 1 sigma", with_truth ? "          truth      error" : "");
    out << line;
    for (const value_row &r : rows) {
        std::string fitted = r.resolved ? fixed(r.fitted, r.digits) : "not resolved";
        std::string sigma = std::isfinite(r.sigma) ? fixed(r.sigma, r.digits) : "-";
        std::snprintf(line, sizeof line, "%-16s %14s %14s %12s", (std::string(r.name) + " " + r.unit).c_str(),
                      fixed(r.nominal, r.digits).c_str(), fitted.c_str(), sigma.c_str());
        out << line;
        if (with_truth && std::isfinite(r.truth)) {
            std::snprintf(line, sizeof line, " %14s %10s", fixed(r.truth, r.digits).c_str(),
                          r.resolved ? fixed(r.fitted - r.truth, r.digits).c_str() : "-");
            out << line;
        }
        if (!r.resolved)
            out << "  (" << r.why << ")";
        out << '\n';
    }
    return out.str();
}

// Looks up a, then optionally b inside it, then optionally an array element; a negative index
// means no array. A clip without truth leaves the JSON null, which ends in NaN here, and NaN is
// what keeps the truth out of table and JSON.
double truth_number(const json &truth, const char *a, const char *b = nullptr, int index = -1)
{
    if (!truth.is_object() || !truth.contains(a))
        return NAN;
    const json *v = &truth[a];
    if (b != nullptr) {
        if (!v->contains(b))
            return NAN;
        v = &(*v)[b];
    }
    if (index >= 0)
        v = &(*v)[static_cast<size_t>(index)];
    return v->is_number() ? v->get<double>() : NAN;
}

void write_rates_csv(const std::string &path, const std::vector<pair_tracks> &pairs, const gyro_path &raw,
                     const fit_camera &camera, const fit_values &v, const gyro_correction &c)
{
    std::vector<video_turn> turns = video_turns(pairs, camera, v.focal_px, v.readout_ms);
    std::array<double, 9> m = correction_matrix(c);
    std::ostringstream out;
    out << "time_s,video_x,video_y,video_z,gyro_x,gyro_y,gyro_z,aligned_x,aligned_y,aligned_z\n";
    const double p = camera.period_ms;
    const double stretch = 1.0 + v.drift_ppm * 1e-6;
    for (const video_turn &t : turns) {
        if (!t.valid)
            continue;
        std::array<double, 3> g = gyro_turn(raw, t.start_ms, t.start_ms + p);
        std::array<double, 3> a =
            gyro_turn(raw, (t.start_ms - v.offset_ms) / stretch, (t.start_ms + p - v.offset_ms) / stretch);
        out << fixed((t.start_ms + 0.5 * p) * 1e-3, 6);
        for (double x : t.turn)
            out << ',' << fixed(x * 1000.0 / p, 6);
        for (double x : g)
            out << ',' << fixed(x * 1000.0 / p, 6);
        for (int i = 0; i < 3; ++i)
            out << ','
                << fixed((m[i * 3] * a[0] + m[i * 3 + 1] * a[1] + m[i * 3 + 2] * a[2]) * 1000.0 / p, 6);
        out << '\n';
    }
    write_output_file(path, out.str());
}

} // namespace

std::string rates_path(const calibrate_options &opt)
{
    if (!opt.rates_path.empty())
        return opt.rates_path;
    fs::path p(opt.out_path);
    return (p.parent_path() / (p.stem().string() + "_rates.csv")).string();
}

namespace {

// One calibration, stage by stage: load what the user gave, track the
// features, align the trace coarsely, fit, resolve the set-up it writes, and
// report. Each stage reads what the ones before it left.
class calibration_run {
  public:
    calibration_run(const calibrate_options &options, const char *program_name)
        : opt(options), program(program_name)
    {
    }

    calibration run()
    {
        load();
        track();
        align();
        fit_tracks();
        resolve();
        return report_all();
    }

  private:
    // The trace, the nominal set-up, the clip and its camera, each checked before the tracking.
    void load()
    {
        started = std::chrono::steady_clock::now();
        raw_trace = read_trace_file(opt.trace_path);
        setup = read_setup_file(opt.setup_path);
        // What a calibration measures is not taken as given: the fit starts from
        // the raw trace and the nominal camera.
        refuse_setup_keys(setup, {"gyro_correction", "sample_shift", "calibration"}, opt.setup_path,
                          "is what eis-calibrate measures: give the camera's nominal set-up, without it");
        const eis_setup_info &s = setup.record;
        if ((s.lens_mode & 0xFu) == 1u && !opt.lens_table)
            throw tool_error(opt.setup_path + ": key \"lens_mode\" selects the lens table model; only the "
                                              "built-in equidistant lens is calibrated (--lens table fits a table)");
        // The exposure shapes the rows' times: taken from --exposure-ms or the
        // clip's clip.json, never assumed.
        exposure_ms = opt.exposure_ms;
        // A lab clip carries the trace its gyro recorded: when the frames do not
        // match another one, the error names it.
        if (has_clip_info(opt.clip_path)) {
            clip_info info = read_clip_info(opt.clip_path);
            std::error_code ec;
            if (!info.gyro_path.empty() && !fs::equivalent(info.gyro_path, opt.trace_path, ec))
                own_trace = " (the clip's own trace is " + quote_for_message(info.gyro_path) + ")";
            if (opt.exposure_ms < 0.0)
                exposure_ms = info.exposure_ms;
            if (!info.truth_json.empty())
                truth = json::parse(info.truth_json);
            true_camera = info.camera;
            blur_ms = info.blur_ms;
        }
        source = std::make_unique<frame_source>(frames_path(opt.clip_path));
        if (exposure_ms < 0.0)
            throw tool_error("no exposure time is recorded with " + quote_for_message(opt.clip_path) +
                             ": give the camera's with --exposure-ms");
        // Each row's picture is the mean of what it saw over its exposure: a
        // camera's rows blur over the whole exposure; a lab clip says how long
        // its rows blurred (0: sharp). The fit sees the gyro averaged alike.
        if (blur_ms < 0.0)
            blur_ms = exposure_ms;
        raw_trace = exposure_averaged(raw_trace, blur_ms);
        geometry = camera_from_setup(s, exposure_ms);
        camera.width = geometry.width;
        camera.height = geometry.height;
        camera.center_x = geometry.center_x;
        camera.center_y = geometry.center_y;
        camera.period_ms = 1000.0 / s.vin_frame_rate;
        camera.exposure_ms = exposure_ms;
        camera.sensor_type = s.sensor_type & 7;

        if (source->size() != cv::Size(s.premain.width, s.premain.height))
            throw tool_error("the frames are " + std::to_string(source->size().width) + "x" +
                             std::to_string(source->size().height) + ", the set-up's pre-main picture is " +
                             std::to_string(s.premain.width) + "x" + std::to_string(s.premain.height));
        trace_s = raw_trace.time_s.back() - raw_trace.time_s.front();
        covered = static_cast<int>(std::floor(trace_s * s.vin_frame_rate + 1e-9));
        if (trace_s < 0.5 || covered < 10)
            throw tool_error("the trace lasts " + fixed(trace_s, 3) +
                             " s, too short to calibrate from: at least half a second of turning is needed");
        if (source->count() > 0 && covered < source->count() / 2)
            throw tool_error("frames and trace do not overlap in time: the trace covers " +
                             fixed(trace_s, 2) + " s, the clip's " + std::to_string(source->count()) +
                             " frames last " + fixed(source->count() / s.vin_frame_rate, 2) + " s" +
                             own_trace);
    }

    // The features followed from frame to frame.
    void track()
    {
        pairs = track_clip(*source, covered, opt.threads, program, stats);
        if (stats.frames < 10)
            throw tool_error("the clip holds " + std::to_string(stats.frames) +
                             " frames; at least 10 are needed");
        if (stats.mean_tracks < 20.0)
            throw tool_error("cannot resolve any value: too little texture in the frames (" +
                             fixed(stats.mean_tracks, 1) + " features followed per frame pair, 20 needed)");
    }

    // The coarse alignment: axis order and offset, from the turning of frames and trace.
    void align()
    {
        const eis_setup_info &s = setup.record;
        focal0 = geometry.lens.focal_px;
        readout0 = camera.period_ms - s.vin_vblank;
        // The nominal set-up in the fit's terms (row_edges_ms): for sensor type
        // 0 with the exposure within the blanking the rows span readout +
        // exposure and start an exposure earlier than the fit's rule puts them.
        nominal_within = camera.sensor_type == 0 && exposure_within_blanking(exposure_ms, s.vin_vblank);
        span0 = readout0 + (nominal_within ? exposure_ms : 0.0);
        offset0 = nominal_within ? -exposure_ms : 0.0;
        raw = std::make_unique<gyro_path>(raw_trace);
        turns = video_turns(pairs, camera, focal0, span0);
        coarse = coarse_alignment(turns, *raw, camera, focal0, opt.max_offset_ms);
        if (coarse.video_rms_px < 0.5 && coarse.gyro_rms_px < 0.5)
            throw tool_error("cannot resolve any value: the clip shows no camera motion (" +
                             fixed(coarse.video_rms_px, 2) + " px of turning per frame in the frames, " +
                             fixed(coarse.gyro_rms_px, 2) +
                             " in the trace); record while turning the camera about all three axes");
        // Under half a pixel in one and under a pixel in the other is a nearly
        // still camera, not a mismatch.
        if (std::min(coarse.video_rms_px, coarse.gyro_rms_px) < 0.5 &&
            std::max(coarse.video_rms_px, coarse.gyro_rms_px) < 1.0)
            throw tool_error("cannot resolve any value: the clip shows too little camera motion (" +
                             fixed(coarse.video_rms_px, 2) + " px of turning per frame in the frames, " +
                             fixed(coarse.gyro_rms_px, 2) +
                             " in the trace); record while turning the camera about all three axes");
        if (coarse.video_rms_px < 0.5 || coarse.gyro_rms_px < 0.5)
            throw tool_error(std::string("frames and trace do not match: the ") +
                             (coarse.video_rms_px < 0.5 ? "frames show no motion while the trace turns"
                                                        : "trace shows no motion while the frames turn") +
                             own_trace);
        if (coarse.at_edge || coarse.explained < 0.5)
            throw tool_error("frames and trace do not overlap in time: no offset within +/-" +
                             fixed(opt.max_offset_ms, 0) +
                             " ms lines the trace up with the frames (the best explains " +
                             fixed(100.0 * coarse.explained, 0) + " % of their turning)" + own_trace +
                             scatter_note(turns));
    }

    // The joint fit from the coarse alignment, and from every other offset that lines up nearly as well.
    void fit_tracks()
    {
        const eis_setup_info &s = setup.record;
        const gyro_trace aligned_trace = with_axes(raw_trace, coarse.axes);
        gyro_path aligned(aligned_trace);
        use = choose_windows(turns, s.vin_frame_rate);
        nominal.readout_ms = span0;
        nominal.offset_ms = offset0;
        nominal.focal_px = focal0;
        fit_values start = nominal;
        start.offset_ms = coarse.offset_ms;
        const double clip_s = stats.frames / s.vin_frame_rate;
        size_t fitted_tracks = 0;
        for (int k : use)
            fitted_tracks += pairs[static_cast<size_t>(k)].a.size();
        std::fprintf(stderr,
                     "%s: axis order %s, coarse offset %.2f ms; fitting %zu tracks of %zu frame pairs\n",
                     program, axes_text(coarse.axes).c_str(), coarse.offset_ms, fitted_tracks, use.size());
        fit = joint_fit(pairs, use, aligned, camera, start, clip_s < 3.0);
        // Motion that repeats (vibration) lines the gyro up with the video at
        // more than one offset: each is fitted, and when another fits the tracks
        // nearly as well the offset is not resolved.
        std::string rival;
        for (double other : coarse.other_offsets_ms) {
            fit_values from = nominal;
            from.offset_ms = other;
            std::fprintf(stderr,
                         "%s: the offset %.2f ms lines the trace up nearly as well; fitting from it too\n",
                         program, other);
            fit_result alternative = joint_fit(pairs, use, aligned, camera, from, clip_s < 3.0);
            if (alternative.cost < fit.cost) {
                std::swap(fit, alternative);
                start.offset_ms = other;
            }
            bool same = std::fabs(alternative.values.offset_ms - fit.values.offset_ms) <= 1.0;
            if (alternative.cost < 1.05 * fit.cost && !same)
                rival = fixed(alternative.values.offset_ms, 2);
        }
        if (!rival.empty() && fit.resolved[fit_offset]) {
            fit.resolved[fit_offset] = false;
            fit.why[fit_offset] = "offsets " + fixed(fit.values.offset_ms, 2) + " and " + rival +
                                  " ms fit the tracks alike (the motion repeats)";
        }
        // The lens table's size is what the focal length is to the built-in
        // lens: what leaves that unresolved (too little motion, error bars too
        // wide) leaves the table's radii as wrong as the gyro's scale.
        if (opt.lens_table && !fit.resolved[fit_focal])
            throw tool_error("cannot resolve the lens: the built-in lens's focal length is not resolved (" +
                             fit.why[fit_focal] + "), and the table's size with it");
        if (opt.lens_table)
            lens = calibrate_lens_and_timing(pairs, use, aligned_trace, camera, fit, focal0, clip_s < 3.0, true_camera);
        reprojection_error(pairs, use, *raw, camera, nominal, before_rms, before_median);
    }

    // The set-up the fit gives, in the nominal set-up's reading of the rows' timing.
    void resolve()
    {
        const eis_setup_info &s = setup.record;
        // The result as the set-up carries it, in the nominal set-up's reading
        // of the rows' timing where that reading exists.
        const fit_values &v = fit.values;
        // The offset has no nominal value: the set-up carries the best fit even
        // when the report calls it not resolved.
        timing = set_up_reading(camera, fit.resolved[fit_readout] ? v.readout_ms : span0, v.offset_ms,
                                nominal_within);
        c.axes = coarse.axes;
        c.offset_ms = timing.offset_ms;
        if (fit.resolved[fit_rotation])
            c.rotation_deg = {v.rotation[0] / degree, v.rotation[1] / degree, v.rotation[2] / degree};
        if (fit.resolved[fit_scale])
            c.scale = v.scale;
        if (fit.resolved[fit_drift])
            c.drift_ppm = v.drift_ppm;
        vblank = timing.vblank_ms;
        // With a lens table the focal length only scales the ideal picture: the
        // set-up's stays.
        focal = fit.resolved[fit_focal] && !opt.lens_table ? v.focal_px : focal0;

        out = setup.document;
        put_record_key(out, "vin_vblank", vblank);
        put_record_key(out, "vin_cell.x", s.vin_cell.x * focal0 / focal);
        put_record_key(out, "vin_cell.y", s.vin_cell.y * focal0 / focal);
        // Whole samples of the offset go to the library's sample shift where it
        // accepts them; the rest (or all) stays in the correction.
        const double sample_ms = 1000.0 / s.gyro_sample_rate;
        int whole = static_cast<int>(std::lround(c.offset_ms / sample_ms));
        if (whole != 0 && std::abs(whole) <= 127 && shift_accepted(-whole, s, vblank, exposure_ms)) {
            put_sample_shift(out, -whole);
            c.offset_ms -= whole * sample_ms;
        } else {
            put_sample_shift(out, 0);
            if (whole != 0)
                shift_note = "the offset's " + std::to_string(whole) +
                             " whole samples are beyond what sample_shift carries at this timing; "
                             "gyro_correction.offset_ms holds all of it";
        }
        put_gyro_correction(out, c);
        if (lens)
            put_fitted_lens(out, lens->fit);
    }

    // The report on standard output, the calibration block and the rates file.
    calibration report_all()
    {
        const eis_setup_info &s = setup.record;
        const fit_values &v = fit.values;
        // The truth of a rendered clip, read in the fit's own case of the rows'
        // timing where the other reading is the same camera.
        double truth_readout = truth_number(truth, "readout_ms");
        double truth_offset = truth_number(truth, "gyro_correction", "offset_ms");
        bool truth_reread = false;
        if (std::isfinite(truth_readout) && std::isfinite(truth_offset)) {
            double tv = camera.period_ms - truth_readout, ov, oo;
            bool fit_within = exposure_within_blanking(exposure_ms, vblank);
            bool truth_within = exposure_within_blanking(exposure_ms, tv);
            if (fit_within != truth_within && other_reading(camera, tv, truth_offset, ov, oo)) {
                truth_readout = camera.period_ms - ov;
                truth_offset = oo;
                truth_reread = true;
            }
        }
        // The error bars: the fit's standard error and, in quadrature, the
        // model's own error floor, the errors that remain on rendered clips of
        // known truth with ample motion (docs/calibration.md).
        auto bar = [](double fit_sigma, double floor) { return std::hypot(fit_sigma, floor); };
        std::vector<value_row> rows = {
            {"time offset", "ms", 0.0, timing.offset_ms, bar(fit.sigma.offset_ms, 0.01), 3,
             fit.resolved[fit_offset], fit.why[fit_offset], truth_offset},
            {"readout", "ms", readout0, camera.period_ms - vblank,
             bar(fit.sigma.readout_ms, 1e-3 * v.readout_ms), 3, fit.resolved[fit_readout],
             fit.why[fit_readout], truth_readout},
            {"focal length", "px", focal0, v.focal_px, bar(fit.sigma.focal_px, 1e-3 * v.focal_px), 2,
             fit.resolved[fit_focal], fit.why[fit_focal], truth_number(truth, "focal_length_px")},
        };
        const char *axis_names[3] = {"turn x", "turn y", "turn z"};
        for (int i = 0; i < 3; ++i)
            rows.push_back({axis_names[i], "deg", 0.0, v.rotation[static_cast<size_t>(i)] / degree,
                            bar(fit.sigma.rotation[static_cast<size_t>(i)] / degree, 0.03), 3,
                            fit.resolved[fit_rotation], fit.why[fit_rotation],
                            truth_number(truth, "gyro_correction", "rotation_deg", i)});
        rows.push_back({"gyro scale", "", 1.0, v.scale, bar(fit.sigma.scale, 1e-3), 5,
                        fit.resolved[fit_scale], fit.why[fit_scale],
                        truth_number(truth, "gyro_correction", "scale")});
        rows.push_back({"clock drift", "ppm", 0.0, v.drift_ppm, bar(fit.sigma.drift_ppm, 1.0), 1,
                        fit.resolved[fit_drift], fit.why[fit_drift],
                        truth_number(truth, "gyro_correction", "drift_ppm")});

        std::ostringstream report;
        report << program << ": " << stats.frames << " frames, " << fixed(stats.mean_tracks, 0)
               << " features followed per pair; fit over " << fit.pairs << " pairs, " << fit.tracks
               << " tracks\n";
        std::string axes = axes_text(coarse.axes), true_axes;
        if (truth.is_object() && truth.contains("gyro_correction"))
            true_axes = truth["gyro_correction"].value("axes", "");
        report << "axis order       " << axes << " (explains " << fixed(100.0 * coarse.explained, 1)
               << " % of the video's turning; next best " << axes_text(coarse.runner_up) << " "
               << fixed(100.0 * coarse.runner_up_explained, 1) << " %)"
               << (true_axes.empty() ? "" : ", truth " + true_axes) << "\n";
        bool axes_resolved = (1.0 - coarse.runner_up_explained) > 2.0 * (1.0 - coarse.explained) + 0.02;
        if (!axes_resolved)
            report << "axis order not resolved: " << axes_text(coarse.runner_up)
                   << " fits almost as well (too little turning about one of the axes)\n";
        report << "coarse offset    " << fixed(coarse.offset_ms, 2) << " ms\n";
        report << table(rows, truth.is_object());
        report << "residual         nominal set-up " << fixed(before_rms, 3) << " px RMS (median "
               << fixed(before_median, 3) << "), calibrated " << fixed(fit.rms_px, 3) << " px RMS (median "
               << fixed(fit.median_px, 3) << ")\n";
        if (lens)
            report << lens->report;
        double other_vblank, other_offset;
        json other = nullptr;
        if (fit.resolved[fit_readout] && fit.resolved[fit_offset] &&
            other_reading(camera, vblank, timing.offset_ms, other_vblank, other_offset)) {
            report << "note: readout " << fixed(camera.period_ms - other_vblank, 3) << " ms with time offset "
                   << fixed(other_offset, 3)
                   << " ms gives the same row times (sensor type 0 times an exposure "
                   << "within the blanking from its start); the set-up keeps the nominal set-up's reading\n";
            other = {{"readout_ms", camera.period_ms - other_vblank}, {"offset_ms", other_offset}};
        }
        if (truth_reread)
            report << "note: the truth's readout and offset are shown in that same case\n";
        if (blur_ms > 0.0)
            report << "note: the gyro's rates are averaged over the " << fixed(blur_ms, 1)
                   << " ms each row's exposure blurs its picture over; the offset times the rows at "
                      "their exposure's middle\n";
        if (!shift_note.empty())
            report << "note: " << shift_note << "\n";
        // A trace much longer than the clip: only the clip's span is calibrated.
        if (source->count() > 0 &&
            covered > source->count() + static_cast<int>(std::lround(s.vin_frame_rate)))
            report << "note: the trace lasts " << fixed(trace_s, 2) << " s, the clip's " << source->count()
                   << " frames " << fixed(source->count() / s.vin_frame_rate, 2)
                   << " s: only the frames' span of the trace is used\n";
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        json values = json::object();
        for (const value_row &r : rows) {
            json e = {{"nominal", r.nominal}, {"resolved", r.resolved}};
            if (r.resolved)
                e["value"] = r.fitted;
            if (std::isfinite(r.sigma))
                e["sigma"] = r.sigma;
            if (!r.resolved)
                e["why"] = r.why;
            if (std::isfinite(r.truth))
                e["truth"] = r.truth;
            values[std::string(r.name) + (r.unit[0] ? std::string("_") + r.unit : std::string())] = e;
        }
        put_calibration(out, {{"values", values},
                              {"axes", axes},
                              {"axes_resolved", axes_resolved},
                              {"axes_explained", coarse.explained},
                              {"runner_up_axes", axes_text(coarse.runner_up)},
                              {"runner_up_explained", coarse.runner_up_explained},
                              {"coarse_offset_ms", coarse.offset_ms},
                              {"exposure_ms", exposure_ms},
                              {"reach_px", fit.reach_px},
                              {"same_rows_as", other},
                              {"residual_nominal_rms_px", before_rms},
                              {"residual_nominal_median_px", before_median},
                              {"residual_rms_px", fit.rms_px},
                              {"residual_median_px", fit.median_px},
                              {"frames", stats.frames},
                              {"pairs_fitted", fit.pairs},
                              {"tracks_fitted", fit.tracks},
                              {"seconds", seconds}});
        if (blur_ms > 0.0) {
            json report_block = out["calibration"];
            report_block["exposure_blur_ms"] = blur_ms;
            put_calibration(out, report_block);
        }
        if (lens) {
            json report_block = out["calibration"];
            report_block["lens"] = lens->block;
            put_calibration(out, report_block);
        }

        const std::string rates = rates_path(opt);
        write_rates_csv(rates, pairs, *raw, camera, fit.values, c);
        report << "rates            " << rates << " (video against gyro, as recorded and calibrated)\n";
        report << "time             " << fixed(seconds, 1) << " s\n";
        return {out, report.str()};
    }

    const calibrate_options &opt;
    const char *program;
    std::chrono::steady_clock::time_point started;
    gyro_trace raw_trace;
    tool_setup setup;
    json truth; // a rendered clip's truth (clip.json), null otherwise
    std::optional<camera_geometry> true_camera; // what a rendered clip shows
    double exposure_ms = -1.0;
    double blur_ms = -1.0; // each row's exposure blur; unknown (-1): the exposure
    std::string own_trace; // names a lab clip's own trace in the errors
    std::unique_ptr<frame_source> source;
    camera_geometry geometry;
    fit_camera camera;
    double trace_s = 0.0;
    int covered = 0; // frames the trace covers
    tracking_stats stats;
    std::vector<pair_tracks> pairs;
    double focal0 = 0.0, readout0 = 0.0, span0 = 0.0, offset0 = 0.0;
    bool nominal_within = false;
    std::unique_ptr<gyro_path> raw;
    std::vector<video_turn> turns;
    coarse_result coarse;
    std::vector<int> use;
    fit_values nominal;
    fit_result fit;
    std::optional<lens_calibration> lens; // --lens table
    double before_rms = 0.0, before_median = 0.0;
    set_up_timing timing;
    gyro_correction c;
    double vblank = 0.0, focal = 0.0;
    json out;
    std::string shift_note;
};

} // namespace

calibration calibrate_clip(const calibrate_options &opt, const char *program)
{
    return calibration_run(opt, program).run();
}

} // namespace shake
