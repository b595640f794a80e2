#include "clip_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera_geometry.h"
#include "camera_truth.h"
#include "channel_replay.h"
#include "clip_files.h"
#include "clip_info.h"
#include "clip_video.h"
#include "exposure_blur.h"
#include "frame_builder.h"
#include "frame_control.h"
#include "frame_renderer.h"
#include "gyro_correction.h"
#include "output_file.h"
#include "tool_error.h"
#include "scene_view.h"
#include "setup_file.h"
#include "table_dump.h"
#include "texture_scene.h"
#include "trace_csv.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace shake {

namespace {

namespace fs = std::filesystem;

// CPU time summed over all threads of the process, so the difference of two calls also counts what
// other threads did in between.
double process_cpu_s()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

} // namespace

// Appends whole copies until the span is reached, so the result can run well past `seconds`. The
// trace needs at least two samples, because n - 1 is a divisor.
gyro_trace looped_trace(const gyro_trace &trace, double seconds)
{
    size_t n = trace.time_s.size();
    double t0 = trace.time_s.front();
    // The span plus one mean step: samples at 0, 1, 2, 3 and 4 s span 4 s and give a period of 4 *
    // 5 / 4 = 5 s, so the second copy starts at 5 s and not on top of the sample at 4 s.
    double period = (trace.time_s.back() - t0) * n / (n - 1);
    gyro_trace out;
    for (int copy = 0; out.time_s.empty() || out.time_s.back() - t0 < seconds; ++copy)
        for (size_t i = 0; i < n; ++i) {
            out.time_s.push_back(trace.time_s[i] + copy * period);
            out.gx.push_back(trace.gx[i]);
            out.gy.push_back(trace.gy[i]);
            out.gz.push_back(trace.gz[i]);
        }
    return out;
}

// Odd copies walk the samples from last to first with negated rates, which undoes the rotation of
// the copy before. As in looped_trace, whole copies are appended and at least two samples are
// needed.
gyro_trace bounced_trace(const gyro_trace &trace, double seconds)
{
    size_t n = trace.time_s.size();
    double t0 = trace.time_s.front(), t1 = trace.time_s.back();
    double step = (t1 - t0) / (n - 1);
    gyro_trace out;
    double start = t0;
    for (int copy = 0; out.time_s.empty() || out.time_s.back() - t0 < seconds; ++copy) {
        bool back = copy % 2 == 1;
        for (size_t k = 0; k < n; ++k) {
            size_t i = back ? n - 1 - k : k;
            double sign = back ? -1.0 : 1.0;
            // A backward copy measures time from the end, which mirrors uneven gaps too: samples
            // at 0, 1 and 3 s are replayed at offsets 0, 2 and 3 s, so the times still rise.
            out.time_s.push_back(start + (back ? t1 - trace.time_s[i] : trace.time_s[i] - t0));
            out.gx.push_back(sign * trace.gx[i]);
            out.gy.push_back(sign * trace.gy[i]);
            out.gz.push_back(sign * trace.gz[i]);
        }
        // Both copies hold the sample at the turning point; the extra step keeps it from getting
        // the same time twice.
        start = out.time_s.back() + step;
    }
    return out;
}

namespace {

// hardware_concurrency may return 0 when the number of cores is unknown, hence the lower bound of
// one worker.
int worker_count(int threads)
{
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Frames asked for by --frames or --seconds; 0 for every whole frame.
uint32_t frames_wanted(const render_options &opt, double fps)
{
    // A frame count wins over a duration. With neither given, opt.frames is 0 and passes through
    // as "every whole frame".
    if (opt.frames > 0 || !(opt.seconds > 0.0))
        return opt.frames;
    // At least one frame, because 0 would ask for the whole trace: 0.01 s at 30 fps is 0.3 frames,
    // rounds to 0 and is raised to 1.
    return static_cast<uint32_t>(std::max(1.0, std::round(opt.seconds * fps)));
}

// Strict on purpose of deletion: only names shaped like frame_name's output match, so other files
// in the folders are kept. The length is tested first, which keeps the offsets 4 and 6 below
// inside the name.
bool is_frame_file(const fs::path &file)
{
    const std::string name = file.filename().string();
    return name.size() == frame_name(0).size() && name.rfind("frame_", 0) == 0 &&
           name.compare(name.size() - 4, 4, ".png") == 0 &&
           std::all_of(name.begin() + 6, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// The picture folders, emptied of the frames of an earlier rendering: a
// shorter clip, or a frame that now gets no warp, must not show an old one.
void make_clip_directories(const std::string &dir)
{
    make_output_folder(dir, "--out");
    for (const char *folder : {"input", "library"}) {
        const fs::path path = fs::path(dir) / folder;
        std::error_code ec;
        fs::create_directories(path, ec);
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            if (is_frame_file(it->path()))
                fs::remove(it->path(), ec);
        if (ec)
            throw tool_error("cannot prepare " + quote_for_message(path.string()) + ": " + ec.message());
    }
    // Nor an earlier rendering's video (--codec).
    std::error_code ec;
    fs::remove(fs::path(dir) / "input.mp4", ec);
}

// Owns the warps. warps_by_frame hands out pointers into this vector, so it must neither change
// nor go away while they are in use.
struct library_pass {
    std::vector<delivered_warp> warps;
    double cpu_us_per_frame = 0.0;
};

// The library's pass over the whole trace, its warps kept in warps.bin. Its
// CPU time is the process's during the replay: the feeding thread mostly
// waits.
library_pass run_library(channel_replay &channel, const replay_frames &frames, double exposure_ms,
                         const std::string &dump_path, frame_control &control)
{
    library_pass pass;
    table_dump dump(dump_path);
    // Taken right before the replay, so that opening the dump is not counted.
    double cpu0 = process_cpu_s();
    channel.run(frames, static_cast<float>(exposure_ms), &dump, control.active() ? &control : nullptr);
    // Seconds to microseconds, shared over the frames: 0.9 s of CPU time for 300 frames gives 3000
    // us each.
    pass.cpu_us_per_frame = (process_cpu_s() - cpu0) * 1e6 / frames.replayed;
    // The warps are read back from this same file, so it has to be finished first.
    dump.finish();
    pass.warps = read_warp_dump(dump_path);
    return pass;
}

// Only informs; the rendering goes on either way. The margin of 1e-9 rad keeps a mere rounding
// difference from causing a note.
void note_scene_coverage(const scene_view &scene, std::ostream &progress)
{
    constexpr double degrees = 180.0 / 3.14159265358979323846;
    double covered = scene_half_fov(scene.picture, scene.focal_px);
    if (scene.wanted_half_fov_rad > covered + 1e-9)
        progress << "eis-render: note: the camera looks up to "
                 << std::lround(scene.wanted_half_fov_rad * degrees)
                 << " degrees off the scene's axis; beyond " << std::lround(covered * degrees)
                 << " degrees it sees plain grey\n";
}

void note_board(const board_placement &at, const board_spec &board, std::ostream &progress)
{
    char line[160];
    std::snprintf(line, sizeof line, "eis-render: board %s, %.0f units from the camera (%.1f scene px a square)\n",
                  board_text(board).c_str(), at.distance, at.square_scene_px);
    progress << line;
}

// Renders every input frame and applies its warp. One frame per worker at a
// time: rendering, warping and PNG writing of a frame all stay on one core,
// which scales better than splitting rows. Returns the wall time.
double render_frames(const frame_renderer &renderer, const std::vector<const delivered_warp *> &warp_of,
                     const std::string &dir, int threads, double noise_sigma, std::ostream &progress)
{
    const int n = static_cast<int>(warp_of.size());
    auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0}, done{0};
    std::mutex report_lock;
    std::string failure;
    auto work = [&] {
        for (int k = next++; k < n; k = next++) {
            try {
                cv::Mat input = renderer.render(k, 1);
                add_sensor_noise(input, noise_sigma, static_cast<uint64_t>(k));
                write_png(dir + "/input/" + frame_name(k), input);
                if (const delivered_warp *w = warp_of[static_cast<size_t>(k)])
                    write_png(dir + "/library/" + frame_name(k), apply_warp(*w, input, 1));
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> guard(report_lock);
                if (failure.empty())
                    failure = e.what();
                next = n;
            }
            int d = ++done;
            if (d % std::max(1, n / 10) == 0 || d == n) {
                std::lock_guard<std::mutex> guard(report_lock);
                progress << "eis-render: " << d << "/" << n << " frames\n" << std::flush;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < std::min(worker_count(threads), n); ++i)
        pool.emplace_back(work);
    for (std::thread &t : pool)
        t.join();
    if (!failure.empty())
        throw tool_error(failure);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

clip_info describe_clip(const render_options &opt, const eis_setup_info &setup, const camera_geometry &camera,
                        int frames, const std::string &trace_copy)
{
    clip_info info;
    info.trace_path = fs::absolute(trace_copy).lexically_normal().string();
    info.trace_name = fs::path(opt.trace_path).stem().string();
    info.frames = frames;
    info.fps = setup.vin_frame_rate;
    info.exposure_ms = opt.exposure_ms;
    info.sensor_type = setup.sensor_type & 7;
    info.main_width = setup.output.width;
    info.main_height = setup.output.height;
    info.eis_output_width = setup.eis_output_width;
    info.eis_output_height = setup.eis_output_height;
    info.camera = camera;
    info.scene = !opt.scene_path.empty() ? opt.scene_path : opt.texture ? "texture" : "chart";
    if (opt.board.given())
        info.scene += " with board " + board_text(opt.board);
    info.blur_ms = opt.blur_ms;
    info.texture_contrast = opt.texture_contrast;
    return info;
}

} // namespace

// Frame 42 gives frame_00042.png. is_frame_file depends on this prefix, width and extension, so
// change them together.
std::string frame_name(int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", k);
    return name;
}

void write_png(const std::string &path, const cv::Mat &picture)
{
    // Fast compression (run lengths, level 1): a third of the time of the
    // default and files as small; the clip is written once, read a few times.
    if (!cv::imwrite(
            path, picture,
            {cv::IMWRITE_PNG_COMPRESSION, 1, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_RLE}))
        throw tool_error("cannot write " + quote_for_message(path));
}

// The warp of tag t was computed from the statistics of frame t - 1: the
// frame rendered for that interval. Null where none was delivered.
std::vector<const delivered_warp *> warps_by_frame(const std::vector<delivered_warp> &warps, int frames,
                                                   const camera_geometry &camera)
{
    std::vector<const delivered_warp *> warp_of(static_cast<size_t>(frames), nullptr);
    // Tag 1 goes to frame 0 and, in a clip of 300 frames, tag 300 to frame 299. Tag 0 and tags
    // past the end have no picture here and are passed over unchecked. If a tag occurs twice, the
    // later warp replaces the earlier one.
    for (const delivered_warp &w : warps)
        if (w.tag >= 1 && w.tag <= static_cast<uint32_t>(frames)) {
            check_warp(w, camera.width, camera.height);
            warp_of[w.tag - 1] = &w;
        }
    return warp_of;
}

render_summary render_clip(const render_options &opt, std::ostream &progress)
{
    // Everything the user gave is read before any work starts.
    gyro_trace trace = read_trace_file(opt.trace_path);
    cv::Mat scene_picture;
    if (!opt.scene_path.empty())
        scene_picture = read_scene_picture(opt.scene_path);
    // The library keeps pointers into the set-up's lens table: it lives
    // until the process ends.
    static tool_setup given;
    given = read_setup_files(opt.setup_paths);
    const eis_setup_info &setup = given.record;
    camera_truth truth;
    if (!opt.truth_path.empty())
        truth = read_camera_truth(opt.truth_path);
    const eis_setup_info true_setup = true_camera_setup(setup, truth);

    // The library judges the set-up first, so that its verdict is what a
    // rejected set-up reports.
    channel_replay channel(given);
    // The frames show the true camera; the library sees the recorded trace
    // through the set-up's own correction.
    camera_geometry camera = true_camera_geometry(true_setup, truth, opt.exposure_ms);
    const exposure_blur blur = blur_of_camera(true_setup, camera, opt.blur_ms);

    uint32_t wanted = frames_wanted(opt, setup.vin_frame_rate);
    if (opt.bounce && wanted > 0)
        trace = bounced_trace(trace, (wanted + 1) / setup.vin_frame_rate);
    else if (opt.loop && wanted > 0)
        trace = looped_trace(trace, (wanted + 1) / setup.vin_frame_rate);
    const gyro_trace motion = apply_gyro_correction(trace, truth.correction);
    replay_frames frames = build_frames(apply_gyro_correction(trace, given.correction),
                                        {setup.gyro_lsb, setup.gyro_sample_rate, setup.vin_frame_rate, wanted});
    if (wanted > 0 && frames.replayed < wanted)
        throw tool_error("the trace holds " + std::to_string(frames.replayed) + " whole frames, " +
                           std::to_string(wanted) + " were asked for (--loop repeats the trace)");
    const int n = static_cast<int>(frames.replayed);
    make_clip_directories(opt.out_dir);

    frame_control control(given.frame_control, setup);
    library_pass library = run_library(channel, frames, opt.exposure_ms, opt.out_dir + "/warps.bin", control);
    std::vector<const delivered_warp *> warp_of = warps_by_frame(library.warps, n, camera);

    orientation_track track(motion);
    if (opt.texture && scene_picture.empty())
        // Finest detail near the sensor's pixel: about three scene pixels
        // per focal length pixel spread over the wide field the scene covers.
        // A board's corners want more: a scene pixel no larger than the
        // sensor's at the centre, however wide the field.
        scene_picture = make_texture_scene(std::clamp(
            static_cast<int>(std::lround((opt.board.given() ? 8.0 : 3.0) * camera.lens.focal_px)), 512,
            opt.board.given() ? 8192 : 4096));
    scene_view scene = scene_for_clip(scene_picture, camera, track, n);
    reduce_contrast(scene.picture, opt.texture_contrast);
    note_scene_coverage(scene, progress);
    if (opt.board.given())
        note_board(paint_board(scene, camera, opt.board), opt.board, progress);
    frame_renderer renderer(camera, track, scene, blur);
    render_summary summary;
    summary.frames = n;
    summary.library_us = library.cpu_us_per_frame;
    summary.render_s = render_frames(renderer, warp_of, opt.out_dir, opt.threads, opt.noise_sigma, progress);
    for (const delivered_warp *w : warp_of)
        if (w != nullptr) {
            ++summary.warps;
            summary.full_warps += w->hor_info.enable && w->ver_info.enable;
        }

    write_frames_csv(opt.out_dir, n, camera, warp_of, summary.library_us);
    write_truth_csv(opt.out_dir, n, camera, track);
    write_angles_csv(opt.out_dir, n, camera, motion, track, warp_of);
    clip_info info = describe_clip(opt, setup, camera, n, write_trace_csv(opt.out_dir, motion));
    info.gyro_path = fs::absolute(write_trace_csv(opt.out_dir, trace, "gyro.csv")).lexically_normal().string();
    if (!opt.truth_path.empty()) {
        // A blurred row shows the camera at its exposure's middle: the library
        // stabilises it best, and a calibration finds, the offset that times
        // the rows there.
        camera_truth seen = truth;
        seen.correction.offset_ms -= blur_delay_ms(blur, camera);
        nlohmann::json t = truth_json(setup, true_setup, seen);
        if (blur.duration_s > 0.0)
            t["blur_delay_ms"] = blur_delay_ms(blur, camera);
        info.truth_json = t.dump();
        write_setup_file(opt.out_dir + "/true_setup.json", true_setup_file(given.document, true_setup, seen, camera));
    }
    if (opt.codec != "none") {
        info.video = encode_clip_input(opt.out_dir, n, setup.vin_frame_rate, {opt.codec, opt.bitrate_mbps});
        info.codec = opt.codec;
        info.bitrate_mbps = opt.bitrate_mbps;
    }
    write_clip_info(opt.out_dir, info);
    return summary;
}

} // namespace shake
