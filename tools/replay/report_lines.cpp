/*
 * Formats delivered warps as text and keeps totals over them. format_report turns one warp_report
 * into a JSON or CSV line, with the same fields in the same order as csv_header. replay_summary is
 * fed one report at a time through add, and to_json may be called at any point, even before the
 * first warp. A displacement that is absent stays absent: null in JSON, an empty cell in CSV.
 */
#include "report_lines.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

json table_json(const std::optional<double> &v)
{
    return v ? json(*v) : json(nullptr);
}

// Displacements are multiples of 1/16 pixel: four decimals are exact.
std::string csv_number(const std::optional<double> &v)
{
    // An empty cell, not a missing one: the commas come from format_report, so the row keeps its
    // 14 columns.
    if (!v)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", *v);
    return text;
}

} // namespace

std::string csv_header()
{
    return "frame,tag,offset_x,offset_y,width,height,hor_enable,hor_rows,hor_cols,hor_max_px,"
           "ver_enable,ver_rows,ver_cols,ver_max_px";
}

std::string format_report(const warp_report &r, output_format format)
{
    if (format == output_format::csv) {
        std::string s;
        // Each of these six values brings its own trailing comma, so the table columns can follow
        // directly; only the last column of the row goes without.
        for (uint32_t v : {r.frame, r.tag, r.offset_x, r.offset_y, r.width, r.height})
            s += std::to_string(v) + ",";
        s += std::to_string(r.hor.enable) + "," + std::to_string(r.hor.rows) + "," +
             std::to_string(r.hor.cols) + "," + csv_number(r.hor.max_displacement_px) + ",";
        s += std::to_string(r.ver.enable) + "," + std::to_string(r.ver.rows) + "," +
             std::to_string(r.ver.cols) + "," + csv_number(r.ver.max_displacement_px);
        return s;
    }
    // ordered_json keeps this insertion order, where plain json would sort the keys. A new field
    // belongs here, in the CSV branch and in csv_header.
    json line = {{"frame", r.frame},           {"tag", r.tag},
                 {"offset_x", r.offset_x},     {"offset_y", r.offset_y},
                 {"width", r.width},           {"height", r.height},
                 {"hor_enable", r.hor.enable}, {"hor_rows", r.hor.rows},
                 {"hor_cols", r.hor.cols},     {"hor_max_px", table_json(r.hor.max_displacement_px)},
                 {"ver_enable", r.ver.enable}, {"ver_rows", r.ver.rows},
                 {"ver_cols", r.ver.cols},     {"ver_max_px", table_json(r.ver.max_displacement_px)}};
    return line.dump();
}

void replay_summary::range::add(uint32_t v)
{
    // The inverted start (lo at the maximum, hi at 0) lets the first value set both ends: after
    // add(40) the range is 40 to 40.
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

void replay_summary::add(const warp_report &r)
{
    ++warps_;
    // A warp with just one table enabled counts in neither group, so the two counters may add up
    // to less than warps_.
    if (r.hor.enable == 1 && r.ver.enable == 1)
        ++full_warps_;
    if (r.hor.enable == 0 && r.ver.enable == 0)
        ++default_windows_;
    offset_x_.add(r.offset_x);
    offset_y_.add(r.offset_y);
    width_.add(r.width);
    height_.add(r.height);
    // The maximum stays empty until some table reports a displacement. With 1.5 for hor and
    // nothing for ver, the first warp sets it to 1.5.
    for (const auto &v : {r.hor.max_displacement_px, r.ver.max_displacement_px})
        if (v)
            max_displacement_px_ = std::max(max_displacement_px_.value_or(0.0), *v);
}

std::string replay_summary::to_json(uint32_t frames) const
{
    // Without warps the ranges still hold their inverted start and would print as [4294967295,0];
    // null says that there was nothing to measure.
    auto span = [this](const range &r) { return warps_ == 0 ? json(nullptr) : json::array({r.lo, r.hi}); };
    json s = {{"frames", frames},
              {"warps", warps_},
              {"full_warps", full_warps_},
              {"default_windows", default_windows_},
              {"offset_x", span(offset_x_)},
              {"offset_y", span(offset_y_)},
              {"width", span(width_)},
              {"height", span(height_)},
              {"max_displacement_px", table_json(max_displacement_px_)}};
    return s.dump();
}
