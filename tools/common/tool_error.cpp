/*
 * Quotes text for error messages, cutting it after 80 bytes and marking the cut with dots behind
 * the closing quote.
 */
#include "tool_error.h"

std::string quote_for_message(const std::string &text)
{
    constexpr size_t longest = 80;
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < longest; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    out += text.size() > longest ? "\"..." : "\"";
    return out;
}
