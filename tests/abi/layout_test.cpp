// Sizes and field offsets of the public records, as documented, as C99 sees
// them and as C++ sees them (64-bit Linux, natural alignment).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "eis_mc.h"
#include "layout_probe.h"

namespace {

// Checks that the public records have the layout applications are built against. The measurements
// are taken here by the C++ compiler and in layout_c.c by the C compiler, both from LAYOUT_FIELDS.
// The first test compares the C++ numbers with the documented map, the second compares the C99
// numbers with the C++ ones, so when both pass, all three agree. The last test ties the table
// buffer size to the largest grid. An intended layout change therefore needs the records,
// LAYOUT_FIELDS and the map to be edited together.
const layout_entry cpp_layout[] = {LAYOUT_FIELDS};

// The documented layout: field order and types, natural alignment.
const std::map<std::string, size_t> documented = {
    {"sizeof eis_gyro_sample", 32},
    {"eis_gyro_sample.counter", 0},
    {"eis_gyro_sample.gyro_x", 4},
    {"eis_gyro_sample.gyro_y", 6},
    {"eis_gyro_sample.gyro_z", 8},
    {"eis_gyro_sample.accel_x", 10},
    {"eis_gyro_sample.accel_y", 12},
    {"eis_gyro_sample.accel_z", 14},
    {"eis_gyro_sample.reserved", 16},

    {"sizeof eis_tuning_block", 32},
    {"eis_tuning_block.pitch_smooth_gain", 0},
    {"eis_tuning_block.yaw_smooth_gain", 4},
    {"eis_tuning_block.rotate_smooth_gain", 8},
    {"eis_tuning_block.pitch_smooth_steepness", 12},
    {"eis_tuning_block.yaw_smooth_steepness", 13},
    {"eis_tuning_block.rotate_smooth_steepness", 14},
    {"eis_tuning_block.smooth_window", 15},
    {"eis_tuning_block.filter_scale_pitch", 16},
    {"eis_tuning_block.filter_flags", 18},
    {"eis_tuning_block.filter_scale_yaw", 20},
    {"eis_tuning_block.filter_scale_rotate", 22},
    {"eis_tuning_block.reserved", 24},

    {"sizeof eis_setup_info", 368},
    {"eis_setup_info.accel_full_scale_range", 0},
    {"eis_setup_info.accel_lsb", 8},
    {"eis_setup_info.gyro_full_scale_range", 16},
    {"eis_setup_info.gyro_lsb", 24},
    {"eis_setup_info.gyro_sample_rate", 32},
    {"eis_setup_info.gyro_shift", 36},
    {"eis_setup_info.gravity_axis", 68},
    {"eis_setup_info.vin.width", 72},
    {"eis_setup_info.vin.height", 76},
    {"eis_setup_info.vin_bin.x", 80},
    {"eis_setup_info.vin_bin.y", 84},
    {"eis_setup_info.vin_cell.x", 88},
    {"eis_setup_info.vin_cell.y", 96},
    {"eis_setup_info.vin_frame_rate", 104},
    {"eis_setup_info.vin_vblank", 112},
    {"eis_setup_info.premain_input.width", 120},
    {"eis_setup_info.premain_input.height", 124},
    {"eis_setup_info.premain_input.offset_x", 128},
    {"eis_setup_info.premain_input.offset_y", 132},
    {"eis_setup_info.premain.width", 136},
    {"eis_setup_info.premain.height", 140},
    {"eis_setup_info.output.width", 144},
    {"eis_setup_info.output.height", 148},
    {"eis_setup_info.lens_focal_length", 152},
    {"eis_setup_info.reserved0", 156},
    {"eis_setup_info.hor_table", 168},
    {"eis_setup_info.ver_table", 176},
    {"eis_setup_info.eis_output_width", 184},
    {"eis_setup_info.eis_output_height", 188},
    {"eis_setup_info.reserved1", 192},
    {"eis_setup_info.pitch_integrator", 200},
    {"eis_setup_info.yaw_integrator", 208},
    {"eis_setup_info.rotate_integrator", 216},
    {"eis_setup_info.pitch_smooth_gain", 224},
    {"eis_setup_info.yaw_smooth_gain", 228},
    {"eis_setup_info.rotate_smooth_gain", 232},
    {"eis_setup_info.pitch_smooth_steepness", 236},
    {"eis_setup_info.yaw_smooth_steepness", 237},
    {"eis_setup_info.rotate_smooth_steepness", 238},
    {"eis_setup_info.smooth_window", 239},
    {"eis_setup_info.filter_scale_pitch", 240},
    {"eis_setup_info.filter_flags", 242},
    {"eis_setup_info.filter_scale_yaw", 244},
    {"eis_setup_info.filter_scale_rotate", 246},
    {"eis_setup_info.reserved2", 248},
    {"eis_setup_info.eis_apply_warp", 256},
    {"eis_setup_info.eis_get_stat", 264},
    {"eis_setup_info.eis_get_stat_mc", 272},
    {"eis_setup_info.heap_addr", 280},
    {"eis_setup_info.heap_size", 288},
    {"eis_setup_info.reserved3", 292},
    {"eis_setup_info.lens_mode", 296},
    {"eis_setup_info.reserved4", 300},
    {"eis_setup_info.lens_fov", 304},
    {"eis_setup_info.lens_radius_table", 312},
    {"eis_setup_info.lens_radius_count", 320},
    {"eis_setup_info.vibration_detect", 322},
    {"eis_setup_info.reserved5", 323},
    {"eis_setup_info.vib_count_threshold", 325},
    {"eis_setup_info.vib_level_threshold", 328},
    {"eis_setup_info.reserved6", 332},
    {"eis_setup_info.opt_center.x", 336},
    {"eis_setup_info.opt_center.y", 340},
    {"eis_setup_info.eis_apply_warp_mc", 344},
    {"eis_setup_info.reserved7", 352},
    {"eis_setup_info.channel_id", 360},
    {"eis_setup_info.sensor_type", 361},

    {"sizeof eis_stat_record", 1816},
    {"eis_stat_record.reserved0", 0},
    {"eis_stat_record.sample_count", 12},
    {"eis_stat_record.reserved1", 16},
    {"eis_stat_record.samples", 24},

    {"sizeof eis_stat_control", 56},
    {"eis_stat_control.frame_time_ms", 0},
    {"eis_stat_control.reserved0", 4},
    {"eis_stat_control.sample_shift", 8},
    {"eis_stat_control.channel", 9},
    {"eis_stat_control.frame_tag", 12},
    {"eis_stat_control.focal_length", 16},
    {"eis_stat_control.reserved1", 20},
    {"eis_stat_control.tuning", 24},

    {"sizeof warp_table_info", 16},
    {"warp_table_info.enable", 0},
    {"warp_table_info.cols", 1},
    {"warp_table_info.rows", 2},
    {"warp_table_info.grid_code", 3},
    {"warp_table_info.table_offset", 8},

    {"sizeof warp_descriptor", 80},
    {"warp_descriptor.reserved0", 0},
    {"warp_descriptor.enable", 8},
    {"warp_descriptor.input_offset_x", 12},
    {"warp_descriptor.input_offset_y", 16},
    {"warp_descriptor.input_width", 20},
    {"warp_descriptor.input_height", 24},
    {"warp_descriptor.reserved1", 28},
    {"warp_descriptor.output_width", 36},
    {"warp_descriptor.output_height", 40},
    {"warp_descriptor.hor_table_info", 48},
    {"warp_descriptor.ver_table_info", 64},

    {"sizeof eis_apply_info", 24},
    {"eis_apply_info.channel", 0},
    {"eis_apply_info.frame_tag", 4},
    {"eis_apply_info.reserved", 8},

    {"sizeof eis_version_info", 80},
    {"eis_version_info.major", 0},
    {"eis_version_info.minor", 4},
    {"eis_version_info.patch", 8},
    {"eis_version_info.date", 12},
    {"eis_version_info.description", 16},

    {"sizeof eis_vibrate_frequency", 16},
    {"eis_vibrate_frequency.pitch", 0},
    {"eis_vibrate_frequency.yaw", 4},
    {"eis_vibrate_frequency.rotate", 8},
    {"eis_vibrate_frequency.reserved", 12},

    {"sizeof eis_path_setup", 24},
    {"eis_path_setup.size", 0},
    {"eis_path_setup.mode", 4},
    {"eis_path_setup.lookahead_frames", 8},
    {"eis_path_setup.recentre_frames", 12},
    {"eis_path_setup.margin_px", 16},
    {"eis_path_setup.roll_share", 20},
};

// Looks entries up by name, so the order of the documented map does not matter.
TEST(record_layout, cpp_matches_documented_layout)
{
    // The loop below walks the measured entries and would not notice a documented one that was
    // never measured. Equal counts close that gap as long as LAYOUT_FIELDS repeats no name, since
    // the map holds each key once.
    ASSERT_EQ(sizeof cpp_layout / sizeof cpp_layout[0], documented.size());
    for (const layout_entry &e : cpp_layout) {
        // The key is a std::string made from the entry's C string, so the text is compared and not
        // the pointer.
        auto it = documented.find(e.name);
        // Has to be an ASSERT: it leaves the test for an unknown name, where the next line would
        // dereference end().
        ASSERT_NE(it, documented.end()) << e.name;
        // An EXPECT lets the loop go on, so one run lists the fields that moved. A field that
        // grows usually shifts those behind it, and the first name reported is then the place to
        // look.
        EXPECT_EQ(e.value, it->second) << e.name;
    }
}

// Compares by position, which works because both arrays expand the same list in the same order.
TEST(record_layout, c99_matches_cpp)
{
    // Must stop the test on a mismatch: the loop takes its bound from the C array but indexes the
    // C++ array as well, and would read past the end of a shorter one.
    ASSERT_EQ(c_layout_count, sizeof cpp_layout / sizeof cpp_layout[0]);
    for (size_t i = 0; i < c_layout_count; ++i) {
        // Compares characters, because equal literals from two translation units need not share an
        // address. A difference here means the two sides were built from different lists, and the
        // values at that index are not comparable.
        EXPECT_STREQ(c_layout[i].name, cpp_layout[i].name);
        // Differs when the two languages give a type another size or alignment. eis_stat_record,
        // for example, has to measure 1816 bytes on both sides.
        EXPECT_EQ(c_layout[i].value, cpp_layout[i].value) << c_layout[i].name;
    }
}

// Guards constants of the public header rather than a record, so it needs no entry in
// LAYOUT_FIELDS.
TEST(record_layout, table_buffers_cover_the_largest_grid)
{
    // The factor 2 is the size in bytes of one int16_t table value. The test asks for equality,
    // not just for enough room, so raising the column or row limit without the buffer size fails,
    // and so does the reverse.
    EXPECT_EQ(EIS_TABLE_BUFFER_BYTES, EIS_MAX_TABLE_COLS * EIS_MAX_TABLE_ROWS * 2);
}

} // namespace
