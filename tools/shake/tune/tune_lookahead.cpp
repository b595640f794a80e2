/*
 * Replays a tuned set-up at each look-ahead step and reports what the extra frames buy.
 * sweep_lookahead builds one or two knob sets, the tuned one and, where the path parameters
 * differ, the same knobs with the given path block. replay_at_every_lookahead spreads step, set
 * and trace over one flat job list, and means folds each run of traces into a point. The sweep
 * reads the results back by the same job layout, so the two must change together. The table and
 * the CSV only read the finished sweep.
 */
#include "tune_lookahead.h"

#include <cstdio>
#include <sstream>

#include "tool_error.h"
#include "tune_floor.h"

namespace tune {

const std::vector<int> &lookahead_steps()
{
    // A step's position here is also its place in the job index and in the sweep's points, so the
    // order can change only for all of them at once.
    static const std::vector<int> steps = {0, 1, 2, 4, 8, 15};
    return steps;
}

bool sweeps_lookahead(const tune_problem &problem)
{
    return runs_path_controller(problem.given.path);
}

namespace {

// Compares only the fields the search turns; the look-ahead is left out because each job
// overwrites it. The comparison is on the stored values: a block with 0 and one that spells out
// the library's default count as different, and both are replayed.
bool same_path(const eis_path_setup &a, const eis_path_setup &b)
{
    return a.recentre_frames == b.recentre_frames && a.margin_px == b.margin_px && a.roll_share == b.roll_share;
}

// The set-ups' figures at every look-ahead: set-up s of `sets` at step k is
// job (k x sets + s) x traces + trace.
std::vector<shake::output_shake> replay_at_every_lookahead(const tune_problem &problem, const std::vector<knobs> &sets,
                                                           int workers)
{
    const std::vector<int> &steps = lookahead_steps();
    const size_t traces = problem.traces.size();
    std::vector<shake::output_shake> shakes(steps.size() * sets.size() * traces);
    std::string failure;
    // Jobs run in forked processes, so a job hands its figures back by value and only the second
    // callback writes to shakes.
    run_forked(
        shakes.size(), workers,
        [&](size_t job) {
            // With 2 sets and 3 traces, job 10 gives set 3: 3 % 2 picks the second set, 3 / 2 the
            // step at index 1 (look-ahead 1), and 10 % 3 trace 1.
            const size_t set = job / traces;
            knobs k = sets[set % sets.size()];
            k.path.lookahead_frames = static_cast<uint32_t>(steps[set / sets.size()]);
            job_result r;
            r.shake = evaluate_here(problem, k, job % traces);
            r.ok = true;
            return r;
        },
        [&](size_t job, const job_result &r) {
            if (r.ok)
                shakes[job] = r.shake;
            else if (failure.empty())
                failure = r.message;
        });
    // A failed job leaves its slot at the initial values, which would pull the means down unseen,
    // so one failure discards the whole sweep. The first message is the one reported.
    if (!failure.empty())
        throw tool_error("the look-ahead sweep failed: " + failure);
    return shakes;
}

// Reads `traces` consecutive entries from per_trace on. Each trace weighs the same whatever its
// length, while the fallback frames are a plain sum.
lookahead_figures means(const shake::output_shake *per_trace, size_t traces)
{
    lookahead_figures f;
    const double n = static_cast<double>(traces);
    for (size_t t = 0; t < traces; ++t) {
        f.motion_px += per_trace[t].motion_mean_px / n;
        f.jitter_px += per_trace[t].jitter_mean_px / n;
        f.wobble_px += per_trace[t].wobble_mean_px / n;
        f.fallback_frames += per_trace[t].fallback_frames;
    }
    return f;
}

} // namespace

lookahead_sweep sweep_lookahead(const tune_problem &problem, const knobs &k, int workers)
{
    // Only the path block is swapped: crop and other knobs stay the tuned ones, so a difference
    // between the two columns comes from the path parameters alone.
    knobs given = k;
    given.path = problem.given.path;
    std::vector<knobs> sets = {k};
    if (!same_path(k.path, given.path))
        sets.push_back(given);
    const std::vector<shake::output_shake> shakes = replay_at_every_lookahead(problem, sets, workers);

    lookahead_sweep sweep;
    sweep.crop_width = k.crop_width;
    sweep.crop_height = k.crop_height;
    sweep.tuned = k.path;
    sweep.given = given.path;
    const size_t traces = problem.traces.size();
    const std::vector<int> &steps = lookahead_steps();
    for (size_t s = 0; s < steps.size(); ++s) {
        lookahead_point p;
        p.lookahead = steps[s];
        // With 2 sets and 3 traces, step 2 starts at 12: entries 12 to 14 are the tuned set-up, 15
        // to 17 the given one. With a single set the tuned figures serve for both.
        const size_t first = s * sets.size() * traces;
        p.tuned = means(&shakes[first], traces);
        p.given = sets.size() > 1 ? means(&shakes[first + traces], traces) : p.tuned;
        sweep.points.push_back(p);
    }
    const double n = static_cast<double>(traces);
    // The floor depends on the crop and the clips, not on the look-ahead, so it is worked out once
    // and repeated in each row.
    for (const shake::motion_floor &m : floor_model(problem).per_trace(k.crop_width, k.crop_height)) {
        sweep.floor_px += m.floor_px / n;
        sweep.true_reach_px += m.true_reach_px / n;
    }
    return sweep;
}

void print_lookahead(std::ostream &out, const lookahead_sweep &sweep)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "\npath controller against its look-ahead (the tuned set-up, crop %dx%d; means over the "
                  "traces, input px)\n",
                  sweep.crop_width, sweep.crop_height);
    out << text;
    out << "tuned: " << describe_path(sweep.tuned) << "; given: " << describe_path(sweep.given)
        << " (the look-ahead as each row says)\n";
    // The column widths here must match those of the row format below, or the headings drift off
    // their figures.
    std::snprintf(text, sizeof text, "%-9s %9s %9s %9s %9s %9s %11s %13s %13s %13s %13s\n", "k", "motion", "jitter",
                  "wobble", "defaults", "floor", "true reach", "given motion", "given jitter", "given wobble",
                  "given default");
    out << text;
    for (const lookahead_point &p : sweep.points) {
        std::snprintf(text, sizeof text, "%-9d %9.3f %9.3f %9.3f %9d %9.3f %11.3f %13.3f %13.3f %13.3f %13d\n",
                      p.lookahead, p.tuned.motion_px, p.tuned.jitter_px, p.tuned.wobble_px, p.tuned.fallback_frames,
                      sweep.floor_px, sweep.true_reach_px, p.given.motion_px, p.given.jitter_px, p.given.wobble_px,
                      p.given.fallback_frames);
        out << text;
    }
}

// Numbers go out in the stream's default format, six significant digits, not the table's three
// decimals. The field order must follow the heading line.
std::string lookahead_csv(const lookahead_sweep &sweep)
{
    std::ostringstream f;
    f << "lookahead,motion_px,jitter_px,wobble_px,fallback_frames,floor_px,true_reach_px,"
         "given_motion_px,given_jitter_px,given_wobble_px,given_fallback_frames\n";
    for (const lookahead_point &p : sweep.points)
        f << p.lookahead << ',' << p.tuned.motion_px << ',' << p.tuned.jitter_px << ',' << p.tuned.wobble_px << ','
          << p.tuned.fallback_frames << ',' << sweep.floor_px << ',' << sweep.true_reach_px << ','
          << p.given.motion_px << ',' << p.given.jitter_px << ',' << p.given.wobble_px << ','
          << p.given.fallback_frames << '\n';
    return f.str();
}

} // namespace tune
