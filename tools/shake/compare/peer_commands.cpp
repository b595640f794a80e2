#include "peer_commands.h"

#include <cmath>
#include <cstdio>

namespace shake {

namespace {

std::string fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The common head of every run: quiet, machine-readable progress in
// ffmpeg.progress (read while it runs), the PNG sequence at the clip's rate.
std::vector<std::string> head(const peer_input &in)
{
    return {in.ffmpeg,   "-nostdin",        "-hide_banner", "-loglevel",      "error",         "-y",
            "-progress", "ffmpeg.progress", "-framerate",   fixed(in.fps, 6), "-start_number", "0",
            "-i",        in.frame_pattern};
}

// Every chain starts by converting to 8-bit 4:2:0, the form a camera's
// video has and the one vidstab needs (it rejects packed RGB).
const std::string planar = "format=yuv420p";

std::string chain(const std::string &filters)
{
    return filters.empty() ? planar : planar + "," + filters;
}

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

int even(double v)
{
    return 2 * static_cast<int>(std::lround(v / 2));
}

} // namespace

// vidstabtransform samples the picture at (1 - zoom / 100) of its size about
// the centre, so a zoom of z percent shows 1 - z / 100 of it.
double vidstab_zoom_percent(double crop_ratio)
{
    return (1.0 - crop_ratio) * 100.0;
}

peer_command decode_baseline(const peer_input &in)
{
    return decode_to_null(in, "decoding alone", "");
}

peer_command encode_baseline(const peer_input &in)
{
    return encode_to(in, "decoding and encoding alone", "", "baseline.mkv");
}

std::vector<peer_plan> peer_plans(const peer_input &in)
{
    const std::string detect = "vidstabdetect=shakiness=10:accuracy=15:result=vidstab.trf";
    const std::string sharpen = "unsharp=5:5:0.8:3:3:0.4";
    const std::string transform = "vidstabtransform=input=vidstab.trf:smoothing=10:optzoom=1," + sharpen;
    const std::string transform_zoom = "vidstabtransform=input=vidstab.trf:smoothing=10:optzoom=0:zoom=" +
                                       fixed(vidstab_zoom_percent(in.crop_ratio), 3) + "," + sharpen;
    const std::string deshake = "deshake";
    const std::string deshake_zoom = "deshake,crop=" + std::to_string(even(in.width * in.crop_ratio)) + ":" +
                                     std::to_string(even(in.height * in.crop_ratio)) +
                                     ",scale=" + std::to_string(in.width) + ":" + std::to_string(in.height) +
                                     ":flags=bicubic";

    // smoothing=10: each frame's correction is the low-pass over 10 frames
    // before and 10 after it, read from pass 1's file of the whole clip.
    const int vidstab_lookahead = 10;
    std::vector<peer_plan> plans;
    plans.push_back({"vidstab",
                     "vidstab.mkv",
                     detect + " ; " + transform,
                     {decode_to_null(in, "vidstab pass 1", detect),
                      encode_to(in, "vidstab pass 2", transform, "vidstab.mkv")},
                     "",
                     vidstab_lookahead});
    // Same detection, so its pass 1 is not repeated.
    plans.push_back({"vidstab_zoom",
                     "vidstab_zoom.mkv",
                     detect + " ; " + transform_zoom,
                     {encode_to(in, "vidstab_zoom pass 2", transform_zoom, "vidstab_zoom.mkv")},
                     "vidstab",
                     vidstab_lookahead});
    plans.push_back(
        {"deshake", "deshake.mkv", deshake, {encode_to(in, "deshake", deshake, "deshake.mkv")}, "", 0});
    plans.push_back({"deshake_zoom",
                     "deshake_zoom.mkv",
                     deshake_zoom,
                     {encode_to(in, "deshake_zoom", deshake_zoom, "deshake_zoom.mkv")},
                     "",
                     0});
    return plans;
}

} // namespace shake
