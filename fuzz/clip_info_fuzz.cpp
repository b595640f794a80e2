// The clip metadata the lab's tools read (CLIP/clip.json, read by
// eis-compare and eis-calibrate) on arbitrary text.
//
// The checks: a refusal is one line; an accepted clip has sizes, rates and
// times in the ranges a clip of the lab can have.
#include <cmath>
#include <cstdint>
#include <string>

#include "clip_info.h"
#include "tool_error.h"
#include "tool_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    shake::clip_info c;
    try {
        c = shake::parse_clip_info(std::string(reinterpret_cast<const char *>(data), size), "clip.json");
    } catch (const tool_error &e) {
        expect_one_line(e);
        return 0;
    }
    FUZZ_EXPECT(c.frames >= 0 && c.fps > 0.0 && std::isfinite(c.fps));
    FUZZ_EXPECT(c.camera.width > 0 && c.camera.height > 0 && c.main_width > 0 && c.main_height > 0);
    FUZZ_EXPECT(std::isfinite(c.camera.center_x) && std::isfinite(c.camera.center_y));
    FUZZ_EXPECT(c.camera.lens.focal_px > 0.0 && std::isfinite(c.camera.lens.focal_px));
    FUZZ_EXPECT(c.camera.lens.table_radius_px.empty() || c.camera.lens.table_radius_px.size() >= 2);
    FUZZ_EXPECT(c.camera.timing.frame_period_s > 0.0);
    return 0;
}
