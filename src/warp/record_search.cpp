#include "warp/record_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "shared/float_lanes.h"
#include "shared/tolerance.h"
#include "warp/lens_model.h"

namespace {

// The plain search starts from this distance: a point whose every record
// lies farther keeps its previous row.
constexpr double no_record_distance = 20000.0;

// Relative rounding of one source row evaluation, far above what its dozen
// single-precision steps can lose (a few ulps of the largest magnitude).
constexpr double evaluation_rounding = 1.0 / 16384.0;

// Record i's distance from a source row y: |y - row|, except that a row
// less than the tolerance above counts negative (as the plain search has
// always taken it).
double record_distance(float y, double row_y)
{
    double d = y - row_y;
    return d > compare_tolerance ? d : -d;
}

float evaluate(const record_search_frame &frame, int32_t i, float xs, float ys)
{
    return candidate_row(*frame.lens, frame.records[i], frame.terms[i], frame.skip_lens, frame.f, xs, ys);
}

// Largest magnitudes over the frame's records.
struct record_extent {
    double ftp = 0.0, tpf = 0.0, cos = 0.0, sin = 0.0, yaw_tan = 0.0;
};

record_extent extent_of(const record_search_frame &frame)
{
    record_extent e;
    for (int32_t i = 0; i < frame.count; ++i) {
        const rotation_record &rec = frame.records[i];
        e.ftp = std::max(e.ftp, std::fabs(static_cast<double>(frame.terms[i].ftp)));
        e.tpf = std::max(e.tpf, std::fabs(static_cast<double>(frame.terms[i].tpf)));
        e.cos = std::max(e.cos, std::fabs(rec.rotate_cos));
        e.sin = std::max(e.sin, std::fabs(rec.rotate_sin));
        e.yaw_tan = std::max(e.yaw_tan, std::fabs(rec.yaw_tan));
    }
    return e;
}

// How far a source row can move per unit change of each record value, over
// every point and every value between the frame's records (mean value
// bounds of the exact formulas of candidate_row).
struct row_sensitivity {
    double ftp, tpf, cos, sin, yaw_tan;
    double magnitude; // largest intermediate value of an evaluation
};

// False when the formulas come near a pole (pitch or yaw near a quarter
// turn seen from the picture's edge) or the lens cannot be bounded.
bool sensitivity_of(const record_search_frame &frame, const record_extent &e, double max_x, double max_y,
                    row_sensitivity &s)
{
    const double df = frame.f;
    // 1 - ys tpf, the pitch formula's denominator, and the bound of its row.
    const double pitch_den = 1.0 - max_y * e.tpf;
    if (!(pitch_den >= 0.5))
        return false;
    const double max_yp = (max_y + e.ftp) / pitch_den;
    const double d_ftp = 1.0 / pitch_den;
    const double d_tpf = max_y * max_yp / pitch_den;
    const double rotation_gain = e.cos + e.sin; // |(cos, sin) turn of v| <= (|cos| + |sin|) |v|
    const double max_radius = frame.skip_lens ? max_x + max_yp : rotation_gain * (max_x + max_yp);
    const double lens = lens_expansion_bound(*frame.lens, frame.f, max_radius);
    if (!(lens >= 0.0))
        return false;
    if (frame.skip_lens) {
        // Row: cos * lens(xs, yp)_y - sin * xu, with the yaw taken out in
        // xu = (xs - ty f) / (1 + ty xs / f).
        const double yaw_den = 1.0 - e.yaw_tan * max_x / df;
        if (!(yaw_den >= 0.5))
            return false;
        const double max_yd = lens * (max_x + max_yp);
        const double max_xu = (max_x + e.yaw_tan * df) / yaw_den;
        s = {e.cos * lens * d_ftp, e.cos * lens * d_tpf, max_yd, max_xu,
             e.sin * (df + max_x * max_x / df) / (yaw_den * yaw_den), 0.0};
        s.magnitude = (1.0 + lens) * (df + max_x + max_yp + max_xu);
    } else {
        // Row: lens(turned (xs, yp))_y. The turn moves by at most
        // (|cos| + |sin|) |d yp| + (|yp| + |xs|) (|d cos| + |d sin|).
        const double turn = max_yp + max_x;
        s = {lens * rotation_gain * d_ftp, lens * rotation_gain * d_tpf, lens * turn, lens * turn, 0.0, 0.0};
        s.magnitude = (1.0 + lens) * (df + max_x + max_yp);
    }
    return std::isfinite(s.ftp) && std::isfinite(s.tpf) && std::isfinite(s.cos) && std::isfinite(s.sin) &&
           std::isfinite(s.yaw_tan) && std::isfinite(s.magnitude);
}

// Bound of the source row's move from record i to record i + 1.
double step_reach(const record_search_frame &frame, const row_sensitivity &s, int32_t i)
{
    const rotation_record &a = frame.records[i];
    const rotation_record &b = frame.records[i + 1];
    const pitch_terms &pa = frame.terms[i];
    const pitch_terms &pb = frame.terms[i + 1];
    return s.ftp * std::fabs(static_cast<double>(pb.ftp) - pa.ftp) +
           s.tpf * std::fabs(static_cast<double>(pb.tpf) - pa.tpf) + s.cos * std::fabs(b.rotate_cos - a.rotate_cos) +
           s.sin * std::fabs(b.rotate_sin - a.rotate_sin) + s.yaw_tan * std::fabs(b.yaw_tan - a.yaw_tan);
}

// The record whose row lies nearest to y, walking from `start` while a
// neighbour's row lies nearer. The walk starts at a record whose source row
// y is (the reference), so it is a step or two at most where the rows rise
// evenly; rows set otherwise (tests) may end it at a record that is only
// nearer than its neighbours, which the search allows: any reference gives
// the same choice.
int32_t nearest_row_record(const record_search_frame &frame, double y, int32_t start)
{
    const int32_t last = frame.count - 1;
    int32_t i = start;
    auto gap = [&](int32_t j) { return std::fabs(y - frame.records[j].row_y); };
    while (i < last && gap(i + 1) < gap(i))
        ++i;
    while (i > 0 && gap(i - 1) < gap(i))
        --i;
    return i;
}

// Records evaluated at this point, in the order evaluated.
struct evaluated_rows {
    int32_t index[EIS_MAX_SAMPLES];
    float row[EIS_MAX_SAMPLES];
    int32_t size = 0;

    const float *find(int32_t i) const
    {
        for (int32_t k = 0; k < size; ++k)
            if (index[k] == i)
                return &row[k];
        return nullptr;
    }
};

// Indices that may win, ascending.
struct candidate_list {
    int32_t index[EIS_MAX_SAMPLES];
    int32_t size = 0;
};

// Record i can win only if its row lies within the reference's distance,
// the reach between the two and the slack of the reference's source row.
bool may_win(const record_search_frame &frame, int32_t i, int32_t ref, double ref_row, double ref_distance)
{
    const double gap = std::fabs(ref_row - frame.records[i].row_y);
    return gap <= ref_distance + std::fabs(frame.reach[i] - frame.reach[ref]) + frame.slack;
}

void collect_candidates(const record_search_frame &frame, int32_t ref, double ref_row, double ref_distance,
                        candidate_list &out)
{
    const int32_t n = frame.count;
    if (!frame.contiguous) {
        for (int32_t i = 0; i < n; ++i)
            if (i == ref || may_win(frame, i, ref, ref_row, ref_distance))
                out.index[out.size++] = i;
        return;
    }
    // Beyond the reference's source row, each record's row moves away by at
    // least the reach it gains: the first record there that cannot win ends
    // the search in that direction.
    int32_t low = ref;
    for (int32_t i = ref - 1; i >= 0; --i) {
        if (may_win(frame, i, ref, ref_row, ref_distance))
            low = i;
        else if (frame.records[i].row_y <= ref_row)
            break;
    }
    int32_t high = ref;
    for (int32_t i = ref + 1; i < n; ++i) {
        if (may_win(frame, i, ref, ref_row, ref_distance))
            high = i;
        else if (frame.records[i].row_y >= ref_row)
            break;
    }
    for (int32_t i = low; i <= high; ++i)
        if (i == ref || may_win(frame, i, ref, ref_row, ref_distance))
            out.index[out.size++] = i;
}

} // namespace

void prepare_record_search(record_search_frame &frame, const warp_inputs &in, double max_x, double max_y)
{
    frame.lens = &in.lens;
    frame.records = in.rotation.records;
    frame.count = std::min<int32_t>(std::max<int32_t>(in.rotation.count, 0), EIS_MAX_SAMPLES);
    frame.skip_lens = (in.frame.tuning.filter_flags & EIS_FILTER_SKIP_OUTPUT_LENS_MAP) != 0;
    frame.first_record_only = in.timing.sensor_type == 1;
    frame.f = in.frame.focal_length_px;
    for (int32_t i = 0; i < frame.count; ++i)
        frame.terms[i] = pitch_terms_of(frame.records[i], frame.f);

    frame.prunable = false;
    frame.contiguous = false;
    if (frame.count < 2 || frame.first_record_only || !(frame.f > 0.0f) || !std::isfinite(max_x) ||
        !std::isfinite(max_y))
        return;
    row_sensitivity s{};
    if (!sensitivity_of(frame, extent_of(frame), max_x, max_y, s))
        return;
    const int32_t n = frame.count;
    frame.reach[0] = 0.0;
    bool contiguous = true;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const double step = step_reach(frame, s, i);
        frame.reach[i + 1] = frame.reach[i] + step;
        if (!(frame.records[i + 1].row_y - frame.records[i].row_y >= step))
            contiguous = false;
    }
    const double total_reach = frame.reach[n - 1];
    // Two evaluations' rounding; the tolerance over a chain of later records
    // each winning within it; the rounding of the bounds' own sums.
    frame.slack = 2.0 * (s.magnitude * evaluation_rounding + 1e-3) + (n + 2) * compare_tolerance + 1e-6 +
                  1e-9 * total_reach;
    if (!std::isfinite(total_reach) || !std::isfinite(frame.slack))
        return;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(frame.records[i].row_y))
            return;
    frame.contiguous = contiguous;
    frame.prunable = true;
}

void plain_record_search(const record_search_frame &frame, float xs, float ys, double previous_row,
                         record_choice &choice)
{
    double best = no_record_distance;
    choice.chosen = 0;
    choice.row = previous_row;
    for (int32_t i = 0; i < frame.count; ++i) {
        float y_i = evaluate(frame, i, xs, ys);
        if (frame.first_record_only) {
            choice.row = y_i;
            choice.terms = frame.terms[i];
            break;
        }
        double distance = record_distance(y_i, frame.records[i].row_y);
        // Not above: a later record wins a tie within the tolerance.
        if (!exceeds(distance, best)) {
            best = distance;
            choice.chosen = i;
            choice.row = y_i;
            choice.terms = frame.terms[i];
        }
    }
}

// Why the pruning is exact. After the plain search meets the record with
// the least distance m, its best is m; from then on a record wins only
// within the tolerance of the best, so the best stays below m + n tol and
// records farther than that never win. What came before that record is
// overwritten by it. The result is therefore the plain search's rule run
// from the first record at distance m over the later records within
// m + n tol, and the candidates hold all of those: a record's distance is at
// least its row's gap to the reference's source row less the reach and the
// rounding between the two, and m is at most the reference's distance.
namespace {

// The pruned search from the rows evaluated so far (none, or the guess's).
void search_from(const record_search_frame &frame, float xs, float ys, double previous_row, int32_t guess,
                 evaluated_rows &done, record_choice &choice)
{
    const int32_t n = frame.count;
    auto row_of = [&](int32_t i) {
        if (const float *known = done.find(i))
            return *known;
        float y = evaluate(frame, i, xs, ys);
        done.index[done.size] = i;
        done.row[done.size++] = y;
        return y;
    };

    // The reference: the guess, moved to the record whose row lies nearest
    // its source row while that brings the distance down.
    int32_t ref = guess < 0 ? 0 : guess >= n ? n - 1 : guess;
    float ref_row = row_of(ref);
    double ref_distance = record_distance(ref_row, frame.records[ref].row_y);
    for (int step = 0; step < 3 && std::isfinite(ref_row); ++step) {
        int32_t next = nearest_row_record(frame, ref_row, ref);
        if (next == ref)
            break;
        float next_row = row_of(next);
        double next_distance = record_distance(next_row, frame.records[next].row_y);
        if (!(next_distance < ref_distance))
            break;
        ref = next;
        ref_row = next_row;
        ref_distance = next_distance;
    }
    if (!std::isfinite(ref_row) || !(ref_distance <= no_record_distance)) {
        plain_record_search(frame, xs, ys, previous_row, choice);
        return;
    }

    candidate_list candidates;
    collect_candidates(frame, ref, ref_row, ref_distance, candidates);
    if (candidates.size <= 1) {
        // Nearly always: no other record's row comes near the source row
        // (the reference is always a candidate).
        choice.chosen = ref;
        choice.row = ref_row;
        choice.terms = frame.terms[ref];
        return;
    }
    float rows[EIS_MAX_SAMPLES];
    double distances[EIS_MAX_SAMPLES];
    int32_t least = 0;
    for (int32_t k = 0; k < candidates.size; ++k) {
        rows[k] = row_of(candidates.index[k]);
        distances[k] = record_distance(rows[k], frame.records[candidates.index[k]].row_y);
        if (!std::isfinite(distances[k])) {
            plain_record_search(frame, xs, ys, previous_row, choice);
            return;
        }
        if (distances[k] < distances[least])
            least = k;
    }
    double best = distances[least];
    int32_t won = least;
    for (int32_t k = least + 1; k < candidates.size; ++k)
        if (!exceeds(distances[k], best)) {
            best = distances[k];
            won = k;
        }
    choice.chosen = candidates.index[won];
    choice.row = rows[won];
    choice.terms = frame.terms[choice.chosen];
}

} // namespace

// From any reference, the candidates hold every record that can win (see
// above): when the record's own row leaves it the only candidate, it is the
// plain search's choice, whichever reference search_from would walk to. It is
// the only candidate when neither neighbour may win and each lies on its own
// side of the row, which ends both of collect_candidates' walks at once.
int32_t points_settled_on(const record_search_frame &frame, int32_t record, const float *rows, int32_t from,
                          int32_t end)
{
    if (!frame.prunable || !frame.contiguous || record < 0 || record >= frame.count)
        return from;
    // may_win of the two neighbours, with what does not change from point to
    // point taken out of the loop (the sums in the same order). A missing
    // neighbour gets a row no finite source row comes near.
    const rotation_record *rec = frame.records;
    const int32_t last = frame.count - 1;
    const double row = rec[record].row_y;
    const double slack = frame.slack;
    const double below = record > 0 ? rec[record - 1].row_y : -HUGE_VAL;
    const double above = record < last ? rec[record + 1].row_y : HUGE_VAL;
    const double below_reach = record > 0 ? std::fabs(frame.reach[record - 1] - frame.reach[record]) : 0.0;
    const double above_reach = record < last ? std::fabs(frame.reach[record + 1] - frame.reach[record]) : 0.0;
    // Per lane: record_distance, then the scalar test's comparisons, each
    // negated where the test breaks on it (a finite y is one no larger than
    // DBL_MAX in magnitude).
    auto settled = [&](lanes_f two) {
        const lanes_d y = widen(two);
        const lanes_d d = y - row;
        const lanes_d distance = d > compare_tolerance ? d : -d;
        const lanes_mask_d near = (lanes_detail::magnitude(y) <= DBL_MAX) & (distance <= no_record_distance);
        const lanes_mask_d clear_below =
            ~(lanes_detail::magnitude(y - below) <= distance + below_reach + slack) & (below <= y);
        const lanes_mask_d clear_above =
            ~(lanes_detail::magnitude(y - above) <= distance + above_reach + slack) & (above >= y);
        return near & clear_below & clear_above;
    };
    // Two points at a time; the first that is not settled ends it.
    int32_t c = from;
    for (; c + 1 < end; c += 2) {
        lanes_f two;
        std::memcpy(&two, rows + c, sizeof two);
        const lanes_mask_d ok = settled(two);
        if (!all_lanes(ok))
            return ok[0] ? c + 1 : c;
    }
    if (c < end && settled(lanes_f{rows[c], rows[c]})[0])
        ++c;
    return c;
}

void pruned_record_search(const record_search_frame &frame, float xs, float ys, double previous_row,
                          int32_t guess, record_choice &choice)
{
    if (!frame.prunable) {
        plain_record_search(frame, xs, ys, previous_row, choice);
        return;
    }
    evaluated_rows done;
    search_from(frame, xs, ys, previous_row, guess, done, choice);
}

void pruned_record_search_from_row(const record_search_frame &frame, float xs, float ys, double previous_row,
                                   int32_t guess, float guess_row, record_choice &choice)
{
    if (!frame.prunable || guess < 0 || guess >= frame.count) {
        pruned_record_search(frame, xs, ys, previous_row, guess, choice);
        return;
    }
    evaluated_rows done;
    done.index[0] = guess;
    done.row[0] = guess_row;
    done.size = 1;
    search_from(frame, xs, ys, previous_row, guess, done, choice);
}

void pruned_record_search_from_rows(const record_search_frame &frame, float xs, float ys, double previous_row,
                                    int32_t guess, float guess_row, int32_t other, float other_row,
                                    record_choice &choice)
{
    if (!frame.prunable || guess < 0 || guess >= frame.count || other < 0 || other >= frame.count ||
        other == guess) {
        pruned_record_search_from_row(frame, xs, ys, previous_row, guess, guess_row, choice);
        return;
    }
    evaluated_rows done;
    done.index[0] = guess;
    done.row[0] = guess_row;
    done.index[1] = other;
    done.row[1] = other_row;
    done.size = 2;
    search_from(frame, xs, ys, previous_row, guess, done, choice);
}
