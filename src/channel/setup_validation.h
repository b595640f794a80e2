// Validation of a setup record and the dump written after a set-up.
#pragma once

#include <cstdint>

#include "eis_mc.h"

// 0 when the record is acceptable for the channel, -1 otherwise (one error
// line names the first rule that failed). Changes nothing.
int32_t check_eis_setup(uint32_t channel, const eis_setup_info *setup);

// The info lines that describe an accepted record; function_name is the
// entry point's name, banner its first line (already filled in).
void write_setup_dump(const char *function_name, const char *banner, const eis_setup_info &setup);
