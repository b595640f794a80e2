/*
 * Runs a program as a child process and hands back its exit code, standard output and standard
 * error. run_program sends both streams to scratch files, waits for the child, then reads and
 * deletes them. run_tool builds on it and turns a failed start into a test failure; other helpers
 * name scratch files and check error text.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

extern char **environ;

namespace {

// The pointers aim into the strings of words, so that vector must outlive them unchanged. The
// closing null marks the end of the list for posix_spawn.
std::vector<char *> pointers_to(std::vector<std::string> &words)
{
    std::vector<char *> p;
    for (std::string &w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

std::string last_line(const std::string &text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

void expect_one_error_line(const program_result &r, const std::string &program, const std::string &message)
{
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string line = last_line(r.err);
    EXPECT_EQ(line.rfind(program + ": error: ", 0), 0u) << r.err;
    EXPECT_NE(line.find(message), std::string::npos) << line;
    // Given the prefix checked above, equal first and last positions mean the word occurs once in
    // all of stderr, so message must not contain it.
    EXPECT_EQ(r.err.find("error"), r.err.rfind("error")) << r.err;
}

std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

program_result run_program(const std::vector<std::string> &words, const std::string &scratch,
                           const std::vector<std::string> *env)
{
    program_result r;
    if (words.empty())
        return r;
    const std::string out_path = scratch + ".out", err_path = scratch + ".err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // With files instead of pipes, a child with much output cannot block on a full pipe while
    // waitpid waits for it.
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_words = words;
    std::vector<char *> argv = pointers_to(argv_words);
    std::vector<std::string> env_words = env ? *env : std::vector<std::string>{};
    std::vector<char *> envp = pointers_to(env_words);
    pid_t pid = 0;
    // argv[0] is taken as a path, without a PATH search. A null env passes on this process's
    // environment, whereas an empty vector gives the child an empty one.
    const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by signal 9 reports 128 + 9 = 137, as a shell would.
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = read_text_file(out_path);
    r.err = read_text_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

std::string scratch_path(const std::string &tag, const std::string &name)
{
    return testing::TempDir() + tag + "_" + std::to_string(getpid()) + "_" + name;
}

std::string write_scratch(const std::string &tag, const std::string &name, const std::string &text)
{
    const std::string path = scratch_path(tag, name);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

program_result run_tool(const std::vector<std::string> &command, const std::vector<std::string> &args,
                        const std::string &tag)
{
    std::vector<std::string> words = command;
    words.insert(words.end(), args.begin(), args.end());
    program_result r = run_program(words, scratch_path(tag, "run"));
    if (r.exit_code < 0)
        ADD_FAILURE() << "cannot start " << (words.empty() ? std::string("(nothing)") : words.front());
    return r;
}
