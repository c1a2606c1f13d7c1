// The multi-point wave editor on the first oscillator of the real instrument: what it draws is
// what the oscillator plays, measured on rendered notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "editors/AM_View_Multipoint.h"
#include "editors/EditorsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/EditorHarness.h"
#include "instrument/AM_OfflineRender.h"

namespace {

using vexa_test::EditorHarness;
using MP = AM_View_Multipoint;

// Renders notes from a real instrument engine and compares their harmonic spectrum with the
// spectrum of the wave shown by the editor. Mouse drags change the editor's record, which is read
// back from the engine byte by byte, and then a note is rendered and measured. Played and drawn
// levels share no common scale, so both are taken relative to their own fundamental before they
// are compared. One editor and engine pass through the steps in sequence, so each measurement
// depends on the edits, undos and mode change before it.
constexpr int32_t kHarmonics = 16;
constexpr double kRate = 48000.0;
using Levels = std::array<double, kHarmonics>;  // dB

// The magnitude of the Hann-windowed signal at the frequency.
double magnitude(const std::vector<float>& x, double hz) {
    // Radians per sample: the measured pitches are right only when the renderer runs at kRate.
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    double re = 0.0, im = 0.0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
        re += window * x[i] * std::cos(w * double(i));
        im -= window * x[i] * std::sin(w * double(i));
    }
    return std::sqrt(re * re + im * im);
}

// The largest magnitude within a few cents of the frequency (the pitch is measured, not assumed).
double peakNear(const std::vector<float>& x, double hz, double& found) {
    double best = 0.0;
    for (int32_t c = -12; c <= 12; ++c) {
        const double f = hz * std::pow(2.0, double(c) / 1200.0);
        const double m = magnitude(x, f);
        if (m > best)
            best = m, found = f;
    }
    return best;
}

// frames must be a multiple of 256, because every pass writes a full block and a partial last one
// would run past both vectors. Only the left channel is returned.
std::vector<float> render(AM_OfflineRender& offline, int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int32_t done = 0; done < frames; done += 256)
        offline.renderBlock(std::span(left.data() + done, 256), std::span(right.data() + done, 256));
    return left;
}

// The harmonic levels of a held A3 in dB (absolute).
Levels playedLevels(AM_OfflineRender& offline) {
    // About 0.3 s pass before the measured stretch, so the note's onset stays out of it. The 0.5 s
    // rendered after the release keep the tail out of the next measurement.
    offline.noteOn(57, 100);
    render(offline, 14336);
    const std::vector<float> held = render(offline, 16384);
    offline.noteOff(57);
    render(offline, 24576);
    double f0 = 220.0;
    // The pitch found here is multiplied for the harmonics, so a small detuning does not grow into
    // a miss at harmonic 16.
    peakNear(held, 220.0, f0);
    Levels levels{};
    for (int32_t k = 1; k <= kHarmonics; ++k) {
        double ignored = 0.0;
        // The small addend turns silence into -240 dB; minus infinity would become NaN once two
        // levels are subtracted.
        levels[size_t(k - 1)] = 20.0 * std::log10(peakNear(held, f0 * k, ignored) + 1e-12);
    }
    return levels;
}

// The harmonic levels of one cycle of values.
Levels cycleLevels(std::span<const float> cycle) {
    // No window is needed here: the data is exactly one period, so harmonic k completes k whole
    // turns and nothing leaks between harmonics.
    Levels levels{};
    const double n = double(cycle.size());
    for (int32_t k = 1; k <= kHarmonics; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < cycle.size(); ++i) {
            re += cycle[i] * std::cos(2.0 * std::numbers::pi * k * double(i) / n);
            im -= cycle[i] * std::sin(2.0 * std::numbers::pi * k * double(i) / n);
        }
        levels[size_t(k - 1)] = 20.0 * std::log10(std::sqrt(re * re + im * im) + 1e-12);
    }
    return levels;
}

Levels relative(const Levels& l) {
    // Subtracting the fundamental's level cancels gain, window and length. Levels of -6 and -20 dB
    // become 0 and -14 dB.
    Levels r{};
    for (int32_t k = 0; k < kHarmonics; ++k)
        r[size_t(k)] = l[size_t(k)] - l[0];
    return r;
}

double largestDifference(const Levels& a, const Levels& b) {
    double d = 0.0;
    for (int32_t k = 0; k < kHarmonics; ++k)
        d = std::max(d, std::fabs(a[size_t(k)] - b[size_t(k)]));
    return d;
}

// Returns a copy, so a record taken before an edit stays as it was. maxValue serves as the
// record's size in bytes. A missing parameter or null data gives an empty vector.
std::vector<uint8_t> engineRecord(EditorHarness& editor, const char* parameter) {
    const ParamInfo* info = editor.offline().engine().findParameter("OSC1", parameter);
    if (info == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(editor.offline().engine().getParameterValueComplex(info->ParamID));
    return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size_t(info->maxValue)) : std::vector<uint8_t>{};
}

// The editor at (10, 10), 266 x 210: a point (x, y) lies at (15.5 + 256 x, 115 + 100 y).
vec2 at(float x, float y) { return vec2{15.5f + 256.0f * x, 115.0f + 100.0f * y}; }

void drawAndPlay(float scale) {
    EditorHarness::Options options;
    options.controlTypes = true;
    options.scale = scale;
    EditorHarness editor(
        "CONTROL type='Pane' name='Root' bounds='0 0 300 240'\n"
        "CONTROL type='MultiPoint' name='Waves' parent='Root' bounds='10 10 266 210'\n"
        "PARAMETER control='Waves' port='Curve' module='OSC1' parameter='Curve'\n"
        "PARAMETER control='Waves' port='Wavetables' module='OSC1' parameter='WaTb'\n"
        "PARAMETER control='Waves' port='Select' module='OSC1' parameter='WNum'\n"
        "PARAMETER control='Waves' port='Mode' module='OSC1' parameter='Wave'\n",
        options);
    AM_OfflineRender& offline = editor.offline();
    offline.engine().loadDefaultPreset(nullptr);
    offline.settle();
    editor.tick(2);
    auto* waves = editor.find<MP>("Waves");
    ASSERT_NE(waves, nullptr);
    ASSERT_EQ(waves->getMode(), MP::kPointMode);
    ASSERT_EQ(waves->getCurrentWave(), 0);
    std::vector<uint8_t> curveBefore = engineRecord(editor, "Curve");
    ASSERT_EQ(curveBefore.size(), MP::kCurveSize);
    ASSERT_EQ(std::memcmp(curveBefore.data(), &waves->getCurve(), MP::kCurveSize), 0) << "the editor shows the preset's curve";
    const Levels before = playedLevels(offline);

    // Wave 0 redrawn in point mode: two drags and a smoother point 2.
    const MP::Curve& c = waves->getCurve();
    // c refers to the editor's live curve, so each drag starts from where the point lies now, not
    // where the preset put it.
    auto dragPoint = [&](int32_t k, float x, float y) {
        const vec2 from = at(c.x[0][k], c.y[0][k]), to = at(x, y);
        editor.press(from.x, from.y);
        editor.drag((from.x + to.x) / 2, (from.y + to.y) / 2);
        editor.drag(to.x, to.y);
        editor.release(to.x, to.y);
    };
    // Ends at pixel (79.5, 200): in point mode positive values lie below the centre line.
    dragPoint(1, 0.25f, 0.85f);
    dragPoint(2, 0.62f, -0.7f);
    ASSERT_NEAR(c.y[0][1], 0.85f, 0.01f);
    ASSERT_NEAR(c.x[0][2], 0.62f, 0.01f);
    const std::vector<uint8_t> curveAfter = engineRecord(editor, "Curve");
    EXPECT_EQ(std::memcmp(curveAfter.data(), &waves->getCurve(), MP::kCurveSize), 0) << "the whole record reached the engine";

    const Levels edited = playedLevels(offline);
    const std::span<const float> drawn = waves->renderWave(0);
    const Levels expected = relative(cycleLevels(drawn)), played = relative(edited);
    for (int32_t k = 0; k < kHarmonics; ++k)
        EXPECT_NEAR(played[size_t(k)], expected[size_t(k)], 1.0) << "harmonic " << k + 1 << " at scale " << scale;
    std::printf("scale %.0f: harmonics 2-16 from %.1f to %.1f dB, played within %.2f dB of the drawn wave\n", double(scale),
                *std::min_element(expected.begin() + 1, expected.end()), *std::max_element(expected.begin() + 1, expected.end()),
                largestDifference(played, expected));
    // Guards against an edit too slight to hear, with which the comparison above would prove
    // little.
    EXPECT_GT(largestDifference(relative(before), played), 3.0) << "the edit changed the sound";

    // Undo, one drag at a time, gives the earlier sound back; redo the edited one.
    ASSERT_TRUE(editor.viewMan().undo());
    ASSERT_TRUE(editor.viewMan().undo());
    EXPECT_EQ(engineRecord(editor, "Curve"), curveBefore);
    // Absolute levels are compared here, so a changed loudness would show as well as a changed
    // timbre.
    EXPECT_LT(largestDifference(playedLevels(offline), before), 0.5);
    ASSERT_TRUE(editor.viewMan().redo());
    ASSERT_TRUE(editor.viewMan().redo());
    // The engine must be back at the edited curve here, since the saved state below is compared
    // with it.
    EXPECT_EQ(engineRecord(editor, "Curve"), curveAfter);

    // The state the engine saves holds the new curve.
    int32_t size = 0;
    const char* state = offline.engine().getStateInfo(&size, 0, nullptr);
    ASSERT_NE(state, nullptr);
    const std::string text(state, size_t(size));
    AM_OfflineRender reloaded;
    ASSERT_TRUE(reloaded.engine().setStateInfo(text.data(), int32_t(text.size()), 0));
    // The parameter is looked up again in the second engine, so its ID is not assumed to match the
    // first one's.
    const ParamInfo* curve = reloaded.engine().findParameter("OSC1", "Curve");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(std::memcmp(reloaded.engine().getParameterValueComplex(curve->ParamID), curveAfter.data(), MP::kCurveSize), 0);

    // Wavetable mode: drawn samples reach "WaTb" byte for byte and change the note.
    const float two = 2.0f;
    // The port takes the mode number itself, not a fraction from 0 to 1: the engine reads back 2.
    waves->setNormalisedValue(MP::kModePort, &two);
    ASSERT_EQ(waves->getMode(), MP::kWavetableMode);
    EXPECT_EQ(editor.engineValue("OSC1", "Wave"), 2.0f);
    // Measured after the mode switch, so that the later difference comes from the drawing alone.
    const Levels tableBefore = playedLevels(offline);
    const std::vector<uint8_t> tableBytesBefore = engineRecord(editor, "WaTb");
    // Draws a falling ramp from about 0.95 to -0.95; in this mode up is positive. At i = 32 the
    // pointer is at (144, 115), on the centre line. Each move of 4 pixels spans about two samples,
    // so the editor has to fill in those between.
    editor.press(16, 20);
    for (int32_t i = 1; i <= 64; ++i)
        editor.drag(16.0f + 4.0f * float(i), 20.0f + 190.0f * float(i) / 64.0f);
    editor.release(272, 210);
    const std::vector<uint8_t> tableAfter = engineRecord(editor, "WaTb");
    ASSERT_EQ(tableAfter.size(), MP::kWavetableSize);
    EXPECT_EQ(std::memcmp(tableAfter.data(), &waves->getWavetable(), MP::kWavetableSize), 0);
    EXPECT_NE(tableAfter, tableBytesBefore);
    EXPECT_GT(largestDifference(playedLevels(offline), tableBefore), 3.0);
    // The whole drag, with its 64 moves, is a single undo step.
    ASSERT_TRUE(editor.viewMan().undo());
    EXPECT_EQ(engineRecord(editor, "WaTb"), tableBytesBefore);
}

TEST(MultiPointOnTheOscillator, WhatIsDrawnIsWhatPlays) {
    vexa_test::registerEditorTypesOnce();
    // A failed ASSERT leaves only drawAndPlay, so the loop itself has to check for it before
    // trying the next scale.
    for (const float scale : {1.0f, 2.0f}) {
        drawAndPlay(scale);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

}  // namespace
