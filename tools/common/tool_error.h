// The one error type of the replay tool. Its message is a single line that
// main() prints after "eis-replay: error: ".
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

struct tool_error : std::runtime_error {
    explicit tool_error(const std::string &message) : std::runtime_error(message) {}
};

// Text quoted for a one-line message: control characters become '?', and a
// long text is cut so that the message stays readable.
std::string quote_for_message(const std::string &text);

// A tool's main(): its command line, and any error that escapes it (a
// tool_error's one-line message, or out of memory, say) as one line
// "PROGRAM: error: ..." on standard error with exit status 1.
inline int run_tool(const char *program, int (*command_line)(int, char **), int argc, char **argv)
{
    try {
        return command_line(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: error: %s\n", program, e.what());
    }
    return 1;
}
