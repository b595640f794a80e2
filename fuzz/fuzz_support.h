// What both fuzz targets share: a reader over the input, the checks a warp
// callback makes on every descriptor it receives, and the process's usleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eis_mc.h"

// Reads values of fixed layout from the front of a fuzz input. Past the end
// every read yields zero bytes, so a short input is a valid input.
class byte_reader {
  public:
    byte_reader(const uint8_t *data, size_t size) : data_(data), left_(size) {}

    void read(void *out, size_t n)
    {
        size_t taken = n < left_ ? n : left_;
        if (taken != 0)
            std::memcpy(out, data_, taken);
        std::memset(static_cast<uint8_t *>(out) + taken, 0, n - taken);
        data_ += taken;
        left_ -= taken;
    }
    template <typename T> T take()
    {
        T value;
        read(&value, sizeof value);
        return value;
    }
    size_t left() const { return left_; }

  private:
    const uint8_t *data_;
    size_t left_;
};

// Prints why and aborts, which libFuzzer reports as a crash with the input.
[[noreturn]] void fuzz_fail(const char *why);

// The promises of the public header about a delivered descriptor: enable is
// 1, the table offsets are 0 and 0x6000, a grid has at most 64 x 48 points,
// and the input window lies inside the pre-main picture the warper reads.
// An enabled table is read in full from its buffer (when the record named
// one), so that a layout larger than the buffer shows as an overread.
void check_delivered_warp(const warp_descriptor &warp, eis_size premain, const int16_t *hor_table,
                          const int16_t *ver_table);

// The library sleeps after a refused extended fetch and for 10 ms in
// eis_close_mc. In the fuzz targets usleep does not sleep: it calls the
// hook (when one is set) and returns. The library's code is unchanged; only
// the time its sleeps take is.
using sleep_hook_fn = void (*)();
void set_sleep_hook(sleep_hook_fn hook);
