#include "warp/lens_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/float_math.h"
#include "shared/saturate.h"
#include "shared/tolerance.h"
#include "utils_log.h"

namespace {

// |trunc(v)| as an int32, saturated (truncation is symmetric, so taking the
// magnitude first cannot differ and avoids negating INT32_MIN).
int32_t truncated_magnitude(double v)
{
    return saturating_trunc<int32_t>(std::fabs(v));
}

// The table dimensions a record leads to. Shared by init_lens_lut and
// lens_lut_heap_bytes so that the memory check sees what the build will use.
struct table_sizes {
    float lut_step;        // degrees
    uint16_t radius_total; // entries of the radius table
    uint16_t angle_total;  // 0 when the table cannot be used
    bool usable;           // at least one entry, none beyond the declared count
};

table_sizes derive_table_sizes(const eis_setup_info &setup)
{
    table_sizes sizes{};
    const double half_fov = static_cast<double>(setup.lens_fov) * 0.5;
    if (setup.lens_radius_count >= 2) {
        sizes.radius_total = setup.lens_radius_count;
        sizes.lut_step = static_cast<float>(half_fov / (setup.lens_radius_count - 1));
    } else {
        // One entry per whole degree of the half field.
        sizes.lut_step = 1.0f;
        sizes.radius_total = saturating_trunc<uint16_t>(half_fov + 1.0);
    }
    // The caller's table holds lens_radius_count entries: a field that needs
    // more (a count below 2 over more than a degree of half field) leaves
    // the table unusable rather than reading past its end.
    sizes.usable = setup.lens_radius_table != nullptr && sizes.radius_total > 0 &&
                   sizes.radius_total <= setup.lens_radius_count;
    if (sizes.usable) {
        // Whole radii 0 .. trunc(last radius); a negative last radius covers none.
        const float last = setup.lens_radius_table[sizes.radius_total - 1];
        sizes.angle_total = saturating_trunc<uint16_t>(std::trunc(static_cast<double>(last)) + 1.0);
    }
    return sizes;
}

// Entries a lookup may use: those the table has and the preparation wrote.
int32_t usable_entries(uint16_t total, int32_t built)
{
    return std::min<int32_t>(total, built);
}

} // namespace

uint16_t lens_radius_entries_read(const eis_setup_info &setup)
{
    return derive_table_sizes(setup).radius_total;
}

int64_t lens_lut_heap_bytes(const eis_setup_info &setup)
{
    const table_sizes sizes = derive_table_sizes(setup);
    if (!sizes.usable)
        return -1;
    // The angle table has one slot more than it covers: the build may write
    // radius angle_total when the last radius lies within 1e-6 below it.
    return static_cast<int64_t>(sizeof(double)) *
           (static_cast<int64_t>(sizes.angle_total) + 1 + sizes.radius_total);
}

void init_lens_lut(int32_t channel, lens_lut &lut, const eis_setup_info &setup)
{
    const uint32_t mode = setup.lens_mode & 0xFu;
    if (mode != EIS_LENS_MODE_TABLE)
        return;
    const table_sizes sizes = derive_table_sizes(setup);
    lut.lens_mode = mode;
    lut.lut_step = sizes.lut_step;
    lut.lut_radius = {nullptr, setup.lens_radius_table, sizes.radius_total, 0};
    lut.lut_angle = {nullptr, sizes.angle_total, 0};
    log_debug("init_lens_lut", "Channel %d: lut_radius.total = %d, lut_angle.total = %d, lut_step: %f\n",
              channel, lut.lut_radius.total, lut.lut_angle.total, static_cast<double>(lut.lut_step));
    if (setup.heap_addr == nullptr || !sizes.usable)
        return;

    double *const heap = static_cast<double *>(setup.heap_addr);
    double *const angle_at_px = heap;
    double *const entry_angle = heap + sizes.angle_total + 1;
    lut.lut_angle.angle = angle_at_px;
    lut.lut_radius.angle = entry_angle;
    angle_at_px[0] = 0.0;
    entry_angle[0] = 0.0;
    lut.lut_angle.built = 1;
    lut.lut_radius.built = 1;

    const float *const radius = setup.lens_radius_table;
    int32_t px = 1; // next whole radius of the angle table; carries across segments
    for (int32_t i = 1; i < sizes.radius_total; ++i) {
        const float slope = (radius[i] - radius[i - 1]) / lut.lut_step; // pixels per degree, float
        // Written as "not above" so that a NaN slope stops the build too.
        if (!exceeds(slope, 0.0)) {
            log_error("init_lens_lut",
                      "Channel %d: Radius look up table No.%d [%f] cannot be less than No.%d [%f].  "
                      "The relationship between degree and radius must be monotonic increasing.\n",
                      channel, i, static_cast<double>(radius[i]), i - 1, static_cast<double>(radius[i - 1]));
            return;
        }
        // i * lut_step rounds to float before it becomes radians in double.
        entry_angle[i] = static_cast<double>(static_cast<float>(i) * lut.lut_step) * pi_f / 180.0;
        lut.lut_radius.built = i + 1;
        // Angle per pixel of this segment, rounded to float.
        const double step = static_cast<double>(degree_f / slope);
        // px may reach angle_total itself (last radius within 1e-6 below it);
        // the memory has that one slot more.
        while (!exceeds(px, radius[i]) && px <= sizes.angle_total) {
            angle_at_px[px] = angle_at_px[px - 1] + step;
            ++px;
        }
        lut.lut_angle.built = px;
    }
}

float lut_radius_at_angle(const lens_lut &lut, double angle)
{
    const int32_t n = usable_entries(lut.lut_radius.total, lut.lut_radius.built);
    if (n == 0)
        return 0.0f;
    const float *const radius = lut.lut_radius.radius;
    const double *const entry_angle = lut.lut_radius.angle;
    const int32_t k = truncated_magnitude(angle * 180.0 / pi_f / static_cast<double>(lut.lut_step));
    float r;
    if (k < n - 1) {
        const float a = static_cast<float>(std::fabs(angle)); // the angle rounds to float first
        const float t = static_cast<float>((a - entry_angle[k]) / (entry_angle[k + 1] - entry_angle[k]));
        r = radius[k] + t * (radius[k + 1] - radius[k]);
    } else {
        // One pixel of radius per lut_step beyond the last entry, in float.
        r = static_cast<float>(k) + radius[n - 1] + 1.0f - static_cast<float>(n);
    }
    return exceeds(angle, 0.0) ? r : -r;
}

double lut_angle_at_radius(const lens_lut &lut, float radius)
{
    const int32_t n = usable_entries(lut.lut_angle.total, lut.lut_angle.built);
    if (n == 0)
        return 0.0;
    const double *const angle_at_px = lut.lut_angle.angle;
    const int32_t k = truncated_magnitude(radius);
    double angle;
    if (k < n - 1) {
        // Interpolated in float between the two entries, each rounded to float.
        const float a0 = static_cast<float>(angle_at_px[k]);
        const float a1 = static_cast<float>(angle_at_px[k + 1]);
        angle = static_cast<double>(a0 + (std::fabs(radius) - static_cast<float>(k)) * (a1 - a0));
    } else {
        // Proportional through the origin, in double; k + 1 formed in double
        // as k may be INT32_MAX.
        angle = ((static_cast<double>(k) + 1.0) * angle_at_px[n - 1]) / static_cast<double>(n);
    }
    return exceeds(radius, 0.0) ? angle : -angle;
}

double lens_expansion_bound(const lens_lut &lut, float f, double max_radius)
{
    if (lut.lens_mode != EIS_LENS_MODE_TABLE)
        return 1.0; // r -> f atan(r / f): both its slope and its ratio to r stay at or below 1
    const int32_t n = usable_entries(lut.lut_radius.total, lut.lut_radius.built);
    const double df = f;
    if (n < 2 || !(df > 0.0) || lut.lut_radius.radius[0] != 0.0f || !(lut.lut_step > 0.0f))
        return -1.0;
    // Every angle up to the largest must take the interpolating branch of
    // lut_radius_at_angle, with room for the float rounding of the angle.
    const double max_theta = std::atan(max_radius / df);
    const double entries_reached = max_theta * 180.0 / pi_f / static_cast<double>(lut.lut_step);
    if (!(entries_reached <= n - 1.01))
        return -1.0;
    // Through the origin with slopes up to s (pixels per radian) over the
    // segments up to the largest angle, the image radius is at most
    // s theta <= s r / f, and its slope s f / (f^2 + r^2) is at most s / f:
    // both bound the expansion. One segment more than the largest angle
    // reaches allows for the rounding of the angle.
    double steepest = 0.0;
    const int32_t covered = static_cast<int32_t>(entries_reached) + 2;
    for (int32_t k = 0; k < covered && k + 1 < n; ++k) {
        const double rise = static_cast<double>(lut.lut_radius.radius[k + 1]) - lut.lut_radius.radius[k];
        const double run = lut.lut_radius.angle[k + 1] - lut.lut_radius.angle[k];
        if (!(run > 0.0) || !(rise >= 0.0))
            return -1.0;
        steepest = std::max(steepest, rise / run);
    }
    return std::isfinite(steepest) ? steepest / df : -1.0;
}
