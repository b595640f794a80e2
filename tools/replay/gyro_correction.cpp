/*
 * Reads the gyro calibration from a set-up document and applies it to a trace. read_setup_extras
 * checks the JSON values and fills a gyro_correction; apply_gyro_correction turns that into one
 * matrix and a mapping of stamps, then resamples the raw rates through rate_at. The correction
 * works on rates in the trace's own units, so it has to run before build_frames converts them to
 * counts. Nothing is kept between calls.
 */
#include "gyro_correction.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "frame_builder.h"
#include "replay_error.h"
#include "setup_overrides.h"

namespace {

using json = nlohmann::json;

constexpr double pi = 3.14159265358979323846;

// Rotation matrix of a rotation vector (radians), Rodrigues' formula.
std::array<double, 9> rotation_of(const std::array<double, 3> &v)
{
    double a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Without an angle there is no axis to divide by, so a turn this small becomes the identity.
    if (a < 1e-15)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x = v[0] / a, y = v[1] / a, z = v[2] / a;
    double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    // Stored row after row. A turn of 90 degrees about z gives the rows 0 -1 0, 1 0 0 and 0 0 1,
    // which carries x onto y.
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
            t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

[[noreturn]] void bad_key(const std::string &source, const std::string &key, const std::string &what)
{
    throw replay_error(source + ": key \"" + key + "\" " + what);
}

// Both bounds are allowed values. The range check comes after the type check, so lo and hi are
// compared with a finite number.
double number_of(const json &v, const std::string &source, const std::string &key, double lo, double hi)
{
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        bad_key(source, key, "must be a number");
    double d = v.get<double>();
    if (d < lo || d > hi)
        bad_key(source, key, "must lie in " + std::to_string(lo) + " .. " + std::to_string(hi));
    return d;
}

} // namespace

// Compares exactly, as its purpose is to recognise untouched defaults: a rotation of 360 degrees,
// though it changes nothing, does not count as identity.
bool is_identity(const gyro_correction &c)
{
    return c.offset_ms == 0.0 && c.axes == std::array<int, 3>{1, 2, 3} && c.rotation_deg[0] == 0.0 &&
           c.rotation_deg[1] == 0.0 && c.rotation_deg[2] == 0.0 && c.scale == 1.0 && c.drift_ppm == 0.0;
}

// Builds scale x turn x axis order. The order matters: the signed axis pick acts on the raw rates
// first, so rotation_deg is a turn in the corrected axes.
std::array<double, 9> correction_matrix(const gyro_correction &c)
{
    std::array<double, 3> v{c.rotation_deg[0] * pi / 180.0, c.rotation_deg[1] * pi / 180.0,
                            c.rotation_deg[2] * pi / 180.0};
    std::array<double, 9> r = rotation_of(v);
    // Row i of the axis order picks raw axis |axes[i]| with its sign.
    std::array<double, 9> a{};
    // For axes {1, -3, 2}, row 1 gets -1 in column 2, so corrected y is minus raw z. Entries must
    // be 1 to 3 in size, since a 0 would index outside its row.
    for (int i = 0; i < 3; ++i)
        a[i * 3 + std::abs(c.axes[i]) - 1] = c.axes[i] < 0 ? -1.0 : 1.0;
    std::array<double, 9> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += r[i * 3 + k] * a[k * 3 + j];
            m[i * 3 + j] = c.scale * s;
        }
    return m;
}

// Inverse of parse_axes: {1, -3, 2} becomes "x,-z,y".
std::string axes_text(const std::array<int, 3> &axes)
{
    std::string s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            s += ',';
        if (axes[i] < 0)
            s += '-';
        s += static_cast<char>('x' + std::abs(axes[i]) - 1);
    }
    return s;
}

// Splits at commas, strips spaces and an optional sign from each part, and uses a bit mask to see
// that no axis comes twice. Three accepted parts are therefore always a permutation.
std::array<int, 3> parse_axes(const std::string &text, const std::string &source)
{
    std::array<int, 3> axes{};
    std::istringstream in(text);
    std::string part;
    int n = 0, seen = 0;
    while (std::getline(in, part, ',')) {
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        int sign = 1;
        if (!part.empty() && (part[0] == '-' || part[0] == '+')) {
            sign = part[0] == '-' ? -1 : 1;
            part.erase(0, 1);
        }
        // The order of the tests matters: the length is known to be 1 before part[0] is judged,
        // and the letter to be x to z before it is used as a shift count.
        if (n >= 3 || part.size() != 1 || part[0] < 'x' || part[0] > 'z' || (seen & (1 << (part[0] - 'x'))))
            bad_key(source, "gyro_correction.axes", "must name x, y and z once each, as \"x,-z,y\"");
        // For "x,-z,y" the mask goes 1, 5, 7 and axes becomes {1, -3, 2}.
        seen |= 1 << (part[0] - 'x');
        axes[static_cast<size_t>(n++)] = sign * (part[0] - 'x' + 1);
    }
    // The loop catches surplus and repeated axes; this catches too few, as in "x,y" or an empty
    // text.
    if (n != 3)
        bad_key(source, "gyro_correction.axes", "must name x, y and z once each, as \"x,-z,y\"");
    return axes;
}

gyro_trace apply_gyro_correction(const gyro_trace &trace, const gyro_correction &c)
{
    if (is_identity(c))
        return trace;
    const std::array<double, 9> m = correction_matrix(c);
    const double t0 = trace.time_s.front();
    // The range read_setup_extras allows for drift_ppm keeps this between 0.9 and 1.1, so the
    // division below cannot meet 0.
    const double stretch = 1.0 + c.drift_ppm * 1e-6;
    gyro_trace out;
    // The stamps are copied unchanged and only the rates are resampled, so the sample count and
    // the trace's duration stay the same.
    out.time_s = trace.time_s;
    size_t n = trace.time_s.size();
    out.gx.resize(n);
    out.gy.resize(n);
    out.gz.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // With an offset of 2 ms and no drift, the sample 10 ms after t0 takes the raw rate at 8
        // ms. With only a drift of 120 ppm, the sample at 10 s reads at about 9.9988 s.
        double stamp = t0 + (trace.time_s[i] - t0 - c.offset_ms * 1e-3) / stretch;
        // All three raw rates are taken at the same stamp before the matrix mixes them, as each
        // corrected rate may draw on every raw axis.
        double r[3] = {rate_at(trace.time_s, trace.gx, stamp), rate_at(trace.time_s, trace.gy, stamp),
                       rate_at(trace.time_s, trace.gz, stamp)};
        out.gx[i] = m[0] * r[0] + m[1] * r[1] + m[2] * r[2];
        out.gy[i] = m[3] * r[0] + m[4] * r[1] + m[5] * r[2];
        out.gz[i] = m[6] * r[0] + m[7] * r[1] + m[8] * r[2];
    }
    return out;
}

bool is_setup_extra(const std::string &key)
{
    // "calibration": what eis-calibrate measured (uncertainties, residuals),
    // kept with the values for the reader and not read back.
    return key == "gyro_correction" || key == "sample_shift" || key == "calibration";
}

// Keys that are absent keep their defaults, and a document that is not an object gives the
// defaults throughout. Other top-level keys are ignored here, whereas inside "gyro_correction" an
// unknown key is an error.
setup_extras read_setup_extras(const json &document, const std::string &source)
{
    setup_extras e;
    if (!document.is_object())
        return e;
    if (document.contains("sample_shift")) {
        const json &v = document["sample_shift"];
        // A value written as 5.0 is refused, since JSON holds it as a floating-point number. The
        // range is that of the int8_t which set_sample_shift takes.
        if (!v.is_number_integer() || v.get<int64_t>() < -128 || v.get<int64_t>() > 127)
            bad_key(source, "sample_shift", "must be an integer from -128 to 127");
        e.sample_shift = static_cast<int>(v.get<int64_t>());
    }
    if (!document.contains("gyro_correction"))
        return e;
    const json &g = document["gyro_correction"];
    if (!g.is_object())
        bad_key(source, "gyro_correction", "must be an object");
    gyro_correction &c = e.correction;
    // Walks the keys that are present instead of asking for each known one, so that a misspelt key
    // ends in the last branch. The lower bound on scale keeps it positive, which leaves reversing
    // an axis to "axes".
    for (auto it = g.begin(); it != g.end(); ++it) {
        const std::string key = "gyro_correction." + it.key();
        if (it.key() == "offset_ms")
            c.offset_ms = number_of(*it, source, key, -10000.0, 10000.0);
        else if (it.key() == "scale")
            c.scale = number_of(*it, source, key, 0.01, 100.0);
        else if (it.key() == "drift_ppm")
            c.drift_ppm = number_of(*it, source, key, -1e5, 1e5);
        else if (it.key() == "axes") {
            if (!it->is_string())
                bad_key(source, key, "must be a string such as \"x,-z,y\"");
            c.axes = parse_axes(it->get<std::string>(), source);
        } else if (it.key() == "rotation_deg") {
            if (!it->is_array() || it->size() != 3)
                bad_key(source, key, "must be an array of three numbers (degrees)");
            // The three components are limited one by one, not the length of the whole rotation
            // vector.
            for (size_t i = 0; i < 3; ++i)
                c.rotation_deg[i] = number_of((*it)[i], source, key, -180.0, 180.0);
        } else {
            throw replay_error(source + ": unknown key \"" + key + "\"");
        }
    }
    return e;
}

setup_extras read_setup_extras_file(const std::string &path)
{
    json document = json::parse(read_setup_text(path), nullptr, false);
    if (document.is_discarded())
        return {}; // the set-up's own reader names the JSON error
    return read_setup_extras(document, path);
}

json gyro_correction_json(const gyro_correction &c)
{
    // Each inner pair starts with a string, so nlohmann makes an object of the list. The keys and
    // forms are those read_setup_extras accepts, and all five are written even at their defaults.
    return {{"offset_ms", c.offset_ms},
            {"axes", axes_text(c.axes)},
            {"rotation_deg", c.rotation_deg},
            {"scale", c.scale},
            {"drift_ppm", c.drift_ppm}};
}
