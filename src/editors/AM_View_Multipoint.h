#pragma once
// "MultiPoint": edits the oscillator's waveset of 16 single-cycle waves. In point mode each wave
// is a curve through 4 to 32 points (the same count in every wave, so that points correspond
// and the engine can morph between neighbouring waves) joined by cubic segments whose shape
// each point's two curve factors set. In wavetable mode the 128 samples of the current wave are
// drawn directly. "Select" chooses the current wave and the morph shown, "Mode" the mode. A
// multi-order strip attached to the editor shows, reorders, copies and morphs its waves.
// GUI thread only.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "controls/AM_View_MultiOrder.h"
#include "gui/AM_ViewControl.h"

class AM_View_Multipoint : public AM_ViewControl, public iMultiPointClient {
public:
    static constexpr int32_t kWaves = 16, kMaximumPoints = 32, kMinimumPoints = 4, kSamples = 128, kRendered = 256;
    // The "Curve" record: per wave the point positions 0..1, values -1..1 (the signal is -y, so
    // y = 1 lies at the bottom), the curve factors left and right of each point, and the count.
    struct Curve {
        float x[kWaves][kMaximumPoints];
        float y[kWaves][kMaximumPoints];
        float in[kWaves][kMaximumPoints];
        float out[kWaves][kMaximumPoints];
        int32_t count;
    };
    // The "WaTb" record: 128 samples per wave, -1..1, positive up.
    struct Wavetable {
        float samples[kWaves][kSamples];
    };
    static constexpr size_t kCurveSize = 8196, kWavetableSize = 8192;
    enum Port : int32_t { kCurvePort = 0, kWavetablePort = 1, kSelectPort = 2, kModePort = 3 };
    enum Mode : int32_t { kPointMode = 0, kOneShotMode = 1, kWavetableMode = 2 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kDot, kLine, kText, kSelectDot, kMorphCurve, kCurveFill };
    // Menu commands: kind 5, the entry in the argument.
    static constexpr int32_t kOwnCommand = 5;
    enum Command : int32_t {
        kCopyWaveset = 32, kPasteWaveset = 33, kInsertPoint = 35, kRemovePoint = 36, kSmooth = 40, kLinear = 41, kPeaks = 42,
        kDistribute = 45, kLineUp = 46, kBlur = 50, kSharpen = 51, kMaximize = 52
    };
    // Drag kinds: in point mode bit 1 control (left factor), bit 2 alt (right factor); in
    // wavetable mode 0 draw, 1 line, 2 erase.
    enum DragKind : int32_t { kDrawSamples = 0, kLineSamples = 1, kEraseSamples = 2 };

    AM_View_Multipoint(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Multipoint() override;

    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    virtual int32_t getCurrentWave() const { return current_; }
    // Makes the wave current; "Select" follows (index + its minimum).
    virtual void selectWave(int32_t index);
    // Takes the wave at `from` out and inserts it at `to`, the waves between shifting by one.
    virtual void moveWave(int32_t from, int32_t to);
    // Point mode: every point array; wavetable mode: the samples, only when from < to.
    virtual void copyWave(int32_t from, int32_t to);
    // The waves strictly between a and b become linear blends from the lower to the higher.
    virtual void interpolateWaves(int32_t a, int32_t b);
    // Attaches the strip (null: none), which is told the current wave.
    virtual void setWaveListener(AM_View_MultiOrder* strip);
    // `count` values of the wave, each the value of largest magnitude (sign kept) within its
    // share of the 256 rendered values; a buffer shared by every multi-point editor.
    virtual std::span<const float> getWavePeaks(int32_t wave, int32_t count);
    // The wave as 256 signal values (shared buffer): the samples in wavetable mode, the curve
    // in point mode.
    virtual std::span<const float> renderWave(int32_t wave);
    virtual void dragTo(vec2 point, bool send);

    // The strip's side.
    void select(int32_t index) override { selectWave(index); }
    void move(int32_t from, int32_t to) override { moveWave(from, to); }
    void copy(int32_t from, int32_t to) override { copyWave(from, to); }
    void morph(int32_t a, int32_t b) override { interpolateWaves(a, b); }
    void preview(int32_t index, std::span<float> values) override;
    void attach(AM_View_MultiOrder* strip) override;

    // Inserts a point into every wave at x (held within 0.001..0.999); the other waves take
    // their own curve's value there, so that their shapes stay.
    void insertPoint(float x, float y);
    // Removes the point (never point 0, never below four points) from every wave.
    void removePoint(int32_t index);
    // The curve's value (y units) of segment i of a wave at t in 0..1.
    float segmentValue(int32_t wave, int32_t segment, float t) const;

    // Records checked as they arrive: a count of 4..32, point 0 at x = 0 and positions in order
    // within 0..1, values and factors within -1..1 (a non-finite number becomes 0 or the
    // previous position). Answers whether anything had to change.
    static bool validate(Curve& curve);
    static bool validate(Wavetable& table);
    static Curve defaultCurve();

    const Curve& getCurve() const { return curve_; }
    const Wavetable& getWavetable() const { return table_; }
    Curve& editCurve() { return curve_; }
    Wavetable& editWavetable() { return table_; }
    int32_t getMode() const { return mode_; }
    float getWavePosition() const { return position_; }
    int32_t getPointCount() const { return curve_.count; }
    bool isSelected(int32_t point) const { return point >= 0 && point < kMaximumPoints && selected_[size_t(point)]; }
    int32_t getSelectedCount() const;
    void selectPoint(int32_t point, bool on);
    AM_Rect innerRect() const;
    vec2 toView(float x, float y) const;
    // The point (or count for the end marker) nearest to the press within 59 pixels², or -1.
    int32_t hitPoint(vec2 point) const;
    // The two waves and the fraction the morph display blends.
    void morphWaves(int32_t& first, int32_t& second, float& fraction) const;
    void sendCurve();
    void sendWavetable();

    // The waveset clipboard shared by every multi-point editor.
    struct Clipboard {
        Curve curve{};
        Wavetable table{};
        bool valid = false;
    };
    static Clipboard& clipboard();

private:
    struct Segment {
        float x0, x1, y0, y1, t0, t1;
        float at(float t) const;
    };
    // Segment i of point arrays (one wave or a blend) with n points.
    static Segment segmentOf(const float* x, const float* y, const float* in, const float* out, int32_t n, int32_t i, bool oneShot);
    Segment segmentOfWave(int32_t wave, int32_t i) const;
    void showContextMenu(vec2 point, int32_t hit);
    void showWavetableMenu(vec2 point);
    void computeLimits();
    void movePoints(float dx, float dy);
    void swapPoints(int32_t a, int32_t b);
    void setSample(int32_t index, float value);
    void filterWave(float side, float centre);
    void addUndo(int32_t port);
    void wavesChanged();
    void waveChanged(int32_t wave);
    bool curveUsable() const;
    bool wavetableUsable() const;

    Curve curve_{};
    Wavetable table_{};
    int32_t current_ = 0, mode_ = kPointMode;
    float position_ = 0.0f;
    std::array<bool, kMaximumPoints> selected_{};
    int32_t dragKind_ = 0;
    bool dragging_ = false, band_ = false;
    vec2 press_{}, last_{};
    AM_Rect rect_{};  // the rubber band, or the drag limits around the press
    int32_t lastIndex_ = -1;
    float pressValue_ = 0.0f;
    float menuX_ = 0.0f, menuY_ = 0.0f;
    int32_t menuPoint_ = -1;
    // The records at the press, for Escape.
    Curve pressCurve_{};
    Wavetable pressTable_{};
    float lineWidth_ = 1.0f, dotSize_ = 5.0f;
    int32_t dotShape_ = 0;
};
static_assert(sizeof(AM_View_Multipoint::Curve) == AM_View_Multipoint::kCurveSize);
static_assert(sizeof(AM_View_Multipoint::Wavetable) == AM_View_Multipoint::kWavetableSize);
