/*
 * Turns a clip's numbered pictures into an MP4 by running ffmpeg as a child process.
 * encode_clip_input builds the argument vector with encoder_arguments, has run_logged start the
 * program and wait for it, and judges the result by the exit status alone. The log the child
 * leaves is read back through last_line_of only to word an error. No shell takes part, so a path
 * with spaces stays one argument.
 */
#include "clip_video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "output_file.h"
#include "tool_error.h"

extern char **environ;

namespace shake {

namespace fs = std::filesystem;

std::vector<std::string> encoder_arguments(const std::string &path, const video_encoding *encoding)
{
    if (encoding != nullptr) {
        char rate[32], buffer[32];
        std::snprintf(rate, sizeof rate, "%.3fM", encoding->bitrate_mbps);
        // The buffer holds two seconds at the ceiling: 8 Mbit/s gives a rate of "8.000M" and a
        // buffer of "16.000M".
        std::snprintf(buffer, sizeof buffer, "%.3fM", 2.0 * encoding->bitrate_mbps);
        std::vector<std::string> a = {"-c:v", encoding->codec == "h265" ? "libx265" : "libx264",
                                      "-preset", "medium", "-b:v", rate, "-maxrate", rate, "-bufsize", buffer,
                                      "-pix_fmt", "yuv420p"};
        // x265 logs through its own channel, which ffmpeg's -loglevel does not quiet. The hvc1 tag
        // is the one Apple players expect for H.265 in MP4.
        if (encoding->codec == "h265")
            a.insert(a.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
        return a;
    }
    std::string ext = fs::path(path).extension().string();
    if (ext == ".mkv" || ext == ".avi")
        return {"-c:v", "ffv1", "-level", "3"};
    return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"};
}

std::string last_line_of(const std::string &path)
{
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

namespace {

// Runs argv (looked up on PATH) with standard output and error into log;
// its exit status, 127 when it could not be started.
int run_logged(std::vector<std::string> argv, const std::string &log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order added, so descriptor 1 is already the log here. Sharing one
    // open file keeps the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return 127;
    int status = 0;
    // A signal can interrupt the wait; without the retry, status would be read before the child
    // has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status; 128 makes the caller see a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

std::string encode_clip_input(const std::string &dir, int frames, double fps, const video_encoding &encoding)
{
    const std::string name = "input.mp4";
    const std::string path = dir + "/" + name;
    const std::string temporary = temporary_name(path);
    const std::string log = path + ".ffmpeg.log";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6f", fps);
    // -framerate must stand before -i to apply to the pictures read. -frames:v stops after the
    // given count, even if higher-numbered pictures lie in the folder.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-framerate", rate,
                                     "-start_number", "0", "-i", dir + "/input/frame_%05d.png",
                                     "-frames:v", std::to_string(frames)};
    for (std::string &a : encoder_arguments(path, &encoding))
        argv.push_back(std::move(a));
    // The temporary name keeps the extension: ffmpeg picks the container by it.
    argv.insert(argv.end(), {"-f", "mp4", temporary});
    int status = run_logged(argv, log);
    if (status != 0) {
        std::remove(temporary.c_str());
        throw tool_error("ffmpeg could not write " + quote_for_message(path) +
                         (status == 127 ? ": ffmpeg not found on PATH" : ": " + last_line_of(log)));
    }
    commit_output(temporary, path);
    // With an error code, remove does not throw, so a log that cannot be deleted does not fail a
    // finished encode.
    std::error_code ec;
    fs::remove(log, ec);
    return name;
}

} // namespace shake
