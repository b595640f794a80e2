// Drives channel 0 of the library as a camera application does: the
// library's generation thread pulls each frame's statistics through a
// blocking callback while the main thread feeds the frames one at a time,
// and the apply thread hands each warp to a callback that records it.
#pragma once

#include <cstdint>
#include <vector>

#include "eis_mc.h"
#include "frame_builder.h"
#include "frame_control.h"
#include "setup_file.h"
#include "table_dump.h"
#include "warp_report.h"

class channel_replay {
  public:
    // Sets channel 0 up with the record plus the replay's table buffers and
    // callbacks, and switches warp output on. Throws tool_error with the
    // library's result code when it refuses. One replay per process: the
    // callbacks reach their state through a static.
    explicit channel_replay(const eis_setup_info &setup_record);
    // The same with the set-up file's whole channel set-up: the record, the
    // sample shift and the output path (eis_set_path_mc, when the file has a
    // "path" block).
    explicit channel_replay(const tool_setup &setup);
    ~channel_replay();
    channel_replay(const channel_replay &) = delete;
    channel_replay &operator=(const channel_replay &) = delete;

    // The sample_shift handed over with every statistics record (0 unless
    // set).
    void set_sample_shift(int8_t samples);

    // Opens the channel, feeds every frame, closes it, and returns the warps
    // whose tag is a replayed frame (1..frames.replayed) in delivery order.
    // The flush frame's warp, delivered as often as the close's timing
    // allows, and the close-time warp (tag 0) are left out, so the result
    // does not depend on timing. control, when given, edits every frame's
    // tuning block and sees every delivered warp.
    std::vector<warp_report> run(const replay_frames &frames, float exposure_ms, table_dump *dump,
                                 frame_control *control = nullptr);

  private:
    bool opened_ = false;
    uint32_t lookahead_ = 0; // frames the library holds before it delivers a frame's warp
};
