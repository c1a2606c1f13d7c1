#pragma once
// The on-screen keyboards. Both play notes by setting a key parameter and then a velocity
// parameter (velocity 0 releases the key) and poll a meter of the last key and velocity and the
// 128-bit set of sounding keys. "Keyboard" draws its keys with lines and marks sounding keys with
// key graphics; "KeyboardV2" takes its whole look and geometry from key graphics, plays
// glissandos while dragging, releases on mouse-up, fades sounding keys by velocity and carries a
// row of twelve scale markers that edit a 12-bit scale mask. A focused keyboard moves its octave
// with the arrow keys and plays its last key with the space bar. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

// What both keyboards share: ports, key counting, notes and polling.
class AM_KeyboardBase : public AM_ViewControl {
public:
    enum Port : int32_t { kKeyMeter = 0, kVelMeter = 1, kInternalKey = 2, kInternalVel = 3, kKeyPressed = 4, kQuantizeBits = 5 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2, kQuantize = 3 };
    enum GraphicSlot : int32_t { kKeyboardBackground = 0, kKeyboardValue = 1, kKeyboardHandle = 2, kKeyWp = 3, kKeyFirst = 4 };
    static constexpr int32_t kLowestKey = 36;
    static constexpr int32_t kHighestKey = 127;
    // The octave shift of the arrow keys, in octaves either way.
    static constexpr int32_t kMaximumOctaveShift = 3;

    AM_KeyboardBase(AM_ViewMan* viewMan, const AM_Rect& bounds, bool v2);

    const float* getParameterValuePointer(int32_t port) override;
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override { mouseDown(point, modifiers); }
    void mouseWheel(int32_t, uint32_t) override {}
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void onTimer() override;
    void boundsChanged() override { computeGeometry(); }
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;

    // The key and velocity under a point (editor units); the key may lie outside 0..127 for a
    // point beyond the keys.
    virtual int32_t keyAt(vec2 point) const = 0;
    virtual int32_t velocityAt(vec2 point, int32_t key) const = 0;
    bool isSounding(int32_t key) const;
    void setSounding(int32_t key, bool on);

    int32_t getKeyCount() const { return keyCount_; }
    int32_t getWhiteKeyCount() const { return whiteKeys_; }
    int32_t getBlackKeyCount() const { return blackKeys_; }
    float getWhiteKeyWidth() const { return whiteWidth_; }
    float getBlackKeyWidth() const { return blackWidth_; }
    float getOctaveWidth() const { return octaveWidth_; }
    float getBlackKeyDepth() const { return blackDepth_; }
    float getKeyEdge(int32_t semitone) const { return edges_[size_t(semitone % 12)]; }
    float getLastKeySent() const { return lastKey_; }
    float getLastVelocitySent() const { return lastVelocity_; }
    int32_t getOctaveShift() const { return octaveShift_; }
    static bool isBlack(int32_t semitone);

protected:
    // Recomputes the white- and black-key counts of the key count and the key geometry.
    void countKeys();
    virtual void computeGeometry() = 0;
    // Plays key k (a sounding key is released instead, the previous note first released);
    // nothing without both note ports.
    void playAt(vec2 point);
    // Releases the last key sent when it sounds (last velocity above 0.5).
    void releaseLast();
    // Sends a key and its velocity (range-checked; the key shifted by the octave shift).
    void sendNote(int32_t key, int32_t velocity);
    bool hasNotePorts() const;
    // The sounding-keys set the drawing shows.
    const std::array<uint8_t, 16>& shownKeys() const;

    int32_t keyCount_ = 61;
    float shownKey_ = 60.0f, shownVelocity_ = 64.0f;
    float lastKey_ = 0.0f, lastVelocity_ = 0.0f;
    float playedVelocity_ = 100.0f;  // the last velocity above 0, for the space bar
    std::array<uint8_t, 16> sounding_{};
    std::array<uint8_t, 16> allKeys_{};
    float whiteWidth_ = 0.0f, blackWidth_ = 0.0f, octaveWidth_ = 0.0f, blackDepth_ = 0.0f;
    std::array<float, 12> edges_{};
    int32_t whiteKeys_ = 0, blackKeys_ = 0, octaves_ = 0;
    int32_t octaveShift_ = 0;
    bool v2_ = false;
};

class AM_View_Keyboard : public AM_KeyboardBase {
public:
    AM_View_Keyboard(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Plays the key; never keeps the press (the note stays on until clicked again or replaced).
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;

    int32_t keyAt(vec2 point) const override;
    // 128 - trunc(dy x 127 / H), limited to 1..127.
    int32_t velocityAt(vec2 point, int32_t key) const override;

protected:
    void computeGeometry() override;
};

class AM_View_KeyboardV2 : public AM_KeyboardBase {
public:
    // The command kind of every menu entry; the argument says which.
    static constexpr int32_t kCommand = 5;
    static constexpr int32_t kClear = 100;                             // the marker menu
    static constexpr int32_t kVertical = 1, kNoteOffOnMouseUp = 2;     // the context menu
    static constexpr int32_t kScaleCount = 15;
    struct Scale {
        const char* name;
        const char* pattern;
    };
    static const Scale kScales[kScaleCount];

    AM_View_KeyboardV2(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void drawLock(AM_Context& context, const AM_Rect& rect) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    int32_t keyAt(vec2 point) const override;
    // trunc(dy x 127 / H), limited to 0..127: the top row gives 0.
    int32_t velocityAt(vec2 point, int32_t key) const override;

    // The mask of a scale pattern rooted at the semitone (the log lines of the parse included).
    static int32_t scaleMask(const char* pattern, int32_t root);
    int32_t getQuantizeMask() const { return quantizeMask_; }
    bool isQuantizeConnected() const { return quantizeConnected_; }
    int32_t getControlMode() const { return controlMode_; }
    float getImageScale() const { return imageScale_; }
    // The marker of a semitone of the lowest octave (empty when its key has no graphic).
    const AM_Rect& getMarker(int32_t semitone) const { return markers_[size_t(semitone % 12)]; }
    int32_t markerAt(vec2 point) const;
    float getKeyVelocity(int32_t key) const { return key >= 0 && key < 128 ? keyVelocity_[size_t(key)] : 0.0f; }

protected:
    void computeGeometry() override;

private:
    void setMask(int32_t mask);
    float keyAlpha(int32_t key) const;
    // The rectangle of key i (its graphic's height times the image scale).
    AM_Rect keyRect(int32_t key, const AM_Graphic* graphic) const;

    std::array<float, 5> blackPositions_{0.13f, 0.3f, 0.55f, 0.71f, 0.87f};
    float relHeightSeparation_ = 0.0f;
    int32_t controlMode_ = 1;
    float velocityEffectOnAlpha_ = 0.0f;
    std::array<float, 128> keyVelocity_{};
    float imageScale_ = 1.0f;
    const AM_Graphic* scaledFrom_ = nullptr;
    int32_t quantizeMask_ = 0xFF5;
    bool quantizeConnected_ = false;
    std::array<AM_Rect, 12> markers_{};
    int32_t lastMarker_ = -1;
};
