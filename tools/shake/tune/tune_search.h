// The search over the knobs: a coarse log-spaced grid of filter scales at a
// few crops, then a pattern search from the best point of each crop over
// every knob, all evaluated in parallel processes.
//
// Score of a candidate on a trace: jitter + deviation_weight x deviation +
// motion_weight x residual motion (means over frames, equivalent input
// pixels; output_path.h). Over several traces, the mean of their scores. A
// candidate is feasible when at most max_fallback of all frames get the
// default window and it makes none of the limited figures (wobble, residual
// motion mean and p95, each a mean over the traces) worse than the base
// set-up by more than the option's share.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tune_eval.h"

namespace tune {

struct search_options {
    double min_crop = 0.8;
    double max_crop = 0.95;
    int crop_levels = 4;
    // The coarse grid of each filter scale, log2: 16 to 65535 in factors of 4.
    std::vector<double> grid_log2 = {4, 6, 8, 10, 12, 14, 15.99998};
    double max_fallback = 0.0;
    // A candidate's wobble (mean over the traces) may exceed the base
    // set-up's by at most this share: tuning trades no wobble for steadiness.
    double max_wobble_increase = 0.0;
    // The same for the residual motion's mean and p95: never worse than the base.
    double max_motion_increase = 0.0;
    double max_motion_p95_increase = 0.0;
    double deviation_weight = 0.25;
    double motion_weight = 1.0;
    double crop_tolerance = 0.05; // the largest crop within this share of the best score wins
    int workers = 8;
    int budget = 4000; // candidate evaluations at most (each over every trace)
    bool smoothing = true;
    bool flags = true;
    bool policy = false; // also tune the margin policy (a second result)
    bool progress = true;
};

struct evaluation {
    knobs k;
    std::vector<shake::output_shake> per_trace;
    double score = 0;
    double fallback_share = 0;
    double fallback_excess = 0; // beyond max_fallback
    double wobble_px = 0; // mean over the traces
    double motion_px = 0, motion_p95_px = 0; // means over the traces
    double limit_excess = 0; // the limited figures' shares beyond their limits, summed
    bool feasible = false;
    std::string stage; // base, grid, refine, policy, sensitivity
};

// Better: feasible before infeasible; among feasible the lower score; among
// infeasible the lower fallback excess, then the lower limit excess, then
// the lower score.
bool better(const evaluation &a, const evaluation &b);

// A figure that no candidate may make worse than the base set-up by more
// than `share` of the base's value.
struct figure_limit {
    const char *figure; // as the messages name it
    const char *option;
    double (*of)(const evaluation &);
    double share;
    double limit_px; // the base's value times (1 + share)
};

// The limits of the options, against the base set-up's evaluation.
std::vector<figure_limit> figure_limits(const search_options &options, const evaluation &base);

// The score line and the constraints line of the report.
std::string score_text(const search_options &options);
std::string constraints_text(const search_options &options, const std::vector<figure_limit> &limits);

class evaluator {
  public:
    evaluator(const tune_problem &problem, const search_options &options);

    // Evaluates the candidates not yet known (every trace each, in parallel)
    // and returns all of them in order. Throws tool_error when an
    // evaluation fails.
    std::vector<const evaluation *> run(const std::vector<knobs> &batch, const std::string &stage);

    const std::deque<evaluation> &all() const { return all_; }
    int evaluated() const { return static_cast<int>(all_.size()); }
    double seconds() const;
    // Ends the progress line.
    void finish_progress();
    // From now on a candidate is feasible only within these limits.
    void set_limits(std::vector<figure_limit> limits) { limits_ = std::move(limits); }
    const std::vector<figure_limit> &limits() const { return limits_; }

  private:
    void show_progress(int done, int total, bool force);

    const tune_problem &problem_;
    search_options options_;
    std::deque<evaluation> all_; // stable addresses: results point into it
    std::map<std::string, size_t> known_;
    double start_s_ = 0;
    double last_line_s_ = -1e9;
    std::string stage_;
    std::vector<figure_limit> limits_; // none until the base is known
    int done_before_ = 0; // trace evaluations of the earlier batches
    bool tty_ = false;
    const evaluation *best_ = nullptr;
};

struct search_result {
    const evaluation *base = nullptr;
    const evaluation *best = nullptr;   // the tuned set-up
    const evaluation *policy = nullptr; // the tuned set-up with the margin policy (options.policy)
    // No fixed set-up met the constraints and the policy did: best is the
    // policy's set-up too (the fixed one that came closest is fixed_closest).
    bool only_policy_meets = false;
    const evaluation *fixed_closest = nullptr;
    std::vector<const evaluation *> best_per_crop; // the trade-off curve
    std::vector<double> held_out_score;            // per trace (several traces)
    double held_out_mean = 0;
};

// Throws tool_error: no crop in the bounds, a base set-up the library
// rejects, or no candidate that meets the constraints (naming the one that
// binds and the best value reached).
search_result search(evaluator &eval, const tune_problem &problem, const search_options &options);

// Scores of the best knobs with one knob varied at a time, for the plot:
// (knob name, value, score).
struct sensitivity_point {
    std::string knob;
    double value;
    double score;
    bool feasible;
};
std::vector<sensitivity_point> sensitivity(evaluator &eval, const evaluation &best, const search_options &options);

} // namespace tune
