// Publishing a frame's window: the full warp, the default-window fallback
// with its table clearing, and the programming steps of do_eis with the
// failures that leave everything as it was.
#include "window/warp_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel/warp_param_init.h"
#include "motion/rotation_records.h"
#include "support/log_capture.h"
#include "support/test_camera.h"
#include "support/test_setup.h"

namespace {

test_tables tables;
constexpr int16_t old_value = 0x5A5A;
constexpr int table_elements = EIS_TABLE_BUFFER_BYTES / 2;

// Pre-main, main 1920 x 1080, EIS output 1536 x 864, focal length 1500 px.
// The vertical grid: 31 columns of 64 and 35 rows of 32 (codes 3 and 2); the
// horizontal grid: 31 columns of 64. Both tables hold old_value.
channel_context &set_up(float cx = 0.0f, float cy = 0.0f, bool null_tables = false)
{
    eis_setup_info s = make_test_setup(0, tables);
    s.eis_get_stat = camera_get_stat(0);
    s.eis_apply_warp = camera_apply_warp(0);
    s.opt_center = {cx, cy};
    if (null_tables)
        s.hor_table = s.ver_table = nullptr;
    EXPECT_EQ(init_warp_param(0, s, nullptr, nullptr), 0);
    for (int i = 0; i < table_elements; ++i)
        tables.hor[i] = tables.ver[i] = old_value;
    clear_captured_lines();
    return channel_table[0];
}

frame_window window(int32_t width, int32_t height, double left, double top)
{
    frame_window w{};
    w.width = width;
    w.height = height;
    w.left = left;
    w.top = top;
    w.right = left + width;
    w.bottom = top + height;
    return w;
}

bool same_bytes(const void *a, const void *b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// First n elements of a table are 0, the rest hold old_value.
void expect_cleared_head(const int16_t *table, int n)
{
    for (int i = 0; i < table_elements; ++i)
        ASSERT_EQ(table[i], i < n ? 0 : old_value) << i;
}

void expect_default_window(const warp_descriptor &d, uint32_t offset_x, uint32_t offset_y)
{
    EXPECT_EQ(d.enable, 1);
    EXPECT_EQ(d.input_offset_x, offset_x);
    EXPECT_EQ(d.input_offset_y, offset_y);
    EXPECT_EQ(d.input_width, 1536u);
    EXPECT_EQ(d.input_height, 864u);
    EXPECT_EQ(d.output_width, 1920u);
    EXPECT_EQ(d.output_height, 1080u);
    EXPECT_EQ(d.hor_table_info.enable, 0);
    EXPECT_EQ(d.ver_table_info.enable, 0);
    // The horizontal table takes the vertical one's rows and row code; its
    // columns and column code stay.
    EXPECT_EQ(d.hor_table_info.rows, 35);
    EXPECT_EQ(d.hor_table_info.cols, 31);
    EXPECT_EQ(d.hor_table_info.grid_code, 0x23);
    EXPECT_EQ(d.ver_table_info.rows, 35);
    EXPECT_EQ(d.ver_table_info.grid_code, 0x23);
    EXPECT_EQ(d.hor_table_info.table_offset, 0u);
    EXPECT_EQ(d.ver_table_info.table_offset, 0x6000u);
}

struct update_case {
    const char *name;
    frame_window final_input;
    bool full;
    uint32_t offset_x, offset_y;
    log_level level;
    const char *line; // nullptr: no info or error line
};

class update_warp_eis_cases : public testing::TestWithParam<update_case> {};

TEST_P(update_warp_eis_cases, publishes_full_warp_or_default_window)
{
    const update_case &c = GetParam();
    channel_context &ctx = set_up();
    // Rows as set_hwarp_vgrid would place them over a 736-row window: their
    // count and spacing differ from the vertical grid's, so the two outcomes
    // cannot be mistaken for each other.
    ctx.warp.hor_grid.rows = 47;
    ctx.warp.hor_grid.grid_height = 16;

    update_warp_eis(ctx.setup().geometry, ctx.warp.hor_grid, c.final_input, ctx.window, ctx.output);

    const warp_descriptor &d = ctx.output.descriptor;
    if (c.full) {
        EXPECT_EQ(d.enable, 1);
        EXPECT_EQ(d.input_offset_x, c.offset_x);
        EXPECT_EQ(d.input_offset_y, c.offset_y);
        EXPECT_EQ(d.input_width, static_cast<uint32_t>(c.final_input.width));
        EXPECT_EQ(d.input_height, static_cast<uint32_t>(c.final_input.height));
        EXPECT_EQ(d.output_width, 1920u);
        EXPECT_EQ(d.output_height, 1080u);
        EXPECT_EQ(d.hor_table_info.enable, 1);
        EXPECT_EQ(d.ver_table_info.enable, 1);
        EXPECT_EQ(d.hor_table_info.rows, 47);
        EXPECT_EQ(d.hor_table_info.cols, 31);
        EXPECT_EQ(d.hor_table_info.grid_code, 0x13); // columns 64 (3), rows 16 (1)
        EXPECT_EQ(d.ver_table_info.rows, 35);
        EXPECT_EQ(d.ver_table_info.grid_code, 0x23);
        expect_cleared_head(tables.hor, 0); // the tables are not touched here
        expect_cleared_head(tables.ver, 0);
    } else {
        expect_default_window(d, c.offset_x, c.offset_y);
        expect_cleared_head(tables.hor, 768);
        expect_cleared_head(tables.ver, 768);
    }

    std::vector<log_line> lines = captured_lines(log_level::info);
    for (const log_line &l : captured_lines(log_level::error))
        lines.push_back(l);
    if (c.line == nullptr) {
        EXPECT_TRUE(lines.empty());
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(lines[0].function, "update_warp_eis");
        EXPECT_EQ(lines[0].text, c.line);
    }
    // Whatever the outcome, the next search's previous window is this one.
    EXPECT_TRUE(same_bytes(&ctx.window.prev_frame_input, &c.final_input, sizeof(frame_window)));
}

INSTANTIATE_TEST_SUITE_P(
    windows, update_warp_eis_cases,
    testing::Values(
        // 152 + 1616 = 1768 and 88 + 928 = 1016 fit the 1920 x 1080 picture.
        update_case{"full_warp", window(1616, 928, -808, -452), true, 152, 88, log_level::info, nullptr},
        // 88 + 1056 = 1144 > 1080.
        update_case{"beyond_bottom", window(1616, 1056, -808, -452), false, 192, 108, log_level::info,
                    "Too large input size(152, 88, 1616, 1056) out of VIN 1920x1080, EIS disable!\n"},
        // The sum 960 - 976 = -16: the window starts left of the picture, which
        // is outside it as much as ending beyond it.
        update_case{"window_left_of_the_picture", window(1616, 928, -976, -452), false, 192, 108,
                    log_level::info,
                    "Too large input size(-16, 88, 1616, 928) out of VIN 1920x1080, EIS disable!\n"},
        update_case{"window_above_the_picture", window(1616, 928, -808, -541), false, 192, 108,
                    log_level::info,
                    "Too large input size(152, -1, 1616, 928) out of VIN 1920x1080, EIS disable!\n"},
        // A NaN edge is refused, not taken as offset 0 with a saturated sum.
        update_case{
            "nan_top", window(1616, 1056, -808, NAN), false, 192, 108, log_level::info,
            "Too large input size(152, -2147483648, 1616, 1056) out of VIN 1920x1080, EIS disable!\n"},
        // A negative width (an inverted search box) cannot wrap into the picture.
        update_case{"negative_width", window(-640, 928, -808, -452), false, 192, 108, log_level::info,
                    "Too large input size(152, 88, -640, 928) out of VIN 1920x1080, EIS disable!\n"},
        update_case{"zero_height", window(1616, 0, -808, -452), false, 192, 108, log_level::error,
                    "Input width and height are all zero, EIS disable!\n"},
        update_case{"zero_width", window(0, 928, -808, -452), false, 192, 108, log_level::error,
                    "Input width and height are all zero, EIS disable!\n"}),
    [](const testing::TestParamInfo<update_case> &p) { return std::string(p.param.name); });

TEST(update_warp_eis, row_spacing_without_code_publishes_code_2)
{
    channel_context &ctx = set_up();
    ctx.warp.hor_grid.rows = 26;
    ctx.warp.hor_grid.grid_height = 256;
    testing::internal::CaptureStdout();
    update_warp_eis(ctx.setup().geometry, ctx.warp.hor_grid, window(1616, 928, -808, -452), ctx.window,
                    ctx.output);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NOT supported spacing [256]. Use 'spacing of 32 pixels'!\n");
    EXPECT_EQ(ctx.output.descriptor.hor_table_info.enable, 1);
    EXPECT_EQ(ctx.output.descriptor.hor_table_info.grid_code, 0x23);
    EXPECT_EQ(ctx.output.descriptor.hor_table_info.rows, 26);
}

TEST(default_window, offsets_rounded_up_to_multiples_of_4)
{
    struct {
        float cx, cy;
        uint32_t offset_x, offset_y;
    } cases[] = {
        {960.0f, 540.0f, 192, 108},
        {963.5f, 541.2f, 196, 112}, // trunc 195.5 = 195 -> 196; trunc 109.2 = 109 -> 112
        {769.0f, 433.0f, 4, 4},     // 1 -> 4
        {768.0f, 432.0f, 0, 0},     // the EIS output window's edge on the picture's
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cx);
        channel_context &ctx = set_up(c.cx, c.cy);
        publish_default_window(ctx.setup().geometry, ctx.output);
        expect_default_window(ctx.output.descriptor, c.offset_x, c.offset_y);
    }
}

// 31 x 35 tables (2,170 bytes): only the first 1,536 bytes are cleared.
TEST(default_window, clears_the_first_768_elements_of_each_table)
{
    channel_context &ctx = set_up();
    ASSERT_EQ(ctx.warp.ver_grid.cols * ctx.warp.ver_grid.rows, 1085);
    publish_default_window(ctx.setup().geometry, ctx.output);
    expect_cleared_head(tables.hor, 768);
    expect_cleared_head(tables.ver, 768);
}

TEST(default_window, null_tables_are_skipped)
{
    channel_context &ctx = set_up(0.0f, 0.0f, true);
    publish_default_window(ctx.setup().geometry, ctx.output);
    expect_default_window(ctx.output.descriptor, 192, 108);
    expect_cleared_head(tables.hor, 0);
}

// A still camera: 31 records, all angles zero.
void still_records(channel_context &ctx)
{
    std::vector<angle_triple> triples(31, angle_triple{0.0, 0.0, 0.0});
    build_rotation_records(ctx.setup().geometry, triples.data(), 31, ctx.motion.rotation);
}

frame_window unaligned(double top, double bottom, double left, double right)
{
    frame_window w{};
    w.top = top;
    w.bottom = bottom;
    w.left = left;
    w.right = right;
    return w;
}

TEST(do_eis, programs_and_publishes_the_window)
{
    channel_context &ctx = set_up();
    still_records(ctx);
    ctx.window.unaligned_input = unaligned(-450.3, 449.2, -800.7, 799.9);
    do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);

    // The top row 84 of the pre-main picture moves out to 80.
    const frame_window expected = window(1616, 928, -808, -460);
    EXPECT_TRUE(same_bytes(&ctx.window.final_input, &expected, sizeof expected));
    EXPECT_TRUE(same_bytes(&ctx.window.prev_frame_input, &expected, sizeof expected));
    const warp_descriptor &d = ctx.output.descriptor;
    EXPECT_EQ(d.input_offset_x, 152u);
    EXPECT_EQ(d.input_offset_y, 80u);
    EXPECT_EQ(d.input_width, 1616u);
    EXPECT_EQ(d.input_height, 928u);
    EXPECT_EQ(d.hor_table_info.enable, 1);
    EXPECT_EQ(d.ver_table_info.enable, 1);
    EXPECT_EQ(d.hor_table_info.rows, 30);
    EXPECT_EQ(d.hor_table_info.grid_code, 0x23);
    EXPECT_TRUE(captured(log_level::debug, "set_warp_input",
                         "Final input 1616x928 + leftxtop -808.000000x-460.000000 + rightxbottom "
                         "808.000000x468.000000\n"));
    EXPECT_TRUE(captured_lines(log_level::info).empty());
    EXPECT_TRUE(captured_lines(log_level::error).empty());
    // Both tables were written: 30 x 31 and 35 x 31 elements, nothing beyond.
    EXPECT_NE(tables.hor[0], old_value);
    EXPECT_EQ(tables.hor[30 * 31], old_value);
    EXPECT_NE(tables.ver[0], old_value);
    EXPECT_EQ(tables.ver[35 * 31], old_value);
}

// A failed programming step leaves the descriptor, both tables and the
// previous window exactly as they were.
struct frozen {
    warp_descriptor descriptor;
    frame_window prev;
    test_tables copy;

    explicit frozen(const channel_context &ctx)
        : descriptor(ctx.output.descriptor), prev(ctx.window.prev_frame_input), copy(tables)
    {
    }
    void expect_unchanged(const channel_context &ctx) const
    {
        EXPECT_TRUE(same_bytes(&ctx.output.descriptor, &descriptor, sizeof descriptor));
        EXPECT_TRUE(same_bytes(&ctx.window.prev_frame_input, &prev, sizeof prev));
        EXPECT_TRUE(same_bytes(&tables, &copy, sizeof copy));
    }
};

TEST(do_eis, too_large_input_height_changes_nothing)
{
    channel_context &ctx = set_up();
    still_records(ctx);
    ctx.window.prev_frame_input = window(1600, 900, -800, -450);
    // A main picture taller than the window, so that its 24,032 rows get the
    // spacing rounding, which needs s = 512.
    writable_setup(ctx).geometry.main_size.height = 30000;
    ctx.window.unaligned_input = unaligned(-12016, 12016, -800, 800);
    const frozen before(ctx);
    do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);
    EXPECT_TRUE(captured(log_level::error, "set_warp_input", "input height is too large.\n"));
    EXPECT_TRUE(captured_lines(log_level::info).empty());
    before.expect_unchanged(ctx);
}

TEST(do_eis, oversize_row_grid_changes_nothing)
{
    channel_context &ctx = set_up();
    still_records(ctx);
    ctx.window.prev_frame_input = window(1600, 900, -800, -450);
    // Edges -12104 (moved out to -12108 onto the picture's grid) and 12104:
    // 24,212 rows, 24,224 after the 16-pixel rounding, not below the main
    // height, so not rounded further; the rows need a spacing of 516.
    ctx.window.unaligned_input = unaligned(-12100, 12100, -800, 800);
    const frozen before(ctx);
    do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);

    const std::vector<log_line> lines = captured_lines();
    std::vector<std::string> texts;
    for (const log_line &l : lines)
        if (l.level == log_level::error || l.level == log_level::info)
            texts.push_back(l.function + ": " + l.text);
    const std::vector<std::string> expected = {
        "get_grid_spacing: grid is too large.\n",
        "do_eis: Cannot set hwarp vgrid for input height 24224 and output height 1080.\n"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(ctx.warp.hor_grid.rows, -1);
    before.expect_unchanged(ctx);
}

TEST(do_eis, null_tables_are_skipped)
{
    channel_context &ctx = set_up(0.0f, 0.0f, true);
    still_records(ctx);
    ctx.window.unaligned_input = unaligned(-450.3, 449.2, -800.7, 799.9);
    do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);
    EXPECT_EQ(ctx.output.descriptor.hor_table_info.enable, 1);
    expect_cleared_head(tables.hor, 0);
}

} // namespace
