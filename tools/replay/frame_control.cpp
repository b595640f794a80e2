/*
 * Reads the per-frame control settings from a set-up's JSON and applies them to the tuning block
 * of each frame. The two halves of the policy form a feedback loop: after_warp measures how much
 * margin a delivered warp used, and the next before_fetch turns that share and its last change
 * into filter scales and smoothing gains. The shares, the fades and the cleared flags carry over
 * between frames, so one object belongs to one channel and must see the warps in delivery order.
 * Until a first warp arrives, the shares are 0 and the long scales hold.
 */
#include "frame_control.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "replay_error.h"
#include "setup_overrides.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void bad(const std::string &source, const std::string &key, const std::string &what)
{
    throw replay_error(source + ": key \"" + std::string(frame_control_key) + "." + key + "\" " + what);
}

// A missing key gives the fallback, but a key that is present with null or a string is an error.
// path is the prefix for the message, with its trailing dot.
double number(const json &object, const std::string &key, double fallback, const std::string &source,
              const std::string &path)
{
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        bad(source, path + key, "must be a finite number, got " + quote_for_message(it->dump()));
    return it->get<double>();
}

// Refusing unknown keys makes a misspelt setting an error instead of a silent default.
void only_keys(const json &object, std::initializer_list<const char *> keys, const std::string &source,
               const std::string &path)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == k; }))
            throw replay_error(source + ": unknown key \"" + std::string(frame_control_key) + "." + path +
                               it.key() + "\"");
}

// The presence of the block is what switches the policy on, so an empty object enables it with the
// defaults. Each value falls back to the default already in s. The range checks are what
// before_fetch relies on, for it divides, takes logarithms and clamps without checking again.
margin_policy_settings parse_policy(const json &p, const std::string &source)
{
    if (!p.is_object())
        bad(source, "margin_policy", "must be an object, got " + quote_for_message(p.dump()));
    only_keys(p, {"short_scale", "start", "full", "gain_step", "lead"}, source, "margin_policy.");
    margin_policy_settings s;
    s.enabled = true;
    s.short_scale = number(p, "short_scale", s.short_scale, source, "margin_policy.");
    s.start = number(p, "start", s.start, source, "margin_policy.");
    s.full = number(p, "full", s.full, source, "margin_policy.");
    s.gain_step = number(p, "gain_step", s.gain_step, source, "margin_policy.");
    s.lead = number(p, "lead", s.lead, source, "margin_policy.");
    if (!(s.lead >= 0.0 && s.lead <= 30.0))
        bad(source, "margin_policy.lead", "must lie in 0 .. 30");
    // A step of 0 would freeze the fade, and a negative one would give std::clamp reversed bounds.
    if (!(s.gain_step > 0.0 && s.gain_step <= 1.0))
        bad(source, "margin_policy.gain_step", "must lie in (0, 1]");
    if (s.short_scale < 1.0 || s.short_scale > 65535.0)
        bad(source, "margin_policy.short_scale", "must lie in 1 .. 65535");
    // start must be strictly below full because before_fetch divides by their difference.
    if (!(s.start >= 0.0 && s.start < s.full && s.full <= 1.0))
        bad(source, "margin_policy", "needs 0 <= start < full <= 1");
    return s;
}

// Filter scale of an axis as the library uses it after set-up.
double set_up_scale(uint16_t value, double library_default)
{
    // A 0 in the record selects the default, so the result is at least 1 and its logarithm can be
    // taken.
    return value != 0 ? value : library_default;
}

// free_px is the distance to the nearer edge, rest_px that distance for a centred window: 40 free
// of 160 gives a share of 0.75. A direction without margin counts as fully used, which also avoids
// dividing by 0.
double use_of(double free_px, double rest_px)
{
    if (!(rest_px > 0.0))
        return 1.0;
    return std::clamp(1.0 - free_px / rest_px, 0.0, 1.0);
}

} // namespace

frame_control_settings parse_frame_control(const std::string &json_text, const std::string &source)
{
    frame_control_settings settings;
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // ends in the defaults below.
    json document = json::parse(json_text, nullptr, false);
    if (!document.is_object() || !document.contains(frame_control_key))
        return settings; // the set-up's own reader reports a malformed file
    const json &fc = document[frame_control_key];
    if (!fc.is_object())
        throw replay_error(source + ": key \"" + std::string(frame_control_key) + "\" must be an object, got " +
                           quote_for_message(fc.dump()));
    only_keys(fc, {"adaptive_filter", "margin_policy"}, source, "");
    if (auto it = fc.find("adaptive_filter"); it != fc.end()) {
        if (!it->is_boolean())
            bad(source, "adaptive_filter", "must be true or false, got " + quote_for_message(it->dump()));
        settings.adaptive_filter = it->get<bool>();
    }
    if (auto it = fc.find("margin_policy"); it != fc.end())
        settings.policy = parse_policy(*it, source);
    return settings;
}

frame_control_settings read_frame_control_file(const std::string &path)
{
    return parse_frame_control(read_setup_text(path), path);
}

std::string frame_control_json(const frame_control_settings &settings)
{
    json fc = json::object();
    fc["adaptive_filter"] = settings.adaptive_filter;
    // Left out when disabled, because reading the block back would switch the policy on.
    if (settings.policy.enabled)
        fc["margin_policy"] = {{"short_scale", settings.policy.short_scale},
                               {"start", settings.policy.start},
                               {"full", settings.policy.full},
                               {"gain_step", settings.policy.gain_step},
                               {"lead", settings.policy.lead}};
    return fc.dump();
}

margin_use window_margin_use(const warp_descriptor &warp, const eis_setup_info &setup)
{
    if (!warp.hor_table_info.enable && !warp.ver_table_info.enable)
        return {1.0, 1.0};
    const double width = setup.premain.width, height = setup.premain.height;
    const double left = warp.input_offset_x, top = warp.input_offset_y;
    // The nearer edge decides. In a picture 1920 wide with output 1600, a window 1600 wide at
    // offset 240 leaves 240 and 80; at rest it has 160 on each side, so the share is 1 - 80/160 =
    // 0.5.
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

// Rewrites the block for the coming frame from the shares stored by after_warp. The adaptive flag
// is added on its own, whether or not the policy is enabled, and leaves the other flag bits as
// they were.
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
    // With lead 4, a share that went from 0.4 to 0.5 counts as 0.5 + 4 x 0.1 = 0.9. The change is
    // per delivered warp, so two fetches without a warp between them see the same value.
    const double h = ahead(use_.horizontal, last_use_.horizontal), v = ahead(use_.vertical, last_use_.vertical);
    const double use[3] = {h, v, std::max(h, v)};
    const bool fades = setup_.smooth_window == 0;
    uint16_t scale[3];
    for (int a = 0; a < 3; ++a) {
        const double t = std::clamp((use[a] - p.start) / (p.full - p.start), 0.0, 1.0);
        // From 64 to 16, t = 0.5 gives 32, the geometric middle. The min keeps a short_scale above
        // the long one from raising the scale.
        const double s = std::exp(std::log(long_scale_[a]) +
                                  t * (std::log(std::min(p.short_scale, long_scale_[a])) - std::log(long_scale_[a])));
        // The lower bound of 1 matters because a scale of 0 has its own meaning below: it clears
        // the axis.
        scale[a] = static_cast<uint16_t>(std::clamp(std::lround(s), 1L, 65535L));
        if (!fades)
            continue;
        // With gain_step 0.25 and t at 1, the fade goes 0.25, 0.5, 0.75, 1; it falls at the same
        // limited rate.
        fade_[a] += std::clamp(t - fade_[a], -p.gain_step, p.gain_step);
        // Any fade below 1 arms the flag again, so each complete fade-out clears the axis once,
        // not on every frame it stays faded out.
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
    // The old share must be saved before it is overwritten. The first warp is compared with the
    // initial 0, so with lead 4 a first share of 0.2 is already looked ahead to 1.
    last_use_ = use_;
    use_ = window_margin_use(warp, setup_);
}
