// The window's reach for the path controller: the search's bounding box of
// a frame predicted from the reach's tables, aligned as the window
// programming aligns it, and the tube of outputs whose window fits.
#pragma once

#include "motion/camera_path.h"
#include "shared/camera_setup.h"
#include "shared/frame_window.h"

// The bounding box (edges only) that the window search would find for frame
// f with the outputs at output, and how far in its start edges may lie
// (each point of the search takes the record nearest its source row, which
// of a few candidates that is the model does not know).
struct predicted_window {
    frame_window box; // outermost
    double inner_top;
    double inner_left;
};
predicted_window predicted_box(const path_reach &reach, const path_frame &f, const double (&output)[3]);

// Whether the window aligned over box is a full window inside the pre-main
// picture: the alignment and bound test of the window programming.
bool aligned_box_fits(const picture_geometry &g, const frame_window &box);

// The tube of yaw (axis 0) or pitch (1): the interval of that axis's output
// around the frame's middle row whose predicted window fits, with the other
// outputs at output. A frame that does not fit even there gets its middle.
// exact: its ends to half a pixel; else to 4 pixels, inside.
axis_interval window_tube(const path_config &config, const path_frame &f, int axis, const double (&output)[3],
                          bool exact);

// Angle of entry i of the reach's tables.
double reach_table_angle(int i);
