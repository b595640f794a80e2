// eis-tune's search and the margin policy on synthetic traces of known
// motion, through the real library (every evaluation in a child process).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "tune_fixture.h"
#include "tool_error.h"
#include "tool_logging.h"
#include "tune_search.h"

namespace {

struct scratch {
    std::string dir;
    scratch()
    {
        dir = (std::filesystem::temp_directory_path() / ("tune_search_test-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
    }
    ~scratch() { std::filesystem::remove_all(dir); }
};

tune::tune_problem problem_of(const gyro_trace &trace, const scratch &s, const std::string &setup_json = "")
{
    set_library_log_level(false);
    const tool_setup given = setup_json.empty() ? tool_setup{} : parse_setup_text(setup_json, "test set-up");
    tune::tune_problem p = tune::make_problem(given, {{"synthetic", trace}}, 0, 10.0, 0.3);
    p.scratch_dir = s.dir;
    return p;
}

// Filter scales only, one crop: what the exhaustive grid also covers.
tune::search_options scales_only(double crop)
{
    tune::search_options o;
    o.min_crop = o.max_crop = crop;
    o.crop_levels = 1;
    o.smoothing = false;
    o.flags = false;
    o.grid_log2 = {5, 13};
    o.budget = 300;
    o.workers = 8;
    o.progress = false;
    return o;
}

// The best of every combination of scales 2^3, 2^7, 2^11, 2^15.
const tune::evaluation *exhaustive_best(tune::evaluator &eval, const tune::tune_problem &p, double crop)
{
    std::vector<tune::knobs> grid;
    const std::vector<tune::crop_size> crops = tune::crop_grid(p.base, crop, crop);
    for (int y = 3; y <= 15; y += 4)
        for (int pi = 3; pi <= 15; pi += 4)
            for (int r = 3; r <= 15; r += 4) {
                tune::knobs k = tune::knobs_of(p.base, p.base_control, p.given.path);
                k.scale[0] = 1 << y;
                k.scale[1] = 1 << pi;
                k.scale[2] = 1 << r;
                k.crop_width = crops.front().width;
                k.crop_height = crops.front().height;
                grid.push_back(k);
            }
    const tune::evaluation *best = nullptr;
    for (const tune::evaluation *e : eval.run(grid, "exhaustive"))
        if (best == nullptr || tune::better(*e, *best))
            best = e;
    return best;
}

struct search_case {
    const char *name;
    double pan_rad_s;
    double crop;
};

void PrintTo(const search_case &c, std::ostream *os)
{
    *os << c.name;
}

class search_matches_grid : public ::testing::TestWithParam<search_case> {};

TEST_P(search_matches_grid, reaches_the_exhaustive_grids_best)
{
    const search_case c = GetParam();
    scratch s;
    const tune::tune_problem p = problem_of(tune_fixture::shaky_trace(1.2, c.pan_rad_s), s);
    const tune::search_options o = scales_only(c.crop);
    tune::evaluator searched(p, o);
    const tune::search_result r = tune::search(searched, p, o);
    tune::evaluator grid(p, o);
    const tune::evaluation *best = exhaustive_best(grid, p, c.crop);
    ASSERT_TRUE(best->feasible);
    EXPECT_TRUE(r.best->feasible);
    EXPECT_LE(r.best->score, best->score * 1.01 + 1e-3) << tune::describe(best->k, p.base) << " against "
                                                        << tune::describe(r.best->k, p.base);
    EXPECT_LE(r.best->score, r.base->score);
    EXPECT_LE(r.best->wobble_px, r.base->wobble_px) << "tuning trades no wobble for steadiness";
}

INSTANTIATE_TEST_SUITE_P(synthetic, search_matches_grid,
                         ::testing::Values(search_case{"steady_shake", 0.0, 0.8},
                                           search_case{"pan_and_shake", 0.9, 0.8}),
                         [](const auto &test) { return std::string(test.param.name); });

// Pans of 35 to 70 degrees per second: with long bias filters the
// correction lags the pan beyond the 0.8 crop's margin; the policy lets the
// pan through in time and brings the window back.
TEST(margin_policy, keeps_the_window_in_the_picture_on_pans_a_fixed_crop_cannot_hold)
{
    for (double pan_rad_s : {0.6, 0.9, 1.2}) {
        scratch s;
        const tune::tune_problem p = problem_of(tune_fixture::shaky_trace(2.0, pan_rad_s), s);
        tune::evaluator eval(p, scales_only(0.8));
        tune::knobs fixed = tune::knobs_of(p.base, p.base_control, p.given.path);
        fixed.scale[0] = fixed.scale[1] = fixed.scale[2] = 2048;
        tune::knobs policy = fixed;
        policy.policy.enabled = true;
        policy.policy.short_scale = 8;
        policy.policy.start = 0.3;
        policy.policy.full = 0.8;
        policy.policy.gain_step = 0.1;
        const std::vector<const tune::evaluation *> got = eval.run({fixed, policy}, "test");
        EXPECT_GT(got[0]->per_trace[0].fallback_frames, 10) << pan_rad_s << " rad/s";
        EXPECT_EQ(got[1]->per_trace[0].fallback_frames, 0) << pan_rad_s << " rad/s";
    }
}

// The score's motion weight: on a shake with a slow sway, jitter alone lets
// the sway through (it is part of the output's smooth path), the residual
// motion counts it. The weights pick different filter scales.
// A swing larger than the margin: one candidate lets it through smoothly
// (low jitter, more motion), the other holds more of it back at the cost of
// jitter. Jitter alone picks the first, the residual motion weighed in the
// second.
TEST(score, motion_weight_changes_which_candidate_wins)
{
    scratch s;
    const tune::tune_problem p = problem_of(tune_fixture::swinging_trace(4.0, 0.5), s);
    tune::knobs smooth = tune::knobs_of(p.base, p.base_control, p.given.path);
    smooth.scale[0] = 256;
    smooth.scale[1] = 4096;
    smooth.scale[2] = 1024;
    smooth.smooth_window = 16;
    smooth.smooth_gain = 0.25;
    tune::knobs holding = smooth;
    holding.scale[0] = 512;
    holding.smooth_window = 2;
    holding.smooth_gain = 0.5;
    auto winner = [&](double motion_weight) {
        tune::search_options o = scales_only(0.8);
        o.motion_weight = motion_weight;
        tune::evaluator eval(p, o);
        const std::vector<const tune::evaluation *> got = eval.run({smooth, holding}, "test");
        EXPECT_TRUE(got[0]->feasible && got[1]->feasible);
        EXPECT_LT(got[0]->per_trace[0].jitter_mean_px, got[1]->per_trace[0].jitter_mean_px);
        EXPECT_GT(got[0]->motion_px, got[1]->motion_px);
        return tune::better(*got[0], *got[1]) ? "smooth" : "holding";
    };
    EXPECT_STREQ(winner(0), "smooth");
    EXPECT_STREQ(winner(2), "holding");
}

// Never worse than the base set-up: a candidate that lets more motion
// through than the base is refused, and when no candidate within the crop
// bounds keeps the base's residual motion, the search names that limit.
TEST(constraints, a_candidate_worse_than_the_base_is_refused)
{
    scratch s;
    // Filters that hold most of the swing in the 0.8 crop.
    const tune::tune_problem p =
        problem_of(tune_fixture::swinging_trace(4.0, 0.2), s,
                   R"({"filter_scale_yaw": 512, "filter_scale_pitch": 4096, "filter_scale_rotate": 1024})");
    tune::search_options o = scales_only(0.8);
    tune::evaluator eval(p, o);
    const tune::evaluation *base = eval.run({tune::knobs_of(p.base, p.base_control, p.given.path)}, "base").front();
    eval.set_limits(tune::figure_limits(o, *base));
    tune::knobs loose = base->k;
    loose.scale[0] = loose.scale[1] = loose.scale[2] = 4; // lets the shake through
    const tune::evaluation *worse = eval.run({loose}, "test").front();
    EXPECT_EQ(worse->fallback_share, 0.0);
    EXPECT_GT(worse->motion_px, base->motion_px);
    EXPECT_FALSE(worse->feasible);
    EXPECT_TRUE(tune::better(*base, *worse));

    // A larger crop has less margin to hold the shake with.
    o.min_crop = o.max_crop = 0.9;
    o.max_wobble_increase = 1e6;
    tune::evaluator searched(p, o);
    try {
        const tune::search_result r = tune::search(searched, p, o);
        ADD_FAILURE() << "a set-up worse than the base was accepted: " << tune::describe(r.best->k, p.base) << " "
                      << r.best->motion_px << " " << r.best->motion_p95_px << " against "
                      << tune::describe(r.base->k, p.base) << " " << r.base->motion_px << " "
                      << r.base->motion_p95_px;
    } catch (const tool_error &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("no candidate keeps the residual motion mean within --max-motion-increase 0.000 of "
                               "the base set-up's"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("the lowest reached was"), std::string::npos) << message;
    }
}

// With the path controller the search turns the controller's own
// parameters (the filters and smoothing do not act on its warp) and, as with
// the filters, writes nothing worse than the base on any limited figure; the
// tuned path block reads back as the search evaluated it.
TEST(path_controller, the_search_turns_its_parameters_and_never_ends_worse_than_the_base)
{
    scratch s;
    const tune::tune_problem p =
        problem_of(tune_fixture::swinging_trace(2.0, 0.4), s, R"({"path": {"mode": 1, "lookahead_frames": 2}})");
    tune::search_options o = scales_only(0.8);
    o.budget = 24;
    tune::evaluator eval(p, o);
    const tune::search_result r = tune::search(eval, p, o);
    ASSERT_TRUE(r.best->feasible);
    EXPECT_LE(r.best->score, r.base->score);
    EXPECT_LE(r.best->motion_px, r.base->motion_px);
    EXPECT_LE(r.best->motion_p95_px, r.base->motion_p95_px);
    EXPECT_LE(r.best->wobble_px, r.base->wobble_px);
    EXPECT_EQ(r.best->fallback_share, 0.0);
    std::set<uint32_t> recentre;
    std::set<float> margin, roll;
    int refused = 0;
    for (const tune::evaluation &e : eval.all()) {
        EXPECT_EQ(tune::knobs_key(e.k).find("64/128/128 w0 "), 0u) << "the filters stay as given: " << tune::knobs_key(e.k);
        EXPECT_EQ(e.k.path.mode, EIS_PATH_CONTROLLER);
        EXPECT_EQ(e.k.path.lookahead_frames, 2u);
        recentre.insert(e.k.path.recentre_frames);
        margin.insert(e.k.path.margin_px);
        roll.insert(e.k.path.roll_share);
        if (e.score < r.best->score && !e.feasible)
            ++refused;
        else
            EXPECT_FALSE(tune::better(e, *r.best)) << "a better candidate than the one written: " << tune::describe(e.k, p.base);
    }
    EXPECT_GE(recentre.size(), 4u);
    EXPECT_GE(margin.size(), 3u);
    EXPECT_GE(roll.size(), 3u);
    EXPECT_GT(refused, 0) << "the fixture shows no candidate that the limits refuse";

    const tool_setup back = parse_setup_text(setup_text(tune::tuned_setup(p.given.document, r.best->k)), "tuned.json");
    EXPECT_EQ(back.path.size, sizeof(eis_path_setup));
    EXPECT_EQ(back.path.mode, EIS_PATH_CONTROLLER);
    EXPECT_EQ(back.path.lookahead_frames, 2u);
    EXPECT_EQ(back.path.recentre_frames, r.best->k.path.recentre_frames);
    EXPECT_EQ(back.path.margin_px, r.best->k.path.margin_px);
    EXPECT_EQ(back.path.roll_share, r.best->k.path.roll_share);
    // A block that keeps the filters is not written over.
    tune::knobs filters = r.best->k;
    filters.path.mode = EIS_PATH_FILTERS;
    const nlohmann::json kept = tune::tuned_setup(nlohmann::json::parse(R"({"path": {"mode": 0}})"), filters);
    EXPECT_EQ(kept["path"], nlohmann::json::parse(R"({"mode": 0})"));
}

// A block that holds still until pushed (the largest recentring) and asks
// for a roll share off the search's grid: the candidates that do not step a
// parameter keep the block's value, the sensitivity sweep included.
TEST(path_controller, keeps_the_blocks_own_values_where_it_does_not_step_them)
{
    scratch s;
    const tune::tune_problem p = problem_of(
        tune_fixture::swinging_trace(1.0, 0.4), s,
        R"({"path": {"mode": 1, "recentre_frames": 4294967295, "margin_px": 3, "roll_share": 0.35}})");
    tune::search_options o = scales_only(0.8);
    o.budget = 8;
    tune::evaluator eval(p, o);
    const tune::evaluation *base = eval.run({tune::knobs_of(p.base, p.base_control, p.given.path)}, "base").front();
    tune::sensitivity(eval, *base, o);
    int held = 0, shared = 0;
    for (const tune::evaluation &e : eval.all()) {
        EXPECT_NE(e.k.path.recentre_frames, 0u) << tune::describe(e.k, p.base);
        held += e.k.path.recentre_frames == 4294967295u;
        shared += e.k.path.roll_share == 0.35f;
    }
    EXPECT_GT(held, 9) << "the margin's and the roll share's sweeps keep holding still";
    EXPECT_GT(shared, 9) << "the recentring's and the margin's sweeps keep the roll share";
}

// The written set-up reads as a tuning engineer would type it, and loads as
// the same float.
TEST(tuned_setup_json, writes_the_gain_as_its_shortest_decimal)
{
    tune::knobs k;
    k.smooth_window = 64;
    k.smooth_gain = static_cast<float>(0.9); // as read back from a set-up record
    const std::string text = setup_text(tune::tuned_setup(nlohmann::json::object(), k));
    EXPECT_NE(text.find("\"yaw_smooth_gain\": 0.9,"), std::string::npos) << text;
}

TEST(crop_grid, keeps_the_aspect_on_the_accepted_sizes)
{
    eis_setup_info s{};
    s.premain = {1920, 1080};
    s.output = {1920, 1080};
    const std::vector<tune::crop_size> grid = tune::crop_grid(s, 0.8, 1.0);
    ASSERT_FALSE(grid.empty());
    EXPECT_EQ(grid.front().width, 1536);
    EXPECT_EQ(grid.front().height, 864);
    EXPECT_EQ(grid.back().width, 1920);
    for (const tune::crop_size &c : grid) {
        EXPECT_EQ(c.width % 16, 0);
        EXPECT_EQ(c.height % 8, 0);
        EXPECT_NEAR(c.height / (c.width * 0.5625), 1.0, 0.005);
    }
    s.output = {1280, 720}; // a main picture smaller than every allowed crop
    EXPECT_TRUE(tune::crop_grid(s, 0.8, 1.0).empty());
}

} // namespace

namespace {

TEST(frame_control, reads_the_set_ups_per_frame_block_and_names_a_bad_key)
{
    const frame_control_settings s = parse_setup_text(
        R"({"vin_frame_rate": 30, "frame_control": {"adaptive_filter": true,
            "margin_policy": {"short_scale": 8, "start": 0.2, "full": 0.7, "gain_step": 0.25, "lead": 3}}})",
        "f.json").frame_control;
    EXPECT_TRUE(s.adaptive_filter);
    EXPECT_TRUE(s.policy.enabled);
    EXPECT_EQ(s.policy.short_scale, 8);
    EXPECT_EQ(s.policy.full, 0.7);
    EXPECT_EQ(s.policy.lead, 3);
    EXPECT_EQ(parse_setup_text(R"({"frame_control": {"margin_policy": {}}})", "f.json").frame_control.policy.lead, 0)
        << "a policy written before the look-ahead existed acts as it did";
    EXPECT_FALSE(parse_setup_text(R"({"smooth_window": 4})", "f.json").frame_control.policy.enabled);

    const std::pair<const char *, const char *> bad[] = {
        {R"({"frame_control": 1})", "\"frame_control\" must be an object"},
        {R"({"frame_control": {"adaptive": true}})", "unknown key \"frame_control.adaptive\""},
        {R"({"frame_control": {"adaptive_filter": 1}})", "\"frame_control.adaptive_filter\" must be true or false"},
        {R"({"frame_control": {"margin_policy": {"start": 0.9, "full": 0.5}}})", "needs 0 <= start < full <= 1"},
        {R"({"frame_control": {"margin_policy": {"short_scale": 0}}})", "short_scale\" must lie in 1 .. 65535"},
        {R"({"frame_control": {"margin_policy": {"gain_step": 0}}})", "gain_step\" must lie in (0, 1]"},
        {R"({"frame_control": {"margin_policy": {"lead": -1}}})", "lead\" must lie in 0 .. 30"},
    };
    for (const auto &[text, message] : bad) {
        try {
            parse_setup_text(text, "f.json");
            ADD_FAILURE() << text;
        } catch (const std::exception &e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(frame_control, margin_use_runs_from_the_centre_to_the_edge)
{
    eis_setup_info s{};
    s.premain = {1920, 1080};
    s.eis_output_width = 1536; // 192 px of margin each side
    s.eis_output_height = 864; // 108
    warp_descriptor w{};
    w.hor_table_info.enable = w.ver_table_info.enable = 1;
    w.input_width = 1536;
    w.input_height = 864;
    w.input_offset_x = 192;
    w.input_offset_y = 108;
    EXPECT_EQ(window_margin_use(w, s).horizontal, 0.0);
    EXPECT_EQ(window_margin_use(w, s).vertical, 0.0);
    w.input_offset_x = 96; // half the margin used, to the left
    w.input_offset_y = 216; // at the bottom edge
    EXPECT_DOUBLE_EQ(window_margin_use(w, s).horizontal, 0.5);
    EXPECT_DOUBLE_EQ(window_margin_use(w, s).vertical, 1.0);
    w.hor_table_info.enable = w.ver_table_info.enable = 0; // the default window
    w.input_offset_x = 192;
    w.input_offset_y = 108;
    EXPECT_EQ(window_margin_use(w, s).horizontal, 1.0);
}

// The look-ahead: a window running towards the edge gets the short filter
// while it still has margin; a window at rest gets what it gets without.
TEST(frame_control, lead_shortens_the_filters_of_a_window_running_out_of_margin)
{
    eis_setup_info s{};
    s.premain = {1920, 1080};
    s.eis_output_width = 1536; // 192 px of margin each side
    s.eis_output_height = 864;
    s.filter_scale_yaw = 4096;
    s.smooth_window = 4; // keeps its smoothing: the policy sets the scales only
    frame_control_settings settings;
    settings.policy.enabled = true;
    settings.policy.short_scale = 16;
    settings.policy.start = 0.5;
    settings.policy.full = 0.85;
    auto yaw_scale_after = [&](double lead, std::initializer_list<int> offsets) {
        settings.policy.lead = lead;
        frame_control control(settings, s);
        warp_descriptor w{};
        w.hor_table_info.enable = w.ver_table_info.enable = 1;
        w.input_width = 1536;
        w.input_height = 864;
        w.input_offset_y = 108;
        for (int x : offsets) {
            w.input_offset_x = static_cast<uint32_t>(x);
            control.after_warp(w);
        }
        eis_tuning_block tuning{};
        control.before_fetch(tuning);
        return tuning.filter_scale_yaw;
    };
    // 0.4 of the margin used, then 0.5: 0.1 more every frame.
    EXPECT_EQ(yaw_scale_after(0, {115, 96}), 4096);
    EXPECT_EQ(yaw_scale_after(4, {115, 96}), 16) << "0.5 + 4 x 0.1 is beyond `full`";
    EXPECT_EQ(yaw_scale_after(4, {96, 96}), 4096);
    // 0.8, then 0.7: coming back, the window looks further from the edge.
    EXPECT_LT(yaw_scale_after(0, {38, 58}), 1024);
    EXPECT_EQ(yaw_scale_after(4, {38, 58}), 4096);
}

} // namespace
