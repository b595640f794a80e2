#include "window/warp_descriptor.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t grid_codes(int32_t width_spacing, int32_t height_spacing)
{
    return static_cast<uint8_t>((grid_spacing_code(width_spacing) & 0xF) |
                                ((grid_spacing_code(height_spacing) & 0xF) << 4));
}

} // namespace

void write_table_geometry(warp_descriptor &warp, const table_grid &hor, const table_grid &ver)
{
    warp.hor_table_info.cols = static_cast<uint8_t>(hor.cols);
    warp.hor_table_info.table_offset = hor_table_offset;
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

int16_t to_table_value(double displacement)
{
    double scaled = std::trunc(displacement * 16.0);
    // Out-of-range and NaN values have no defined integer conversion; a
    // displacement that large is garbage either way, so it is pinned to the
    // int64 range (NaN to 0) before the low 16 bits are taken.
    int64_t whole;
    if (!(scaled == scaled))
        whole = 0;
    else if (scaled >= 9.2e18)
        whole = INT64_MAX;
    else if (scaled <= -9.2e18)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(scaled);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFFu));
}
