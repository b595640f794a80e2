/*
 * Turns the margin that delivered warps leave into the filter scales and smoothing gains of the
 * next tuning block. after_warp keeps the margin use of the latest two warps; before_fetch
 * extrapolates from them and edits the block. The fade and cleared flags carry over from call to
 * call, so one object must follow one channel's frames in order.
 */
#include "frame_control.h"

#include <algorithm>
#include <cmath>

namespace {

// Filter scale of an axis as the library uses it after set-up.
double set_up_scale(uint16_t value, double library_default)
{
    return value != 0 ? value : library_default;
}

double use_of(double free_px, double rest_px)
{
    // Without any margin at rest there is nothing to divide by, and the margin counts as used up.
    if (!(rest_px > 0.0))
        return 1.0;
    // With 160 px free at rest and 40 px left, the use is 1 - 40/160 = 0.75.
    return std::clamp(1.0 - free_px / rest_px, 0.0, 1.0);
}

} // namespace

margin_use window_margin_use(const warp_descriptor &warp, const eis_setup_info &setup)
{
    if (!warp.hor_table_info.enable && !warp.ver_table_info.enable)
        return {1.0, 1.0};
    const double width = setup.premain.width, height = setup.premain.height;
    const double left = warp.input_offset_x, top = warp.input_offset_y;
    const double right = width - left - warp.input_width, bottom = height - top - warp.input_height;
    return {use_of(std::min(left, right), (width - setup.eis_output_width) / 2.0),
            use_of(std::min(top, bottom), (height - setup.eis_output_height) / 2.0)};
}

frame_control::frame_control(const frame_control_settings &settings, const eis_setup_info &setup)
    : settings_(settings), setup_(setup),
      long_scale_{set_up_scale(setup.filter_scale_yaw, 64.0), set_up_scale(setup.filter_scale_pitch, 128.0),
                  set_up_scale(setup.filter_scale_rotate, 128.0)}
{
}

void frame_control::before_fetch(eis_tuning_block &tuning)
{
    if (settings_.adaptive_filter)
        tuning.filter_flags = static_cast<uint16_t>(tuning.filter_flags | EIS_FILTER_ADAPTIVE);
    const margin_policy_settings &p = settings_.policy;
    if (!p.enabled)
        return;
    // Geometric between the long and the short scale: equal steps of the
    // margin change the bias filter's time constant by equal factors.
    auto ahead = [&](double now, double before) { return std::clamp(now + p.lead * (now - before), 0.0, 1.0); };
    // With lead 4, a share that went from 0.4 to 0.5 is taken as 0.9.
    const double h = ahead(use_.horizontal, last_use_.horizontal), v = ahead(use_.vertical, last_use_.vertical);
    const double use[3] = {h, v, std::max(h, v)};
    const bool fades = setup_.smooth_window == 0;
    uint16_t scale[3];
    for (int a = 0; a < 3; ++a) {
        const double t = std::clamp((use[a] - p.start) / (p.full - p.start), 0.0, 1.0);
        // From a long scale of 64 to a short one of 16, t = 0.5 gives 32. The min keeps a set-up
        // scale that is already below short_scale.
        const double s = std::exp(std::log(long_scale_[a]) +
                                  t * (std::log(std::min(p.short_scale, long_scale_[a])) - std::log(long_scale_[a])));
        scale[a] = static_cast<uint16_t>(std::clamp(std::lround(s), 1L, 65535L));
        if (!fades)
            continue;
        // With gain_step 0.1 and t jumping from 0 to 0.25, the fade runs 0.1, 0.2, 0.25.
        fade_[a] += std::clamp(t - fade_[a], -p.gain_step, p.gain_step);
        if (fade_[a] < 1.0)
            cleared_[a] = false;
        else if (!cleared_[a]) {
            scale[a] = 0; // clears the angle and the bias for one frame
            cleared_[a] = true;
        }
    }
    tuning.filter_scale_yaw = scale[0];
    tuning.filter_scale_pitch = scale[1];
    tuning.filter_scale_rotate = scale[2];
    if (fades) {
        // A window of one frame: the smoothing takes gain x angle off.
        tuning.smooth_window = 1;
        tuning.yaw_smooth_gain = static_cast<float>(fade_[0]);
        tuning.pitch_smooth_gain = static_cast<float>(fade_[1]);
        tuning.rotate_smooth_gain = static_cast<float>(fade_[2]);
    }
}

void frame_control::after_warp(const warp_descriptor &warp)
{
    // The old share has to be saved before use_ is overwritten, or the rate of change would be
    // zero.
    last_use_ = use_;
    use_ = window_margin_use(warp, setup_);
}
