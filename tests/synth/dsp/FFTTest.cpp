/*
 * Checks a real FFT of 2048 samples and the window functions against results that can be worked
 * out by hand. Random noise goes forward and back to test the round trip, while pure tones show
 * where each bin is stored and with which sign. The spectrum is split: real parts lie from element
 * 0, imaginary parts from element 1024, and element 1024 itself holds the Nyquist value. The tests
 * write that 1024 out as a number, so they hold only while kSize is 2048. The window tests also
 * capture the log, because the self-check reports what it finds there.
 */
#include "synth/dsp/AM_FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/AM_Memory.h"
#include "synth/dsp/AM_WindowFunctions.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int N = AM_FFT::kSize;

// The same seed gives the same samples on each run, so a failure can be repeated.
std::vector<float> noise(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(N);
    for (float& x : v) x = d(random);
    return v;
}

// Returns the largest absolute error over N elements, with b multiplied by scale first. This lets
// an unscaled round trip be compared with its input.
float maxDifference(const float* a, const float* b, float scale = 1.0f) {
    float worst = 0;
    for (int i = 0; i < N; ++i) worst = std::max(worst, std::fabs(a[i] - scale * b[i]));
    return worst;
}

TEST(FFT, ForwardThenInverseIsTheIdentity) {
    AM_FFT fft;
    const std::vector<float> input = noise(1);
    std::vector<float> spectrum(N), back(N);
    // Transforms a temporary copy, which lives until the call returns, so that input stays
    // untouched for the comparisons below.
    fft.forward(std::vector<float>(input).data(), spectrum.data());
    fft.inverse(spectrum.data(), back.data());
    EXPECT_LT(maxDifference(back.data(), input.data()), 1e-5f);

    std::vector<float> inPlace = input;  // no output: in place both ways
    fft.forward(inPlace.data());
    EXPECT_LT(maxDifference(inPlace.data(), spectrum.data()), 1e-6f);
    fft.inverse(inPlace.data());
    EXPECT_LT(maxDifference(inPlace.data(), input.data()), 1e-5f);
}

// Each signal must fill one element and leave the other 2047 near zero. The constant 0.5 sums to
// 1024 and so gives 1.0 after scaling. A sine has a negative imaginary part under the usual
// forward transform, yet 1.0 is expected, so imaginary parts are stored negated. The alternating
// signal sums to 2048 and is expected as -2.0, so the Nyquist value is negated too.
TEST(FFT, SplitLayoutPlacesEachBinWithItsSign) {
    // forward scales by 1/1024, so a unit cosine at bin k shows as 1.0 at element k.
    struct Case {
        std::string name;
        double (*signal)(int t);
        int element;
        float value;
    };
    const Case cases[] = {
        {"dc", [](int) { return 0.5; }, 0, 1.0f},
        {"cosine at bin 5", [](int t) { return std::cos(2 * kPi * 5 * t / N); }, 5, 1.0f},
        {"sine at bin 7", [](int t) { return std::sin(2 * kPi * 7 * t / N); }, 1024 + 7, 1.0f},
        {"nyquist", [](int t) { return t % 2 == 0 ? 1.0 : -1.0; }, 1024, -2.0f},
    };
    AM_FFT fft;
    for (const Case& c : cases) {
        std::vector<float> x(N);
        for (int t = 0; t < N; ++t) x[t] = static_cast<float>(c.signal(t));
        fft.forward(x.data());
        for (int i = 0; i < N; ++i)
            EXPECT_NEAR(x[i], i == c.element ? c.value : 0.0f, 1e-5f) << c.name << " element " << i;
    }
}

TEST(FFT, TransformBetweenOwnBuffersIsUnscaled) {
    AM_FFT fft;
    const std::vector<float> input = noise(2);
    std::copy(input.begin(), input.end(), fft.sampleBuffer());
    fft.transform(false);
    fft.transform(true);
    // Forward and inverse together multiply by the size, 2048, so the input is scaled by that and
    // the tolerance grows with it.
    EXPECT_LT(maxDifference(fft.sampleBuffer(), input.data(), 2048.0f), 2048.0f * 1e-5f);

    // With the correction flag, the inverse reads the imaginary parts the other way round and
    // leaves the spectrum as it found it.
    fft.setCorrection(true);
    std::copy(input.begin(), input.end(), fft.sampleBuffer());
    fft.transform(false);
    const std::vector<float> spectrum(fft.spectrumBuffer(), fft.spectrumBuffer() + N);
    AM_FFT plain;
    std::copy(input.begin(), input.end(), plain.sampleBuffer());
    plain.transform(false);
    // Compared with a plain transform of the same input, the corrected one doubles the real part,
    // doubles and negates the imaginary part, and leaves the Nyquist element as it is.
    EXPECT_NEAR(spectrum[3], 2 * plain.spectrumBuffer()[3], 1e-3f);
    EXPECT_NEAR(spectrum[1024 + 3], -2 * plain.spectrumBuffer()[1024 + 3], 1e-3f);
    EXPECT_EQ(spectrum[1024], plain.spectrumBuffer()[1024]);
    fft.transform(true);
    // Compared for exact equality: the inverse may not leave even a rounding difference in the
    // spectrum.
    EXPECT_EQ(std::vector<float>(fft.spectrumBuffer(), fft.spectrumBuffer() + N), spectrum);
}

TEST(FFT, MagnitudeIgnoresTheNyquistElement) {
    std::vector<float> s(N, 0.0f);
    s[0] = -3.0f;     // bin 0
    s[1024] = 4.0f;   // Nyquist, shares no slot with an imaginary part of bin 0
    s[10] = 3.0f;     // bin 10: 3 + 4i
    s[1034] = -4.0f;
    AM_FFT::magnitudeSpectrum(s.data());
    // Bin 0 gives |-3| = 3. Had the 4 in element 1024 been taken as its imaginary part, the result
    // would be 5, as it rightly is for bin 10 with 3 and -4.
    EXPECT_FLOAT_EQ(s[0], 3.0f);
    EXPECT_FLOAT_EQ(s[10], 5.0f);
    EXPECT_FLOAT_EQ(s[1], 0.0f);
    EXPECT_FLOAT_EQ(s[1024], 0.0f);
}

TEST(FFT, BuffersComeFromTheTrackedAllocatorAndPlansCoverEverySize) {
    AM_FFT fft;
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(AM_MemoryRecord::inspect(fft.sampleBuffer()).tag.rfind("AM_FFT-", 0), 0u);
    EXPECT_EQ(AM_MemoryRecord::inspect(fft.spectrumBuffer()).size, 2048u * sizeof(float));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.spectrumBuffer()) % 16, 0u);
    // Runs through the seven powers of two from 256 to 16384; 300 is not one of them and must give
    // null.
    for (int size = 256; size <= 16384; size *= 2) {
        EXPECT_NE(fft.forwardPlan(size), nullptr) << size;
        EXPECT_NE(fft.inversePlan(size), nullptr) << size;
    }
    EXPECT_EQ(fft.forwardPlan(300), nullptr);
}

TEST(WindowFunctions, SelfCheckPassesSilently) {
    vexa_test::LogCapture log;
    EXPECT_TRUE(AM_math::checkAllWindows());
    // A null window counts as passed and logs nothing.
    EXPECT_TRUE(AM_math::checkWindow(nullptr));
    EXPECT_EQ(log.text(), "");
}

TEST(WindowFunctions, ValuesAtKnownPoints) {
    struct Case {
        const char* name;
        AM_math::WindowFunction w;
        double x, expected;
    };
    // The points follow from the cosine sums: Hann at 0.25 is 0.5 * (1 - cos(pi/2)) = 0.5. The
    // flat top is divided by 4.636, the sum of its coefficients' magnitudes, which makes its
    // centre exactly 1.
    const Case cases[] = {
        {"hann", AM_math::window_hann, 0.25, 0.5},
        {"hann", AM_math::window_hann, 0.0, 0.0},
        {"hamming", AM_math::window_hamming, 0.0, 0.08},
        {"blackman", AM_math::window_blackman, 0.0, 0.0},
        {"nuttall", AM_math::window_nuttall, 0.0, 0.0},
        {"blackmann_nuttall", AM_math::window_blackmann_nuttall, 0.0, 0.0003628},
        {"blackmann_harris", AM_math::window_blackmann_harris, 0.0, 0.00006},
        {"flatTop", AM_math::window_flatTop, 0.5, 1.0},
        {"flatTop", AM_math::window_flatTop, 0.0, (1 - 1.93 + 1.29 - 0.388 + 0.028) / 4.636},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.w(c.x), c.expected, 1e-9) << c.name << " at " << c.x;
}

TEST(WindowFunctions, BrokenWindowsAreReported) {
    {
        vexa_test::LogCapture log;
        // A Hann window at half height is symmetric, so only its centre is wrong.
        EXPECT_FALSE(AM_math::checkWindow([](double x) { return 0.5 * (1 - std::cos(2 * kPi * x)) * 0.5; }));
        EXPECT_TRUE(log.has("Window center not 1, but 0.5000000000 instead")) << log.text();
    }
    {
        vexa_test::LogCapture log;
        // This ramp reaches 1 at the centre and stays there, so it passes the centre check and
        // fails on symmetry: 0 at the start against 1 at the end.
        EXPECT_FALSE(AM_math::checkWindow([](double x) { return x <= 0.5 ? 2 * x : 1.0; }));
        EXPECT_TRUE(log.has("Window not symmetric - pos 0 is 0.0000000 vs 1.0000000")) << log.text();
    }
}

}  // namespace
