/*
 * Fits offset, readout, focal length, gyro alignment, scale and drift together to the feature
 * tracks with Ceres, and decides which of them the clip can determine. joint_fit solves up to
 * three rounds; after each it turns the Jacobian into standard errors, and values whose error is
 * too large return to their start and stay held. One blocks object, the held flags and the
 * variances carry over between rounds. reprojection_error then measures the final values without
 * the robust loss.
 */
#include "joint_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <ceres/ceres.h>

namespace shake {

namespace {

constexpr double degree = 3.14159265358979323846 / 180.0;

// What a standard error beyond which a value counts as not resolved: the
// data would let it wander by more than a camera team could use.
bool resolved_value(int k, double sigma, const fit_values &v, std::string &why)
{
    // The limits for readout and focal length follow the fitted value: a readout of 20 ms may be
    // off by 1 ms, a focal length of 1000 px by 20 px. The readout's limit never falls below 0.05
    // ms.
    double limit = 0.0;
    const char *unit = "";
    double shown = sigma;
    switch (k) {
    case fit_offset:
        limit = 0.5, unit = " ms";
        break;
    case fit_readout:
        limit = 0.05 * std::max(v.readout_ms, 1.0), unit = " ms";
        break;
    case fit_focal:
        limit = 0.02 * v.focal_px, unit = " px";
        break;
    case fit_rotation:
        limit = 0.5 * degree, unit = " deg", shown = sigma / degree;
        break;
    case fit_scale:
        limit = 0.02;
        break;
    case fit_drift:
        limit = 50.0, unit = " ppm";
        break;
    default:
        break;
    }
    // An infinite error marks a direction the tracks cannot see; NaN fails here too, and why is
    // written only on failure.
    if (std::isfinite(sigma) && sigma <= limit)
        return true;
    char text[160];
    if (std::isfinite(sigma))
        std::snprintf(text, sizeof text, "standard error %.3g%s", shown, unit);
    else
        std::snprintf(text, sizeof text, "the tracks do not depend on it");
    why = text;
    return false;
}

// The parameter memory Ceres optimises in place. Its problem keeps raw pointers to these members,
// so the object must stay at its address while a problem is using it.
struct blocks {
    double offset, readout, focal, rotation[3], scale, drift;
    explicit blocks(const fit_values &v)
        : offset(v.offset_ms), readout(v.readout_ms), focal(v.focal_px),
          rotation{v.rotation[0], v.rotation[1], v.rotation[2]}, scale(v.scale), drift(v.drift_ppm)
    {
    }
    fit_values values() const
    {
        fit_values v;
        v.offset_ms = offset;
        v.readout_ms = readout;
        v.focal_px = focal;
        v.rotation = {rotation[0], rotation[1], rotation[2]};
        v.scale = scale;
        v.drift_ppm = drift;
        return v;
    }
    // The order must match the parameters of track_residual, the template sizes in cost_of and the
    // fit_ indices used on the returned pointers. Rotation is one block of three, so six pointers
    // cover eight numbers.
    std::vector<double *> all() { return {&offset, &readout, &focal, rotation, &scale, &drift}; }
};

// Two residuals (x and y) per track. The cost function owns the residual functor, but path and
// camera are held by address and must outlive the problem.
ceres::CostFunction *cost_of(const gyro_path &path, const fit_camera &camera, const pair_tracks &p, size_t i)
{
    return new ceres::AutoDiffCostFunction<track_residual, 2, 1, 1, 1, 3, 1, 1>(
        new track_residual{&path, &camera, p.frame, p.a[i].x, p.a[i].y, p.b[i].x, p.b[i].y, p.exposed_row_a(i),
                           p.exposed_row_b(i)});
}

} // namespace

// Evaluates the model in plain doubles over the pairs that use indexes. Each track counts at its
// full distance, so outliers raise the rms more than the median.
void reprojection_error(const std::vector<pair_tracks> &pairs, const std::vector<int> &use, const gyro_path &path,
                        const fit_camera &camera, const fit_values &v, double &rms, double &median)
{
    blocks b(v);
    std::vector<double> e;
    double sum = 0.0;
    for (int k : use) {
        const pair_tracks &p = pairs[static_cast<size_t>(k)];
        for (size_t i = 0; i < p.a.size(); ++i) {
            track_residual r{&path,    &camera,  p.frame,           p.a[i].x,          p.a[i].y,
                             p.b[i].x, p.b[i].y, p.exposed_row_a(i), p.exposed_row_b(i)};
            double res[2];
            r(&b.offset, &b.readout, &b.focal, b.rotation, &b.scale, &b.drift, res);
            double d = std::hypot(res[0], res[1]);
            e.push_back(d);
            sum += d * d;
        }
    }
    if (e.empty()) {
        rms = median = 0.0;
        return;
    }
    rms = std::sqrt(sum / e.size());
    // A partial sort is enough for the middle element. With an even count this takes the upper of
    // the two: the third smallest of four.
    std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
    median = e[e.size() / 2];
}

// Every round rebuilds the problem from b, solves it, judges each free value and stops once no
// value is newly held. For a value held on the way, the result reports the error that led to it,
// not one from a later round.
fit_result joint_fit(const std::vector<pair_tracks> &pairs, const std::vector<int> &use, const gyro_path &path,
                     const fit_camera &camera, const fit_values &start, bool hold_drift)
{
    fit_result result;
    std::array<bool, fit_value_count> held{};
    held[fit_drift] = hold_drift;
    blocks b(start);
    // Variance of each parameter where it was last free; held from the
    // start: infinite.
    std::vector<double> var(8, std::numeric_limits<double>::infinity());
    for (int round = 0; round < 3; ++round) {
        ceres::Problem::Options po;
        ceres::Problem problem(po);
        int tracks = 0;
        std::vector<int> block_pair; // the pair (index into use) of each residual block
        for (size_t u = 0; u < use.size(); ++u) {
            const pair_tracks &p = pairs[static_cast<size_t>(use[u])];
            for (size_t i = 0; i < p.a.size(); ++i, ++tracks) {
                // The Huber loss is quadratic up to 0.5 px of error and linear beyond, which
                // limits the pull of bad tracks. The problem takes ownership of both objects.
                problem.AddResidualBlock(cost_of(path, camera, p, i), new ceres::HuberLoss(0.5), b.all());
                block_pair.push_back(static_cast<int>(u));
            }
        }
        result.tracks = tracks;
        result.pairs = static_cast<int>(use.size());
        if (tracks == 0)
            break;
        // A readout above the frame period would make the blanking in row_edges_ms negative. Focal
        // length and scale are kept away from zero: from 1000 px the focal length can move between
        // 200 and 5000 px.
        problem.SetParameterLowerBound(&b.readout, 0, 0.5);
        problem.SetParameterUpperBound(&b.readout, 0, camera.period_ms);
        problem.SetParameterLowerBound(&b.focal, 0, 0.2 * start.focal_px);
        problem.SetParameterUpperBound(&b.focal, 0, 5.0 * start.focal_px);
        problem.SetParameterLowerBound(&b.scale, 0, 0.5);
        problem.SetParameterUpperBound(&b.scale, 0, 2.0);
        std::vector<double *> ptrs = b.all();
        for (int k = 0; k < fit_value_count; ++k)
            if (held[static_cast<size_t>(k)])
                problem.SetParameterBlockConstant(ptrs[static_cast<size_t>(k)]);

        ceres::Solver::Options so;
        so.linear_solver_type = ceres::DENSE_QR;
        so.max_num_iterations = 60;
        so.function_tolerance = 1e-10;
        so.parameter_tolerance = 1e-10;
        so.num_threads = 4;
        ceres::Solver::Summary summary;
        ceres::Solve(so, &problem, &summary);
        result.iterations += static_cast<int>(summary.iterations.size());

        // Standard errors: the cluster-robust (sandwich) covariance over
        // frame pairs, since the tracks of one pair share its tracking and
        // model errors and are not independent evidence. A direction the
        // tracks do not see gives an infinite error instead of a number.
        ceres::Problem::EvaluateOptions eo;
        // Passing ptrs fixes the Jacobian's column order to offset, readout, focal, three of
        // rotation, scale, drift, which the indices below rely on.
        eo.parameter_blocks = ptrs;
        double cost = 0.0;
        std::vector<double> residuals;
        ceres::CRSMatrix jac;
        problem.Evaluate(eo, &cost, &residuals, nullptr, &jac);
        result.cost = cost / std::max(1, tracks);
        const int np = 8;
        Eigen::MatrixXd jtj = Eigen::MatrixXd::Zero(np, np);
        std::vector<Eigen::VectorXd> score(use.size(), Eigen::VectorXd::Zero(np));
        {
            Eigen::VectorXd row(np);
            for (int r = 0; r < jac.num_rows; ++r) {
                row.setZero();
                for (int idx = jac.rows[static_cast<size_t>(r)]; idx < jac.rows[static_cast<size_t>(r) + 1]; ++idx)
                    row(jac.cols[static_cast<size_t>(idx)]) = jac.values[static_cast<size_t>(idx)];
                jtj += row * row.transpose();
                // Each track gives two rows, so row 7 belongs to block 3. Gradients are summed per
                // pair before they are squared, which lets errors shared within a pair add up
                // instead of averaging out.
                score[static_cast<size_t>(block_pair[static_cast<size_t>(r / 2)])] +=
                    row * residuals[static_cast<size_t>(r)];
            }
        }
        // Column index of each value's first parameter.
        const int first[fit_value_count] = {0, 1, 2, 3, 6, 7};
        {
            fit_values at = b.values();
            const double bound[8] = {0.1, 0.01 * at.readout_ms, 0.005 * at.focal_px, 0.3 * degree, 0.3 * degree,
                                     0.3 * degree, 0.01, 5.0};
            // The root mean square derivative over the tracks times the bound: the pixels a
            // typical track moves when the value changes by its bound. At a readout of 20 ms the
            // bound is 0.2 ms, so 0.03 px per ms gives 0.006 px. For rotation the weakest axis
            // counts.
            auto reach = [&](int col) { return std::sqrt(jtj(col, col) / std::max(1, tracks)) * bound[col]; };
            for (int k = 0; k < fit_value_count; ++k)
                if (!held[static_cast<size_t>(k)])
                    result.reach_px[static_cast<size_t>(k)] =
                        k == fit_rotation ? std::min({reach(3), reach(4), reach(5)}) : reach(first[k]);
        }
        // Columns of the values still free; a held readout leaves 0, 2, 3, 4, 5, 6, 7. The
        // matrices below are indexed by position in this list.
        std::vector<int> free;
        for (int k = 0; k < fit_value_count; ++k)
            if (!held[static_cast<size_t>(k)])
                for (int c = first[k]; c < (k + 1 < fit_value_count ? first[k + 1] : np); ++c)
                    free.push_back(c);
        const int nf = static_cast<int>(free.size());
        Eigen::MatrixXd a(nf, nf), meat = Eigen::MatrixXd::Zero(nf, nf);
        for (int i = 0; i < nf; ++i)
            for (int j = 0; j < nf; ++j)
                a(i, j) = jtj(free[static_cast<size_t>(i)], free[static_cast<size_t>(j)]);
        for (const Eigen::VectorXd &g : score) {
            Eigen::VectorXd gf(nf);
            for (int i = 0; i < nf; ++i)
                gf(i) = g(free[static_cast<size_t>(i)]);
            meat += gf * gf.transpose();
        }
        const double groups = static_cast<double>(score.size());
        if (groups > 1.0)
            meat *= groups / (groups - 1.0);
        // Scaling to a unit diagonal takes out the units (ms, px, radians), so that one eigenvalue
        // threshold suits every column. The tiny floor avoids dividing by zero for a column of
        // zeros.
        Eigen::VectorXd d = a.diagonal().cwiseMax(1e-300).cwiseSqrt();
        Eigen::MatrixXd c = d.asDiagonal().inverse() * a * d.asDiagonal().inverse();
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(c);
        Eigen::MatrixXd inverse = Eigen::MatrixXd::Zero(nf, nf);
        std::vector<bool> unseen(static_cast<size_t>(nf), false);
        // Inverts over the directions the tracks see and leaves out the rest. Two columns that are
        // exactly proportional give an eigenvalue of 0 with a vector near (0.71, -0.71), so both
        // values are marked unseen.
        for (int k = 0; k < nf; ++k) {
            double lambda = eig.eigenvalues()(k);
            Eigen::VectorXd v = eig.eigenvectors().col(k);
            if (lambda > 1e-12) {
                inverse += v * v.transpose() / lambda;
                continue;
            }
            for (int i = 0; i < nf; ++i)
                if (v(i) * v(i) > 1e-6)
                    unseen[static_cast<size_t>(i)] = true;
        }
        inverse = d.asDiagonal().inverse() * inverse * d.asDiagonal().inverse();
        Eigen::MatrixXd cov = inverse * meat * inverse;
        // Only free columns are overwritten: a held value keeps the variance of the round that
        // dropped it.
        for (int i = 0; i < nf; ++i)
            var[static_cast<size_t>(free[static_cast<size_t>(i)])] =
                unseen[static_cast<size_t>(i)] || !(a(i, i) > 0.0) ? std::numeric_limits<double>::infinity()
                                                                   : cov(i, i);
        fit_values sigma;
        sigma.offset_ms = std::sqrt(var[0]);
        sigma.readout_ms = std::sqrt(var[1]);
        sigma.focal_px = std::sqrt(var[2]);
        sigma.rotation = {std::sqrt(var[3]), std::sqrt(var[4]), std::sqrt(var[5])};
        sigma.scale = std::sqrt(var[6]);
        sigma.drift_ppm = std::sqrt(var[7]);
        // Rotation is judged and held as one block, by its worst axis.
        const double per_value[fit_value_count] = {
            sigma.offset_ms, sigma.readout_ms, sigma.focal_px,
            std::max({sigma.rotation[0], sigma.rotation[1], sigma.rotation[2]}), sigma.scale, sigma.drift_ppm};

        bool newly_held = false;
        fit_values now = b.values();
        for (int k = 0; k < fit_value_count; ++k) {
            size_t ks = static_cast<size_t>(k);
            if (held[ks]) {
                // A reason left by an earlier round is kept; the fallback texts serve only a value
                // held without one.
                result.resolved[ks] = false;
                if (result.why[ks].empty())
                    result.why[ks] = k == fit_drift && hold_drift ? "the clip is too short to show it"
                                                                    : "held at the start value";
                continue;
            }
            result.resolved[ks] = resolved_value(k, per_value[k], now, result.why[ks]);
            if (!result.resolved[ks]) {
                held[ks] = true;
                newly_held = true;
                continue;
            }
            // Below this reach the tracks move less than the model's own
            // small errors (rendering, lens, interpolation) for a change of
            // the value by its bound: on rendered clips of known truth such
            // values came out wrong beyond their error bars.
            const double least_reach_px[fit_value_count] = {0.009, 0.005, 0.01, 0.008, 0.02, 0.002};
            // newly_held stays unset here, so little reach alone does not start another round.
            if (result.resolved[ks] && result.reach_px[ks] < least_reach_px[k]) {
                result.resolved[ks] = false;
                char text[160];
                std::snprintf(text, sizeof text,
                              "too little motion: a change by its bound moves the tracks by %.4f px", result.reach_px[ks]);
                // Said so, but kept in the fit: holding it would bend the others.
                result.why[ks] = text;
            }
        }
        result.sigma = sigma;
        if (!newly_held)
            break;
        // Held values go back to where they started before the others are
        // fitted again.
        fit_values restart = b.values();
        if (held[fit_offset])
            restart.offset_ms = start.offset_ms;
        if (held[fit_readout])
            restart.readout_ms = start.readout_ms;
        if (held[fit_focal])
            restart.focal_px = start.focal_px;
        if (held[fit_rotation])
            restart.rotation = start.rotation;
        if (held[fit_scale])
            restart.scale = start.scale;
        if (held[fit_drift])
            restart.drift_ppm = start.drift_ppm;
        b = blocks(restart);
    }
    result.values = b.values();
    result.held = held;
    reprojection_error(pairs, use, path, camera, result.values, result.rms_px, result.median_px);
    return result;
}

} // namespace shake
