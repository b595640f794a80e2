/* The public header compiled as C99: measures every record for the test. */
#include "eis_mc.h"
#include "layout_probe.h"

const layout_entry c_layout[] = {LAYOUT_FIELDS};
const size_t c_layout_count = sizeof c_layout / sizeof c_layout[0];
