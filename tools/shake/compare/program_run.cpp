/*
 * Starts a program as a child process, polls until it ends and returns its exit status, wall time
 * and CPU time. Lookup, log file and argument array are prepared before the fork, so failures
 * there throw in the caller, while a failed redirect, chdir or exec in the child shows up as exit
 * status 127. The log's last line can then be read to explain a failed run.
 */
#include "program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "metrics_error.h"

namespace shake {

std::string find_on_path(const std::string &name)
{
    // A name with a slash is taken as a path and skips the PATH search.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory, so "/a::/b" also tries "./name" between
        // the two.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        // Directories can carry the execute bit too, hence the regular file test.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

run_usage run_program(const std::vector<std::string> &argv, const std::string &dir,
                      const std::string &log_path, const std::function<void()> &poll)
{
    const std::string program = find_on_path(argv.at(0));
    if (program.empty())
        throw metrics_error(argv[0] + " not found on PATH");
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        throw metrics_error("cannot write " + log_path + ": " + std::strerror(errno));
    // These pointers borrow argv's strings; building the array here keeps allocation out of the
    // child.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(log);
        throw metrics_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null_in = open("/dev/null", O_RDONLY);
        // The dup2 copies lack close-on-exec, so they stay open in the program while the log
        // descriptor itself closes.
        if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    close(log);

    run_usage usage;
    int status = 0;
    struct rusage ru {};
    for (;;) {
        // wait4 returns 0 while the child still runs; the loop then polls and sleeps.
        const pid_t done = wait4(pid, &status, WNOHANG, &ru);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            throw metrics_error(std::string("waiting for ") + argv[0] + " failed: " + std::strerror(errno));
        if (poll)
            poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    usage.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    // A program killed by signal 9 gives 128 + 9 = 137.
    usage.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return usage;
}

std::string last_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    while (!last.empty() && (last.back() == '\r' || last.back() == ' '))
        last.pop_back();
    return last;
}

} // namespace shake
