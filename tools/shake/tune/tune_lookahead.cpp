#include "tune_lookahead.h"

#include <cstdio>
#include <sstream>

#include "tool_error.h"
#include "tune_floor.h"

namespace tune {

const std::vector<int> &lookahead_steps()
{
    static const std::vector<int> steps = {0, 1, 2, 4, 8, 15};
    return steps;
}

bool sweeps_lookahead(const tune_problem &problem)
{
    return problem.given.path.size != 0 && problem.given.path.mode == EIS_PATH_CONTROLLER;
}

lookahead_sweep sweep_lookahead(const tune_problem &problem, const knobs &k, int workers)
{
    const std::vector<int> &steps = lookahead_steps();
    const size_t traces = problem.traces.size();
    std::vector<shake::output_shake> shakes(steps.size() * traces);
    std::string failure;
    run_forked(
        shakes.size(), workers,
        [&](size_t job) {
            eis_path_setup path = problem.given.path;
            path.lookahead_frames = static_cast<uint32_t>(steps[job / traces]);
            job_result r;
            r.shake = evaluate_here(problem, k, job % traces, &path);
            r.ok = true;
            return r;
        },
        [&](size_t job, const job_result &r) {
            if (r.ok)
                shakes[job] = r.shake;
            else if (failure.empty())
                failure = r.message;
        });
    if (!failure.empty())
        throw tool_error("the look-ahead sweep failed: " + failure);

    lookahead_sweep sweep;
    sweep.crop_width = k.crop_width;
    sweep.crop_height = k.crop_height;
    const double n = static_cast<double>(traces);
    for (size_t s = 0; s < steps.size(); ++s) {
        lookahead_point p;
        p.lookahead = steps[s];
        for (size_t t = 0; t < traces; ++t) {
            const shake::output_shake &o = shakes[s * traces + t];
            p.motion_px += o.motion_mean_px / n;
            p.jitter_px += o.jitter_mean_px / n;
            p.wobble_px += o.wobble_mean_px / n;
            p.fallback_frames += o.fallback_frames;
        }
        sweep.points.push_back(p);
    }
    for (const shake::motion_floor &m : floor_model(problem).per_trace(k.crop_width, k.crop_height)) {
        sweep.floor_px += m.floor_px / n;
        sweep.true_reach_px += m.true_reach_px / n;
    }
    return sweep;
}

void print_lookahead(std::ostream &out, const lookahead_sweep &sweep)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "\npath controller against its look-ahead (the tuned set-up, crop %dx%d; means over the "
                  "traces, input px)\n",
                  sweep.crop_width, sweep.crop_height);
    out << text;
    std::snprintf(text, sizeof text, "%-9s %9s %9s %9s %9s %9s %11s\n", "k", "motion", "jitter", "wobble",
                  "defaults", "floor", "true reach");
    out << text;
    for (const lookahead_point &p : sweep.points) {
        std::snprintf(text, sizeof text, "%-9d %9.3f %9.3f %9.3f %9d %9.3f %11.3f\n", p.lookahead, p.motion_px,
                      p.jitter_px, p.wobble_px, p.fallback_frames, sweep.floor_px, sweep.true_reach_px);
        out << text;
    }
}

std::string lookahead_csv(const lookahead_sweep &sweep)
{
    std::ostringstream f;
    f << "lookahead,motion_px,jitter_px,wobble_px,fallback_frames,floor_px,true_reach_px\n";
    for (const lookahead_point &p : sweep.points)
        f << p.lookahead << ',' << p.motion_px << ',' << p.jitter_px << ',' << p.wobble_px << ','
          << p.fallback_frames << ',' << sweep.floor_px << ',' << sweep.true_reach_px << '\n';
    return f.str();
}

} // namespace tune
