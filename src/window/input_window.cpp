#include "window/input_window.h"

#include "warp/vcoord_workers.h"

int32_t find_input(channel_context &ctx)
{
    // The workers' pass comes first: the window is derived from the bounds
    // of the source positions they find.
    if (!run_vcoord_jobs(ctx))
        return -1;
    // Deriving a window from the rotation records is not built yet, so no
    // frame has a window and the descriptor keeps its contents.
    return -1;
}
