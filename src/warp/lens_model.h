// Lens model: converts radii between the lens-projected image and the ideal
// pinhole picture, either by the equidistant formula (r = f * theta) or by
// interpolating the application's radius table (lens_mode 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "eis_mc.h"
#include "shared/float_math.h"

// A table that init_lens_lut stopped building early (a radius table that does
// not increase) holds the caller's old memory past its built entries; the
// lookups use only the first min(total, built) entries and extrapolate beyond
// them as they do beyond the end of a complete table.
struct lut_radius_table {
    double *angle;       // angle of entry i, radians; built in heap_addr
    const float *radius; // the application's lens_radius_table, not copied
    uint16_t total;
    int32_t built; // leading entries of angle written by init_lens_lut
};

struct lut_angle_table {
    double *angle;  // angle at which the image radius equals j; built in heap_addr
    uint16_t total; // integer radii covered: trunc(last radius) + 1
    int32_t built;  // leading entries of angle written; at most total + 1
};

struct lens_lut {
    uint32_t lens_mode; // 1 = table model, 0 = equidistant
    lut_radius_table lut_radius;
    lut_angle_table lut_angle;
    float lut_step; // degrees between neighbouring table entries
};

// The entries of lens_radius_table that the lens field reads, lut_radius.total:
// lens_radius_count when that is 2 or more, otherwise one per whole degree of
// half the field of view (0 for a field below -2 degrees or NaN). Reads only
// the record's fields, not the table.
uint16_t lens_radius_entries_read(const eis_setup_info &setup);

// Bytes of heap_addr memory that init_lens_lut needs for this record in table
// mode, 8 * (lut_angle.total + 1 + lut_radius.total), or -1 when the record's
// table cannot be used (no table, no entries, or fewer entries declared than
// the field reads). heap_addr is written as an array of double and must be
// aligned for it. Reads the table's last entry only within the count.
int64_t lens_lut_heap_bytes(const eis_setup_info &setup);

// Prepares lut from a record in table mode (low four bits of lens_mode 1);
// does nothing in any other mode. Needs lens_lut_heap_bytes(setup) bytes at
// heap_addr. Reads at most lens_radius_count entries of the table: a table
// declared shorter than lens_radius_entries_read is not used. Logs a table
// that is not increasing and leaves it partly built. With no usable table or
// no memory nothing is built and the lookups yield 0.
void init_lens_lut(int32_t channel, lens_lut &lut, const eis_setup_info &setup);

// Image radius (pixels, signed) at an angle from the optical axis (radians,
// signed); one pixel per lut_step beyond the table.
float lut_radius_at_angle(const lens_lut &lut, double angle);
// Angle (radians, signed) at an image radius (pixels, signed); proportional
// through the origin beyond the table.
double lut_angle_at_radius(const lens_lut &lut, float radius);

// Ideal radius -> image radius of the same ray; f is the focal length in
// pixels, r above 1e-6. Inline: every grid point converts a few radii.
inline float lens_to_image(const lens_lut &lut, float f, float r)
{
    const float theta = atan_f(r / f); // float quotient, single-precision arc tangent
    if (lut.lens_mode == EIS_LENS_MODE_TABLE)
        return lut_radius_at_angle(lut, theta);
    return f * theta;
}

// Image radius -> ideal radius; the inverse of lens_to_image.
inline float lens_to_ideal(const lens_lut &lut, float f, float r)
{
    if (lut.lens_mode == EIS_LENS_MODE_TABLE) {
        // The ray's angle back to the pinhole radius f * tan(theta), in float,
        // so that lens_to_image (atan(r / f), then the table) undoes it.
        const float theta = static_cast<float>(lut_angle_at_radius(lut, r));
        return f * tan_f(theta);
    }
    return f * tan_f(r / f); // float quotient, single-precision tangent
}

// A bound on how much the lens moves points apart: for ideal points u and v
// within max_radius of the centre, |image(u) - image(v)| <= bound * |u - v|,
// where image(p) = p * lens_to_image(|p|) / |p|, in exact arithmetic. 1 for
// the equidistant lens (it compresses); for a table, its steepest segment
// over f. Negative when there is no such bound: a table that does not reach
// max_radius, does not start at radius 0, or has no segment.
double lens_expansion_bound(const lens_lut &lut, float f, double max_radius);
