// Search of the window of the pre-main picture that the warper must read.
#pragma once

#include <cstdint>

#include "channel/channel_context.h"

// Runs the frame's vertical coordinate jobs and derives the input window.
// Returns 0 when a window was found, -1 when there is none this frame.
int32_t find_input(channel_context &ctx);
