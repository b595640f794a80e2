// The tools' command-line parsing: --help, and a bad command line as one
// line "PROGRAM: error: ... (see --help)" with exit status 2.
#pragma once

#include <cstdio>

#include <CLI/CLI.hpp>

// -1 when the tool goes on; otherwise the status it exits with.
inline int parse_command_line(CLI::App &app, int argc, char **argv, const char *program)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // CLI11's own report spans two lines; one line keeps errors uniform.
        std::fprintf(stderr, "%s: error: %s (see --help)\n", program, e.what());
        return 2;
    }
    return -1;
}
