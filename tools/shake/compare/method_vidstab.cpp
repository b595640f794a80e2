// ffmpeg's vid.stab:
//
//   vidstab       vidstabdetect shakiness=10:accuracy=15 (the documentation's
//                 setting for strongly shaky video), then vidstabtransform
//                 with its defaults (smoothing=10, optzoom=1: a static zoom
//                 that hides the borders) and the unsharp=5:5:0.8:3:3:0.4 it
//                 always recommends after it;
//   vidstab_zoom  the same with optzoom=0 and zoom set to the reference crop,
//                 reusing vidstab's first pass.
#include "peer_method.h"

namespace shake {

namespace {

const std::string detect = "vidstabdetect=shakiness=10:accuracy=15:result=vidstab.trf";
const std::string sharpen = "unsharp=5:5:0.8:3:3:0.4";

// smoothing=10: each frame's correction is the low-pass over 10 frames
// before and 10 after it, read from pass 1's file of the whole clip.
const int vidstab_lookahead = 10;

peer_plan vidstab_plan(const peer_input &in)
{
    const std::string transform = "vidstabtransform=input=vidstab.trf:smoothing=10:optzoom=1," + sharpen;
    return {"vidstab",
            "vidstab.mkv",
            detect + " ; " + transform,
            {decode_to_null(in, "vidstab pass 1", detect),
             encode_to(in, "vidstab pass 2", transform, "vidstab.mkv")},
            "",
            vidstab_lookahead};
}

// Same detection, so its pass 1 is not repeated.
peer_plan vidstab_zoom_plan(const peer_input &in)
{
    const std::string transform = "vidstabtransform=input=vidstab.trf:smoothing=10:optzoom=0:zoom=" +
                                  ffmpeg_number(vidstab_zoom_percent(in.crop_ratio), 3) + "," + sharpen;
    return {"vidstab_zoom",
            "vidstab_zoom.mkv",
            detect + " ; " + transform,
            {encode_to(in, "vidstab_zoom pass 2", transform, "vidstab_zoom.mkv")},
            "vidstab",
            vidstab_lookahead};
}

} // namespace

// vidstabtransform samples the picture at (1 - zoom / 100) of its size about
// the centre, so a zoom of z percent shows 1 - z / 100 of it.
double vidstab_zoom_percent(double crop_ratio)
{
    return (1.0 - crop_ratio) * 100.0;
}

peer_method vidstab_method()
{
    return {"vidstab", method_source::ffmpeg, vidstab_plan, false};
}

peer_method vidstab_zoom_method()
{
    return {"vidstab_zoom", method_source::ffmpeg, vidstab_zoom_plan, true};
}

} // namespace shake
