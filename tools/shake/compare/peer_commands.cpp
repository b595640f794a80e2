#include "peer_commands.h"

#include <cmath>
#include <cstdio>

namespace shake {

std::string ffmpeg_number(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

namespace {

// The common head of every run: quiet, machine-readable progress in
// ffmpeg.progress (read while it runs), the PNG sequence at the clip's rate.
std::vector<std::string> head(const peer_input &in)
{
    return {in.ffmpeg,   "-nostdin",        "-hide_banner", "-loglevel",      "error",         "-y",
            "-progress", "ffmpeg.progress", "-framerate",   ffmpeg_number(in.fps, 6), "-start_number", "0",
            "-i",        in.frame_pattern};
}

// Every chain starts by converting to 8-bit 4:2:0, the form a camera's
// video has and the one vidstab needs (it rejects packed RGB).
const std::string planar = "format=yuv420p";

std::string chain(const std::string &filters)
{
    return filters.empty() ? planar : planar + "," + filters;
}

} // namespace

peer_command decode_to_null(const peer_input &in, const std::string &label, const std::string &filters)
{
    peer_command c{label, head(in), false};
    c.argv.insert(c.argv.end(), {"-vf", chain(filters)});
    c.argv.insert(c.argv.end(), {"-f", "null", "-"});
    return c;
}

peer_command encode_to(const peer_input &in, const std::string &label, const std::string &filters,
                       const std::string &output)
{
    peer_command c{label, head(in), true};
    c.argv.insert(c.argv.end(), {"-vf", chain(filters)});
    c.argv.insert(c.argv.end(), {"-c:v", "ffv1", "-level", "3", output});
    return c;
}

int even_size(double v)
{
    return 2 * static_cast<int>(std::lround(v / 2));
}

peer_command decode_baseline(const peer_input &in)
{
    return decode_to_null(in, "decoding alone", "");
}

peer_command encode_baseline(const peer_input &in)
{
    return encode_to(in, "decoding and encoding alone", "", "baseline.mkv");
}

} // namespace shake
