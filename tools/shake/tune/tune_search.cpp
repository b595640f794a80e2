#include "tune_search.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "tool_error.h"

namespace tune {

namespace {

// One trace's share of the score: the output's jitter about its own smooth
// path, how far it strays from that path, and its inter-frame motion as the
// shake lab reports it, weighed.
double trace_score(const shake::output_shake &s, const search_options &o)
{
    return s.jitter_mean_px + o.deviation_weight * s.deviation_mean_px + o.motion_weight * s.motion_mean_px;
}

// The first best of candidates [from, to).
size_t best_in(const std::vector<const evaluation *> &got, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (better(*got[i], *got[best]))
            best = i;
    return best;
}

bool within(const evaluation &e, const figure_limit &l)
{
    return l.of(e) <= l.limit_px + 1e-9;
}

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const int window_values[] = {0, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
const double gain_values[] = {0.25, 0.5, 0.75, 0.9, 1.0};
const int steepness_values[] = {2, 4, 8, 16, 32};
constexpr int window_count = sizeof window_values / sizeof window_values[0];
constexpr int gain_count = sizeof gain_values / sizeof gain_values[0];
constexpr int steepness_count = sizeof steepness_values / sizeof steepness_values[0];
// vibration detection, adaptive filter
constexpr int flag_count = 3;
const double max_log2_scale = std::log2(65535.0);

template <typename T, size_t N> int nearest_index(const T (&values)[N], double v)
{
    int best = 0;
    for (int i = 1; i < static_cast<int>(N); ++i)
        if (std::fabs(values[i] - v) < std::fabs(values[best] - v))
            best = i;
    return best;
}

// The path controller's parameters the search turns, and where it starts
// when a block leaves one to the library (0): the defaults eis_mc.h gives.
// The recentring is the trade-off between holding still now and keeping
// margin for the next swing: from 50 frames (under 2 s at 30 fps) to 4000
// (over two minutes: little pull within a clip).
const double min_log2_recentre = std::log2(50.0), max_log2_recentre = std::log2(4000.0);
constexpr double documented_recentre_frames = 1000, documented_margin_px = 4, documented_roll_share = 0.5;
constexpr double min_margin_px = 0.25, max_margin_px = 32;
constexpr double min_roll_share = 1.0 / 32; // a roll share of 0 reads as the default
// The coarse grid: 80 points, cheap beside the filters' 343, and wide in
// the margin and the roll share, whose steps in the pattern search are short.
const double recentre_grid[] = {100, 300, 1000, 4000};
const double margin_grid[] = {0.5, 1, 2, 4, 8};
const double roll_grid[] = {0.125, 0.25, 0.5, 1};

// A point of the search: filter scales in log2, the discrete knobs as
// indices into their value lists, the policy's parameters, and with the
// path controller its parameters (the rest of the path block as given).
struct point {
    double log2_scale[3] = {6, 7, 7};
    int window = 0, gain = 4, steepness = 3, flags = 0;
    crop_size crop;
    bool policy = false;
    double log2_short = 4, start = 0.3, full = 0.9, log2_fade = -3.32, lead = 0;
    eis_path_setup path{};
    bool controller = false;
    double log2_recentre = std::log2(documented_recentre_frames), margin_px = documented_margin_px,
           roll_share = documented_roll_share;
};

int scale_of(double log2_value)
{
    return static_cast<int>(std::clamp(std::lround(std::exp2(log2_value)), 1L, 65535L));
}

knobs knobs_at(const point &p)
{
    knobs k;
    for (int a = 0; a < 3; ++a)
        k.scale[a] = scale_of(p.log2_scale[a]);
    k.smooth_window = window_values[p.window];
    k.smooth_gain = gain_values[p.gain];
    k.smooth_steepness = steepness_values[p.steepness];
    k.vibration_detect = p.flags >= 1;
    k.adaptive_filter = p.flags >= 2;
    k.crop_width = p.crop.width;
    k.crop_height = p.crop.height;
    k.policy.enabled = p.policy;
    if (p.policy) {
        k.policy.short_scale = scale_of(p.log2_short);
        // On a grid of 0.001, so that the written file reads 0.9 rather than 0.8999999999999999.
        k.policy.start = std::round(p.start * 1000) / 1000;
        k.policy.full = std::round(p.full * 1000) / 1000;
        k.policy.gain_step = std::round(std::exp2(p.log2_fade) * 1000) / 1000;
        k.policy.lead = p.lead;
    }
    k.path = p.path;
    if (p.controller) {
        // A block's own value (4294967295: hold still) comes back as it was.
        const long long frames = std::llround(std::exp2(p.log2_recentre));
        k.path.recentre_frames = static_cast<uint32_t>(std::clamp(frames, 1LL, 4294967295LL));
        k.path.margin_px = static_cast<float>(p.margin_px);
        k.path.roll_share = static_cast<float>(p.roll_share);
    }
    return k;
}

point point_of(const knobs &k, const crop_size &crop)
{
    point p;
    for (int a = 0; a < 3; ++a)
        p.log2_scale[a] = std::log2(std::max(1, k.scale[a]));
    p.window = nearest_index(window_values, k.smooth_window);
    p.gain = nearest_index(gain_values, k.smooth_gain);
    p.steepness = nearest_index(steepness_values, k.smooth_steepness);
    p.flags = k.vibration_detect ? (k.adaptive_filter ? 2 : 1) : 0;
    p.crop = crop;
    p.policy = k.policy.enabled;
    if (p.policy) {
        p.log2_short = std::log2(std::max(1.0, k.policy.short_scale));
        p.start = k.policy.start;
        p.full = k.policy.full;
        p.log2_fade = std::log2(k.policy.gain_step);
        p.lead = k.policy.lead;
    }
    p.path = k.path;
    p.controller = runs_path_controller(k.path);
    if (p.controller) {
        const eis_path_setup &a = k.path;
        p.log2_recentre = std::log2(a.recentre_frames != 0 ? a.recentre_frames : documented_recentre_frames);
        p.margin_px = a.margin_px != 0 ? a.margin_px : documented_margin_px;
        p.roll_share = a.roll_share != 0 ? a.roll_share : documented_roll_share;
    }
    return p;
}

// The controller's parameters one step either way: recentring by factors
// of 2^step, the margin by 2 x step px, the roll share by step / 4. The
// stepped values lie on grids of binary fractions, so that the written file
// holds the very float the library got; the ones not stepped stay as the
// point has them.
void path_neighbours(const point &p, double scale_step, std::vector<point> &out)
{
    for (double d : {-scale_step, scale_step}) {
        point q = p;
        q.log2_recentre = std::clamp(q.log2_recentre + d, min_log2_recentre, max_log2_recentre);
        out.push_back(q);
        q = p;
        q.margin_px = std::round(std::clamp(q.margin_px + 2 * d, min_margin_px, max_margin_px) * 8) / 8;
        out.push_back(q);
        q = p;
        q.roll_share = std::round(std::clamp(q.roll_share + d / 4, min_roll_share, 1.0) * 64) / 64;
        out.push_back(q);
    }
}

// The neighbours of p: every knob one step either way.
std::vector<point> neighbours(const point &p, double scale_step, const search_options &o)
{
    std::vector<point> out;
    auto add = [&](point q) { out.push_back(q); };
    // The controller replaces the filters and the smoothing on the warp:
    // its own parameters are the ones to turn.
    if (p.controller)
        path_neighbours(p, scale_step, out);
    for (int a = 0; a < 3 && !p.controller; ++a)
        for (double d : {-scale_step, scale_step}) {
            point q = p;
            q.log2_scale[a] = std::clamp(q.log2_scale[a] + d, 1.0, max_log2_scale);
            add(q);
        }
    if (o.smoothing && !p.controller) {
        // The window also jumps: a long one may be better than off where every
        // short one between them is worse (it recentres the window slowly).
        for (int d : {-4, -1, 1, 4}) {
            point q = p;
            q.window = std::clamp(q.window + d, 0, window_count - 1);
            add(q);
        }
        if (p.window == 0) // from off, every window is one step (1 and 4 are above)
            for (int w = 2; w < window_count; ++w)
                if (w != 4) {
                    point q = p;
                    q.window = w;
                    add(q);
                }
        for (int d : {-1, 1}) {
            if (p.window > 0) {
                point q = p;
                q.gain = std::clamp(q.gain + d, 0, gain_count - 1);
                add(q);
                q = p;
                q.steepness = std::clamp(q.steepness + d, 0, steepness_count - 1);
                add(q);
            }
        }
    }
    if (o.flags)
        for (int f = 0; f < flag_count; ++f)
            if (f != p.flags) {
                point q = p;
                q.flags = f;
                add(q);
            }
    if (p.policy) {
        for (double d : {-scale_step, scale_step}) {
            point q = p;
            q.log2_short = std::clamp(q.log2_short + d, 0.0, max_log2_scale);
            add(q);
        }
        for (double d : {-scale_step, scale_step}) {
            point q = p;
            q.log2_fade = std::clamp(q.log2_fade + d, -10.0, 0.0);
            add(q);
        }
        for (double d : {-scale_step, scale_step}) {
            point q = p;
            q.lead = std::clamp(q.lead + 2 * d, 0.0, 30.0); // frames
            add(q);
        }
        const double share_step = std::max(0.025, scale_step * 0.1);
        for (double d : {-share_step, share_step}) {
            point q = p;
            q.start = std::clamp(q.start + d, 0.0, q.full - 0.05);
            add(q);
            q = p;
            q.full = std::clamp(q.full + d, q.start + 0.05, 1.0);
            add(q);
        }
    }
    return out;
}

std::vector<crop_size> crop_levels(const std::vector<crop_size> &grid, const search_options &o)
{
    std::vector<crop_size> levels;
    const int n = std::max(1, o.crop_levels);
    for (int i = 0; i < n; ++i) {
        const double want = n == 1 ? o.min_crop : o.min_crop + (o.max_crop - o.min_crop) * i / (n - 1);
        const crop_size *best = &grid.front();
        for (const crop_size &c : grid)
            if (std::fabs(c.ratio - want) < std::fabs(best->ratio - want))
                best = &c;
        if (levels.empty() || levels.back().width != best->width)
            levels.push_back(*best);
    }
    return levels;
}

struct branch {
    point at;
    const evaluation *value = nullptr;
    double step = 1.0;
    bool done = false;
};

// Pattern search of all branches at once: each round evaluates every
// active branch's neighbours in one parallel batch; a branch moves to its
// best neighbour when that is better, and halves its scale step otherwise.
void refine(evaluator &eval, std::vector<branch> &branches, const search_options &o, const std::string &stage)
{
    constexpr double smallest_step = 0.125; // a factor of 2^(1/8)
    const int limit = eval.evaluated() + o.budget;
    while (eval.evaluated() < limit) {
        std::vector<knobs> batch;
        std::vector<std::vector<point>> tried(branches.size());
        for (size_t b = 0; b < branches.size(); ++b)
            if (!branches[b].done) {
                tried[b] = neighbours(branches[b].at, branches[b].step, o);
                for (const point &p : tried[b])
                    batch.push_back(knobs_at(p));
            }
        if (batch.empty())
            return;
        std::vector<const evaluation *> got = eval.run(batch, stage);
        size_t at = 0;
        for (size_t b = 0; b < branches.size(); ++b) {
            if (branches[b].done)
                continue;
            const evaluation *best = nullptr;
            size_t best_i = 0;
            for (size_t i = 0; i < tried[b].size(); ++i, ++at)
                if (best == nullptr || better(*got[at], *best)) {
                    best = got[at];
                    best_i = i;
                }
            const evaluation &cur = *branches[b].value;
            const bool improves = better(*best, cur) && (best->feasible != cur.feasible ||
                                                         best->score < cur.score - 1e-6 * (1 + cur.score) ||
                                                         best->fallback_share < cur.fallback_share ||
                                                         best->limit_excess < cur.limit_excess - 1e-9);
            if (improves) {
                branches[b].at = tried[b][best_i];
                branches[b].value = best;
            } else if (branches[b].step > smallest_step) {
                branches[b].step /= 2;
            } else {
                branches[b].done = true;
            }
        }
    }
}

// A second start for each crop: long smoothing windows, which recentre
// the window slowly on the camera's running mean, with longer filters than
// the first branch found. Such points are rarely better than the branch's
// optimum as they are, so each crop's best of them gets a pattern search of
// its own, and replaces the branch where it ends better.
void restart_with_recentring(evaluator &eval, std::vector<branch> &branches, const search_options &o)
{
    const int long_windows[] = {nearest_index(window_values, 32), nearest_index(window_values, 64),
                                nearest_index(window_values, 96)};
    const int gains[] = {nearest_index(gain_values, 0.25), nearest_index(gain_values, 0.5),
                         nearest_index(gain_values, 1.0)};
    std::vector<knobs> batch;
    std::vector<point> starts;
    for (const branch &b : branches)
        for (int w : long_windows)
            for (int g : gains)
                for (double longer : {0.0, 1.0, 2.0}) {
                    point p = b.at;
                    p.window = w;
                    p.gain = g;
                    for (int a = 0; a < 2; ++a) // yaw and pitch: rotate is seldom bound by the margin
                        p.log2_scale[a] = std::min(max_log2_scale, p.log2_scale[a] + longer);
                    starts.push_back(p);
                    batch.push_back(knobs_at(p));
                }
    std::vector<const evaluation *> got = eval.run(batch, "recentre");
    const size_t per_branch = got.size() / branches.size();
    std::vector<branch> second;
    for (size_t b = 0; b < branches.size(); ++b) {
        const size_t best = best_in(got, b * per_branch, (b + 1) * per_branch);
        second.push_back({starts[best], got[best]});
    }
    refine(eval, second, o, "recentre");
    for (size_t b = 0; b < branches.size(); ++b)
        if (better(*second[b].value, *branches[b].value))
            branches[b] = second[b];
}

const evaluation *pick_crop(const std::vector<const evaluation *> &per_crop, const search_options &o)
{
    const evaluation *best = nullptr;
    for (const evaluation *e : per_crop)
        if (best == nullptr || better(*e, *best))
            best = e;
    if (best == nullptr || !best->feasible)
        return best;
    // The largest crop that costs little: a picture the user keeps more of.
    const evaluation *chosen = best;
    for (const evaluation *e : per_crop)
        if (e->feasible && e->score <= best->score * (1 + o.crop_tolerance) &&
            e->k.crop_width > chosen->k.crop_width)
            chosen = e;
    return chosen;
}

std::string constraint_message(const evaluator &eval, const search_options &o, const tune_problem &problem,
                               const evaluation &base)
{
    // The constraints in turn, each among the candidates that meet the ones
    // before it (default windows first): the first that none of them meets
    // binds.
    std::vector<const evaluation *> meeting;
    for (const evaluation &e : eval.all())
        if (e.stage != "base" && e.fallback_excess == 0)
            meeting.push_back(&e);
    for (const figure_limit &l : eval.limits()) {
        if (meeting.empty())
            break;
        std::vector<const evaluation *> next;
        const evaluation *lowest = nullptr;
        for (const evaluation *e : meeting) {
            if (within(*e, l))
                next.push_back(e);
            if (lowest == nullptr || l.of(*e) < l.of(*lowest))
                lowest = e;
        }
        if (next.empty()) {
            char text[600];
            std::snprintf(text, sizeof text,
                          "no candidate keeps the %s within %s %.3f of the base set-up's %.3f px: the lowest "
                          "reached was %.3f px with %s",
                          l.figure, l.option, l.share, l.of(base), l.of(*lowest),
                          describe(lowest->k, problem.base).c_str());
            return std::string(text) + " (try a smaller --min-crop, or a larger " + l.option + ")";
        }
        meeting.swap(next);
    }
    const evaluation *least = nullptr;
    for (const evaluation &e : eval.all())
        if (e.stage == "base")
            continue;
        else if (least == nullptr || e.fallback_share < least->fallback_share ||
            (e.fallback_share == least->fallback_share && e.score < least->score))
            least = &e;
    char text[600];
    std::snprintf(text, sizeof text,
                  "no candidate meets --max-fallback %.3f (default windows on at most %.1f %% of the frames): "
                  "the fewest reached were %.1f %% with %s (try a smaller --min-crop%s)",
                  o.max_fallback, 100 * o.max_fallback, 100 * least->fallback_share,
                  describe(least->k, problem.base).c_str(), o.policy ? "" : " or --policy");
    return text;
}

} // namespace

bool better(const evaluation &a, const evaluation &b)
{
    if (a.feasible != b.feasible)
        return a.feasible;
    if (!a.feasible) {
        // The constraint broken worse decides: default windows first.
        if (a.fallback_excess != b.fallback_excess)
            return a.fallback_excess < b.fallback_excess;
        if (a.limit_excess != b.limit_excess)
            return a.limit_excess < b.limit_excess;
    }
    return a.score < b.score;
}

std::vector<figure_limit> figure_limits(const search_options &o, const evaluation &base)
{
    std::vector<figure_limit> limits = {
        {"wobble", "--max-wobble-increase", [](const evaluation &e) { return e.wobble_px; }, o.max_wobble_increase, 0},
        {"residual motion mean", "--max-motion-increase", [](const evaluation &e) { return e.motion_px; },
         o.max_motion_increase, 0},
        {"residual motion p95", "--max-motion-p95-increase", [](const evaluation &e) { return e.motion_p95_px; },
         o.max_motion_p95_increase, 0},
    };
    for (figure_limit &l : limits)
        l.limit_px = l.of(base) * (1 + l.share);
    return limits;
}

std::string score_text(const search_options &o)
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "score = jitter + %g x deviation + %g x residual motion, means over frames, then over traces; "
                  "p95 figures are the mean of the traces' p95\n",
                  o.deviation_weight, o.motion_weight);
    return text;
}

std::string constraints_text(const search_options &o, const std::vector<figure_limit> &limits)
{
    char text[160];
    std::snprintf(text, sizeof text, "constraints: default windows on at most %.1f %% of the frames",
                  100 * o.max_fallback);
    std::string out = text;
    for (const figure_limit &l : limits) {
        std::snprintf(text, sizeof text, "; %s at most %.3f px (the base set-up's, plus %.0f %%)", l.figure,
                      l.limit_px, 100 * l.share);
        out += text;
    }
    return out + "\n";
}

evaluator::evaluator(const tune_problem &problem, const search_options &options)
    : problem_(problem), options_(options), start_s_(now_s()), tty_(isatty(STDERR_FILENO) != 0)
{
}

double evaluator::seconds() const
{
    return now_s() - start_s_;
}

void evaluator::show_progress(int done, int total, bool force)
{
    if (!options_.progress)
        return;
    const double t = now_s();
    if (!force && t - last_line_s_ < (tty_ ? 0.2 : 10.0))
        return;
    last_line_s_ = t;
    const int width = 30;
    const int filled = total > 0 ? width * done / total : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    char best[96] = "none yet";
    if (best_ != nullptr)
        std::snprintf(best, sizeof best, "%.3f px%s", best_->score,
                      best_->feasible ? "" : " (not yet within the constraints)");
    std::fprintf(stderr, "%seis-tune: [%s] %s %d/%d, %d evaluations in %.0f s, best %s%s", tty_ ? "\r" : "",
                 bar.c_str(), stage_.c_str(), done, total, done_before_ + done, seconds(), best, tty_ ? "\033[K" : "\n");
    std::fflush(stderr);
}

void evaluator::finish_progress()
{
    if (options_.progress && tty_)
        std::fprintf(stderr, "\n");
}

std::vector<const evaluation *> evaluator::run(const std::vector<knobs> &batch, const std::string &stage)
{
    std::vector<size_t> slot(batch.size());
    std::vector<size_t> fresh;
    for (size_t i = 0; i < batch.size(); ++i) {
        const std::string key = knobs_key(batch[i]);
        auto it = known_.find(key);
        if (it != known_.end()) {
            slot[i] = it->second;
            continue;
        }
        evaluation e;
        e.k = batch[i];
        e.per_trace.resize(problem_.traces.size());
        e.stage = stage;
        slot[i] = all_.size();
        known_[key] = all_.size();
        fresh.push_back(all_.size());
        all_.push_back(std::move(e));
    }
    const size_t traces = problem_.traces.size();
    const size_t jobs = fresh.size() * traces;
    stage_ = stage;
    std::vector<size_t> left(fresh.size(), traces);
    size_t finished = 0;
    std::string failure;
    run_forked(
        jobs, options_.workers,
        [&](size_t j) {
            job_result r;
            r.shake = evaluate_here(problem_, all_[fresh[j / traces]].k, j % traces);
            r.ok = true;
            return r;
        },
        [&](size_t j, const job_result &r) {
            ++finished;
            if (!r.ok) {
                if (failure.empty())
                    failure = r.message;
                return;
            }
            evaluation &e = all_[fresh[j / traces]];
            e.per_trace[j % traces] = r.shake;
            if (--left[j / traces] == 0) {
                int frames = 0, fallback = 0;
                double sum = 0;
                for (const shake::output_shake &s : e.per_trace) {
                    frames += s.frames;
                    fallback += s.fallback_frames;
                    sum += trace_score(s, options_);
                }
                e.score = sum / static_cast<double>(traces);
                e.fallback_share = frames > 0 ? static_cast<double>(fallback) / frames : 1.0;
                double wobble = 0, motion = 0, motion_p95 = 0;
                for (const shake::output_shake &m : e.per_trace) {
                    wobble += m.wobble_mean_px;
                    motion += m.motion_mean_px;
                    motion_p95 += m.motion_p95_px;
                }
                e.wobble_px = wobble / static_cast<double>(traces);
                e.motion_px = motion / static_cast<double>(traces);
                e.motion_p95_px = motion_p95 / static_cast<double>(traces);
                e.limit_excess = 0;
                for (const figure_limit &l : limits_)
                    if (!within(e, l))
                        e.limit_excess += l.of(e) / std::max(l.limit_px, 1e-9) - 1;
                e.fallback_excess = std::max(0.0, e.fallback_share - options_.max_fallback - 1e-12);
                e.feasible = e.fallback_excess == 0 && e.limit_excess == 0;
                if (best_ == nullptr || better(e, *best_))
                    best_ = &e;
            }
            show_progress(static_cast<int>(finished), static_cast<int>(jobs), tty_ && finished == jobs);
        });
    done_before_ += static_cast<int>(jobs);
    if (!failure.empty())
        throw tool_error(failure);
    std::vector<const evaluation *> out;
    for (size_t s : slot)
        out.push_back(&all_[s]);
    return out;
}

search_result search(evaluator &eval, const tune_problem &problem, const search_options &o)
{
    search_result result;
    std::vector<crop_size> grid = crop_grid(problem.base, o.min_crop, std::max(o.min_crop, o.max_crop));
    if (grid.empty()) {
        // Bounds closer than the grid's steps: the smallest crop above the lower one.
        grid = crop_grid(problem.base, o.min_crop, 1.0);
        if (!grid.empty())
            grid.resize(1);
    }
    if (grid.empty()) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "no crop between %.3f and %.3f of the %dx%d pre-main picture fits the %dx%d main picture "
                      "with a width that is a multiple of 16 and a height that is a multiple of 8",
                      o.min_crop, 1.0, problem.base.premain.width,
                      problem.base.premain.height, problem.base.output.width, problem.base.output.height);
        throw tool_error(text);
    }
    const knobs base = knobs_of(problem.base, problem.base_control, problem.given.path);
    result.base = eval.run({base}, "base").front();
    eval.set_limits(figure_limits(o, *result.base));

    // Coarse grid of the filter scales (with the path controller: of its
    // parameters) at each crop level, the other knobs as the base set-up has
    // them (the policy off).
    const std::vector<crop_size> levels = crop_levels(grid, o);
    point start = point_of(base, levels.front());
    start.policy = false;
    std::vector<knobs> coarse;
    for (const crop_size &c : levels) {
        point at_base = start;
        at_base.crop = c;
        // The base set-up's own scales and path block, at this crop: where a
        // candidate only ties with it, the search keeps what the base says.
        knobs own = knobs_at(at_base);
        own.path = base.path;
        coarse.push_back(own);
        if (start.controller) {
            for (double r : recentre_grid)
                for (double m : margin_grid)
                    for (double share : roll_grid) {
                        point q = at_base;
                        q.log2_recentre = std::log2(r);
                        q.margin_px = m;
                        q.roll_share = share;
                        coarse.push_back(knobs_at(q));
                    }
            continue;
        }
        for (double y : o.grid_log2)
            for (double p : o.grid_log2)
                for (double r : o.grid_log2) {
                    point q = start;
                    q.crop = c;
                    q.log2_scale[0] = y;
                    q.log2_scale[1] = p;
                    q.log2_scale[2] = r;
                    coarse.push_back(knobs_at(q));
                }
    }
    std::vector<const evaluation *> got = eval.run(coarse, "grid");

    std::vector<branch> branches;
    const size_t per_level = got.size() / levels.size();
    for (size_t l = 0; l < levels.size(); ++l) {
        const evaluation *best = got[best_in(got, l * per_level, (l + 1) * per_level)];
        branches.push_back({point_of(best->k, levels[l]), best});
    }
    refine(eval, branches, o, "refine");
    // The policy starts from these: it fades the correction only where the set-up does not smooth.
    const std::vector<branch> first_branches = branches;
    if (o.smoothing && !start.controller) // the smoothing does not act on the controller's warp
        restart_with_recentring(eval, branches, o);
    for (const branch &b : branches)
        result.best_per_crop.push_back(b.value);
    result.best = pick_crop(result.best_per_crop, o);

    if (o.policy) {
        // A small grid of the policy's own parameters at each crop's best
        // points (without smoothing and, where it won, with it), its longest
        // filters as they are or longer, then the refinement of everything
        // from the best of each crop.
        std::vector<knobs> first;
        std::vector<point> starts;
        std::vector<size_t> crop_end; // starts of crop c end at crop_end[c]
        for (size_t c = 0; c < branches.size(); ++c) {
            std::vector<point> origins = {first_branches[c].at};
            if (branches[c].value != first_branches[c].value)
                origins.push_back(branches[c].at);
            for (const point &origin : origins)
                for (double longer : {0.0, 2.0, 4.0})
                    for (double log2_short : {3.0, 5.0, max_log2_scale})
                        for (double start_share : {0.2, 0.5, 0.8, 0.95})
                            for (double fade : {-10.0, -3.32, -1.0})
                                for (double lead : {0.0, 4.0}) {
                                    point p = origin;
                                    for (double &x : p.log2_scale)
                                        x = std::min(max_log2_scale, x + longer);
                                    p.policy = true;
                                    p.log2_short = log2_short;
                                    p.start = start_share;
                                    p.full = std::min(1.0, start_share + 0.4);
                                    p.log2_fade = fade;
                                    p.lead = lead;
                                    starts.push_back(p);
                                    first.push_back(knobs_at(p));
                                }
            crop_end.push_back(starts.size());
        }
        got = eval.run(first, "policy");
        std::vector<branch> with_policy;
        for (size_t c = 0; c < branches.size(); ++c) {
            const size_t best = best_in(got, c == 0 ? 0 : crop_end[c - 1], crop_end[c]);
            with_policy.push_back({starts[best], got[best]});
        }
        refine(eval, with_policy, o, "policy");
        std::vector<const evaluation *> per_crop;
        for (const branch &b : with_policy)
            per_crop.push_back(b.value);
        result.policy = pick_crop(per_crop, o);
    }

    // Leave one trace out: the candidate the other traces choose, scored
    // on the one left out.
    const size_t traces = problem.traces.size();
    if (traces > 1) {
        double sum = 0;
        for (size_t t = 0; t < traces; ++t) {
            const evaluation *chosen = nullptr;
            double chosen_score = 0;
            for (const evaluation &e : eval.all()) {
                if (e.k.policy.enabled)
                    continue;
                int frames = 0, fallback = 0;
                double s = 0;
                for (size_t u = 0; u < traces; ++u)
                    if (u != t) {
                        frames += e.per_trace[u].frames;
                        fallback += e.per_trace[u].fallback_frames;
                        s += trace_score(e.per_trace[u], o);
                    }
                s /= static_cast<double>(traces - 1);
                if (frames == 0 || fallback > o.max_fallback * frames + 1e-9)
                    continue;
                if (chosen == nullptr || s < chosen_score) {
                    chosen = &e;
                    chosen_score = s;
                }
            }
            const double held = chosen == nullptr ? NAN : trace_score(chosen->per_trace[t], o);
            result.held_out_score.push_back(held);
            sum += held;
        }
        result.held_out_mean = sum / static_cast<double>(traces);
    }

    if (result.best != nullptr && !result.best->feasible && result.policy != nullptr && result.policy->feasible) {
        // Fixed filters cannot keep the window in the picture here and the
        // policy can: a camera needs a set-up that works, so the policy's is it.
        result.fixed_closest = result.best;
        result.best = result.policy;
        result.only_policy_meets = true;
    }
    if (result.best == nullptr || !result.best->feasible)
        throw tool_error(constraint_message(eval, o, problem, *result.base));
    return result;
}

std::vector<sensitivity_point> sensitivity(evaluator &eval, const evaluation &best, const search_options &o)
{
    const point at = point_of(best.k, {best.k.crop_width, best.k.crop_height, 0});
    std::vector<std::pair<std::string, double>> labels;
    std::vector<knobs> batch;
    if (at.controller) {
        // Its own parameters over their ranges; the filters and the smoothing do not act.
        for (double r : {50.0, 100.0, 200.0, 300.0, 500.0, 1000.0, 2000.0, 4000.0}) {
            point q = at;
            q.log2_recentre = std::log2(r);
            batch.push_back(knobs_at(q));
            labels.push_back({"recentre_frames", r});
        }
        for (double m : {0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0}) {
            point q = at;
            q.margin_px = m;
            batch.push_back(knobs_at(q));
            labels.push_back({"margin_px", m});
        }
        for (double share : {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}) {
            point q = at;
            q.roll_share = share;
            batch.push_back(knobs_at(q));
            labels.push_back({"roll_share", share});
        }
    }
    const char *axis_name[] = {"filter_scale_yaw", "filter_scale_pitch", "filter_scale_rotate"};
    for (int a = 0; a < 3 && !at.controller; ++a)
        for (double d = -3; d <= 3; d += 0.5) {
            point q = at;
            q.log2_scale[a] = std::clamp(q.log2_scale[a] + d, 1.0, max_log2_scale);
            batch.push_back(knobs_at(q));
            labels.push_back({axis_name[a], scale_of(q.log2_scale[a])});
        }
    if (o.smoothing && !at.controller)
        for (int w = 0; w < window_count; ++w) {
            point q = at;
            q.window = w;
            batch.push_back(knobs_at(q));
            labels.push_back({"smooth_window", window_values[w]});
        }
    if (o.smoothing && !at.controller && at.window > 0) {
        for (int g = 0; g < gain_count; ++g) {
            point q = at;
            q.gain = g;
            batch.push_back(knobs_at(q));
            labels.push_back({"smooth_gain", gain_values[g]});
        }
        for (int s = 0; s < steepness_count; ++s) {
            point q = at;
            q.steepness = s;
            batch.push_back(knobs_at(q));
            labels.push_back({"smooth_steepness", steepness_values[s]});
        }
    }
    if (o.flags)
        for (int f = 0; f < flag_count; ++f) {
            point q = at;
            q.flags = f;
            batch.push_back(knobs_at(q));
            labels.push_back({"vibration_adaptive", f});
        }
    std::vector<const evaluation *> got = eval.run(batch, "sensitivity");
    std::vector<sensitivity_point> out;
    for (size_t i = 0; i < got.size(); ++i)
        out.push_back({labels[i].first, labels[i].second, got[i]->score, got[i]->feasible});
    return out;
}

} // namespace tune
