// Running an external program (ffmpeg) with a fixed argument vector - no
// shell, so no path is ever parsed as a command - and measuring its wall and
// CPU time.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shake {

// The executable that execvp would run for name, searched on PATH; empty
// when there is none.
std::string find_on_path(const std::string &name);

struct run_usage {
    int exit_status = -1; // exit code; 128 + signal number when killed
    double wall_s = 0;
    double cpu_s = 0; // user + system time of the program and its threads
};

// Runs argv[0] (searched on PATH) with argv, in directory dir, standard input
// from /dev/null and standard output and error appended to log_path. While it
// runs, poll is called about ten times a second. Throws metrics_error when the
// program cannot be started at all.
run_usage run_program(const std::vector<std::string> &argv, const std::string &dir,
                      const std::string &log_path, const std::function<void()> &poll = {});

// Last non-empty line of a text file, for quoting a failed program's reason.
std::string last_line(const std::string &path);

} // namespace shake
