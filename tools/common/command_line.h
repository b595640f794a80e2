// The tools' command-line parsing: --help, and a bad command line as one
// line "PROGRAM: error: ... (see --help)" with exit status 2.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// -1 when the tool goes on; otherwise the status it exits with.
inline int parse_command_line(CLI::App &app, int argc, char **argv, const char *program)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::RequiredError &e) {
        // CLI11 checks for missing arguments before it looks at the ones it
        // did not take: "tool --bogus" would say the trace is required. The
        // stray argument (a misspelt option, most likely) is the mistake.
        const std::vector<std::string> stray = app.remaining();
        if (!stray.empty())
            std::fprintf(stderr, "%s: error: The following argument was not expected: %s (see --help)\n",
                         program, stray.front().c_str());
        else
            std::fprintf(stderr, "%s: error: %s (see --help)\n", program, e.what());
        return 2;
    } catch (const CLI::ParseError &e) {
        // CLI11's own report spans two lines; one line keeps errors uniform.
        std::fprintf(stderr, "%s: error: %s (see --help)\n", program, e.what());
        return 2;
    }
    return -1;
}

// A check of an option's text by the parser that reads it: the parser's
// own message (it throws) is the command line's error.
inline CLI::Validator parsed_by(std::function<void(const std::string &)> parse, const std::string &form)
{
    return CLI::Validator(
        [parse](std::string &text) {
            try {
                parse(text);
            } catch (const std::exception &e) {
                return std::string(e.what());
            }
            return std::string();
        },
        form);
}
