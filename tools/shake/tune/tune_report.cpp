/*
 * Turns a finished search into the text report and the CSV files. print_report sets the base, the
 * tuned and, if there is one, the policy set-up side by side as columns, then adds the limits, the
 * floor, the held-out scores, the ranking and the trade-off. write_report_files puts the same
 * evaluations out as rows under a shared header. Both work on pointers into the evaluator's
 * records, so the evaluator must outlive the search result, and the ranking recognises the chosen
 * set-ups by address.
 */
#include "tune_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "output_file.h"
#include "tool_error.h"
#include "tune_floor.h"

namespace tune {

namespace {

// Drops the folder and the last extension: "clips/walk.csv" becomes "walk". Traces of the same
// file name in different folders get the same label.
std::string trace_label(const tune_trace &t)
{
    return std::filesystem::path(t.name).stem().string();
}

// Mean over the traces of a per-trace figure.
template <typename F> double over_traces(const evaluation &e, F figure)
{
    // Traces count alike here, however many frames each has; an evaluation without traces gives 0
    // rather than a division by zero.
    double s = 0;
    for (const shake::output_shake &m : e.per_trace)
        s += figure(m);
    return e.per_trace.empty() ? 0.0 : s / static_cast<double>(e.per_trace.size());
}

std::string fixed(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Counts are pooled over the traces, so long clips weigh more, unlike in the means: 3 of 300 and 0
// of 100 frames read "3/400". It is the same pooling as behind fallback_share.
std::string fallback_text(const evaluation &e)
{
    int frames = 0, fallback = 0;
    for (const shake::output_shake &m : e.per_trace) {
        frames += m.frames;
        fallback += m.fallback_frames;
    }
    return std::to_string(fallback) + "/" + std::to_string(frames);
}

// Labels are padded to 34 characters and cells set right in 14. A longer label pushes its cells
// out of line, and text beyond 63 characters is cut.
void row(std::ostream &out, const std::string &label, const std::vector<std::string> &cells)
{
    char text[64];
    std::snprintf(text, sizeof text, "%-34s", label.c_str());
    out << text;
    for (const std::string &c : cells) {
        std::snprintf(text, sizeof text, "%14s", c.c_str());
        out << text;
    }
    out << '\n';
}

// Where the clips' swings stop fitting the window's travel: up to this crop
// only the lack of look-ahead keeps a stabiliser from holding them still,
// beyond it no set-up can.
std::string still_crop_text(const tune_problem &problem, const floor_model &floor)
{
    const crop_size *still = nullptr;
    // The bounds 0 and 1 take in crops outside the search's own range too. The vector must stay
    // alive as long as `still`, which points into it.
    const std::vector<crop_size> crops = crop_grid(problem.base, 0, 1);
    // The crops come smallest first, so the last one with a floor of 0 is the largest. The test
    // for exactly 0 asks for a mean without even a small remainder.
    for (const crop_size &c : crops)
        if (floor.mean_floor_px(c.width, c.height) == 0)
            still = &c;
    if (still == nullptr)
        return "floor above 0 at every crop: the clips' motion is more than any window's travel\n";
    char text[200];
    std::snprintf(text, sizeof text,
                  "floor 0 up to crop %.3f (%dx%d): a window that knew the clips could hold them still up to it\n",
                  still->ratio, still->width, still->height);
    return text;
}

// Each column is measured at its own crop, so base and tuned can show different floors for the
// same clips.
std::vector<std::string> floor_cells(const floor_model &floor, const std::vector<const evaluation *> &columns)
{
    std::vector<std::string> cells;
    for (const evaluation *e : columns)
        cells.push_back(fixed(floor.mean_floor_px(e->k.crop_width, e->k.crop_height), 3));
    return cells;
}

void print_ranking(std::ostream &out, const tune_problem &problem, const evaluator &eval, const search_result &result,
                   const search_options &options)
{
    // The search's candidates: the sensitivity sweep around the result
    // comes after the choice and is reported apart (sensitivity.csv).
    std::vector<const evaluation *> ranked;
    // An evaluation keeps the stage that first ran it, so a candidate the sensitivity sweep merely
    // meets again is still ranked.
    for (const evaluation &e : eval.all())
        if (e.stage != "sensitivity")
            ranked.push_back(&e);
    // Ties stay in the order of evaluation, so the base set-up, which runs first, is listed ahead
    // of a candidate that only equals it.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const evaluation *a, const evaluation *b) { return better(*a, *b); });
    for (size_t i = 0; i < std::min<size_t>(10, ranked.size()); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%3zu. %8.3f  %-8s ", i + 1, ranked[i]->score,
                      fallback_text(*ranked[i]).c_str());
        out << text << describe(ranked[i]->k, problem.base);
        // When only the policy meets the constraints, best and policy are the same evaluation, and
        // the first test wins: it is marked as written to --out.
        if (ranked[i] == result.best)
            out << "  (written to --out)";
        else if (ranked[i] == result.policy)
            out << "  (written to --policy-out)";
        out << "\n";
    }
    if (ranked.empty() || ranked.front() == result.best)
        return;
    const evaluation &first = *ranked.front();
    out << "note: the set-up written to --out is not the first listed: ";
    // The reasons are tried in order. A policy candidate in front explains itself, since the tuned
    // set-up normally has fixed filters. Next comes the larger crop: with a tolerance of 0.05, a
    // best score of 10 lets a larger crop through up to 10.5. The last branch covers the rest.
    if (first.k.policy.enabled && !result.best->k.policy.enabled)
        out << "the first runs the margin policy, which goes to --policy-out\n";
    else if (result.best->k.crop_width > first.k.crop_width)
        out << "it keeps more of the picture (crop " << fixed(crop_ratio(result.best->k, problem.base), 3)
            << " against " << fixed(crop_ratio(first.k, problem.base), 3) << ") at a score within --crop-tolerance ("
            << fixed(100.0 * options.crop_tolerance, 0) << " %) of the best\n";
    else
        out << "it is the search's choice among the candidates that meet the constraints\n";
}

} // namespace

void print_report(std::ostream &out, const tune_problem &problem, const evaluator &eval,
                  const search_result &result, const search_options &options)
{
    const floor_model floor(problem);
    // The two lists run in parallel, and the rows below are built from `columns`, so the policy
    // has to be added before the first row is printed.
    std::vector<const evaluation *> columns = {result.base, result.best};
    std::vector<std::string> names = {"base", "tuned"};
    if (result.policy != nullptr) {
        columns.push_back(result.policy);
        names.push_back("policy");
    }
    out << "eis-tune: " << eval.evaluated() << " candidates over " << problem.traces.size() << " trace"
        << (problem.traces.size() > 1 ? "s" : "") << " (";
    for (size_t t = 0; t < problem.traces.size(); ++t)
        out << (t ? ", " : "") << trace_label(problem.traces[t]) << " " << problem.traces[t].frames.replayed << " frames";
    char rate[96];
    // One evaluation is one candidate on one trace: 300 candidates over 2 traces in 60 s make 600
    // per minute. The lower bound on the time avoids a division by zero.
    std::snprintf(rate, sizeof rate, ") in %.0f s, %.0f evaluations per minute", eval.seconds(),
                  eval.evaluated() * problem.traces.size() * 60.0 / std::max(1e-9, eval.seconds()));
    out << rate << "\n\n";

    row(out, "output shake (exact, input px)", names);
    // Builds one row: f picks a figure from a trace's result, over_traces averages it, and each
    // column gives one cell.
    auto figure = [&](const std::string &label, auto f, int decimals) {
        std::vector<std::string> cells;
        for (const evaluation *e : columns)
            cells.push_back(fixed(over_traces(*e, f), decimals));
        row(out, label, cells);
    };
    using S = const shake::output_shake &;
    figure("residual motion mean, px", [](S m) { return m.motion_mean_px; }, 3);
    // The mean of the traces' own p95 values, not the p95 of all frames pooled.
    figure("residual motion p95, px", [](S m) { return m.motion_p95_px; }, 3);
    figure("residual motion mean, deg", [](S m) { return m.motion_mean_deg; }, 4);
    figure("residual motion p95, deg", [](S m) { return m.motion_p95_deg; }, 4);
    figure("jitter (smooth path out) mean, px", [](S m) { return m.jitter_mean_px; }, 3);
    figure("jitter p95, px", [](S m) { return m.jitter_p95_px; }, 3);
    figure("deviation from path mean, px", [](S m) { return m.deviation_mean_px; }, 3);
    figure("wobble mean, px", [](S m) { return m.wobble_mean_px; }, 3);
    figure("wobble p95, px", [](S m) { return m.wobble_p95_px; }, 3);
    {
        std::vector<std::string> crop, fallback, score;
        for (const evaluation *e : columns) {
            crop.push_back(fixed(crop_ratio(e->k, problem.base), 3));
            fallback.push_back(fallback_text(*e));
            score.push_back(fixed(e->score, 3));
        }
        row(out, "crop", crop);
        row(out, "floor at this crop, px", floor_cells(floor, columns));
        row(out, "default-window frames", fallback);
        row(out, "score", score);
    }
    // The limits are derived again from the base evaluation, so they agree with the ones the
    // search applied only if the same options are passed in.
    out << "\n" << constraints_text(options, figure_limits(options, *result.base)) << score_text(options);
    out << "floor: the least residual motion of any window of that crop inside the picture, knowing the whole "
           "clip (docs/tuning.md, \"The floor\")\n";
    out << still_crop_text(problem, floor);
    // The search fills held_out_score only with more than one trace, so this check also guards the
    // indexing below. A trace for which no candidate qualified holds NaN, which makes the mean NaN
    // as well.
    if (problem.traces.size() > 1) {
        out << "held out (leave one trace out): " << fixed(result.held_out_mean, 3) << " against "
            << fixed(result.best->score, 3) << " fitted;";
        for (size_t t = 0; t < problem.traces.size(); ++t)
            out << " " << trace_label(problem.traces[t]) << " " << fixed(result.held_out_score[t], 3);
        out << "\n";
    }
    // Starts at 1 to leave out the base, whose knobs are not what the search found.
    for (size_t c = 1; c < columns.size(); ++c)
        out << names[c] << ": " << describe(columns[c]->k, problem.base) << "\n";
    // fixed_closest is set only together with this flag, so it must not be read without it.
    if (result.only_policy_meets)
        out << "note: no set-up with fixed filters meets the constraints (the closest, " << fallback_text(*result.fixed_closest)
            << " default windows, wobble " << fixed(result.fixed_closest->wobble_px, 3) << " px: "
            << describe(result.fixed_closest->k, problem.base) << "); the tuned set-up is the policy's\n";

    out << "\nbest candidates\n";
    print_ranking(out, problem, eval, result, options);
    out << "\ntrade-off (best per crop)\n";
    // The search collects these before it tries the policy, so the policy's gain does not show in
    // this list.
    for (const evaluation *e : result.best_per_crop) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "  crop %.3f  score %8.3f  motion %8.3f px  floor %8.3f px  default windows %s\n",
                      crop_ratio(e->k, problem.base), e->score,
                      over_traces(*e, [](S m) { return m.motion_mean_px; }),
                      floor.mean_floor_px(e->k.crop_width, e->k.crop_height), fallback_text(*e).c_str());
        out << text;
    }
}

void write_report_files(const std::string &dir, const tune_problem &problem, const evaluator &eval,
                        const search_result &result, const std::vector<sensitivity_point> &sens)
{
    // The folder has to come first, as each file below is written into it.
    make_output_folder(dir, "the report folder");
    // Each file is made in memory and written whole (output_file.h).
    auto write = [&](const std::string &name, const std::ostringstream &f) { write_output_file(dir + "/" + name, f.str()); };
    using S = const shake::output_shake &;
    // The fields must follow `header` one for one. No line end is written, so that callers can
    // append more. With the policy off its parameters go out as 0, so unused values do not pass
    // for settings.
    auto columns = [](std::ostream &f, const evaluation &e, const eis_setup_info &setup) {
        f << e.k.scale[0] << ',' << e.k.scale[1] << ',' << e.k.scale[2] << ',' << e.k.smooth_window << ','
          << e.k.smooth_gain << ',' << e.k.smooth_steepness << ',' << e.k.vibration_detect << ','
          << e.k.adaptive_filter << ',' << crop_ratio(e.k, setup) << ',' << e.k.policy.enabled << ','
          << (e.k.policy.enabled ? e.k.policy.short_scale : 0) << ',' << (e.k.policy.enabled ? e.k.policy.start : 0)
          << ',' << (e.k.policy.enabled ? e.k.policy.full : 0) << ','
          << (e.k.policy.enabled ? e.k.policy.gain_step : 0) << ',' << (e.k.policy.enabled ? e.k.policy.lead : 0)
          << ',' << e.score << ',' << e.fallback_share << ','
          << over_traces(e, [](S m) { return m.motion_mean_px; }) << ','
          << over_traces(e, [](S m) { return m.jitter_mean_px; }) << ','
          << over_traces(e, [](S m) { return m.deviation_mean_px; }) << ','
          << over_traces(e, [](S m) { return m.wobble_mean_px; });
    };
    // With the path controller its parameters follow, as the block holds them (0: the library's default).
    const bool controller = runs_path_controller(problem.given.path);
    // Has to follow `columns` directly, because the header puts the path names last; tradeoff.csv
    // adds its floor after them. Whether the columns exist depends on the given path block, not on
    // the row, so each row has the same width.
    auto path_columns = [&](std::ostream &f, const evaluation &e) {
        if (controller)
            f << ',' << e.k.path.recentre_frames << ',' << e.k.path.margin_px << ',' << e.k.path.roll_share;
    };
    const std::string header = std::string("scale_yaw,scale_pitch,scale_rotate,smooth_window,smooth_gain,smooth_steepness,"
                         "vibration_detect,adaptive_filter,crop,policy,policy_short,policy_start,policy_full,policy_fade,policy_lead,"
                         "score,fallback_share,motion_mean_px,jitter_mean_px,deviation_mean_px,wobble_mean_px") +
                               (controller ? ",path_recentre_frames,path_margin_px,path_roll_share" : "");
    {
        std::ostringstream f;
        f << "stage," << header << '\n';
        // Unlike the ranking, this takes in the sensitivity sweep and the base; the stage column
        // tells them apart.
        for (const evaluation &e : eval.all()) {
            f << e.stage << ',';
            columns(f, e, problem.base);
            path_columns(f, e);
            f << '\n';
        }
        write("candidates.csv", f);
    }
    {
        // The floor beside each crop's best, and on its own at every crop
        // between them for the curve.
        const floor_model floor(problem);
        std::ostringstream f;
        f << header << ",floor_px\n";
        // The two start the wrong way round so that the first crop replaces both. Crops of 0.7,
        // 0.8 and 0.9 end as 0.7 and 0.9, the range of the floor curve.
        double lowest = 1, highest = 0;
        for (const evaluation *e : result.best_per_crop) {
            columns(f, *e, problem.base);
            path_columns(f, *e);
            f << ',' << floor.mean_floor_px(e->k.crop_width, e->k.crop_height) << '\n';
            lowest = std::min(lowest, crop_ratio(e->k, problem.base));
            highest = std::max(highest, crop_ratio(e->k, problem.base));
        }
        write("tradeoff.csv", f);
        // Only takes the text written to the stream and is then dropped; the curve's lasting
        // output is floor.csv.
        std::ostringstream table;
        report_floor_curve(table, dir + "/floor.csv", problem, floor, crop_grid(problem.base, lowest, highest));
    }
    {
        std::ostringstream f;
        f << "knob,value,score,feasible,best_score\n";
        // Each row repeats the chosen set-up's score, so the cost of moving that one knob can be
        // read from the row alone. A row with feasible 0 may score lower and still be no option.
        for (const sensitivity_point &p : sens)
            f << p.knob << ',' << p.value << ',' << p.score << ',' << p.feasible << ',' << result.best->score << '\n';
        write("sensitivity.csv", f);
    }
}

} // namespace tune
