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

// A sensor's exposure blur: each row shows the mean of what it sees over the
// duration_s before its readout. The sensor reads the rows out one after
// another, the top edge's readout at readout_top_s and the bottom edge's at
// readout_bottom_s after the frame interval's start.
struct exposure_blur {
    double duration_s = 0.0; // 0: every row sharp at its time (row_time_s)
    double readout_top_s = 0.0;
    double readout_bottom_s = 0.0;
};

class frame_renderer {
  public:
    // Keeps references to the first three; they must outlive the renderer.
    frame_renderer(const camera_geometry &camera, const orientation_track &track, const scene_view &scene,
                   const exposure_blur &blur = {});

    // Input frame k, the scene picture's type. threads: rows are split over
    // that many threads (0: one per core).
    cv::Mat render(int frame, int threads = 0) const;

  private:
    // Where the row's pixels look in the scene picture with the camera at
    // that orientation; ahead[x] false for a ray behind the scene camera.
    void scene_positions(const quat &orientation, int y, float *us, float *vs, uint8_t *ahead) const;
    void render_rows(int frame, cv::Mat &out, int begin, int end) const;
    void render_rows_blurred(int frame, cv::Mat &out, int begin, int end) const;

    const camera_geometry &camera_;
    const orientation_track &track_;
    const scene_view &scene_;
    exposure_blur blur_;
    // Camera ray of every pixel, row after row, one array per axis: the lens
    // does not change from frame to frame, only the rotation of each row does.
    std::vector<float> ray_x_, ray_y_, ray_z_;
};

} // namespace shake
