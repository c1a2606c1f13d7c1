/*
 * Changes the rate of stereo signals by 2, 4, 8, 16 or 32 with a cascade of two-path half-band
 * stages, each doubling or halving the rate. A stage works on vectors of four floats: left and
 * right of branch A, then left and right of branch B. The public methods check the buffers, choose
 * coefficients and stage memories and pass them to runUp or runDown, which pick the scalar or SSE2
 * code. Filter memory is loaded from the stages and saved back around each block, so successive
 * calls must carry successive blocks of one signal. The work buffer needs 2 * n * factor floats in
 * both directions.
 */
#include "synth/dsp/AM_Polyphase.h"

#include <emmintrin.h>

#include <cstdint>

#include "foundation/AM_Log.h"
#include "platform/AM_CpuFeatures.h"

namespace {

// Branch-A coefficient in lanes 0 and 1, branch-B coefficient in lanes 2 and 3, one row per
// allpass section in the order the signal passes them.
struct CoefSet {
    int count;
    alignas(16) float a[AM_PolyphaseStage::kMaxSections][4];
};

template <int N>
constexpr CoefSet makeSet(const float (&branchA)[N], const float (&branchB)[N]) {
    CoefSet set{N, {}};
    for (int i = 0; i < N; ++i) {
        set.a[i][0] = set.a[i][1] = branchA[i];
        set.a[i][2] = set.a[i][3] = branchB[i];
    }
    return set;
}

// Published two-path half-band designs: order 4 ("light") for the cheap paths, order 12 with a
// narrow transition ("steep") and order 12 with more stop-band rejection ("soft").
constexpr float kLightA[] = {0.120732121f, 0.663202047f};
// In each design the coefficients of A and B alternate in rising order, here 0.12 (A), 0.39 (B),
// 0.66 (A), 0.89 (B), so a value can't be moved to the other branch or to another set. All are
// below 1, which keeps the sections stable.
constexpr float kLightB[] = {0.390362173f, 0.890786827f};
constexpr float kSteepA[] = {0.0167746674f, 0.139021486f, 0.332501113f,
                             0.537661076f,  0.721418381f, 0.882185817f};
constexpr float kSteepB[] = {0.0650131926f, 0.230941296f, 0.436494231f,
                             0.632960975f,  0.803780854f, 0.959968746f};
constexpr float kSoftA[] = {0.0366815031f, 0.274631768f, 0.561098993f,
                            0.769741833f,  0.89226079f,  0.962094545f};
constexpr float kSoftB[] = {0.136547625f, 0.423138618f, 0.677540064f,
                            0.839889646f, 0.931541979f, 0.987816393f};

constexpr CoefSet kLight = makeSet(kLightA, kLightB);
constexpr CoefSet kSteep = makeSet(kSteepA, kSteepB);
constexpr CoefSet kSoft = makeSet(kSoftA, kSoftB);

// The two vector back ends. Both perform the same IEEE single-precision operations in the same
// order, so their results agree to the bit.
struct ScalarOps {
    struct V {
        float v[4];
    };
    static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(float* p, const V& a) {
        for (int i = 0; i < 4; ++i) p[i] = a.v[i];
    }
    // One allpass section per lane: a * (x - y1) + x1.
    static V allpass(const V& a, const V& x, const V& y1, const V& x1) {
        V r;
        // Subtract, multiply and add are rounded one by one; a fused multiply-add in just one back
        // end would break the bitwise match.
        for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * (x.v[i] - y1.v[i]) + x1.v[i];
        return r;
    }
    static V frame(float l, float r) { return {{l, r, l, r}}; }
    static void frames4(const float* l, const float* r, V out[4]) {
        for (int j = 0; j < 4; ++j) out[j] = frame(l[j], r[j]);
    }
    // The two frames of one vector, each doubled into a vector of its own.
    static void doubleFrames(const V& v, V& even, V& odd) {
        even = {{v.v[0], v.v[1], v.v[0], v.v[1]}};
        odd = {{v.v[2], v.v[3], v.v[2], v.v[3]}};
    }
    // Branch A of this vector plus branch B of the previous one, stored as one frame.
    static void storeSum(float* p, const V& y, const V& held) {
        p[0] = y.v[0] + held.v[2];
        p[1] = y.v[1] + held.v[3];
    }
    static void split4(float* l, float* r, const float* frames, float scale) {
        for (int j = 0; j < 4; ++j) {
            l[j] = frames[2 * j] * scale;
            r[j] = frames[2 * j + 1] * scale;
        }
    }
};

struct SseOps {
    using V = __m128;
    // Aligned access: work, the coefficients and the stage arrays must lie on 16-byte boundaries.
    // The caller's channel pointers go through the unaligned forms instead.
    static V load(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, V a) { _mm_store_ps(p, a); }
    static V allpass(V a, V x, V y1, V x1) { return _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(x, y1)), x1); }
    static V frame(float l, float r) { return _mm_setr_ps(l, r, l, r); }
    static void frames4(const float* l, const float* r, V out[4]) {
        const V lv = _mm_loadu_ps(l), rv = _mm_loadu_ps(r);
        // lo is [l0, r0, l1, r1]; doubling its low half gives [l0, r0, l0, r0] and doubling its
        // high half gives [l1, r1, l1, r1]. hi does the same for frames 2 and 3.
        const V lo = _mm_unpacklo_ps(lv, rv), hi = _mm_unpackhi_ps(lv, rv);
        out[0] = _mm_movelh_ps(lo, lo);
        out[1] = _mm_movehl_ps(lo, lo);
        out[2] = _mm_movelh_ps(hi, hi);
        out[3] = _mm_movehl_ps(hi, hi);
    }
    static void doubleFrames(V v, V& even, V& odd) {
        even = _mm_movelh_ps(v, v);
        odd = _mm_movehl_ps(v, v);
    }
    static void storeSum(float* p, V y, V held) {
        // Moves held's upper half, its branch B, down beside y's branch A, then writes just two
        // floats. The target work + 2k is 16-byte aligned only for even k, and this store has no
        // alignment requirement.
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_add_ps(y, _mm_movehl_ps(held, held)));
    }
    static void split4(float* l, float* r, const float* frames, float scale) {
        const V a = _mm_load_ps(frames), b = _mm_load_ps(frames + 4), s = _mm_set1_ps(scale);
        _mm_storeu_ps(l, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), s));
        _mm_storeu_ps(r, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), s));
    }
};

// One branch pair of N allpass sections with its memory held in registers for a whole pass.
template <class Ops, int N>
struct Chain {
    using V = typename Ops::V;
    V a[N];
    // y1[i] is section i's last output and also the last input of section i + 1, so N sections
    // need N + 1 memories, with x1 serving the first section.
    V y1[N];
    V x1;

    Chain(const AM_PolyphaseStage& s, const CoefSet& c) {
        for (int i = 0; i < N; ++i) {
            a[i] = Ops::load(c.a[i]);
            y1[i] = Ops::load(s.y[i]);
        }
        x1 = Ops::load(s.x);
    }
    V run(V x) {
        V previousIn = x1;
        x1 = x;
        for (int i = 0; i < N; ++i) {
            const V y = Ops::allpass(a[i], x, y1[i], previousIn);
            // The old output must be taken before it is overwritten, since the next section needs
            // it as its previous input. From cleared memory, an input of 1 in lane 0 of the light
            // set gives 0.1207, then 0.6632 * 0.1207 = 0.0801.
            previousIn = y1[i];
            y1[i] = y;
            x = y;
        }
        return x;
    }
    // Must follow the last run of a block; without it the next block would start from old memory
    // and the signal would break at the border.
    void save(AM_PolyphaseStage& s) const {
        Ops::store(s.x, x1);
        for (int i = 0; i < N; ++i) Ops::store(s.y[i], y1[i]);
    }
};

// Each input frame (l, r) becomes the vector [l, r, l, r] at work[4k].
template <class Ops>
void expandChannels(float* work, const float* left, const float* right, int32_t n) {
    // Both ways write the same vectors; the grouped one needs n to be a multiple of four. The
    // channels must not overlap work, as frame 0 alone fills work[0..3].
    if (n % 4 == 0) {
        typename Ops::V v[4];
        for (int32_t k = 0; k < n; k += 4) {
            Ops::frames4(left + k, right + k, v);
            for (int j = 0; j < 4; ++j) Ops::store(work + 4 * (k + j), v[j]);
        }
    } else {
        for (int32_t k = 0; k < n; ++k) Ops::store(work + 4 * k, Ops::frame(left[k], right[k]));
    }
}

// Doubles m interleaved frames at the start of work into m vectors, walking from the end so
// that no frame is overwritten before it has been read.
template <class Ops>
void expandInPlace(float* work, int32_t m) {
    int32_t pairs = m / 2;
    if (m % 2 != 0) {
        // An odd last frame has no partner and goes first, because the pairs below write over its
        // source.
        const int32_t k = m - 1;
        Ops::store(work + 4 * k, Ops::frame(work[2 * k], work[2 * k + 1]));
    }
    // With m = 4, pair 1 moves from work[4..7] to work[8..15] before pair 0 spreads from
    // work[0..3] to work[0..7]; the other order would destroy frames 2 and 3.
    for (int32_t p = pairs - 1; p >= 0; --p) {
        typename Ops::V even, odd;
        Ops::doubleFrames(Ops::load(work + 4 * p), even, odd);
        Ops::store(work + 8 * p, even);
        Ops::store(work + 8 * p + 4, odd);
    }
}

template <class Ops, int N>
void filterVectors(float* work, int32_t vectors, AM_PolyphaseStage& stage, const CoefSet& set) {
    Chain<Ops, N> chain(stage, set);
    // The result needs no rearranging: branch A's half is output frame 2k and branch B's half is
    // frame 2k + 1, already interleaved.
    for (int32_t k = 0; k < vectors; ++k) Ops::store(work + 4 * k, chain.run(Ops::load(work + 4 * k)));
    chain.save(stage);
}

// One down-sampling stage over 2 * vectors frames: output frame k = branch A of vector k plus
// branch B of vector k - 1, packed at work[2k] for the next stage.
template <class Ops, int N>
void decimateVectors(float* work, int32_t vectors, AM_PolyphaseStage& stage, const CoefSet& set) {
    Chain<Ops, N> chain(stage, set);
    typename Ops::V held = Ops::load(stage.held);
    for (int32_t k = 0; k < vectors; ++k) {
        const typename Ops::V y = chain.run(Ops::load(work + 4 * k));
        // Writing at 2k can't overtake reading at 4k, so the stage works in place.
        Ops::storeSum(work + 2 * k, y, held);
        held = y;
    }
    Ops::store(stage.held, held);
    chain.save(stage);
}

template <class Ops>
void filterStage(float* work, int32_t vectors, AM_PolyphaseStage& stage, const CoefSet& set) {
    // N as a template argument gives the section loop a fixed length. Anything but 2 runs as 6, so
    // a set of another size needs a branch of its own here and in decimateStage.
    if (set.count == 2)
        filterVectors<Ops, 2>(work, vectors, stage, set);
    else
        filterVectors<Ops, 6>(work, vectors, stage, set);
}

template <class Ops>
void decimateStage(float* work, int32_t vectors, AM_PolyphaseStage& stage, const CoefSet& set) {
    if (set.count == 2)
        decimateVectors<Ops, 2>(work, vectors, stage, set);
    else
        decimateVectors<Ops, 6>(work, vectors, stage, set);
}

template <class Ops>
void splitScaled(float* left, float* right, const float* work, int32_t n, float scale) {
    int32_t k = 0;
    // Vector steps while four frames remain, then single frames: n = 6 gives one vector step and
    // two single ones. work + 2k stays aligned because k moves by 4.
    for (; k + 4 <= n; k += 4) Ops::split4(left + k, right + k, work + 2 * k, scale);
    for (; k < n; ++k) {
        left[k] = work[2 * k] * scale;
        right[k] = work[2 * k + 1] * scale;
    }
}

// stages[i] runs at 2^i times the input rate.
template <class Ops>
void upsampleStages(float* work, const float* left, const float* right, int32_t n, int32_t count,
                    AM_PolyphaseStage* const* stages, const CoefSet* const* sets) {
    expandChannels<Ops>(work, left, right, n);
    filterStage<Ops>(work, n, *stages[0], *sets[0]);
    int32_t frames = 2 * n;
    for (int32_t i = 1; i < count; ++i) {
        expandInPlace<Ops>(work, frames);
        filterStage<Ops>(work, frames, *stages[i], *sets[i]);
        frames *= 2;
    }
}

// stages[i] runs at 2^i times the output rate; the highest rate comes first.
template <class Ops>
void downsampleStages(float* left, float* right, float* work, int32_t n, int32_t count,
                      AM_PolyphaseStage* const* stages, const CoefSet* const* sets) {
    // Stage i takes n * 2^i vectors of two frames. For n = 64 and count = 2 that is 128, then 64,
    // which leaves 64 output frames.
    int32_t vectors = n << (count - 1);
    for (int32_t i = count - 1; i >= 0; --i) {
        decimateStage<Ops>(work, vectors, *stages[i], *sets[i]);
        vectors /= 2;
    }
    // An allpass section passes a constant at gain 1, so summing two branches doubles it in each
    // stage. At factor 4 a constant 1 arrives here as 4 and is scaled by 1/4.
    splitScaled<Ops>(left, right, work, n, 1.0f / static_cast<float>(1 << count));
}

bool useSSE2(int32_t renderLevel) { return renderLevel >= AM_Polyphase::kLevelSSE2; }

void runUp(float* work, const float* left, const float* right, int32_t n, int32_t count,
           AM_PolyphaseStage* const* stages, const CoefSet* const* sets, int32_t renderLevel) {
    if (useSSE2(renderLevel))
        upsampleStages<SseOps>(work, left, right, n, count, stages, sets);
    else
        upsampleStages<ScalarOps>(work, left, right, n, count, stages, sets);
}

void runDown(float* left, float* right, float* work, int32_t n, int32_t count,
             AM_PolyphaseStage* const* stages, const CoefSet* const* sets, int32_t renderLevel) {
    if (useSSE2(renderLevel))
        downsampleStages<SseOps>(left, right, work, n, count, stages, sets);
    else
        downsampleStages<ScalarOps>(left, right, work, n, count, stages, sets);
}

// SSE2 loads and stores fault on a misaligned address, so every entry checks before touching
// the buffer. Returns false when there is nothing to do.
bool acceptBuffers(const float* work, const float* a, const float* b, int32_t n, const char* where) {
    AM_ASSERT((reinterpret_cast<uintptr_t>(work) & 15u) == 0, "bad memory alignment");
    if (n < 0) {
        AM_STD::log("ALERT! %s: bad frame count %d", where, n);
        return false;
    }
    // An empty block is legal and returns without a log line, even with null buffers.
    if (n == 0) return false;
    if (work == nullptr || a == nullptr || b == nullptr) {
        AM_STD::log("ALERT! %s: missing buffer", where);
        return false;
    }
    return true;
}

// log2 of a supported factor, 0 for anything else.
int32_t stageCount(int32_t factor) {
    switch (factor) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        case 32: return 5;
        default: return 0;
    }
}

}  // namespace

int32_t AM_Polyphase::defaultRenderLevel() {
    return AM_Platform::cpuFeatures().sse2 ? kLevelSSE2 : kLevelScalar;
}

AM_Polyphase::AM_Polyphase(int32_t renderLevel) : renderLevel_(renderLevel) {}

// Clears the object's own stages; memory that callers pass to upsample2, upsample4 and their
// downsampling counterparts isn't touched.
void AM_Polyphase::reset() {
    for (AM_PolyphaseStage& s : up_) s.clear();
    for (AM_PolyphaseStage& s : down_) s.clear();
}

void AM_Polyphase::upsample(float* work, const float* left, const float* right, int32_t n,
                            int32_t factor) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::upsample()")) return;
    const int32_t count = stageCount(factor);
    if (count == 0) {
        AM_STD::log("ALERT! AM_Polyphase::upsample(): bad factor %d", factor);
        return;
    }
    // Factor 8 at normal quality runs three light stages; factor 16 runs four steep ones whatever
    // the quality setting.
    const CoefSet* first = (highQuality_ || factor > 8) ? &kSteep : &kLight;
    AM_PolyphaseStage* stages[kStages];
    const CoefSet* sets[kStages];
    for (int32_t i = 0; i < count; ++i) {
        stages[i] = &up_[i];
        sets[i] = i < 3 ? first : &kSteep;
    }
    runUp(work, left, right, n, count, stages, sets, renderLevel_);
}

void AM_Polyphase::downsample(float* left, float* right, float* work, int32_t n, int32_t factor) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::downsample()")) return;
    const int32_t count = stageCount(factor);
    if (count == 0) {
        AM_STD::log("ALERT! AM_Polyphase::downsample(): bad factor %d", factor);
        return;
    }
    // On the way down, whatever the filter lets through above the new band folds back into it, so
    // even the normal-quality set here has six sections per branch.
    const CoefSet* set = (highQuality_ || factor > 8) ? &kSteep : &kSoft;
    AM_PolyphaseStage* stages[kStages];
    const CoefSet* sets[kStages];
    for (int32_t i = 0; i < count; ++i) {
        stages[i] = &down_[i];
        sets[i] = set;
    }
    runDown(left, right, work, n, count, stages, sets, renderLevel_);
}

void AM_Polyphase::upsample2(float* work, const float* left, const float* right, int32_t n,
                             AM_PolyphaseStage& stage, bool quality, int32_t renderLevel) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::upsample2()")) return;
    AM_PolyphaseStage* stages[] = {&stage};
    const CoefSet* sets[] = {quality ? &kSteep : &kLight};
    runUp(work, left, right, n, 1, stages, sets, renderLevel);
}

void AM_Polyphase::upsample4(float* work, const float* left, const float* right, int32_t n,
                             AM_PolyphaseStage& first, AM_PolyphaseStage& second, bool quality,
                             int32_t renderLevel) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::upsample4()")) return;
    // The stages belong to the caller and hold one signal's memory, so a pair can't serve two
    // signals or both directions.
    AM_PolyphaseStage* stages[] = {&first, &second};
    const CoefSet* set = quality ? &kSteep : &kLight;
    const CoefSet* sets[] = {set, set};
    runUp(work, left, right, n, 2, stages, sets, renderLevel);
}

void AM_Polyphase::downsample4(float* left, float* right, float* work, int32_t n,
                               AM_PolyphaseStage& first, AM_PolyphaseStage& second, bool quality,
                               int32_t renderLevel) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::downsample4()")) return;
    // first sits on the low-rate side, so it runs last here: second takes 4n frames to 2n, then
    // first takes 2n to n.
    AM_PolyphaseStage* stages[] = {&first, &second};
    const CoefSet* set = quality ? &kSteep : &kSoft;
    const CoefSet* sets[] = {set, set};
    runDown(left, right, work, n, 2, stages, sets, renderLevel);
}

void AM_Polyphase::downsample2(float* left, float* right, float* work, int32_t n,
                               AM_PolyphaseStage& stage, bool quality, int32_t renderLevel) {
    if (!acceptBuffers(work, left, right, n, "AM_Polyphase::downsample2()")) return;
    AM_PolyphaseStage* stages[] = {&stage};
    const CoefSet* sets[] = {quality ? &kSteep : &kSoft};
    runDown(left, right, work, n, 1, stages, sets, renderLevel);
}
