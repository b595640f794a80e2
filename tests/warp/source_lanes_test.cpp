// The two-lane evaluations against the one-point formulas they replace,
// bit for bit: the source columns (horizontal table and provisional
// columns), the record search's source rows, and the tangent, arc tangent
// and square root lanes themselves. The reference formulas below are the
// scalar chains, written out once more on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "motion/rotation_records.h"
#include "shared/float_lanes.h"
#include "shared/float_math.h"
#include "shared/tolerance.h"
#include "warp/lens_lanes.h"
#include "warp/lens_model.h"
#include "warp/source_columns.h"
#include "warp/source_rows.h"
#include "warp/table_value.h"

namespace {

uint32_t bits_of(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

uint64_t bits_of(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

bool above(float r)
{
    return static_cast<double>(r) > compare_tolerance;
}

double reference_column(const lens_lut &lens, float ff, float scale_x, double ty, double sr, double cr, double x,
                        double y, float q)
{
    const double f = ff;
    const double xs = x * static_cast<double>(scale_x);
    const float xf = static_cast<float>(xs);
    const float v = static_cast<float>((q - sr * xs) / cr);
    const float r1 = sqrt_f(xf * xf + v * v);
    float xi = 0.0f;
    float vi = 0.0f;
    double s = 0.0;
    if (above(r1)) {
        const float big_r1 = lens_to_ideal(lens, ff, r1);
        xi = big_r1 * xf / r1;
        vi = big_r1 * v / r1;
        s = static_cast<double>(big_r1) / r1;
    }
    const float u = static_cast<float>((xi + f * ty) / (1.0 - ty * xi / f));
    const float w = static_cast<float>((u + sr * (s * y)) / cr);
    const float r2 = sqrt_f(w * w + vi * vi);
    if (!above(r2))
        return 0.0;
    return static_cast<double>(w * lens_to_image(lens, ff, r2) / r2);
}

float reference_row(const lens_lut &lens, const rotation_record &rec, const pitch_terms &p, bool skip_lens, float f,
                    float xs, float ys)
{
    const double df = f;
    const float yp = (ys + p.ftp) / (1.0f - ys * p.tpf);
    const double sr = rec.rotate_sin;
    const double cr = rec.rotate_cos;
    if (skip_lens) {
        const double ty = rec.yaw_tan;
        const double xu = (xs - ty * df) / (1.0 + ty * xs / df);
        const float rp = sqrt_f(xs * xs + yp * yp);
        const float yd = above(rp) ? yp * lens_to_image(lens, f, rp) / rp : 0.0f;
        return static_cast<float>(cr * yd - sr * static_cast<float>(xu));
    }
    const float yr = static_cast<float>(yp * cr - sr * xs);
    const float xr = static_cast<float>(cr * xs + yp * sr);
    const float rr = sqrt_f(xr * xr + yr * yr);
    return above(rr) ? yr * lens_to_image(lens, f, rr) / rr : 0.0f;
}

// A fisheye-like radius table (0 .. 90 degrees, one entry per 2 degrees) in
// the memory the preparation needs.
struct table_lens {
    std::vector<float> radii;
    std::vector<double> heap;
    lens_lut lut{};

    table_lens()
    {
        for (int i = 0; i <= 45; ++i)
            radii.push_back(static_cast<float>(1100.0 * std::sin(i * 2.0 * pi_f / 180.0 * 0.8)));
        eis_setup_info setup{};
        setup.lens_mode = EIS_LENS_MODE_TABLE;
        setup.lens_fov = 180.0f;
        setup.lens_radius_table = radii.data();
        setup.lens_radius_count = static_cast<uint16_t>(radii.size());
        heap.assign(static_cast<size_t>(lens_lut_heap_bytes(setup)) / sizeof(double), 0.0);
        setup.heap_addr = heap.data();
        setup.heap_size = static_cast<int32_t>(heap.size() * sizeof(double));
        init_lens_lut(0, lut, setup);
    }
};

rotation_record random_record(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> angle(-0.25, 0.25);
    rotation_record r{};
    r.yaw = angle(rng);
    r.pitch = angle(rng);
    r.rotate = angle(rng);
    set_record_trigonometry(r);
    return r;
}

class SourceLanes : public testing::TestWithParam<bool> { // the table lens or the equidistant one
  protected:
    table_lens table;
    lens_lut equidistant{};
    const lens_lut &lens() const { return GetParam() ? table.lut : equidistant; }
};

// Every point of a row, an odd count and an even one, each point with its
// own rotation (as the provisional columns have), over the picture and just
// around its centre, where the radii fall below the tolerance.
TEST_P(SourceLanes, ColumnsMatchTheOnePointChain)
{
    std::mt19937 rng(12);
    const float f = 1100.0f;
    const float scale_x = 0.8f;
    std::uniform_real_distribution<double> across(-1300.0, 1300.0);
    std::uniform_real_distribution<double> near_centre(-2e-6, 2e-6);
    for (int batch_index = 0; batch_index < 200; ++batch_index) {
        column_batch batch;
        // Two grid rows, one row, an odd count.
        batch.count = batch_index % 3 == 0 ? max_batch_points : batch_index % 3 == 1 ? max_grid_cols : 29;
        const bool centre = batch_index % 10 == 9;
        for (int c = 0; c < batch.count; ++c) {
            const rotation_record r = random_record(rng);
            batch.x[c] = centre ? near_centre(rng) : across(rng);
            batch.y[c] = centre ? near_centre(rng) : across(rng) * 0.6;
            batch.q[c] = static_cast<float>(batch.y[c] * (1.0 + 0.01 * r.pitch_tan));
            batch.ty[c] = r.yaw_tan;
            batch.sr[c] = r.rotate_sin;
            batch.cr[c] = r.rotate_cos;
        }
        pad_to_pairs(batch);
        double columns[max_batch_points];
        lens_source_columns(lens(), f, scale_x, batch, columns);
        for (int c = 0; c < batch.count; ++c) {
            const double expected = reference_column(lens(), f, scale_x, batch.ty[c], batch.sr[c], batch.cr[c],
                                                     batch.x[c], batch.y[c], batch.q[c]);
            ASSERT_EQ(bits_of(columns[c]), bits_of(expected)) << batch_index << ", " << c;
        }
    }
}

TEST_P(SourceLanes, RowsMatchTheOnePointChain)
{
    std::mt19937 rng(34);
    const float f = 1100.0f;
    std::uniform_real_distribution<float> across(-1300.0f, 1300.0f);
    for (const bool skip_lens : {false, true}) {
        for (int row = 0; row < 200; ++row) {
            const rotation_record r = random_record(rng);
            const pitch_terms p = pitch_terms_of(r, f);
            float xs[35];
            float ys[35];
            for (int c = 0; c < 35; ++c) {
                xs[c] = row % 10 == 9 ? across(rng) * 1e-9f : across(rng);
                ys[c] = row % 10 == 9 ? -p.ftp : across(rng) * 0.6f; // the pitch takes the row to the centre
            }
            float rows[35];
            candidate_rows_along(lens(), r, p, skip_lens, f, xs, ys, 1, 35, rows);
            for (int c = 0; c < 35; ++c) {
                const float expected = reference_row(lens(), r, p, skip_lens, f, xs[c], ys[c]);
                ASSERT_EQ(bits_of(candidate_row(lens(), r, p, skip_lens, f, xs[c], ys[c])), bits_of(expected))
                    << row << ", " << c;
                if (c >= 1) {
                    ASSERT_EQ(bits_of(rows[c]), bits_of(expected)) << row << ", " << c;
                }
            }
        }
    }
}

// The batch's pitch removal, two points at a time, against the one-point
// formula, each point with its own record's terms; odd counts leave the
// entry after the last one alone.
TEST(SourceRows, PitchRemovedTwoAtATime)
{
    std::mt19937 rng(78);
    const float f = 1100.0f;
    std::uniform_real_distribution<double> across(-1300.0, 1300.0);
    for (const int n : {0, 1, 2, 5, 31, 62, max_batch_points - 1, max_batch_points}) {
        pitch_terms terms[max_batch_points];
        double src_y[max_batch_points];
        for (int i = 0; i < n; ++i) {
            terms[i] = pitch_terms_of(random_record(rng), f);
            src_y[i] = i % 7 == 6 ? static_cast<double>(terms[i].ftp) : across(rng); // a row at the centre
        }
        float q[max_batch_points + 1];
        q[n] = -7.0f;
        rows_without_pitch(terms, src_y, n, q);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(bits_of(q[i]), bits_of(row_without_pitch(terms[i], src_y[i]))) << n << ", " << i;
        EXPECT_EQ(q[n], -7.0f) << n;
    }
}

// The conversions on pairs whose lanes differ in sign and size: each lane is
// the scalar conversion of its own radius.
TEST_P(SourceLanes, LensConversionsOfTwoRadii)
{
    std::mt19937 rng(56);
    std::uniform_real_distribution<float> radius(1e-3f, 1500.0f);
    const float f = 1100.0f;
    for (int i = 0; i < 20000; ++i) {
        const lanes_f r{radius(rng), -radius(rng) * 1e-3f};
        const lanes_f ideal = lens_to_ideal_lanes(lens(), f, r);
        const lanes_f image = lens_to_image_lanes(lens(), f, r);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(bits_of(ideal[k]), bits_of(lens_to_ideal(lens(), f, r[k]))) << r[k];
            ASSERT_EQ(bits_of(image[k]), bits_of(lens_to_image(lens(), f, r[k]))) << r[k];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLenses, SourceLanes, testing::Bool());

// The edges of the reduced ranges and the values outside them, each paired
// with a lane of another kind; bench/lanes_check covers every float.
TEST(FloatLanes, TangentArcTangentAndRootAtTheEdges)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::min(),
                           1e-20f,
                           3.2e-4f,
                           0.66f,
                           std::nextafter(0.66f, 1.0f),
                           0.7853981f,
                           0.7853982f,
                           1.5707963f,
                           1.5707964f,
                           std::nextafter(2.0f, 0.0f),
                           2.0f,
                           2.4142134f,
                           2.4142137f,
                           100.0f,
                           -3.0e38f,
                           inf,
                           -inf,
                           std::numeric_limits<float>::quiet_NaN()};
    for (const float a : edges)
        for (const float b : edges) {
            const lanes_f x{a, -b};
            const lanes_f t = tan_lanes(x);
            const lanes_f at = atan_lanes(x);
            const lanes_f root = sqrt_lanes(x);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(bits_of(t[k]), bits_of(tan_f(x[k]))) << x[k];
                EXPECT_EQ(bits_of(at[k]), bits_of(atan_f(x[k]))) << x[k];
                EXPECT_EQ(bits_of(root[k]), bits_of(sqrt_f(x[k]))) << x[k];
            }
        }
}

} // namespace

// Both lanes of every pair of displacements, across the int32 boundary of
// the two-lane conversion (where it hands over to the scalar one), the
// int16 wrap, truncation toward zero, and NaN and infinities.
TEST(FloatLanes, TableValuesOfTwoDisplacements)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,           -0.0,          0.03,          -0.03,        0.0625,
                             -0.0625,       2047.99,       2048.0,        -2048.0,      -2048.1,
                             134217727.99,  134217728.0,   -134217727.99, -134217728.0, -134217728.01,
                             200000000.3,   -200000000.3,  312500000.123, -1e19,         1e300,         -inf,         inf,
                             std::numeric_limits<double>::quiet_NaN()};
    for (double a : values)
        for (double b : values) {
            int16_t out[2] = {0, 0};
            to_table_values(lanes_d{a, b}, out);
            EXPECT_EQ(out[0], to_table_value(a)) << a << ", " << b;
            EXPECT_EQ(out[1], to_table_value(b)) << a << ", " << b;
        }
}
