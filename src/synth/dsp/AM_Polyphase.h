#pragma once
// Up- and down-sampling of a stereo signal by 2, 4, 8, 16 or 32 through cascades of two-path
// polyphase IIR half-band filters (two parallel chains of first-order allpass sections).
// Four-lane layout: one vector is [left, right, left, right]; lanes 0 and 1 run branch A, lanes
// 2 and 3 branch B, so both channels and both branches are filtered in one pass. The
// oversampled signal is stored as interleaved stereo frames, two frames to a vector.
//
// Every routine comes as a scalar and an SSE2 version that compute the same operations in the
// same order; the render level picks one (3 or higher: SSE2). The object and every work buffer
// passed to it must be 16-byte aligned. Not thread-safe: one object (or one set of stage states)
// belongs to the thread that renders it. Nothing here allocates.
#include <cstdint>

// The filter memory of one half-band stage: per lane, the previous input of the chain and the
// previous output of each allpass section (up to six per branch; the previous input of section
// i + 1 is the previous output of section i), and for down-sampling the branch-B result of the
// previous vector. Zero is silence.
struct alignas(16) AM_PolyphaseStage {
    static constexpr int kMaxSections = 6;
    float x[4] = {};
    float y[kMaxSections][4] = {};
    float held[4] = {};

    void clear() { *this = AM_PolyphaseStage{}; }
};

class alignas(16) AM_Polyphase {
public:
    static constexpr int32_t kMaxFactor = 32;
    static constexpr int32_t kStages = 5;
    // Render levels as the engine reports them: 3 when SSE2 is usable, else 1.
    static constexpr int32_t kLevelScalar = 1;
    static constexpr int32_t kLevelSSE2 = 3;

    // The level this processor allows.
    static int32_t defaultRenderLevel();

    explicit AM_Polyphase(int32_t renderLevel = defaultRenderLevel());

    // Silences every stage state.
    void reset();

    // The high-quality flag selects the steep coefficient set in place of the light (up) or soft
    // (down) set for the 2x, 4x and 8x paths. Clear by default.
    void setHighQuality(bool on) { highQuality_ = on; }
    bool highQuality() const { return highQuality_; }

    void setRenderLevel(int32_t level) { renderLevel_ = level; }
    int32_t renderLevel() const { return renderLevel_; }

    // Writes n * factor interleaved stereo frames (2 * n * factor floats) into work.
    void upsample(float* work, const float* left, const float* right, int32_t n, int32_t factor);
    // Reads n * factor interleaved stereo frames from work (used as scratch) and writes n frames
    // to left and right.
    void downsample(float* left, float* right, float* work, int32_t n, int32_t factor);

    // The per-factor operations with stage states that the caller owns. The quality flag selects
    // the steep set in place of the light (up) or soft (down) set.
    // One stage: writes 2n interleaved frames.
    static void upsample2(float* work, const float* left, const float* right, int32_t n,
                          AM_PolyphaseStage& stage, bool quality, int32_t renderLevel);
    // Two stages (first at the input rate): writes 4n interleaved frames.
    static void upsample4(float* work, const float* left, const float* right, int32_t n,
                          AM_PolyphaseStage& first, AM_PolyphaseStage& second, bool quality,
                          int32_t renderLevel);
    // Two stages, the one at the highest rate with the second state; output scaled by 0.25.
    static void downsample4(float* left, float* right, float* work, int32_t n,
                            AM_PolyphaseStage& first, AM_PolyphaseStage& second, bool quality,
                            int32_t renderLevel);
    // One stage; output scaled by 0.5.
    static void downsample2(float* left, float* right, float* work, int32_t n,
                            AM_PolyphaseStage& stage, bool quality, int32_t renderLevel);

private:
    AM_PolyphaseStage up_[kStages];    // up_[i] runs at 2^i times the input rate
    AM_PolyphaseStage down_[kStages];  // down_[i] runs at 2^i times the output rate
    bool highQuality_ = false;
    int32_t renderLevel_;
};
