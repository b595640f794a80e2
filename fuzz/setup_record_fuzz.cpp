// Arbitrary setup records through eis_setup_mc / eis_setup, then the calls an
// application makes on a set-up channel that is not open: enable, the
// vibration query, and eis_close_mc with its close-time warp.
//
// The check: a record that set-up accepts never yields a descriptor outside
// the pre-main picture. After an accepted set-up the channel publishes, as
// its frames could, the default window and the input's windows through the
// warp update, and each descriptor is checked as the warp callback checks a
// delivered one; the close-time warp is delivered to that callback.
//
// Input: a setup_fuzz_control, then the bytes of an eis_setup_info, then
// setup_fuzz_windows windows, then the lens radius table as floats. The
// record's pointers are never taken from the input: each is replaced by a
// valid buffer or callback, or by null, as the control bits say. Every buffer
// is allocated at exactly the size the record describes, so that
// AddressSanitizer sees any access beyond it.
#include <cstdlib>
#include <cstring>

#include "channel/channel_context.h"
#include "fuzz_support.h"
#include "setup_fuzz_input.h"
#include "window/warp_update.h"

namespace {

struct setup_buffers {
    int16_t *hor_table = nullptr;
    int16_t *ver_table = nullptr;
    uint8_t *heap_block = nullptr;
    float *radius_table = nullptr;

    ~setup_buffers()
    {
        std::free(hor_table);
        std::free(ver_table);
        std::free(heap_block);
        std::free(radius_table);
    }
};

// The picture and tables of the record under test, for the warp callbacks.
eis_size current_premain{};
const int16_t *current_hor_table = nullptr;
const int16_t *current_ver_table = nullptr;

int32_t apply_warp(warp_descriptor *warp)
{
    check_delivered_warp(*warp, current_premain, current_hor_table, current_ver_table);
    return 0;
}

int32_t apply_warp_mc(warp_descriptor *warp, eis_apply_info *info)
{
    if (info == nullptr)
        fuzz_fail("eis_apply_warp_mc without its info record");
    check_delivered_warp(*warp, current_premain, current_hor_table, current_ver_table);
    return 0;
}

// A closed channel never fetches; these only have to be valid functions.
int32_t get_stat(eis_stat_record *, double *)
{
    return -1;
}
int32_t get_stat_mc(eis_stat_record *, eis_stat_control *)
{
    return -1;
}
int32_t integrate(double *angle, const eis_gyro_sample *sample)
{
    *angle += sample->gyro_x;
    return 0;
}

// The input's floats, continued by steps of one pixel after they run out.
float *make_radius_table(size_t entries, byte_reader &in)
{
    // malloc(0) still gives a distinct block that may not be read.
    float *table = static_cast<float *>(std::malloc(entries * sizeof(float)));
    float last = -1.0f;
    for (size_t i = 0; i < entries; ++i) {
        if (in.left() >= sizeof(float))
            last = in.take<float>();
        else
            last += 1.0f;
        table[i] = last;
    }
    return table;
}

// Replaces every pointer of the record: valid memory or callbacks, or null.
void place_pointers(eis_setup_info &s, const setup_fuzz_control &c, setup_buffers &b, byte_reader &in)
{
    s.hor_table = nullptr;
    s.ver_table = nullptr;
    if (c.pointers & setup_hor_table) {
        b.hor_table = static_cast<int16_t *>(std::malloc(EIS_TABLE_BUFFER_BYTES));
        s.hor_table = b.hor_table;
    }
    if (c.pointers & setup_ver_table) {
        b.ver_table = static_cast<int16_t *>(std::malloc(EIS_TABLE_BUFFER_BYTES));
        s.ver_table = b.ver_table;
    }

    s.heap_addr = nullptr;
    if (c.pointers & setup_heap) {
        // heap_size describes the block; a size above what any table can
        // need is cut to the block, a non-positive one is kept as it is.
        size_t offset = c.extra & 7u;
        size_t bytes = 8;
        if (s.heap_size > 0) {
            if (s.heap_size > setup_heap_limit)
                s.heap_size = setup_heap_limit;
            bytes = static_cast<size_t>(s.heap_size);
        }
        b.heap_block = static_cast<uint8_t *>(std::malloc(bytes + offset));
        s.heap_addr = b.heap_block + offset;
    }

    s.lens_radius_table = nullptr;
    if (c.pointers & setup_radius_table) {
        // Exactly the entries the record declares: the library must not read
        // more, whatever the field of view asks for.
        b.radius_table = make_radius_table(s.lens_radius_count, in);
        s.lens_radius_table = b.radius_table;
    }

    s.eis_apply_warp = (c.callbacks & setup_apply_warp) ? apply_warp : nullptr;
    s.eis_apply_warp_mc = (c.callbacks & setup_apply_warp_mc) ? apply_warp_mc : nullptr;
    s.eis_get_stat = (c.callbacks & setup_get_stat) ? get_stat : nullptr;
    s.eis_get_stat_mc = (c.callbacks & setup_get_stat_mc) ? get_stat_mc : nullptr;
    s.pitch_integrator = (c.callbacks & setup_pitch_integrator) ? integrate : nullptr;
    s.yaw_integrator = (c.callbacks & setup_yaw_integrator) ? integrate : nullptr;
    s.rotate_integrator = (c.callbacks & setup_rotate_integrator) ? integrate : nullptr;
}

// What the accepted channel's frames could publish: the default window, and
// each window through the warp update (a full warp, or the default window
// when it does not fit).
void publish_as_frames(channel_context &ctx, const setup_fuzz_window (&windows)[setup_fuzz_windows])
{
    publish_default_window(ctx.setup().geometry, ctx.output);
    check_delivered_warp(ctx.output.descriptor, current_premain, current_hor_table, current_ver_table);
    for (const setup_fuzz_window &w : windows) {
        frame_window input{};
        input.width = w.width;
        input.height = w.height;
        input.left = w.left;
        input.top = w.top;
        input.right = w.left + w.width;
        input.bottom = w.top + w.height;
        update_warp_eis(ctx.setup().geometry, ctx.warp.hor_grid, input, ctx.window, ctx.output);
        check_delivered_warp(ctx.output.descriptor, current_premain, current_hor_table, current_ver_table);
    }
}

void expect_result(int32_t result, uint32_t channel)
{
    if (result != 0 && result != -1 && result != -2)
        fuzz_fail("result other than 0, -1, -2");
    if (channel >= EIS_MAX_CHANNELS && result != -2)
        fuzz_fail("channel above 3 not refused with -2");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    byte_reader in(data, size);
    const setup_fuzz_control c = in.take<setup_fuzz_control>();
    eis_setup_info s = in.take<eis_setup_info>();
    setup_fuzz_window windows[setup_fuzz_windows];
    for (setup_fuzz_window &w : windows)
        w = in.take<setup_fuzz_window>();

    uint32_t channel = (c.channel & setup_channel_raw) ? 0xFFFFFF00u | c.channel : c.channel & 3u;
    if (c.pointers & setup_matching_id)
        s.channel_id = static_cast<uint8_t>(channel);
    setup_buffers buffers;
    place_pointers(s, c, buffers, in);
    current_premain = s.premain;
    current_hor_table = s.hor_table;
    current_ver_table = s.ver_table;

    const eis_setup_info *record = (c.pointers & setup_null_record) ? nullptr : &s;
    int32_t result;
    if (c.pointers & setup_channel0_form) {
        channel = 0;
        result = eis_setup(record, (c.extra & setup_override_apply) ? apply_warp : nullptr,
                           (c.extra & setup_override_stat) ? get_stat : nullptr);
    } else {
        result = eis_setup_mc(channel, record);
    }
    expect_result(result, channel);
    if (result == 0)
        publish_as_frames(channel_table[channel], windows);

    expect_result(eis_enable_mc(channel, c.enable), channel);
    eis_vibrate_frequency frequency;
    expect_result(eis_get_vibrate_frequency_mc(channel, &frequency), channel);
    if (eis_get_vibrate_frequency_mc(channel, nullptr) != -2)
        fuzz_fail("vibration query with a null output not refused");
    expect_result(eis_close_mc(channel), channel);

    // The next input starts from channels that were never set up, and the
    // context must not keep pointers to this input's buffers.
    if (channel < EIS_MAX_CHANNELS) {
        wipe_channel(channel_table[channel]);
        publish_vibration_setup(channel_table[channel].vib_readout, false);
    }
    return 0;
}
