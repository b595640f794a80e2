/*
 * Loads the whole dump into memory, then walks it entry by entry: a fixed-size header, then the
 * horizontal and vertical tables whose element counts the header gives. Lengths are checked
 * against the bytes left before anything is decoded. The first bad entry throws, so a partial list
 * is never returned. Counts are not compared with rows and columns here; check_warp does that.
 */
#include "warp_dump.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "tool_error.h"
#include "table_dump.h"

namespace shake {

namespace {

// Assembled byte by byte, lowest first, so neither host byte order nor the alignment of p matters.
uint32_t get_u32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

warp_table_info get_table_info(const uint8_t *p, uint64_t offset)
{
    warp_table_info info{};
    info.enable = p[0];
    info.cols = p[1];
    info.rows = p[2];
    info.grid_code = p[3];
    info.table_offset = offset;
    return info;
}

// Elements are signed, low byte first: bytes F0 FF give 0xFFF0, then -16, which the model reads as
// minus one pixel.
std::vector<int16_t> get_elements(const uint8_t *p, size_t count)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
    return out;
}

} // namespace

std::vector<delivered_warp> read_warp_dump(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw tool_error("cannot read warp dump " + quote_for_message(path));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw tool_error("cannot read warp dump " + quote_for_message(path));

    std::vector<delivered_warp> warps;
    size_t at = 0;
    while (at < bytes.size()) {
        // Throws on every call, so code after a check may rely on it having passed.
        auto bad = [&](const std::string &why) {
            throw tool_error("warp dump " + quote_for_message(path) + ", entry " +
                               std::to_string(warps.size() + 1) + ": " + why);
        };
        if (bytes.size() - at < table_dump_header_bytes)
            bad("truncated header");
        const uint8_t *p = bytes.data() + at;
        if (std::memcmp(p, "EWT1", 4) != 0)
            bad("bad magic");
        delivered_warp w;
        w.frame = get_u32(p + 4);
        w.tag = get_u32(p + 8);
        w.input_offset_x = get_u32(p + 12);
        w.input_offset_y = get_u32(p + 16);
        w.input_width = get_u32(p + 20);
        w.input_height = get_u32(p + 24);
        w.output_width = get_u32(p + 28);
        w.output_height = get_u32(p + 32);
        w.hor_info = get_table_info(p + 36, 0);
        w.ver_info = get_table_info(p + 40, 0x6000);
        size_t hor_count = get_u32(p + 44), ver_count = get_u32(p + 48);
        size_t body = 2 * (hor_count + ver_count);
        // The count limits also reject values large enough to wrap body where size_t is 32 bits.
        if (hor_count > 3072 || ver_count > 3072 || bytes.size() - at - table_dump_header_bytes < body)
            bad("truncated tables");
        w.hor = get_elements(p + table_dump_header_bytes, hor_count);
        w.ver = get_elements(p + table_dump_header_bytes + 2 * hor_count, ver_count);
        warps.push_back(std::move(w));
        // Counts 4 and 2 give a body of 12 bytes. The check above keeps at within the file size,
        // so the next header check cannot wrap below zero.
        at += table_dump_header_bytes + body;
    }
    return warps;
}

} // namespace shake
