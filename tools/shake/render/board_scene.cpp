#include "board_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "tool_error.h"

namespace shake {

namespace {

constexpr uint8_t board_black = 25, board_white = 230;
// Samples per scene pixel along each axis for the squares' edges.
constexpr int edge_samples = 4;

// 0 for black, 1 for white at a point of the board's plane in squares from
// the top-left corner of the squares; the margin is white.
int board_shade(const board_spec &b, double qx, double qy)
{
    if (qx < 0.0 || qy < 0.0 || qx >= b.cols || qy >= b.rows)
        return 1;
    return (static_cast<int>(qx) + static_cast<int>(qy)) % 2;
}

// The board's half-width over the scene camera's focal length.
double board_half_width(const camera_geometry &camera, const board_spec &b)
{
    double half_width = std::tan(lens_angle_at_radius(camera.lens, 0.3 * camera.width));
    // Its height leaves a fifth of the picture's height for the motion.
    const double half_height = std::tan(lens_angle_at_radius(camera.lens, 0.4 * camera.height));
    return std::min(half_width, half_height * b.cols / b.rows);
}

} // namespace

board_spec parse_board_spec(const std::string &text)
{
    static const std::regex form(R"(([0-9]{1,4})x([0-9]{1,4}):([0-9]*\.?[0-9]+))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw tool_error("--board " + quote_for_message(text) +
                         ": expected COLSxROWS:SIZE, squares across and down and their size, e.g. 10x7:30");
    board_spec b;
    b.cols = std::stoi(m[1].str());
    b.rows = std::stoi(m[2].str());
    b.square = std::stod(m[3].str());
    if (b.cols < 3 || b.rows < 3 || b.cols > 64 || b.rows > 64)
        throw tool_error("--board " + quote_for_message(text) + ": 3 to 64 squares across and down are needed");
    if (!(b.square > 0.0) || b.square > 10000.0)
        throw tool_error("--board " + quote_for_message(text) + ": the square size must lie above 0, at most 10000");
    return b;
}

std::string board_text(const board_spec &b)
{
    char s[64];
    std::snprintf(s, sizeof s, "%dx%d:%g", b.cols, b.rows, b.square);
    return s;
}

board_placement paint_board(scene_view &scene, const camera_geometry &camera, const board_spec &b)
{
    cv::Mat &pic = scene.picture;
    const double square = 2.0 * scene.focal_px * board_half_width(camera, b) / b.cols;
    const double cu = 0.5 * pic.cols - 0.5, cv_ = 0.5 * pic.rows - 0.5;
    // Scene position of the squares' top-left corner (pixel-centre convention).
    const double left = cu - 0.5 * b.cols * square, top = cv_ - 0.5 * b.rows * square;
    const int x0 = static_cast<int>(std::floor(left - square)), x1 = static_cast<int>(std::ceil(left + (b.cols + 1) * square));
    const int y0 = static_cast<int>(std::floor(top - square)), y1 = static_cast<int>(std::ceil(top + (b.rows + 1) * square));
    if (x0 < 0 || y0 < 0 || x1 >= pic.cols || y1 >= pic.rows)
        throw tool_error("the board " + board_text(b) + " does not fit into the scene picture");
    const int channels = pic.channels();
    for (int y = y0; y <= y1; ++y) {
        uint8_t *row = pic.ptr<uint8_t>(y);
        for (int x = x0; x <= x1; ++x) {
            int white = 0;
            for (int sy = 0; sy < edge_samples; ++sy)
                for (int sx = 0; sx < edge_samples; ++sx) {
                    const double u = x - 0.5 + (sx + 0.5) / edge_samples, v = y - 0.5 + (sy + 0.5) / edge_samples;
                    white += board_shade(b, (u - left) / square, (v - top) / square);
                }
            const double share = static_cast<double>(white) / (edge_samples * edge_samples);
            const auto value = static_cast<uint8_t>(std::lround(board_black + share * (board_white - board_black)));
            std::fill(row + x * channels, row + (x + 1) * channels, value);
        }
    }
    return {square, scene.focal_px * b.square / square};
}

} // namespace shake
