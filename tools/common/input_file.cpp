/*
 * Opens and reads the user's input files in binary mode, turning failures to open into a
 * tool_error that names the path.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tool_error.h"

std::ifstream open_input_file(const std::string &path, const std::string &what)
{
    std::error_code ec;
    // Checked first because opening a folder for reading can succeed on Linux; a missing path
    // falls through to the open below.
    if (std::filesystem::is_directory(path, ec))
        throw tool_error("cannot read " + what + " " + quote_for_message(path) + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw tool_error("cannot open " + what + " " + quote_for_message(path) + ": " + std::strerror(errno));
    return in;
}

std::string read_input_file(const std::string &path, const std::string &what)
{
    std::ifstream in = open_input_file(path, what);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
