#include "effects/dsp/AM_FxDsp.h"
#include "effects/dsp/AM_FxDspLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "foundation/AM_Log.h"

namespace AM_FxDsp {

namespace {

// flushDenormal on the first Count float words of a record (Count a multiple of 2).
template <size_t Count, class Record>
inline void flushLeadingWords(Record& record) {
    static_assert(Count % 2 == 0 && Count * sizeof(float) <= sizeof(Record));
    float words[Count + 2];
    std::memcpy(words, static_cast<const void*>(&record), Count * sizeof(float));
    size_t k = 0;
    for (; k + 4 <= Count; k += 4)
        _mm_storeu_ps(words + k, flushDenormals4(_mm_loadu_ps(words + k)));
    if (k < Count)
        _mm_storel_pi(reinterpret_cast<__m64*>(words + k),
                      flushDenormals4(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(words + k))));
    std::memcpy(static_cast<void*>(&record), words, Count * sizeof(float));
}

// Words 0..9 of the line and 0..5 of the tap.
static_assert(offsetof(DelayLine, x1) == 0 && offsetof(DelayLine, maxDelay) == 9 * sizeof(float));
static_assert(offsetof(DelayTap, x1) == 0 && offsetof(DelayTap, level) == 5 * sizeof(float));

void flushLineWords(DelayLine& line) { flushLeadingWords<10>(line); }

void flushTapWords(DelayTap& tap) { flushLeadingWords<6>(tap); }

inline float ringAt(const DelayLine& line, int32_t index) {
    return line.buffer[static_cast<uint32_t>(index) & line.mask];
}

// A new read position whose interpolator is still to be primed over the samples before it.
struct Priming {
    const DelayLine* line;
    DelayTap* tap;
    int32_t r;  // the position
    float c;    // its allpass coefficient
};

// Primes the position's interpolator over the ten samples before it, so that it starts in step
// with what it would have produced had it been reading there all along.
void primeTap(const Priming& job) {
    const DelayLine& line = *job.line;
    const uint32_t first = static_cast<uint32_t>(job.r - 10) & line.mask;
    float x = ringAt(line, static_cast<int32_t>(first + 1)), y = ringAt(line, static_cast<int32_t>(first));
    for (uint32_t k = 2; k < 10; ++k) {
        const float xk = ringAt(line, static_cast<int32_t>(first + k));
        y = (xk - y) * job.c + x;
        x = xk;
    }
    DelayTap& tap = *job.tap;
    tap.x1 = x;
    tap.y1 = y;
    tap.fade = tap.energy = 0;
}

// The part of both set-ups after the length is known. offset is the distance from the write
// position to the read position in whole samples (n - 1 for the time variant, n for the pitch
// variant); it is also the write position a reset starts from. True when the new position is
// still to be primed (see primeTap), described by job.
bool placeTap(DelayLine& line, DelayTap& tap, float D, int reset, bool timeVariant, Priming& job) {
    const float d = D - 0.3f;
    line.delay = d;
    const int32_t n = static_cast<int32_t>(d);
    const int32_t offset = timeVariant ? n - 1 : n;
    const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(line.writeIdx - offset) & line.mask);
    tap.readIdx = r;
    tap.x1 = tap.y1 = 0;
    const float delta = d - static_cast<float>(n - 1) - 0.7f;
    const float c = (1.0f - delta) / (1.0f + delta);
    tap.coef = c;

    if (reset != 0) {
        tap.fade = tap.energy = 0;
        line.writeIdx = offset;
        tap.readIdx = line.readIdx = 0;
        line.coef = c;
        line.x1 = line.y1 = line.lastIn = line.hp = 0;
        line.gain = line.level = 1.0f;
        const int64_t cleared = std::min<int64_t>((3 * static_cast<int64_t>(offset)) / 2, int64_t(line.mask) - 1);
        if (cleared > 0 && reset != kResetOnEmptyRing)
            std::memset(line.buffer, 0, static_cast<size_t>(cleared) * sizeof(float));
        return false;
    }
    job = {&line, &tap, r, c};
    return true;
}

void finishSetUp(DelayLine& line, DelayTap& tap) {
    tap.gain = line.level > 1.0f ? 1.0f / line.level : 1.0f;
    flushLineWords(line);
    flushTapWords(tap);
}

// A requested length in samples brought into the line's range; NaN counts as too short.
float clampLength(const DelayLine& line, float D) {
    if (!(D >= line.minDelay))
        D = line.minDelay;
    if (D > line.maxDelay)
        D = line.maxDelay;
    return D;
}

// The time variant reads n - 1 samples behind the write position; below this length n would be
// 1 and the read would land on the slot about to be written, i.e. a whole ring behind.
constexpr float kMinTimeLength = 2.5f;

}  // namespace

bool initDelayLine(DelayLine& line, std::span<float> ring) {
    line = DelayLine{};
    const size_t size = ring.size();
    if (size < kMinRingSize || size > kMaxRingSize || !std::has_single_bit(size)) {
        AM_STD::log("ERROR: AM_FxDsp::initDelayLine - ring of %d floats is not a power of two between %d and %d",
                    static_cast<int>(std::min<size_t>(size, INT32_MAX)), static_cast<int>(kMinRingSize),
                    static_cast<int>(kMaxRingSize));
        return false;
    }
    line.maxDelay = static_cast<float>(size - 3);
    line.minDelay = 2.0f;
    line.mask = static_cast<uint32_t>(size - 1);
    line.buffer = ring.data();
    std::fill(ring.begin(), ring.end(), 0.0f);
    return true;
}

float pitchToHz(float pitch) {
    float x = (pitch - 69.0f) / 12.0f;
    if (!(x == x))
        x = 0;
    x = std::clamp(x, -120.0f, 120.0f);
    // Adding 1.5 * 2^23 leaves round-to-nearest-even(x - 0.5) in the low mantissa bits.
    constexpr float kMagic = 12582912.0f;
    const float t = (x - 0.5f) + kMagic;
    const int32_t i = static_cast<int32_t>(std::bit_cast<uint32_t>(t) - std::bit_cast<uint32_t>(kMagic));
    const float f = x - (t - kMagic);
    const float P = ((0.079440236f * f + 0.22449434f) * f + 0.69606566f) * f + 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(P) + (static_cast<uint32_t>(i) << 23);
    return std::bit_cast<float>(bits) * 110.0f;
}

namespace {

// setDelayFromTime up to the priming; true when the tap is still to be primed (job).
bool placeFromTime(DelayLine& line, DelayTap& tap, float factor, float ms, float sampleRate, int reset,
                   Priming& job) {
    float s = ms * 0.001f * factor;
    if (!(s >= 0.0001f))
        s = 0.0001f;
    if (s == line.seconds && reset == 0) {
        tap.x1 = line.x1;
        tap.y1 = line.y1;
        tap.coef = line.coef;
        tap.readIdx = line.readIdx;
        tap.fade = tap.energy = 0;
        return false;
    }
    line.seconds = s;
    const float D = std::max(clampLength(line, sampleRate * s), std::min(kMinTimeLength, line.maxDelay));
    return placeTap(line, tap, D, reset, true, job);
}

}  // namespace

void setDelayFromTime(DelayLine& line, DelayTap& tap, float factor, float ms, float sampleRate, int reset) {
    Priming job;
    if (placeFromTime(line, tap, factor, ms, sampleRate, reset, job))
        primeTap(job);
    finishSetUp(line, tap);
}

namespace {

// Four lines, or four taps, side by side: words[w] holds word w of each of four records that lie
// one after the other.
static_assert(sizeof(DelayTap) == 8 * sizeof(float) && offsetof(DelayTap, readIdx) == 7 * sizeof(float));
static_assert(sizeof(DelayLine) == 16 * sizeof(float) && offsetof(DelayLine, seconds) == 8 * sizeof(float) &&
              offsetof(DelayLine, writeIdx) == 11 * sizeof(float) && offsetof(DelayLine, mask) == 13 * sizeof(float));

// Words first .. first + 3 of records[0..3] into four vectors, one per word, and back.
template <class Record>
inline void gatherWords(const Record* records, int first, __m128* words) {
    constexpr size_t kStride = sizeof(Record) / sizeof(float);
    const float* at = reinterpret_cast<const float*>(records) + first;
    __m128 a = _mm_loadu_ps(at), b = _mm_loadu_ps(at + kStride), c = _mm_loadu_ps(at + 2 * kStride),
           d = _mm_loadu_ps(at + 3 * kStride);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    words[0] = a, words[1] = b, words[2] = c, words[3] = d;
}

template <class Record>
inline void scatterWords(Record* records, int first, const __m128* words) {
    constexpr size_t kStride = sizeof(Record) / sizeof(float);
    float* at = reinterpret_cast<float*>(records) + first;
    __m128 a = words[0], b = words[1], c = words[2], d = words[3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(at, a);
    _mm_storeu_ps(at + kStride, b);
    _mm_storeu_ps(at + 2 * kStride, c);
    _mm_storeu_ps(at + 3 * kStride, d);
}

// Lanes of mask take a, the others b.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// setDelaysFromTime without a reset on four lines, one per SSE2 lane: every lane does what
// placeFromTime, primeTap and finishSetUp do, in their order and with the same operations, so
// the words written are theirs.
// Compiled twice: in SSE2 encoding and in AVX (VEX) encoding, the same operations either way.
// With lanes, their lanes half * 4 .. half * 4 + 3 also take the words (see setDelaysFromTime8).
[[gnu::always_inline]] inline void setFourBody(DelayLine* lines, DelayTap* taps, const float* factors,
                                               const float* ms, float sampleRate, DelayLanes8* lanes = nullptr,
                                               int half = 0) {
    // Line words by word: x1 y1 lastIn hp | coef gain level delay | seconds maxDelay minDelay
    // writeIdx | readIdx mask (then the ring pointer's two words).
    __m128 w[16];
    for (int first = 0; first < 16; first += 4)
        gatherWords(lines, first, w + first);
    const __m128i writeIdx = _mm_castps_si128(w[11]), readIdx = _mm_castps_si128(w[12]),
                  mask = _mm_castps_si128(w[13]);

    // placeFromTime and placeTap: the request, the length, the new position and its coefficient.
    const Placed4 p = placeFour(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(ms), _mm_set1_ps(0.001f)), _mm_loadu_ps(factors)),
                                w[8], w[10], w[9], writeIdx, mask, sampleRate);
    const __m128 s = p.s, same = p.same, d = p.d, c = p.c, one = _mm_set1_ps(1.0f);
    const __m128i r = p.r;

    // primeTap on the lanes whose length changed.
    __m128 x, y;
    primeFour([&](int k) { return std::pair{lines[k].buffer, lines[k].mask}; }, r, mask, ~_mm_movemask_ps(same) & 0xF,
              c, x, y);

    // The taps: the primed new position, or the line's old one where the length holds.
    __m128 t[8];
    t[0] = flushDenormals4(select(same, w[0], x));
    t[1] = flushDenormals4(select(same, w[1], y));
    t[2] = flushDenormals4(select(same, w[4], c));
    t[3] = t[4] = _mm_setzero_ps();
    t[5] = flushDenormals4(_mm_setr_ps(taps[0].level, taps[1].level, taps[2].level, taps[3].level));
    t[6] = select(_mm_cmpgt_ps(w[6], one), _mm_div_ps(one, w[6]), one);
    t[7] = select(same, _mm_castsi128_ps(readIdx), _mm_castsi128_ps(r));
    scatterWords(taps, 0, t);
    scatterWords(taps, 4, t + 4);

    // The lines: the new length where it changed, then words 0..9 flushed (10 and 11 are
    // written back as they were).
    w[7] = select(same, w[7], d);
    w[8] = select(same, w[8], s);
    for (int k = 0; k < 10; ++k)
        w[k] = flushDenormals4(w[k]);
    for (int first = 0; first < 12; first += 4)
        scatterWords(lines, first, w + first);

    if (lanes != nullptr) {
        DelayLanes8& L = *lanes;
        const int at = 4 * half;
        _mm_storeu_ps(L.x1 + at, w[0]);
        _mm_storeu_ps(L.y1 + at, w[1]);
        _mm_storeu_ps(L.lastIn + at, w[2]);
        _mm_storeu_ps(L.hp + at, w[3]);
        _mm_storeu_ps(L.coef + at, w[4]);
        _mm_storeu_ps(L.gain + at, w[5]);
        _mm_storeu_ps(L.tapX1 + at, t[0]);
        _mm_storeu_ps(L.tapY1 + at, t[1]);
        _mm_storeu_ps(L.tapCoef + at, t[2]);
        _mm_storeu_ps(L.fade + at, t[3]);
        _mm_storeu_ps(L.tapEnergy + at, t[4]);
        _mm_storeu_ps(L.tapGain + at, t[6]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(L.tapReadIdx + at), _mm_castps_si128(t[7]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(L.writeIdx + at), writeIdx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(L.readIdx + at), readIdx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(L.mask + at), mask);
    }
}

void setFourFromTime(DelayLine* lines, DelayTap* taps, const float* factors, const float* ms, float sampleRate) {
    setFourBody(lines, taps, factors, ms, sampleRate);
}

__attribute__((target("avx"))) void setFourFromTimeAVX(DelayLine* lines, DelayTap* taps, const float* factors,
                                                       const float* ms, float sampleRate) {
    setFourBody(lines, taps, factors, ms, sampleRate);
}

void setEightFromTime(DelayLine* lines, DelayTap* taps, DelayLanes8& lanes, const float* factors, const float* ms,
                      float sampleRate) {
    setFourBody(lines, taps, factors, ms, sampleRate, &lanes, 0);
    setFourBody(lines + 4, taps + 4, factors, ms + 4, sampleRate, &lanes, 1);
}

__attribute__((target("avx"))) void setEightFromTimeAVX(DelayLine* lines, DelayTap* taps, DelayLanes8& lanes,
                                                        const float* factors, const float* ms, float sampleRate) {
    setFourBody(lines, taps, factors, ms, sampleRate, &lanes, 0);
    setFourBody(lines + 4, taps + 4, factors, ms + 4, sampleRate, &lanes, 1);
}

using SetFour = void (*)(DelayLine*, DelayTap*, const float*, const float*, float);

SetFour setFourIn(Encoding encoding) { return encoding == Encoding::kAVX ? &setFourFromTimeAVX : &setFourFromTime; }

// setFour on lines[0 .. count - 1] (count 1 to 3) through four copies, the spare lanes
// repeating line 0.
void setSomeFromTime(SetFour setFour, DelayLine* lines, DelayTap* taps, int count, const float* factors,
                     const float* ms, float sampleRate) {
    DelayLine fourLines[4];
    DelayTap fourTaps[4];
    float fourFactors[4], fourMs[4];
    for (int k = 0; k < 4; ++k) {
        const int from = k < count ? k : 0;
        fourLines[k] = lines[from];
        fourTaps[k] = taps[from];
        fourFactors[k] = factors[from];
        fourMs[k] = ms[from];
    }
    setFour(fourLines, fourTaps, fourFactors, fourMs, sampleRate);
    for (int k = 0; k < count; ++k) {
        lines[k] = fourLines[k];
        taps[k] = fourTaps[k];
    }
}

}  // namespace

void setDelaysFromTime(DelayLine* lines, DelayTap* taps, int count, const float* factors, const float* ms,
                       float sampleRate, int reset, Encoding encoding) {
    if (reset != 0) {
        // A reset places every tap at once, without priming: line by line is the same.
        for (int k = 0; k < count; ++k)
            setDelayFromTime(lines[k], taps[k], factors[k], ms[k], sampleRate, reset);
        return;
    }
    const SetFour setFour = setFourIn(encoding);
    int first = 0;
    for (; first + 4 <= count; first += 4)
        setFour(lines + first, taps + first, factors + first, ms + first, sampleRate);
    if (first < count)
        setSomeFromTime(setFour, lines + first, taps + first, count - first, factors + first, ms + first, sampleRate);
}

void setDelaysFromTime(DelayLine* lines, DelayTap* taps, int count, float factor, const float* ms, float sampleRate,
                       int reset, Encoding encoding) {
    const float factors[4] = {factor, factor, factor, factor};
    if (reset != 0) {
        for (int k = 0; k < count; ++k)
            setDelayFromTime(lines[k], taps[k], factor, ms[k], sampleRate, reset);
        return;
    }
    const SetFour setFour = setFourIn(encoding);
    int first = 0;
    for (; first + 4 <= count; first += 4)
        setFour(lines + first, taps + first, factors, ms + first, sampleRate);
    if (first < count)
        setSomeFromTime(setFour, lines + first, taps + first, count - first, factors, ms + first, sampleRate);
}

void setDelaysFromTime8(DelayLine* lines, DelayTap* taps, DelayLanes8& lanes, float factor, const float* ms,
                        float sampleRate, int reset, Encoding encoding) {
    const float factors[4] = {factor, factor, factor, factor};
    if (reset == 0) {
        (encoding == Encoding::kAVX ? &setEightFromTimeAVX : &setEightFromTime)(lines, taps, lanes, factors, ms,
                                                                               sampleRate);
        return;
    }
    for (int k = 0; k < 8; ++k) {
        setDelayFromTime(lines[k], taps[k], factor, ms[k], sampleRate, reset);
        packLane8(lanes, lines[k], taps[k], k);
    }
}

void setDelayFromPitch(DelayLine& line, DelayTap& tap, float periods, float pitch, float sampleRate, int reset) {
    const float s = periods / pitchToHz(pitch);
    if (s == line.seconds && reset == 0) {
        tap.x1 = line.x1;
        tap.y1 = line.y1;
        tap.coef = line.coef;
        tap.readIdx = line.readIdx;
        tap.fade = tap.energy = 0;
    } else {
        line.seconds = s;
        Priming job;
        if (placeTap(line, tap, clampLength(line, sampleRate * s), reset, false, job))
            primeTap(job);
    }
    finishSetUp(line, tap);
}

void finishDelayBlock(DelayLine& line, DelayTap& tap, float invFrames) {
    // Of the line's words only the level is read before they are all flushed again below.
    line.level = flushDenormal(line.level);

    // A value that is not finite, or one so large that its square overflowed, reached the ring in
    // this block. The state words are flushed at every boundary, but the ring would hand the bad
    // samples back for good, so they are cleared here and the block counts as loud as a float
    // can say, which brings the gain control down on what follows.
    if (!(tap.energy <= FLT_MAX)) {
        const float frames = (invFrames > 0.0f && invFrames <= 1.0f) ? 1.0f / invFrames : 64.0f;
        const uint32_t written = std::min<uint32_t>(static_cast<uint32_t>(frames + 0.5f), line.mask + 1);
        for (uint32_t k = 1; k <= written; ++k) {
            float& sample = line.buffer[static_cast<uint32_t>(line.writeIdx - static_cast<int32_t>(k)) & line.mask];
            if (!std::isfinite(sample))
                sample = 0;
        }
        tap.energy = FLT_MAX;
    }

    line.gain = tap.gain;
    line.readIdx = tap.readIdx;
    line.x1 = tap.x1;
    line.y1 = tap.y1;
    line.coef = tap.coef;

    const float meanSquare = std::max(0.0f, tap.energy * invFrames);
    const float rms = static_cast<float>(std::sqrt(static_cast<double>(meanSquare)));
    tap.level = rms;
    line.level = ((rms - line.level) * 0.01f + line.level) * 0.999f;

    flushLineWords(line);
}

namespace {

struct SinCos {
    double sn, cs;
};

// omega = 2 pi f T in float, then the fixed polynomials for sine and cosine in double. Close to
// Nyquist the cosine polynomial passes -1 (at about 3.12) and the filters built on it turn
// unstable, so omega stops at 3.0 (0.95 of Nyquist), where both polynomials are still within
// 0.5 % of the true values.
constexpr float kMaxOmega = 3.0f;

SinCos sinCosOfPitch(float pitch, float samplePeriod) {
    float omega = 2.0f * pitchToHz(pitch) * samplePeriod * 3.1415927f;
    if (!(omega >= 0.0f))
        omega = 0.0f;
    if (omega > kMaxOmega)
        omega = kMaxOmega;
    const double w = omega;
    const double w2 = w * w;
    const double cs = 1.0 - 0.4999999963 * w2 + 0.0416666418 * w2 * w2 - 0.0013888397 * w2 * w2 * w2 +
                      0.0000247609 * w2 * w2 * w2 * w2 - 0.0000002605 * w2 * w2 * w2 * w2 * w2;
    constexpr double a = static_cast<float>(1.0 / 6.0), b = static_cast<float>(1.0 / 120.0),
                     c = static_cast<float>(1.0 / 5040.0), d = static_cast<float>(1.0 / 362880.0);
    const double sn = w * (1.0 - a * w2 + b * w2 * w2 - c * w2 * w2 * w2 + d * w2 * w2 * w2 * w2);
    return {sn, cs};
}

void storeCoefficients(Biquad& bq, double b0, double b1, double b2, double a1, double a2, int reset) {
    bq.b0 = static_cast<float>(b0);
    bq.b1 = static_cast<float>(b1);
    bq.b2 = static_cast<float>(b2);
    bq.a1 = static_cast<float>(a1);
    bq.a2 = static_cast<float>(a2);
    if (reset != 0)
        bq.s1L = bq.s2L = bq.s1R = bq.s2R = 0;
    commitBiquad(bq, reset);
}

struct ShelfTerms {
    double A, cs, beta;
};

ShelfTerms shelfTerms(float pitch, float shape, float gainDb, float samplePeriod) {
    const SinCos sc = sinCosOfPitch(pitch, samplePeriod);
    // Beyond +-120 dB (a factor of a million) the coefficients stop being representable.
    if (gainDb != gainDb)
        gainDb = 0;
    gainDb = std::clamp(gainDb, -120.0f, 120.0f);
    const float A = std::pow(10.0f, gainDb * 0.025f);
    // The slope term goes negative for shapes far above the usual 0.16..0.375; its root is then
    // taken as 0, the steepest slope the form allows.
    const float slope = (1.0f / (shape + 0.41f) - 1.0f) * (A + 1.0f / A) + 2.0f;
    const double beta = static_cast<double>(std::sqrt(A)) * sc.sn * static_cast<double>(std::sqrt(std::max(slope, 0.0f)));
    return {A, sc.cs, beta};
}

}  // namespace

void makeLowShelf(float pitch, float shape, float gainDb, Biquad& bq, float samplePeriod, int reset) {
    const auto [A, cs, beta] = shelfTerms(pitch, shape, gainDb, samplePeriod);
    const double a0 = (A + 1) + (A - 1) * cs + beta;
    storeCoefficients(bq, A * ((A + 1) - (A - 1) * cs + beta) / a0, 2 * A * ((A - 1) - (A + 1) * cs) / a0,
                      A * ((A + 1) - (A - 1) * cs - beta) / a0, -2 * ((A - 1) + (A + 1) * cs) / a0,
                      ((A + 1) + (A - 1) * cs - beta) / a0, reset);
}

void makeHighShelf(float pitch, float shape, float gainDb, Biquad& bq, float samplePeriod, int reset) {
    const auto [A, cs, beta] = shelfTerms(pitch, shape, gainDb, samplePeriod);
    const double a0 = (A + 1) - (A - 1) * cs + beta;
    storeCoefficients(bq, A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
                      A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
                      ((A + 1) - (A - 1) * cs - beta) / a0, reset);
}

void makeLowPass(float pitch, float q, float /*gainDb*/, Biquad& bq, float samplePeriod, int reset) {
    const SinCos sc = sinCosOfPitch(pitch, samplePeriod);
    // q + 0.707 is twice the filter's Q; at or below 0 the poles would leave the unit circle.
    double twoQ = static_cast<double>(q) + 0.707;
    if (!(twoQ >= 0.01))
        twoQ = 0.01;
    const double alpha = sc.sn * static_cast<double>(static_cast<float>(1.0 / twoQ));
    const double a0 = 1 + alpha;
    const double cs = sc.cs;
    storeCoefficients(bq, (1 - cs) * 0.5 / a0, (1 - cs) / a0, (1 - cs) * 0.5 / a0, -2 * cs / a0, (1 - alpha) / a0, reset);
}

void commitBiquad(Biquad& bq, int reset) {
    if (reset != 0)
        bq.s1L = bq.s2L = bq.s1R = bq.s2R = 0;
    for (float& s : bq.step)
        s = 0;
    if (!(std::isfinite(bq.b0) && std::isfinite(bq.b1) && std::isfinite(bq.b2) && std::isfinite(bq.a1) &&
          std::isfinite(bq.a2)))
        setPassThrough(bq);
    for (float* word : {&bq.s1L, &bq.s2L, &bq.s1R, &bq.s2R})
        *word = flushDenormal(*word);
}

void setPassThrough(Biquad& bq) {
    bq = Biquad{};
    bq.b0 = 1;
}

}  // namespace AM_FxDsp
