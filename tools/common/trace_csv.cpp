/*
 * Parses CSV text into four parallel vectors, where one index is one sample. The first bad line
 * ends the reading with an exception, so a returned trace has only finite values, strictly
 * increasing times and at least two samples. The file variant opens the path and passes it on as
 * the name used in messages.
 */
#include "trace_csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "input_file.h"
#include "tool_error.h"

namespace {

const char *const expected_header = "time_s,gx,gy,gz";

void strip_line_end(std::string &line)
{
    // Files written on other systems end their lines with CR LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

bool is_blank(const std::string &line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// std::from_chars: locale-independent, and it must consume the whole field,
// so "1.5x" or an empty field is an error rather than a silent 1.5 or 0.
bool parse_field(const char *begin, const char *end, double &value)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    // from_chars takes a minus sign but no plus, so "+1.5" is parsed from the 1 onwards.
    if (begin < end && *begin == '+')
        ++begin;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // from_chars also accepts "inf" and "nan", which isfinite turns away.
    return ec == std::errc() && stop == end && begin != end && std::isfinite(value);
}

[[noreturn]] void bad_line(const std::string &name, size_t number, const std::string &reason,
                           const std::string &line)
{
    throw tool_error(name + ":" + std::to_string(number) + ": " + reason + ": " + quote_for_message(line));
}

} // namespace

gyro_trace read_trace(std::istream &in, const std::string &name)
{
    std::string line;
    size_t number = 1;
    if (!std::getline(in, line))
        throw tool_error(name + ": empty file, expected the header line \"" + expected_header + "\"");
    strip_line_end(line);
    if (line != expected_header)
        bad_line(name, number, std::string("expected the header \"") + expected_header + "\"", line);

    gyro_trace trace;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so that messages give the line's real position
        // in the file.
        ++number;
        strip_line_end(line);
        if (is_blank(line))
            continue;
        double v[4];
        const char *p = line.c_str();
        const char *end = p + line.size();
        int fields = 0;
        for (; fields < 4; ++fields) {
            const char *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<size_t>(end - p)));
            const char *field_end = comma != nullptr ? comma : end;
            // The first three fields must end in a comma and the fourth must not: "1,2,3" fails at
            // fields = 2, "1,2,3,4,5" at fields = 3.
            if (fields < 3 && comma == nullptr)
                bad_line(name, number, "expected 4 fields time_s,gx,gy,gz", line);
            if (fields == 3 && comma != nullptr)
                bad_line(name, number, "expected 4 fields time_s,gx,gy,gz", line);
            if (!parse_field(p, field_end, v[fields]))
                bad_line(name, number, "field " + std::to_string(fields + 1) + " is not a finite number",
                         line);
            p = field_end + 1;
        }
        // A repeated time is refused as well, since interpolating between two equal times would
        // divide by zero.
        if (!trace.time_s.empty() && !(v[0] > trace.time_s.back()))
            bad_line(name, number, "time_s does not increase", line);
        trace.time_s.push_back(v[0]);
        trace.gx.push_back(v[1]);
        trace.gy.push_back(v[2]);
        trace.gz.push_back(v[3]);
    }
    // getline ends the loop at end of file and on a read failure alike; bad() tells them apart, so
    // a partly read trace is not returned.
    if (in.bad())
        throw tool_error(name + ": read error");
    if (trace.time_s.size() < 2)
        throw tool_error(name + ": fewer than two samples");
    return trace;
}

gyro_trace read_trace_file(const std::string &path)
{
    std::ifstream in = open_input_file(path, "trace");
    return read_trace(in, path);
}
