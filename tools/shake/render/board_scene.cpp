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
// The board is held turned about its diagonal, as a board is shown to a
// camera: perspective across it is what tells the lens's size from the
// board's distance.
constexpr double board_tilt_rad = 30.0 * 3.14159265358979323846 / 180.0;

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
        throw tool_error(quote_for_message(text) +
                         ": expected COLSxROWS:SIZE, squares across and down and their size, e.g. 10x7:30");
    board_spec b;
    b.cols = std::stoi(m[1].str());
    b.rows = std::stoi(m[2].str());
    b.square = std::stod(m[3].str());
    if (b.cols < 3 || b.rows < 3 || b.cols > 64 || b.rows > 64)
        throw tool_error(quote_for_message(text) + ": 3 to 64 squares across and down are needed");
    if (!(b.square > 0.0) || b.square > 10000.0)
        throw tool_error(quote_for_message(text) + ": the square size must lie above 0, at most 10000");
    return b;
}

std::string board_text(const board_spec &b)
{
    char s[64];
    std::snprintf(s, sizeof s, "%dx%d:%g", b.cols, b.rows, b.square);
    return s;
}

board_plane board_plane_for(const camera_geometry &camera, const board_spec &b)
{
    const double c = std::cos(board_tilt_rad), sn = std::sin(board_tilt_rad), h = std::sqrt(0.5);
    board_plane p;
    p.square = 2.0 * board_half_width(camera, b) / b.cols;
    p.u = {0.5 * (1.0 + c), 0.5 * (1.0 - c), -h * sn};
    p.v = {0.5 * (1.0 - c), 0.5 * (1.0 + c), h * sn};
    p.n = {h * sn, -h * sn, c};
    return p;
}

vec3 board_point_scene(const board_plane &plane, const board_spec &b, double qx, double qy)
{
    const double a = (qx - 0.5 * b.cols) * plane.square, e = (qy - 0.5 * b.rows) * plane.square;
    return {a * plane.u.x + e * plane.v.x, a * plane.u.y + e * plane.v.y, 1.0 + a * plane.u.z + e * plane.v.z};
}

board_placement paint_board(scene_view &scene, const camera_geometry &camera, const board_spec &b)
{
    cv::Mat &pic = scene.picture;
    const board_plane plane = board_plane_for(camera, b);
    const vec3 &u = plane.u, &v = plane.v, &n = plane.n;
    const double square = plane.square;
    const double f = scene.focal_px, cu = 0.5 * pic.cols - 0.5, cv_ = 0.5 * pic.rows - 0.5;
    // The scene rectangle that holds the board and its margin.
    double u0 = pic.cols, u1 = -1.0, v0 = pic.rows, v1 = -1.0;
    for (double qx : {-1.0, b.cols + 1.0})
        for (double qy : {-1.0, b.rows + 1.0}) {
            const vec3 p = board_point_scene(plane, b, qx, qy);
            if (!(p.z > 0.1))
                throw tool_error("the board " + board_text(b) + " does not fit into the scene picture");
            u0 = std::min(u0, cu + f * p.x / p.z);
            u1 = std::max(u1, cu + f * p.x / p.z);
            v0 = std::min(v0, cv_ + f * p.y / p.z);
            v1 = std::max(v1, cv_ + f * p.y / p.z);
        }
    const int x0 = static_cast<int>(std::floor(u0)), x1 = static_cast<int>(std::ceil(u1));
    const int y0 = static_cast<int>(std::floor(v0)), y1 = static_cast<int>(std::ceil(v1));
    if (x0 < 0 || y0 < 0 || x1 >= pic.cols || y1 >= pic.rows)
        throw tool_error("the board " + board_text(b) + " does not fit into the scene picture");
    const int channels = pic.channels();
    for (int y = y0; y <= y1; ++y) {
        uint8_t *row = pic.ptr<uint8_t>(y);
        for (int x = x0; x <= x1; ++x) {
            int white = 0, on_board = 0;
            for (int sy = 0; sy < edge_samples; ++sy)
                for (int sx = 0; sx < edge_samples; ++sx) {
                    // The sample's ray met with the board's plane.
                    const double dx = (x - 0.5 + (sx + 0.5) / edge_samples - cu) / f;
                    const double dy = (y - 0.5 + (sy + 0.5) / edge_samples - cv_) / f;
                    const double k = n.z / (dx * n.x + dy * n.y + n.z);
                    const vec3 p{k * dx, k * dy, k - 1.0};
                    const double qx = (p.x * u.x + p.y * u.y + p.z * u.z) / square + 0.5 * b.cols;
                    const double qy = (p.x * v.x + p.y * v.y + p.z * v.z) / square + 0.5 * b.rows;
                    if (qx < -1.0 || qy < -1.0 || qx > b.cols + 1.0 || qy > b.rows + 1.0)
                        continue;
                    ++on_board;
                    white += board_shade(b, qx, qy);
                }
            if (on_board == 0)
                continue;
            // The margin's edge blends with the scene behind it.
            uint8_t *px = row + x * channels;
            for (int ch = 0; ch < channels; ++ch) {
                const double board_value = board_black + static_cast<double>(white) / on_board * (board_white - board_black);
                const double share = static_cast<double>(on_board) / (edge_samples * edge_samples);
                px[ch] = static_cast<uint8_t>(std::lround(share * board_value + (1.0 - share) * px[ch]));
            }
        }
    }
    return {square * f, b.square / square};
}

} // namespace shake
