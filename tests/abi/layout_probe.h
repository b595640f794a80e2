/* One measured size or field offset of a public record. */
#ifndef LAYOUT_PROBE_H
#define LAYOUT_PROBE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Measures the public records of eis_mc.h as name and number pairs, so that the layouts two
   compilers produce can be compared. LAYOUT_FIELDS is one list of SIZE and FIELD entries, and a
   translation unit that expands it inside an array initialiser gets the sizes and offsets its own
   compiler computes. layout_c.c expands it as C99 into c_layout, and layout_test.cpp expands it
   again as C++. Since both arrays come from the same list, equal indexes describe the same size or
   field. The header does not include eis_mc.h itself, so whoever expands the list must include it
   too. */
typedef struct layout_entry {
    /* Label built by SIZE or FIELD, such as "sizeof warp_descriptor" or "warp_descriptor.enable".
       It points at a string literal, which lives for the whole program, so nothing has to be
       freed. The C++ test uses the text as the lookup key into its documented layout, so the
       spelling, including the space after sizeof and the dots, has to agree with the keys there.
       It must stay the first member, because the macros fill the struct by position. */
    const char *name;
    /* Bytes in both cases: the whole size of a record for a SIZE entry, or the distance from the
       start of the record for a FIELD entry. For a nested field the distance is counted from the
       outermost record, not from the inner struct: eis_setup_info.opt_center.x is documented at
       336 and opt_center.y at 340, not at 0 and 4. */
    size_t value;
} layout_entry;

/* Measured by a C99 translation unit. */
extern const layout_entry c_layout[];
extern const size_t c_layout_count;

#ifdef __cplusplus
}
#endif

#define SIZE(type)                                                                                           \
    {                                                                                                        \
        "sizeof " #type, sizeof(type)                                                                        \
    }
#define FIELD(type, field)                                                                                   \
    {                                                                                                        \
#type "." #field, offsetof(type, field)                                                              \
    }

/* Every record that crosses the boundary, field by field. */
#define LAYOUT_FIELDS                                                                                        \
    SIZE(eis_gyro_sample), FIELD(eis_gyro_sample, counter), FIELD(eis_gyro_sample, gyro_x),                  \
        FIELD(eis_gyro_sample, gyro_y), FIELD(eis_gyro_sample, gyro_z), FIELD(eis_gyro_sample, accel_x),     \
        FIELD(eis_gyro_sample, accel_y), FIELD(eis_gyro_sample, accel_z), FIELD(eis_gyro_sample, reserved),  \
                                                                                                             \
        SIZE(eis_tuning_block), FIELD(eis_tuning_block, pitch_smooth_gain),                                  \
        FIELD(eis_tuning_block, yaw_smooth_gain), FIELD(eis_tuning_block, rotate_smooth_gain),               \
        FIELD(eis_tuning_block, pitch_smooth_steepness), FIELD(eis_tuning_block, yaw_smooth_steepness),      \
        FIELD(eis_tuning_block, rotate_smooth_steepness), FIELD(eis_tuning_block, smooth_window),            \
        FIELD(eis_tuning_block, filter_scale_pitch), FIELD(eis_tuning_block, filter_flags),                  \
        FIELD(eis_tuning_block, filter_scale_yaw), FIELD(eis_tuning_block, filter_scale_rotate),             \
        FIELD(eis_tuning_block, reserved),                                                                   \
                                                                                                             \
        SIZE(eis_setup_info), FIELD(eis_setup_info, accel_full_scale_range),                                 \
        FIELD(eis_setup_info, accel_lsb), FIELD(eis_setup_info, gyro_full_scale_range),                      \
        FIELD(eis_setup_info, gyro_lsb), FIELD(eis_setup_info, gyro_sample_rate),                            \
        FIELD(eis_setup_info, gyro_shift), FIELD(eis_setup_info, gravity_axis),                              \
        FIELD(eis_setup_info, vin.width), FIELD(eis_setup_info, vin.height),                                 \
        FIELD(eis_setup_info, vin_bin.x), FIELD(eis_setup_info, vin_bin.y),                                  \
        FIELD(eis_setup_info, vin_cell.x), FIELD(eis_setup_info, vin_cell.y),                                \
        FIELD(eis_setup_info, vin_frame_rate), FIELD(eis_setup_info, vin_vblank),                            \
        FIELD(eis_setup_info, premain_input.width), FIELD(eis_setup_info, premain_input.height),             \
        FIELD(eis_setup_info, premain_input.offset_x), FIELD(eis_setup_info, premain_input.offset_y),        \
        FIELD(eis_setup_info, premain.width), FIELD(eis_setup_info, premain.height),                         \
        FIELD(eis_setup_info, output.width), FIELD(eis_setup_info, output.height),                           \
        FIELD(eis_setup_info, lens_focal_length), FIELD(eis_setup_info, reserved0),                          \
        FIELD(eis_setup_info, hor_table), FIELD(eis_setup_info, ver_table),                                  \
        FIELD(eis_setup_info, eis_output_width), FIELD(eis_setup_info, eis_output_height),                   \
        FIELD(eis_setup_info, reserved1), FIELD(eis_setup_info, pitch_integrator),                           \
        FIELD(eis_setup_info, yaw_integrator), FIELD(eis_setup_info, rotate_integrator),                     \
        FIELD(eis_setup_info, pitch_smooth_gain), FIELD(eis_setup_info, yaw_smooth_gain),                    \
        FIELD(eis_setup_info, rotate_smooth_gain), FIELD(eis_setup_info, pitch_smooth_steepness),            \
        FIELD(eis_setup_info, yaw_smooth_steepness), FIELD(eis_setup_info, rotate_smooth_steepness),         \
        FIELD(eis_setup_info, smooth_window), FIELD(eis_setup_info, filter_scale_pitch),                     \
        FIELD(eis_setup_info, filter_flags), FIELD(eis_setup_info, filter_scale_yaw),                        \
        FIELD(eis_setup_info, filter_scale_rotate), FIELD(eis_setup_info, reserved2),                        \
        FIELD(eis_setup_info, eis_apply_warp), FIELD(eis_setup_info, eis_get_stat),                          \
        FIELD(eis_setup_info, eis_get_stat_mc), FIELD(eis_setup_info, heap_addr),                            \
        FIELD(eis_setup_info, heap_size), FIELD(eis_setup_info, reserved3),                                  \
        FIELD(eis_setup_info, lens_mode), FIELD(eis_setup_info, reserved4), FIELD(eis_setup_info, lens_fov), \
        FIELD(eis_setup_info, lens_radius_table), FIELD(eis_setup_info, lens_radius_count),                  \
        FIELD(eis_setup_info, vibration_detect), FIELD(eis_setup_info, reserved5),                           \
        FIELD(eis_setup_info, vib_count_threshold), FIELD(eis_setup_info, vib_level_threshold),              \
        FIELD(eis_setup_info, reserved6), FIELD(eis_setup_info, opt_center.x),                               \
        FIELD(eis_setup_info, opt_center.y), FIELD(eis_setup_info, eis_apply_warp_mc),                       \
        FIELD(eis_setup_info, reserved7), FIELD(eis_setup_info, channel_id),                                 \
        FIELD(eis_setup_info, sensor_type),                                                                  \
                                                                                                             \
        SIZE(eis_stat_record), FIELD(eis_stat_record, reserved0), FIELD(eis_stat_record, sample_count),      \
        FIELD(eis_stat_record, reserved1), FIELD(eis_stat_record, samples),                                  \
                                                                                                             \
        SIZE(eis_stat_control), FIELD(eis_stat_control, frame_time_ms), FIELD(eis_stat_control, reserved0),  \
        FIELD(eis_stat_control, sample_shift), FIELD(eis_stat_control, channel),                             \
        FIELD(eis_stat_control, frame_tag), FIELD(eis_stat_control, focal_length),                           \
        FIELD(eis_stat_control, reserved1), FIELD(eis_stat_control, tuning),                                 \
                                                                                                             \
        SIZE(warp_table_info), FIELD(warp_table_info, enable), FIELD(warp_table_info, cols),                 \
        FIELD(warp_table_info, rows), FIELD(warp_table_info, grid_code),                                     \
        FIELD(warp_table_info, table_offset),                                                                \
                                                                                                             \
        SIZE(warp_descriptor), FIELD(warp_descriptor, reserved0), FIELD(warp_descriptor, enable),            \
        FIELD(warp_descriptor, input_offset_x), FIELD(warp_descriptor, input_offset_y),                      \
        FIELD(warp_descriptor, input_width), FIELD(warp_descriptor, input_height),                           \
        FIELD(warp_descriptor, reserved1), FIELD(warp_descriptor, output_width),                             \
        FIELD(warp_descriptor, output_height), FIELD(warp_descriptor, hor_table_info),                       \
        FIELD(warp_descriptor, ver_table_info),                                                              \
                                                                                                             \
        SIZE(eis_apply_info), FIELD(eis_apply_info, channel), FIELD(eis_apply_info, frame_tag),              \
        FIELD(eis_apply_info, reserved),                                                                     \
                                                                                                             \
        SIZE(eis_version_info), FIELD(eis_version_info, major), FIELD(eis_version_info, minor),              \
        FIELD(eis_version_info, patch), FIELD(eis_version_info, date), FIELD(eis_version_info, description), \
                                                                                                             \
        SIZE(eis_vibrate_frequency), FIELD(eis_vibrate_frequency, pitch), FIELD(eis_vibrate_frequency, yaw), \
        FIELD(eis_vibrate_frequency, rotate), FIELD(eis_vibrate_frequency, reserved),                        \
                                                                                                             \
        SIZE(eis_path_setup), FIELD(eis_path_setup, size), FIELD(eis_path_setup, mode),                      \
        FIELD(eis_path_setup, lookahead_frames), FIELD(eis_path_setup, recentre_frames),                     \
        FIELD(eis_path_setup, margin_px), FIELD(eis_path_setup, roll_share)

#endif /* LAYOUT_PROBE_H */
