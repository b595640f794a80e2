/*
 * Checks how a picture's width and height become the spacing, point count and positions of two
 * grids. The path runs from a length and a number of cells to a spacing, from that spacing to a
 * count, and from both to positions starting at the left or top edge. The small functions are
 * tested alone first, then through the two table set-ups, on success and on failure. Grids are
 * filled with marker values beforehand, so a test can also tell which fields a call left alone.
 * Log lines are captured in state shared between tests, so they must be cleared before each call
 * whose messages are to be judged apart.
 */
#include "warp/table_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log_capture.h"

namespace {

// A main picture as set-up forms it: halves in integer arithmetic.
frame_window picture(int32_t width, int32_t height)
{
    // Halving truncates, so an odd size puts the spare pixel on the far side: width 993 gives left
    // -496 and right 497. Deriving the far edge from the near one keeps their difference equal to
    // the size.
    frame_window w{};
    w.width = width;
    w.height = height;
    w.top = -static_cast<double>(height / 2);
    w.left = -static_cast<double>(width / 2);
    w.bottom = w.top + height;
    w.right = w.left + width;
    return w;
}

// A grid whose every field shows whether the fitting wrote it.
constexpr double untouched_pos = 12345.5;
// Neither marker can pass for a result: the spacings expected here are powers of two and the
// counts stay far below 777, while positions are whole numbers and so never end in .5.
constexpr int32_t untouched = 777;

table_grid marked_grid()
{
    table_grid g{};
    g.grid_width = g.grid_height = g.rows = g.cols = untouched;
    for (double &p : g.col_pos)
        p = untouched_pos;
    for (double &p : g.row_pos)
        p = untouched_pos;
    return g;
}

// The newline belongs to the expected text, and the spacing shown is the one before rounding up to
// a power of two.
std::string trace_line(int32_t max_spacing, int32_t length, int32_t cells)
{
    return "max_grid_spacing " + std::to_string(max_spacing) + " = " + std::to_string(length) + " / " +
           std::to_string(cells) + "\n";
}

// Positions start on the left/top edge and step by whole spacings; the slots
// after the last one are left as they were.
void expect_positions(const double *pos, int capacity, double origin, int32_t spacing, int32_t count)
{
    // Exact comparison of doubles holds because origin and spacing are whole numbers. With a count
    // of 0 this loop is skipped and the next one demands that the entire array is untouched,
    // whatever origin and spacing were passed.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(pos[i], origin + i * spacing) << "point " << i;
    for (int i = count; i < capacity; ++i)
        EXPECT_EQ(pos[i], untouched_pos) << "point " << i;
}

class TableGrid : public testing::Test {
  protected:
    void SetUp() override { clear_captured_lines(); }
};

TEST_F(TableGrid, SpacingRuleAdmitsEqualityAndStopsAt512)
{
    struct Case {
        int32_t length, cells, min_spacing;
        int32_t max_spacing; // traced value
        int32_t spacing;     // result
    };
    // The traced value is the quotient plus one on any remainder; the result is the first doubling
    // of the floor that reaches it. For 993 / 31 the quotient is 32 with remainder 1, so 33 is
    // traced and 32 doubles to 64. For -16 / 47 the quotient is 0 with a remainder, hence 1.
    const Case cases[] = {
        {1920, 31, 32, 62, 64},    {992, 31, 32, 32, 32}, // exactly 32 keeps 32
        {993, 31, 32, 33, 64},     {320, 31, 32, 11, 32}, // the floor wins
        {320, 31, 16, 11, 16},     {8064, 63, 16, 128, 128},
        {24064, 47, 16, 512, 512}, // largest spacing, exactly full
        {0, 47, 16, 0, 16},        // per-frame use: an empty window still gets a spacing
        {-16, 47, 16, 1, 16},      // "one more on a remainder", not the ceiling
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " cells " << c.cells);
        // Two cases share the trace "11 = 320 / 31", so without clearing, the second could be
        // satisfied by the first one's line.
        clear_captured_lines();
        EXPECT_EQ(get_grid_spacing(c.length, c.cells, c.min_spacing), c.spacing);
        EXPECT_TRUE(
            captured(log_level::trace, "get_grid_spacing", trace_line(c.max_spacing, c.length, c.cells)));
        EXPECT_TRUE(captured_lines(log_level::error).empty());
    }
}

TEST_F(TableGrid, SpacingAbove512IsTooLarge)
{
    // 47 x 512 is 24064, so one pixel more raises the needed spacing to 513. The trace still
    // appears, ahead of the error.
    EXPECT_EQ(get_grid_spacing(24065, 47, 16), -1);
    EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing", "max_grid_spacing 513 = 24065 / 47\n"));
    EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));

    clear_captured_lines();
    EXPECT_EQ(get_grid_spacing(INT32_MAX, 31, 32), -1);
    EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));
}

TEST_F(TableGrid, SpacingWithoutCellsFailsQuietly)
{
    EXPECT_EQ(get_grid_spacing(1920, 0, 16), -1);
    EXPECT_EQ(get_grid_spacing(INT32_MIN, -1, 16), -1); // INT32_MIN / -1 would trap
    // No trace either: the refusal comes before the division and its message.
    EXPECT_TRUE(captured_lines().empty());
}

TEST_F(TableGrid, PointCountRoundsUpAndAddsOne)
{
    struct Case {
        int32_t length, spacing, count;
    };
    // For 17 / 16 the quotient 1 is rounded up to 2 cells, and closing the last cell takes a third
    // point. INT32_MAX would overflow if spacing - 1 were added before dividing.
    const Case cases[] = {
        {1920, 64, 31}, {1080, 32, 35}, {1, 16, 2},
        {16, 16, 2},    {17, 16, 3},    {INT32_MAX, 512, 4194305}, // no overflow in the rounding
    };
    for (const Case &c : cases)
        EXPECT_EQ(grid_point_count(c.length, c.spacing), c.count) << c.length << " / " << c.spacing;
    // Just "below one" is required, so a caller should test for that and not for a particular
    // value.
    for (int32_t length : {0, -1, -16, INT32_MIN})
        EXPECT_LT(grid_point_count(length, 16), 1) << length;
    EXPECT_LT(grid_point_count(100, 0), 1);
}

TEST_F(TableGrid, FullHdNarrowPicture)
{
    const frame_window main = picture(1920, 1080);
    table_grid ver = marked_grid();
    // 1920 / 31 needs 62, so 64, giving 30 cells and 31 columns. 1080 / 47 needs 23, so 32, giving
    // 34 cells and 35 rows.
    ASSERT_EQ(config_ver_table_grid(main, ver, false), 0);
    EXPECT_EQ(ver.grid_width, 64);
    EXPECT_EQ(ver.cols, 31);
    EXPECT_EQ(ver.grid_height, 32);
    EXPECT_EQ(ver.rows, 35);
    expect_positions(ver.col_pos, max_grid_cols, -960.0, 64, 31);
    expect_positions(ver.row_pos, max_grid_rows, -540.0, 32, 35);
    EXPECT_EQ(ver.col_pos[30], 960.0);
    EXPECT_EQ(ver.row_pos[34], 548.0); // last row past the bottom edge
    EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing", "max_grid_spacing 62 = 1920 / 31\n"));
    EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing", "max_grid_spacing 23 = 1080 / 47\n"));

    table_grid hor = marked_grid();
    ASSERT_EQ(config_hor_table_grid(main, hor, false), 0);
    EXPECT_EQ(hor.grid_width, 64);
    EXPECT_EQ(hor.cols, 31);
    expect_positions(hor.col_pos, max_grid_cols, -960.0, 64, 31);
    // The rows are placed per frame, not here.
    EXPECT_EQ(hor.grid_height, untouched);
    EXPECT_EQ(hor.rows, untouched);
    // A count of 0 checks that no row position was written.
    expect_positions(hor.row_pos, max_grid_rows, 0.0, 0, 0);

    EXPECT_EQ(grid_spacing_code(ver.grid_width), 3);
    EXPECT_EQ(grid_spacing_code(ver.grid_height), 2);
}

TEST_F(TableGrid, UhdWidePicture)
{
    const frame_window main = picture(3840, 2160);
    table_grid ver = marked_grid();
    // The wide flag raises the column cells from 31 to 63, while the rows keep 47 in both modes.
    ASSERT_EQ(config_ver_table_grid(main, ver, true), 0);
    EXPECT_EQ(ver.grid_width, 64);
    EXPECT_EQ(ver.cols, 61);
    EXPECT_EQ(ver.grid_height, 64);
    EXPECT_EQ(ver.rows, 35);
    expect_positions(ver.col_pos, max_grid_cols, -1920.0, 64, 61);
    expect_positions(ver.row_pos, max_grid_rows, -1080.0, 64, 35);
    EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing", "max_grid_spacing 61 = 3840 / 63\n"));
    EXPECT_TRUE(captured(log_level::trace, "get_grid_spacing", "max_grid_spacing 46 = 2160 / 47\n"));
}

// Column fitting of both tables over one width: the vertical table's columns
// have the floor 32, the horizontal table's 16; the largest case fills all 64.
TEST_F(TableGrid, ColumnsOfBothTables)
{
    struct Case {
        int32_t width;
        bool wide;
        int32_t ver_spacing, ver_cols, hor_spacing, hor_cols;
    };
    // Width 320 separates the two floors: 11 is needed, so the vertical table takes 32 and 11
    // columns, the horizontal one 16 and 21 columns.
    const Case cases[] = {
        {992, false, 32, 32, 32, 32},
        {993, false, 64, 17, 64, 17},
        {8064, true, 128, 64, 128, 64},
        {320, false, 32, 11, 16, 21},
        {1920, true, 32, 61, 32, 61}, // the wide flag alone allows more
                                      // cells
        {15872, false, 512, 32, 512, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << (c.wide ? " wide" : " narrow"));
        // A height of 720 fits at spacing 16 with 46 rows, so the rows cannot make a case fail.
        const frame_window main = picture(c.width, 720);
        table_grid ver = marked_grid();
        ASSERT_EQ(config_ver_table_grid(main, ver, c.wide), 0);
        EXPECT_EQ(ver.grid_width, c.ver_spacing);
        EXPECT_EQ(ver.cols, c.ver_cols);
        expect_positions(ver.col_pos, max_grid_cols, main.left, c.ver_spacing, c.ver_cols);

        table_grid hor = marked_grid();
        ASSERT_EQ(config_hor_table_grid(main, hor, c.wide), 0);
        EXPECT_EQ(hor.grid_width, c.hor_spacing);
        EXPECT_EQ(hor.cols, c.hor_cols);
        expect_positions(hor.col_pos, max_grid_cols, main.left, c.hor_spacing, c.hor_cols);
    }
}

TEST_F(TableGrid, TallestPictureFillsAll48Rows)
{
    table_grid ver = marked_grid();
    // 24064 is 47 cells of 512, the largest height that fits, and 47 cells need 48 points.
    ASSERT_EQ(config_ver_table_grid(picture(1920, 24064), ver, false), 0);
    EXPECT_EQ(ver.grid_height, 512);
    EXPECT_EQ(ver.rows, 48);
    expect_positions(ver.row_pos, max_grid_rows, -12032.0, 512, 48);
}

TEST_F(TableGrid, TooTallPictureMarksRowsAndWritesNoPosition)
{
    table_grid ver = marked_grid();
    EXPECT_EQ(config_ver_table_grid(picture(1920, 24065), ver, false), -1);
    EXPECT_EQ(ver.rows, -1);
    EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));
    // The columns were fitted first, but no position of either direction is written.
    EXPECT_EQ(ver.cols, 31);
    // Positions are written once both directions have fitted, so a failure in the rows leaves even
    // the fitted columns without positions.
    expect_positions(ver.col_pos, max_grid_cols, 0.0, 0, 0);
    expect_positions(ver.row_pos, max_grid_rows, 0.0, 0, 0);
}

TEST_F(TableGrid, TooWidePictureMarksColumnsAndStops)
{
    // 31 x 512 + 1 needs a spacing of 513.
    for (bool hor_table : {false, true}) {
        SCOPED_TRACE(hor_table ? "hor table" : "ver table");
        clear_captured_lines();
        table_grid g = marked_grid();
        const frame_window main = picture(15873, 1080);
        const int32_t result =
            hor_table ? config_hor_table_grid(main, g, false) : config_ver_table_grid(main, g, false);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(g.cols, -1);
        EXPECT_EQ(g.grid_width, untouched);
        EXPECT_EQ(g.rows, untouched); // the rows are not attempted
        EXPECT_TRUE(captured(log_level::error, "get_grid_spacing", "grid is too large.\n"));
        // A single trace shows that the spacing rule ran just once, for the columns.
        EXPECT_EQ(captured_lines(log_level::trace).size(), 1u);
        expect_positions(g.col_pos, max_grid_cols, 0.0, 0, 0);
        expect_positions(g.row_pos, max_grid_rows, 0.0, 0, 0);
    }
}

TEST_F(TableGrid, NonPositiveLengthFailsWithoutMessage)
{
    struct Case {
        int32_t width, height;
    };
    // The spacing rule itself accepts an empty or negative length, as the cases above show; it is
    // the point count that falls below one, which is why no "too large" error is expected.
    const Case cases[] = {{0, 1080}, {-1920, 1080}, {1920, 0}, {1920, -1080}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        clear_captured_lines();
        table_grid ver = marked_grid();
        EXPECT_EQ(config_ver_table_grid(picture(c.width, c.height), ver, false), -1);
        EXPECT_TRUE(captured_lines(log_level::error).empty());
        expect_positions(ver.col_pos, max_grid_cols, 0.0, 0, 0);
        expect_positions(ver.row_pos, max_grid_rows, 0.0, 0, 0);

        table_grid hor = marked_grid();
        // The horizontal table ignores the height, so the two cases with a bad height succeed and
        // have their columns written.
        EXPECT_EQ(config_hor_table_grid(picture(c.width, c.height), hor, false), c.width > 0 ? 0 : -1);
        if (c.width <= 0)
            expect_positions(hor.col_pos, max_grid_cols, 0.0, 0, 0);
    }
}

TEST_F(TableGrid, SpacingCodes)
{
    struct Case {
        int32_t spacing;
        uint8_t code;
    };
    // Each supported spacing is 8 shifted left by its code, for example 8 << 3 = 64.
    const Case supported[] = {{8, 0}, {16, 1}, {32, 2}, {64, 3}, {128, 4}};
    for (const Case &c : supported) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(grid_spacing_code(c.spacing), c.code) << c.spacing;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.spacing;
    }
    // 256 and 512 can come out of the spacing rule but have no code of their own. They get 2, the
    // code of spacing 32, so the code alone does not tell the two situations apart.
    for (int32_t spacing : {256, 512, 0, 48, -32}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(grid_spacing_code(spacing), 2) << spacing;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "NOT supported spacing [" + std::to_string(spacing) + "]. Use 'spacing of 32 pixels'!\n");
    }
    EXPECT_TRUE(captured_lines().empty()); // standard output only, never the log
}

} // namespace
