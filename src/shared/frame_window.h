// A picture or window: integer size and double edges measured from a centre
// (the optical centre for the pre-main picture and input windows, the
// window's own centre for the main picture and the EIS output window).
#pragma once

#include <cstdint>

struct frame_window {
    int32_t width;
    int32_t height;
    double top;
    double bottom;
    double left;
    double right;
};
