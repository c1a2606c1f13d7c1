#pragma once
// "SegmentSelector": a grid of 4 rows x 8 on/off cells. Each row is one stepped parameter holding
// an 8-bit mask (bit k = cell k) and has a meter marking its playing cell, which lights at full
// brightness and fades back. The mouse toggles a cell and paints the same state over the cells a
// drag passes; four row buttons (listener ports) choose whether it edits the row under it or one
// chosen row. GUI thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/AM_ViewControl.h"

class AM_View_SegmentSelector : public AM_ViewControl {
public:
    static constexpr int32_t kRows = 4, kCells = 8;
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kSelectFrame = 2, kRow1 = 3 };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kRow1Graphic = 1 };
    enum Layout : int32_t { kLayoutRows = 0, kLayout2x2 = 1 };
    static constexpr int32_t kFirstMeter = 4;

    AM_View_SegmentSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_SegmentSelector() override;

    void setPortValue(int32_t port, const float* value) override;
    void listenerValueChanged(int32_t listener, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool mouseEnter(vec2 point) override;
    void mouseHover(vec2 previous, vec2 point) override;
    void mouseLeave() override;
    void timerTick() override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    // Tells the connected row buttons which rows the mouse edits.
    void validateRowSelect();
    // The rectangle of a cell, or of the handle drawn in it.
    AM_Rect cellRect(int32_t cell, int32_t row, bool handle) const;
    struct Cell {
        int32_t cell = -1, row = -1;
        bool valid() const { return cell >= 0 && row >= 0; }
    };
    // The cell under the point; without the all-rows choice, the row is the selected row.
    Cell cellAt(vec2 point) const;

    bool isOn(int32_t row, int32_t cell) const { return on_[size_t(row)][size_t(cell)]; }
    float getBrightness(int32_t row, int32_t cell) const { return brightness_[size_t(row)][size_t(cell)]; }
    int32_t getPlayingCell(int32_t row) const { return playing_[size_t(row)]; }
    bool isAllRows() const { return allRows_; }
    int32_t getSelectedRow() const { return selectedRow_; }
    Cell getHovered() const { return Cell{hoverCell_, hoverRow_}; }
    int32_t rowMask(int32_t row) const;

private:
    float cellBrightness(int32_t row, int32_t cell) const;

    std::array<std::array<bool, kCells>, kRows> on_{};
    std::array<std::array<float, kCells>, kRows> brightness_{};
    std::array<int32_t, kRows> playing_{-1, -1, -1, -1};
    bool allRows_ = true;
    int32_t selectedRow_ = 0;
    int32_t hoverRow_ = -1, hoverCell_ = -1;
    vec2 lastMouse_{};
    bool paint_ = true;
    bool updating_ = false;
    int32_t layout_ = kLayout2x2, handleShape_ = 0;
    float handleWidth_ = 100.0f, handleHeight_ = 100.0f, handleX_ = 0.0f, handleY_ = 0.0f;
    float pinchX_ = 0.0f, pinchY_ = 0.0f, mouseOverInset_ = 0.5f;
    float valueHigh_ = 0.7f, valueLow_ = 0.1f, softFade_ = 0.1f;
};
