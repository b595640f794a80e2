#include "warp/lens_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "shared/tolerance.h"

namespace {

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double deg = pi_f / 180.0;

// A table-mode record over the caller's table, and lens memory pre-filled
// with NaN so that any slot the preparation did not write, if read, shows.
struct lens_fixture {
    std::vector<float> table;
    std::vector<double> heap;
    eis_setup_info setup{};
    lens_lut lut{};

    lens_fixture(std::vector<float> radii, float fov, uint16_t count, size_t heap_slots = 0)
        : table(std::move(radii))
    {
        setup.lens_mode = EIS_LENS_MODE_TABLE;
        setup.lens_fov = fov;
        setup.lens_radius_table = table.data();
        setup.lens_radius_count = count;
        if (heap_slots == 0) {
            const int64_t bytes = lens_lut_heap_bytes(setup);
            heap_slots = bytes > 0 ? static_cast<size_t>(bytes) / sizeof(double) : 1;
        }
        // One guard slot beyond what was asked for.
        heap.assign(heap_slots + 1, nan_d);
        setup.heap_addr = heap.data();
        setup.heap_size = static_cast<int32_t>(heap_slots * sizeof(double));
    }
    void init(int32_t channel = 0) { init_lens_lut(channel, lut, setup); }
    const double *angle_at_px() const { return heap.data(); }
    const double *entry_angle() const { return heap.data() + lut.lut_angle.total + 1; }
};

class LensModel : public testing::Test {
  protected:
    void SetUp() override { clear_captured_lines(); }
};

// 0, 10, 20, 30 pixels at 0 .. 3 degrees: ten pixels per degree.
lens_fixture linear_lens()
{
    return lens_fixture({0.0f, 10.0f, 20.0f, 30.0f}, 6.0f, 4);
}

TEST_F(LensModel, BuildsBothAngleTables)
{
    lens_fixture lens = linear_lens();
    lens.init(2);
    EXPECT_EQ(lens.lut.lens_mode, EIS_LENS_MODE_TABLE);
    EXPECT_EQ(lens.lut.lut_step, 1.0f);
    EXPECT_EQ(lens.lut.lut_radius.total, 4);
    EXPECT_EQ(lens.lut.lut_angle.total, 31);
    EXPECT_TRUE(captured(log_level::debug, "init_lens_lut",
                         "Channel 2: lut_radius.total = 4, lut_angle.total = 31, lut_step: 1.000000\n"));
    EXPECT_TRUE(captured_lines(log_level::error).empty());

    // Placement: the angle-per-pixel table first, 32 slots, then the entries' angles.
    EXPECT_EQ(lens.lut.lut_angle.angle, lens.heap.data());
    EXPECT_EQ(lens.lut.lut_radius.angle, lens.heap.data() + 32);
    EXPECT_EQ(lens.lut.lut_radius.radius, lens.table.data());

    const double *a = lens.angle_at_px();
    EXPECT_EQ(a[0], 0.0);
    // Each pixel adds 0.017453292f / 10 rounded to float; 30 additions in
    // double stay within 1e-12 of j times that step.
    const double per_px = static_cast<double>(degree_f / 10.0f);
    for (int j = 1; j <= 30; ++j)
        EXPECT_NEAR(a[j], j * per_px, 1e-12) << "pixel " << j;
    EXPECT_NEAR(a[10], 1.0 * deg, 1e-8);
    EXPECT_NEAR(a[25], 2.5 * deg, 1e-8);
    EXPECT_TRUE(std::isnan(a[31])); // the spare slot: radius 31 is beyond the table

    const double *e = lens.entry_angle();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e[i], i * pi_f / 180.0) << "entry " << i;
    EXPECT_TRUE(std::isnan(lens.heap.back())); // nothing past the memory asked for
}

TEST_F(LensModel, RadiusAtAngle)
{
    lens_fixture lens = linear_lens();
    lens.init();
    struct Case {
        double angle; // radians
        float radius; // pixels
        float tolerance;
    };
    // Inside the table the angle is rounded to float and interpolated: a few
    // float ulps of 30 pixels. Beyond it the result is exact.
    const Case cases[] = {
        {1.5 * deg, 15.0f, 1e-5f},
        {-1.5 * deg, -15.0f, 1e-5f},
        {0.25 * deg, 2.5f, 1e-5f},
        {2.999 * deg, 29.99f, 1e-4f},
        {5.0 * deg, 32.0f, 0.0f}, // 5 + 30 + 1 - 4: one pixel per step past 3 degrees
        {-5.0 * deg, -32.0f, 0.0f},
        {0.0, 0.0f, 0.0f},
        // Angles within 1e-6 of zero count as not positive: the sign flips.
        {5e-7, -5e-7f / static_cast<float>(deg) * 10.0f, 1e-8f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(lut_radius_at_angle(lens.lut, c.angle), c.radius, c.tolerance) << c.angle;
}

TEST_F(LensModel, AngleAtRadius)
{
    lens_fixture lens = linear_lens();
    lens.init();
    const double *a = lens.angle_at_px();
    // Inside: float interpolation between float-rounded entries.
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 25.0f), static_cast<double>(static_cast<float>(a[25])));
    EXPECT_EQ(lut_angle_at_radius(lens.lut, -25.0f), -static_cast<double>(static_cast<float>(a[25])));
    EXPECT_NEAR(lut_angle_at_radius(lens.lut, 15.5f), 1.55 * deg, 1e-7);
    EXPECT_NEAR(lut_angle_at_radius(lens.lut, 29.5f), 2.95 * deg, 1e-7);
    // From radius 30 on, proportional to the last entry: (k + 1) * A[30] / 31.
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 40.0f), 41.0 * a[30] / 31.0);
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 30.0f), 31.0 * a[30] / 31.0);
    EXPECT_EQ(lut_angle_at_radius(lens.lut, -40.7f), -(41.0 * a[30] / 31.0));
    // Radii within 1e-6 of zero count as not positive.
    EXPECT_LT(lut_angle_at_radius(lens.lut, 5e-7f), 0.0);
    EXPECT_GT(lut_angle_at_radius(lens.lut, 2e-6f), 0.0);
}

TEST_F(LensModel, DecreasingTableIsReportedAndLookupsStayInsideWhatWasBuilt)
{
    lens_fixture lens({0.0f, 10.0f, 10.0f, 30.0f}, 6.0f, 4);
    lens.init(1);
    EXPECT_TRUE(captured(log_level::error, "init_lens_lut",
                         "Channel 1: Radius look up table No.2 [10.000000] cannot be less than No.1 "
                         "[10.000000].  The relationship between degree and radius must be monotonic "
                         "increasing.\n"));
    EXPECT_EQ(lens.lut.lens_mode, EIS_LENS_MODE_TABLE); // the table model stays selected
    EXPECT_EQ(lens.lut.lut_angle.total, 31);
    EXPECT_EQ(lens.lut.lut_angle.built, 11);
    EXPECT_EQ(lens.lut.lut_radius.built, 2);

    const double *a = lens.angle_at_px();
    for (int j = 0; j <= 10; ++j)
        EXPECT_FALSE(std::isnan(a[j])) << "pixel " << j;
    for (int j = 11; j <= 31; ++j)
        EXPECT_TRUE(std::isnan(a[j])) << "pixel " << j;
    const double *e = lens.entry_angle();
    EXPECT_FALSE(std::isnan(e[1]));
    EXPECT_TRUE(std::isnan(e[2]));
    EXPECT_TRUE(std::isnan(e[3]));

    // The unbuilt slots hold NaN; no lookup may see them. Past the built
    // part the lookups extrapolate from its last entry as past a full table.
    EXPECT_NEAR(lut_radius_at_angle(lens.lut, 0.5 * deg), 5.0f, 1e-5f);
    EXPECT_EQ(lut_radius_at_angle(lens.lut, 2.5 * deg), 2.0f + 10.0f + 1.0f - 2.0f);
    EXPECT_NEAR(lut_angle_at_radius(lens.lut, 5.5f), 0.55 * deg, 1e-7);
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 20.0f), 21.0 * a[10] / 11.0);
    for (float r = 0.5f; r < 60.0f; r += 0.5f) {
        EXPECT_FALSE(std::isnan(lut_angle_at_radius(lens.lut, r))) << r;
        EXPECT_FALSE(std::isnan(lut_radius_at_angle(lens.lut, r * 0.1 * deg))) << r;
    }
}

TEST_F(LensModel, FailureAtTheFirstSegmentLeavesOnlySlotZero)
{
    lens_fixture lens({5.0f, 4.0f, 30.0f}, 4.0f, 3);
    lens.init();
    EXPECT_TRUE(captured(log_level::error, "init_lens_lut",
                         "Channel 0: Radius look up table No.1 [4.000000] cannot be less than No.0 "
                         "[5.000000].  The relationship between degree and radius must be monotonic "
                         "increasing.\n"));
    EXPECT_EQ(lens.lut.lut_angle.built, 1);
    EXPECT_EQ(lens.lut.lut_radius.built, 1);
    // A single usable entry: both lookups extrapolate from slot 0.
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 12.0f), 0.0);
    EXPECT_EQ(lut_radius_at_angle(lens.lut, 1.5 * deg), 1.0f + 5.0f + 1.0f - 1.0f);
}

TEST_F(LensModel, NaNRadiusStopsTheBuild)
{
    lens_fixture lens({0.0f, 10.0f, nan_f, 30.0f}, 6.0f, 4);
    lens.init();
    EXPECT_EQ(captured_lines(log_level::error).size(), 1u);
    EXPECT_EQ(lens.lut.lut_radius.built, 2);
    EXPECT_EQ(lens.lut.lut_angle.built, 11);
}

// A count below 2 means one entry per whole degree of half the field, which
// the declared count covers only for a field below 2 degrees: one entry.
TEST_F(LensModel, OneEntryPerDegreeWhenCountIsBelowTwo)
{
    lens_fixture lens({40.0f}, 1.5f, 1);
    lens.init(3);
    EXPECT_EQ(lens.lut.lut_step, 1.0f);
    EXPECT_EQ(lens.lut.lut_radius.total, 1);
    EXPECT_EQ(lens.lut.lut_angle.total, 41);
    EXPECT_EQ(lens_radius_entries_read(lens.setup), 1);
    EXPECT_EQ(lens_lut_heap_bytes(lens.setup), 8 * (41 + 1 + 1));
    EXPECT_TRUE(captured(log_level::debug, "init_lens_lut",
                         "Channel 3: lut_radius.total = 1, lut_angle.total = 41, lut_step: 1.000000\n"));
}

// A field that needs more entries than the count declares: the sizes are
// derived from the record alone, the table is not read past its count, and
// nothing is built (set-up refuses such a record). The tables are exactly
// the declared size, so that AddressSanitizer sees a read beyond them.
TEST_F(LensModel, CountBelowWhatTheFieldNeedsReadsNothingBeyondIt)
{
    for (uint16_t count : {0, 1}) {
        SCOPED_TRACE(count);
        clear_captured_lines();
        std::unique_ptr<float[]> table(new float[count]);
        for (uint16_t i = 0; i < count; ++i)
            table[i] = 0.0f;
        std::vector<double> heap(64, nan_d);
        eis_setup_info setup{};
        setup.lens_mode = EIS_LENS_MODE_TABLE;
        setup.lens_fov = 60.0f;
        setup.lens_radius_table = table.get();
        setup.lens_radius_count = count;
        setup.heap_addr = heap.data();
        setup.heap_size = static_cast<int32_t>(heap.size() * sizeof(double));
        EXPECT_EQ(lens_radius_entries_read(setup), 31);
        EXPECT_EQ(lens_lut_heap_bytes(setup), -1);
        lens_lut lut{};
        init_lens_lut(3, lut, setup);
        EXPECT_TRUE(captured(log_level::debug, "init_lens_lut",
                             "Channel 3: lut_radius.total = 31, lut_angle.total = 0, lut_step: 1.000000\n"));
        EXPECT_EQ(lut_radius_at_angle(lut, 0.1), 0.0f);
        EXPECT_EQ(lut_angle_at_radius(lut, 15.0f), 0.0);
        EXPECT_TRUE(std::isnan(heap[0]));
    }
}

TEST_F(LensModel, StepIsHalfTheFieldOverTheGaps)
{
    lens_fixture lens({0.0f, 100.0f, 190.0f, 270.0f, 340.0f}, 70.0f, 5);
    lens.init();
    EXPECT_EQ(lens.lut.lut_step, 8.75f);
    EXPECT_TRUE(captured(log_level::debug, "init_lens_lut",
                         "Channel 0: lut_radius.total = 5, lut_angle.total = 341, lut_step: 8.750000\n"));
}

TEST_F(LensModel, OnlyLensModeOneBuildsTables)
{
    struct Case {
        uint32_t mode;
        bool table;
    };
    const Case cases[] = {{0, false}, {2, false}, {0x10, false}, {0x11, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        clear_captured_lines();
        lens_fixture lens = linear_lens();
        lens.setup.lens_mode = c.mode;
        lens.init();
        EXPECT_EQ(lens.lut.lens_mode, c.table ? EIS_LENS_MODE_TABLE : 0u);
        EXPECT_EQ(lens.lut.lut_angle.total, c.table ? 31 : 0);
        EXPECT_EQ(captured_lines().size(), c.table ? 1u : 0u);
        EXPECT_EQ(std::isnan(lens.heap[1]), !c.table);
    }
}

TEST_F(LensModel, WithoutMemoryNothingIsBuiltAndLookupsYieldZero)
{
    lens_fixture lens = linear_lens();
    lens.setup.heap_addr = nullptr;
    lens.init(1);
    // The sizes are still derived and logged.
    EXPECT_TRUE(captured(log_level::debug, "init_lens_lut",
                         "Channel 1: lut_radius.total = 4, lut_angle.total = 31, lut_step: 1.000000\n"));
    EXPECT_EQ(lut_radius_at_angle(lens.lut, 1.5 * deg), 0.0f);
    EXPECT_EQ(lut_angle_at_radius(lens.lut, 15.0f), 0.0);
    EXPECT_EQ(lens_to_ideal(lens.lut, 1000.0f, 15.0f), 0.0f);
}

TEST_F(LensModel, ZeroedLutIsTheEquidistantModel)
{
    const lens_lut lut{};
    const float f = 1000.0f;
    EXPECT_NEAR(lens_to_ideal(lut, f, 500.0f), 546.30f, 0.005f);
    EXPECT_NEAR(lens_to_image(lut, f, 546.30f), 500.0f, 0.005f);
    // Float tangent and arc tangent undo each other within a few float ulps
    // (one ulp is 6e-8 to 1.2e-7 of the value).
    for (float r = 10.0f; r < 1400.0f; r += 97.0f)
        EXPECT_NEAR(lens_to_image(lut, f, lens_to_ideal(lut, f, r)), r, 5e-7f * r) << r;
    // Single precision throughout, with the correctly rounded float tangent
    // and arc tangent on every platform. At r = 400 the same formulas in
    // double, rounded at the end, give 422.793213 and 380.506378 instead;
    // glibc's tanf(0.349f) and atanf(0.171f) are an ulp off on x86-64 and
    // aarch64 alike, and its atanf(0.4f) on aarch64 only.
    const struct {
        float r, ideal, image;
    } exact[] = {
        {171.0f, 0x1.595f7ap+7f, 0x1.52b94ep+7f}, // 172.686478, 169.361923
        {349.0f, 0x1.6be54cp+8f, 0x1.4fc8ap+8f},  // 363.895691, 335.783691
        {400.0f, 0x1.a6cb12p+8f, 0x1.7c81a4p+8f}, // 422.793243, 380.506409
    };
    for (const auto &e : exact) {
        EXPECT_EQ(lens_to_ideal(lut, f, e.r), e.ideal) << e.r;
        EXPECT_EQ(lens_to_image(lut, f, e.r), e.image) << e.r;
    }
    EXPECT_EQ(lut_radius_at_angle(lut, 0.3), 0.0f);
    EXPECT_EQ(lut_angle_at_radius(lut, 300.0f), 0.0);
}

// The table conversions undo each other inside the table. The table's radii
// are whole pixels at its entries, so the angle-per-pixel table is the exact
// inverse of the piecewise-linear radius curve; what remains is float
// rounding of angles, tan and atan: about two float ulps (3e-5 each) of the
// radii up to 340 pixels, so 2e-4 leaves room.
TEST_F(LensModel, TableConversionsAreInverses)
{
    lens_fixture lens({0.0f, 100.0f, 190.0f, 270.0f, 340.0f}, 70.0f, 5);
    lens.init();
    const float f = 300.0f;
    const float max_ideal = f * std::tan(static_cast<float>(34.0 * deg));
    for (float r = 0.5f; r < 339.0f; r += 3.7f) {
        EXPECT_NEAR(lens_to_image(lens.lut, f, lens_to_ideal(lens.lut, f, r)), r, 2e-4f) << r;
        const float ideal = r / 339.0f * max_ideal;
        EXPECT_NEAR(lens_to_ideal(lens.lut, f, lens_to_image(lens.lut, f, ideal)), ideal, 2e-4f) << ideal;
    }
    // The table model is really used: 30 degrees lies 3.75 / 8.75 of the way
    // from 270 to 340.
    EXPECT_NEAR(lens_to_image(lens.lut, f, f * std::tan(static_cast<float>(30.0 * deg))), 300.0f, 1e-3f);
}

TEST_F(LensModel, HeapBytesMatchTheBuild)
{
    struct Case {
        const char *name;
        std::vector<float> radii;
        float fov;
        uint16_t count;
        int64_t bytes;
    };
    const float huge = 1e9f;
    const Case cases[] = {
        {"linear", {0.0f, 10.0f, 20.0f, 30.0f}, 6.0f, 4, 8 * (32 + 4)},
        {"fractional last radius", {0.0f, 10.0f, 20.0f, 30.7f}, 6.0f, 4, 8 * (32 + 4)},
        // 3 - 2.9999995 is within 1e-6: the build writes radius 3 = angle total, the spare slot.
        {"last radius just below whole", {0.0f, 2.9999995f}, 2.0f, 2, 8 * (4 + 2)},
        {"huge last radius saturates", {0.0f, huge}, 2.0f, 2, 8 * (65536 + 2)},
        {"negative last radius covers none", {-5.0f, -3.0f}, 2.0f, 2, 8 * (1 + 2)},
        {"NaN last radius covers none", {0.0f, nan_f}, 2.0f, 2, 8 * (0 + 1 + 2)},
        {"per degree, one entry", {7.0f}, 1.5f, 1, 8 * (8 + 1 + 1)},
        {"per degree, more than declared", std::vector<float>(31, 0.0f), 60.0f, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lens_fixture lens(c.radii, c.fov, c.count);
        EXPECT_EQ(lens_lut_heap_bytes(lens.setup), c.bytes);
        lens.init();
        // The fixture's guard slot right after the memory stays untouched.
        EXPECT_TRUE(std::isnan(lens.heap.back()));
    }
    {
        lens_fixture lens({0.0f, 2.9999995f}, 2.0f, 2);
        lens.init();
        EXPECT_EQ(lens.lut.lut_angle.built, 4);
        EXPECT_FALSE(std::isnan(lens.heap[3]));
    }
    // Half the field + 1 saturates the entry count instead of wrapping it.
    eis_setup_info huge_field{};
    huge_field.lens_fov = 1e30f;
    EXPECT_EQ(lens_radius_entries_read(huge_field), 65535);
}

TEST_F(LensModel, HeapBytesRejectUnusableTables)
{
    lens_fixture none = linear_lens();
    none.setup.lens_radius_table = nullptr;
    EXPECT_EQ(lens_lut_heap_bytes(none.setup), -1);
    none.init();
    EXPECT_EQ(lut_angle_at_radius(none.lut, 10.0f), 0.0); // no crash, nothing to look up

    // Fewer than two entries and half the field + 1 truncating to 0 entries.
    for (float fov : {-2.0f, -100.0f, nan_f, -1e30f}) {
        SCOPED_TRACE(fov);
        lens_fixture lens({0.0f}, fov, 1, 4);
        EXPECT_EQ(lens_lut_heap_bytes(lens.setup), -1);
        lens.init();
        EXPECT_EQ(lens.lut.lut_radius.total, 0);
        EXPECT_EQ(lut_radius_at_angle(lens.lut, 0.1), 0.0f);
        EXPECT_TRUE(std::isnan(lens.heap[0])); // nothing written
    }
}

// Out-of-range values reach the float-to-integer conversions; they saturate
// (UBSan would flag anything else) and give the extrapolated results.
TEST_F(LensModel, OutOfRangeInputsSaturate)
{
    lens_fixture lens = linear_lens();
    lens.init();
    const double a30 = lens.angle_at_px()[30];
    const double k_max = static_cast<double>(INT32_MAX);

    EXPECT_EQ(lut_angle_at_radius(lens.lut, 1e30f), (k_max + 1.0) * a30 / 31.0);
    EXPECT_EQ(lut_angle_at_radius(lens.lut, -1e30f), -((k_max + 1.0) * a30 / 31.0));
    EXPECT_EQ(lut_angle_at_radius(lens.lut, std::numeric_limits<float>::infinity()),
              (k_max + 1.0) * a30 / 31.0);
    EXPECT_TRUE(std::isnan(lut_angle_at_radius(lens.lut, nan_f)));

    const float far_radius = static_cast<float>(INT32_MAX) + 30.0f + 1.0f - 4.0f;
    EXPECT_EQ(lut_radius_at_angle(lens.lut, 1e300), far_radius);
    EXPECT_EQ(lut_radius_at_angle(lens.lut, -1e300), -far_radius);
    EXPECT_TRUE(std::isnan(lut_radius_at_angle(lens.lut, nan_d)));

    // A tiny step sends every angle beyond the table.
    lens_fixture tiny({0.0f, 10.0f, 20.0f, 30.0f}, 1e-30f, 4);
    tiny.init();
    EXPECT_EQ(lut_radius_at_angle(tiny.lut, 0.01), far_radius);
    // A zero step: infinite slopes, zero angles, nothing undefined.
    lens_fixture flat({0.0f, 10.0f, 20.0f, 30.0f}, 0.0f, 4);
    flat.init();
    EXPECT_TRUE(captured_lines(log_level::error).empty());
    EXPECT_EQ(lut_radius_at_angle(flat.lut, 0.01), far_radius);
    EXPECT_EQ(lut_angle_at_radius(flat.lut, 12.0f), 0.0);

    // Through the conversions: a huge image radius and a zero focal length.
    EXPECT_FALSE(std::isnan(lens_to_ideal(lens.lut, 1000.0f, 1e30f)));
    EXPECT_FALSE(std::isnan(lens_to_image(lens.lut, 0.0f, 100.0f)));
}

} // namespace
