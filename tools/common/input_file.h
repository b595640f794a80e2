// How every tool opens a file the user gave: a folder, or a file that cannot
// be opened, is one line naming the path ("cannot open trace "x.csv": No
// such file or directory").
#pragma once

#include <fstream>
#include <string>

// what names the input in the message ("trace", "set-up").
std::ifstream open_input_file(const std::string &path, const std::string &what);
// The whole file's bytes.
std::string read_input_file(const std::string &path, const std::string &what);
