#include "gui/AM_Layout.h"

#include <algorithm>
#include <cmath>

#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace AM_Layout {

namespace {

using Descriptor = iView_PropertyInterface::Descriptor;

const iView_PropertyInterface::ValueName kResizeTypes[] = {"fixed", "fill", "weighted"};

std::vector<AM_ViewControl*> visibleChildren(const AM_ViewControl& control) {
    std::vector<AM_ViewControl*> children;
    for (AM_ViewControl* c = control.getFirstChildControl(); c != nullptr; c = c->getNextControl())
        if (c->isVisible(false))
            children.push_back(c);
    return children;
}

void placeAt(AM_ViewControl& child, float x, float y) {
    const AM_Rect& b = child.getBounds();
    child.offsetBy(x - b.x, y - b.y);
}

void setSize(AM_ViewControl& control, float width, float height) {
    const AM_Rect& b = control.getBounds();
    if (b.width != width || b.height != height)
        control.growBy(width - b.width, height - b.height);
}

}  // namespace

int32_t ResizeSetable::getResizeProperties(std::vector<Descriptor>& table) {
    table.push_back(iView_PropertyInterface::describe(iView_PropertyInterface::kInteger, "Resize Type H", &typeH_, 0, 2, 0, 1, kResizeTypes, 3));
    table.push_back(iView_PropertyInterface::describe(iView_PropertyInterface::kInteger, "Resize Type V", &typeV_, 0, 2, 0, 1, kResizeTypes, 3));
    table.push_back(iView_PropertyInterface::describe(iView_PropertyInterface::kFloat, "Weight H", &weightH_, 1, 1000, 100, 1));
    table.push_back(iView_PropertyInterface::describe(iView_PropertyInterface::kFloat, "Weight V", &weightV_, 1, 1000, 100, 1));
    return 4;
}

void Base::setNeedsLayout() {
    needsLayout_ = true;
    for (AM_ViewControl* c = getFirstChildControl(); c != nullptr; c = c->getNextControl())
        if (auto* nested = dynamic_cast<Base*>(c))
            nested->setNeedsLayout();
}

// ---- line flow

LineFlow::LineFlow(AM_ViewMan* viewMan, const AM_Rect& bounds) : Base(viewMan, bounds) {}

int32_t LineFlow::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_ViewControl::getPropertyTable(table);
    (void)base;
    table.push_back(describe(kFloat, "line height", &lineHeight, 1, 1000, 16, 1));
    table.push_back(describe(kInteger, "align line", &alignLine, 0, 2, 0, 1));
    table.push_back(describe(kInteger, "align item (V)", &alignItemV, 0, 2, 0, 1));
    table.push_back(describe(kFloat, "item spacing", &itemSpacing, 0, 1000, 0, 1));
    table.push_back(describe(kFloat, "margin H", &marginH, 0, 1000, 0, 1));
    table.push_back(describe(kFloat, "margin V", &marginV, 0, 1000, 0, 1));
    table.push_back(describe(kInteger, "line flow mode", &lineFlowMode, 0, 1, 0, 1));
    return 7;
}

void LineFlow::layout(AM_Context*, const AM_Rect& rect) {
    layoutDone();
    const std::vector<AM_ViewControl*> items = visibleChildren(*this);
    if (items.empty() || !(rect.width >= 1.0f)) {
        setSize(*this, rect.width, 0.0f);
        return;
    }
    // Units of a line: single items, or pairs (a last child without a partner is left out).
    struct Unit {
        AM_ViewControl* first;
        AM_ViewControl* second;
        float width;
    };
    std::vector<Unit> units;
    if (lineFlowMode == 1) {
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            units.push_back(Unit{items[i], items[i + 1], items[i]->getBounds().width + items[i + 1]->getBounds().width});
    } else {
        for (AM_ViewControl* c : items)
            units.push_back(Unit{c, nullptr, c->getBounds().width});
    }
    int32_t lines = 0;
    for (size_t next = 0; next < units.size(); ++lines) {
        // Take units while they fit; a first unit wider than the flow takes the line alone.
        size_t end = next + 1;
        float lineWidth = units[next].width;
        while (end < units.size() && lineWidth + itemSpacing + units[end].width <= rect.width) {
            lineWidth += itemSpacing + units[end].width;
            ++end;
        }
        const float top = rect.y + float(lines) * lineHeight;
        float x = rect.x;
        if (lineWidth <= rect.width) {
            if (alignLine == 1)
                x = rect.x + std::round((rect.width - lineWidth) * 0.5f);
            else if (alignLine == 2)
                x = rect.x + rect.width - lineWidth;
        }
        auto place = [&](AM_ViewControl* c) {
            const float h = c->getBounds().height;
            float y = top;
            if (alignItemV == 1)
                y = top + std::round((lineHeight - h) * 0.5f);
            else if (alignItemV == 2)
                y = top + lineHeight - h;
            placeAt(*c, x, y);
            x += c->getBounds().width;
        };
        for (size_t u = next; u < end; ++u) {
            place(units[u].first);
            if (units[u].second != nullptr)
                place(units[u].second);
            x += itemSpacing;
        }
        next = end;
    }
    setSize(*this, rect.width, float(lines) * lineHeight);
}

// ---- stack

Stack::Stack(AM_ViewMan* viewMan, const AM_Rect& bounds) : Base(viewMan, bounds) {}

int32_t Stack::getPropertyTable(std::vector<Descriptor>& table) {
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "orientation", &orientation, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "align (non orientation)", &align, 0, 2, 0, 1));
    table.push_back(describe(kFloat, "spacing", &spacing, 0, 1000, 0, 1));
    table.push_back(describe(kFloat, "margin H", &marginH, 0, 1000, 0, 1));
    table.push_back(describe(kFloat, "margin V", &marginV, 0, 1000, 0, 1));
    table.push_back(describe(kYesNo, "fit content", &fitContent, 0, 1, 0, 1));
    return 6;
}

void Stack::layout(AM_Context*, const AM_Rect& rect) {
    layoutDone();
    const bool vertical = orientation == 0;
    float along = vertical ? rect.y + marginV : rect.x + marginH;
    const float crossStart = vertical ? rect.x + marginH : rect.y + marginV;
    const float crossLength = vertical ? rect.width - 2 * marginH : rect.height - 2 * marginV;
    const std::vector<AM_ViewControl*> items = visibleChildren(*this);
    for (size_t i = 0; i < items.size(); ++i) {
        AM_ViewControl* c = items[i];
        const AM_Rect& b = c->getBounds();
        const float itemCross = vertical ? b.width : b.height;
        float cross = crossStart;
        if (align == 1)
            cross = crossStart + std::round((crossLength - itemCross) * 0.5f);
        else if (align == 2)
            cross = crossStart + crossLength - itemCross;
        if (vertical)
            placeAt(*c, cross, along);
        else
            placeAt(*c, along, cross);
        along += (vertical ? b.height : b.width) + (i + 1 < items.size() ? spacing : 0.0f);
    }
    if (fitContent) {
        const float length = along - (vertical ? rect.y : rect.x) + (vertical ? marginV : marginH);
        if (vertical)
            setSize(*this, rect.width, length);
        else
            setSize(*this, length, rect.height);
    }
}

// ---- spacer

Spacer::Spacer(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    static const char* const colours[] = {"Background", "Line"};
    initPorts(0, 0, nullptr, 0, nullptr, 2, colours, 0, nullptr, false);
}

int32_t Spacer::getPropertyTable(std::vector<Descriptor>& table) {
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "Line Size", &lineSize, 0, 100, 0, 1));
    table.push_back(describe(kInteger, "Line Align", &lineAlign, 0, 2, 1, 1));
    return 2 + getResizeProperties(table);
}

void Spacer::draw(AM_Context& context) {
    AM_Colour* colour = getColour(1);
    if (colour == nullptr || !(lineSize > 0.0f))
        return;
    float y = bounds_.y + (bounds_.height - lineSize) * 0.5f;
    if (lineAlign == 0)
        y = bounds_.y;
    else if (lineAlign == 2)
        y = bounds_.bottom() - lineSize;
    context.setPaintColour(colour);
    context.fillRect(AM_Rect{bounds_.x, y, bounds_.width, lineSize});
}

}  // namespace AM_Layout

void AM_WeightedRowLayout::arrange(const std::vector<Item>& items, const AM_Rect& rect, float gap, float marginH, float marginV) {
    float sum = 0.0f;
    for (const Item& item : items)
        if (item.control != nullptr && item.weight > 0.0f)
            sum += item.weight;
    if (!(sum > 0.0f))
        return;
    const float available = rect.width - 2.0f * marginH - (sum - 1.0f) * gap;
    float x = rect.x + marginH;
    for (const Item& item : items) {
        if (item.control == nullptr)
            continue;
        if (!(item.weight > 0.0f)) {
            item.control->setVisible(false);
            continue;
        }
        const float width = std::floor(item.weight * available / sum + (item.weight - 1.0f) * gap);
        // A control that an earlier weight of 0 hid comes back with its weight.
        if (!item.control->isVisible(false))
            item.control->setVisible(true);
        item.control->alignTo(AM_Rect{x, rect.y + marginV, width, rect.height - 2.0f * marginV});
        x += width + gap;
    }
}
