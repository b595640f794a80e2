// Found by fuzz/frame_fuzz: when no grid point yields a finite source column
// (rotation records whose angles are beyond single precision, so that their
// sine and cosine are NaN), the workers' box keeps its starting edges, left
// at the pre-main picture's right edge and right at its left edge. The
// window pinned to the top or bottom edge then has right < left, its aligned
// width is negative, and the check that the window fits the pre-main picture
// adds offset and width in 32 bits, where the negative width wraps the sum
// back inside the picture. A warp went out with input_width 4294966656.
#include <gtest/gtest.h>

#include <cstdint>

#include "channel/channel_context.h"
#include "support/test_setup.h"
#include "window/warp_update.h"

namespace {

int32_t no_stat(eis_stat_record *, double *)
{
    return -1;
}
int32_t no_warp(warp_descriptor *)
{
    return 0;
}

// Whatever do_eis publishes, the warper must be told to read inside the
// pre-main picture.
TEST(inverted_window, published_window_lies_inside_the_premain_picture)
{
    // The fuzzer's camera: 640 x 480 throughout, EIS output 512 x 384.
    test_tables tables;
    eis_setup_info s = make_test_setup(0, tables);
    s.vin = s.premain = s.output = {640, 480};
    s.eis_output_width = 512;
    s.eis_output_height = 384;
    s.eis_get_stat = no_stat;
    s.eis_apply_warp = no_warp;
    ASSERT_EQ(eis_setup_mc(0, &s), 0);
    channel_context &ctx = channel_table[0];

    // Edges from the optical centre: the box's starting left and right
    // edges, pinned to the bottom edge with the EIS output height.
    frame_window &w = ctx.window.unaligned_input;
    w.left = 320.0;
    w.right = -320.0;
    w.bottom = 240.0;
    w.top = 240.0 - 384.0;
    do_eis(warp_inputs_of(ctx), ctx.warp, ctx.window, ctx.output);

    const warp_descriptor &d = ctx.output.descriptor;
    EXPECT_LE(uint64_t{d.input_offset_x} + d.input_width, 640u)
        << "window " << d.input_width << " wide at " << d.input_offset_x;
    EXPECT_LE(uint64_t{d.input_offset_y} + d.input_height, 480u)
        << "window " << d.input_height << " high at " << d.input_offset_y;
}

} // namespace
