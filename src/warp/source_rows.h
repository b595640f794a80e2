// The geometry of one grid point under one rotation record: where the point
// of the main picture comes from in the pre-main picture. Both record
// searches and the provisional columns are built from these.
#pragma once

#include <cstdint>

#include "motion/rotation_records.h"
#include "warp/lens_model.h"

// Pitch terms of a record: f * tan(pitch) and tan(pitch) / f, each rounded
// to single precision.
struct pitch_terms {
    float ftp;
    float tpf;
};

pitch_terms pitch_terms_of(const rotation_record &rec, float f);

// A point of the main picture at EIS output scale, taken as lens-projected
// unless the output lens mapping is skipped: its position in the ideal
// picture, in place.
void output_point_in_ideal(const lens_lut &lens, bool skip_lens, float f, float &xs, float &ys);

// The source row of an ideal point (xs, ys) under one record's rotation.
float candidate_row(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                    float f, float xs, float ys);

// A source row src_y with the chosen record's pitch removed, by the tangent
// subtraction rule.
inline float row_without_pitch(const pitch_terms &p, double src_y)
{
    return static_cast<float>((src_y - p.ftp) / (src_y * p.tpf + 1.0));
}

// row_without_pitch(p[i], src_y[i]) into q[i] for i below n, two at a time.
void rows_without_pitch(const pitch_terms *p, const double *src_y, int32_t n, float *q);

// candidate_row of the ideal points (xs[c], ys[c]), c from `from` to end - 1,
// under one record, into rows[c].
void candidate_rows_along(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens,
                          float f, const float *xs, const float *ys, int32_t from, int32_t end, float *rows);

// The provisional source column of the horizontal grid's point x1 on the
// source row src_y, under the chosen record; output_scale_x is the EIS
// output width over the main width.
double provisional_column(const lens_lut &lens, float output_scale_x, const rotation_record &rec,
                          const pitch_terms &p, bool skip_lens, float f, double x1, double src_y);

