// The built-in phrase with the starting sound, rendered at host blocks of 16, 17, 64 and 256
// frames and compared with the render of the same engine before its audio path was tuned for
// small blocks: the tuning keeps the order of every floating-point operation, so each block
// size must give the very same samples, bit for bit. A change that alters the sound on purpose
// records the new checksums here (the failure message prints them). The checksums are those of
// the AVX2 routines, which a processor with AVX2 runs; some SSE2 routines round differently, so
// elsewhere only the render's level is checked.
//
// Since the voices' start phases come from generators of each engine's own, every render starts
// from the same phases whichever renders came before it in the process: the 64- and 256-frame
// renders are the very same samples (the 16- and 17-frame ones place some notes on other ticks).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "instrument/AM_DemoPhrase.h"
#include "instrument/AM_OfflineRender.h"
#include "instrument/VexaKT.h"
#include "platform/AM_CpuFeatures.h"

namespace {

// Tolerances of the level comparison (expectAlike): the renders at 16 and 17 frames measure at most
// 1.9 and 2.1 dB from the 256-frame render in a window (the beating of the stacks; 32 frames give
// 2.4 dB) and 0.03 dB over the whole phrase.
constexpr double kWindowLevelToleranceDb = 3.0;
constexpr double kWholeLevelToleranceDb = 0.25;

struct Render {
    uint64_t checksum = 0;
    float peak = 0.0f;
    int64_t frames = 0;
    std::vector<float> left, right;  // kept when asked for
};

// FNV-1a over the bit patterns of the left and right samples of every frame.
void mix(uint64_t& h, float x) {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 0x100000001b3ull;
    }
}

// As the command-line host plays the phrase: events placed by their rounded frame, the block
// holding an event gets it at its offset, half a second of tail. With stoppedBlocks, the
// instance first runs that many silent blocks with the transport stopped (as a host runs it
// between loading a song and playing or exporting it), with its timer thread when asked.
Render renderPhrase(int32_t block, int32_t stoppedBlocks = -1, bool timerThread = false, bool keep = false) {
    constexpr double kRate = 48000.0;
    const AM_MidiFileContent song = AM_demoPhrase();
    AM_OfflineRender offline(AM_OfflineRender::Options{.sampleRate = kRate, .timerThread = timerThread});
    offline.engine().initPluginState();
    if (stoppedBlocks >= 0) {
        offline.setPlaying(false);
        offline.settle();
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (int32_t i = 0; i < stoppedBlocks; ++i) {
            offline.renderBlock(left, right);
            // A timer thread ticks at whatever moments it gets.
            if (timerThread && i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        offline.setPlaying(true);
    } else {
        offline.settle();
    }
    Render r;
    r.checksum = 0xcbf29ce484222325ull;
    r.frames = static_cast<int64_t>(std::ceil((song.lengthSeconds + 0.5) * kRate));
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    size_t next = 0;
    for (int64_t done = 0; done < r.frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(block, r.frames - done));
        for (; next < song.events.size(); ++next) {
            const auto at = static_cast<int64_t>(std::llround(song.events[next].seconds * kRate));
            if (at >= done + n)
                break;
            const AM_TimedMidi& m = song.events[next];
            offline.midiMessage(m.status, m.data1, m.data2, static_cast<int32_t>(std::max<int64_t>(at - done, 0)));
        }
        offline.renderBlock(std::span(left.data(), static_cast<size_t>(n)), std::span(right.data(), static_cast<size_t>(n)));
        if (keep) {
            r.left.insert(r.left.end(), left.begin(), left.begin() + n);
            r.right.insert(r.right.end(), right.begin(), right.begin() + n);
        }
        for (int32_t f = 0; f < n; ++f) {
            mix(r.checksum, left[static_cast<size_t>(f)]);
            mix(r.checksum, right[static_cast<size_t>(f)]);
            r.peak = std::max({r.peak, std::fabs(left[static_cast<size_t>(f)]), std::fabs(right[static_cast<size_t>(f)])});
        }
        done += n;
    }
    return r;
}

// Below 64 frames a host block changes how finely some modulation is stepped (a call's ramps run
// over its own ticks) and moves some notes of a chord to a later tick, so the detuned stacks beat
// in other phases and the samples differ; what plays does not: over windows of about a third of a
// second the level of every render stays within kWindowLevelToleranceDb of the 256-frame render's,
// the whole render's within kWholeLevelToleranceDb. From 64 frames on the renders are the same.
void expectAlike(const Render& r, const Render& reference, int32_t block) {
    ASSERT_EQ(r.left.size(), reference.left.size()) << "block " << block;
    constexpr size_t kWindow = 16384;
    auto energy = [](const Render& x, size_t from, size_t to) {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += static_cast<double>(x.left[i]) * x.left[i] + static_cast<double>(x.right[i]) * x.right[i];
        return e;
    };
    auto decibels = [](double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); };
    double worstWindowDb = 0.0;
    for (size_t from = 0; from + kWindow <= r.left.size(); from += kWindow) {
        const double a = energy(reference, from, from + kWindow);
        // Windows above -60 dB of full scale (RMS) only: below that a level ratio means little.
        if (a / (2.0 * kWindow) < 1e-6)
            continue;
        worstWindowDb = std::max(worstWindowDb, std::fabs(decibels(energy(r, from, from + kWindow) / a)));
    }
    const double wholeDb = decibels(energy(r, 0, r.left.size()) / energy(reference, 0, reference.left.size()));
    EXPECT_LT(worstWindowDb, kWindowLevelToleranceDb) << "block " << block << ": " << worstWindowDb << " dB";
    EXPECT_LT(std::fabs(wholeDb), kWholeLevelToleranceDb) << "block " << block << ": " << wholeDb << " dB";
}

TEST(InstrumentDemoPhrase, RendersAsBeforeAndAlikeAtSmallAndLargeHostBlocks) {
    struct Case {
        int32_t block;
        uint64_t checksum;
    };
    // The reference of the level comparison first.
    const Case cases[] = {
        {256, 0xde7c13985db64589ull},
        {16, 0x4aa6af8ab2dc8921ull},
        {17, 0xa6d1bd1c8d401f6full},
        {64, 0xde7c13985db64589ull},
    };
    Render reference;
    for (const Case& c : cases) {
        Render r = renderPhrase(c.block, -1, false, true);
        // A silent or broken render would make the checksum meaningless.
        EXPECT_GT(r.peak, 0.05f) << "block " << c.block;
        EXPECT_LT(r.peak, 4.0f) << "block " << c.block;
        char text[32];
        std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(r.checksum));
        if (AM_Platform::cpuFeatures().avx2) {
            EXPECT_EQ(r.checksum, c.checksum) << "block " << c.block << ": the render's checksum is " << text;
        }
        if (c.block == 256)
            reference = std::move(r);
        else
            expectAlike(r, reference, c.block);
    }
}

// The chorus and the reverb run their modulation on through silence: started from a stopped
// transport, the phrase plays the very same samples however long the instance ran before and
// whatever its timer thread did meanwhile, as an export must.
TEST(InstrumentDemoPhrase, PlaysTheSameFromTheTransportStartAfterAnyRunningTime) {
    const Render first = renderPhrase(256, 0);
    EXPECT_GT(first.peak, 0.05f);
    for (const int32_t blocks : {1, 37, 400}) {
        EXPECT_EQ(renderPhrase(256, blocks).checksum, first.checksum) << blocks << " blocks before";
        EXPECT_EQ(renderPhrase(64, blocks * 4 + 1, true).checksum, renderPhrase(64, 0).checksum)
            << blocks * 4 + 1 << " blocks of 64 frames before, timer thread";
    }
}

}  // namespace
