/*
 * Calibrates a lens from a clip of a checkerboard and returns the updated set-up document with a
 * text report. The set-up supplies the start lens and the expected picture size, the corner search
 * turns the footage into views, and the fit turns the views into a lens. A lens recorded with the
 * clip goes to the report, not to the fit. Failures leave as tool_error before any result is
 * built.
 */
#include "board_calibration.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

#include "board_corners.h"
#include "board_fit.h"
#include "camera_geometry.h"
#include "clip_info.h"
#include "frame_source.h"
#include "lens_calibration.h"
#include "setup_file.h"
#include "tool_error.h"

namespace shake {

namespace {

using json = nlohmann::json;

std::string fixed(double v, int digits)
{
    // Longer text would be cut to 63 characters.
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// The lens fit's block with what only a target-free fit has taken out.
json board_lens_block(json block, const board_fit_result &fit)
{
    // Erasing an absent key does nothing, but a block that is not an object makes erase throw, so
    // describe_lens_fit must have filled it first.
    for (const char *key :
         {"turn_scale", "turn_scale_sigma", "turn_tilt_rad", "turn_tilt_sigma_rad", "frame_pairs", "fitted_with_timing"})
        block.erase(key);
    block["observations"] = fit.lens.observations;
    block["views"] = fit.views;
    return block;
}

} // namespace

calibration calibrate_board(const calibrate_options &opt, const board_spec &board, const char *program)
{
    const auto started = std::chrono::steady_clock::now();
    tool_setup setup = read_setup_file(opt.setup_path);
    const eis_setup_info &s = setup.record;
    std::optional<camera_geometry> truth;
    double exposure_ms = 0.0; // the rows' timing does not enter: each view's turn per row is fitted
    if (has_clip_info(opt.clip_path)) {
        clip_info info = read_clip_info(opt.clip_path);
        if (!info.truth_json.empty())
            truth = info.camera;
        exposure_ms = info.exposure_ms;
    }
    frame_source source(frames_path(opt.clip_path));
    const camera_geometry geometry = camera_from_setup(s, exposure_ms);
    // The start centre and the fit's middle row are in pre-main pixels, so frames of another size
    // would not match them.
    if (source.size() != cv::Size(s.premain.width, s.premain.height))
        throw tool_error("the frames are " + std::to_string(source.size().width) + "x" +
                         std::to_string(source.size().height) + ", the set-up's pre-main picture is " +
                         std::to_string(s.premain.width) + "x" + std::to_string(s.premain.height));

    // Long clips are sampled at a whole step: 900 frames give step 3 and 300 searched, 301 give
    // step 2 and 151.
    const board_search found = search_board(source, board, opt.threads);
    const std::string name = "board " + board_text(board) + " (" + std::to_string(board.corners_across()) + " x " +
                             std::to_string(board.corners_down()) + " inner corners)";
    std::fprintf(stderr, "%s: %s found in %zu of %d frames searched\n", program, name.c_str(), found.views.size(),
                 found.examined);
    if (found.views.size() < 3)
        throw tool_error("cannot find the " + name + " in 3 frames: found in " + std::to_string(found.views.size()) +
                         " of " + std::to_string(found.examined) +
                         " frames searched; the whole board, its white margin too, must be in view");
    const board_fit_result fit = fit_board_lens(
        found.views, board, {geometry.width, geometry.height, geometry.center_x, geometry.center_y, geometry.lens.focal_px});
    // The fit drops views without a start pose and outliers, so it can still fail after 3 were
    // found; it then returns the reason in why instead of throwing.
    if (!fit.lens.ok)
        throw tool_error("cannot resolve the lens: " + fit.lens.why);

    json block;
    std::ostringstream report;
    report << program << ": " << name << " found in " << found.views.size() << " of " << found.examined
           << " frames searched (" << found.frames << " frames); fit over " << fit.views << " views, "
           << fit.lens.observations << " corners\n";
    report << describe_lens_fit(fit.lens, truth, block);
    // Taken from the steady part of the turn only: 0.01 rad per 1000 rows over 1080 rows is 0.0108
    // rad, printed as 0.619.
    report << "rolling shutter  each view's turn per row fitted: at most " << fixed(fit.largest_turn_deg, 3)
           << " deg over the frame's height\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report << "time             " << fixed(seconds, 1) << " s\n";

    // Starting from a copy of the document keeps the set-up's other keys.
    json out = setup.document;
    put_fitted_lens(out, fit.lens);
    // frames_found counts views before the fit's rejections, the lens block's views those after;
    // board_distance is in the unit of the board's square size.
    put_calibration(out, {{"board", board_text(board)},
                          {"frames", found.frames},
                          {"frames_searched", found.examined},
                          {"frames_found", found.views.size()},
                          {"board_distance", fit.mean_distance},
                          {"largest_turn_per_frame_deg", fit.largest_turn_deg},
                          {"lens", board_lens_block(block, fit)},
                          {"seconds", seconds}});
    return {out, report.str()};
}

} // namespace shake
