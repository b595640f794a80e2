#include "channel_replay.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tool_error.h"

namespace {

constexpr uint32_t channel = 0;
constexpr size_t table_capacity = EIS_TABLE_BUFFER_BYTES / sizeof(int16_t);

// The library keeps these pointers for as long as the channel is set up,
// which is until the process ends.
alignas(8) int16_t hor_buffer[table_capacity];
alignas(8) int16_t ver_buffer[table_capacity];

// A step of the hand-over that takes this long means the library stopped
// fetching; the replay then closes the channel and reports it.
constexpr auto step_timeout = std::chrono::seconds(10);
// Once closing has begun the statistics callback answers "no frame" after
// this pause, so that the generation thread neither spins nor blocks the
// close's join.
constexpr auto closing_pause = std::chrono::milliseconds(1);

struct replay_state {
    std::mutex lock;
    std::condition_variable changed;
    const replay_frames *frames = nullptr;
    float exposure_ms = 0.0f;
    int8_t sample_shift = 0;
    table_dump *dump = nullptr;
    frame_control *control = nullptr;
    uint32_t offered = 0; // frames the main thread has made available
    uint32_t taken = 0;   // frames the statistics callback has delivered
    uint32_t fetches = 0; // calls of the statistics callback
    bool closing = false;
    std::vector<warp_report> reports;
};

// The callbacks carry no user pointer. The state outlives every thread
// that may touch it, including one left running by a failed close.
replay_state state;

int32_t get_stat(eis_stat_record *stat, eis_stat_control *control)
{
    replay_state &st = state;
    std::unique_lock<std::mutex> guard(st.lock);
    ++st.fetches;
    st.changed.notify_all();
    st.changed.wait(guard, [&] { return st.closing || st.taken < st.offered; });
    if (st.taken >= st.offered) {
        guard.unlock();
        std::this_thread::sleep_for(closing_pause);
        return -1;
    }
    uint32_t tag = st.taken + 1;
    // Past the flush frame (the look-ahead's flush) the flush frame again.
    const size_t index = std::min<size_t>(tag, st.frames->frames.size()) - 1;
    const std::vector<eis_gyro_sample> &samples = st.frames->frames[index];
    std::memcpy(stat->samples, samples.data(), samples.size() * sizeof(eis_gyro_sample));
    stat->sample_count = static_cast<uint32_t>(samples.size());
    control->frame_time_ms = st.exposure_ms;
    control->sample_shift = st.sample_shift;
    control->frame_tag = tag;
    control->focal_length = 0;
    if (st.control != nullptr)
        st.control->before_fetch(control->tuning);
    st.taken = tag;
    st.changed.notify_all();
    return 0;
}

int32_t apply_warp(warp_descriptor *warp, eis_apply_info *info)
{
    replay_state &st = state;
    std::lock_guard<std::mutex> guard(st.lock);
    if (info->frame_tag == 0 || info->frame_tag > st.frames->replayed)
        return 0;
    if (st.control != nullptr)
        st.control->after_warp(*warp);
    warp_report r;
    r.frame = static_cast<uint32_t>(st.reports.size() + 1);
    r.tag = info->frame_tag;
    r.offset_x = warp->input_offset_x;
    r.offset_y = warp->input_offset_y;
    r.width = warp->input_width;
    r.height = warp->input_height;
    // The generation thread waits while this callback runs, so the tables
    // hold exactly this warp's values.
    r.hor = report_table(warp->hor_table_info, hor_buffer, table_capacity);
    r.ver = report_table(warp->ver_table_info, ver_buffer, table_capacity);
    st.reports.push_back(r);
    if (st.dump != nullptr)
        st.dump->write(r.frame, r.tag, *warp, hor_buffer, ver_buffer, table_capacity);
    return 0;
}

std::string code(int32_t rc)
{
    return "result " + std::to_string(rc);
}

} // namespace

channel_replay::channel_replay(const eis_setup_info &setup_record)
{
    eis_setup_info setup = setup_record;
    setup.hor_table = hor_buffer;
    setup.ver_table = ver_buffer;
    setup.eis_apply_warp = nullptr;
    setup.eis_get_stat = nullptr;
    setup.eis_get_stat_mc = get_stat;
    setup.eis_apply_warp_mc = apply_warp;
    int32_t rc = eis_setup_mc(channel, &setup);
    if (rc != 0)
        throw tool_error("the library rejected the set-up: eis_setup_mc returned " + code(rc));
    rc = eis_enable_mc(channel, 1);
    if (rc != 0)
        throw tool_error("eis_enable_mc failed with " + code(rc));
}

channel_replay::channel_replay(const tool_setup &setup) : channel_replay(setup.record)
{
    set_sample_shift(static_cast<int8_t>(setup.sample_shift));
    if (setup.path.size != 0) {
        int32_t rc = eis_set_path_mc(channel, &setup.path);
        if (rc != 0)
            throw tool_error("the library rejected the path: eis_set_path_mc returned " + code(rc));
        if (setup.path.mode == EIS_PATH_CONTROLLER)
            lookahead_ = setup.path.lookahead_frames;
    }
}

void channel_replay::set_sample_shift(int8_t samples)
{
    std::lock_guard<std::mutex> guard(state.lock);
    state.sample_shift = samples;
}

channel_replay::~channel_replay()
{
    // A replay that failed half-way still stops the library's threads.
    if (opened_) {
        {
            std::lock_guard<std::mutex> guard(state.lock);
            state.closing = true;
            state.changed.notify_all();
        }
        eis_close_mc(channel);
    }
}

std::vector<warp_report> channel_replay::run(const replay_frames &frames, float exposure_ms, table_dump *dump,
                                            frame_control *control)
{
    replay_state &st = state;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.frames = &frames;
        st.exposure_ms = exposure_ms;
        st.dump = dump;
        st.control = control;
        st.offered = st.taken = st.fetches = 0;
        st.closing = false;
        st.reports.clear();
    }

    int32_t rc = eis_open_mc(channel);
    if (rc != 0)
        throw tool_error("eis_open_mc failed with " + code(rc));
    opened_ = true;

    // Each replayed frame, then the flush frame; after it the main thread
    // waits for the next fetch, which the library makes only once the warp
    // of the last replayed frame has been handed out.
    // With a look-ahead the warp of the last frame comes that many frames
    // later: the flush frame is repeated for them.
    const auto frame_count = static_cast<uint32_t>(frames.frames.size()) + lookahead_;
    std::string stalled;
    {
        std::unique_lock<std::mutex> guard(st.lock);
        for (uint32_t tag = 1; tag <= frame_count && stalled.empty(); ++tag) {
            st.offered = tag;
            st.changed.notify_all();
            if (!st.changed.wait_for(guard, step_timeout, [&] { return st.taken == tag; }))
                stalled = "the library stopped fetching statistics before frame " + std::to_string(tag);
        }
        if (stalled.empty() &&
            !st.changed.wait_for(guard, step_timeout, [&] { return st.fetches > frame_count; }))
            stalled = "the library did not return for the frame after the last one";
        st.closing = true;
        st.changed.notify_all();
    }

    rc = eis_close_mc(channel);
    opened_ = false;
    if (!stalled.empty())
        throw tool_error(stalled);
    if (rc != 0)
        throw tool_error("eis_close_mc failed with " + code(rc));
    std::lock_guard<std::mutex> guard(st.lock);
    return std::move(st.reports);
}
