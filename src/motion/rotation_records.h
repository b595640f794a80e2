// Per-row rotation records: the listed angle triples spread evenly from the
// top to the bottom edge of the pre-main picture, with the single-precision
// sine, cosine and tangent the warp maths use.
#pragma once

#include <cstdint>

#include "eis_mc.h"
#include "motion/gyro_integration.h"

struct picture_geometry;

struct rotation_record {
    double yaw;
    double yaw_sin;
    double yaw_cos;
    double yaw_tan;
    double pitch;
    double pitch_sin;
    double pitch_cos;
    double pitch_tan;
    double rotate; // the negated rotate angle of its triple
    double rotate_sin;
    double rotate_cos;
    double rotate_tan;
    double row_y; // pre-main pixels from the optical centre, downwards
};

struct rotation_records {
    rotation_record records[EIS_MAX_SAMPLES];
    int32_t count; // records of the current frame; the rest keep older values
};

// Sine, cosine and tangent of the record's three angles, each from the
// angle rounded to single precision.
void set_record_trigonometry(rotation_record &r);

// One record per listed triple, spread over the pre-main picture's rows.
void build_rotation_records(const picture_geometry &geometry, const angle_triple *triples, int32_t count,
                            rotation_records &rotation);

// The log lines of record 0's angles, in radians and degrees.
void log_record_angles(const rotation_records &rotation, int32_t channel);
