/*
 * Feeds a clip's numbered input pictures, in order, through one frame_sink into input.mp4 beside
 * them.
 */
#include "clip_video.h"

#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "clip_render.h"
#include "frame_sink.h"
#include "tool_error.h"

namespace shake {

bool is_video_codec(const std::string &codec)
{
    return codec == "h264" || codec == "h265";
}

std::string encode_clip_input(const std::string &dir, int frames, double fps, const std::string &codec,
                              double bitrate_mbps)
{
    if (!is_video_codec(codec))
        throw tool_error("no video codec \"" + codec + "\" (h264 or h265)");
    const std::string name = "input.mp4";
    std::unique_ptr<frame_sink> sink;
    for (int k = 0; k < frames; ++k) {
        const std::string file = dir + "/input/" + frame_name(k);
        cv::Mat frame = cv::imread(file, cv::IMREAD_UNCHANGED);
        if (frame.empty())
            throw tool_error("cannot read frame " + quote_for_message(file));
        // The sink is made from the first frame, which sets the size and type that write() demands
        // of the later ones. With frames at 0 no sink is made and no video is written, yet the
        // name is still returned.
        if (!sink)
            sink = std::make_unique<frame_sink>(dir + "/" + name, frame.size(), frame.type(), fps,
                                                video_encoding{codec, bitrate_mbps});
        sink->write(frame);
    }
    if (sink)
        sink->finish();
    return name;
}

} // namespace shake
