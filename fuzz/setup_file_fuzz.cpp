// The tools' set-up file reader (tools/common/setup_file.h) on arbitrary
// text: one file, or two layered when the input holds a NUL byte (the text
// before it, then the text after it over it).
//
// The checks: the reader either refuses with one line or gives a set-up
// whose lens table covers every entry the record reads and whose pointers
// are the set-up's own; and what the writer makes of the document read is
// read back to the same channel set-up.
#include <cstdint>
#include <string>

#include "setup_file.h"
#include "tool_error.h"
#include "tool_fuzz.h"

namespace {

size_t entries_read(const eis_setup_info &s)
{
    if (s.lens_radius_count >= 2)
        return s.lens_radius_count;
    return static_cast<size_t>(s.lens_fov * 0.5 + 1.0);
}

eis_setup_info without_pointers(eis_setup_info s)
{
    s.lens_radius_table = nullptr;
    s.heap_addr = nullptr;
    return s;
}

void check_setup(const tool_setup &s)
{
    if (s.lens) {
        FUZZ_EXPECT(s.record.lens_radius_table == s.lens->radius.data());
        FUZZ_EXPECT(s.record.heap_addr == static_cast<const void *>(s.lens->heap.data()));
        FUZZ_EXPECT(entries_read(s.record) <= s.lens->radius.size());
        FUZZ_EXPECT(static_cast<size_t>(s.record.heap_size) == s.lens->heap.size() * sizeof(double));
    } else {
        FUZZ_EXPECT(s.record.lens_radius_table == nullptr && s.record.heap_addr == nullptr);
    }
    FUZZ_EXPECT(s.sample_shift >= -128 && s.sample_shift <= 127);
    FUZZ_EXPECT(s.record.hor_table == nullptr && s.record.ver_table == nullptr);
    FUZZ_EXPECT(s.record.eis_apply_warp == nullptr && s.record.eis_get_stat == nullptr);
    FUZZ_EXPECT(s.record.eis_get_stat_mc == nullptr && s.record.eis_apply_warp_mc == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    tool_setup setup;
    try {
        setup = parse_setup_text(input.substr(0, split), "fuzz.json");
        if (split != std::string::npos)
            apply_setup_text(input.substr(split + 1), "layer.json", setup);
    } catch (const tool_error &e) {
        expect_one_line(e);
        return 0;
    }
    check_setup(setup);

    const tool_setup again = parse_setup_text(setup_text(setup.document), "again.json");
    check_setup(again);
    const eis_setup_info a = without_pointers(setup.record), b = without_pointers(again.record);
    FUZZ_EXPECT(std::memcmp(&a, &b, sizeof a) == 0);
    FUZZ_EXPECT(gyro_correction_json(setup.correction) == gyro_correction_json(again.correction));
    FUZZ_EXPECT(frame_control_json(setup.frame_control) == frame_control_json(again.frame_control));
    FUZZ_EXPECT(setup.sample_shift == again.sample_shift);
    FUZZ_EXPECT((setup.lens == nullptr) == (again.lens == nullptr));
    if (setup.lens)
        FUZZ_EXPECT(setup.lens->radius == again.lens->radius);
    return 0;
}
