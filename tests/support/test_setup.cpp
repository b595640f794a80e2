/*
 * Points the 1080p record at the caller's tables, which must outlive it.
 */
#include "test_setup.h"

#include "camera_1080p.h"

eis_setup_info make_test_setup(uint8_t ch, test_tables &tables)
{
    eis_setup_info s = camera_1080p_record(ch);
    s.hor_table = tables.hor;
    s.ver_table = tables.ver;
    return s;
}
