// Alignment of the searched window (edges, sizes, row-spacing rounding and
// the pre-main alignment of the start edges) and the rows of the horizontal
// table placed over it.
#include "window/warp_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "log_capture.h"

namespace {

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Pre-main picture around an optical centre: only top and left are read.
frame_window premain(double cx, double cy)
{
    frame_window p{};
    p.width = 1920;
    p.height = 1080;
    p.top = -cy;
    p.left = -cx;
    p.bottom = 1080 - cy;
    p.right = 1920 - cx;
    return p;
}

frame_window edges(double top, double bottom, double left, double right)
{
    frame_window w{};
    w.top = top;
    w.bottom = bottom;
    w.left = left;
    w.right = right;
    return w;
}

// A window whose every field shows whether it was written.
frame_window marked_window()
{
    frame_window w{};
    w.width = w.height = 777;
    w.top = w.bottom = w.left = w.right = 12345.5;
    return w;
}

TEST(round_away, whole_within_tolerance_else_away_from_zero)
{
    struct {
        double v;
        int32_t expected;
    } cases[] = {
        {10.0000005, 10},
        {10.0000020, 11},
        {-10.5, -11},
        {-10.0000005, -10},
        {-10.0000020, -11},
        {0.4, 1},
        {-0.4, -1},
        {0.0, 0},
        {7.0, 7},
        // Wild input saturates instead of being undefined.
        {nan_d, 0},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(round_away(c.v), c.expected) << c.v;
}

struct input_case {
    const char *name;
    frame_window unaligned;
    double cx, cy;
    int32_t main_height;
    int32_t width, height;
    double top, bottom, left, right;
};

class set_warp_input_cases : public testing::TestWithParam<input_case> {};

TEST_P(set_warp_input_cases, aligned_window)
{
    const input_case &c = GetParam();
    frame_window out = marked_window();
    ASSERT_EQ(set_warp_input(c.unaligned, c.main_height, out, premain(c.cx, c.cy)), 0);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.top, c.top);
    EXPECT_EQ(out.bottom, c.bottom);
    EXPECT_EQ(out.left, c.left);
    EXPECT_EQ(out.right, c.right);
}

// Worked by hand from the alignment rules. Start edges: the pre-main position
// p of the edge (from the picture's top-left) comes down to the multiple of 8
// at or below it, a, and the edge moves outward by trunc(p - a); the sizes
// span from the moved start edges. With the optical centre at row 540 every
// top edge moves out by 4.
INSTANTIATE_TEST_SUITE_P(
    windows, set_warp_input_cases,
    testing::Values(
        // Edges -456/456/-808/800; left column 152 aligned; top row 84 -> 80,
        // top -460; 916 rows -> 928 (s = 20, spacing 32).
        input_case{"window_1616x928", edges(-450.3, 449.2, -800.7, 799.9), 960, 540, 1080, 1616, 928, -460,
                   468, -808, 808},
        // Column 155.25 -> 152: left -811 (column 152.25, offset 152).
        input_case{"fractional_centre_x", edges(-450.3, 449.2, -800.7, 799.9), 963.25, 540, 1080, 1616, 928,
                   -460, 468, -811, 805},
        // 756 rows -> 768 (s = 17, spacing 32).
        input_case{"height_752_to_768", edges(-376, 376, -800, 800), 960, 540, 1080, 1600, 768, -380, 388,
                   -800, 800},
        // 736 rows grow to 740 with the aligned top, then 752 -> 768.
        input_case{"height_736_grows_with_the_aligned_top", edges(-368, 368, -800, 800), 960, 540, 1080, 1600,
                   768, -372, 396, -800, 800},
        // Not below the main height: no rounding to the spacing.
        input_case{"height_1088_over_main", edges(-544, 544, -800, 800), 960, 540, 1080, 1600, 1104, -548,
                   556, -800, 800},
        // 1108 rows -> 1120 by the 16-pixel rounding alone ...
        input_case{"height_1104_over_main", edges(-552, 552, -800, 800), 960, 540, 1080, 1600, 1120, -556,
                   564, -800, 800},
        // ... and a multiple of 32 already when the main height is above it.
        input_case{"height_1104_below_main", edges(-552, 552, -800, 800), 960, 540, 1200, 1600, 1120, -556,
                   564, -800, 800},
        // Column -12.5 (left of the picture) -> -16: left -979.
        input_case{"left_beyond_picture", edges(-376, 376, -976, 800), 963.5, 540, 1080, 1792, 768, -380, 388,
                   -979, 813},
        // Column 159.5 -> 152: left -815 (column 152.5).
        input_case{"fractional_column_onto_the_grid", edges(-450.3, 449.2, -800.7, 799.9), 967.5, 540, 1080,
                   1616, 928, -460, 468, -815, 801},
        // Column -8.5 -> -16: left -983.
        input_case{"fractional_column_below_zero", edges(-376, 376, -976, 800), 967.5, 540, 1080, 1792, 768,
                   -380, 388, -983, 809},
        // The 8-pixel rounding of the end edges goes up (bottom 449 -> 456).
        input_case{"end_edges_round_up", edges(-448, 449, -800, 801), 960, 540, 1080, 1616, 928, -452, 476,
                   -800, 816}),
    [](const testing::TestParamInfo<input_case> &p) { return std::string(p.param.name); });

TEST(set_warp_input, debug_line)
{
    clear_captured_lines();
    frame_window out{};
    ASSERT_EQ(set_warp_input(edges(-450.3, 449.2, -800.7, 799.9), 1080, out, premain(960, 540)), 0);
    EXPECT_TRUE(captured(log_level::debug, "set_warp_input",
                         "Final input 1616x928 + leftxtop -808.000000x-460.000000 + rightxbottom "
                         "808.000000x468.000000\n"));
}

TEST(set_warp_input, height_needing_a_spacing_beyond_512_is_refused)
{
    // 24016 rows (an optical centre on the grid, so no alignment): s = 511
    // -> spacing 512, rounded to 24064.
    frame_window out = marked_window();
    ASSERT_EQ(set_warp_input(edges(-12008, 12008, -800, 800), 30000, out, premain(960, 544)), 0);
    EXPECT_EQ(out.height, 24064);

    // 24032 rows: s = 512.
    clear_captured_lines();
    out = marked_window();
    EXPECT_EQ(set_warp_input(edges(-12016, 12016, -800, 800), 30000, out, premain(960, 544)), -1);
    EXPECT_TRUE(captured(log_level::error, "set_warp_input", "input height is too large.\n"));
    const frame_window marked = marked_window();
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof out), 0) << "final_input must stay untouched";
    EXPECT_TRUE(captured_lines(log_level::debug).empty());
}

struct rows_case {
    int32_t height;
    double top;
    int32_t max_spacing; // traced
    int32_t grid_height;
    int32_t rows;
};

// Rows spread evenly from the top edge to the bottom edge; slots after the
// last row keep their values.
TEST(set_hwarp_vgrid, rows_spread_over_the_window)
{
    const rows_case cases[] = {
        {928, -452, 20, 32, 30},  {768, -372, 17, 32, 25},  {736, -364, 16, 16, 47},
        {1088, -540, 24, 32, 35}, {1104, -548, 24, 32, 36}, {24064, -12032, 512, 512, 48},
        {16, 0, 1, 16, 2},
    };
    for (const rows_case &c : cases) {
        SCOPED_TRACE(c.height);
        table_grid g{};
        for (double &p : g.row_pos)
            p = 12345.5;
        frame_window w{};
        w.height = c.height;
        w.top = c.top;
        clear_captured_lines();
        ASSERT_EQ(set_hwarp_vgrid(w, g), 0);
        EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing",
                             "max_grid_spacing " + std::to_string(c.max_spacing) + " = " +
                                 std::to_string(c.height) + " / 47\n"));
        EXPECT_EQ(g.grid_height, c.grid_height);
        ASSERT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.row_pos[0], c.top);
        // The last row lies on the bottom edge (the step is exact or within
        // rounding of one double division times 47).
        EXPECT_NEAR(g.row_pos[c.rows - 1], c.top + c.height, 1e-9);
        const double step = static_cast<double>(c.height) / (c.rows - 1);
        for (int32_t i = 0; i < c.rows; ++i)
            EXPECT_NEAR(g.row_pos[i], c.top + i * step, 1e-9) << i;
        for (int32_t i = c.rows; i < max_grid_rows; ++i)
            EXPECT_EQ(g.row_pos[i], 12345.5) << i;
    }
}

TEST(set_hwarp_vgrid, window_1616x928_rows_are_exact)
{
    table_grid g{};
    frame_window w{};
    w.height = 928;
    w.top = -452;
    ASSERT_EQ(set_hwarp_vgrid(w, g), 0);
    ASSERT_EQ(g.rows, 30);
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_EQ(g.row_pos[i], -452.0 + 32.0 * i); // -452, -420, ..., 476
}

TEST(set_hwarp_vgrid, failures)
{
    frame_window w{};
    table_grid g{};

    // 24080 rows need a spacing of 513.
    clear_captured_lines();
    w.height = 24080;
    g.rows = 7;
    g.grid_height = 7;
    EXPECT_EQ(set_hwarp_vgrid(w, g), -1);
    EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));
    EXPECT_EQ(g.rows, -1);
    EXPECT_EQ(g.grid_height, 7);

    // -16 rows: no message, the spacing and row count computed stay.
    clear_captured_lines();
    w.height = -16;
    EXPECT_EQ(set_hwarp_vgrid(w, g), -1);
    EXPECT_TRUE(captured_lines(log_level::error).empty());
    EXPECT_EQ(g.grid_height, 16);
    EXPECT_LT(g.rows, 1);

    // 0 rows: one row that is not a number; the update rejects the window later.
    w.height = 0;
    w.top = -100;
    EXPECT_EQ(set_hwarp_vgrid(w, g), 0);
    EXPECT_EQ(g.rows, 1);
    EXPECT_TRUE(std::isnan(g.row_pos[0]));
}

} // namespace

namespace {

// Columns that the horizontal table reaches beyond the window widen it:
// the left edge outward onto the pre-main grid, the width to a multiple of
// 16; rows stay.
TEST(widen_to_columns, holds_the_reached_columns)
{
    struct {
        double min_x, max_x;
        double left, right;
        int32_t width;
    } cases[] = {
        {-800.0, 800.0, -808, 808, 1616}, // inside: unchanged
        {-810.5, 800.0, -816, 816, 1632}, // -811 -> -816 (column 144)
        {-808.0, 815.2, -808, 824, 1632}, // 816 -> 824 after the 8- and 16-pixel rounding
    };
    for (const auto &c : cases) {
        frame_window w{1616, 928, -460.0, 468.0, -808.0, 808.0};
        widen_to_columns(w, c.min_x, c.max_x, premain(960, 540));
        EXPECT_EQ(w.left, c.left) << c.min_x;
        EXPECT_EQ(w.right, c.right) << c.max_x;
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.top, -460.0);
        EXPECT_EQ(w.height, 928);
    }
}

} // namespace
