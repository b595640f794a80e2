// The kernel's view of one thread of this process, found by its name: whether
// it runs or sleeps, and how often it was put on a processor. Tests use it to
// see that a waiting thread really sleeps and wakes for nothing.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

struct task_view {
    std::string dir;

    static task_view find(const std::string &name)
    {
        DIR *d = opendir("/proc/self/task");
        task_view found;
        while (d != nullptr && found.dir.empty()) {
            dirent *e = readdir(d);
            if (e == nullptr)
                break;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(task + "/comm");
            std::string c;
            if (std::getline(comm, c) && c == name)
                found.dir = task;
        }
        if (d != nullptr)
            closedir(d);
        return found;
    }
    // R while on or waiting for a processor, S while asleep.
    char state() const
    {
        std::ifstream in(dir + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close_paren = line.rfind(')');
        return close_paren == std::string::npos || close_paren + 2 >= line.size() ? '?'
                                                                                  : line[close_paren + 2];
    }
    // Times the thread was put on a processor, or -1 where the kernel does
    // not count them.
    long long runs() const { return schedstat(2); }
    // Nanoseconds on a processor, or -1.
    long long cpu_ns() const { return schedstat(0); }

  private:
    long long schedstat(int field) const
    {
        std::ifstream in(dir + "/schedstat");
        long long values[3] = {-1, -1, -1};
        in >> values[0] >> values[1] >> values[2];
        return in ? values[field] : -1;
    }
};
