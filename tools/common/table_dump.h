// Binary dump of the delivered warp tables: per reported warp one 56-byte
// header and then both tables' elements. Every field is little-endian.
//
//   offset size  field
//    0     4     magic "EWT1"
//    4     4     frame (delivery count, from 1)
//    8     4     tag
//   12     4     input offset x          16  4  input offset y
//   20     4     input width             24  4  input height
//   28     4     output width            32  4  output height
//   36     1     hor enable   37 1 hor cols   38 1 hor rows   39 1 hor grid_code
//   40     1     ver enable   41 1 ver cols   42 1 ver rows   43 1 ver grid_code
//   44     4     hor element count (rows x cols)
//   48     4     ver element count
//   52     4     reserved, 0
//   56           hor elements, then ver elements: int16, 1/16 pixel, row after row
//
// A table's elements are written whether or not it is enabled; a disabled
// table's buffer holds whatever an earlier warp left there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "eis_mc.h"

constexpr size_t table_dump_header_bytes = 56;

class table_dump {
  public:
    // Writes under a temporary name beside path, renamed onto path by
    // finish(); throws tool_error when it cannot open it.
    explicit table_dump(const std::string &path);
    ~table_dump();
    table_dump(const table_dump &) = delete;
    table_dump &operator=(const table_dump &) = delete;

    // capacity: elements each table buffer holds; longer grids are cut there.
    void write(uint32_t frame, uint32_t tag, const warp_descriptor &warp, const int16_t *hor_table,
               const int16_t *ver_table, size_t capacity);
    // Flushes and closes; throws tool_error when a write failed.
    void finish();

  private:
    std::string path_;
    std::string temporary_;
    std::FILE *file_;
    bool failed_ = false;
};
