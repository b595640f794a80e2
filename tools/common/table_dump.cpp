/*
 * Serialises each warp into one byte vector, fixed header first and both tables behind it, and
 * appends it to a temporary file with a single fwrite. A failed write is only remembered: finish()
 * reports it, and gives the file its final name only if flush and close succeed too. A dump
 * destroyed before finish() deletes its temporary file.
 */
#include "table_dump.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "output_file.h"
#include "tool_error.h"
#include "warp_report.h"

namespace {

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_table_info(uint8_t *p, const warp_table_info &info)
{
    p[0] = info.enable;
    p[1] = info.cols;
    p[2] = info.rows;
    p[3] = info.grid_code;
}

void put_elements(std::vector<uint8_t> &out, const int16_t *table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        auto v = static_cast<uint16_t>(table[i]);
        out.push_back(static_cast<uint8_t>(v & 0xFFu));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

} // namespace

// file_ is opened from temporary_, so temporary_ must stay declared before file_ in the class.
table_dump::table_dump(const std::string &path)
    : path_(path), temporary_(temporary_name(path)), file_(std::fopen(temporary_.c_str(), "wb"))
{
    if (file_ == nullptr)
        throw tool_error("cannot open dump file " + quote_for_message(path) + ": " + std::strerror(errno));
}

table_dump::~table_dump()
{
    // Not finished: an error on the way. No dump under the final name.
    if (file_ != nullptr) {
        std::fclose(file_);
        std::remove(temporary_.c_str());
    }
}

void table_dump::write(uint32_t frame, uint32_t tag, const warp_descriptor &warp, const int16_t *hor_table,
                       const int16_t *ver_table, size_t capacity)
{
    // The clipped counts go into the header and also limit the elements written, so a reader can
    // find the next record.
    size_t hor_count = table_elements(warp.hor_table_info, capacity);
    size_t ver_count = table_elements(warp.ver_table_info, capacity);
    std::vector<uint8_t> out(table_dump_header_bytes, 0);
    std::memcpy(out.data(), "EWT1", 4);
    const uint32_t words[] = {frame,
                              tag,
                              warp.input_offset_x,
                              warp.input_offset_y,
                              warp.input_width,
                              warp.input_height,
                              warp.output_width,
                              warp.output_height};
    // Eight words fill offsets 4 to 35; the last, i = 7, starts at 32.
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        put_u32(out.data() + 4 + 4 * i, words[i]);
    put_table_info(out.data() + 36, warp.hor_table_info);
    put_table_info(out.data() + 40, warp.ver_table_info);
    put_u32(out.data() + 44, static_cast<uint32_t>(hor_count));
    put_u32(out.data() + 48, static_cast<uint32_t>(ver_count));
    put_elements(out, hor_table, hor_count);
    put_elements(out, ver_table, ver_count);
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size())
        failed_ = true;
}

void table_dump::finish()
{
    bool ok = !failed_ && std::fflush(file_) == 0;
    int error = errno;
    // fclose stands left of && so that the stream is closed even after an earlier failure.
    ok = std::fclose(file_) == 0 && ok;
    // Cleared before the throw below, or the destructor would close the stream again.
    file_ = nullptr;
    if (!ok) {
        std::remove(temporary_.c_str());
        throw tool_error("writing dump file " + quote_for_message(path_) + " failed: " + std::strerror(error));
    }
    commit_output(temporary_, path_);
}
