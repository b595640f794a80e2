/*
 * Maps raw gyro rates onto the camera's axes and clock. The axis order, small rotation and scale
 * are folded into one matrix, and each output stamp is mapped back to a raw stamp where the three
 * rates are interpolated. parse_axes and axes_text convert the axis order between its text and the
 * signed, 1-based numbers the matrix is built from.
 */
#include "gyro_correction.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "frame_builder.h"
#include "tool_error.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Rotation matrix of a rotation vector (radians), Rodrigues' formula.
std::array<double, 9> rotation_of(const std::array<double, 3> &v)
{
    // The vector's length is the angle and its direction the turning axis.
    double a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction, and dividing by its length would give NaN.
    if (a < 1e-15)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x = v[0] / a, y = v[1] / a, z = v[2] / a;
    double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
            t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

[[noreturn]] void bad_key(const std::string &source, const std::string &key, const std::string &what)
{
    throw tool_error(source + ": key \"" + key + "\" " + what);
}

} // namespace

bool is_identity(const gyro_correction &c)
{
    return c.offset_ms == 0.0 && c.axes == std::array<int, 3>{1, 2, 3} && c.rotation_deg[0] == 0.0 &&
           c.rotation_deg[1] == 0.0 && c.rotation_deg[2] == 0.0 && c.scale == 1.0 && c.drift_ppm == 0.0;
}

std::array<double, 9> correction_matrix(const gyro_correction &c)
{
    std::array<double, 3> v{c.rotation_deg[0] * pi / 180.0, c.rotation_deg[1] * pi / 180.0,
                            c.rotation_deg[2] * pi / 180.0};
    std::array<double, 9> r = rotation_of(v);
    // Row i of the axis order picks raw axis |axes[i]| with its sign.
    std::array<double, 9> a{};
    // For axes {1, -3, 2}, row 1 gets -1 in column 2, so corrected y is minus raw z.
    for (int i = 0; i < 3; ++i)
        a[i * 3 + std::abs(c.axes[i]) - 1] = c.axes[i] < 0 ? -1.0 : 1.0;
    std::array<double, 9> m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The product is rotation times axis order: the raw axes are reordered first, then
            // turned. Swapping the factors would turn about the raw axes instead.
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += r[i * 3 + k] * a[k * 3 + j];
            m[i * 3 + j] = c.scale * s;
        }
    return m;
}

std::string axes_text(const std::array<int, 3> &axes)
{
    std::string s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            s += ',';
        if (axes[i] < 0)
            s += '-';
        // The sign is already written, so -3 adds 'z' here and reads "-z".
        s += static_cast<char>('x' + std::abs(axes[i]) - 1);
    }
    return s;
}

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
        // Each letter owns one bit of seen, so "x,x,z" fails at its second x. An empty part fails
        // the size test before its first character is looked at.
        if (n >= 3 || part.size() != 1 || part[0] < 'x' || part[0] > 'z' || (seen & (1 << (part[0] - 'x'))))
            bad_key(source, "gyro_correction.axes", "must name x, y and z once each, as \"x,-z,y\"");
        seen |= 1 << (part[0] - 'x');
        // "x,-z,y" becomes {1, -3, 2}.
        axes[static_cast<size_t>(n++)] = sign * (part[0] - 'x' + 1);
    }
    if (n != 3)
        bad_key(source, "gyro_correction.axes", "must name x, y and z once each, as \"x,-z,y\"");
    return axes;
}

gyro_trace apply_gyro_correction(const gyro_trace &trace, const gyro_correction &c)
{
    // Returned as it is, so the rates skip interpolation and its rounding.
    if (is_identity(c))
        return trace;
    const std::array<double, 9> m = correction_matrix(c);
    // Needs a trace with at least one sample.
    const double t0 = trace.time_s.front();
    const double stretch = 1.0 + c.drift_ppm * 1e-6;
    gyro_trace out;
    out.time_s = trace.time_s;
    size_t n = trace.time_s.size();
    out.gx.resize(n);
    out.gy.resize(n);
    out.gz.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // With t0 = 0, an offset of 2 ms and no drift, the output at 1.000 s reads the raw rates
        // at 0.998 s.
        double stamp = t0 + (trace.time_s[i] - t0 - c.offset_ms * 1e-3) / stretch;
        double r[3] = {rate_at(trace.time_s, trace.gx, stamp), rate_at(trace.time_s, trace.gy, stamp),
                       rate_at(trace.time_s, trace.gz, stamp)};
        out.gx[i] = m[0] * r[0] + m[1] * r[1] + m[2] * r[2];
        out.gy[i] = m[3] * r[0] + m[4] * r[1] + m[5] * r[2];
        out.gz[i] = m[6] * r[0] + m[7] * r[1] + m[8] * r[2];
    }
    return out;
}
