/*
 * Fills the warp descriptor from the fitted grids and the picture sizes. Besides the normal set-up
 * there are two substitutes: one reads the whole pre-main picture from offset zero, the other a
 * window of the EIS output size placed about the optical centre with both tables switched off. The
 * latter copies fields of the vertical table, so the table geometry must have been written before
 * it.
 */
#include "window/warp_descriptor.h"

#include <cmath>
#include <cstring>

#include "shared/saturate.h"

namespace {

// The width code goes into the low four bits and the height code into the high four: codes 3 and 4
// give 0x43.
uint8_t grid_codes(int32_t width_spacing, int32_t height_spacing)
{
    return static_cast<uint8_t>((grid_spacing_code(width_spacing) & 0xF) |
                                ((grid_spacing_code(height_spacing) & 0xF) << 4));
}

// trunc(centre + negative_half) as an int32 (saturated: the sum is not
// range-checked here), plus 3 with the low two bits cleared, as the uint32
// the descriptor stores.
uint32_t default_offset(float centre, double negative_half)
{
    // A centre of 1001.5 and a half of -960 give 41.5, then 41, then 44. Negative values also move
    // up to a multiple of four: -5 becomes -4.
    const int64_t whole = saturating_trunc<int32_t>(static_cast<double>(centre) + negative_half);
    // int64 so that + 3 cannot overflow; the result wraps like the int32 it is.
    return static_cast<uint32_t>(static_cast<uint64_t>((whole + 3) & ~int64_t{3}));
}

} // namespace

void write_table_geometry(warp_descriptor &warp, const table_grid &hor, const table_grid &ver)
{
    warp.hor_table_info.cols = static_cast<uint8_t>(hor.cols);
    warp.hor_table_info.table_offset = hor_table_offset;
    // Only the column spacing is replaced. The high four bits, which hold the row spacing, keep
    // their value, and the horizontal row count is not written here either.
    warp.hor_table_info.grid_code = static_cast<uint8_t>((warp.hor_table_info.grid_code & 0xF0) |
                                                         (grid_spacing_code(hor.grid_width) & 0xF));

    warp.ver_table_info.grid_code = grid_codes(ver.grid_width, ver.grid_height);
    warp.ver_table_info.cols = static_cast<uint8_t>(ver.cols);
    warp.ver_table_info.rows = static_cast<uint8_t>(ver.rows);
    warp.ver_table_info.table_offset = ver_table_offset;
}

void init_warp_descriptor(warp_descriptor &warp, const frame_window &main_size, const table_grid &hor,
                          const table_grid &ver)
{
    warp.enable = 1;
    warp.output_width = static_cast<uint32_t>(main_size.width);
    warp.output_height = static_cast<uint32_t>(main_size.height);
    write_table_geometry(warp, hor, ver);
}

void make_passthrough_warp(warp_descriptor &warp, const frame_window &main_size,
                           const frame_window &premain_size)
{
    // The reserved bytes are saved around the reset below, which would otherwise lose them.
    uint8_t reserved[sizeof warp.reserved0];
    std::memcpy(reserved, warp.reserved0, sizeof reserved);
    warp = warp_descriptor{};
    std::memcpy(warp.reserved0, reserved, sizeof reserved);

    warp.enable = 1;
    warp.output_width = static_cast<uint32_t>(main_size.width);
    warp.output_height = static_cast<uint32_t>(main_size.height);
    warp.input_offset_x = 0;
    warp.input_offset_y = 0;
    warp.input_width = static_cast<uint32_t>(premain_size.width);
    warp.input_height = static_cast<uint32_t>(premain_size.height);
    warp.hor_table_info.table_offset = hor_table_offset;
    warp.ver_table_info.table_offset = ver_table_offset;
}

void make_default_window(warp_descriptor &warp, const frame_window &main_size,
                         const frame_window &eis_output_size, float opt_center_x, float opt_center_y)
{
    warp.enable = 1;
    warp.output_width = static_cast<uint32_t>(main_size.width);
    warp.output_height = static_cast<uint32_t>(main_size.height);
    warp.input_width = static_cast<uint32_t>(eis_output_size.width);
    warp.input_height = static_cast<uint32_t>(eis_output_size.height);
    warp.hor_table_info.enable = 0;
    warp.ver_table_info.enable = 0;
    // left and top of the EIS output window are its negative integer halves.
    warp.input_offset_x = default_offset(opt_center_x, eis_output_size.left);
    warp.input_offset_y = default_offset(opt_center_y, eis_output_size.top);
    // Row count and row spacing come from the vertical table, while the horizontal column spacing
    // stays: 0x25 here and 0x43 there give 0x45.
    warp.hor_table_info.rows = warp.ver_table_info.rows;
    warp.hor_table_info.grid_code =
        static_cast<uint8_t>((warp.hor_table_info.grid_code & 0x0F) | (warp.ver_table_info.grid_code & 0xF0));
}
