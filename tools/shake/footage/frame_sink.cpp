/*
 * Writes frames either as numbered PNG files or down a pipe to an ffmpeg child process, the path
 * deciding which. From then on a null pipe_ marks folder mode, and also a video already finished.
 * For a video the order is constructor, write() per frame, then finish(), which closes the pipe,
 * waits for the child and renames the temporary file; destruction without finish() discards the
 * video.
 */
#include "frame_sink.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "clip_render.h"
#include "clip_video.h"
#include "output_file.h"
#include "tool_error.h"

namespace shake {

namespace fs = std::filesystem;

namespace {

// Needs a non-empty path because of back(), so both callers test for that first. "out/clip" is a
// folder and "out/clip.mkv" a video, unless a directory of that name exists. The error_code form
// makes a failed lookup count as no directory instead of throwing.
bool names_folder(const std::string &path)
{
    std::error_code ec;
    return path.back() == '/' || fs::is_directory(path, ec) || fs::path(path).extension().empty();
}

} // namespace

void prepare_frame_sink(const std::string &path, const std::string &what)
{
    if (path.empty())
        throw tool_error(what + " names no file");
    if (names_folder(path))
        make_output_folder(path, what);
    else
        prepare_output_file(path, what);
}

frame_sink::frame_sink(const std::string &path, cv::Size size, int type, double fps)
    : path_(path), size_(size), type_(type)
{
    if (path.empty())
        throw tool_error("no output path");
    if (names_folder(path)) {
        make_output_folder(path, "the frames' folder");
        return;
    }
    char rate[32], dims[32];
    std::snprintf(rate, sizeof rate, "%.6f", fps);
    std::snprintf(dims, sizeof dims, "%dx%d", size.width, size.height);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", CV_MAT_CN(type) == 1 ? "gray" : "bgr24", "-s", dims, "-r",
                                     rate, "-i", "pipe:0"};
    for (std::string &a : encoder_arguments(path, nullptr))
        argv.push_back(std::move(a));
    // ffmpeg writes under a temporary name, renamed when it has finished:
    // an interrupted or failed run leaves no video under the final name.
    temporary_ = temporary_name(path);
    // The output name goes last, since ffmpeg applies options to the file that follows them.
    argv.push_back(temporary_);
    log_path_ = path + ".ffmpeg.log";

    int fds[2];
    // Close-on-exec keeps the pipe's write end out of the running ffmpeg; if it held a copy, it
    // would never see the end of its input. The copies dup2 makes below don't inherit the flag and
    // survive the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw tool_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        close(fds[0]);
        close(fds[1]);
        throw tool_error("cannot write " + quote_for_message(log_path_) + ": " + std::strerror(errno));
    }
    // Built before the fork, as allocating in the child isn't async-signal-safe. The pointers
    // refer into argv's strings, so argv must not change from here on.
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(fds[0], 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execvp("ffmpeg", args.data());
        // Status 127 is what finish() reports as ffmpeg not found. _exit skips the parent's exit
        // handlers and stdio buffers, which the child has copies of.
        _exit(127);
    }
    // With the parent's read end closed, writing to an ffmpeg that has exited fails instead of
    // blocking on a full pipe.
    close(fds[0]);
    close(log);
    if (pid_ < 0) {
        close(fds[1]);
        throw tool_error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    }
    pipe_ = fdopen(fds[1], "wb");
}

// Acts when finish() was not reached: closing the pipe lets ffmpeg end, waitpid reaps it, and only
// then is the temporary file removed. The log stays.
frame_sink::~frame_sink()
{
    if (pipe_ != nullptr) {
        std::fclose(pipe_);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::remove(temporary_.c_str());
    }
}

void frame_sink::write(const cv::Mat &frame)
{
    if (frame.size() != size_ || frame.type() != type_)
        throw tool_error("a frame of another size or type than the first");
    if (pipe_ == nullptr) {
        write_png(path_ + "/" + frame_name(written_), frame);
    } else {
        // Raw video has no row padding, so a frame with gaps between its rows is copied into one
        // block. A 1920x1080 three-channel 8-bit frame is 1920 * 1080 * 3 = 6220800 bytes.
        cv::Mat packed = frame.isContinuous() ? frame : frame.clone();
        size_t bytes = packed.total() * packed.elemSize();
        if (std::fwrite(packed.data, 1, bytes, pipe_) != bytes)
            throw tool_error("ffmpeg stopped reading the frames for " + quote_for_message(path_) + ": " +
                               last_line_of(log_path_));
    }
    ++written_;
}

void frame_sink::finish()
{
    if (pipe_ == nullptr)
        return;
    std::fclose(pipe_);
    // Cleared before anything below can throw, so the destructor doesn't close the pipe or wait a
    // second time.
    pipe_ = nullptr;
    int status = 0;
    waitpid(pid_, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(temporary_.c_str());
        throw tool_error("ffmpeg could not write " + quote_for_message(path_) +
                         (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? ": ffmpeg not found on PATH"
                                                                           : ": " + last_line_of(log_path_)));
    }
    commit_output(temporary_, path_);
    std::error_code ec;
    fs::remove(log_path_, ec);
}

} // namespace shake
