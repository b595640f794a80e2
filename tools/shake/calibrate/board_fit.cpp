#include "board_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <Eigen/Dense>
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <opencv2/calib3d.hpp>

#include "lens_curve.h"

namespace shake {

namespace {

constexpr double pi = 3.14159265358979323846;
// The per-row turn is fitted per thousand rows, so that its values are of
// the size of the pose's.
constexpr double rows_unit = 1000.0;
constexpr int pose_size = 12; // rotation vector, position, turn per rows_unit rows, and its change
// A view whose corners miss the fitted lens by more than this (RMS, px) and
// by more than five times the median view is a false detection.
constexpr double outlier_view_px = 1.0;

// Where board corner (bx, by) lands when seen on row y of a view.
struct corner_residual {
    double x, y, bx, by, rows; // rows: (y - middle row) / rows_unit

    template <typename T> bool operator()(const T *a, const T *c, const T *pose, T *res) const
    {
        using std::atan2;
        using std::sqrt;
        const T p[3] = {T(bx), T(by), T(0.0)};
        T q[3];
        ceres::AngleAxisRotatePoint(pose, p, q);
        for (int k = 0; k < 3; ++k)
            q[k] += pose[3 + k];
        // The camera's turn between the middle row's exposure and this row's:
        // steady turning and its steady change.
        const T w[3] = {(pose[6] + pose[9] * T(rows)) * T(rows), (pose[7] + pose[10] * T(rows)) * T(rows), (pose[8] + pose[11] * T(rows)) * T(rows)};
        T v[3];
        ceres::AngleAxisRotatePoint(w, q, v);
        const T side = sqrt(v[0] * v[0] + v[1] * v[1] + T(1e-30));
        const T r = lens_curve::radius_at(a, atan2(side, v[2]));
        res[0] = c[0] + r * v[0] / side - T(x);
        res[1] = c[1] + r * v[1] / side - T(y);
        return true;
    }
};

struct fit_state {
    double a[lens_terms] = {};
    double c[2] = {};
    std::vector<std::array<double, pose_size>> poses;
};

// The view's pose from its corners seen through the start lens: their rays
// on the plane z = 1, and the board's homography-based pose (IPPE).
bool start_pose(const board_view &v, const board_spec &b, const board_fit_start &s, std::array<double, pose_size> &pose)
{
    std::vector<cv::Point3d> board_points;
    std::vector<cv::Point2d> plane;
    for (size_t i = 0; i < v.corners.size(); ++i) {
        const double dx = v.corners[i].x - s.center_x, dy = v.corners[i].y - s.center_y;
        const double r = std::hypot(dx, dy), t = r / s.focal_px;
        if (t > 80.0 * pi / 180.0)
            continue;
        const double k = r > 1e-9 ? std::tan(t) / r : 1.0 / s.focal_px;
        const int across = b.corners_across();
        board_points.emplace_back(static_cast<double>(static_cast<int>(i) % across) * b.square,
                                  static_cast<double>(static_cast<int>(i) / across) * b.square, 0.0);
        plane.emplace_back(k * dx, k * dy);
    }
    if (board_points.size() < 4)
        return false;
    cv::Mat rvec, tvec;
    if (!cv::solvePnP(board_points, plane, cv::Mat::eye(3, 3, CV_64F), cv::Mat(), rvec, tvec, false,
                      cv::SOLVEPNP_IPPE) ||
        !(tvec.at<double>(2) > 0.0))
        return false;
    pose.fill(0.0);
    for (int k = 0; k < 3; ++k) {
        pose[static_cast<size_t>(k)] = rvec.at<double>(k);
        pose[static_cast<size_t>(3 + k)] = tvec.at<double>(k);
    }
    return true;
}

struct board_problem {
    std::unique_ptr<ceres::Problem> problem;
    std::vector<ceres::ResidualBlockId> blocks;
    std::vector<int> view_of_block;
};

board_problem build(const std::vector<board_view> &views, const std::vector<int> &use, const board_spec &b,
                    double middle_row, fit_state &s)
{
    board_problem p;
    p.problem = std::make_unique<ceres::Problem>();
    for (int v : use) {
        const board_view &view = views[static_cast<size_t>(v)];
        for (size_t i = 0; i < view.corners.size(); ++i) {
            const int across = b.corners_across();
            corner_residual r{view.corners[i].x, view.corners[i].y,
                              static_cast<double>(static_cast<int>(i) % across) * b.square,
                              static_cast<double>(static_cast<int>(i) / across) * b.square,
                              (view.corners[i].y - middle_row) / rows_unit};
            p.blocks.push_back(p.problem->AddResidualBlock(
                new ceres::AutoDiffCostFunction<corner_residual, 2, lens_terms, 2, pose_size>(new corner_residual(r)),
                new ceres::HuberLoss(1.0), s.a, s.c, s.poses[static_cast<size_t>(v)].data()));
            p.view_of_block.push_back(v);
        }
    }
    return p;
}

void solve(board_problem &p, const std::vector<int> &use, fit_state &s)
{
    ceres::Solver::Options so;
    so.linear_solver_type = ceres::DENSE_SCHUR;
    auto *order = new ceres::ParameterBlockOrdering;
    for (int v : use)
        order->AddElementToGroup(s.poses[static_cast<size_t>(v)].data(), 0);
    order->AddElementToGroup(s.a, 1);
    order->AddElementToGroup(s.c, 1);
    so.linear_solver_ordering.reset(order);
    so.max_num_iterations = 200;
    so.function_tolerance = 1e-12;
    so.parameter_tolerance = 1e-12;
    so.gradient_tolerance = 1e-14;
    so.num_threads = 3;
    ceres::Solver::Summary summary;
    ceres::Solve(so, p.problem.get(), &summary);
}

// Per view RMS miss at the fit, px; and the residuals and Jacobian over
// every value (lens terms, centre, then each used view's pose).
struct evaluation {
    std::vector<double> residuals;
    ceres::CRSMatrix jacobian;
};

evaluation evaluate(board_problem &p, const std::vector<int> &use, fit_state &s)
{
    ceres::Problem::EvaluateOptions eo;
    eo.parameter_blocks = {s.a, s.c};
    for (int v : use)
        eo.parameter_blocks.push_back(s.poses[static_cast<size_t>(v)].data());
    eo.residual_blocks = p.blocks;
    eo.apply_loss_function = false;
    evaluation e;
    double cost = 0.0;
    p.problem->Evaluate(eo, &cost, &e.residuals, nullptr, &e.jacobian);
    return e;
}

// The lens terms' and centre's covariance: cluster-robust (sandwich) over
// views, the poses' uncertainty carried into it. Each view's pose touches
// its own corners only, so the normal matrix is the lens block A, its
// coupling B_v to each pose and the poses' own blocks D_v: the lens rows of
// its inverse are S^-1 [I, -B_v D_v^-1] with S = A - sum B_v D_v^-1 B_v^T,
// and no matrix of every pose together is ever formed.
Eigen::MatrixXd lens_covariance(const evaluation &e, const std::vector<int> &view_of_block, const std::vector<int> &use,
                                size_t views)
{
    constexpr int lens_values = lens_terms + 2;
    using lens_matrix = Eigen::Matrix<double, lens_values, lens_values>;
    using coupling = Eigen::Matrix<double, lens_values, pose_size>;
    using pose_matrix = Eigen::Matrix<double, pose_size, pose_size>;
    using lens_vector = Eigen::Matrix<double, lens_values, 1>;
    using pose_vector = Eigen::Matrix<double, pose_size, 1>;
    struct view_blocks {
        lens_matrix a = lens_matrix::Zero();
        coupling b = coupling::Zero();
        pose_matrix d = pose_matrix::Zero();
        lens_vector gl = lens_vector::Zero();
        pose_vector gp = pose_vector::Zero();
    };
    std::vector<int> slot(views, -1);
    for (size_t i = 0; i < use.size(); ++i)
        slot[static_cast<size_t>(use[i])] = static_cast<int>(i);
    std::vector<view_blocks> blocks(use.size());
    Eigen::Matrix<double, lens_values + pose_size, 1> row;
    for (int r = 0; r < e.jacobian.num_rows; ++r) {
        const int v = slot[static_cast<size_t>(view_of_block[static_cast<size_t>(r / 2)])];
        // Columns: the lens values, then pose_size for each used view in turn.
        row.setZero();
        for (int i = e.jacobian.rows[static_cast<size_t>(r)]; i < e.jacobian.rows[static_cast<size_t>(r) + 1]; ++i) {
            const int c = e.jacobian.cols[static_cast<size_t>(i)];
            row(c < lens_values ? c : lens_values + (c - lens_values - v * pose_size)) =
                e.jacobian.values[static_cast<size_t>(i)];
        }
        view_blocks &k = blocks[static_cast<size_t>(v)];
        const auto l = row.head<lens_values>();
        const auto q = row.tail<pose_size>();
        const double res = e.residuals[static_cast<size_t>(r)];
        k.a += l * l.transpose();
        k.b += l * q.transpose();
        k.d += q * q.transpose();
        k.gl += l * res;
        k.gp += q * res;
    }
    lens_matrix schur = lens_matrix::Zero();
    std::vector<coupling> bd(use.size());
    for (size_t v = 0; v < use.size(); ++v) {
        const view_blocks &k = blocks[v];
        bd[v] = k.b * k.d.completeOrthogonalDecomposition().pseudoInverse();
        schur += k.a - bd[v] * k.b.transpose();
    }
    const lens_matrix inverse = schur.completeOrthogonalDecomposition().pseudoInverse();
    lens_matrix cov = lens_matrix::Zero();
    for (size_t v = 0; v < use.size(); ++v) {
        const lens_vector u = inverse * (blocks[v].gl - bd[v] * blocks[v].gp);
        cov += u * u.transpose();
    }
    if (use.size() > 1)
        cov *= static_cast<double>(use.size()) / static_cast<double>(use.size() - 1);
    return cov;
}

std::vector<double> view_rms(const evaluation &e, const std::vector<int> &view_of_block, size_t views)
{
    std::vector<double> sum(views, 0.0);
    std::vector<int> count(views, 0);
    for (size_t r = 0; r < e.residuals.size(); ++r) {
        const size_t v = static_cast<size_t>(view_of_block[r / 2]);
        sum[v] += e.residuals[r] * e.residuals[r];
        count[v] += r % 2 == 0;
    }
    for (size_t v = 0; v < views; ++v)
        sum[v] = count[v] > 0 ? std::sqrt(sum[v] / count[v]) : 0.0;
    return sum;
}

} // namespace

board_fit_result fit_board_lens(const std::vector<board_view> &views, const board_spec &b, const board_fit_start &start)
{
    board_fit_result out;
    lens_fit_result &lens = out.lens;
    fit_state s;
    s.a[0] = start.focal_px;
    s.c[0] = start.center_x;
    s.c[1] = start.center_y;
    s.poses.resize(views.size());
    std::vector<int> use;
    for (size_t v = 0; v < views.size(); ++v)
        if (start_pose(views[v], b, start, s.poses[v]))
            use.push_back(static_cast<int>(v));
    if (use.size() < 3 || !(start.focal_px > 0.0)) {
        lens.why = "the board was found in " + std::to_string(use.size()) + " frames; at least 3 are needed";
        return out;
    }
    const double middle_row = 0.5 * (start.height - 1);
    // First the equidistant lens about the nominal centre with the poses, so
    // that the poses the start lens gave come near before the curve may bend.
    {
        board_problem p = build(views, use, b, middle_row, s);
        p.problem->SetManifold(s.a, new ceres::SubsetManifold(lens_terms, {1, 2, 3, 4, 5}));
        p.problem->SetParameterBlockConstant(s.c);
        solve(p, use, s);
    }
    board_problem p = build(views, use, b, middle_row, s);
    solve(p, use, s);
    // A view that misses far more than the rest is a false detection.
    std::vector<double> rms = view_rms(evaluate(p, use, s), p.view_of_block, views.size());
    std::vector<double> sorted;
    for (int v : use)
        sorted.push_back(rms[static_cast<size_t>(v)]);
    std::sort(sorted.begin(), sorted.end());
    const double limit = std::max(outlier_view_px, 5.0 * sorted[sorted.size() / 2]);
    std::vector<int> kept;
    for (int v : use)
        if (rms[static_cast<size_t>(v)] <= limit)
            kept.push_back(v);
    if (kept.size() != use.size()) {
        use = kept;
        if (use.size() < 3) {
            lens.why = "the board's corners fit one lens in " + std::to_string(use.size()) + " frames; at least 3 are needed";
            return out;
        }
        p = build(views, use, b, middle_row, s);
        solve(p, use, s);
    }
    const evaluation e = evaluate(p, use, s);
    const Eigen::MatrixXd cov = lens_covariance(e, p.view_of_block, use, views.size());

    std::copy(s.a, s.a + lens_terms, lens.curve.begin());
    lens.center_x = s.c[0];
    lens.center_y = s.c[1];
    lens.sigma_center_x = std::sqrt(std::max(0.0, cov(lens_terms, lens_terms)));
    lens.sigma_center_y = std::sqrt(std::max(0.0, cov(lens_terms + 1, lens_terms + 1)));
    double sum = 0.0, lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    for (double r : e.residuals)
        sum += r * r;
    lens.observations = static_cast<int>(e.residuals.size() / 2);
    lens.groups = static_cast<int>(use.size());
    lens.rms_px = std::sqrt(sum / std::max(1, lens.observations));
    std::vector<double> misses;
    for (size_t r = 0; r + 1 < e.residuals.size(); r += 2)
        misses.push_back(std::hypot(e.residuals[r], e.residuals[r + 1]));
    if (!misses.empty()) {
        std::nth_element(misses.begin(), misses.begin() + static_cast<long>(misses.size() / 2), misses.end());
        lens.median_px = misses[misses.size() / 2];
    }
    double distance = 0.0, turn = 0.0;
    for (int v : use) {
        for (const cv::Point2f &c : views[static_cast<size_t>(v)].corners) {
            const double r = std::hypot(c.x - s.c[0], c.y - s.c[1]);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        const std::array<double, pose_size> &q = s.poses[static_cast<size_t>(v)];
        distance += std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5]);
        turn = std::max(turn, std::sqrt(q[6] * q[6] + q[7] * q[7] + q[8] * q[8]) * start.height / rows_unit);
    }
    out.views = static_cast<int>(use.size());
    out.mean_distance = distance / static_cast<double>(use.size());
    out.largest_turn_deg = turn * 180.0 / pi;
    lens.covered_min_px = lo;
    lens.covered_max_px = hi;
    const double edge = lens_angle(lens.curve, hi);
    if (!(lens_slope(lens.curve, edge) > 0.0) || !(lens_radius(lens.curve, edge) >= hi - 1e-6)) {
        lens.why = "the fitted lens does not rise out to the farthest corner within 90 degrees of the axis";
        return out;
    }
    tabulate_lens_fit(lens, edge, cov, start.width, start.height);
    return out;
}

} // namespace shake
