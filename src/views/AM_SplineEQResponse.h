#pragma once
// The true frequency responses the spline EQ view draws: second-order coefficients of a
// trapezoidal state-variable filter (bell, low shelf, high shelf) from a band's frequency, gain
// and Q, the magnitude on a logarithmic frequency axis, and a natural cubic spline that turns
// the 202 samples of a band into one point per pixel. Also the fast numeric functions used on
// the way. Everything here is stateless apart from the scratch a curve builder reuses.
#include <cstdint>
#include <vector>

#include "render/AM_Geometry.h"

namespace AM_SplineEQResponse {

// ---- fast functions
// 0 for x <= 0 (and for what is not a number); exact at powers of two.
float log2a(float x);
// (log2a(f) - log2a(440)) * 12 + 69: exactly 69 at 440 Hz.
float pitchOf(float frequency);
// A cubic fit of 2^r on the fractional part, scaled by 2^n.
float exp2a(float x);
// The reciprocal estimate and the reciprocal square-root estimate (about 12 bits, as a
// processor's estimate instructions give), and the reciprocal refined by one Newton step.
float reciprocalEstimate(float a);
float reciprocalSqrtEstimate(float a);
float fastReciprocal(float a);

// The axes of a plot.
struct Axes {
    float fmin = 20.0f, fmax = 20000.0f;  // Hz
    float gmin = -12.0f, gmax = 12.0f;    // dB
    float qmin = 0.1f, qmax = 12.0f;
    float sampleRate = 48000.0f;
    float width = 205.0f, height = 101.0f;  // pixels
};
// Frequencies outside fmin..fmax map to the ends.
float frequencyToX(const Axes& axes, float frequency);
float xToFrequency(const Axes& axes, float x);
float gainToY(const Axes& axes, float gain);

// Band types drawn with a response (the codes of the EQ band shapes).
enum BandType : int32_t { kPeak = 0, kLowShelf = 2, kHighShelf = 4 };

struct Coefficients {
    float g = 0.0f, k = 0.0f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
};
// False for another band type and for values that are not numbers. The frequency is held to
// the axis range and Q to at least the axis minimum.
bool computeCoefficients(const Axes& axes, int32_t type, float frequency, float gainDb, float q, Coefficients& out);
// The magnitude in dB at the frequency (a finite value; -200 where the response vanishes).
float magnitudeDb(const Coefficients& c, float frequency, float sampleRate);

struct SplineSegment {
    float x, a, b, c, d;
};

// Builds band curves; keeps its scratch between calls so that redraws do not allocate.
class CurveBuilder {
public:
    static constexpr int32_t kSteps = 200;
    static constexpr int32_t kSamples = kSteps + 2;

    // The band's 202 samples (x ascending, y by the axes), with its handle x first computed and
    // answered in handleX. False (and nothing sampled) for a band without a response.
    bool sampleBand(const Axes& axes, int32_t type, float frequency, float gainDb, float q, std::vector<vec2>& raw, float& handleX);
    // Natural cubic spline through the points (sorted by x): the first point, one point per
    // whole x from int(x0) while below the last x, then the last point. Empty for n <= 2.
    void resample(const std::vector<vec2>& points, std::vector<vec2>& out);
    // sampleBand, resample, then points outside 0..W removed.
    bool computeBandCurve(const Axes& axes, int32_t type, float frequency, float gainDb, float q, std::vector<vec2>& out, float& handleX);

private:
    std::vector<vec2> raw_;
    std::vector<float> l_, mu_, z_, c_;
    std::vector<SplineSegment> segments_;
};

}  // namespace AM_SplineEQResponse
