/*
 * Paints a grey chart in layers on a canvas twice its final size, then averages the canvas down
 * and softens it slightly. Grid, diagonals, rings, and lastly patches and text go on in that
 * order, and later layers cover earlier ones. The drawing steps take positions in chart pixels and
 * scale them to the canvas themselves, mostly through one shared fixed-point conversion.
 */
#include "test_chart.h"

#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

namespace shake {

namespace {

// Drawing happens on a picture twice as large, then is reduced: lines a
// fraction of a chart pixel wide still come out with the right weight.
constexpr int supersample = 2;
constexpr int shift_bits = 2; // cv:: drawing with 1/4 pixel coordinates

// Chart pixels to fixed-point canvas coordinates: 10.5 becomes 10.5 * 2 * 4 = 84, which OpenCV
// reads as canvas pixel 21. Use the result only in calls that are also given shift_bits.
cv::Point at(double x, double y)
{
    return {static_cast<int>(x * supersample * (1 << shift_bits)),
            static_cast<int>(y * supersample * (1 << shift_bits))};
}

void line(cv::Mat &m, double x0, double y0, double x1, double y1, double width, int value)
{
    // The width is in whole canvas pixels, without the shift: 1.5 gives 3, and the minimum of 1
    // keeps thin lines valid.
    cv::line(m, at(x0, y0), at(x1, y1), cv::Scalar(value), std::max(1, static_cast<int>(width * supersample)),
             cv::LINE_AA, shift_bits);
}

void draw_grid(cv::Mat &m, const chart_layout &L)
{
    // i counts lines, so with 48-pixel cells the heavy ones fall at 0, 240, 480. cell_px must be
    // positive or the loop never ends.
    for (int i = 0, x = 0; x <= L.width; ++i, x += L.cell_px)
        line(m, x, 0, x, L.height, i % 5 == 0 ? 3.0 : 1.5, 20);
    for (int i = 0, y = 0; y <= L.height; ++i, y += L.cell_px)
        line(m, 0, y, L.width, y, i % 5 == 0 ? 3.0 : 1.5, 20);
}

void draw_diagonals(cv::Mat &m, const chart_layout &L)
{
    double w = L.width, h = L.height;
    line(m, 0, 0, w, h, 2.5, 0);
    line(m, w, 0, 0, h, 2.5, 0);
    // Parallels to the second diagonal, on both sides of it, at a quarter, half and three quarters
    // of the way out from the corners.
    for (double d = 0.25; d < 1.0; d += 0.25) {
        line(m, d * w, 0, 0, d * h, 2.0, 60);
        line(m, w, (1 - d) * h, (1 - d) * w, h, 2.0, 60);
    }
}

void draw_rings(cv::Mat &m, const chart_layout &L)
{
    int step = 10 * L.cell_px;
    // With 48-pixel cells the centres lie at 240, 720 and so on, with radii 48 to 192, so
    // neighbouring ring sets never touch.
    for (int cy = step / 2; cy < L.height; cy += step)
        for (int cx = step / 2; cx < L.width; cx += step)
            for (int r = L.cell_px; r < step / 2; r += L.cell_px) {
                // OpenCV applies the shift to the radius as well as the centre, so both need the
                // same scaling.
                cv::circle(m, at(cx, cy), r * supersample * (1 << shift_bits), cv::Scalar(40),
                           2 * supersample, cv::LINE_AA, shift_bits);
            }
}

void draw_patches_and_labels(cv::Mat &m, const chart_layout &L)
{
    int step = 5 * L.cell_px;
    int n = 0;
    for (int y = 0; y + step <= L.height; y += step)
        for (int x = 0; x + step <= L.width; x += step, ++n) {
            // A grey square in one corner of every heavy cell, its shade
            // changing from cell to cell, and the cell's name beside it.
            int shade = 60 + (n * 37) % 160;
            cv::rectangle(m, at(x + 6, y + 6), at(x + L.cell_px - 6, y + L.cell_px - 6), cv::Scalar(shade),
                          cv::FILLED, cv::LINE_AA, shift_bits);
            char label[32];
            // Row letter, then column number: the cell at x = 480, y = 240 is "B2" when step is
            // 240. Letters repeat after 26 rows.
            std::snprintf(label, sizeof label, "%c%d", 'A' + (y / step) % 26, x / step);
            cv::putText(
                m, label, cv::Point((x + L.cell_px + 8) * supersample, (y + L.cell_px - 12) * supersample),
                cv::FONT_HERSHEY_SIMPLEX, 0.9 * supersample, cv::Scalar(0), 2 * supersample, cv::LINE_AA);
        }
    // putText takes no shift, so positions are plain canvas pixels. The text starts 4.5 cells left
    // of the middle, its baseline one cell above it.
    cv::putText(m, "EIS SHAKE LAB",
                cv::Point(L.width / 2 * supersample - 9 * L.cell_px * supersample / 2,
                          (L.height / 2 - L.cell_px) * supersample),
                cv::FONT_HERSHEY_DUPLEX, 2.5 * supersample, cv::Scalar(0), 4 * supersample, cv::LINE_AA);
}

} // namespace

cv::Mat make_test_chart(const chart_layout &L)
{
    cv::Mat big(L.height * supersample, L.width * supersample, CV_8UC1, cv::Scalar(225));
    draw_grid(big, L);
    draw_diagonals(big, L);
    draw_rings(big, L);
    draw_patches_and_labels(big, L);
    cv::Mat chart;
    // At exactly half size, area interpolation averages each 2 x 2 block of canvas pixels into one
    // chart pixel.
    cv::resize(big, chart, cv::Size(L.width, L.height), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(chart, chart, cv::Size(0, 0), 0.6);
    return chart;
}

} // namespace shake
