#pragma once
// Draws up to eleven colour-coded series of (x, y) points that the engine publishes in one block
// ("RenderData"), on linear or logarithmic axes from a second block ("RenderConfig") or the data
// block itself, into an off-screen buffer with the data graph's trail modes (this class's own
// process-wide mode). A version word lets it skip data that did not change.
//
// Every count, offset and stride of the record is checked against the record's size before it
// is used; a series that does not fit, or names a colour outside the graph colours, is skipped.
// GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/AM_PropertyInfo.h"
#include "gui/AM_FontControl.h"

class AM_Context;

class AM_View_MultiDataGraph : public AM_FontControl {
public:
    enum Port : int32_t { kRenderData = 0, kRenderConfig = 1, kDoUpdate = 2, kBlur = 3, kPortCount = 4 };
    enum Colour : int32_t { kGraphColour0 = 0, kBackground = 10, kBorder = 11, kMarks = 12, kGrid = 13, kBlurColour = 14 };
    static constexpr int32_t kHeaderBytes = 52;
    static constexpr int32_t kSeriesBytes = 28;
    static constexpr int32_t kMaximumSeries = 4096;

    struct Axes {
        double yMin = 0, yMax = 1, xMin = 0, xMax = 1;
        bool xLog = false, yLog = false;
    };
    // One checked series of the record.
    struct Series {
        const uint8_t* points = nullptr;  // count pairs of floats, inside the record
        int32_t count = 0;
        bool visible = false;
        int32_t colour = 0;
        int32_t style = 0;
    };

    AM_View_MultiDataGraph(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    void boundsChanged() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void collectPreferenceInfo(std::vector<const AM_View_PropertyInfo*>& info) override;
    void preferenceChanged(const char* key, const char* value) override;
    bool isListeningTo(const char*) override { return true; }

    // The series' points on the axes into out; answers the count.
    virtual int32_t mapPoints(const Series& series, std::vector<vec2>& out) const;
    virtual void render();
    virtual void composeBackground(AM_Context& context);
    virtual void drawSeries();

    static int32_t graphMode();
    static void setGraphMode(int32_t mode);
    const AM_View_PropertyInfo& preferenceInfo() const;

    // The record's checked series and axes (false when there is no usable record).
    bool readRecord(std::vector<Series>& series, Axes& axes, bool& hasVersion, int32_t& version) const;
    const Axes& getAxes() const { return axes_; }
    int64_t getRenderCount() const { return renders_; }
    int64_t getSeriesDrawCount() const { return seriesDraws_; }
    int32_t getDrawnSeries() const { return drawnSeries_; }
    AM_Context* getBuffer() const { return buffer_.get(); }

private:
    bool connected(int32_t port) const { return getParamInfo(port) != nullptr; }
    const uint8_t* record(int32_t port, size_t& size) const;
    void ensureBuffer();
    void rewriteTrails(int32_t mode);

    int32_t redrawCountdown_ = 0, redrawInterval_ = 1, updateCountdown_ = 0;
    float lineWidthNormal_ = 1.0f, lineWidthThick_ = 1.0f;
    std::unique_ptr<AM_Context> buffer_, mask_, composed_, backgroundImage_;
    const AM_Graphic* maskSeen_ = nullptr;
    bool haveRecord_ = false;
    int32_t lastVersion_ = 0;
    bool versionSeen_ = false;
    Axes axes_;
    std::vector<Series> series_;
    std::vector<vec2> mapped_;
    int64_t renders_ = 0, seriesDraws_ = 0;
    int32_t drawnSeries_ = 0;
};
