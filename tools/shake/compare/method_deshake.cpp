// ffmpeg's deshake:
//
//   deshake       deshake with its defaults (rx=ry=16, blocksize=8,
//                 contrast=125, exhaustive search, edge=mirror): the
//                 documentation names hand-held shake as its purpose and
//                 recommends nothing else;
//   deshake_zoom  the same, then a centred crop to the reference crop and a
//                 scale back to the input size (deshake itself does not zoom).
#include "peer_method.h"

namespace shake {

namespace {

peer_plan deshake_plan(const peer_input &in)
{
    const std::string chain = "deshake";
    return {"deshake", "deshake.mkv", chain, {encode_to(in, "deshake", chain, "deshake.mkv")}, "", 0};
}

peer_plan deshake_zoom_plan(const peer_input &in)
{
    const std::string chain = "deshake,crop=" + std::to_string(even_size(in.width * in.crop_ratio)) + ":" +
                              std::to_string(even_size(in.height * in.crop_ratio)) +
                              ",scale=" + std::to_string(in.width) + ":" + std::to_string(in.height) +
                              ":flags=bicubic";
    return {"deshake_zoom",
            "deshake_zoom.mkv",
            chain,
            {encode_to(in, "deshake_zoom", chain, "deshake_zoom.mkv")},
            "",
            0};
}

} // namespace

peer_method deshake_method()
{
    return {"deshake", method_source::ffmpeg, deshake_plan, false};
}

peer_method deshake_zoom_method()
{
    return {"deshake_zoom", method_source::ffmpeg, deshake_zoom_plan, true};
}

} // namespace shake
