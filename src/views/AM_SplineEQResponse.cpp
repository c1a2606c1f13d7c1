#include "views/AM_SplineEQResponse.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace AM_SplineEQResponse {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

float log2a(float x) {
    if (!(x > 0.0f))
        return 0.0f;
    if (std::isinf(x))
        x = 3.4e38f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int32_t e = int32_t((bits >> 23) & 0xFFu);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    // (2 - m/3) m - 2/3 + (E - 128), written as (m - 1)(5 - m)/3 + (E - 127) so that it is exact
    // at powers of two in float arithmetic too.
    return (m - 1.0f) * (5.0f - m) * 0.33333334f + float(e - 127);
}

float pitchOf(float frequency) { return (log2a(frequency) - 8.786133f) * 12.0f + 69.0f; }

float exp2a(float x) {
    if (!std::isfinite(x))
        return x > 0.0f ? HUGE_VALF : 0.0f;
    x = std::clamp(x, -126.0f, 127.0f);
    const float n = std::nearbyint(x - 0.5f);
    const float r = x - n;
    return std::ldexp(((0.079440236f * r + 0.22449434f) * r + 0.69606566f) * r + 1.0f, int32_t(n));
}

float reciprocalEstimate(float a) {
    if (a == 0.0f || !std::isfinite(a))
        return a == 0.0f ? std::copysign(HUGE_VALF, a) : (std::isnan(a) ? a : std::copysign(0.0f, a));
    // A first guess from the exponent, then two Newton steps: about the precision of a
    // processor's estimate.
    float y = std::bit_cast<float>(0x7EF311C7u - std::bit_cast<uint32_t>(std::fabs(a)));
    y = y * (2.0f - std::fabs(a) * y);
    y = y * (2.0f - std::fabs(a) * y);
    return std::copysign(y, a);
}

float reciprocalSqrtEstimate(float a) {
    if (!(a > 0.0f))
        return a == 0.0f ? HUGE_VALF : std::nanf("");
    if (std::isinf(a))
        return 0.0f;
    float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<uint32_t>(a) >> 1));
    y = y * (1.5f - 0.5f * a * y * y);
    y = y * (1.5f - 0.5f * a * y * y);
    return y;
}

float fastReciprocal(float a) {
    const float y = reciprocalEstimate(a);
    return std::isfinite(y) && y != 0.0f ? y * (2.0f - a * y) : y;
}

float frequencyToX(const Axes& axes, float frequency) {
    const float f = std::isnan(frequency) ? axes.fmin : std::clamp(frequency, axes.fmin, axes.fmax);
    const float lo = log2a(axes.fmin), hi = log2a(axes.fmax);
    return (log2a(f) - lo) * axes.width * fastReciprocal(hi - lo);
}

float xToFrequency(const Axes& axes, float x) {
    const float lo = log2a(axes.fmin), hi = log2a(axes.fmax);
    return std::exp2(x * (hi - lo) / axes.width + lo);
}

float gainToY(const Axes& axes, float gain) {
    return axes.height - (gain - axes.gmin) * axes.height * fastReciprocal(axes.gmax - axes.gmin);
}

bool computeCoefficients(const Axes& axes, int32_t type, float frequency, float gainDb, float q, Coefficients& out) {
    if (type != kPeak && type != kLowShelf && type != kHighShelf)
        return false;
    if (!std::isfinite(frequency) || !std::isfinite(gainDb) || std::isnan(q))
        return false;
    const float f = std::clamp(frequency, axes.fmin, axes.fmax);
    q = std::clamp(q, axes.qmin, std::max(axes.qmin, axes.qmax));
    const float d = kPi * (f / axes.sampleRate);
    // A rational approximation of tan(d).
    const float g = 0.7197523f * (d + 3.4828176f) * d * (d - 3.1587996f) * (d - 16.588167f) /
                    ((d + 9.960001f) * (d + 1.5766186f) * (d - 1.570797f) * (d - 5.3251066f));
    const float a = std::pow(10.0f, 0.025f * gainDb);
    Coefficients c;
    if (type == kPeak) {
        c.k = fastReciprocal(q * a);
        c.g = g;
        c.m0 = 1.0f;
        c.m1 = (a * a - 1.0f) * c.k;
        c.m2 = 0.0f;
    } else {
        const float shelfQ = 0.1f + 1.9f * (q - axes.qmin) * fastReciprocal(axes.qmax - axes.qmin);
        c.k = fastReciprocal(shelfQ);
        if (type == kLowShelf) {
            c.g = g * reciprocalSqrtEstimate(a);
            c.m0 = 1.0f;
            c.m1 = (a - 1.0f) * c.k;
            c.m2 = a * a - 1.0f;
        } else {
            c.g = g * std::sqrt(a);
            c.m0 = a * a;
            c.m1 = (1.0f - a) * c.k * a;
            c.m2 = 1.0f - a * a;
        }
    }
    if (!std::isfinite(c.g) || !std::isfinite(c.k) || !std::isfinite(c.m1) || !std::isfinite(c.m2))
        return false;
    out = c;
    return true;
}

float magnitudeDb(const Coefficients& k, float frequency, float sampleRate) {
    const float w = kTwoPi * frequency / sampleRate;
    const float c = std::cos(w), s = std::sin(w);
    const float g = k.g, g2 = g * g;
    const float a0 = 1.0f + g * k.k + g2, a1 = 2.0f * g2 - 2.0f, a2 = 1.0f - g * k.k + g2;
    const float b0 = k.m0 * a0 + k.m1 * g + k.m2 * g2;
    const float b1 = k.m0 * a1 + 2.0f * k.m2 * g2;
    const float b2 = k.m0 * a2 - k.m1 * g + k.m2 * g2;
    const float c2 = c * c - s * s, s2 = 2.0f * s * c;
    const float dr = a0 * c2 + a1 * c + a2, di = a0 * s2 + a1 * s;
    const float nr = b0 * c2 + b1 * c + b2, ni = b0 * s2 + b1 * s;
    const float den = dr * dr + di * di;
    if (!(den > 0.0f))
        return 0.0f;
    const float inv = fastReciprocal(den);
    const float re = (nr * dr + ni * di) * inv, im = (ni * dr - nr * di) * inv;
    const float magnitude = std::sqrt(re * re + im * im);
    if (!(magnitude > 1.0e-10f) || !std::isfinite(magnitude))
        return magnitude > 0.0f ? 200.0f : -200.0f;
    return 20.0f * std::log10(magnitude);
}

bool CurveBuilder::sampleBand(const Axes& axes, int32_t type, float frequency, float gainDb, float q, std::vector<vec2>& raw,
                              float& handleX) {
    raw.clear();
    handleX = frequencyToX(axes, frequency);
    Coefficients c;
    if (!(axes.width > 0.0f) || !(axes.height > 0.0f) || !computeCoefficients(axes, type, frequency, gainDb, q, c))
        return false;
    raw.reserve(kSamples);
    float xs[kSamples];
    xs[0] = handleX;
    xs[1] = axes.width;
    const float step = axes.width / float(kSteps);
    for (int32_t i = 0; i < kSteps; ++i)
        xs[i + 2] = float(i) * step;
    std::sort(xs, xs + kSamples);
    for (const float x : xs) {
        const float f = xToFrequency(axes, x);
        raw.push_back(vec2{x, gainToY(axes, magnitudeDb(c, f, axes.sampleRate))});
    }
    return true;
}

void CurveBuilder::resample(const std::vector<vec2>& p, std::vector<vec2>& out) {
    out.clear();
    const size_t n = p.size();
    if (n <= 2)
        return;
    l_.assign(n, 0.0f);
    mu_.assign(n, 0.0f);
    z_.assign(n, 0.0f);
    c_.assign(n, 0.0f);
    segments_.resize(n - 1);
    l_[0] = 1.0f;
    for (size_t i = 1; i + 1 < n; ++i) {
        const float h0 = p[i].x - p[i - 1].x, h1 = p[i + 1].x - p[i].x;
        l_[i] = 2.0f * (p[i + 1].x - p[i - 1].x) - h0 * mu_[i - 1];
        mu_[i] = l_[i] != 0.0f ? h1 / l_[i] : 0.0f;
        const float alpha = h1 != 0.0f && h0 != 0.0f ? 3.0f * (p[i + 1].y - p[i].y) / h1 - 3.0f * (p[i].y - p[i - 1].y) / h0 : 0.0f;
        z_[i] = l_[i] != 0.0f ? (alpha - h0 * z_[i - 1]) / l_[i] : 0.0f;
    }
    c_[n - 1] = 0.0f;
    for (size_t jj = n - 1; jj-- > 0;) {
        const float h = p[jj + 1].x - p[jj].x;
        c_[jj] = z_[jj] - mu_[jj] * c_[jj + 1];
        const float b = h != 0.0f ? (p[jj + 1].y - p[jj].y) / h - h * (c_[jj + 1] + 2.0f * c_[jj]) / 3.0f : 0.0f;
        const float d = h != 0.0f ? (c_[jj + 1] - c_[jj]) / (3.0f * h) : 0.0f;
        segments_[jj] = SplineSegment{p[jj].x, p[jj].y, b, c_[jj], d};
    }
    out.push_back(p[0]);
    const float last = p[n - 1].x;
    if (!std::isfinite(p[0].x) || !std::isfinite(last) || last - p[0].x > 1.0e6f) {
        out.push_back(p[n - 1]);
        return;
    }
    // The segment of X is the one before the first whose x is not below X; X only grows, so
    // the search goes on from where it stopped.
    size_t next = 0;
    const size_t segments = n - 1;
    for (float x = float(int32_t(p[0].x)); x < last; x += 1.0f) {
        while (next < segments && segments_[next].x < x)
            ++next;
        const size_t j = next == segments ? segments - 1 : (next > 0 ? next - 1 : 0);
        const SplineSegment& s = segments_[j];
        const float t = x - s.x;
        out.push_back(vec2{x, s.a + t * (s.b + t * (s.c + t * s.d))});
    }
    out.push_back(p[n - 1]);
}

bool CurveBuilder::computeBandCurve(const Axes& axes, int32_t type, float frequency, float gainDb, float q, std::vector<vec2>& out,
                                    float& handleX) {
    out.clear();
    if (!sampleBand(axes, type, frequency, gainDb, q, raw_, handleX))
        return false;
    resample(raw_, out);
    out.erase(std::remove_if(out.begin(), out.end(), [&](const vec2& v) { return !(v.x >= 0.0f && v.x <= axes.width); }), out.end());
    return true;
}

}  // namespace AM_SplineEQResponse
