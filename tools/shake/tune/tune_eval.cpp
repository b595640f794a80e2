/*
 * Prepares traces for tuning, replays one candidate set-up over one of them and spreads many such
 * evaluations over forked processes. make_problem does the shared work once, in the parent:
 * repeating the traces, building the frames and the orientation tracks. evaluate_here then applies
 * the knobs to copies of the base settings, replays the frames into a dump file, reads the warps
 * back and measures them. run_forked runs its jobs in children that each send one job_result back
 * through a pipe, and hands the results to the caller as the children end.
 */
#include "tune_eval.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "channel_replay.h"
#include "clip_render.h"
#include "gyro_correction.h"
#include "setup_file.h"
#include "tool_error.h"
#include "table_dump.h"
#include "warp_dump.h"

namespace tune {

// Takes the traces by value and moves them into the problem. When seconds is positive each trace
// is first replaced by its repeated form, so the frames and the track built below cover the same
// motion.
tune_problem make_problem(const tool_setup &setup, std::vector<named_trace> traces, double seconds,
                          double exposure_ms, double path_sigma_s, bool bounce)
{
    tune_problem problem;
    problem.given = setup;
    problem.base = setup.record;
    problem.base_control = setup.frame_control;
    problem.exposure_ms = exposure_ms;
    problem.camera = shake::camera_from_setup(problem.base, exposure_ms);
    const eis_setup_info &s = problem.base;
    problem.path_sigma_frames = path_sigma_s * s.vin_frame_rate;
    for (named_trace &given : traces) {
        tune_trace t;
        t.name = given.name;
        t.trace = std::move(given.trace);
        uint32_t wanted = 0;
        if (seconds > 0) {
            // As eis-render repeats it, so that the tuning sees the motion that is rendered.
            const double length = seconds + 1.0 / s.vin_frame_rate;
            t.trace = bounce ? shake::bounced_trace(t.trace, length) : shake::looped_trace(t.trace, length);
            // At least one frame is asked for: 10 s at 30 frames/s gives 300, while 0.01 s would
            // round to 0 and is raised to 1.
            wanted = static_cast<uint32_t>(std::max(1.0, std::round(seconds * s.vin_frame_rate)));
        }
        try {
            // The gyro correction goes into the replayed frames alone; the track below is built
            // from the uncorrected trace, since it stands for the motion that really took place.
            t.frames = build_frames(apply_gyro_correction(t.trace, setup.correction),
                                    {s.gyro_lsb, s.gyro_sample_rate, s.vin_frame_rate, wanted});
        } catch (const tool_error &e) {
            throw tool_error(t.name + ": " + e.what());
        }
        if (t.frames.replayed < 2)
            throw tool_error(t.name + ": the trace holds " + std::to_string(t.frames.replayed) +
                               " whole frame, at least 2 are needed to measure motion");
        t.track = std::make_unique<shake::orientation_track>(t.trace);
        problem.traces.push_back(std::move(t));
    }
    return problem;
}

// The problem is left untouched, as the knobs go into local copies. The knobs reach the replay in
// three parts: the record and the path through candidate, the per-frame settings through control.
shake::output_shake evaluate_here(const tune_problem &problem, const knobs &k, size_t trace)
{
    eis_setup_info setup = problem.base;
    frame_control_settings per_frame = problem.base_control;
    apply_knobs(k, setup, per_frame);
    const tune_trace &t = problem.traces[trace];

    // The given file's sample shift with the candidate's record and path.
    tool_setup candidate = problem.given;
    candidate.record = setup;
    candidate.path = k.path;
    channel_replay channel(candidate);
    frame_control control(per_frame, setup);
    // Children share the scratch directory and run at the same time, so the process id keeps their
    // dumps apart.
    const std::string dump_path = problem.scratch_dir + "/warps-" + std::to_string(getpid()) + ".bin";
    {
        table_dump dump(dump_path);
        channel.run(t.frames, static_cast<float>(problem.exposure_ms), &dump,
                    control.active() ? &control : nullptr);
        // The dump is finished and its object destroyed before the file is read back.
        dump.finish();
    }
    std::vector<shake::delivered_warp> warps = shake::read_warp_dump(dump_path);
    unlink(dump_path.c_str());

    // The warp of tag t reads input frame t - 1.
    std::vector<const shake::delivered_warp *> warp_of(t.frames.replayed, nullptr);
    // Tag 1 fills entry 0. Tags outside 1..replayed are skipped, a repeated tag leaves the later
    // warp in place, and a frame without a tag stays null, which the measurement counts as
    // fallback. The entries point into warps, so that vector must not change until the measurement
    // is done.
    for (const shake::delivered_warp &w : warps)
        if (w.tag >= 1 && w.tag <= t.frames.replayed) {
            shake::check_warp(w, problem.camera.width, problem.camera.height);
            warp_of[w.tag - 1] = &w;
        }
    return shake::measure_output_shake(problem.camera, *t.track, warp_of, problem.path_sigma_frames);
}

namespace {

struct running_job {
    size_t index;
    int fd;
};

// Must not return or let an exception out, or the child would go on running the parent's loop. The
// result travels as raw bytes, which works because both ends are the same program image and
// job_result holds no pointers; a new field has to keep to that.
[[noreturn]] void child(size_t index, int fd, const std::function<job_result(size_t)> &work)
{
    job_result r;
    try {
        r = work(index);
    } catch (const std::exception &e) {
        r.ok = false;
        std::snprintf(r.message, sizeof r.message, "%s", e.what());
    }
    const char *p = reinterpret_cast<const char *>(&r);
    size_t left = sizeof r;
    while (left > 0) {
        // write may take part of the bytes, so the loop goes on from where it stopped. If it gives
        // up early, collect sees a short result and reports it.
        ssize_t n = write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    // No exit handlers: the parent's buffers and the library's state are
    // not this process's to flush or tear down.
    _exit(0);
}

// Called once the child has been reaped, so whatever it sent is already in the pipe and a short
// result ends in end-of-file instead of a wait.
job_result collect(int fd, int status)
{
    job_result r;
    char *p = reinterpret_cast<char *>(&r);
    size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = read(fd, p + got, sizeof r - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != sizeof r) {
        // A partial read may have overwritten some fields, even ok, so the result starts afresh as
        // a failure.
        r = job_result{};
        if (WIFSIGNALED(status))
            std::snprintf(r.message, sizeof r.message, "an evaluation died of signal %d", WTERMSIG(status));
        else
            std::snprintf(r.message, sizeof r.message, "an evaluation ended without a result");
    }
    return r;
}

} // namespace

// Results arrive in the order the children end, not by index, so done must go by the index it is
// given. workers must be at least 1.
void run_forked(size_t count, int workers, const std::function<job_result(size_t)> &work,
                const std::function<void(size_t, const job_result &)> &done)
{
    std::map<pid_t, running_job> running;
    size_t next = 0;
    while (next < count || !running.empty()) {
        while (next < count && static_cast<int>(running.size()) < workers) {
            int fds[2];
            if (pipe(fds) != 0)
                throw tool_error(std::string("pipe failed: ") + std::strerror(errno));
            pid_t pid = fork();
            if (pid < 0)
                throw tool_error(std::string("fork failed: ") + std::strerror(errno));
            if (pid == 0) {
                close(fds[0]);
                child(next, fds[1], work);
            }
            // The parent must drop its write end, or collect would wait forever for the end of a
            // short result.
            close(fds[1]);
            running[pid] = {next, fds[0]};
            ++next;
        }
        int status = 0;
        // The pipe is read after the child has exited, so a whole job_result has to fit the pipe's
        // buffer; a larger one would block the child in write and the parent here.
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            throw tool_error(std::string("waitpid failed: ") + std::strerror(errno));
        }
        auto it = running.find(pid);
        // waitpid(-1) can also reap a child that was not started here; it is ignored.
        if (it == running.end())
            continue;
        job_result r = collect(it->second.fd, status);
        close(it->second.fd);
        const size_t index = it->second.index;
        running.erase(it);
        done(index, r);
    }
}

} // namespace tune
