// What the channel driver records about each delivered warp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "eis_mc.h"

struct table_report {
    uint8_t enable;
    uint8_t rows;
    uint8_t cols;
    // Largest |element| / 16 over rows x cols elements; only for an enabled
    // table, whose buffer holds this warp's values.
    std::optional<double> max_displacement_px;
};

struct warp_report {
    uint32_t frame; // delivery count, from 1
    uint32_t tag;
    uint32_t offset_x;
    uint32_t offset_y;
    uint32_t width;
    uint32_t height;
    table_report hor;
    table_report ver;
};

// Elements of a table as the descriptor lays it out, limited to what a
// buffer of `capacity` elements holds.
size_t table_elements(const warp_table_info &info, size_t capacity);

// Largest absolute element, in pixels (elements are 1/16 pixel).
double max_displacement_px(const int16_t *table, size_t elements);

table_report report_table(const warp_table_info &info, const int16_t *table, size_t capacity);
