// A valid setup record for tests: a 1080p30 camera with an equidistant lens
// and a 0.8 stabilised crop, callbacks chosen by the test.
#pragma once

#include <cstdint>

#include "eis_mc.h"

struct test_tables {
    int16_t hor[EIS_TABLE_BUFFER_BYTES / 2];
    int16_t ver[EIS_TABLE_BUFFER_BYTES / 2];
};

// Fills a record for channel ch whose tables are tables.
eis_setup_info make_test_setup(uint8_t ch, test_tables &tables);
