/*
 * Turns tracked point pairs into one small rotation per frame pair, then finds the axis order,
 * time offset and scale at which the gyro's integrated rates match those rotations best. The turns
 * from video_turns are the input to coarse_alignment, and both need the same camera and focal
 * length. The search first sums products of video and gyro turns for each offset, then scores the
 * axis orders from those sums without touching the gyro again. Rotations are handled as small
 * vectors that add per axis, so the result is a starting point and not an exact orientation.
 */
#include "coarse_alignment.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <Eigen/Dense>

namespace shake {

namespace {

Eigen::Vector3d ray_of(const fit_camera &c, double focal, const cv::Point2f &p)
{
    double r[3];
    pixel_ray(c, focal, p.x, p.y, r);
    return {r[0], r[1], r[2]};
}

// Rotation R with b ~ R a, least squares (Kabsch).
Eigen::Matrix3d kabsch(const std::vector<Eigen::Vector3d> &a, const std::vector<Eigen::Vector3d> &b,
                       const std::vector<bool> &use)
{
    // With h = U S V^T the best rotation is V D U^T; tracks whose flag is false leave no trace in
    // the sum.
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (size_t i = 0; i < a.size(); ++i)
        if (use[i])
            h += a[i] * b[i].transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    // A negative determinant would make the result a mirror image. Flipping the direction with the
    // smallest singular value restores a proper rotation at the least cost in fit.
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
    return svd.matrixV() * d * svd.matrixU().transpose();
}

video_turn turn_of(const pair_tracks &p, const fit_camera &c, double focal, double mid_ms)
{
    video_turn t;
    t.frame = p.frame;
    t.start_ms = p.frame * c.period_ms + mid_ms;
    size_t n = p.a.size();
    // Too few tracks return early with valid still false, but with frame and start_ms already
    // filled in.
    if (n < 12)
        return t;
    std::vector<Eigen::Vector3d> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = ray_of(c, focal, p.a[i]);
        b[i] = ray_of(c, focal, p.b[i]);
    }
    std::vector<bool> use(n, true);
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    std::vector<double> err(n);
    // Errors are measured for all tracks in each round, including those dropped before, so a track
    // rejected by a poor first fit can come back.
    for (int round = 0; round < 3; ++round) {
        r = kabsch(a, b, use);
        for (size_t i = 0; i < n; ++i)
            err[i] = (b[i] - r * a[i]).norm() * focal;
        std::vector<double> sorted = err;
        std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
        // The floor of 0.5 px keeps a very tight fit from discarding good tracks: a median of 0.1
        // px gives a limit of 0.5 px, a median of 0.4 px gives 1.2 px.
        double limit = std::max(3.0 * sorted[n / 2], 0.5);
        for (size_t i = 0; i < n; ++i)
            use[i] = err[i] <= limit;
    }
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        if (use[i]) {
            ++t.tracks;
            sum += err[i] * err[i];
        }
    if (t.tracks < 10)
        return t;
    t.residual_px = std::sqrt(sum / t.tracks);
    // In camera terms gyro x points backward, y right and z up, so a camera vector (0, 0.01, 0)
    // becomes the gyro vector (0, 0, -0.01).
    Eigen::AngleAxisd aa(r);
    // b = R a: R undoes the camera's turn, so the turn is the inverse.
    Eigen::Vector3d v = -aa.angle() * aa.axis();
    // Camera axes (x right, y down, z forward) back to gyro axes.
    t.turn = {-v.z(), v.x(), -v.y()};
    t.valid = true;
    return t;
}

} // namespace

std::array<double, 3> gyro_turn(const gyro_path &raw, double from_ms, double to_ms)
{
    // The path's clock runs in seconds, hence the factor. Differencing two running integrals costs
    // the same however long the interval is.
    std::array<double, 3> a = raw.integral(from_ms * 1e-3), b = raw.integral(to_ms * 1e-3);
    return {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
}

std::vector<video_turn> video_turns(const std::vector<pair_tracks> &pairs, const fit_camera &camera,
                                    double focal_px, double readout_ms)
{
    double top, bottom;
    row_edges_ms(camera, readout_ms, top, bottom);
    std::vector<video_turn> out;
    for (const pair_tracks &p : pairs)
        out.push_back(turn_of(p, camera, focal_px, 0.5 * (top + bottom)));
    return out;
}

std::vector<std::array<int, 3>> signed_axis_orders()
{
    std::vector<std::array<int, 3>> out;
    // next_permutation visits all six orders only when it starts from the sorted one. Bit i of
    // signs negates entry i: signs 5 on {2, 1, 3} gives {-2, 1, -3}.
    std::array<int, 3> perm{1, 2, 3};
    do {
        for (int signs = 0; signs < 8; ++signs)
            out.push_back({perm[0] * ((signs & 1) ? -1 : 1), perm[1] * ((signs & 2) ? -1 : 1),
                           perm[2] * ((signs & 4) ? -1 : 1)});
    } while (std::next_permutation(perm.begin(), perm.end()));
    return out;
}

coarse_result coarse_alignment(const std::vector<video_turn> &turns, const gyro_path &raw, const fit_camera &camera,
                               double focal_px, double max_offset_ms)
{
    coarse_result result;
    std::vector<const video_turn *> valid;
    for (const video_turn &t : turns)
        if (t.valid)
            valid.push_back(&t);
    if (valid.empty())
        return result;
    double vv = 0.0, gg0 = 0.0;
    for (const video_turn *t : valid) {
        for (double c : t->turn)
            vv += c * c;
        // Taken at offset zero, so the gyro's RMS is a plain reading of its size before any
        // alignment.
        std::array<double, 3> g = gyro_turn(raw, t->start_ms, t->start_ms + camera.period_ms);
        for (double c : g)
            gg0 += c * c;
    }
    result.video_rms_px = std::sqrt(vv / valid.size()) * focal_px;
    result.gyro_rms_px = std::sqrt(gg0 / valid.size()) * focal_px;

    const double step = 0.25;
    // Rounding up lets the grid reach past the limit: 10.1 ms gives 41 steps, or 10.25 ms each
    // way. Slot number steps of m is offset zero.
    const int steps = static_cast<int>(std::ceil(max_offset_ms / step));
    std::vector<std::array<int, 3>> orders = signed_axis_orders();
    // Per offset: X = sum of video turn times gyro turn (3 x 3) and the
    // gyro's energy; an axis order's fit follows from these alone.
    struct moments {
        double x[3][3];
        double gg;
    };
    std::vector<moments> m(static_cast<size_t>(2 * steps + 1));
    for (int s = -steps; s <= steps; ++s) {
        moments &mo = m[static_cast<size_t>(s + steps)];
        mo = {};
        double o = s * step;
        for (const video_turn *t : valid) {
            // A positive offset means the gyro stamp is earlier than the video time it belongs to.
            std::array<double, 3> g = gyro_turn(raw, t->start_ms - o, t->start_ms + camera.period_ms - o);
            for (int i = 0; i < 3; ++i) {
                // Reordering or negating axes leaves this sum unchanged, so one value serves all
                // orders.
                mo.gg += g[static_cast<size_t>(i)] * g[static_cast<size_t>(i)];
                for (int j = 0; j < 3; ++j)
                    mo.x[i][j] += t->turn[static_cast<size_t>(i)] * g[static_cast<size_t>(j)];
            }
        }
    }
    // Explained share of the video's turning for order A at offset step s.
    auto explained = [&](const std::array<int, 3> &a, size_t s, double &scale) {
        const moments &mo = m[s];
        double cross = 0.0;
        for (int i = 0; i < 3; ++i)
            cross += (a[i] < 0 ? -1.0 : 1.0) * mo.x[i][std::abs(a[i]) - 1];
        // A non-positive cross term would need a zero or negative scale, so it counts as
        // explaining nothing. Past this test vv is above zero too, since a positive cross term
        // needs some video turning.
        if (!(mo.gg > 0.0) || cross <= 0.0) {
            scale = 0.0;
            return 0.0;
        }
        // This scale minimises the squared difference between video and scaled gyro turns. With vv
        // 4, gg 1 and cross 1.8, the scale is 1.8 and the share is 3.24 / 4 = 0.81.
        scale = cross / mo.gg;
        return cross * cross / mo.gg / vv;
    };
    double best = -1.0;
    size_t best_step = 0;
    for (const std::array<int, 3> &a : orders) {
        double order_best = -1.0;
        size_t order_step = 0;
        for (size_t s = 0; s < m.size(); ++s) {
            double scale;
            double e = explained(a, s, scale);
            if (e > order_best) {
                order_best = e;
                order_step = s;
            }
        }
        if (order_best > best) {
            // The dethroned leader beats any runner-up so far, so it takes that place outright.
            if (best >= 0.0) {
                result.runner_up = result.axes;
                result.runner_up_explained = best;
            }
            best = order_best;
            best_step = order_step;
            result.axes = a;
        } else if (order_best > result.runner_up_explained) {
            result.runner_up = a;
            result.runner_up_explained = order_best;
        }
    }
    result.explained = std::max(best, 0.0);
    result.at_edge = best_step == 0 || best_step + 1 == m.size();
    double offset = (static_cast<double>(best_step) - steps) * step;
    if (!result.at_edge) {
        double s0, s1, s2;
        double e0 = explained(result.axes, best_step - 1, s0), e1 = explained(result.axes, best_step, s1),
               e2 = explained(result.axes, best_step + 1, s2);
        // The second difference is negative at a true peak. Shares 0.80, 0.90, 0.86 give -0.14 and
        // a shift of 0.21 steps, about 0.05 ms later.
        double denom = e0 - 2.0 * e1 + e2;
        if (denom < 0.0)
            offset += step * std::clamp(0.5 * (e0 - e2) / denom, -0.5, 0.5);
    }
    result.offset_ms = offset;
    // The scale comes from the grid step, not from the refined offset.
    explained(result.axes, best_step, result.scale);

    std::vector<std::pair<double, double>> peaks; // explained share, offset
    for (size_t st = 1; st + 1 < m.size(); ++st) {
        double sc;
        double e = explained(result.axes, st, sc);
        double before = explained(result.axes, st - 1, sc), after = explained(result.axes, st + 1, sc);
        // With a best share of 0.97, a peak needs at least 0.935 to be listed.
        if (e >= before && e >= after && (1.0 - e) <= 2.0 * (1.0 - result.explained) + 0.005)
            peaks.push_back({e, (static_cast<double>(st) - steps) * step});
    }
    // Going from best to worst makes the stronger of two close peaks win. The main peak drops out
    // by itself, as it lies within half a step of offset_ms.
    std::sort(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &p : peaks) {
        bool apart = std::fabs(p.second - result.offset_ms) >= 2.0;
        for (double o : result.other_offsets_ms)
            apart = apart && std::fabs(p.second - o) >= 2.0;
        if (apart && result.other_offsets_ms.size() < 3)
            result.other_offsets_ms.push_back(p.second);
    }
    return result;
}

} // namespace shake
