// The set-up of recorded footage: the default 1080p30 camera, then each
// set-up file in turn (the camera's own, then a calibration), the later
// one's gyro correction and sample shift replacing the earlier one's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eis_mc.h"
#include "gyro_correction.h"
#include "setup_lens_table.h"

namespace shake {

struct footage_setup {
    eis_setup_info record;
    setup_extras extras;
    // The lens table the record points into, when a file gives one.
    std::shared_ptr<lens_table_memory> lens_memory = std::make_shared<lens_table_memory>();
};

// Throws replay_error naming the file and the key.
footage_setup load_footage_setup(const std::vector<std::string> &paths);

} // namespace shake
