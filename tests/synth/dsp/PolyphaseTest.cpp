/*
 * Measures stereo up- and downsampling by powers of two with sines, impulses and noise. Two
 * separate channels go up into one interleaved work buffer at the higher rate and come back down
 * into separate channels. The filters keep their history between calls, either in an AM_Polyphase
 * object or in AM_PolyphaseStage states owned by the caller, so the blocks of one signal must pass
 * through the same object or states in order. The tests cover gain and delay, stop bands,
 * agreement of the scalar and SSE2 routines, the order of the stages, and the refusal of bad
 * buffers and factors.
 */
#include "synth/dsp/AM_Polyphase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kScalar = AM_Polyphase::kLevelScalar;
constexpr int32_t kSSE2 = AM_Polyphase::kLevelSSE2;

// A 16-byte aligned float buffer.
class Aligned {
public:
    // Rounds up to whole quads and adds one more, so that front() exists even for a size of 0. For
    // example, 5 floats take 3 quads.
    explicit Aligned(size_t floats) : quads_((floats + 3) / 4 + 1) {}
    float* data() { return quads_.front().v; }

private:
    // Four floats fill the 16 bytes exactly, so the quads follow one another in the vector without
    // gaps. The initialiser makes a new buffer silent.
    struct alignas(16) Quad {
        float v[4] = {};
    };
    std::vector<Quad> quads_;
};

// Both channels must have the same length, since size() looks at the left one only.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n), r(n) {}
    size_t size() const { return l.size(); }
};

// Up then down through one object, block by block, as a filter voice would.
Stereo roundTrip(AM_Polyphase& p, const Stereo& in, int32_t factor, int32_t block) {
    Stereo out(in.size());
    // Two channels of block * factor frames: 64 frames at factor 4 need 512 floats.
    Aligned work(2 * static_cast<size_t>(block) * factor);
    for (size_t start = 0; start < in.size(); start += block) {
        // The last block may be shorter: 12000 frames in blocks of 64 leave 32 for the end.
        const auto n = static_cast<int32_t>(std::min<size_t>(block, in.size() - start));
        // p carries the filter history from one block to the next. A new object per block would
        // put a start-up transient at each seam and spoil the fit.
        p.upsample(work.data(), &in.l[start], &in.r[start], n, factor);
        p.downsample(&out.l[start], &out.r[start], work.data(), n, factor);
    }
    return out;
}

// Least-squares fit of a * sin(w t) + b * cos(w t) over [from, to); returns gain (against
// amplitude), delay in samples against the input phase, and the relative RMS of what is left.
struct Fit {
    double gain, delay, residual;
};
// Sums the products of signal, sine and cosine, then solves the two normal equations for a and b.
// A second pass subtracts the fitted sine, so residual holds the noise, distortion and images that
// are left. Gain and residual are both relative to amplitude, which makes channels of different
// level comparable.
Fit fitSine(const std::vector<float>& y, double w, double amplitude, size_t from, size_t to) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t t = from; t < to; ++t) {
        const double s = std::sin(w * t), c = std::cos(w * t);
        ss += s * s, cc += c * c, sc += s * c, ys += y[t] * s, yc += y[t] * c;
    }
    // The determinant is zero only if sine and cosine are proportional over the range, so the
    // range must hold enough of a period to tell them apart.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double rest = 0;
    for (size_t t = from; t < to; ++t) {
        const double e = y[t] - (a * std::sin(w * t) + b * std::cos(w * t));
        rest += e * e;
    }
    // a sin(wt) + b cos(wt) = g sin(w (t - D)) with D = -atan2(b, a) / w.
    double delay = -std::atan2(b, a) / w;
    // atan2 knows the phase only within one turn, so a negative delay is moved up by one period.
    // The result lies below one period: at a frequency of 0.04 that is 25 samples, and a longer
    // delay would come out short by whole periods.
    if (delay < 0) delay += 2 * kPi / w;
    return {std::hypot(a, b) / amplitude, delay, std::sqrt(rest / (to - from)) / amplitude};
}

TEST(Polyphase, UpThenDownIsADelayedUnitGainCopyAtLowFrequencies) {
    struct Case {
        int32_t factor, level;
        bool highQuality;
    };
    const Case cases[] = {{2, kSSE2, false}, {4, kSSE2, false}, {8, kSSE2, false},
                          {2, kScalar, false}, {4, kScalar, false}, {8, kScalar, false},
                          {4, kSSE2, true},  {16, kSSE2, false}, {32, kScalar, false}};
    // Frequencies relative to the base rate: 96 Hz, 480 Hz and 1.92 kHz at 48 kHz.
    const double freqs[] = {0.002, 0.01, 0.04};
    // The first 4000 frames are left out of the fit so that the filters' start-up does not count
    // as residual. The 8000 that remain hold whole periods of each frequency: 16, 80 and 320.
    constexpr size_t kFrames = 12000, kSettle = 4000;
    for (const Case& c : cases) {
        double firstDelay = 0;
        for (size_t i = 0; i < std::size(freqs); ++i) {
            const double w = 2 * kPi * freqs[i];
            Stereo in(kFrames);
            for (size_t t = 0; t < kFrames; ++t) {
                in.l[t] = static_cast<float>(0.8 * std::sin(w * t));
                in.r[t] = static_cast<float>(0.4 * std::sin(w * t));  // a different level per channel
            }
            // A new object for each frequency, so that no history of the previous sine is left in
            // the filters.
            AM_Polyphase p(c.level);
            p.setHighQuality(c.highQuality);
            // 37 frames per block also runs the frame-by-frame expansion.
            const Stereo out = roundTrip(p, in, c.factor, i == 1 ? 37 : 64);
            const Fit left = fitSine(out.l, w, 0.8, kSettle, kFrames);
            const Fit right = fitSine(out.r, w, 0.4, kSettle, kFrames);
            const std::string what = "factor " + std::to_string(c.factor) + " level " +
                                     std::to_string(c.level) + (c.highQuality ? " hq" : "") +
                                     " f " + std::to_string(freqs[i]);
            EXPECT_NEAR(left.gain, 1.0, 1e-4) << what;  // about 0.001 dB
            EXPECT_NEAR(right.gain, 1.0, 1e-4) << what;
            // Swapped or mixed channels would show in the gains, because the levels differ; this
            // line catches one channel running late against the other.
            EXPECT_NEAR(left.delay, right.delay, 1e-3) << what;
            EXPECT_LT(left.residual, 1e-5) << what;
            // The delay at the lowest frequency is the reference. The others may differ by at most
            // 0.05 samples, which is what a filter with nearly linear phase gives in this range.
            if (i == 0)
                firstDelay = left.delay;
            else
                EXPECT_NEAR(left.delay, firstDelay, 0.05) << what << ": the delay depends on frequency";
            if (i + 1 == std::size(freqs))
                std::printf("[ figure ] %s: gain %.6f dB, delay %.3f samples (%.3f at f 0.002)\n",
                            what.c_str(), 20 * std::log10(left.gain), left.delay, firstDelay);
        }
    }
}

// The equivalent single-rate filter of a whole up- or down-sampling path, from its impulse
// responses, and its worst gain (dB, against DC) from 28 kHz to the high rate's Nyquist
// frequency at a 48 kHz base rate: the band where images and aliases of 0..20 kHz content lie.
double worstStopBand(const std::vector<double>& h, int32_t factor) {
    // Frequencies are relative to the high rate. The first image of 20 kHz lies at 48 - 20 = 28
    // kHz, which at factor 2 is 28 / 96 = 0.29 and at factor 4 is 28 / 192 = 0.146.
    const double lo = 28.0 / (48.0 * factor), hi = 0.5;
    double dc = 0;
    for (double v : h) dc += v;
    double worst = 0;
    constexpr int kPoints = 600;
    for (int i = 0; i <= kPoints; ++i) {
        const double f = lo + (hi - lo) * i / kPoints;
        // Turning z by one step per tap gives the Fourier sum at f without a sine and cosine for
        // each tap.
        const std::complex<double> step = std::polar(1.0, -2 * kPi * f);
        std::complex<double> z = 1, sum = 0;
        for (double v : h) {
            sum += v * z;
            z *= step;
        }
        worst = std::max(worst, std::abs(sum));
    }
    // Dividing by the DC gain cancels the factor that the up path's filter carries, so both
    // directions can be held to limits in the same unit.
    return 20 * std::log10(worst / std::abs(dc));
}

// Feeds a single 1 into the left channel and reads the filter's impulse response off the output.
// The signal must be long enough for the response to die away, or the tail is cut off.
std::vector<double> upResponse(int32_t factor, bool highQuality, int32_t baseFrames) {
    AM_Polyphase p;
    p.setHighQuality(highQuality);
    Stereo in(baseFrames);
    in.l[0] = 1.0f;
    Aligned work(2 * static_cast<size_t>(baseFrames) * factor);
    p.upsample(work.data(), in.l.data(), in.r.data(), baseFrames, factor);
    std::vector<double> h(static_cast<size_t>(baseFrames) * factor);
    // The work buffer is interleaved, so the left channel sits at the even elements.
    for (size_t t = 0; t < h.size(); ++t) h[t] = work.data()[2 * t];
    return h;
}

// A decimator by M is a filter h followed by keeping every M-th sample, so an impulse at
// phase p gives h[M k - p] at output k.
std::vector<double> downResponse(int32_t factor, bool highQuality, int32_t baseFrames) {
    std::vector<double> h(static_cast<size_t>(baseFrames) * factor);
    Aligned work(2 * h.size());
    Stereo out(baseFrames);
    // One impulse shows only every factor-th tap, so each phase is measured in turn and the
    // results are interleaved. Each phase gets a new object and a cleared buffer, since history or
    // an old impulse would add to the next response.
    for (int32_t phase = 0; phase < factor; ++phase) {
        AM_Polyphase p;
        p.setHighQuality(highQuality);
        std::memset(work.data(), 0, 2 * h.size() * sizeof(float));
        work.data()[2 * phase] = 1.0f;
        p.downsample(out.l.data(), out.r.data(), work.data(), baseFrames, factor);
        for (int32_t k = 0; k < baseFrames; ++k) {
            // With factor 4 and phase 1, output 1 gives tap 3 and output 2 gives tap 7. Output 0
            // would give tap -1, which does not exist and is skipped. The last factor - 1 elements
            // of h are never reached and stay 0.
            const int64_t t = static_cast<int64_t>(factor) * k - phase;
            if (t >= 0) h[t] = out.l[k];
        }
    }
    return h;
}

// Factors 16 and 32 are held to the -120 dB of the steep set although highQuality is false, so at
// these factors the steep filters must be in use without being asked for.
TEST(Polyphase, StopBandRejection) {
    struct Case {
        bool up;
        int32_t factor;
        bool highQuality;
        double atMostDb;
    };
    // Light set (up) about -53 dB, soft set (down) about -104 dB, steep set below -120 dB.
    const Case cases[] = {
        {true, 2, false, -50},   {true, 4, false, -50},   {true, 8, false, -50},
        {true, 2, true, -120},   {true, 16, false, -120}, {false, 2, false, -100},
        {false, 4, false, -100}, {false, 8, false, -100}, {false, 2, true, -120},
        {false, 32, false, -120},
    };
    for (const Case& c : cases) {
        const int32_t baseFrames = 2048;
        const std::vector<double> h = c.up ? upResponse(c.factor, c.highQuality, baseFrames)
                                           : downResponse(c.factor, c.highQuality, baseFrames);
        // The up path sees its input as zero-stuffed, so its filter's DC gain is the factor.
        double dc = 0;
        for (double v : h) dc += v;
        EXPECT_NEAR(dc / (c.up ? c.factor : 1), 1.0, 1e-4) << (c.up ? "up " : "down ") << c.factor;
        const double db = worstStopBand(h, c.factor);
        const std::string what = std::string(c.up ? "up" : "down") + " by " + std::to_string(c.factor) +
                                 (c.highQuality ? " (steep set)" : "");
        EXPECT_LT(db, c.atMostDb) << what;
        std::printf("[ figure ] %s: stop band (28 kHz and up at 48 kHz) %.1f dB\n", what.c_str(), db);
    }
}

// Runs the same noise through both levels and compares the outputs sample by sample. It covers the
// object at five factors and the operations with the caller's states at factors 2 and 4, each with
// both filter sets.
TEST(Polyphase, ScalarAndSse2RoutinesAgree) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int32_t n = 37 + 64 + 64;
    Stereo in(n);
    for (int32_t t = 0; t < n; ++t) in.l[t] = noise(random), in.r[t] = noise(random);

    using Run = std::function<Stereo(int32_t level)>;
    // Cuts the input into blocks of 37, 64 and 64 frames and passes each to step. The odd first
    // block leaves a remainder in any loop that handles several frames at once, and the later ones
    // show whether the history after it is right.
    const auto blocks = [&](const std::function<void(float*, const float*, const float*, float*, float*, int32_t)>& step) {
        Stereo out(n);
        // Sized for the largest case: two channels of 64 frames at factor 32.
        Aligned work(2 * 32 * 64);
        int32_t start = 0;
        for (int32_t block : {37, 64, 64}) {
            step(work.data(), &in.l[start], &in.r[start], &out.l[start], &out.r[start], block);
            start += block;
        }
        return out;
    };
    struct Case {
        std::string name;
        Run run;
    };
    std::vector<Case> cases;
    for (int32_t factor : {2, 4, 8, 16, 32}) {
        for (bool hq : {false, true}) {
            // factor and hq are captured by value because the case runs after these loops have
            // ended. The object is created inside the call, so each level starts with empty
            // filters and keeps one history over the three blocks.
            cases.push_back({"object x" + std::to_string(factor) + (hq ? " hq" : ""), [&, factor, hq](int32_t level) {
                                 AM_Polyphase p(level);
                                 p.setHighQuality(hq);
                                 return blocks([&](float* w, const float* l, const float* r, float* ol, float* orr, int32_t k) {
                                     p.upsample(w, l, r, k, factor);
                                     p.downsample(ol, orr, w, k, factor);
                                 });
                             }});
        }
    }
    for (bool hq : {false, true}) {
        cases.push_back({std::string("stages x2") + (hq ? " hq" : ""), [&, hq](int32_t level) {
                             // These states are local to the run for the same reason: fresh for
                             // each level, kept from block to block.
                             AM_PolyphaseStage up, down;
                             return blocks([&](float* w, const float* l, const float* r, float* ol, float* orr, int32_t k) {
                                 AM_Polyphase::upsample2(w, l, r, k, up, hq, level);
                                 AM_Polyphase::downsample2(ol, orr, w, k, down, hq, level);
                             });
                         }});
        cases.push_back({std::string("stages x4") + (hq ? " hq" : ""), [&, hq](int32_t level) {
                             AM_PolyphaseStage up1, up2, down1, down2;
                             return blocks([&](float* w, const float* l, const float* r, float* ol, float* orr, int32_t k) {
                                 AM_Polyphase::upsample4(w, l, r, k, up1, up2, hq, level);
                                 AM_Polyphase::downsample4(ol, orr, w, k, down1, down2, hq, level);
                             });
                         }});
    }
    for (const Case& c : cases) {
        const Stereo scalar = c.run(kScalar), sse2 = c.run(kSSE2);
        float worst = 0, level = 0;
        for (int32_t t = 0; t < n; ++t) {
            worst = std::max({worst, std::fabs(scalar.l[t] - sse2.l[t]), std::fabs(scalar.r[t] - sse2.r[t])});
            level = std::max(level, std::fabs(sse2.l[t]));
        }
        EXPECT_LE(worst, 1e-6f) << c.name;
        // Two silent outputs would agree perfectly, so the signal itself must be seen as well.
        EXPECT_GT(level, 0.1f) << c.name << ": no signal came through";
    }
}

TEST(Polyphase, PerFactorOperationsKeepTheirStagesInRateOrder) {
    // The object's 4x path and the 4x operations with the caller's states are the same filter;
    // after one 4x block, the state at the base rate carries on alone in a 2x block.
    Stereo in(64 + 32);
    for (size_t t = 0; t < in.size(); ++t) in.l[t] = std::sin(0.3f * t), in.r[t] = std::cos(0.11f * t);
    Aligned work1(2 * 4 * 64), work2(2 * 4 * 64);
    AM_Polyphase object;
    AM_PolyphaseStage up1, up2, down1, down2;
    // The comparisons below are bit for bit, so the free operations must run at the same level as
    // the object; the test above allows scalar and SSE2 results to differ slightly.
    const int32_t level = AM_Polyphase::defaultRenderLevel();

    object.upsample(work1.data(), in.l.data(), in.r.data(), 64, 4);
    AM_Polyphase::upsample4(work2.data(), in.l.data(), in.r.data(), 64, up1, up2, false, level);
    EXPECT_EQ(std::memcmp(work1.data(), work2.data(), 2 * 4 * 64 * sizeof(float)), 0);
    Stereo a(64), b(64);
    object.downsample(a.l.data(), a.r.data(), work1.data(), 64, 4);
    AM_Polyphase::downsample4(b.l.data(), b.r.data(), work2.data(), 64, down1, down2, false, level);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);

    // Goes on with the history that the 4x block left in the object and in up1. If the object used
    // its stages in another order, its 2x block would start from the wrong history and the bytes
    // would differ.
    object.upsample(work1.data(), &in.l[64], &in.r[64], 32, 2);
    AM_Polyphase::upsample2(work2.data(), &in.l[64], &in.r[64], 32, up1, false, level);
    EXPECT_EQ(std::memcmp(work1.data(), work2.data(), 2 * 2 * 32 * sizeof(float)), 0);
    object.downsample(a.l.data(), a.r.data(), work1.data(), 32, 2);
    AM_Polyphase::downsample2(b.l.data(), b.r.data(), work2.data(), 32, down1, false, level);
    // Only the first 32 frames are new here. The other 32 are still those of the 4x block, already
    // found equal.
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

TEST(Polyphase, MisalignedWorkBufferStopsTheOperation) {
    // The largest call takes 16 frames at factor 8, which is 256 floats. The 4 extra leave room
    // for moving the start by one float, 4 bytes off the 16-byte boundary.
    Aligned buffer(2 * 8 * 16 + 4);
    float* misaligned = buffer.data() + 1;
    Stereo io(16);
    AM_PolyphaseStage stage;
    AM_Polyphase object;
    const std::function<void()> calls[] = {
        [&] { AM_Polyphase::downsample2(io.l.data(), io.r.data(), misaligned, 16, stage, false, kSSE2); },
        [&] { AM_Polyphase::downsample2(io.l.data(), io.r.data(), misaligned, 16, stage, false, kScalar); },
        [&] { AM_Polyphase::upsample4(misaligned, io.l.data(), io.r.data(), 16, stage, stage, false, kSSE2); },
        [&] { object.downsample(io.l.data(), io.r.data(), misaligned, 16, 8); },
    };
    for (const auto& call : calls) {
        vexa_test::LogCapture log;
        // The failed assertion arrives as a thrown C string, so ADD_FAILURE is reached only when a
        // call returns normally. The text must appear both in the exception and in the log.
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const char* text) {
            EXPECT_NE(std::string(text).find("\"bad memory alignment\""), std::string::npos) << text;
        }
        EXPECT_TRUE(log.has("bad memory alignment"));
    }
}

TEST(Polyphase, UnsupportedFactorIsLoggedAndLeavesTheOutputAlone) {
    Aligned work(2 * 64 * 3);
    Stereo io(16);
    // A constant that silence or filtered output would not match, so a write to the left channel
    // shows in the last check.
    std::fill(io.l.begin(), io.l.end(), 0.25f);
    AM_Polyphase p;
    vexa_test::LogCapture log;
    p.upsample(work.data(), io.l.data(), io.r.data(), 16, 3);
    // Sixteen frames at factor 64 would need 2048 floats and work holds 384, so the factor has to
    // be refused before the buffer is read.
    p.downsample(io.l.data(), io.r.data(), work.data(), 16, 64);
    EXPECT_TRUE(log.has("AM_Polyphase::upsample(): bad factor 3"));
    EXPECT_TRUE(log.has("AM_Polyphase::downsample(): bad factor 64"));
    EXPECT_EQ(io.l, std::vector<float>(16, 0.25f));
}

}  // namespace
