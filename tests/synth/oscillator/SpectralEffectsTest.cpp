/*
 * Runs the spectral effect rows on plain arrays and compares the results with values that can be
 * worked out by hand. A test that runs an effect fills a Buffers and calls run, which passes
 * everything to Fx::apply; the effect then writes its result over its input. The domain in Fx::row
 * says whether T or the spectrum holds that result, and the tests that loop over mixed rows use it
 * to pick what to compare. State words and the random generator belong to the Buffers, so they
 * carry over from one run to the next, and a test that wants a fresh start makes a new object.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synth/AM_ModuleValueNames.h"
#include "synth/oscillator/AM_SpectralEffects.h"

namespace {

namespace Fx = AM_SpectralFx;

// The build's buffers: T, and C followed by S in one block.
struct Buffers {
    std::vector<float> T = std::vector<float>(2048, 0.0f);
    std::vector<float> spectrum = std::vector<float>(2048, 0.0f);
    // Some rows keep integers here as raw bits, so a test must read those words with bit_cast, not
    // convert them as floats.
    float state[Fx::kStateWords] = {};
    AM_InstanceRandom random;
    float* C() { return spectrum.data(); }
    float* S() { return spectrum.data() + 1024; }
    // S goes before C in the call, although C comes first in memory. N is the highest harmonic in
    // use and b the unit scale of the samples.
    void run(int row, float x, int N = 1023, float b = 1.0f) { Fx::apply(row, S(), C(), N, x, T.data(), b, state, random); }
    // Harmonic h in both halves.
    void fillSpectrum(float (*f)(int)) {
        // Both halves get the same values, so a figure computed from C also holds for S.
        for (int k = 0; k < 1024; ++k)
            C()[k] = S()[k] = f(k);
    }
};

TEST(SpectralEffects, TableNamesMatchTheValueListAndThresholdsMatchTheirRows) {
    for (int i = 0; i < Fx::kRowCount; ++i)
        EXPECT_STREQ(Fx::row(i).name, AM_ModuleValueNames::kSpectralEffects[i]) << i;
    struct Case { int row; float threshold; Fx::Domain domain; };
    for (const Case& c : {Case{0, 10.0f, Fx::Domain::kNone}, Case{4, -1.0f, Fx::Domain::kSpectrum},
                          Case{8, -1.0f, Fx::Domain::kSpectrum}, Case{22, -1.0f, Fx::Domain::kTime},
                          Case{23, -1.0f, Fx::Domain::kTime}, Case{24, -1.0f, Fx::Domain::kTime},
                          Case{10, 0.01f, Fx::Domain::kTime}, Case{26, 0.001f, Fx::Domain::kSpectrum},
                          Case{9, 0.02f, Fx::Domain::kSpectrum}, Case{5, 0.03f, Fx::Domain::kSpectrum}}) {
        // The rows listed with -1 are the ones that the wave builder rebuilds at every call; a
        // changed sign here would let it skip them.
        EXPECT_FLOAT_EQ(Fx::row(c.row).threshold, c.threshold) << c.row;
        EXPECT_EQ(Fx::row(c.row).domain, c.domain) << c.row;
    }
    EXPECT_EQ(Fx::row(27).operation, nullptr);  // rows past the range are "none"
    EXPECT_EQ(Fx::row(-1).operation, nullptr);
}

TEST(SpectralEffects, FundamentalReplacesHarmonicOneWhateverItHeld) {
    for (float x : {0.0f, 0.5f, -1.0f}) {
        Buffers b;
        // Bin 1 starts at 101, a value no amount below produces, so a row that added to the old
        // content would fail. At x = 0.5 the sine part must be -1000, at x = -1 it must be 2000.
        b.fillSpectrum([](int k) { return 100.0f + static_cast<float>(k); });
        b.run(1, x);
        EXPECT_EQ(b.C()[1], 0.0f);
        EXPECT_FLOAT_EQ(b.S()[1], -2000.0f * x);
        EXPECT_FLOAT_EQ(b.C()[2], 102.0f) << "other harmonics untouched";
    }
}

TEST(SpectralEffects, OddForEvenMovesWholeHarmonicsAtTheEnds) {
    Buffers up;
    up.fillSpectrum([](int k) { return static_cast<float>(k); });
    up.run(2, 1.0f);
    for (int h = 2; h <= 1020; h += 2) {
        // Each bin starts with its own number, so a full move leaves the sum of the pair: for h =
        // 2, bin 2 becomes 0 and bin 3 holds 2 + 3 = 5. One half is checked for the cleared bin
        // and the other for the sum, which covers both arrays.
        ASSERT_EQ(up.C()[h], 0.0f) << h;
        ASSERT_FLOAT_EQ(up.S()[h + 1], static_cast<float>(2 * h + 1)) << h;
    }
    Buffers down;
    down.fillSpectrum([](int k) { return static_cast<float>(k); });
    down.run(2, -1.0f);
    // The negative end moves the other way: bin 3 empties into bin 2, which then holds 5. The last
    // pair is 1020 and 1021.
    for (int h = 2; h <= 1020; h += 2) {
        ASSERT_EQ(down.S()[h + 1], 0.0f) << h;
        ASSERT_FLOAT_EQ(down.C()[h], static_cast<float>(2 * h + 1)) << h;
    }
}

TEST(SpectralEffects, FilterFullyClosedSilencesEveryHarmonic) {
    // The smallest, a middle and the largest band are tried, because the cutoff depends on N. Bin
    // 0 and the bins above N are not checked.
    for (int N : {1, 100, 1023}) {
        Buffers b;
        b.fillSpectrum([](int) { return 1.0f; });
        b.run(4, -1.0f, N);
        for (int k = 1; k <= N; ++k)
            ASSERT_EQ(b.C()[k], 0.0f) << "N " << N << " bin " << k;
    }
}

TEST(SpectralEffects, FilterHalfwayIsALowPassAndHighPassClearsTheBottom) {
    Buffers lp;
    lp.fillSpectrum([](int) { return 1.0f; });
    lp.run(4, -0.5f, 1023);  // X = 1024^0.5 / 2 = 16
    EXPECT_EQ(lp.C()[10], 1.0f);
    // Bin 24 lies in the slope above the cutoff of 16. It only has to be weakened, so the exact
    // shape of the slope may change without failing this.
    EXPECT_LT(lp.C()[24], 1.0f);
    EXPECT_EQ(lp.C()[40], 0.0f);
    Buffers hp;
    hp.fillSpectrum([](int) { return 1.0f; });
    // The same amount with a positive sign swaps the outcome at bins 10 and 40.
    hp.run(4, 0.5f, 1023);
    EXPECT_EQ(hp.C()[10], 0.0f);
    EXPECT_EQ(hp.C()[40], 1.0f);
}

TEST(SpectralEffects, NeutralAmountsLeaveTheInputUnchanged) {
    // Smear, Scale (spectrum) and Wrap (time) at x = 0.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int row : {26, 19, 24}) {
        Buffers b;
        for (float& v : b.spectrum) v = value(random);
        for (float& v : b.T) v = value(random);
        // The effect works in place, so the input has to be copied before the run.
        const std::vector<float> spectrum = b.spectrum, time = b.T;
        b.run(row, 0.0f);
        for (int i = 0; i < 2048; ++i) {
            // Only the buffer of the row's own domain is compared. The spectrum gets an absolute
            // tolerance, as a relative one would be too strict for values near zero.
            if (Fx::row(row).domain == Fx::Domain::kTime)
                ASSERT_FLOAT_EQ(b.T[static_cast<size_t>(i)], time[static_cast<size_t>(i)]) << row << " " << i;
            else
                ASSERT_NEAR(b.spectrum[static_cast<size_t>(i)], spectrum[static_cast<size_t>(i)], 1e-6f) << row << " " << i;
        }
    }
}

TEST(SpectralEffects, TurbulenceKeepsTheLevelOfEachHalfAndLeavesSilenceAlone) {
    for (float x : {-0.7f, 0.7f}) {
        Buffers b;
        b.fillSpectrum([](int k) { return 1.0f / static_cast<float>(k + 1); });
        auto sum = [](const float* a) { double s = 0; for (int k = 1; k <= 500; ++k) s += std::fabs(a[k]); return s; };
        // Taken from C alone but used for both halves, which start out equal.
        const double before = sum(b.C());
        // Repeated calls on the same data would let a small level error build up beyond the
        // tolerance of one part in ten thousand.
        for (int call = 0; call < 25; ++call) b.run(8, x, 500);
        EXPECT_NEAR(sum(b.C()), before, before * 1e-4) << x;
        EXPECT_NEAR(sum(b.S()), before, before * 1e-4) << x;
        // The word holds an integer index stored as bits, which must stay within 0 to 9 however
        // many calls came before.
        const int32_t index = std::bit_cast<int32_t>(b.state[10]);
        EXPECT_TRUE(index >= 0 && index < 10) << index;
    }
    // With a level of zero there is nothing to scale back to. A division by it would give NaN,
    // which fails the comparison because NaN equals nothing.
    Buffers silent;
    silent.run(8, 1.0f, 1023);
    for (float v : silent.spectrum) ASSERT_EQ(v, 0.0f);
}

TEST(SpectralEffects, HyperCombOffsetsStayInsideTheCycleOverLongRuns) {
    Buffers b;
    for (int i = 0; i < 2048; ++i) b.T[static_cast<size_t>(i)] = std::sin(i * 0.01f);
    for (int call = 0; call < 5000; ++call) {
        // The input is written afresh before each run, so only the state words carry over and the
        // effect never works on its own output.
        for (int i = 0; i < 2048; ++i) b.T[static_cast<size_t>(i)] = std::sin(i * 0.01f);
        b.run(22, 0.8f);
    }
    for (int w = 11; w <= 14; ++w) {
        const int32_t o = std::bit_cast<int32_t>(b.state[w]);
        EXPECT_TRUE(o >= 0 && o < 2048) << w << ": " << o;
    }
    // +4 per call, taken modulo the cycle: 5000 * 4 = 20000 = 1552 (mod 2048).
    EXPECT_EQ(std::bit_cast<int32_t>(b.state[11]), 20000 % 2048);
}

// Settings at which a row must give back its input (identity) or a plain sine of the table
// (shifted by a number of samples): catches slips in the index arithmetic.
TEST(SpectralEffects, KnownOutputsAtSpecialAmounts) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const float* W = Fx::sineTable();
    // With identity set, the output must equal the input and shift is not used. Otherwise T must
    // hold the sine table, read shift samples ahead.
    struct Case { int row; float x; bool identity; int shift; };
    // The neutral amount is not 0 for every row: rows 16 and 17 have it at -1 and row 9 at 0.5.
    for (const Case& c : {Case{16, -1.0f, true, 0}, Case{17, -1.0f, true, 0}, Case{6, 0.0f, true, 0},
                          Case{3, 0.0f, true, 0}, Case{2, 0.0f, true, 0}, Case{4, 0.0f, true, 0},
                          Case{21, 0.0f, true, 0}, Case{9, 0.5f, true, 0}, Case{13, 0.0f, false, 0},
                          Case{25, 0.0f, false, 0}, Case{11, 0.0f, false, 0}, Case{23, 0.0f, false, 1536},
                          Case{12, 0.0f, false, 0}}) {
        Buffers b;
        for (float& v : b.T) v = value(random);
        for (float& v : b.spectrum) v = value(random);
        const std::vector<float> time = b.T, spectrum = b.spectrum;
        b.run(c.row, c.x);
        const bool isTime = Fx::row(c.row).domain == Fx::Domain::kTime;
        for (int i = 0; i < 2048; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (!c.identity) {
                // T held random noise before the run, so a match with the table also shows that
                // the noise is gone. The mask wraps the index: with shift 1536, sample 1000 is
                // compared with entry 2536 - 2048 = 488.
                ASSERT_NEAR(b.T[at], W[(i + c.shift) & 2047], 5e-3f) << Fx::row(c.row).name << " at " << i;
            } else if (isTime) {
                ASSERT_FLOAT_EQ(b.T[at], time[at]) << Fx::row(c.row).name << " at " << i;
            } else if (c.row == 9 && (i % 1024 == 0 || i % 1024 == 1023)) {
                continue;  // Expander keeps bin 0 and clears bin 1023
            } else {
                ASSERT_NEAR(b.spectrum[at], spectrum[at], 1e-6f) << Fx::row(c.row).name << " at " << i;
            }
        }
    }
}

// Every row, at the extremes of its amount and of its input, with both unit scales, gives finite
// values; amounts that are not finite are treated as 0 or clamped.
TEST(SpectralEffects, EveryRowStaysFiniteForExtremeSettings) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int row = 1; row < Fx::kRowCount; ++row)
        for (float x : {-1.0f, -0.999f, 0.0f, 0.333f, 1.0f, nan, inf, -inf, 1e30f})
            for (float scale : {1.0f, 4096.0f, 1e6f})
                for (int N : {1, 2, 128, 1023}) {
                    // New buffers for each combination keep a bad state word from one setting out
                    // of the next.
                    Buffers b;
                    // The scale of 4096 comes with its matching unit. The scale of 1e6 keeps a
                    // unit of 1, so it stands for input far above the normal level.
                    const float unit = scale == 4096.0f ? 1.0f / 4096.0f : 1.0f;
                    for (float& v : b.T) v = scale * value(random);
                    for (float& v : b.spectrum) v = scale * value(random);
                    // The buffers are not refilled between these calls, so each one works on the
                    // output and state of the one before, and growth that takes more than one call
                    // can show.
                    for (int call = 0; call < 3; ++call)
                        b.run(row, x, N, unit);
                    const bool time = Fx::row(row).domain == Fx::Domain::kTime;
                    const std::vector<float>& out = time ? b.T : b.spectrum;
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_TRUE(std::isfinite(out[i]))
                            << Fx::row(row).name << " x " << x << " scale " << scale << " N " << N << " at " << i;
                }
}

TEST(SpectralEffects, SineTableIsRootTwoScaled) {
    const float* W = Fx::sineTable();
    // A cycle has 2048 entries, so the peak is at 512 and the trough at 1536. A sine with a peak
    // of root two has an RMS level of 1.
    EXPECT_NEAR(W[512], std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(W[1536], -std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(W[0], 0.0f, 1e-7f);
}

}  // namespace
