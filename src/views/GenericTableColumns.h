#pragma once
// The generic column and interaction kinds tables are assembled from: a column that names an
// integer value, a square trigger cell with an image, a horizontal value slider and a numeric
// value display; triggers, integer values changed by dragging or by a value menu, and float
// values changed by dragging. The concrete tables supply the value accessors. GUI thread only.
#include <cstdint>
#include <string>

#include "views/AM_View_AbstractTableControl.h"

// A press does something once (onMouseDown is the action); never dragged.
class AbstractTriggerColumnInteraction : public AbstractTableColumnInteraction {
public:
    bool onMouseDrag(vec2, vec2) override { return false; }
    void onMouseUp(vec2) override {}
    void onDoubleClick(vec2, uint32_t) override {}
    bool isPressed() const override { return false; }
};

// An integer value per data row.
class IntValueInteraction : public AbstractTableColumnInteraction {
public:
    virtual int32_t getValue(int32_t row) = 0;
    virtual void setValue(int32_t row, int32_t value) = 0;
    // The index into the column's value names.
    virtual int32_t getMenuIndex(int32_t row) = 0;
};

// A press opens a menu of values (onMouseDown opens it); never dragged.
class ValueChooserMenuInteraction : public IntValueInteraction {
public:
    int32_t getMenuIndex(int32_t row) override { return getValue(row); }
    bool onMouseDrag(vec2, vec2) override { return false; }
    void onMouseUp(vec2) override {}
    void onDoubleClick(vec2, uint32_t) override {}
    bool isPressed() const override { return false; }
};

// Vertical dragging changes the value: sensitivity steps per pixel, up increases.
class DragIntValueInteraction : public IntValueInteraction {
public:
    DragIntValueInteraction(float sensitivity, int32_t minimum, int32_t maximum)
        : sensitivity_(sensitivity), minimum_(minimum), maximum_(maximum) {}
    bool onMouseDown(vec2, uint32_t, int32_t) override { return true; }
    bool onMouseDrag(vec2 point, vec2 movement) override;
    void onMouseUp(vec2) override {}
    void onDoubleClick(vec2, uint32_t) override {}
    // Return: a text entry of the value; a committed number is clamped and set.
    bool openEditor(int32_t row) override;
    void textEntered(int32_t row, const char* text) override;
    int32_t getMinimum() const { return minimum_; }
    int32_t getMaximum() const { return maximum_; }

private:
    float sensitivity_;
    int32_t minimum_, maximum_;
};

// Dragging changes a float value along one axis (0 vertical, 1 horizontal); the concrete kind
// caches minimum, maximum, range and default at the press.
class DragFloatValueInteraction : public AbstractTableColumnInteraction {
public:
    DragFloatValueInteraction(float sensitivity, int32_t axis) : sensitivity_(sensitivity), axis_(axis) {}
    virtual float getValue(int32_t row) = 0;
    virtual void setValue(int32_t row, float value) = 0;
    virtual float getMinimum(int32_t row) = 0;
    virtual float getMaximum(int32_t row) = 0;
    virtual float getDefault(int32_t row) = 0;
    // The value as the display column shows it; plain "%f" unless the value knows better.
    virtual void formatValue(int32_t row, char (&text)[32]);
    bool onMouseDrag(vec2 point, vec2 movement) override;

protected:
    float sensitivity_;
    float minimum_ = 0.0f, maximum_ = 1.0f, default_ = 0.0f, range_ = 1.0f;
    bool fine_ = false;
    int32_t axis_;
};

// The name of an integer value; names outside the list show "-".
class GenericTableColumn_Enum : public AbstractTableColumn {
public:
    GenericTableColumn_Enum(int32_t columnId, const iView_PropertyInterface::ValueName* names, int32_t nameCount,
                            IntValueInteraction* interaction, const char* name);
    void drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override;
    // The name of the value index, or "-" outside the list.
    const char* nameAt(int32_t index) const;

private:
    const iView_PropertyInterface::ValueName* names_;
    int32_t nameCount_;
};

// A square cell with an image (a delete button).
class GenericTableColumn_Trigger : public AbstractTableColumn {
public:
    GenericTableColumn_Trigger(int32_t columnId, AbstractTableColumnInteraction* interaction, const char* name, const char* imageName);
    bool isSquare() const override { return true; }
    void drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override;

private:
    int32_t imageIndex_ = 0;
    std::string imageName_;
};

// A trigger column without header text; the name still forms the width property's name.
class GenericTableColumn_NoHeaderTrigger : public GenericTableColumn_Trigger {
public:
    using GenericTableColumn_Trigger::GenericTableColumn_Trigger;
    std::string getHeaderText() const override { return {}; }
};

// A horizontal bar of a float value between its minimum and maximum (from the centre for a
// range below zero), with a handle when "SliderHandle" is set.
class GenericTableColumn_FloatValueSlider : public AbstractTableColumn {
public:
    GenericTableColumn_FloatValueSlider(DragFloatValueInteraction* interaction, const char* name);
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override;

    // The bar's left edge and width for a value, in the inner rectangle's x and width.
    struct Bar {
        float x, width, handleX;
    };
    static Bar barFor(float value, float minimum, float maximum, float innerX, float innerWidth);

private:
    float valueBarHeightShrink_ = 5.0f;
    float valueBarHeightYOffset_ = 0.0f;
    int32_t imageUni_ = 0, imageBi_ = 0;
    int32_t colourHandle_ = 0, colourHandleNeutral_ = 0, colourMeter_ = 0;
};

// The value of a DragFloatValueInteraction as text ("%f").
class GenericTableColumn_FloatValueDisplay : public AbstractTableColumn {
public:
    using AbstractTableColumn::AbstractTableColumn;
    void drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline, const AM_Colour* text,
                  const AM_Colour* fill) override;

private:
    char text_[32] = {};
};
