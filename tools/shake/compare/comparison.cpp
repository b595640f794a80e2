/*
 * Turns the measured figures of several stabilisation methods into what a reader sees: a text
 * table, two kinds of CSV and notes on why a method beats the library. The rows named "input" and
 * "library" are the references, found by name, and the other rows are judged against them.
 * comparison_notes builds its sentences first and the caller hands them to print_table, which
 * prints them last. Numbers pass through num or shown, so that a NaN becomes an empty CSV field or
 * "n/a" in the table. No state is kept between calls.
 */
#include "comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "path_jitter.h"

namespace shake {

namespace {

// NaN stands for a figure that was not measured and gives an empty string, which the CSV writers
// put out as an empty field. The text is cut at 63 characters by snprintf.
std::string num(double v, int decimals)
{
    if (std::isnan(v))
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// For text meant for people, where an empty place in a column would be misread; the CSV writers
// call num directly instead.
std::string shown(double v, int decimals)
{
    const std::string s = num(v, decimals);
    return s.empty() ? "n/a" : s;
}

// Gives the first row of that name, or null. The pointer leads into the caller's vector, so it
// holds only as long as that vector is left unchanged.
const method_row *find(const std::vector<method_row> &rows, const std::string &name)
{
    for (const method_row &r : rows)
        if (r.measured.name == name)
            return &r;
    return nullptr;
}

std::string ranking(const std::vector<method_row> &rows, double clip_metrics::*key, const char *unit)
{
    std::vector<const method_row *> order;
    for (const method_row &r : rows)
        order.push_back(&r);
    // Stable, so methods with equal figures keep the order of the rows.
    std::stable_sort(order.begin(), order.end(), [&](const method_row *a, const method_row *b) {
        return a->measured.*key < b->measured.*key;
    });
    std::string s;
    for (const method_row *r : order)
        s += (s.empty() ? "" : " < ") + r->measured.name + " " + num(r->measured.*key, 3) + unit;
    return s;
}

// The least drop in the distortion figure (smallest over largest singular
// value of the fitted map) that a note names. A warp that bends the picture
// to follow the shake stretches it by several percent; a percent or so comes
// with any set-up that corrects a little more rotation or rolling shutter,
// and naming it would credit the win to distortion rather than correction.
constexpr double material_distortion = 0.05;

// Another set-up of the library wins by what its window corrects: the
// input's turning it leaves against the library's, from the geometry.
std::string other_setup_turning(const exact_motion &other, const exact_motion &library,
                                const exact_motion &input, const std::string &name)
{
    // This is the divisor of both percentages, and the caller only comes here once turning_known
    // has shown it to be above zero. With 0.2000 for the input, 0.0100 for the other set-up and
    // 0.0200 for the library, the text gives 5% and 10%.
    const double turning = input.rotation_mean_deg;
    // Strictly less turning left counts as correcting more; an equal figure reads "no more".
    const bool more = other.rotation_mean_deg < library.rotation_mean_deg;
    return "it is the library with another set-up: from the geometry " + name + " leaves " +
           num(other.rotation_mean_deg, 4) + " deg/frame (" + num(other.rotation_mean_px, 2) + " px, " +
           num(100.0 * other.rotation_mean_deg / turning, 0) + "%) of the input's " + num(turning, 4) +
           " deg/frame turning, the library " + num(library.rotation_mean_deg, 4) + " (" +
           num(library.rotation_mean_px, 2) + " px, " + num(100.0 * library.rotation_mean_deg / turning, 0) +
           "%): its set-up corrects " + (more ? "more" : "no more") + " of the turning";
}

} // namespace

// Gives one note for each method that beats the library on residual motion, wobble or both,
// followed by the reasons the figures support. Without a library row there is nothing to compare
// with and the list is empty.
std::vector<std::string> comparison_notes(const std::vector<method_row> &rows, const library_context &lib)
{
    std::vector<std::string> notes;
    const method_row *library = find(rows, "library");
    if (!library)
        return notes;
    const clip_metrics &l = library->measured;
    for (const method_row &r : rows) {
        const clip_metrics &p = r.measured;
        if (p.name == "input" || p.name == "library")
            continue;
        // Lower is better for both. A NaN on either side makes the comparison false, so a figure
        // that was not measured cannot count as a win.
        const bool steadier = p.motion_mean_px < l.motion_mean_px;
        const bool straighter = p.wobble_mean_px < l.wobble_mean_px;
        if (!steadier && !straighter)
            continue;
        std::string n = p.name + " beats the library on";
        if (steadier)
            n += " residual motion (" + num(p.motion_mean_px, 3) + " vs " + num(l.motion_mean_px, 3) + " px)";
        if (steadier && straighter)
            n += " and";
        if (straighter)
            n += " wobble (" + num(p.wobble_mean_px, 3) + " vs " + num(l.wobble_mean_px, 3) + " px)";
        n += ":";
        // Reasons are gathered first and joined at the end. Several can hold at once, and the
        // tests below are independent except where they are chained with else.
        std::vector<std::string> why;
        // A smaller ratio means more of the picture cut away. The 0.01 keeps near-equal crops from
        // being given as a reason: 0.880 against 0.900 is named, 0.895 against 0.900 is not.
        if (p.crop_ratio < l.crop_ratio - 0.01)
            why.push_back("it crops more (crop ratio " + num(p.crop_ratio, 3) + " vs " +
                          num(l.crop_ratio, 3) + ")");
        if (lib.frames_at_margin > 0)
            why.push_back("the library's window is at the input's edge in " +
                          std::to_string(lib.frames_at_margin) + " of " + std::to_string(lib.frames) +
                          " frames (crop margin used up)");
        // Adds up the frames of every state but "full" and lists them by name: 290 full, 6 of
        // state a and 4 of state b give 10 frames and the text "a 6, b 4".
        int not_full = 0;
        std::string kinds;
        for (const auto &st : lib.states)
            if (st.first != "full") {
                not_full += st.second;
                kinds += (kinds.empty() ? "" : ", ") + st.first + " " + std::to_string(st.second);
            }
        // Without a full warp the output does not follow the shake at all.
        if (not_full > 0)
            why.push_back("the library delivered no full warp in " + std::to_string(not_full) + " of " +
                          std::to_string(lib.frames) + " frames (" + kinds + ")");
        // Offered only for a win on motion: seeing later frames explains a smoother path, while
        // wobble within a frame pair is not put down to it.
        if (steadier && r.lookahead_frames > 0)
            why.push_back(
                "it smooths each frame with the " + std::to_string(r.lookahead_frames) +
                " frames after it (a second pass over the whole clip); the library sees no later frame");
        // The figure falls as the warp stretches more, so the lower value is the worse one.
        // Against a library at 0.960, a method at 0.900 is named and one at 0.930 is not.
        if (p.distortion < l.distortion - material_distortion)
            why.push_back("it distorts more (distortion " + num(p.distortion, 3) + " vs " +
                          num(l.distortion, 3) + ")");
        // The counterpart of the margin reason above: that one needs at least one frame at the
        // edge, this one needs none, so a note never carries both.
        if (steadier && lib.frames_at_margin == 0)
            why.push_back("the crop margin did not limit the library (its window moved at most " +
                          num(lib.travel.shift_x, 0) + " of " + num(lib.travel.margin_x, 0) +
                          " px across and " + num(lib.travel.shift_y, 0) + " of " +
                          num(lib.travel.margin_y, 0) + " px down)");
        // Shares of the input's turning need exact geometry for both reference rows and an input
        // that turns at all; the test above zero also guards the divisions below.
        const method_row *input = find(rows, "input");
        const bool turning_known =
            library->exact && input && input->exact && input->exact->rotation_mean_deg > 0;
        // The most telling reason available is taken: for another set-up of the library its
        // turning from the geometry, or failing that its settings as text. The library's own
        // remaining share is given only for the other methods, and only when they win on motion;
        // 0.0200 of 0.2000 deg/frame reads 10%.
        if (r.library_with_other_setup && turning_known && r.exact)
            why.push_back(other_setup_turning(*r.exact, *library->exact, *input->exact, p.name));
        else if (r.library_with_other_setup)
            why.push_back("it is the library with another set-up (" + r.settings + ")");
        else if (steadier && turning_known)
            why.push_back(
                "from the geometry the library leaves " + num(library->exact->rotation_mean_deg, 4) +
                " deg/frame (" + num(library->exact->rotation_mean_px, 2) + " px) of the input's " +
                num(input->exact->rotation_mean_deg, 4) + " deg/frame turning, " +
                num(100.0 * library->exact->rotation_mean_deg / input->exact->rotation_mean_deg, 0) +
                "%: what the set-up's smoothing lets through");
        // A steadier method already has one of the two margin reasons by now, so this line serves
        // methods that win on wobble alone.
        if (why.empty())
            why.push_back("no crop, margin or state difference measured; see the per-pair motion");
        for (size_t i = 0; i < why.size(); ++i)
            n += (i ? "; " : " ") + why[i];
        notes.push_back(n);
    }
    return notes;
}

namespace {

// Sums up the floor figures by crop, because rows at the same crop share one floor. Two rows a and
// b at 0.900 and one row c at 0.800 give two entries, ending in "(a, b)" and "(c)".
std::string floor_line(const std::vector<method_row> &rows)
{
    // One entry per crop that appears, naming the rows at it.
    std::vector<std::pair<const method_row *, std::string>> crops;
    for (const method_row &r : rows) {
        // A crop of zero or less marks a row without a floor; write_csv leaves its three floor
        // fields empty by the same test.
        if (r.floor_crop <= 0)
            continue;
        // Crops are compared with a tolerance, since they are floating-point values. The figures
        // printed for a group are those of its first row.
        auto same = std::find_if(crops.begin(), crops.end(),
                                 [&](const auto &c) { return std::fabs(c.first->floor_crop - r.floor_crop) < 1e-6; });
        if (same == crops.end())
            crops.push_back({&r, r.measured.name});
        else
            same->second += ", " + r.measured.name;
    }
    // Returns no text at all, not even a line end, so print_table can put the result out without a
    // test.
    if (crops.empty())
        return "";
    std::string line = "floor (the least residual motion of any window inside the picture, knowing the whole clip; "
                       "true reach: the same with the rolled window kept inside the picture), mean:";
    for (size_t i = 0; i < crops.size(); ++i)
        line += std::string(i ? ";" : "") + " at crop " + shown(crops[i].first->floor_crop, 3) + " " +
                shown(crops[i].first->floor_px, 3) + " px, true reach " + shown(crops[i].first->true_reach_px, 3) +
                " px (" + crops[i].second + ")";
    return line + "\n";
}

} // namespace

// Prints the table, then the CPU note, the exact figures, the floor, the smooth path figures, the
// rankings and last the notes. Lines after the table appear only where their data exist, apart
// from the smooth path line and the two rankings.
void print_table(std::ostream &out, const std::vector<method_row> &rows,
                 const std::vector<std::string> &notes)
{
    // One buffer serves every formatted line in turn, so each must be put out before the next is
    // formatted; snprintf cuts a line that would not fit.
    char line[512];
    // The header's widths have to match the row format below, where a pair of figures takes both
    // widths and the slash: 7 + 1 + 7 = 15 for motion, wobble and time, 8 + 1 + 8 = 17 for
    // rotation. Change them together.
    std::snprintf(line, sizeof line, "%-13s %15s %17s %15s %9s %6s %7s %15s\n", "method", "motion px",
                  "rotation deg", "wobble px", "stability", "crop", "distort", "ms/frame");
    out << line;
    std::snprintf(line, sizeof line, "%-13s %15s %17s %15s %9s %6s %7s %15s\n", "", "mean / p95",
                  "mean / p95", "mean / p95", "(share)", "", "", "CPU / wall");
    out << line;
    for (const method_row &r : rows) {
        const clip_metrics &m = r.measured;
        // A negative time marks one that was not taken and shows as a dash, apart from the "n/a"
        // of a NaN.
        const std::string cpu = r.cpu_ms_per_frame < 0 ? "-" : shown(r.cpu_ms_per_frame, 2);
        const std::string wall = r.wall_ms_per_frame < 0 ? "-" : shown(r.wall_ms_per_frame, 2);
        std::snprintf(line, sizeof line, "%-13s %7s/%-7s %8s/%-8s %7s/%-7s %9s %6s %7s %7s/%-7s\n",
                      m.name.c_str(), shown(m.motion_mean_px, 3).c_str(), shown(m.motion_p95_px, 3).c_str(),
                      shown(m.rotation_mean_deg, 4).c_str(), shown(m.rotation_p95_deg, 4).c_str(),
                      shown(m.wobble_mean_px, 3).c_str(), shown(m.wobble_p95_px, 3).c_str(),
                      shown(m.stable.score, 3).c_str(), shown(m.crop_ratio, 3).c_str(),
                      shown(m.distortion, 3).c_str(), cpu.c_str(), wall.c_str());
        out << line;
    }
    const std::string cpu_note = cpu_column_note(rows);
    if (!cpu_note.empty())
        out << cpu_note << "\n";
    for (const method_row &r : rows)
        if (r.exact) {
            const exact_motion &e = *r.exact;
            std::snprintf(
                line, sizeof line,
                "exact %-7s rotation %s/%s deg (%s/%s px), wobble %s/%s px (mean/p95, from the geometry)\n",
                r.measured.name.c_str(), shown(e.rotation_mean_deg, 4).c_str(),
                shown(e.rotation_p95_deg, 4).c_str(), shown(e.rotation_mean_px, 3).c_str(),
                shown(e.rotation_p95_px, 3).c_str(), shown(e.wobble_mean_px, 3).c_str(),
                shown(e.wobble_p95_px, 3).c_str());
            out << line;
        }
    out << floor_line(rows);
    out << "smooth path out (motion less the method's own path smoothed over " << shown(path_sigma_s, 1)
        << " s), mean/p95 px:";
    for (const method_row &r : rows)
        out << " " << r.measured.name << " " << shown(r.measured.jitter_mean_px, 3) << "/"
            << shown(r.measured.jitter_p95_px, 3);
    out << "\n";
    // The band is read from the first row and stated for the whole table, so the rows are expected
    // to share it; the test keeps front() off an empty vector.
    if (!rows.empty())
        out << "stability: share of the inter-frame motion's energy below "
            << shown(rows.front().measured.stable.band_hz, 2)
            << " Hz (a share, not an amount: not a ranking)\n";
    out << "by residual motion: " << ranking(rows, &clip_metrics::motion_mean_px, " px") << "\n";
    out << "by wobble:          " << ranking(rows, &clip_metrics::wobble_mean_px, " px") << "\n";
    for (const std::string &n : notes)
        out << "note: " << n << "\n";
}

// Explains why the CPU column does not compare like with like. The result is empty when neither
// the library nor a peer has a CPU time, and print_table then leaves the line out.
std::string cpu_column_note(const std::vector<method_row> &rows)
{
    const method_row *library = find(rows, "library");
    // A peer here is a method that is neither a reference nor the library under another set-up,
    // and that has a CPU time.
    bool peers = false;
    for (const method_row &r : rows)
        peers |= r.measured.name != "input" && r.measured.name != "library" && !r.library_with_other_setup &&
                 r.cpu_ms_per_frame >= 0;
    std::string note;
    if (library && library->cpu_ms_per_frame >= 0) {
        note = "CPU: unlike work. library: computing the warp tables only, " +
               num(library->cpu_ms_per_frame, 2) +
               " ms per frame (the camera's warper applies them in hardware)";
        // A negative cost means the warper model was not timed. With 0.50 ms for the tables and
        // 3.00 ms for the model, the note gives 3.50 ms in all.
        if (library->warper_model_ms_per_frame >= 0)
            note += "; applying them in software with the warper model costs " +
                    num(library->warper_model_ms_per_frame, 2) + " ms more, " +
                    num(library->cpu_ms_per_frame + library->warper_model_ms_per_frame, 2) + " ms in all";
    }
    if (peers)
        note += std::string(note.empty() ? "CPU: " : ". ") +
                "peers: ffmpeg filtering whole pictures in software (decoding and encoding not counted)";
    return note;
}

// Writes one line of 32 fields per method. A figure that is absent still takes its place as an
// empty field, so the columns stay under their headings; a new column has to be added to the
// heading and to both branches where a row may lack it.
void write_csv(std::ostream &out, const std::vector<method_row> &rows)
{
    out << "method,frames,pairs,pairs_failed,px_scale,motion_mean_px,motion_p95_px,rotation_mean_deg,"
           "rotation_p95_deg,wobble_mean_px,wobble_p95_px,stability,stability_translation,stability_rotation,"
           "stability_band_hz,crop_ratio,distortion,related_frames,cpu_ms_per_frame,wall_ms_per_frame,"
           "exact_rotation_mean_deg,exact_rotation_p95_deg,exact_rotation_mean_px,exact_rotation_p95_px,"
           "exact_wobble_mean_px,exact_wobble_p95_px,jitter_mean_px,jitter_p95_px,settings,floor_crop,floor_px,"
           "true_reach_px\n";
    for (const method_row &r : rows) {
        const clip_metrics &m = r.measured;
        out << m.name << ',' << m.frames << ',' << m.pairs << ',' << m.pairs_failed << ','
            << num(m.px_scale, 4) << ',' << num(m.motion_mean_px, 4) << ',' << num(m.motion_p95_px, 4) << ','
            << num(m.rotation_mean_deg, 5) << ',' << num(m.rotation_p95_deg, 5) << ','
            << num(m.wobble_mean_px, 4) << ',' << num(m.wobble_p95_px, 4) << ',' << num(m.stable.score, 4)
            << ',' << num(m.stable.translation, 4) << ',' << num(m.stable.rotation, 4) << ','
            << num(m.stable.band_hz, 3) << ',' << num(m.crop_ratio, 4) << ',' << num(m.distortion, 4) << ','
            << m.related << ',' << (r.cpu_ms_per_frame < 0 ? "" : num(r.cpu_ms_per_frame, 3)) << ','
            << (r.wall_ms_per_frame < 0 ? "" : num(r.wall_ms_per_frame, 3));
        if (r.exact) {
            const exact_motion &e = *r.exact;
            out << ',' << num(e.rotation_mean_deg, 5) << ',' << num(e.rotation_p95_deg, 5) << ','
                << num(e.rotation_mean_px, 4) << ',' << num(e.rotation_p95_px, 4) << ','
                << num(e.wobble_mean_px, 4) << ',' << num(e.wobble_p95_px, 4);
        } else {
            // Six commas for the six exact columns, matching the branch above.
            out << ",,,,,,";
        }
        out << ',' << num(m.jitter_mean_px, 4) << ',' << num(m.jitter_p95_px, 4);
        // Settings hold commas and semicolons; quoted as CSV wants.
        std::string s = r.settings;
        std::string quoted;
        // A quote inside the text is doubled, so that a reader does not take it for the end of the
        // field.
        for (char c : s)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        out << ",\"" << quoted << "\"";
        if (r.floor_crop > 0)
            out << ',' << num(r.floor_crop, 4) << ',' << num(r.floor_px, 4) << ',' << num(r.true_reach_px, 4)
                << '\n';
        else
            out << ",,,\n";
    }
}

// Writes one line per frame pair of a single method. Pairs that are not valid are written too,
// with 0 in that column, so the first field stays the pair's index.
void write_motion_csv(std::ostream &out, const method_row &row)
{
    out << "pair,valid,tracks,dx_px,dy_px,rotation_deg,scale,wobble_px";
    // The exact column is written only when the geometry covers as many pairs as were measured,
    // because both are read with the same index below.
    const bool exact = row.exact && row.exact->pairs == static_cast<int>(row.measured.motion.size());
    out << (exact ? ",exact_rotation_deg\n" : "\n");
    for (size_t i = 0; i < row.measured.motion.size(); ++i) {
        const pair_motion &p = row.measured.motion[i];
        out << i << ',' << (p.valid ? 1 : 0) << ',' << p.tracks << ',' << num(p.dx, 4) << ',' << num(p.dy, 4)
            << ',' << num(p.rotation_deg, 5) << ',' << num(p.scale, 6) << ',' << num(p.wobble_px, 4);
        if (exact)
            out << ',' << num(row.exact->rotation_deg[i], 5);
        out << '\n';
    }
}

} // namespace shake
