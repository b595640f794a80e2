// Source columns of the horizontal table's grid (row bracketing, the two
// lens paths, sensor type 1) and the conversion of both working grids into
// the fixed-point tables.
#include "warp/warp_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "support/test_camera.h"
#include "support/test_setup.h"
#include "window/warp_update.h"

namespace {

test_tables tables;
constexpr int table_elements = EIS_TABLE_BUFFER_BYTES / 2;
constexpr int16_t old_value = 0x5A5A;
constexpr double old_pos = 12345.5; // src_x / src_row not written
constexpr double f = 1500.0;        // 3000 um over 2 um pixels
constexpr double scale_x = 0.8;     // 1536 / 1920

// A few single-precision roundings (float ulp 1.2e-4 at 1024) on positions
// up to ~1100 px from the centre, and float tan/atan.
constexpr double float_px = 2e-3;

// Pre-main and main 1920 x 1080 around (960, 540), EIS output 1536 x 864,
// equidistant lens; horizontal grid 31 columns at -960 ... 960. Working
// points' src_x and src_row hold old_pos, the tables old_value.
channel_context &set_up(bool skip_output_lens_map)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    if (skip_output_lens_map)
        s.filter_flags = EIS_FILTER_SKIP_OUTPUT_LENS_MAP;
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    channel_context &ctx = channel_table[0];
    EXPECT_EQ(ctx.frame.focal_length_px, 1500.0f);
    for (auto &row : ctx.warp.hor_points)
        for (warp_point &p : row)
            p.src_x = p.src_y = old_pos;
    for (int i = 0; i < table_elements; ++i)
        tables.hor[i] = tables.ver[i] = old_value;
    return ctx;
}

void place_rows(channel_context &ctx, const std::vector<double> &rows)
{
    ctx.warp.hor_grid.rows = static_cast<int32_t>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        ctx.warp.hor_grid.row_pos[i] = rows[i];
}

// Records spread from row -540 to 540 (the pre-main picture's edges).
void records(channel_context &ctx, const std::vector<angle_triple> &triples)
{
    build_rotation_records(ctx.setup().geometry, triples.data(), static_cast<int32_t>(triples.size()),
                           ctx.motion.rotation);
}

double xf_of(double x)
{
    return static_cast<float>(x * static_cast<double>(0.8f));
}

// The image radius of an ideal radius r with the equidistant lens, as a
// factor: f atan(r / f) / r.
double lens_compression(double r)
{
    return r > 0.0 ? f * std::atan(r / f) / r : 1.0;
}

// Expected source column with no roll and the main picture taken as ideal
// (skip_output_lens_map set), from the angles of the rays: the output
// column's ray turned by the yaw, the input row's ray turned back by the
// pitch, and the point compressed by the lens.
double ideal_output_source(double x, double y, double yaw, double pitch)
{
    const double u = f * std::tan(std::atan(xf_of(x) / f) + yaw);
    const double v = f * std::tan(std::atan(y / f) - pitch);
    return u * lens_compression(std::hypot(u, v));
}

void expect_row_untouched(const channel_context &ctx, int r)
{
    for (int c = 0; c < max_grid_cols; ++c) {
        ASSERT_EQ(ctx.warp.hor_points[r][c].src_x, old_pos) << r << "," << c;
        ASSERT_EQ(ctx.warp.hor_points[r][c].src_y, old_pos) << r << "," << c;
    }
}

// Points 0 .. 30 of the row are written with src_row = y; 31 .. 63 are not.
void expect_row_written(const channel_context &ctx, int r, double y)
{
    for (int c = 0; c < max_grid_cols; ++c) {
        if (c < 31) {
            ASSERT_EQ(ctx.warp.hor_points[r][c].src_y, y) << r << "," << c;
            ASSERT_NE(ctx.warp.hor_points[r][c].src_x, old_pos) << r << "," << c;
        } else {
            ASSERT_EQ(ctx.warp.hor_points[r][c].src_x, old_pos) << r << "," << c;
        }
    }
}

const std::vector<double> rows_over_picture = {-540.0, -300.5, 0.0, 270.0, 540.0};

TEST(compute_hor_vectors, still_camera)
{
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip_output_lens_map set" : "skip_output_lens_map clear");
        channel_context &ctx = set_up(skip);
        records(ctx, std::vector<angle_triple>(31, {0.0, 0.0, 0.0}));
        place_rows(ctx, rows_over_picture);
        compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
        for (size_t r = 0; r < rows_over_picture.size(); ++r) {
            const double y = rows_over_picture[r];
            expect_row_written(ctx, static_cast<int>(r), y);
            for (int c = 0; c < 31; ++c) {
                const double x = ctx.warp.hor_points[r][c].x;
                const double xf = xf_of(x);
                // Set: the point keeps its direction and the lens compresses
                // its radius. Clear: the output is lens-projected like the
                // input, so the two conversions cancel (also on row 0).
                const double expected = skip ? xf * lens_compression(std::hypot(xf, y)) : xf;
                EXPECT_NEAR(ctx.warp.hor_points[r][c].src_x, expected, float_px) << "y " << y << " x " << x;
            }
        }
    }
}

// Angles differ from segment to segment, so a wrong bracket or a stale
// record index gives another angle.
TEST(compute_hor_vectors, angles_interpolated_between_the_bracketing_records)
{
    const std::vector<angle_triple> triples = {
        {0.0, 0.0, 0.0}, {0.03, -0.02, 0.0}, {-0.01, 0.01, 0.0}, {0.02, 0.0, 0.0}, {0.0, 0.015, 0.0}};
    const std::vector<double> rows = {-500.0, -270.0, -100.0, 0.0, 130.5, 269.0, 400.0, 540.0};
    channel_context &ctx = set_up(true);
    records(ctx, triples); // rows -540, -270, 0, 270, 540
    place_rows(ctx, rows);
    compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
    for (size_t r = 0; r < rows.size(); ++r) {
        const double y = rows[r];
        const int seg = std::min(static_cast<int>((y + 540.0) / 270.0), 3);
        const double t = (y - (-540.0 + 270.0 * seg)) / 270.0;
        const double yaw = triples[seg].yaw + (triples[seg + 1].yaw - triples[seg].yaw) * t;
        const double pitch = triples[seg].pitch + (triples[seg + 1].pitch - triples[seg].pitch) * t;
        expect_row_written(ctx, static_cast<int>(r), y);
        for (int c = 0; c < 31; ++c) {
            const double x = ctx.warp.hor_points[r][c].x;
            EXPECT_NEAR(ctx.warp.hor_points[r][c].src_x, ideal_output_source(x, y, yaw, pitch), float_px)
                << "y " << y << " x " << x;
        }
    }
}

// With a very long focal length the lens is the identity to well below the
// tolerance, and a roll by theta reads input column (x + sin(theta) y) /
// cos(theta) on input row y: the same rotation whose rows the vertical
// table uses (y = cos(theta) y_out - sin(theta) x_out).
TEST(compute_hor_vectors, roll_without_lens_effect)
{
    const double theta = 0.05;
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip_output_lens_map set" : "skip_output_lens_map clear");
        channel_context &ctx = set_up(skip);
        ctx.frame.focal_length_px = 1e7f;
        // build_rotation_records stores the negated rotate angle.
        records(ctx, std::vector<angle_triple>(3, {0.0, 0.0, -theta}));
        place_rows(ctx, rows_over_picture);
        compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
        for (size_t r = 0; r < rows_over_picture.size(); ++r) {
            const double y = rows_over_picture[r];
            for (int c = 0; c < 31; ++c) {
                const double xf = xf_of(ctx.warp.hor_points[r][c].x);
                EXPECT_NEAR(ctx.warp.hor_points[r][c].src_x, (xf + std::sin(theta) * y) / std::cos(theta),
                            float_px)
                    << "y " << y << " x " << xf;
            }
        }
    }
}

// A roll about the optical centre turns the main picture's vertical axis by
// theta, and a radial lens keeps directions, so with a lens-projected main
// picture the column x = 0 reads input column y tan(theta) on row y. The
// row-by-row model meets this to within 3e-3 px at the picture's edges
// (|y| 540, theta 0.05); float rounding adds less than that.
TEST(compute_hor_vectors, roll_turns_the_vertical_axis_through_the_lens)
{
    const double theta = 0.05;
    channel_context &ctx = set_up(false);
    records(ctx, std::vector<angle_triple>(3, {0.0, 0.0, -theta})); // stored negated
    place_rows(ctx, rows_over_picture);
    compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
    const int centre_col = 15;
    ASSERT_EQ(ctx.warp.hor_points[0][centre_col].x, 0.0);
    for (size_t r = 0; r < rows_over_picture.size(); ++r) {
        const double y = rows_over_picture[r];
        EXPECT_NEAR(ctx.warp.hor_points[r][centre_col].src_x, y * std::tan(theta), 0.01) << "y " << y;
    }
}

// Rows within 1e-6 of the records' span are computed; rows further out keep
// whatever they held.
TEST(compute_hor_vectors, rows_outside_the_records_keep_old_values)
{
    channel_context &ctx = set_up(true);
    records(ctx, std::vector<angle_triple>(3, {0.0, 0.0, 0.0}));
    ctx.motion.rotation.records[0].row_y = -100.0;
    ctx.motion.rotation.records[1].row_y = 0.0;
    ctx.motion.rotation.records[2].row_y = 100.0;
    struct {
        double y;
        bool computed;
    } rows[] = {{-200.0, false},      {-100.0 - 2e-6, false}, {-100.0 - 5e-7, true}, {0.0, true},
                {100.0 + 5e-7, true}, {100.0 + 2e-6, false},  {300.0, false}};
    std::vector<double> ys;
    for (const auto &row : rows)
        ys.push_back(row.y);
    place_rows(ctx, ys);
    compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
    for (size_t r = 0; r < ys.size(); ++r) {
        SCOPED_TRACE(ys[r]);
        if (rows[r].computed)
            expect_row_written(ctx, static_cast<int>(r), ys[r]);
        else
            expect_row_untouched(ctx, static_cast<int>(r));
    }
}

TEST(compute_hor_vectors, fewer_than_two_records_compute_nothing)
{
    struct {
        uint8_t sensor_type;
        int32_t count;
    } cases[] = {{0, 1}, {0, 0}, {1, 1}, {2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "sensor " << int{c.sensor_type} << " records " << c.count);
        channel_context &ctx = set_up(true);
        writable_setup(ctx).timing.sensor_type = c.sensor_type;
        records(ctx, std::vector<angle_triple>(3, {0.0, 0.0, 0.0}));
        ctx.motion.rotation.count = c.count;
        place_rows(ctx, rows_over_picture);
        compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
        for (int r = 0; r < max_grid_rows; ++r)
            expect_row_untouched(ctx, r);
    }
}

// Sensor type 1: every row takes the first record's stored tangents, sine
// and cosine, without interpolation, wherever the row lies.
TEST(compute_hor_vectors, sensor_type_1_uses_the_first_records_stored_values)
{
    channel_context &ctx = set_up(true);
    writable_setup(ctx).timing.sensor_type = 1;
    records(ctx, std::vector<angle_triple>(3, {0.3, 0.2, 0.1}));
    rotation_record &first = ctx.motion.rotation.records[0];
    first.yaw_tan = std::tan(0.02);
    first.pitch_tan = std::tan(-0.01);
    first.rotate_sin = 0.0;
    first.rotate_cos = 1.0;
    const std::vector<double> rows = {-540.0, 0.0, 300.0, 700.0}; // 700 is outside the records
    place_rows(ctx, rows);
    compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
    for (size_t r = 0; r < rows.size(); ++r) {
        expect_row_written(ctx, static_cast<int>(r), rows[r]);
        for (int c = 0; c < 31; ++c) {
            const double x = ctx.warp.hor_points[r][c].x;
            EXPECT_NEAR(ctx.warp.hor_points[r][c].src_x, ideal_output_source(x, rows[r], 0.02, -0.01),
                        float_px)
                << "y " << rows[r] << " x " << x;
        }
    }
}

// At constant angles the interpolated path (single-precision trig of the
// angles) and the stored-values path of sensor type 1 see the same numbers.
TEST(compute_hor_vectors, interpolated_constant_angles_equal_the_stored_values)
{
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip_output_lens_map set" : "skip_output_lens_map clear");
        double src[2][5][31];
        for (uint8_t sensor : {0, 1}) {
            channel_context &ctx = set_up(skip);
            writable_setup(ctx).timing.sensor_type = sensor;
            records(ctx, std::vector<angle_triple>(4, {0.01, -0.02, 0.05}));
            place_rows(ctx, rows_over_picture);
            compute_hor_vectors(warp_inputs_of(ctx), ctx.warp.hor_grid, ctx.warp.hor_points);
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 31; ++c)
                    src[sensor][r][c] = ctx.warp.hor_points[r][c].src_x;
        }
        EXPECT_EQ(std::memcmp(src[0], src[1], sizeof src[0]), 0);
    }
}

// Final input covering the whole 1920 x 1080 picture: then H = 16 (src_x -
// x) and V = 16 (src_y - y) exactly, since x * 1920 / 1920 and y * 1080 /
// 1080 are exact.
frame_window whole_picture()
{
    frame_window w{};
    w.width = 1920;
    w.height = 1080;
    w.left = -960;
    w.top = -540;
    w.right = 960;
    w.bottom = 540;
    return w;
}

TEST(write_warp_tables, displacements_in_sixteenths_truncated_low_16_bits)
{
    struct {
        double displacement;
        int16_t value;
    } cases[] = {{1.5, 24},    {-1.5, -24},      {-0.03, 0},          {0.0625, 1},
                 {-0.0624, 0}, {2048.0, -32768}, {-2048.0625, 32767}, {0.0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.displacement);
        channel_context &ctx = set_up(true);
        ctx.warp.hor_grid.rows = 2;
        for (int r = 0; r < max_grid_rows; ++r)
            for (int col = 0; col < max_grid_cols; ++col) {
                ctx.warp.hor_points[r][col].src_x = ctx.warp.hor_points[r][col].x;
                ctx.warp.ver_points[r][col].src_y = ctx.warp.ver_points[r][col].y;
            }
        ctx.warp.hor_points[1][2].src_x += c.displacement;
        ctx.warp.ver_points[3][4].src_y += c.displacement;
        write_warp_tables(ctx.warp, ctx.setup().geometry.main_size, whole_picture(), ctx.output.tables);
        // Row after row with 31 columns; nothing beyond rows x cols.
        for (int i = 0; i < table_elements; ++i) {
            const int16_t hor = i == 1 * 31 + 2 ? c.value : i < 2 * 31 ? 0 : old_value;
            const int16_t ver = i == 3 * 31 + 4 ? c.value : i < 35 * 31 ? 0 : old_value;
            ASSERT_EQ(tables.hor[i], hor) << i;
            ASSERT_EQ(tables.ver[i], ver) << i;
        }
    }
}

TEST(write_warp_tables, grids_without_rows_or_columns_write_nothing)
{
    struct {
        int32_t rows, cols;
    } cases[] = {{-1, 31}, {0, 31}, {35, -1}, {35, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        channel_context &ctx = set_up(true);
        ctx.warp.hor_grid.rows = ctx.warp.ver_grid.rows = c.rows;
        ctx.warp.hor_grid.cols = ctx.warp.ver_grid.cols = c.cols;
        write_warp_tables(ctx.warp, ctx.setup().geometry.main_size, whole_picture(), ctx.output.tables);
        for (int i = 0; i < table_elements; ++i) {
            ASSERT_EQ(tables.hor[i], old_value) << i;
            ASSERT_EQ(tables.ver[i], old_value) << i;
        }
    }
}

TEST(write_warp_tables, null_tables_are_skipped)
{
    channel_context &ctx = set_up(true);
    ctx.warp.hor_grid.rows = 30;
    ctx.output.tables.hor_table = ctx.output.tables.ver_table = nullptr;
    write_warp_tables(ctx.warp, ctx.setup().geometry.main_size, whole_picture(), ctx.output.tables);
    EXPECT_EQ(tables.hor[0], old_value);
    EXPECT_EQ(tables.ver[0], old_value);
}

// A still camera with an equidistant lens and a lens-projected main picture:
// each main-picture point (x, y) reads the EIS output window's point (0.8 x,
// 0.8 y). The tables state the displacement from the plain scaling of the
// input window (left l, top t, size w x h) onto the main picture, so the
// warper reads column l + w/2 + x w / 1920 + H / 16 and row t + h/2 + (y +
// V / 16) h / 1080; both must land on the true source. Over the EIS output
// window itself the plain scaling is the answer, so H is 0 there.
TEST(full_warp, still_camera_reads_the_output_window)
{
    struct {
        const char *name;
        double top, bottom, left, right;
        bool output_window;
    } cases[] = {{"eis_output_window", -432, 432, -768, 768, true},
                 {"window_1616x928", -450.3, 449.2, -800.7, 799.9, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        channel_context &ctx = set_up(false);
        records(ctx, std::vector<angle_triple>(31, {0.0, 0.0, 0.0}));
        // The vertical workers' result for a still camera.
        for (auto &row : ctx.warp.ver_points)
            for (warp_point &p : row)
                p.src_y = p.y * static_cast<double>(0.8f);
        ctx.window.unaligned_input = {0, 0, c.top, c.bottom, c.left, c.right};
        do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);
        ASSERT_EQ(ctx.output.descriptor.hor_table_info.enable, 1);

        const frame_window &in = ctx.window.final_input;
        const double l = in.left, t = in.top, w = in.width, h = in.height;
        const int hor_rows = ctx.warp.hor_grid.rows;
        ASSERT_GT(hor_rows, 1);
        // Truncation to 1/16 of an input (H) or output (V, 0.05 input) pixel.
        const double read_px = 0.125;
        for (int r = 0; r < hor_rows; ++r)
            for (int col = 0; col < 31; ++col) {
                const double x = ctx.warp.hor_grid.col_pos[col];
                const int16_t hv = tables.hor[r * 31 + col];
                EXPECT_NEAR(l + w / 2 + x * w / 1920.0 + hv / 16.0, x * scale_x, read_px) << r << "," << col;
                if (c.output_window) {
                    EXPECT_LE(std::abs(hv), 2) << r << "," << col;
                }
            }
        for (int r = 0; r < 35; ++r)
            for (int col = 0; col < 31; ++col) {
                const double y = ctx.warp.ver_grid.row_pos[r];
                const int16_t vv = tables.ver[r * 31 + col];
                EXPECT_NEAR(t + h / 2 + (y + vv / 16.0) * h / 1080.0, y * scale_x, read_px)
                    << r << "," << col;
            }
        EXPECT_EQ(tables.hor[hor_rows * 31], old_value);
    }
}

} // namespace
