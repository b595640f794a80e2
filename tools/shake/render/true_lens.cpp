/*
 * Reads a clip's true lens from JSON, checks it, and turns either form into what the renderer
 * follows: a table of image radii at equal angle steps, rising strictly from 0. read_true_lens
 * builds the shape, true_lens_json writes it back, and true_lens_model makes the lens_model for
 * one picture. degree_table then samples such a model at whole degrees for the library's set-up.
 * Values that break a rule end in a tool_error, and no state is kept between calls.
 */
#include "true_lens.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "tool_error.h"

namespace shake {

namespace {

using json = nlohmann::json;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// The renderer's step through a polynomial lens: its linear interpolation
// departs from the curve by about r'' h^2 / 8, below 1e-3 px for any lens
// this lab renders (r'' under 1e4 px per rad^2).
constexpr double fine_step_rad = 0.05 * degree;
// Stops just short of 90 degrees, so at 0.05 degrees a step a polynomial's table holds about 1,800
// entries at most.
constexpr double max_angle_rad = 89.9 * degree;

[[noreturn]] void bad(const std::string &source, const char *key, const std::string &why)
{
    throw tool_error(source + ": key \"lens." + key + "\" " + why);
}

// The key must be present, because at() reports a missing one with the JSON library's own
// exception and not a tool_error. read_true_lens tests contains() first.
std::vector<double> numbers(const json &block, const char *key, const std::string &source)
{
    const json &v = block.at(key);
    if (!v.is_array() || v.empty() || v.size() > 65535)
        bad(source, key, "must be an array of 1 to 65535 numbers");
    std::vector<double> out;
    for (const json &x : v) {
        if (!x.is_number() || !std::isfinite(x.get<double>()))
            bad(source, key, "must hold only finite numbers");
        out.push_back(x.get<double>());
    }
    return out;
}

// Horner's rule in t squared, highest coefficient first: for [a1, a3] the sum is a3, then a3 t^2 +
// a1, and the last factor t makes each power odd. An empty list gives 0.
double polynomial(const std::vector<double> &a, double t)
{
    double t2 = t * t, sum = 0.0;
    for (size_t k = a.size(); k-- > 0;)
        sum = sum * t2 + a[k];
    return sum * t;
}

} // namespace

true_lens_shape read_true_lens(const json &block, const std::string &source)
{
    if (!block.is_object())
        throw tool_error(source + ": key \"lens\" must be an object");
    // Unknown keys are refused so that a misspelt one is reported instead of being ignored.
    for (auto it = block.begin(); it != block.end(); ++it)
        if (it.key() != "odd_polynomial" && it.key() != "fov_deg" && it.key() != "radius_table")
            throw tool_error(source + ": unknown key \"lens." + it.key() + "\"");
    true_lens_shape shape;
    const bool poly = block.contains("odd_polynomial"), table = block.contains("radius_table");
    if (poly == table)
        throw tool_error(source + ": key \"lens\" needs either \"odd_polynomial\" or \"radius_table\"");
    if (poly) {
        if (block.contains("fov_deg"))
            bad(source, "fov_deg", "belongs to a radius table, not to a polynomial");
        shape.odd_polynomial = numbers(block, "odd_polynomial", source);
        // numbers() has already refused an empty array, so entry 0 exists. A positive a1 makes the
        // radius grow as it leaves the axis.
        if (!(shape.odd_polynomial[0] > 0.0))
            bad(source, "odd_polynomial", "must start with a positive a1 (pixels per radian on the axis)");
        return shape;
    }
    // contains() has to come first, since operator[] on a const json must not be given a missing
    // key.
    if (!block.contains("fov_deg") || !block["fov_deg"].is_number() ||
        !(block["fov_deg"].get<double>() > 0.0 && block["fov_deg"].get<double>() < 180.0))
        bad(source, "fov_deg", "must be a number above 0 and below 180 degrees");
    shape.fov_deg = block["fov_deg"].get<double>();
    shape.radius_table = numbers(block, "radius_table", source);
    if (shape.radius_table.size() < 2 || shape.radius_table[0] != 0.0)
        bad(source, "radius_table", "must hold 2 or more radii, the first 0 (the axis lands on the centre)");
    // A strict increase ties each radius to one angle, so the table can also be read from radius
    // to angle, as degree_table needs.
    for (size_t i = 1; i < shape.radius_table.size(); ++i)
        if (!(shape.radius_table[i] > shape.radius_table[i - 1]))
            bad(source, "radius_table", "must increase (entry " + std::to_string(i) + ")");
    return shape;
}

json true_lens_json(const true_lens_shape &shape)
{
    if (!shape.odd_polynomial.empty())
        return {{"odd_polynomial", shape.odd_polynomial}};
    return {{"fov_deg", shape.fov_deg}, {"radius_table", shape.radius_table}};
}

lens_model true_lens_model(const true_lens_shape &shape, double focal_px, double corner_px)
{
    lens_model lens;
    lens.focal_px = focal_px;
    if (!shape.radius_table.empty()) {
        lens.table_radius_px = shape.radius_table;
        // The entries span half the field with one interval fewer than there are radii: 160
        // degrees and 5 radii give 80 / 4 = 20 degrees a step, stored in radians.
        lens.table_step_rad = shape.fov_deg * 0.5 / static_cast<double>(shape.radius_table.size() - 1) * degree;
    } else {
        // Out to where the curve turns back or 90 degrees, whichever is first.
        lens.table_step_rad = fine_step_rad;
        lens.table_radius_px.push_back(0.0);
        for (int i = 1; i * fine_step_rad <= max_angle_rad; ++i) {
            // The angle is i times the step, not a running sum, so rounding does not build up. The
            // negated comparison below ends the table on a NaN as well as on a fall.
            double r = polynomial(shape.odd_polynomial, i * fine_step_rad);
            if (!(r > lens.table_radius_px.back()))
                break;
            lens.table_radius_px.push_back(r);
        }
    }
    if (lens.table_radius_px.size() < 2 || !(lens.table_radius_px.back() > corner_px))
        throw tool_error("the true lens reaches " + std::to_string(lens.table_radius_px.back()) +
                         " px before it stops increasing or turns 90 degrees from the axis; the picture's "
                         "corner lies " +
                         std::to_string(corner_px) + " px from the optical centre");
    return lens;
}

double corner_radius_px(const camera_geometry &c)
{
    // Pixel centres sit at whole numbers, so the edges lie at -0.5 and width - 0.5: a width of
    // 1920 with the centre at 959.5 gives 960 on both sides.
    double dx = std::max(c.center_x + 0.5, c.width - 0.5 - c.center_x);
    double dy = std::max(c.center_y + 0.5, c.height - 0.5 - c.center_y);
    return std::hypot(dx, dy);
}

int degree_table_last(double corner_deg)
{
    // Written negated so that a NaN fails too. The limit is 88 because rounding up and adding one
    // must not pass 89: 88 gives 89, and 70.2 gives 71 + 1 = 72.
    if (!(corner_deg >= 0.0) || !(corner_deg <= 88.0))
        throw tool_error("the picture's corner lies " + std::to_string(corner_deg) +
                         " degrees from the axis; a lens table reaches at most 89");
    return static_cast<int>(std::ceil(corner_deg)) + 1;
}

library_lens_table degree_table(const lens_model &lens, double corner_px)
{
    const int last = degree_table_last(lens_angle_at_radius(lens, corner_px) / degree);
    library_lens_table t;
    // Entries run from 0 to last inclusive, so last = 72 gives 73 radii and a field of 144
    // degrees.
    t.fov_deg = 2.0 * last;
    for (int i = 0; i <= last; ++i)
        t.radius_px.push_back(static_cast<float>(lens_radius_at_angle(lens, i * degree)));
    return t;
}

} // namespace shake
