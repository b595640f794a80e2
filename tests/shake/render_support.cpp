/*
 * Makes the camera set-ups and gyro traces the tests feed to the library, and runs the library on
 * them. The synthetic traces share one sampler, while recorded ones are read from the data
 * directory. A library run turns the trace into frames with the set-up's gyro scale and rates,
 * plays them through a channel into a temporary dump file, and gets the warps by reading that file
 * back.
 */
#include "render_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "channel_replay.h"
#include "frame_builder.h"
#include "setup_file.h"
#include "table_dump.h"
#include "warp_dump.h"

namespace shake_test {

eis_setup_info small_setup()
{
    eis_setup_info s = default_setup();
    s.vin = {320, 240};
    s.premain = {320, 240};
    s.output = {320, 240};
    s.eis_output_width = 256;
    s.eis_output_height = 192;
    s.lens_focal_length = 600; // 2 um cells: 300 pixels
    return s;
}

// The set-up holds bare pointers to the two static arrays, so set-ups from separate calls share
// one table and one heap.
eis_setup_info with_table_lens(eis_setup_info s)
{
    constexpr double pi = 3.14159265358979323846;
    static float radius[11];
    static double heap[1024];
    double f = 300.0; // the focal length in pixels of small_setup()
    // Entry i is the radius at 5i degrees: entry 10, at 50 degrees, is 600 tan(25 degrees), about
    // 279.8 pixels. The field of 100 degrees counts both sides of the axis.
    for (int i = 0; i < 11; ++i)
        radius[i] = static_cast<float>(2.0 * f * std::tan(0.5 * i * 5.0 * pi / 180.0));
    s.lens_mode = 1;
    s.lens_fov = 100.0f;
    s.lens_radius_table = radius;
    s.lens_radius_count = 11;
    s.heap_addr = heap;
    s.heap_size = sizeof heap;
    return s;
}

namespace {

gyro_trace sampled(double seconds, int axis, double amplitude, double hz)
{
    constexpr double pi = 3.14159265358979323846;
    gyro_trace t;
    // The extra sample puts the last one at or past the end: 1 s gives 1001 samples, from 0 to
    // 1.000 s.
    int n = static_cast<int>(std::ceil(seconds * 1000.0)) + 1;
    for (int i = 0; i < n; ++i) {
        double time = i / 1000.0;
        double v = amplitude * std::sin(2.0 * pi * hz * time);
        t.time_s.push_back(time);
        t.gx.push_back(axis == 0 ? v : 0.0);
        t.gy.push_back(axis == 1 ? v : 0.0);
        t.gz.push_back(axis == 2 ? v : 0.0);
    }
    return t;
}

} // namespace

gyro_trace still_trace(double seconds)
{
    return sampled(seconds, 0, 0.0, 0.0);
}

gyro_trace sine_trace(int axis, double amplitude, double hz, double seconds)
{
    return sampled(seconds, axis, amplitude, hz);
}

gyro_trace recorded_trace(const std::string &file_name)
{
    return read_trace_file(std::string(SHAKE_GYRO_DATA_DIR) + "/" + file_name);
}

std::vector<shake::delivered_warp> library_warps(const gyro_trace &trace, const eis_setup_info &setup,
                                                 float exposure_ms)
{
    channel_replay channel(setup);
    replay_frames frames =
        build_frames(trace, {setup.gyro_lsb, setup.gyro_sample_rate, setup.vin_frame_rate, 0});
    // The process id keeps test programs running at the same time from writing to one file.
    std::string path = testing::TempDir() + "shake_warps_" + std::to_string(getpid()) + ".bin";
    {
        // The inner block finishes and destroys the dump before the file is read.
        table_dump dump(path);
        channel.run(frames, exposure_ms, &dump);
        dump.finish();
    }
    std::vector<shake::delivered_warp> warps = shake::read_warp_dump(path);
    std::remove(path.c_str());
    return warps;
}

} // namespace shake_test
