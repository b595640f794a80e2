// The tail of a cycle: program the window, write the tables, and publish
// the descriptor as a full warp or as the default window.
#pragma once

#include "shared/frame_window.h"

struct channel_context;

// Programming steps after a window was found: align, place the rows, write
// the tables, publish.
void do_eis(channel_context &ctx);

// Publishes final_input as a full warp or, when it does not fit the
// pre-main picture or is empty, the default window.
void update_warp_eis(channel_context &ctx, const frame_window &final_input);

// The EIS output window cut out around the optical centre, tables off.
void publish_default_window(channel_context &ctx);
