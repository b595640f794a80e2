// The one error type of the replay tool. Its message is a single line that
// main() prints after "eis-replay: error: ".
#pragma once

#include <stdexcept>
#include <string>

struct replay_error : std::runtime_error {
    explicit replay_error(const std::string &message) : std::runtime_error(message) {}
};

// Text quoted for a one-line message: control characters become '?', and a
// long text is cut so that the message stays readable.
std::string quote_for_message(const std::string &text);
