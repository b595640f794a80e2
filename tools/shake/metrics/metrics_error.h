// The one error type of the shake lab's measuring tools. Its message is a
// single line that a tool prints after "<tool>: error: ".
#pragma once

#include <stdexcept>
#include <string>

namespace shake {

struct metrics_error : std::runtime_error {
    explicit metrics_error(const std::string &message) : std::runtime_error(message) {}
};

} // namespace shake
