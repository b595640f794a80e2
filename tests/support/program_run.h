// Runs a command-line tool as a user would and captures what it prints:
// the command-line tests of the tools share it.
#pragma once

#include <string>
#include <vector>

struct program_result {
    int exit_code = -1; // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};

// Runs words[0] (a path, not looked up) with the other words as its
// arguments. Standard output and error go through the files scratch + ".out"
// and scratch + ".err", removed afterwards. env, when given, is the whole
// environment ("NAME=value" each); otherwise the test's own is passed on.
program_result run_program(const std::vector<std::string> &words, const std::string &scratch,
                           const std::vector<std::string> *env = nullptr);

// The last line of a tool's output, without its line end: where the tools
// put their one error line.
std::string last_line(const std::string &text);

// Expects what a tool does with bad input: exit status 1 and a single
// error line, the last, "PROGRAM: error: ..." holding message.
void expect_one_error_line(const program_result &r, const std::string &program, const std::string &message);

// A file's bytes; empty when it cannot be read.
std::string read_text_file(const std::string &path);

// A scratch file of the running test: the test's temporary directory, the
// tag of the test program, the process id and name.
std::string scratch_path(const std::string &tag, const std::string &name);
// Writes text to scratch_path(tag, name) and returns that path.
std::string write_scratch(const std::string &tag, const std::string &name, const std::string &text);

// Runs command (emulator words, then the tool) with args, its output
// captured in scratch files of tag; a tool that cannot start fails the test.
program_result run_tool(const std::vector<std::string> &command, const std::vector<std::string> &args,
                        const std::string &tag);
