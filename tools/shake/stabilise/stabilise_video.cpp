/*
 * Stabilises a recorded clip in two passes. The first runs the library over the whole gyro trace
 * and collects the warps it delivers, by way of a dump file; the second decodes the frames in
 * order, warps each one and writes it, with an optional side-by-side copy. The inputs are read and
 * compared, and the output places checked, before the library runs, so a bad path or a wrong
 * picture size fails early. The warp list has to stay unchanged through the second pass, which
 * reads it through pointers.
 */
#include "stabilise_video.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>

#include <opencv2/imgproc.hpp>

#include "camera_geometry.h"
#include "channel_replay.h"
#include "clip_render.h"
#include "frame_builder.h"
#include "frame_sink.h"
#include "frame_source.h"
#include "progress_bar.h"
#include "output_file.h"
#include "setup_file.h"
#include "tool_error.h"
#include "table_dump.h"
#include "trace_csv.h"
#include "warp_dump.h"
#include "warper_model.h"

namespace shake {

namespace {

namespace fs = std::filesystem;

// What the warper shows without a warp: the set-up's crop around the
// optical centre, both tables off.
delivered_warp default_window(const eis_setup_info &s, const camera_geometry &camera)
{
    delivered_warp w;
    w.input_width = static_cast<uint32_t>(s.eis_output_width);
    w.input_height = static_cast<uint32_t>(s.eis_output_height);
    // The centre counts from pixel centres, so 0.5 turns it into a distance from the picture's
    // edge. With the centre at 959.5 and a crop 1600 wide, the offset is 960 - 800 = 160.
    w.input_offset_x = static_cast<uint32_t>(std::lround(camera.center_x + 0.5) - s.eis_output_width / 2);
    w.input_offset_y = static_cast<uint32_t>(std::lround(camera.center_y + 0.5) - s.eis_output_height / 2);
    w.output_width = static_cast<uint32_t>(s.output.width);
    w.output_height = static_cast<uint32_t>(s.output.height);
    return w;
}

cv::Mat side_by_side(const cv::Mat &input, const cv::Mat &output)
{
    cv::Mat left;
    // The input is scaled to the output's height, since hconcat needs equal heights: 1920x1080
    // beside a 720-line output becomes 1280x720.
    double k = static_cast<double>(output.rows) / input.rows;
    cv::resize(input, left, cv::Size(static_cast<int>(std::lround(input.cols * k)), output.rows), 0, 0,
               cv::INTER_AREA);
    cv::Mat joined;
    cv::hconcat(left, output, joined);
    double scale = std::max(0.5, output.rows / 540.0);
    for (auto [text, x] : {std::pair<const char *, int>{"input", 0}, {"stabilised", left.cols}}) {
        cv::Point at(x + static_cast<int>(12 * scale), static_cast<int>(32 * scale));
        // Drawn twice, thick black and then thin white, so that the label reads on light and dark
        // pictures alike.
        cv::putText(joined, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar::all(0), 4, cv::LINE_AA);
        cv::putText(joined, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar::all(255), 1, cv::LINE_AA);
    }
    // Even sizes for the H.264 encoder.
    return joined(cv::Rect(0, 0, joined.cols & ~1, joined.rows & ~1)).clone();
}

} // namespace

stabilise_summary stabilise_video(const stabilise_options &opt, const char *program)
{
    auto start = std::chrono::steady_clock::now();
    stabilise_summary summary;
    gyro_trace trace = read_trace_file(opt.trace_path);
    const tool_setup setup = read_setup_files(opt.setup_paths);
    frame_source source(opt.video_path);
    const eis_setup_info &s = setup.record;
    // The sizes must match exactly.
    if (source.size() != cv::Size(s.premain.width, s.premain.height))
        throw tool_error("the frames of " + quote_for_message(opt.video_path) + " are " +
                           std::to_string(source.size().width) + "x" + std::to_string(source.size().height) +
                           ", the set-up's pre-main picture is " + std::to_string(s.premain.width) + "x" +
                           std::to_string(s.premain.height));
    // Half a percent of difference is let through: 29.97 against 30 is 0.1 percent off and passes,
    // while 25 against 30 gets a note. A source that reports no rate is not compared.
    if (source.fps() > 0.0 && std::fabs(source.fps() / s.vin_frame_rate - 1.0) > 0.005)
        summary.note = "the video says " + std::to_string(source.fps()) + " fps, the set-up " +
                       std::to_string(s.vin_frame_rate) + " fps; the set-up's rate is used";

    // Every output's place is checked before the library runs.
    prepare_frame_sink(opt.out_path, "--out");
    if (!opt.side_by_side_path.empty())
        prepare_frame_sink(opt.side_by_side_path, "--side-by-side");
    if (!opt.warps_path.empty())
        prepare_output_file(opt.warps_path, "--warps");

    channel_replay channel(setup);
    camera_geometry camera = camera_from_setup(s, opt.exposure_ms);
    replay_frames frames = build_frames(apply_gyro_correction(trace, setup.correction),
                                        {s.gyro_lsb, s.gyro_sample_rate, s.vin_frame_rate,
                                         static_cast<uint32_t>(std::max(source.count(), 1))});
    if (source.count() > 0 && frames.replayed < static_cast<uint32_t>(source.count()))
        summary.note += std::string(summary.note.empty() ? "" : "; ") + "the trace covers " +
                        std::to_string(frames.replayed) + " of the " + std::to_string(source.count()) +
                        " frames; only those are stabilised";

    std::string dump_path = opt.warps_path;
    // Without --warps the dump is only a go-between; the process id in its name keeps runs at the
    // same time apart.
    if (dump_path.empty())
        dump_path = (fs::temp_directory_path() / ("eis-stabilise-" + std::to_string(getpid()) + ".bin")).string();
    std::vector<delivered_warp> warps;
    {
        table_dump dump(dump_path);
        frame_control control(setup.frame_control, s);
        channel.run(frames, static_cast<float>(opt.exposure_ms), &dump, control.active() ? &control : nullptr);
        // The dump must be finished before it is read back, and the block closes it before the
        // file is removed.
        dump.finish();
        warps = read_warp_dump(dump_path);
    }
    if (opt.warps_path.empty())
        fs::remove(dump_path);
    const int n = static_cast<int>(frames.replayed);
    // The entries point into warps, and a null one marks a frame without a warp, which gets the
    // fallback window below.
    const std::vector<const delivered_warp *> warp_of = warps_by_frame(warps, n, camera);
    const delivered_warp fallback = default_window(s, camera);

    std::unique_ptr<frame_sink> out, both;
    progress_bar bar(program, "stabilising", n);
    // The next frame decodes while this one is warped.
    auto fetch = [&source] {
        cv::Mat f;
        return source.next(f) ? f : cv::Mat();
    };
    // Declared after source on purpose of lifetime: if the loop throws, this future's destructor
    // waits for the running decode before source goes away.
    std::future<cv::Mat> ahead = std::async(std::launch::async, fetch);
    for (int k = 0; k < n; ++k) {
        cv::Mat frame = ahead.get();
        if (frame.empty())
            break;
        // The next decode starts only after get() has returned the last one, so source is used by
        // one thread at a time and frames keep their order. None is started after the last frame.
        if (k + 1 < n)
            ahead = std::async(std::launch::async, fetch);
        const delivered_warp &w = warp_of[static_cast<size_t>(k)] ? *warp_of[static_cast<size_t>(k)] : fallback;
        // Counts a frame only when both tables are on, so frames shown through the fallback window
        // add nothing.
        summary.full_warps += w.hor_info.enable && w.ver_info.enable;
        cv::Mat stabilised = apply_warp(w, frame, opt.threads);
        // The sink is opened at the first frame because the picture's size and type are known only
        // once a warp has been applied.
        if (!out)
            out = std::make_unique<frame_sink>(opt.out_path, stabilised.size(), stabilised.type(), s.vin_frame_rate);
        out->write(stabilised);
        if (!opt.side_by_side_path.empty()) {
            cv::Mat pair = side_by_side(frame, stabilised);
            if (!both)
                both = std::make_unique<frame_sink>(opt.side_by_side_path, pair.size(), pair.type(),
                                                    s.vin_frame_rate);
            both->write(pair);
        }
        ++summary.frames;
        bar.update(summary.frames);
    }
    // Both pointers are still null if no frame was decoded.
    if (out)
        out->finish();
    if (both)
        both->finish();
    bar.done();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

} // namespace shake
