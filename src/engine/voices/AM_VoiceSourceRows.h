#pragma once
// The voice circuit's own source rows. A row holds one control value per 4 frames, so a run of
// q ticks is q sections of 4 values and every run length here is a multiple of 4. Each routine
// that works four values at a time has its plain form beside it; both write the same bits.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace AM_VoiceRows {

// n values (a multiple of 4) set to one value.
inline void fill(float* row, int32_t n, float value) {
    const __m128 x = _mm_set1_ps(value);
    if (n == 16) {  // a whole sub-block, the usual run
        _mm_storeu_ps(row, x);
        _mm_storeu_ps(row + 4, x);
        _mm_storeu_ps(row + 8, x);
        _mm_storeu_ps(row + 12, x);
        return;
    }
    if (n == 4) {  // one tick, the run of a 16-frame host block
        _mm_storeu_ps(row, x);
        return;
    }
    for (int32_t k = 0; k < n; k += 4)
        _mm_storeu_ps(row + k, x);
}

// count rows, stride values apart, each filled over n values with its own value. Four rows'
// values are loaded at once and spread with one shuffle each.
inline void fillRows(float* row, int32_t stride, int32_t count, int32_t n, const float* values) {
    const ptrdiff_t step = stride;
    auto fillVector = [n](float* to, __m128i x) {
        for (int32_t k = 0; k < n; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), x);
    };
    int32_t k = 0;
    for (; k + 4 <= count; k += 4, row += 4 * step) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        if (n == 4) {  // one tick
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_shuffle_epi32(x, 0x00));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + step), _mm_shuffle_epi32(x, 0x55));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * step), _mm_shuffle_epi32(x, 0xaa));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * step), _mm_shuffle_epi32(x, 0xff));
            continue;
        }
        fillVector(row, _mm_shuffle_epi32(x, 0x00));
        fillVector(row + step, _mm_shuffle_epi32(x, 0x55));
        fillVector(row + 2 * step, _mm_shuffle_epi32(x, 0xaa));
        fillVector(row + 3 * step, _mm_shuffle_epi32(x, 0xff));
    }
    for (; k < count; ++k, row += step)
        fill(row, n, values[k]);
}

// count values, stride apart from from on, into to[0 .. count). Each value ends a run of four
// that may be read (a row's last control value of a run), so that four rows' values are
// gathered with four loads, two unpacks and one store.
inline void gather(const float* from, ptrdiff_t stride, int32_t count, float* to) {
    auto four = [stride](const float* at) {
        const __m128 a = _mm_loadu_ps(at - 3), b = _mm_loadu_ps(at + stride - 3), c = _mm_loadu_ps(at + 2 * stride - 3),
                     d = _mm_loadu_ps(at + 3 * stride - 3);
        // (a2 b2 a3 b3) and (c2 d2 c3 d3): their high halves are a3 b3 c3 d3.
        return _mm_movehl_ps(_mm_unpackhi_ps(c, d), _mm_unpackhi_ps(a, b));
    };
    int32_t k = 0;
    // Eight rows a step while there are, then four.
    for (; k + 8 <= count; k += 8, from += 8 * stride) {
        _mm_storeu_ps(to + k, four(from));
        _mm_storeu_ps(to + k + 4, four(from + 4 * stride));
    }
    if (k + 4 <= count) {
        _mm_storeu_ps(to + k, four(from));
        k += 4;
        from += 4 * stride;
    }
    for (; k < count; ++k, from += stride)
        to[k] = *from;
}

// Whether any of count values, stride apart from from on, compares equal to value; each ends a
// run of four that may be read, as for gather.
inline bool anyEqual(const float* from, ptrdiff_t stride, int32_t count, float value) {
    const __m128 x = _mm_set1_ps(value);
    __m128 found = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4, from += 4 * stride) {
        const __m128 a = _mm_loadu_ps(from - 3), b = _mm_loadu_ps(from + stride - 3),
                     c = _mm_loadu_ps(from + 2 * stride - 3), d = _mm_loadu_ps(from + 3 * stride - 3);
        found = _mm_or_ps(found, _mm_cmpeq_ps(_mm_movehl_ps(_mm_unpackhi_ps(c, d), _mm_unpackhi_ps(a, b)), x));
    }
    bool any = _mm_movemask_ps(found) != 0;
    for (; k < count; ++k, from += stride)
        any = any || *from == value;
    return any;
}

// Copies count values and tells whether any of them compares equal to value.
inline bool copyFinding(const float* from, float* to, int32_t count, float value) {
    const __m128 x = _mm_set1_ps(value);
    __m128 found = _mm_setzero_ps();
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 a = _mm_loadu_ps(from + k);
        _mm_storeu_ps(to + k, a);
        found = _mm_or_ps(found, _mm_cmpeq_ps(a, x));
    }
    bool any = _mm_movemask_ps(found) != 0;
    for (; k < count; ++k) {
        to[k] = from[k];
        any = any || from[k] == value;
    }
    return any;
}

// The gate: the square of a level that falls by decay per value and stops at 0, which also
// ends the decay.
inline void gatePlain(float* row, int32_t n, float& level, float& decay) {
    float g = level, d = decay;
    for (int32_t k = 0; k < n; ++k) {
        row[k] = g * g;
        g -= d;
        if (g <= 0.0f) {
            g = 0.0f;
            d = 0.0f;
        }
    }
    level = g;
    decay = d;
}

inline void gate(float* row, int32_t n, float& level, float& decay) {
    // A held level (no decay, above 0) stays as it is: level - 0 is the level.
    if (decay == 0.0f && level > 0.0f)
        fill(row, n, level * level);
    else
        gatePlain(row, n, level, decay);
}

// Pressure: a value moved by step per value; row may be null (the value still moves).
inline void pressurePlain(float* row, int32_t n, float& value, float step) {
    float x = value;
    for (int32_t k = 0; k < n; ++k) {
        x += step;
        if (row != nullptr)
            row[k] = x;
    }
    value = x;
}

inline void pressure(float* row, int32_t n, float& value, float step) {
    // Adding a zero step changes at most the sign of a zero value, and only the first time.
    if (step == 0.0f) {
        if (n <= 0)
            return;
        value += step;
        if (row != nullptr)
            fill(row, n, value);
        return;
    }
    pressurePlain(row, n, value, step);
}

// Key follow: bend * wheel + base + fine per value, where base goes from a towards z, (k + 1) / n
// of the way at value k, or is t0 once the glide is done. wheel may be null (no pitch wheel).
struct KeyFollow {
    float bend = 0.0f, fine = 0.0f;
    bool settled = true;
    float t0 = 0.0f, a = 0.0f, z = 0.0f;
};

inline void keyFollowPlain(float* row, const float* wheel, int32_t n, const KeyFollow& f) {
    for (int32_t k = 0; k < n; ++k) {
        const float base =
            f.settled ? f.t0 : f.a + (f.z - f.a) * static_cast<float>(k + 1) / static_cast<float>(n);
        const float w = wheel != nullptr ? wheel[k] : 0.0f;
        row[k] = f.bend * w + base + f.fine;
    }
}

inline void keyFollow(float* row, const float* wheel, int32_t n, const KeyFollow& f) {
    const __m128 bend = _mm_set1_ps(f.bend), fine = _mm_set1_ps(f.fine);
    __m128 base = _mm_set1_ps(f.t0);
    const __m128 a = _mm_set1_ps(f.a), span = _mm_set1_ps(f.z - f.a);
    const __m128 count = _mm_set1_ps(static_cast<float>(n)), four = _mm_set1_ps(4.0f);
    __m128 position = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);  // k + 1, exact for any run length here
    for (int32_t k = 0; k < n; k += 4) {
        if (!f.settled) {
            base = _mm_add_ps(a, _mm_div_ps(_mm_mul_ps(span, position), count));
            position = _mm_add_ps(position, four);
        }
        const __m128 w = wheel != nullptr ? _mm_loadu_ps(wheel + k) : _mm_setzero_ps();
        _mm_storeu_ps(row + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(bend, w), base), fine));
    }
}

}  // namespace AM_VoiceRows
