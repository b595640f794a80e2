// eis-determinism: drives channel 0 through a recorded gyro trace and prints,
// as hex, every warp the library hands out (descriptor and both tables) and
// the detected vibration frequencies. The output depends only on the trace
// and the library's arithmetic, never on thread timing, so two builds of the
// library (two architectures, two compilers) can be compared byte for byte.
//
//   eis-determinism [--verbose] TRACE.csv [frames]
//
// TRACE.csv: read by the tools' one trace reader (trace_csv.h). frames:
// statistics records whose warps are printed (default 300); the trace
// repeats for as long as they last.
//
// How the output is kept free of timing: records carry the tags 1, 2, ...
// and the warp of record k is handed out when record k + 1 is fetched. The
// camera therefore streams frames + 1 records and then blocks; once the
// library asks for one more record (so it has finished with all of them) the
// channel is closed and the blocked fetch fails, so no further record reaches
// the library. Only warps tagged 1 to frames are printed, plus the close-time
// warp, which runs on the closing thread; the library's repeat deliveries of
// the last warp while the close is under way carry a larger tag. The
// vibration frequencies are read after the close, from a channel that has
// seen exactly frames + 1 records.
//
// The C programs that prove the public header is plain C are tests/abi's
// c_program and eis-example; this one proves the arithmetic, and stands on
// the tools' common base.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "camera_1080p.h"
#include "command_line.h"
#include "eis_mc.h"
#include "frame_builder.h"
#include "tool_error.h"
#include "tool_logging.h"
#include "trace_csv.h"

namespace {

const char *const program = "eis-determinism";

constexpr uint32_t frame_rate = 30;
constexpr uint32_t gyro_rate = 1000; // Hz: 33 or 34 samples per frame at 30 frames per second
constexpr double gyro_lsb = 16.4;    // counts per degree per second
// A generous bound for the whole run under emulation; reaching it is a hang.
constexpr auto give_up = std::chrono::seconds(300);

int16_t hor_table[EIS_TABLE_BUFFER_BYTES / 2];
int16_t ver_table[EIS_TABLE_BUFFER_BYTES / 2];

// The recorded trace, repeated: one mean row interval after its last row it
// starts again.
struct looped_trace {
    gyro_trace trace;
    double period = 0.0; // s
};

looped_trace loop_of(gyro_trace trace)
{
    const double span = trace.time_s.back() - trace.time_s.front();
    const double period = span + span / static_cast<double>(trace.time_s.size() - 1);
    return {std::move(trace), period};
}

// The rate at time s from the start, linear between the rows around it, the
// trace looped. Only IEEE basic operations and fmod (exact), so every
// platform computes the same bits.
double looped_rate_at(const looped_trace &loop, const std::vector<double> &rate, double s)
{
    const std::vector<double> &time = loop.trace.time_s;
    const double tau = time.front() + std::fmod(s, loop.period);
    if (tau < time.back())
        return rate_at(time, rate, tau);
    // Between the last row and the repeated first.
    const double w = (tau - time.back()) / (time.front() + loop.period - time.back());
    return rate.back() + (rate.front() - rate.back()) * w;
}

// Camera state, under lock.
struct camera_state {
    std::mutex lock;
    std::condition_variable changed;
    const looped_trace *loop = nullptr;
    unsigned records_total = 0; // frames + 1
    unsigned fetches = 0;       // calls of the statistics callback
    unsigned delivered = 0;     // records handed to the library
    bool closing = false;
};

// Written by the warp callback only; read by main after the close.
struct printed_warps {
    unsigned frames = 0;
    unsigned last_tag = 0;   // tag of the last printed warp
    unsigned warps = 0;      // printed warps tagged 1 to frames
    unsigned tag_errors = 0; // repeated or out-of-order tags
    unsigned close_warps = 0;
    std::thread::id main_thread;
};

// The callbacks carry no user pointer.
camera_state camera;
printed_warps printed;

// Record k (0-based) holds the samples [k * rate / 30, (k + 1) * rate / 30).
void fill_record(const looped_trace &loop, unsigned k, eis_stat_record &stat, eis_stat_control &control)
{
    const auto first = static_cast<uint32_t>(uint64_t{k} * gyro_rate / frame_rate);
    const auto end = static_cast<uint32_t>((uint64_t{k} + 1) * gyro_rate / frame_rate);
    stat.sample_count = end - first;
    for (uint32_t i = first; i < end; ++i) {
        eis_gyro_sample &s = stat.samples[i - first];
        const double at = static_cast<double>(i) / gyro_rate;
        std::memset(&s, 0, sizeof s);
        s.counter = i;
        s.gyro_x = rate_to_counts(looped_rate_at(loop, loop.trace.gx, at), gyro_lsb);
        s.gyro_y = rate_to_counts(looped_rate_at(loop, loop.trace.gy, at), gyro_lsb);
        s.gyro_z = rate_to_counts(looped_rate_at(loop, loop.trace.gz, at), gyro_lsb);
    }
    control.frame_time_ms = 16.0f;
    control.sample_shift = 0;
    control.frame_tag = k + 1;
    control.focal_length = 0;
    // The filter strength follows the detected vibration.
    control.tuning.filter_flags |= EIS_FILTER_ADAPTIVE;
}

int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    std::unique_lock<std::mutex> guard(camera.lock);
    ++camera.fetches;
    camera.changed.notify_all();
    camera.changed.wait(guard, [] { return camera.delivered < camera.records_total || camera.closing; });
    if (camera.delivered == camera.records_total) // the stream stopped for the close
        return -1;
    const unsigned k = camera.delivered++;
    guard.unlock();
    fill_record(*camera.loop, k, *stat, *control);
    return 0;
}

void print_hex(const char *label, const void *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    const auto *b = static_cast<const unsigned char *>(bytes);
    std::fputs(label, stdout);
    std::putchar(' ');
    for (size_t i = 0; i < n; ++i) {
        std::putchar(digits[b[i] >> 4]);
        std::putchar(digits[b[i] & 15]);
    }
    std::putchar('\n');
}

void print_table(const char *label, const int16_t *table, const warp_table_info &info)
{
    size_t n = static_cast<size_t>(info.rows) * info.cols;
    if (n > EIS_TABLE_BUFFER_BYTES / 2) // a descriptor beyond the buffers: print what fits
        n = EIS_TABLE_BUFFER_BYTES / 2;
    print_hex(label, table, n * sizeof *table);
}

void print_warp(const warp_descriptor &warp)
{
    // Every byte, padding included: the library writes the descriptor it
    // hands out, and unset bytes would show as a difference too.
    print_hex("descriptor", &warp, sizeof warp);
    print_table("hor", hor_table, warp.hor_table_info);
    print_table("ver", ver_table, warp.ver_table_info);
}

int32_t apply_warp(warp_descriptor *warp, eis_apply_info *info)
{
    if (std::this_thread::get_id() == printed.main_thread) {
        ++printed.close_warps;
        std::printf("close warp, tag %u\n", static_cast<unsigned>(info->frame_tag));
        print_warp(*warp);
        return 0;
    }
    if (info->frame_tag < 1 || info->frame_tag > printed.frames)
        return 0;
    // Which records get a warp is the library's decision (it holds back one
    // whose input window is empty), but each at most once and in order.
    if (info->frame_tag <= printed.last_tag) {
        std::fprintf(stderr, "%s: warp tagged %u after %u\n", program, static_cast<unsigned>(info->frame_tag),
                     printed.last_tag);
        ++printed.tag_errors;
    }
    printed.last_tag = info->frame_tag;
    ++printed.warps;
    std::printf("warp %u\n", static_cast<unsigned>(info->frame_tag));
    print_warp(*warp);
    return 0;
}

void print_bits(const char *label, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf(" %s %08lx (%.9g)", label, static_cast<unsigned long>(bits), static_cast<double>(value));
}

eis_setup_info determinism_setup()
{
    eis_setup_info setup = camera_1080p_record(0);
    // The simulated camera's gyro and frame clock must be the record's.
    if (setup.gyro_lsb != gyro_lsb || setup.gyro_sample_rate != gyro_rate ||
        setup.vin_frame_rate != frame_rate)
        throw tool_error("the simulated camera does not match its set-up record");
    setup.hor_table = hor_table;
    setup.ver_table = ver_table;
    setup.pitch_smooth_gain = 1.0f;
    setup.yaw_smooth_gain = 1.0f;
    setup.rotate_smooth_gain = 1.0f;
    setup.pitch_smooth_steepness = 16;
    setup.yaw_smooth_steepness = 16;
    setup.rotate_smooth_steepness = 16;
    setup.smooth_window = 8;
    setup.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    setup.eis_get_stat_mc = get_stat;
    setup.eis_apply_warp_mc = apply_warp;
    setup.vibration_detect = 1;
    return setup;
}

// The library has finished with every record once it asks for one more;
// then the blocked fetch is released for the close.
void wait_for_last_fetch()
{
    std::unique_lock<std::mutex> guard(camera.lock);
    if (!camera.changed.wait_for(guard, give_up, [] { return camera.fetches > camera.records_total; }))
        throw tool_error("the library stopped asking for records");
    camera.closing = true;
    camera.changed.notify_all();
}

int run(const std::string &trace_path, unsigned frames)
{
    const looped_trace loop = loop_of(read_trace_file(trace_path));
    {
        std::lock_guard<std::mutex> guard(camera.lock);
        camera.loop = &loop;
        camera.records_total = frames + 1;
    }
    printed.frames = frames;
    printed.main_thread = std::this_thread::get_id();

    const eis_setup_info setup = determinism_setup();
    if (eis_setup_mc(0, &setup) != 0)
        throw tool_error("set-up rejected");
    if (eis_enable_mc(0, 1) != 0)
        throw tool_error("enable failed");
    std::printf("frames %u, %zu trace rows\n", frames, loop.trace.time_s.size());
    if (eis_open_mc(0) != 0)
        throw tool_error("open failed");
    wait_for_last_fetch();
    if (eis_close_mc(0) != 0)
        throw tool_error("close failed");

    eis_vibrate_frequency vib;
    if (eis_get_vibrate_frequency_mc(0, &vib) != 0)
        throw tool_error("no vibration frequencies");
    std::printf("warps %u of %u records\n", printed.warps, frames);
    std::printf("vibration Hz:");
    print_bits("pitch", vib.pitch);
    print_bits("yaw", vib.yaw);
    print_bits("rotate", vib.rotate);
    std::putchar('\n');
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw tool_error("writing the output failed");

    if (printed.tag_errors != 0)
        throw tool_error("warps were repeated or out of order");
    if (printed.close_warps != 1)
        throw tool_error("expected exactly one close-time warp");
    return 0;
}

int command_line(int argc, char **argv)
{
    std::string trace_path;
    unsigned frames = 300;
    bool verbose = false;
    CLI::App app{"Drives channel 0 of libeis_mc through a recorded gyro trace (CSV time_s,gx,gy,gz in "
                 "rad/s, repeated as needed) and prints every warp it hands out as hex, and the detected "
                 "vibration frequencies, for comparing builds byte for byte (scripts/test-determinism.sh).",
                 program};
    app.add_option("trace", trace_path, "trace CSV file")->required()->type_name("TRACE.csv");
    app.add_option("frames", frames, "statistics records whose warps are printed (default 300)")
        ->check(CLI::Range(1u, 100000u))
        ->type_name("N");
    app.add_flag("--verbose", verbose,
                 "show the library's information lines (set-up dump, open, close); errors always show");
    if (int status = parse_command_line(app, argc, argv, program); status >= 0)
        return status;
    set_library_log_level(verbose);
    return run(trace_path, frames);
}

} // namespace

int main(int argc, char **argv)
{
    return run_tool(program, command_line, argc, argv);
}
