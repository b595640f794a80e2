// Writes the seed corpus of the fuzz targets:
//
//   fuzz_seed_corpus DIR   ->   DIR/setup_record_fuzz/*, DIR/frame_fuzz/*,
//                              DIR/setup_file_fuzz/*, DIR/clip_info_fuzz/*
//
// A handful of inputs that the library accepts, one per kind of camera, from
// which the fuzzer mutates. They are written from the input layouts, so they
// follow any change of those layouts. The tools' readers get what the tools'
// writers make (a set-up with every key, a clip's metadata); scripts/fuzz.sh
// adds the shipped set-up examples and traces.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <cstring>
#include <string>
#include <vector>

#include "camera_1080p.h"
#include "clip_info.h"
#include "eis_mc.h"
#include "setup_file.h"
#include "frame_fuzz_input.h"
#include "setup_fuzz_input.h"

namespace {

class input_bytes {
  public:
    template <typename T> input_bytes &add(const T &value)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
        return *this;
    }
    bool write(const std::string &path) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
        return std::fclose(f) == 0 && ok;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// A window a 1080p frame publishes, and one that ends below the picture.
input_bytes &add_windows(input_bytes &in)
{
    return in.add(setup_fuzz_window{1616, 928, -808.0, -452.0})
        .add(setup_fuzz_window{1616, 1056, -808.0, -452.0});
}

std::vector<input_bytes> setup_seeds()
{
    std::vector<input_bytes> seeds;
    const uint8_t tables = setup_hor_table | setup_ver_table | setup_matching_id;

    // Formula lens, plain callbacks, close-time warp.
    eis_setup_info s = camera_1080p_record(1);
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    add_windows(seeds.emplace_back()
                    .add(setup_fuzz_control{1, tables, setup_apply_warp | setup_get_stat, 0, 1})
                    .add(s));

    // Radius table of one entry per degree over a 120 degree field, extended
    // callbacks, vibration detection.
    s = camera_1080p_record(2);
    s.lens_mode = EIS_LENS_MODE_TABLE;
    s.lens_fov = 120.0f;
    s.lens_radius_count = 61;
    s.heap_size = 65536;
    s.vibration_detect = 1;
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    input_bytes &lens = seeds.emplace_back();
    lens.add(setup_fuzz_control{2, static_cast<uint8_t>(tables | setup_heap | setup_radius_table),
                                setup_apply_warp_mc | setup_get_stat_mc, 0, 1})
        .add(s);
    add_windows(lens);
    for (int i = 0; i <= 60; ++i)
        lens.add(26.0f * static_cast<float>(i));

    // The channel-0 form with its own callbacks and a 16-entry table.
    s = camera_1080p_record(0);
    s.lens_mode = EIS_LENS_MODE_TABLE;
    s.lens_fov = 100.0f;
    s.lens_radius_count = 16;
    s.heap_size = 65536;
    s.smooth_window = 8;
    input_bytes &form0 = seeds.emplace_back();
    form0
        .add(setup_fuzz_control{
            0, static_cast<uint8_t>(tables | setup_heap | setup_radius_table | setup_channel0_form),
            setup_pitch_integrator, setup_override_apply | setup_override_stat, 0})
        .add(s);
    add_windows(form0);
    for (int i = 0; i < 16; ++i)
        form0.add(90.0f * static_cast<float>(i));

    // Set-ups at the edges of what is accepted: the default window ending on
    // the picture's last column, the blanking just below the frame period,
    // a table over the whole turn; and a picture of 2^30 + 320 columns, where
    // the optical centre's range check in float and the default window meet.
    s = camera_1080p_record(3);
    s.premain = {1540, 1080};
    s.opt_center = {772.0f, 540.0f};
    s.vin_frame_rate = 25.0;
    s.vin_vblank = 39.99;
    s.lens_mode = EIS_LENS_MODE_TABLE;
    s.lens_fov = 360.0f;
    s.lens_radius_count = 2;
    s.heap_size = 65536;
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    input_bytes &edges = seeds.emplace_back();
    edges
        .add(setup_fuzz_control{3, static_cast<uint8_t>(tables | setup_heap | setup_radius_table),
                                setup_apply_warp | setup_get_stat, 0, 1})
        .add(s);
    add_windows(edges).add(0.0f).add(900.0f);

    // One entry declared, allocated at that one entry: enough for a field
    // below 2 degrees (a wider field needs one entry per degree).
    s = camera_1080p_record(0);
    s.lens_mode = EIS_LENS_MODE_TABLE;
    s.lens_fov = 1.5f;
    s.lens_radius_count = 1;
    s.heap_size = 64;
    add_windows(seeds.emplace_back()
                    .add(setup_fuzz_control{0, static_cast<uint8_t>(tables | setup_heap | setup_radius_table),
                                            setup_apply_warp | setup_get_stat, 0, 1})
                    .add(s))
        .add(30.0f);

    s = camera_1080p_record(1);
    s.premain = {1073742144, 1080};
    s.opt_center = {1073741376.0f, 540.0f};
    s.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    add_windows(seeds.emplace_back()
                    .add(setup_fuzz_control{1, tables, setup_apply_warp | setup_get_stat, 0, 1})
                    .add(s));
    return seeds;
}

frame_fuzz_camera frame_camera(uint8_t sensor_type, uint8_t options)
{
    frame_fuzz_camera c{};
    c.sensor_type = sensor_type;
    c.options = options;
    c.gravity_axis = 1;
    c.gyro_sample_rate = 1000;
    c.lens_focal_length = 3000;
    c.gyro_lsb = 16.4;
    c.vin_frame_rate = 30.0;
    c.vin_vblank = 3.0;
    return c;
}

frame_fuzz_record frame_record(uint8_t flags, uint32_t samples, float frame_time_ms)
{
    frame_fuzz_record r{};
    r.flags = flags;
    r.sample_count = samples;
    r.frame_time_ms = frame_time_ms;
    return r;
}

eis_tuning_block smoothing_tuning(uint16_t filter_flags)
{
    eis_tuning_block t{};
    t.pitch_smooth_gain = t.yaw_smooth_gain = t.rotate_smooth_gain = 1.0f;
    t.pitch_smooth_steepness = t.yaw_smooth_steepness = t.rotate_smooth_steepness = 16;
    t.smooth_window = 4;
    t.filter_scale_pitch = 128;
    t.filter_scale_yaw = 64;
    t.filter_scale_rotate = 128;
    t.filter_flags = filter_flags;
    return t;
}

std::vector<input_bytes> frame_seeds()
{
    std::vector<input_bytes> seeds;
    const frame_fuzz_wave pitch_wave{300, 10, 2};

    // Type 0, exposure past the blanking, vibration on pitch, smoothing and
    // adaptive filters from the second record on.
    frame_fuzz_camera c = frame_camera(0, frame_stat_mc | frame_warp_mc | frame_enable);
    c.vibration_detect = 1;
    c.filter_flags = EIS_FILTER_RESET_WARP_ON_CLOSE;
    input_bytes &across = seeds.emplace_back();
    across.add(c).add(frame_record(record_wave, 33, 10.0f)).add(pitch_wave);
    across.add(frame_record(record_wave | record_tuning, 33, 10.0f))
        .add(smoothing_tuning(EIS_FILTER_ADAPTIVE | EIS_FILTER_RESET_WARP_ON_CLOSE))
        .add(pitch_wave);
    for (int i = 0; i < 4; ++i)
        across.add(frame_record(record_wave, 33, 10.0f)).add(pitch_wave);

    // Type 1, plain callbacks, radius table over 120 degrees, 4K.
    c = frame_camera(1, frame_enable);
    c.geometry = 1;
    c.lens_mode = EIS_LENS_MODE_TABLE;
    c.lens_fov = 120.0f;
    c.lens_radius_count = 61;
    c.radius_step = 52.0f;
    input_bytes &table = seeds.emplace_back();
    table.add(c);
    for (int r = 0; r < 3; ++r) {
        table.add(frame_record(0, 5, 2.0f));
        for (int16_t i = 0; i < 5; ++i)
            table.add(frame_fuzz_sample{1, static_cast<int16_t>(40 * i), static_cast<int16_t>(-20 * r), 7});
    }

    // Type 2, the integrator callbacks, a failed fetch and warp output
    // switched on in the middle.
    c = frame_camera(2, frame_stat_mc | frame_integrators);
    c.geometry = 2;
    input_bytes &blanking = seeds.emplace_back();
    blanking.add(c)
        .add(frame_record(record_wave | record_steps, 20, 12.0f))
        .add(frame_fuzz_steps{1e-4, -2e-4, 5e-5})
        .add(frame_fuzz_wave{-120, 3, 7});
    blanking.add(frame_record(record_fetch_fails, 0, 0.0f));
    for (int i = 0; i < 3; ++i)
        blanking.add(frame_record(record_wave | (i == 0 ? record_toggle_enable : 0), 20, 12.0f))
            .add(frame_fuzz_wave{-120, 3, 7});

    // Type 0, exposure within the blanking, a sample shift, more samples
    // than a record holds and a new focal length.
    c = frame_camera(0, frame_stat_mc | frame_enable);
    c.geometry = 3;
    input_bytes &shift = seeds.emplace_back();
    shift.add(c);
    for (int i = 0; i < 3; ++i) {
        frame_fuzz_record r = frame_record(record_wave, 100, 2.0f);
        r.sample_shift = 3;
        r.focal_length = 4000;
        shift.add(r).add(frame_fuzz_wave{500, 7, 4});
    }
    return seeds;
}

// Every block and every field the writer knows, a lens table among them.
std::string every_key_setup()
{
    nlohmann::json doc = nlohmann::json::object();
    const eis_setup_info s = default_setup();
    put_record_key(doc, "vin_vblank", s.vin_vblank);
    put_record_key(doc, "vin_cell.x", 1.55);
    put_record_key(doc, "gyro_shift.gyro_z", -3);
    put_record_key(doc, "lens_mode", 1);
    put_record_key(doc, "lens_fov", 120.0);
    put_record_key(doc, "smooth_window", 4);
    gyro_correction c;
    c.offset_ms = 0.37;
    c.axes = {1, -3, 2};
    c.rotation_deg = {0.1, -0.3, 0.05};
    put_gyro_correction(doc, c);
    put_sample_shift(doc, -12);
    frame_control_settings fc;
    fc.adaptive_filter = true;
    fc.policy.enabled = true;
    put_frame_control(doc, fc);
    put_calibration(doc, {{"residual_rms_px", 0.3}});
    doc["lens_radius_table"] = nlohmann::json::array();
    for (int i = 0; i < 61; ++i)
        doc["lens_radius_table"].push_back(i * 15.5);
    return setup_text(doc);
}

shake::clip_info lab_clip()
{
    shake::clip_info c;
    c.trace_path = "/clip/trace.csv";
    c.trace_name = "hero5";
    c.frames = 300;
    c.fps = 30.0;
    c.exposure_ms = 10.0;
    c.main_width = 1920;
    c.main_height = 1080;
    c.eis_output_width = 1536;
    c.eis_output_height = 864;
    c.camera.width = 1920;
    c.camera.height = 1080;
    c.camera.center_x = 959.5;
    c.camera.center_y = 539.5;
    c.camera.lens.focal_px = 1500.0;
    c.camera.timing = {1.0 / 30.0, 0.0, 0.030};
    c.scene = "chart";
    c.gyro_path = "/clip/gyro.csv";
    c.truth_json = R"({"readout_ms": 30})";
    return c;
}

bool write_text(const std::string &dir, const std::string &name, const std::string &text)
{
    mkdir(dir.c_str(), 0755);
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) {
        std::perror(dir.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

bool write_tool_seeds(const std::string &root)
{
    if (!write_text(root + "/setup_file_fuzz", "every-key.json", every_key_setup()))
        return false;
    mkdir((root + "/clip_info_fuzz").c_str(), 0755);
    try {
        shake::write_clip_info(root + "/clip_info_fuzz", lab_clip());
        shake::clip_info table = lab_clip();
        table.camera.lens.table_step_rad = 0.01;
        table.camera.lens.table_radius_px = {0.0, 15.0, 30.1, 45.3};
        table.truth_json.clear();
        std::string dir = root + "/clip_info_fuzz/table";
        mkdir(dir.c_str(), 0755);
        shake::write_clip_info(dir, table);
        return std::rename((dir + "/clip.json").c_str(), (root + "/clip_info_fuzz/table.json").c_str()) == 0 &&
               rmdir(dir.c_str()) == 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

bool write_seeds(const std::string &dir, const std::vector<input_bytes> &seeds)
{
    mkdir(dir.c_str(), 0755);
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (!seeds[i].write(dir + "/seed-" + std::to_string(i))) {
            std::perror(dir.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    bool ok = write_seeds(root + "/setup_record_fuzz", setup_seeds()) &&
              write_seeds(root + "/frame_fuzz", frame_seeds()) && write_tool_seeds(root);
    return ok ? 0 : 1;
}
