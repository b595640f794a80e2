// Renders the pre-main frames that the camera of a set-up captures of a
// distant scene while it turns as the trace says: every row at its own
// exposure time, every pixel's ray through the lens, bilinear sampling of
// the scene.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "camera_geometry.h"
#include "orientation_track.h"
#include "scene_view.h"

namespace shake {

class frame_renderer {
  public:
    // Keeps references; all three must outlive the renderer.
    frame_renderer(const camera_geometry &camera, const orientation_track &track, const scene_view &scene);

    // Input frame k, the scene picture's type. threads: rows are split over
    // that many threads (0: one per core).
    cv::Mat render(int frame, int threads = 0) const;

  private:
    void render_rows(int frame, cv::Mat &out, int begin, int end) const;

    const camera_geometry &camera_;
    const orientation_track &track_;
    const scene_view &scene_;
    // Camera ray of every pixel, row after row, one array per axis: the lens
    // does not change from frame to frame, only the rotation of each row does.
    std::vector<float> ray_x_, ray_y_, ray_z_;
};

} // namespace shake
