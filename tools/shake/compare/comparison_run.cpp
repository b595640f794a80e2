/*
 * Runs one whole comparison: checks the clip, queues measuring jobs on worker threads while ffmpeg
 * runs on the calling thread, then gathers the results into rows and writes the table and CSV
 * files. Jobs store their results in maps keyed by method name under one mutex, and those maps are
 * read without it only after the pool has been joined. The order matters: other renderings must be
 * registered before the peers' crop is worked out, and a peer's video is queued for measuring only
 * once its commands have ended. A failed ffmpeg run or picture measurement ends the comparison
 * with an exception, while missing exact figures or warper cost only produce a warning.
 */
#include "comparison_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "clip_frames.h"
#include "clip_info.h"
#include "clip_metrics.h"
#include "comparison.h"
#include "exact_motion.h"
#include "frame_reader.h"
#include "metrics_error.h"
#include "motion_floor.h"
#include "peer_commands.h"
#include "peer_method.h"
#include "program_run.h"
#include "tool_error.h"
#include "warper_cost.h"

namespace fs = std::filesystem;

namespace shake {

namespace {


// Measuring jobs run on a few threads while ffmpeg runs on the main thread.
class job_pool {
  public:
    // The count must be at least 1: with no workers a queued job would never be taken and idle()
    // would stay false. The threads start in the constructor body, when the members they use, even
    // those declared after workers_, are already initialised.
    explicit job_pool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }
    // Also runs when an exception leaves the owner's scope. Jobs still queued are then carried out
    // before the destructor returns, so whatever they refer to must outlive the pool.
    ~job_pool() { join(); }
    void add(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        ready_.notify_one();
    }
    // True only when nothing is queued and nothing is being run. A job that has been taken but not
    // finished counts through running_, so an empty queue alone is not enough.
    bool idle()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_.empty() && running_ == 0;
    }
    // Lets the workers empty the queue, then waits for them to end. Can be called again, as the
    // destructor does after an explicit call, because threads already joined are skipped.
    void join()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so that a worker cannot test the condition, miss the change and
            // then sleep through the notification. The lock is released before the joins, since
            // the workers need it to finish.
            closing_ = true;
            ready_.notify_all();
        }
        for (std::thread &t : workers_)
            if (t.joinable())
                t.join();
    }
    // The first failure of any job, rethrown on the main thread.
    void rethrow()
    {
        // The failure stays stored, so each later call throws it again.
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    // The loop of one worker: take a job under the lock, run it without the lock, then record that
    // it has ended.
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                // Waking with an empty queue means closing_ is set. While jobs remain the worker
                // goes on taking them, even after closing_.
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // Counted under the same lock as the removal from the queue, so idle() cannot see
                // the job in neither place.
                ++running_;
            }
            // An exception that escaped a thread's function would terminate the program, so it is
            // caught here and kept for rethrow(). Only the first one is kept, and the worker
            // carries on with the next job.
            try {
                job();
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
            }
            // Taken only after the catch block has released its own lock, as this mutex cannot be
            // locked twice by one thread. Since the count drops after the failure is stored, a
            // pool that reports idle has its failure ready for rethrow().
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
    }
    // Guards jobs_, running_, closing_ and failure_. workers_ is touched only by the thread that
    // owns the pool.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    int running_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
};

// The frame number ffmpeg last reported in its progress file.
int progress_frame(const std::string &path)
{
    // A file that does not exist yet gives no lines and so the result 0.
    std::ifstream in(path);
    std::string line;
    int frame = 0;
    // Later reports follow earlier ones in the file, so the last match wins: after "frame=40" and
    // "frame=95" the result is 95. The number starts after the six characters of "frame=".
    while (std::getline(in, line))
        if (line.rfind("frame=", 0) == 0)
            frame = std::atoi(line.c_str() + 6);
    return frame;
}

// The paths of one clip, built from its directory by check_clip(). Results and logs go into work,
// which run() creates for the main clip only.
struct clip_paths {
    std::string dir, input, library, frames_csv, work;
};

clip_paths check_clip(const std::string &dir)
{
    std::error_code ec;
    // With an error code the test returns false instead of throwing, so an unreadable path gets
    // the same message as a missing one.
    if (!fs::is_directory(dir, ec))
        throw shake::metrics_error("no clip directory " + dir);
    clip_paths p{dir, dir + "/input", dir + "/library", dir + "/frames.csv", dir + "/compare"};
    shake::list_frame_files(p.input);
    shake::list_frame_files(p.library);
    if (!fs::is_regular_file(p.frames_csv, ec))
        throw shake::metrics_error("no frames.csv in " + dir);
    return p;
}

// The share of the input the library's output shows: the set-up's crop
// (eis_output against the pre-main picture, from clip.json); the windows of
// frames.csv, which hold a margin for the warp as well, when there is none.
double library_crop(const std::string &dir, const std::vector<shake::clip_frame> &frames, int width,
                    int height)
{
    try {
        const shake::clip_info info = shake::read_clip_info(dir);
        // The square root turns the ratio of areas into a ratio of lengths, the geometric mean of
        // the width and height ratios. For 1920x1080 out of 2400x1350 the areas give 0.64 and the
        // result is 0.8. The sizes must be positive, or the division would be meaningless and the
        // windows are used instead.
        if (info.eis_output_width > 0 && info.eis_output_height > 0 && info.camera.width > 0 &&
            info.camera.height > 0)
            return std::sqrt(static_cast<double>(info.eis_output_width) * info.eis_output_height /
                             (static_cast<double>(info.camera.width) * info.camera.height));
    } catch (const std::exception &) {
        // Fall through to the windows.
    }
    // Reached when clip.json could not be read and also when it was read but one of its sizes is
    // not positive.
    return shake::library_crop_ratio(frames, width, height);
}

// ffmpeg's image sequence reader takes the whole path as a printf pattern,
// so a '%' in the directory must be doubled.
std::string image_sequence_pattern(const std::string &dir)
{
    // Only the directory is escaped; the frame number's own pattern is added afterwards and must
    // keep its single '%'. "/a/50%" becomes "/a/50%%/frame_%05d.png".
    std::string pattern;
    for (char c : dir)
        pattern += c == '%' ? std::string("%%") : std::string(1, c);
    return pattern + "/frame_%05d.png";
}

// Seconds summed over the commands of one peer. cpu_s has the cost of reading and writing pictures
// taken off, while wall_s is the full running time.
struct peer_timing {
    double cpu_s = 0, wall_s = 0;
};

// State of a single comparison. It keeps references to the options and the board, which must
// outlive it, and its clock starts when it is built.
class comparison_run {
  public:
    comparison_run(const compare_options &opt, shake::progress_board &board, const char *program)
        : opt_(opt), board_(board), program_(program)
    {
    }

    int run()
    {
        // Made absolute once, so that the paths built from it do not depend on the current
        // directory.
        const clip_paths clip = check_clip(fs::absolute(opt_.clip).lexically_normal().string());
        const std::vector<shake::clip_frame> frames = shake::read_clip_frames(clip.frames_csv);
        const double fps = shake::clip_fps(frames);
        // Written as a negation so that a rate that is not a number is refused as well as zero or
        // a negative one.
        if (!(fps > 0))
            throw shake::metrics_error(clip.frames_csv +
                                       ": the frame rate needs two frames with rising times");
        std::string ffmpeg;
        // Looked up before any measuring starts, so a missing program is reported at once.
        if (!opt_.no_peers) {
            ffmpeg = shake::find_on_path("ffmpeg");
            if (ffmpeg.empty())
                throw shake::metrics_error(
                    "ffmpeg not found on PATH (install Debian's ffmpeg, or use --no-peers)");
        }
        std::error_code ec;
        // A directory left by an earlier run is not an error here.
        fs::create_directories(clip.work, ec);
        if (ec)
            throw shake::metrics_error("cannot create " + clip.work + ": " + ec.message());

        // Read for its size only, which is given to the peers and used to judge the windows.
        // imread reports failure with an empty picture, not an exception, hence the test.
        const cv::Mat first = cv::imread(shake::list_frame_files(clip.input).front(), cv::IMREAD_GRAYSCALE);
        if (first.empty())
            throw shake::metrics_error("cannot read the first input picture of " + clip.input);
        // Shared by the measuring jobs through a pointer; its count also serves as the total for
        // ffmpeg's progress.
        const shake::reference_frames ref = shake::sample_reference(clip.input, opt_.reference_frames);

        // The '=' is part of the comparison so that a name matches whole: "wide" finds "wide=DIR"
        // but not "wider=DIR". peers_crop() and add_floors() rely on this check having passed.
        if (!opt_.peers_crop_of.empty() &&
            std::none_of(opt_.methods.begin(), opt_.methods.end(), [&](const std::string &m) {
                return m.rfind(opt_.peers_crop_of + "=", 0) == 0;
            }))
            throw shake::metrics_error("--peers-crop-of " + opt_.peers_crop_of + ": no --method row of that name");
        // hardware_concurrency() may return 0 when the number is unknown, so at least one thread
        // is asked for.
        const unsigned threads = opt_.jobs ? opt_.jobs : std::max(1u, std::thread::hardware_concurrency());
        // Declared after clip and ref because the jobs hold references to them: on an exception
        // the pool is destroyed first, and its destructor waits for the jobs.
        job_pool pool(threads);
        // The input gets no reference, being what the reference was sampled from. Methods produced
        // by ffmpeg are passed over here and measured as their videos appear.
        for (const shake::peer_method &m : shake::peer_methods()) {
            if (m.source == shake::method_source::clip_input)
                measure(pool, m.name, clip.input, fps, nullptr);
            else if (m.source == shake::method_source::clip_library)
                measure(pool, m.name, clip.library, fps, &ref);
        }
        pool.add([&] { exact_figures(clip.dir); });
        pool.add([&] { warper_cost(clip.dir); });
        // Runs before the peers are set up, because it fills extra_, which peers_crop() searches.
        for (const std::string &m : opt_.methods)
            add_method(pool, m, fps, ref);

        std::map<std::string, peer_timing> timing;
        std::map<std::string, std::string> settings;
        if (!opt_.no_peers) {
            shake::peer_input in;
            in.frame_pattern = image_sequence_pattern(clip.input);
            in.fps = fps;
            in.width = first.cols;
            in.height = first.rows;
            in.crop_ratio = peers_crop(clip, frames, first.cols, first.rows);
            in.ffmpeg = ffmpeg;
            // The two baselines measure the CPU time of ffmpeg's work around the filters. Each
            // filter command below has one of them subtracted, chosen by whether it writes a
            // video.
            const double decode_s = run_ffmpeg(shake::decode_baseline(in), clip.work, ref.count).cpu_s;
            const double encode_s = run_ffmpeg(shake::encode_baseline(in), clip.work, ref.count).cpu_s;
            fs::remove(clip.work + "/baseline.mkv", ec);
            for (const shake::peer_plan &plan : shake::peer_plans(in)) {
                // A plan that shares another's first pass starts with that pass's time, so its
                // figure covers the full work although the pass ran once. first_pass_ is filled as
                // the plans run, so the plan being reused has to come earlier in the list.
                peer_timing t = plan.reuses.empty() ? peer_timing{} : first_pass_[plan.reuses];
                for (const shake::peer_command &c : plan.commands) {
                    const shake::run_usage u = run_ffmpeg(c, clip.work, ref.count);
                    // What the run costs beyond reading the PNGs (and writing the video).
                    const double filter_s = std::max(0.0, u.cpu_s - (c.encodes ? encode_s : decode_s));
                    // With 14 s of CPU time and a baseline of 5 s, 9 s are added. The difference
                    // is held at zero because a cheap filter can come out below the baseline
                    // through timing noise. Wall time has no baseline removed and is taken while
                    // measuring jobs may be using the processor too.
                    t.cpu_s += filter_s;
                    t.wall_s += u.wall_s;
                    // Stores the running total, not this command's time alone, so that a plan
                    // reusing it takes over all that led up to it.
                    if (!c.encodes)
                        first_pass_[plan.name] = {t.cpu_s, t.wall_s};
                }
                timing[plan.name] = t;
                settings[plan.name] = plan.settings;
                lookahead_[plan.name] = plan.lookahead_frames;
                // Queued only now because the video is complete once the plan's commands have
                // returned.
                measure(pool, plan.name, clip.work + "/" + plan.output, fps, &ref);
            }
        }
        // Waits by polling so that the progress display stays alive and a failed job is noticed
        // within about a tenth of a second. The jobs add no further jobs, so a pool found idle
        // here stays idle.
        while (!pool.idle()) {
            board_.show();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pool.rethrow();
        }
        pool.join();
        // Catches a failure stored after the last check inside the loop, or before the loop when
        // the pool was already idle.
        pool.rethrow();
        board_.close();

        // From here on the workers have ended, so the members they filled are read without the
        // mutex.
        std::vector<shake::method_row> rows = collect(frames, timing, settings);
        add_floors(rows, clip);
        report(rows, frames, first.cols, first.rows, clip);
        return 0;
    }

  private:
    // The crop the zoomed peers are given: the library's, or that of the
    // --method clip named by --peers-crop-of, so that a tuned set-up with
    // another crop is compared with the peers at its own.
    double peers_crop(const clip_paths &clip, const std::vector<shake::clip_frame> &frames, int width, int height)
    {
        if (opt_.peers_crop_of.empty())
            return library_crop(clip.dir, frames, width, height);
        for (const auto &[name, dir] : extra_)
            if (name == opt_.peers_crop_of)
                return library_crop(dir, shake::read_clip_frames(dir + "/frames.csv"), width, height);
        return library_crop(clip.dir, frames, width, height); // not reached: the name was checked first
    }

    // Another rendering of the same input with another set-up: its library
    // output is measured as one more method.
    void add_method(job_pool &pool, const std::string &method, double fps, const shake::reference_frames &ref)
    {
        // Splits at the first '=', so the path may contain more of them but the name cannot:
        // "a=/x=y" gives the name "a" and the path "/x=y". An empty name or an empty path is
        // refused.
        const size_t eq = method.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == method.size())
            throw shake::metrics_error("--method wants NAME=CLIP, got " + method);
        const std::string name = method.substr(0, eq);
        // Results are kept by name, so sharing a built-in name would mix two methods' figures in
        // one entry.
        for (const shake::peer_method &taken : shake::peer_methods())
            if (name == taken.name)
                throw shake::metrics_error("--method " + name + ": that name is taken by a built-in row");
        const clip_paths other = check_clip(fs::absolute(method.substr(eq + 1)).lexically_normal().string());
        extra_.push_back({name, other.dir});
        measure(pool, name, other.library, fps, &ref);
        // The name and paths are copied into the job, as the locals are gone by the time it may
        // run. A failure to read the frames escapes the job and ends the comparison, whereas a
        // failure of the exact figures below is only noted.
        pool.add([this, name, other] {
            double us = 0;
            const std::vector<shake::clip_frame> f = shake::read_clip_frames(other.frames_csv);
            for (const shake::clip_frame &c : f)
                us += c.library_us;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Microseconds summed over the clip become milliseconds per frame: 45000 us over
                // 300 frames gives 0.15 ms. A clip without frames gives 0 instead of a division by
                // zero.
                extra_us_[name] = f.empty() ? 0 : us / 1000.0 / static_cast<double>(f.size());
            }
            try {
                shake::exact_motion e = shake::exact_library_motion(other.dir);
                std::lock_guard<std::mutex> lock(mutex_);
                exact_[name] = std::move(e);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(mutex_);
                exact_problem_ = e.what();
            }
        });
    }

    // Queues the measuring of one picture directory or video and returns at once. The strings are
    // copied into the job but ref is only borrowed, so it must stay alive until the pool is
    // joined.
    void measure(job_pool &pool, const std::string &name, const std::string &path, double fps,
                 const shake::reference_frames *ref)
    {
        pool.add([this, name, path, fps, ref] {
            shake::clip_metrics m = shake::measure_clip(name, path, fps, ref, [&](int done, int total) {
                board_.update("measuring " + name, done, total);
            });
            board_.finish("measuring " + name);
            // Locked only to store the result; the long measurement runs without the mutex so that
            // jobs can work side by side.
            std::lock_guard<std::mutex> lock(mutex_);
            measured_[name] = std::move(m);
        });
    }

    void exact_figures(const std::string &dir)
    {
        try {
            // Both figures are computed before either is stored, so a failure in one leaves
            // neither in the map.
            shake::exact_motion in = shake::exact_input_motion(dir);
            shake::exact_motion lib = shake::exact_library_motion(dir);
            std::lock_guard<std::mutex> lock(mutex_);
            exact_["input"] = std::move(in);
            exact_["library"] = std::move(lib);
        } catch (const std::exception &e) {
            // The picture-based figures stand on their own; say why the exact ones are missing.
            std::lock_guard<std::mutex> lock(mutex_);
            exact_problem_ = e.what();
        }
    }

    // The warper model's cost beside the library's own: what the peers' CPU
    // figures include (warping whole pictures) and the library's does not.
    void warper_cost(const std::string &dir)
    {
        // On failure warper_ms_ keeps its negative value, which collect() reads as not measured.
        try {
            const double ms = shake::warper_model_ms_per_frame(dir, opt_.reference_frames);
            std::lock_guard<std::mutex> lock(mutex_);
            warper_ms_ = ms;
        } catch (const std::exception &e) {
            std::lock_guard<std::mutex> lock(mutex_);
            warper_problem_ = e.what();
        }
    }

    // Runs one command to its end on the calling thread, showing progress meanwhile, and returns
    // its CPU and wall time. A non-zero exit status becomes an exception that quotes the log's
    // last line.
    shake::run_usage run_ffmpeg(const shake::peer_command &c, const std::string &work, int frames)
    {
        const std::string log = work + "/ffmpeg.log";
        const std::string progress = work + "/ffmpeg.progress";
        {
            // The temporary stream is closed at the end of this statement, so the heading is in
            // the log before ffmpeg starts.
            std::ofstream(log, std::ios::app) << "# " << c.label << "\n";
        }
        std::error_code ec;
        // The same file name serves each command in turn; without the removal the previous
        // command's last frame number could be shown as this one's.
        fs::remove(progress, ec);
        const shake::run_usage u = shake::run_program(c.argv, work, log, [&] {
            board_.update("ffmpeg " + c.label, progress_frame(progress), frames);
            board_.show();
        });
        board_.finish("ffmpeg " + c.label);
        // Counts the baseline runs as well as the peers' own, for the total given at the end.
        ffmpeg_wall_s_ += u.wall_s;
        if (u.exit_status != 0) {
            std::string why = shake::last_line(log);
            // If the last line is still the heading written above, ffmpeg left nothing in the log
            // and there is no message to quote.
            if (why.rfind("# ", 0) == 0)
                why = "no message";
            throw shake::metrics_error("ffmpeg (" + c.label + ") failed with exit status " +
                                       std::to_string(u.exit_status) + ": " + why + " (log: " + log + ")");
        }
        return u;
    }

    // Joins the measured figures with the timings, settings and exact motion by method name. Must
    // run after the pool has been joined.
    std::vector<shake::method_row> collect(const std::vector<shake::clip_frame> &frames,
                                           const std::map<std::string, peer_timing> &timing,
                                           const std::map<std::string, std::string> &settings)
    {
        std::vector<shake::method_row> rows;
        double library_us = 0;
        for (const shake::clip_frame &f : frames)
            library_us += f.library_us;
        // The clip's rows, the --method rows, then the peers.
        std::vector<std::string> names;
        // Two passes over the built-in list, with the --method names between them, put the rows in
        // the order given above.
        for (const shake::peer_method &m : shake::peer_methods())
            if (m.source != shake::method_source::ffmpeg)
                names.push_back(m.name);
        for (const auto &[name, dir] : extra_)
            names.push_back(name);
        for (const shake::peer_method &m : shake::peer_methods())
            if (m.source == shake::method_source::ffmpeg)
                names.push_back(m.name);
        for (const std::string &name : names) {
            auto it = measured_.find(name);
            // Methods that were not measured get no row, as happens to the peers with --no-peers.
            if (it == measured_.end())
                continue;
            shake::method_row r;
            r.measured = it->second;
            auto e = exact_.find(name);
            if (e != exact_.end())
                r.exact = e->second;
            const double n = r.measured.frames;
            if (r.measured.name == "library") {
                r.cpu_ms_per_frame = library_us / 1000.0 / static_cast<double>(frames.size());
                if (warper_ms_ >= 0)
                    r.warper_model_ms_per_frame = warper_ms_;
                r.settings = "the clip's set-up (clip.json)";
            }
            for (const auto &[extra, dir] : extra_)
                if (extra == name) {
                    r.cpu_ms_per_frame = extra_us_[name];
                    r.library_with_other_setup = true;
                    r.settings = "the set-up of " + dir + "/clip.json";
                }
            auto t = timing.find(name);
            // Only peers that ffmpeg ran have a timing. 9 s of CPU time over 300 measured frames
            // gives 30 ms per frame. The at() calls find their entries because run() fills the
            // settings and lookahead together with the timing.
            if (t != timing.end()) {
                r.cpu_ms_per_frame = 1000.0 * t->second.cpu_s / n;
                r.wall_ms_per_frame = 1000.0 * t->second.wall_s / n;
                r.settings = settings.at(name);
                r.lookahead_frames = lookahead_.at(name);
            }
            rows.push_back(r);
        }
        return rows;
    }

    // The floor at the crop of every row whose window stays in the picture:
    // the library's and the --method clips' own crops, and the one the
    // zoomed peers were given. Without clip.json there is none (the exact
    // figures' warning says why).
    void add_floors(std::vector<shake::method_row> &rows, const clip_paths &clip) const
    {
        // Maps a row's name to the clip whose crop it was rendered at. A row with no entry, such
        // as the input, keeps its zero floor, which stands for none.
        std::map<std::string, std::string> dir_of = {{"library", clip.dir}};
        for (const auto &[name, dir] : extra_)
            dir_of[name] = dir;
        const std::string peers_dir = dir_of[opt_.peers_crop_of.empty() ? "library" : opt_.peers_crop_of];
        for (const shake::peer_method &m : shake::peer_methods())
            if (m.takes_reference_crop)
                dir_of[m.name] = peers_dir;
        // Rows sharing a clip directory share one computed floor, as the zoomed peers do with the
        // clip that gave them their crop.
        std::map<std::string, shake::clip_floor> floor_of_dir;
        for (shake::method_row &r : rows) {
            const auto dir = dir_of.find(r.measured.name);
            if (dir == dir_of.end())
                continue;
            if (floor_of_dir.count(dir->second) == 0) {
                try {
                    // The right-hand side is evaluated before the map entry is made, so a failure
                    // leaves no empty entry behind. The next row of the same directory tries again
                    // and is skipped in the same way.
                    floor_of_dir[dir->second] = shake::clip_motion_floor(dir->second);
                } catch (const std::exception &) {
                    continue;
                }
            }
            const shake::clip_floor &f = floor_of_dir[dir->second];
            r.floor_crop = f.crop;
            r.floor_px = f.floor.floor_px;
            r.true_reach_px = f.floor.true_reach_px;
        }
    }

    void report(const std::vector<shake::method_row> &rows, const std::vector<shake::clip_frame> &frames,
                int width, int height, const clip_paths &clip)
    {
        shake::library_context lib;
        lib.travel = shake::library_window_travel(frames, width, height);
        lib.frames = static_cast<int>(frames.size());
        lib.frames_at_margin = shake::frames_at_margin(frames, width, height);
        // A state seen for the first time starts at 0 before being counted, and the map leaves the
        // states sorted by name.
        std::map<std::string, int> states;
        for (const shake::clip_frame &f : frames)
            ++states[f.state];
        lib.states.assign(states.begin(), states.end());

        if (!exact_problem_.empty())
            std::fprintf(stderr, "%s: warning: no exact figures: %s\n", program_, exact_problem_.c_str());
        if (!warper_problem_.empty())
            std::fprintf(stderr, "%s: warning: no warper model cost: %s\n", program_, warper_problem_.c_str());
        shake::print_table(std::cout, rows, shake::comparison_notes(rows, lib));
        // Brings the table out before the closing message, which goes to stderr by another route.
        std::cout.flush();

        const std::string csv = opt_.csv.empty() ? clip.work + "/comparison.csv" : opt_.csv;
        std::ofstream out(csv);
        shake::write_csv(out, rows);
        for (const shake::method_row &r : rows) {
            std::ofstream m(clip.work + "/motion_" + r.measured.name + ".csv");
            shake::write_motion_csv(m, r);
        }
        // Closed before the test because buffered data may be written only now, and a full disk
        // would otherwise go unnoticed.
        out.close();
        if (!out)
            throw shake::metrics_error("cannot write " + csv);
        const double total_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Without the peers there is no ffmpeg time to tell apart.
        if (opt_.no_peers)
            std::fprintf(stderr, "%s: comparison written to %s; per-pair motion in %s (%.0f s)\n", program_,
                         csv.c_str(), clip.work.c_str(), total_s);
        else
            std::fprintf(stderr,
                         "%s: comparison written to %s; peer videos and per-pair motion in %s (%.0f s, of which "
                         "ffmpeg %.0f s)\n",
                         program_, csv.c_str(), clip.work.c_str(), total_s, ffmpeg_wall_s_);
    }

    const compare_options &opt_;
    shake::progress_board &board_;
    const char *program_;
    // Guards what the jobs write: measured_, exact_, exact_problem_, warper_ms_, warper_problem_
    // and extra_us_. The other members that change, such as extra_, first_pass_ and lookahead_,
    // are used by the main thread alone and must not be touched from a job.
    std::mutex mutex_;
    std::map<std::string, shake::clip_metrics> measured_;
    std::map<std::string, shake::exact_motion> exact_;
    // Holds one message at a time: a later failure replaces an earlier one, and empty means there
    // was none.
    std::string exact_problem_;
    double warper_ms_ = -1;
    std::string warper_problem_;
    std::vector<std::pair<std::string, std::string>> extra_; // --method name, clip directory
    std::map<std::string, double> extra_us_;
    std::map<std::string, peer_timing> first_pass_;
    std::map<std::string, int> lookahead_;
    double ffmpeg_wall_s_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

// Returns normally only when the comparison was completed and its CSV written; failures reach the
// caller as exceptions.
void run_comparison(const compare_options &options, progress_board &board, const char *program)
{
    comparison_run(options, board, program).run();
}

} // namespace shake
