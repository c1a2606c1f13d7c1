// The voice circuit's source rows four values at a time against their plain forms: the same
// bits in the row and in the state they leave, over held, moving, ending and odd values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/voices/AM_VoiceSourceRows.h"

namespace {

// Runs the four-at-a-time routines and their plain counterparts from equal inputs and compares the
// results bit for bit. Most tests fill the two halves of a Rows, one by each form, and hand them
// to expectSameBits, which covers the guards too; where a routine also updates a value passed in,
// both copies of that value are compared afterwards. The last test checks gathering, searching and
// copying against loops written out in place.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Float comparison would not do here: NaN differs from itself, and -0.0f equals 0.0f although the
// sign bit differs.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// Rows with a guard section on each side, filled with a marker that no routine writes.
struct Rows {
    // Four guard values go on each side: n = 16 allocates 24 floats with the row at indexes 4 to
    // 19, and n = 0 leaves guards only.
    explicit Rows(int n) : plain(n + 8, -7.0f), fast(n + 8, -7.0f) {}
    std::vector<float> plain, fast;
    float* plainRow() { return plain.data() + 4; }
    float* fastRow() { return fast.data() + 4; }
};

// A failed ASSERT returns from this helper only, so the calling test goes on to its next checks.
// The reported value index counts from the front guard, so value 4 is the row's first.
void expectSameBits(const Rows& rows, const char* what, int row) {
    ASSERT_EQ(rows.plain.size(), rows.fast.size());
    for (size_t k = 0; k < rows.plain.size(); ++k)
        ASSERT_EQ(bits(rows.plain[k]), bits(rows.fast[k])) << what << " case " << row << " value " << k;
}

TEST(VoiceSourceRows, GateMatchesThePlainRowAndLeavesTheSameLevelAndDecay) {
    struct Case {
        float level, decay;
        int n;
    };
    const Case cases[] = {
        {0.8f, 0.0f, 16},   {1.0f, 0.0f, 4},     {0.9f, 0.01f, 16},  {0.05f, 0.01f, 16},  // held, falling, ending
        {0.0f, 0.0f, 16},   {-0.0f, 0.0f, 8},    {-0.25f, 0.0f, 8},  {0.5f, -0.0f, 64},
        {kNaN, 0.0f, 16},   {kInf, 0.0f, 4},     {0.3f, kNaN, 16},   {1e-30f, 0.0f, 16},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        Rows rows(c.n);
        // Each form gets its own copies, because the level and decay left by one call must not
        // feed the other.
        float plainLevel = c.level, plainDecay = c.decay, fastLevel = c.level, fastDecay = c.decay;
        AM_VoiceRows::gatePlain(rows.plainRow(), c.n, plainLevel, plainDecay);
        AM_VoiceRows::gate(rows.fastRow(), c.n, fastLevel, fastDecay);
        expectSameBits(rows, "gate", i);
        // A matching row is not enough: a differing level left behind would start the following
        // run from another point.
        EXPECT_EQ(bits(plainLevel), bits(fastLevel)) << "case " << i;
        EXPECT_EQ(bits(plainDecay), bits(fastDecay)) << "case " << i;
    }
}

TEST(VoiceSourceRows, PressureMatchesThePlainRowAndLeavesTheSameValue) {
    struct Case {
        float value, step;
        int n;
        bool row;
    };
    // A zero step is not always a no-op: -0.0f + 0.0f gives +0.0f, while -0.0f + -0.0f stays
    // -0.0f. The case with n = 0 has no row values to write.
    const Case cases[] = {
        {0.3f, 0.0f, 16, true},     {-0.0f, 0.0f, 16, true},   {-0.0f, -0.0f, 16, true},  // a zero step
        {0.5f, 0.0003f, 16, true},  {0.5f, -0.0003f, 64, true}, {0.1f, 1e-7f, 4, true},     // moving
        {kNaN, 0.0f, 16, true},     {0.2f, 0.0f, 16, false},   {-0.0f, 0.0f, 4, false},
        {0.7f, -0.0002f, 16, false}, {0.4f, 0.0f, 0, true},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        Rows rows(c.n);
        float plainValue = c.value, fastValue = c.value;
        // With a null row both buffers keep their markers, so the comparison of the values is what
        // tests these cases.
        AM_VoiceRows::pressurePlain(c.row ? rows.plainRow() : nullptr, c.n, plainValue, c.step);
        AM_VoiceRows::pressure(c.row ? rows.fastRow() : nullptr, c.n, fastValue, c.step);
        expectSameBits(rows, "pressure", i);
        EXPECT_EQ(bits(plainValue), bits(fastValue)) << "case " << i;
    }
}

TEST(VoiceSourceRows, KeyFollowMatchesThePlainRowWithAndWithoutWheelAndGlide) {
    struct Case {
        AM_VoiceRows::KeyFollow f;
        int n;
        bool wheel;
    };
    // In the fifth case the last two values, 0.3f and 0.3000001f, lie only a few float spacings
    // apart.
    const Case cases[] = {
        {{2.0f / 64.0f, 0.0003f, true, 0.078125f, 0.0f, 0.0f}, 16, true},
        {{2.0f / 64.0f, 0.0f, true, -0.3f, 0.0f, 0.0f}, 16, false},
        {{12.0f / 64.0f, -0.0001f, false, 0.2f, 0.1f, 0.7333333f}, 16, true},   // gliding
        {{0.0f, 0.0f, false, 0.2f, -0.45f, 0.3f}, 64, false},
        {{24.0f / 64.0f, 0.01f, false, 0.0f, 0.3f, 0.3000001f}, 4, true},
        {{1.0f / 64.0f, -0.0f, false, -0.0f, -0.0f, -0.0f}, 8, true},
        {{2.0f / 64.0f, 0.0f, true, kNaN, 0.0f, 0.0f}, 16, true},
    };
    // Long enough for the largest n, 64. Negative zeros sit at 3, 10, 17, 24 and so on; as 7 and 4
    // share no factor, they reach each of the four positions in a group. The other values swing
    // slightly past 1.
    std::vector<float> wheel(64);
    for (int k = 0; k < 64; ++k)
        wheel[static_cast<size_t>(k)] = k % 7 == 3 ? -0.0f : std::sin(0.37f * static_cast<float>(k)) * 1.1f;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        Rows rows(c.n);
        const float* w = c.wheel ? wheel.data() : nullptr;
        AM_VoiceRows::keyFollowPlain(rows.plainRow(), w, c.n, c.f);
        AM_VoiceRows::keyFollow(rows.fastRow(), w, c.n, c.f);
        expectSameBits(rows, "key follow", i);
    }
}

TEST(VoiceSourceRows, FillWritesEveryValueOfTheRunAndNothingBeyond) {
    for (int n : {4, 8, 16, 20, 64}) {
        Rows rows(n);
        // The expected row is written by a plain loop. Using -0.0f tells a true fill from one that
        // leaves +0.0f.
        for (int k = 0; k < n; ++k)
            rows.plainRow()[k] = -0.0f;
        AM_VoiceRows::fill(rows.fastRow(), n, -0.0f);
        expectSameBits(rows, "fill", n);
    }
}

TEST(VoiceSourceRows, FillRowsFillsEachRowWithItsValueAsFillDoes) {
    // 1e-40f and -1e-45f are denormal, so flushing them to zero would change their bits. There are
    // nine values, matching the largest count.
    const float values[] = {0.25f, -0.0f, kNaN, kInf, 1e-40f, -3.5f, -kNaN, 7.0f, -1e-45f};
    // Rows start 4 values into each stride, so even n = 16 leaves 4 untouched values before and
    // after it within its 24.
    constexpr int kStride = 24;
    for (int n : {4, 8, 16}) {
        // (Four rows at a time, and the ones after them row by row.)
        for (int count : {0, 1, 4, 6, 9}) {
            // A block of rows with guards around and between them.
            Rows rows(kStride * 9);
            for (int k = 0; k < count; ++k)
                AM_VoiceRows::fill(rows.plainRow() + kStride * k + 4, n, values[k]);
            AM_VoiceRows::fillRows(rows.fastRow() + 4, kStride, count, n, values);
            // The label encodes both loops: n = 16 with count 6 is reported as case 166.
            expectSameBits(rows, "fill rows", 10 * n + count);
        }
    }
}

TEST(VoiceSourceRows, GatherAnyEqualAndCopyFindingMatchTheirPlainLoops) {
    constexpr int kStride = 16;
    // The row values run upwards from -3 in steps of 0.125, so none equals -5 until a mark is
    // placed.
    constexpr float kMark = -5.0f;
    std::vector<float> rows(kStride * 20);
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = 0.125f * static_cast<float>(k) - 3.0f;
    // Column 7 is the one read below, so NaN is gathered once count exceeds 3 and -0.0f once it
    // exceeds 5.
    rows[kStride * 3 + 7] = kNaN;
    rows[kStride * 5 + 7] = -0.0f;
    for (int count : {0, 1, 3, 4, 7, 12, 17}) {
        // -1 means no mark. For count 0 the other choices give 0 or -1, which the range checks
        // further down reject.
        for (int marked : {-1, 0, count / 2, count - 1}) {
            std::vector<float> column(static_cast<size_t>(count) + 2, -7.0f), plain = column;
            const float* from = rows.data() + 7;
            AM_VoiceRows::gather(from, kStride, count, column.data() + 1);
            for (int k = 0; k < count; ++k)
                plain[static_cast<size_t>(k) + 1] = from[kStride * k];
            for (size_t k = 0; k < plain.size(); ++k)
                ASSERT_EQ(bits(plain[k]), bits(column[k])) << "gather of " << count << ", value " << k;

            // The mark counts at a value looked at, not beside it among the run's others.
            for (int beside : {0, 1, 3}) {
                std::vector<float> marks = rows;
                if (marked >= 0 && marked < count)
                    marks[static_cast<size_t>(kStride * marked + 7 - beside)] = kMark;
                bool plainAny = false;
                for (int k = 0; k < count; ++k)
                    plainAny = plainAny || marks[static_cast<size_t>(kStride * k + 7)] == kMark;
                EXPECT_EQ(AM_VoiceRows::anyEqual(marks.data() + 7, kStride, count, kMark), plainAny)
                    << count << " rows, marked " << marked << ", " << beside << " before the value";
            }

            // Marked only after the gather comparison, so that the copy below has something to
            // find.
            if (marked >= 0 && marked < count)
                column[static_cast<size_t>(marked) + 1] = kMark;
            std::vector<float> copy(column.size(), -7.0f);
            bool plainFound = false;
            for (int k = 0; k < count; ++k)
                plainFound = plainFound || column[static_cast<size_t>(k) + 1] == kMark;
            const bool found = AM_VoiceRows::copyFinding(column.data() + 1, copy.data() + 1, count, kMark);
            EXPECT_EQ(found, plainFound) << count << " values, marked " << marked;
            EXPECT_EQ(bits(copy.front()), bits(-7.0f));
            EXPECT_EQ(bits(copy.back()), bits(-7.0f));
            // The copy must be complete even when the mark comes first: with marked = 0, stopping
            // at the match would leave -7 in the later values.
            for (int k = 0; k < count; ++k)
                ASSERT_EQ(bits(copy[static_cast<size_t>(k) + 1]), bits(column[static_cast<size_t>(k) + 1]));
        }
    }
}

}  // namespace
