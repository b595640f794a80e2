#include "lens_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <ceres/ceres.h>

#include "camera_geometry.h"
#include "gyro_path.h"
#include "lens_curve.h"
#include "setup_file.h"
#include "true_lens.h"

namespace shake {

namespace {

using json = nlohmann::json;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// The curve's slope may fall to this share of its slope on the axis and no
// further: the flattest real fisheye edge keeps several times more.
constexpr double slope_floor_share = 0.05;
// Residual per pixel-per-radian the slope falls short: far heavier than any
// track, so that the floor holds.
constexpr double slope_floor_weight = 100.0;

double value_of(double x)
{
    return x;
}
template <typename J, int N> double value_of(const ceres::Jet<J, N> &x)
{
    return x.a;
}

using lens_curve::radius_at;
using lens_curve::slope_at;

// The angle of radius r on the rising part of the curve, in double; `top`
// says r lies at or beyond its highest point.
double angle_in_double(const double *a, double r, bool &top)
{
    // The rising part ends where the slope first falls to zero, or at 90
    // degrees.
    double hi = 0.5 * pi;
    for (double t = 0.5 * degree; t < 0.5 * pi; t += 0.5 * degree)
        if (!(slope_at(a, t) > 0.0)) {
            hi = t;
            break;
        }
    top = !(radius_at(a, hi) > r);
    if (top)
        return hi;
    // Newton from the equidistant guess, kept inside a shrinking bracket.
    double lo = 0.0, t = std::clamp(r / a[0], 0.0, hi);
    for (int i = 0; i < 60; ++i) {
        const double f = radius_at(a, t) - r;
        if (f > 0.0)
            hi = t;
        else
            lo = t;
        double next = t - f / slope_at(a, t);
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (std::fabs(next - t) < 1e-15)
            return next;
        t = next;
    }
    return t;
}

// The same with its derivatives: one Newton step from the solution carries
// them (the implicit function's), whatever the type.
template <typename T> T angle_at(const T *a, const T &r)
{
    double av[lens_terms];
    for (int k = 0; k < lens_terms; ++k)
        av[k] = value_of(a[k]);
    bool top = false;
    const T t(angle_in_double(av, value_of(r), top));
    if (top)
        return t;
    return t - (radius_at(a, t) - r) / slope_at(a, t);
}

// Where the ray of (x, y) in one frame lands in the other, turned by the
// rotation vector turn.
template <typename T>
void transfer(const T *a, const T *c, const T turn[3], double x, double y, T &out_x, T &out_y)
{
    using std::atan2;
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T dx = T(x) - c[0], dy = T(y) - c[1];
    const T r = sqrt(dx * dx + dy * dy + T(1e-18));
    const T t = angle_at(a, r);
    const T s = sin(t) / r;
    const T ray[3] = {s * dx, s * dy, cos(t)};
    T b[3];
    rotate_by_vector(turn, ray, b);
    const T side = sqrt(b[0] * b[0] + b[1] * b[1] + T(1e-30));
    const T rb = radius_at(a, atan2(side, b[2]));
    out_x = c[0] + rb * b[0] / side;
    out_y = c[1] + rb * b[1] / side;
}

// a into b's frame by the turn `forward`, and b back into a's.
template <typename T>
void transfer_both_ways(const T *a, const T *c, const T forward[3], const lens_observation &o, T res[4])
{
    const T back[3] = {-forward[0], -forward[1], -forward[2]};
    T x, y;
    transfer(a, c, forward, o.xa, o.ya, x, y);
    res[0] = x - T(o.xb);
    res[1] = y - T(o.yb);
    transfer(a, c, back, o.xb, o.yb, x, y);
    res[2] = x - T(o.xa);
    res[3] = y - T(o.ya);
}

// The transfer error of one feature both ways: a into b's frame and b back
// into a's, so that neither frame's tracking noise is taken as exact. The
// turns are scaled by the one factor the gyro's scale may still be off by:
// the lens's size and the gyro's scale trade against each other in turns
// about axes across the view, and turns about the optical axis, which move
// every point by its radius whatever the lens, tell them apart. So are
// they turned by the small tilt the gyro's axes may still have against the
// camera's: a tilt of the turns' axes moves the picture much as a shifted
// optical centre does.
struct transfer_residual {
    lens_observation o;

    template <typename T> bool operator()(const T *a, const T *c, const T *scale, const T *tilt, T *res) const
    {
        const T given[3] = {scale[0] * o.turn[0], scale[0] * o.turn[1], scale[0] * o.turn[2]};
        T forward[3];
        rotate_by_vector(tilt, given, forward);
        transfer_both_ways(a, c, forward, o, res);
        return true;
    }
};

// The same transfer error with the turn timed as the equidistant fit's
// track_residual times it: from the gyro path between the rows' exposure
// times at the offset, readout and drift (relative to those the path was
// resampled at), scaled and turned by the gyro's alignment, in camera axes.
struct timed_transfer_residual {
    lens_observation o;
    const lens_timing *timing;

    template <typename T>
    bool operator()(const T *a, const T *c, const T *scale, const T *rotation, const T *offset_ms,
                    const T *readout_ms, const T *drift_ppm, T *res) const
    {
        const fit_camera &camera = *timing->camera;
        T top, bottom;
        row_edges_ms(camera, readout_ms[0], top, bottom);
        // The path's stamp of a camera time: the recorded stamp it maps to
        // at the fitted offset and drift, on the path's own clock.
        const T stretch = (T(1.0) + drift_ppm[0] * T(1e-6)) / (1.0 + timing->path_drift_ppm * 1e-6);
        const T ua = (T(timing->path_offset_ms) +
                      (row_time_ms(camera, o.frame, o.row_a, top, bottom) - offset_ms[0]) / stretch) *
                     T(1e-3);
        const T ub = (T(timing->path_offset_ms) +
                      (row_time_ms(camera, o.frame + 1, o.row_b, top, bottom) - offset_ms[0]) / stretch) *
                     T(1e-3);
        T v[3];
        camera_turn_between(*timing->path, ua, ub, rotation, scale, v);
        // The camera turns by v; the world's rays turn back by it.
        const T forward[3] = {-v[0], -v[1], -v[2]};
        transfer_both_ways(a, c, forward, o, res);
        return true;
    }
};

struct slope_floor {
    double angle, floor;
    template <typename T> bool operator()(const T *a, T *res) const
    {
        const T s = slope_at(a, T(angle));
        res[0] = s < T(floor) ? T(slope_floor_weight) * (T(floor) - s) : T(0.0);
        return true;
    }
};

double corner_px(const lens_fit_start &start, double cx, double cy)
{
    camera_geometry g;
    g.width = start.width;
    g.height = start.height;
    g.center_x = cx;
    g.center_y = cy;
    return corner_radius_px(g);
}

double farthest_feature_px(const std::vector<lens_observation> &obs, const double *c)
{
    double hi = 0.0;
    for (const lens_observation &o : obs)
        hi = std::max({hi, std::hypot(o.xa - c[0], o.ya - c[1]), std::hypot(o.xb - c[0], o.yb - c[1])});
    return hi;
}

double nearest_feature_px(const std::vector<lens_observation> &obs, const double *c)
{
    double lo = std::numeric_limits<double>::infinity();
    for (const lens_observation &o : obs)
        lo = std::min({lo, std::hypot(o.xa - c[0], o.ya - c[1]), std::hypot(o.xb - c[0], o.yb - c[1])});
    return lo;
}

// The parameter blocks. With given turns, scale and tilt are the factor
// on them and the small rotation of their axes (camera axes); with timed
// turns, the gyro's scale and alignment (gyro axes, as the joint fit's),
// beside offset, readout and drift.
struct solve_state {
    double a[lens_terms];
    double c[2];
    double scale[1];
    double tilt[3];
    double offset[1], readout[1], drift[1];
    std::vector<double *> blocks() { return {a, c, scale, tilt, offset, readout, drift}; }
};
constexpr int block_sizes[] = {lens_terms, 2, 1, 3, 1, 1, 1};
constexpr int parameter_count = lens_terms + 9;
// Column of each timing value's first parameter.
constexpr int scale_column = lens_terms + 2, tilt_column = lens_terms + 3, offset_column = lens_terms + 6,
              readout_column = lens_terms + 7, drift_column = lens_terms + 8;

// The values held in one fit: with given turns, the timing always and the
// turns' errors unless asked for; with timed turns, those the timing holds.
std::array<bool, 7> held_blocks(bool turn_errors, const lens_timing *timing)
{
    if (!timing)
        return {false, false, !turn_errors, !turn_errors, true, true, true};
    const auto &h = timing->held;
    return {false, false, h[fit_scale], h[fit_rotation], h[fit_offset], h[fit_readout], h[fit_drift]};
}

// One solve with the slope floor at every degree up to last_deg.
void solve(const std::vector<lens_observation> &obs, int last_deg, double floor, bool turn_errors,
           const lens_timing *timing, solve_state &s, ceres::Problem *&kept,
           std::vector<ceres::ResidualBlockId> &data_blocks)
{
    auto *problem = new ceres::Problem;
    data_blocks.clear();
    for (const lens_observation &o : obs) {
        if (timing)
            data_blocks.push_back(problem->AddResidualBlock(
                new ceres::AutoDiffCostFunction<timed_transfer_residual, 4, lens_terms, 2, 1, 3, 1, 1, 1>(
                    new timed_transfer_residual{o, timing}),
                new ceres::HuberLoss(1.0), s.blocks()));
        else
            data_blocks.push_back(problem->AddResidualBlock(
                new ceres::AutoDiffCostFunction<transfer_residual, 4, lens_terms, 2, 1, 3>(new transfer_residual{o}),
                new ceres::HuberLoss(1.0), s.a, s.c, s.scale, s.tilt));
    }
    const std::array<bool, 7> held = held_blocks(turn_errors, timing);
    std::vector<double *> all = s.blocks();
    for (size_t b = 2; b < (timing ? all.size() : 4); ++b)
        if (held[b])
            problem->SetParameterBlockConstant(all[b]);
    if (timing) {
        if (!held[5]) {
            problem->SetParameterLowerBound(s.readout, 0, 0.5);
            problem->SetParameterUpperBound(s.readout, 0, timing->camera->period_ms);
        }
        if (!held[2]) {
            problem->SetParameterLowerBound(s.scale, 0, 0.5);
            problem->SetParameterUpperBound(s.scale, 0, 2.0);
        }
    }
    for (int d = 0; d <= last_deg; ++d)
        problem->AddResidualBlock(
            new ceres::AutoDiffCostFunction<slope_floor, 1, lens_terms>(new slope_floor{d * degree, floor}),
            nullptr, s.a);
    ceres::Solver::Options so;
    so.linear_solver_type = ceres::DENSE_QR;
    so.max_num_iterations = 100;
    // The timed fit's iterations are dear (every track's turn through the
    // gyro path): it stops when a step gains less than 1e-8 of the cost (on
    // hero6 with a barrelled lens the dozen steps more of 1e-10 moved no
    // entry by 0.001 px).
    so.function_tolerance = timing ? 1e-8 : 1e-12;
    so.parameter_tolerance = timing ? 1e-10 : 1e-12;
    so.gradient_tolerance = 1e-14;
    so.num_threads = 4;
    ceres::Solver::Summary summary;
    ceres::Solve(so, problem, &summary);
    delete kept;
    kept = problem;
}

// Standard errors: the cluster-robust (sandwich) covariance over the
// observations' groups, in every parameter's column (parameter_count);
// held values (columns of zeros) get none. The information is scaled to
// unit diagonal before it is inverted: the terms' columns differ by orders
// of magnitude.
Eigen::MatrixXd covariance(ceres::Problem &problem, const std::vector<ceres::ResidualBlockId> &blocks,
                           const std::vector<lens_observation> &obs, const std::array<bool, 7> &held,
                           solve_state &s, double &rms, double &median)
{
    ceres::Problem::EvaluateOptions eo;
    std::vector<int> column_of; // the full column of each evaluated column
    std::vector<double *> all = s.blocks();
    for (size_t b = 0, first = 0; b < all.size(); first += static_cast<size_t>(block_sizes[b]), ++b)
        if (!held[b] && problem.HasParameterBlock(all[b])) {
            eo.parameter_blocks.push_back(all[b]);
            for (int k = 0; k < block_sizes[b]; ++k)
                column_of.push_back(static_cast<int>(first) + k);
        }
    eo.residual_blocks = blocks;
    eo.apply_loss_function = false;
    double cost = 0.0;
    std::vector<double> res;
    ceres::CRSMatrix jac;
    problem.Evaluate(eo, &cost, &res, nullptr, &jac);
    rms = std::sqrt(2.0 * cost / std::max<size_t>(1, res.size() / 2));
    std::vector<double> lengths;
    for (size_t r = 0; r + 1 < res.size(); r += 2)
        lengths.push_back(std::hypot(res[r], res[r + 1]));
    median = 0.0;
    if (!lengths.empty()) {
        std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() / 2), lengths.end());
        median = lengths[lengths.size() / 2];
    }
    const int nf = static_cast<int>(column_of.size());
    int groups = 0;
    for (const lens_observation &o : obs)
        groups = std::max(groups, o.group + 1);
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(nf, nf);
    std::vector<Eigen::VectorXd> score(static_cast<size_t>(groups), Eigen::VectorXd::Zero(nf));
    Eigen::VectorXd row(nf);
    for (int r = 0; r < jac.num_rows; ++r) {
        row.setZero();
        for (int i = jac.rows[static_cast<size_t>(r)]; i < jac.rows[static_cast<size_t>(r) + 1]; ++i)
            row(jac.cols[static_cast<size_t>(i)]) = jac.values[static_cast<size_t>(i)];
        h.selfadjointView<Eigen::Lower>().rankUpdate(row);
        score[static_cast<size_t>(obs[static_cast<size_t>(r / 4)].group)] += row * res[static_cast<size_t>(r)];
    }
    h = h.selfadjointView<Eigen::Lower>();
    Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(nf, nf);
    int used = 0;
    for (const Eigen::VectorXd &g : score)
        if (g.squaredNorm() > 0.0) {
            meat += g * g.transpose();
            ++used;
        }
    if (used > 1)
        meat *= static_cast<double>(used) / (used - 1);
    const Eigen::VectorXd d = h.diagonal().cwiseMax(1e-300).cwiseSqrt().cwiseInverse();
    const Eigen::MatrixXd scaled = d.asDiagonal() * h * d.asDiagonal();
    const Eigen::MatrixXd hi = d.asDiagonal() * scaled.completeOrthogonalDecomposition().pseudoInverse() * d.asDiagonal();
    const Eigen::MatrixXd free_cov = hi * meat * hi;
    Eigen::MatrixXd cov = Eigen::MatrixXd::Zero(parameter_count, parameter_count);
    for (int i = 0; i < nf; ++i)
        for (int j = 0; j < nf; ++j)
            cov(column_of[static_cast<size_t>(i)], column_of[static_cast<size_t>(j)]) = free_cov(i, j);
    return cov;
}

} // namespace

double lens_radius(const lens_polynomial &a, double angle_rad)
{
    return radius_at(a.data(), angle_rad);
}

double lens_slope(const lens_polynomial &a, double angle_rad)
{
    return slope_at(a.data(), angle_rad);
}

double lens_angle(const lens_polynomial &a, double radius_px)
{
    bool top = false;
    return angle_in_double(a.data(), radius_px, top);
}

namespace {

// Both fits: with given turns (timing null) or timed ones.
lens_fit_result fit_lens_with(const std::vector<lens_observation> &obs, const lens_fit_start &start,
                              const lens_timing *timing)
{
    lens_fit_result out;
    out.observations = static_cast<int>(obs.size());
    std::vector<bool> seen;
    for (const lens_observation &o : obs) {
        if (o.group < 0)
            throw std::invalid_argument("lens_observation.group must not be negative");
        if (static_cast<size_t>(o.group) >= seen.size())
            seen.resize(static_cast<size_t>(o.group) + 1, false);
        seen[static_cast<size_t>(o.group)] = true;
    }
    out.groups = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    if (out.groups < 3 || !(start.focal_px > 0.0) || start.width <= 0 || start.height <= 0) {
        out.why = "features of " + std::to_string(out.groups) + " frame pairs; at least 3 are needed";
        return out;
    }
    solve_state s{};
    s.a[0] = start.focal_px;
    if (std::any_of(start.curve.begin(), start.curve.end(), [](double a) { return a != 0.0; }))
        std::copy(start.curve.begin(), start.curve.end(), s.a);
    s.c[0] = start.center_x;
    s.c[1] = start.center_y;
    s.scale[0] = 1.0;
    if (timing) {
        const fit_values &v = timing->start;
        s.scale[0] = v.scale;
        std::copy(v.rotation.begin(), v.rotation.end(), s.tilt);
        s.offset[0] = v.offset_ms;
        s.readout[0] = v.readout_ms;
        s.drift[0] = v.drift_ppm;
    }
    const std::array<bool, 7> held = held_blocks(start.fit_turn_errors, timing);
    const double floor = slope_floor_share * start.focal_px;
    ceres::Problem *problem = nullptr;
    std::vector<ceres::ResidualBlockId> blocks;
    // The curve is fitted, and must rise, out to the angle of the farthest
    // feature; beyond it the table goes on along the curve's tangent there,
    // since a polynomial beyond its data can turn anywhere, and a floor
    // holding it up there would bend the part the features cover. The first
    // solve holds the axis alone; each next one holds the floor out to the
    // farthest feature's angle by the last one, until that lies within it.
    int reach = std::clamp(start.first_reach_deg, 0, 89);
    double edge = -1.0, hi = 0.0; // radians; pixels
    for (int round = 0; round < 8 && edge < 0.0; ++round) {
        solve(obs, reach, floor, start.fit_turn_errors, timing, s, problem, blocks);
        hi = farthest_feature_px(obs, s.c);
        bool top = false;
        const double at = angle_in_double(s.a, hi, top);
        const int need = static_cast<int>(std::ceil(at / degree));
        if (!top && need <= reach)
            edge = at;
        else if (reach >= 89)
            break;
        else
            reach = std::min(89, top ? std::max(reach + 10, need + 2) : need);
    }
    if (edge < 0.0 || !(slope_at(s.a, edge) > 0.0)) {
        out.why = "the fitted lens does not rise out to the farthest feature within 89 degrees of the axis";
        delete problem;
        return out;
    }
    const Eigen::MatrixXd cov = covariance(*problem, blocks, obs, held, s, out.rms_px, out.median_px);
    delete problem;

    std::copy(s.a, s.a + lens_terms, out.curve.begin());
    out.center_x = s.c[0];
    out.center_y = s.c[1];
    out.sigma_center_x = std::sqrt(std::max(0.0, cov(lens_terms, lens_terms)));
    out.sigma_center_y = std::sqrt(std::max(0.0, cov(lens_terms + 1, lens_terms + 1)));
    auto sigma = [&](int column) { return std::sqrt(std::max(0.0, cov(column, column))); };
    if (timing) {
        out.timed = true;
        out.timing = timing->start;
        out.timing.scale = s.scale[0];
        out.timing.rotation = {s.tilt[0], s.tilt[1], s.tilt[2]};
        out.timing.offset_ms = s.offset[0];
        out.timing.readout_ms = s.readout[0];
        out.timing.drift_ppm = s.drift[0];
        out.timing_sigma = fit_values{};
        out.timing_sigma.scale = sigma(scale_column);
        out.timing_sigma.rotation = {sigma(tilt_column), sigma(tilt_column + 1), sigma(tilt_column + 2)};
        out.timing_sigma.offset_ms = sigma(offset_column);
        out.timing_sigma.readout_ms = sigma(readout_column);
        out.timing_sigma.drift_ppm = sigma(drift_column);
    } else {
        out.turn_scale = s.scale[0];
        out.sigma_turn_scale = sigma(scale_column);
        for (int k = 0; k < 3; ++k) {
            out.turn_tilt[static_cast<size_t>(k)] = s.tilt[k];
            out.sigma_turn_tilt[static_cast<size_t>(k)] = sigma(tilt_column + k);
        }
    }
    out.covered_min_px = nearest_feature_px(obs, s.c);
    out.covered_max_px = hi;
    tabulate_lens_fit(out, edge, cov, start.width, start.height);
    return out;
}

} // namespace

void tabulate_lens_fit(lens_fit_result &out, double edge, const Eigen::MatrixXd &cov, int width, int height)
{
    const double *a = out.curve.data();
    out.covered_angle_deg = edge / degree;
    const double edge_r = radius_at(a, edge), edge_slope = slope_at(a, edge);
    const double corner = corner_px({width, height, 0.0, 0.0, 0.0, false}, out.center_x, out.center_y);
    const double corner_deg =
        (corner <= edge_r ? lens_angle(out.curve, corner) : edge + (corner - edge_r) / edge_slope) / degree;
    if (!(corner_deg <= 88.0)) {
        out.why = "the fitted lens puts the picture's corner beyond 88 degrees from the axis";
        return;
    }
    const int last = degree_table_last(corner_deg);
    out.fov_deg = 2.0 * last;
    for (int i = 0; i <= last; ++i) {
        const double t = i * degree;
        // Radius and its gradient in the curve's terms: on the curve, or on
        // its tangent at the farthest feature.
        const bool beyond = t > edge;
        const double at = beyond ? edge : t;
        Eigen::VectorXd g = Eigen::VectorXd::Zero(cov.rows());
        for (int k = 0; k < lens_terms; ++k) {
            g(k) = std::pow(at, 2 * k + 1);
            if (beyond)
                g(k) += (2 * k + 1) * std::pow(at, 2 * k) * (t - edge);
        }
        const double r = beyond ? edge_r + edge_slope * (t - edge) : radius_at(a, t);
        // In float, as the set-up carries it, every entry must rise.
        if (i > 0 && !(static_cast<float>(r) > static_cast<float>(out.radius_px.back()))) {
            out.why = "the fitted lens does not rise at " + std::to_string(i) + " degrees";
            return;
        }
        out.radius_px.push_back(r);
        out.sigma_px.push_back(std::sqrt(std::max(0.0, g.dot(cov * g))));
        out.extrapolated.push_back(i > 0 && (r < out.covered_min_px || r > out.covered_max_px));
    }
    out.ok = true;
}

lens_fit_result fit_lens(const std::vector<lens_observation> &obs, const lens_fit_start &start)
{
    return fit_lens_with(obs, start, nullptr);
}

lens_fit_result fit_lens_and_timing(const std::vector<lens_observation> &obs, const lens_fit_start &start,
                                    const lens_timing &timing)
{
    if (!timing.path || !timing.camera)
        throw std::invalid_argument("fit_lens_and_timing needs the gyro path and the camera");
    return fit_lens_with(obs, start, &timing);
}

json lens_fit_json(const lens_fit_result &f)
{
    json entries = json::array();
    for (size_t i = 0; i < f.radius_px.size(); ++i)
        entries.push_back({{"angle_deg", static_cast<int>(i)},
                           {"radius_px", f.radius_px[i]},
                           {"sigma_px", f.sigma_px[i]},
                           {"extrapolated", static_cast<bool>(f.extrapolated[i])}});
    json out = {{"model", "odd polynomial in the angle, a1 t + a3 t^3 + ... + a11 t^11 (px, t in rad), its tangent beyond the farthest feature"},
                {"coefficients_px", f.curve},
                {"optical_center",
                 {{"x", f.center_x + 0.5},
                  {"y", f.center_y + 0.5},
                  {"sigma_x", f.sigma_center_x},
                  {"sigma_y", f.sigma_center_y}}},
                {"lens_fov_deg", f.fov_deg},
                {"covered_angle_deg", f.covered_angle_deg},
                {"covered_radius_px", {f.covered_min_px, f.covered_max_px}},
                {"entries", entries},
                {"residual_rms_px", f.rms_px},
                {"residual_median_px", f.median_px},
                {"observations", f.observations},
                {"frame_pairs", f.groups}};
    // Fitted with the timing, the gyro's scale and alignment are the
    // report's values; with given turns, the factor and tilt on them.
    out["fitted_with_timing"] = f.timed;
    if (!f.timed) {
        out["turn_scale"] = f.turn_scale;
        out["turn_scale_sigma"] = f.sigma_turn_scale;
        out["turn_tilt_rad"] = f.turn_tilt;
        out["turn_tilt_sigma_rad"] = f.sigma_turn_tilt;
    }
    return out;
}

void put_fitted_lens(json &document, const lens_fit_result &f)
{
    std::vector<float> radius(f.radius_px.begin(), f.radius_px.end());
    put_lens_table(document, f.fov_deg, radius);
    // The set-up measures the optical centre on pixel edges.
    put_record_key(document, "opt_center.x", f.center_x + 0.5);
    put_record_key(document, "opt_center.y", f.center_y + 0.5);
}

} // namespace shake
