#pragma once
// Draws data the engine publishes in blocks of memory: an oscilloscope trace, a spectrum on a
// logarithmic frequency axis with a dB grid, up to four named curves, or a cloud of points. It
// renders into an off-screen buffer that keeps earlier frames, so that the process-wide graph
// mode ("eco", "fast", "glow", "fire", "wind") can let traces fade like a phosphor screen, and it
// redraws only while the engine keeps its "DoUpdate" value moving. Modulation sources and
// parameters dropped on it go to its four ScopeSource ports.
//
// Every record is read through the view interface's value record, bounded by the record's size:
// counts, offsets and frequencies that do not fit are clamped or the record is refused.
// GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_PropertyInfo.h"
#include "gui/AM_FontControl.h"

class AM_Context;

class AM_View_DataGraph : public AM_FontControl {
public:
    enum Port : int32_t {
        kValue = 0, kOscilloscope = 1, kDoUpdate = 2, kPlainSpectrum = 3, kBlur = 4, kMeterOn = 5, kPoints = 6, kMeterOff = 7,
        kScopeSource1 = 8, kScopeSource4 = 11, kWheel = 12, kPortCount = 13
    };
    enum Colour : int32_t { kBackground = 0, kBorder = 1, kValueColour = 2, kValue2 = 3, kMarks = 4, kGrid = 5, kValue3 = 6, kValue4 = 7 };
    enum Mode : int32_t { kEco = 0, kFast = 1, kGlow = 2, kFire = 3, kWind = 4 };
    enum Source : int32_t { kScope = 0, kSpectrum = 1, kCurves = 2, kPointCloud = 3 };
    enum DrawMode : int32_t { kPixels = 0, kPolylines = 1, kFilled = 2 };
    static constexpr int32_t kMaximumPoints = 16384;
    static constexpr int32_t kLevels = 1024;
    static constexpr int32_t kMaximumLabels = 32;
    static constexpr int32_t kCurveCount = 4;
    static constexpr int32_t kSpectrumBytes = 8200;
    static constexpr int32_t kScopeBytes = 512;
    // The curve record: counts, 8 bytes, four names, four label values, then the values.
    static constexpr size_t kCurveHeader = 16 + 4 * 32 + 4 * 4;

    AM_View_DataGraph(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_DataGraph() override;

    // Port 3 takes only a parameter of 8200 bytes; ports 8 to 11 fetch the source names once.
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    const float* getParameterValuePointer(int32_t) override { return &ownValue_; }
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool acceptsParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) override;
    bool assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) override;
    void draw(AM_Context& context) override;
    void boundsChanged() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    void collectPreferenceInfo(std::vector<const AM_View_PropertyInfo*>& info) override;
    void preferenceChanged(const char* key, const char* value) override;
    bool isListeningTo(const char*) override { return true; }

    virtual void chooseScopeSource(int32_t value);
    // The points of this update; false when there is nothing to draw.
    virtual bool computeData();
    // Redraws the off-screen buffer: fade or clear by the mode, then the points.
    virtual void updateBuffer();
    virtual void drawFilledCurves(AM_Context& context);
    virtual void drawCurves(AM_Context& context);
    virtual void drawAxes(AM_Context& context);
    virtual void readGraphMode();

    // The process-wide mode and its names.
    static int32_t graphMode();
    static void setGraphMode(int32_t mode);
    static const char* modeName(int32_t mode);
    // The text of a frequency label: "%d" below 1 kHz, "%d.%dk" below 20 kHz, none from there.
    static std::string labelText(float frequency);
    // The preference descriptor a graph offers: five modes with an oscilloscope, else three.
    const AM_View_PropertyInfo& preferenceInfo() const;

    // State of the last update (tests and the axes).
    int32_t getSource() const { return source_; }
    int32_t getDrawMode() const { return drawMode_; }
    int32_t getPointCount() const { return pointCount_; }
    const vec2* getPoints() const { return points_.data(); }
    int32_t getLabelCount() const { return labelCount_; }
    float getLabelFrequency(int32_t i) const { return labelFrequencies_[size_t(i)]; }
    int32_t getLabelPixel(int32_t i) const { return labelPixels_[size_t(i)]; }
    float getHighestFrequency() const { return highestFrequency_; }
    int32_t getCurveCount() const { return curveCount_; }
    int32_t getCurvePoints(int32_t i) const { return curvePoints_[size_t(i)]; }
    const char* getCurveName(int32_t i) const { return curveNames_[size_t(i)]; }
    bool isEmpty() const { return empty_; }
    int64_t getUpdateCount() const { return updates_; }
    int64_t getRedrawCount() const { return redraws_; }
    AM_Context* getBuffer() const { return buffer_.get(); }

private:
    bool connected(int32_t port) const;
    // The port's record and its size; null (size 0) without one.
    const uint8_t* record(int32_t port, size_t& size) const;
    void buildYTable();
    void computeScope();
    bool computeSpectrum();
    bool computeCurves();
    void computePointCloud();
    void computeEnvelope(const float* values, int32_t count, float w, float h);
    void computeBand(const float* values, int32_t count, float w, float h, bool five);
    void addPoint(float x, float y);
    void strokeCurve(AM_Context& context, int32_t first, int32_t count, float width);
    void rewriteTrails(int32_t mode);
    void requestRedraw();
    float engineValue(int32_t port) const;

    float ownValue_ = 0.0f;
    float minDb_ = -24.0f, rangeDb_ = 48.0f;
    float lowestFrequency_ = 50.0f, highestFrequency_ = 21000.0f;
    int32_t labelCount_ = 1;
    std::array<float, kMaximumLabels> labelFrequencies_{};
    std::array<int32_t, kMaximumLabels> labelPixels_{};
    std::array<float, 256> yTable_{};
    float hexagonClip_ = 0.0f;
    int32_t source_ = kScope;
    bool sourceDecided_ = false;
    int32_t standby_ = 0, redrawCounter_ = 0;
    float lastDoUpdate_ = 0.0f;
    bool moving_ = false;
    int32_t redrawsBeforeStandby_ = 5;
    float meterOn_ = 0.0f, meterOff_ = 0.0f;
    float lineWidthGraph_ = 1.0f, lineWidthNormal_ = 1.0f, lineWidthThick_ = 1.0f;
    std::array<float, kLevels> levels_{};
    std::array<float, kLevels> powers_{};
    int32_t curveCount_ = 0;
    std::array<int32_t, kCurveCount> curvePoints_{}, firstPoint_{};
    std::array<float, kCurveCount> labelY_{};
    char curveNames_[kCurveCount][32] = {};
    int32_t labelPosition_ = 0;
    std::vector<vec2> points_;
    int32_t pointCount_ = 0;
    int32_t drawMode_ = kPolylines;
    int32_t polygonLine_ = 0;
    float polyXoff_ = 0.0f, polyYoff_ = 1.2f, averageFactor_ = 7.0f, xResolution_ = 0.1f;
    int32_t highlightStart_ = 0, highlightEnd_ = 0;
    std::unique_ptr<AM_Context> buffer_, mask_;
    const AM_Graphic* maskSeen_ = nullptr;
    int32_t scopeRoundRobin_ = 0;
    AM_ValueName* scopeNames_ = nullptr;
    bool empty_ = true;
    bool sibling_ = false;
    int32_t rateLogCountdown_ = 0;
    int64_t updates_ = 0, redraws_ = 0;
    std::vector<vec2> scratch_;
};
