// The channel's side of the path controller: eis_set_path_mc's checks and
// the reach it measures, the controller's step in the frame cycle, and what
// a close does with the frames still inside the look-ahead.
#pragma once

#include <cstdint>

#include "channel/channel_context.h"

// Takes the record (a shorter one gets the defaults of the fields it lacks)
// into ctx.setup().path, measuring the window's reach through the channel's
// own window search. 0, or -1 with one error line; the channel is set up and
// not running. The warp working points are reset afterwards as a thread
// start resets them.
int32_t configure_path(const eis_path_setup &given, uint32_t size, channel_context &ctx);

// The reach of the window: the roll that takes at most roll_share of the
// margin (radians, the angle triple's signs), and the model of the search's
// bounding box before alignment, each edge along yaw and pitch with every
// row corrected alike (window/path_reach.h evaluates it per frame). False
// when the window at rest is not inside the pre-main picture.
bool measure_window_reach(channel_context &ctx, double roll_share, float margin_px, path_reach &reach);

// Whether the channel's own window search, given the rows' corrections,
// finds a full window inside the pre-main picture (into final_input). Runs
// the workers' computation on this thread, into the channel's working grids.
bool searched_window_fits(channel_context &ctx, const angle_triple *rows, int32_t count, frame_window &final_input);

// The frame cycle's motion step with the controller on, after the
// integration: selects the camera's rows, appends the frame to the horizon
// and, once its look-ahead is in, plans the oldest frame into
// ctx.motion.rotation. False when no frame is planned this cycle (planned_tag
// is then 0). focal_length_px, planned_tag: the planned frame's. It writes
// nothing that the warp callback reads, so it runs during a delivery.
bool run_path_step(channel_context &ctx, uint32_t tag, float &focal_length_px, uint32_t &planned_tag);

// At close, threads joined: hands out the frames still inside the horizon,
// oldest first, as pass-through warps with their tags, and empties it. The
// descriptor keeps what it held.
void hand_out_horizon(channel_context &ctx);
