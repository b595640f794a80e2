// What applying the library's warps in software costs: the warper model's
// CPU time per frame on the clip's own frames and warps. On a camera the
// picture warper does this work in hardware; the peers do the like of it in
// software, so the comparison shows it beside the library's own figure.
#pragma once

#include <string>

namespace shake {

// Mean CPU time in ms of the warper model (one thread) applying a full warp
// of CLIP/warps.bin to its input frame, over up to `samples` frames spread
// over the clip. NaN when the clip holds no full warp. Throws tool_error
// or metrics_error for an unreadable dump or picture.
double warper_model_ms_per_frame(const std::string &clip_dir, int samples);

} // namespace shake
