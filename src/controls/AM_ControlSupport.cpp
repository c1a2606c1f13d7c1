#include "controls/AM_ControlSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "controls/AM_Controls.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "gui/AM_FontControl.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "foundation/AM_Log.h"
#include "render/AM_BlendMode.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace AM_ControlSupport {

namespace {

// A one-shot timer client that makes the skin switch and then goes.
class SkinSwitch : public AM_TimerClient {
public:
    SkinSwitch(AM_ViewMan& viewMan, int32_t index) : viewMan_(viewMan), index_(index) {}
    bool onTimer() override {
        if (done_)
            return false;
        done_ = true;
        viewMan_.unregisterClient(this);
        viewMan_.selectSkin(index_);
        viewMan_.deleteLater([this] { delete this; });
        return false;
    }

private:
    AM_ViewMan& viewMan_;
    int32_t index_;
    bool done_ = false;
};

}  // namespace

void selectSkinLater(AM_ViewMan& viewMan, int32_t index) { viewMan.registerClient(new SkinSwitch(viewMan, index)); }

void joinTimerChain(AM_ViewControl& control) {
    control.addObjectFlags(AM_GuiObject::kFlagTimerChain);
    if (AM_ViewMan* viewMan = control.getViewMan())
        viewMan->addToTimerChain(&control);
}

void leaveTimerChain(AM_ViewControl& control) {
    control.setObjectFlags(control.getObjectFlags() & ~AM_GuiObject::kFlagTimerChain);
    if (AM_ViewMan* viewMan = control.getViewMan())
        viewMan->removeFromTimerChain(&control);
}

bool inTimerChain(const AM_ViewControl& control) { return (control.getObjectFlags() & AM_GuiObject::kFlagTimerChain) != 0; }

void fill(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect) {
    if (colour == nullptr)
        return;
    context.setPaintColour(colour);
    context.fillRect(rect);
}

void outline(AM_Context& context, const AM_Colour* colour, const AM_Rect& rect, float inset) {
    if (colour == nullptr)
        return;
    context.setPaintColour(colour);
    context.strokeRect(AM_Rect{rect.x + inset, rect.y + inset, rect.width - 2.0f * inset, rect.height - 2.0f * inset}, 1.0f);
}

void drawGraphic(AM_Context& context, const AM_Graphic* graphic, const AM_Rect& rect, float frameValue) {
    if (graphic != nullptr)
        graphic->drawFrameValue(context, rect, frameValue, 1.0f);
}

bool isUsableGraphic(const AM_Graphic* graphic) {
    if (graphic == nullptr)
        return false;
    if (const auto* png = dynamic_cast<const AM_PNGGraphic*>(graphic))
        return !png->hasFailed();
    if (const auto* multi = dynamic_cast<const AM_MultiFrameGraphic*>(graphic)) {
        for (int32_t i = 0; i < multi->getFrameCount(); ++i)
            if (const AM_PNGGraphic* frame = multi->getFrame(i); frame != nullptr && !frame->hasFailed())
                return true;
        return false;
    }
    return true;
}

bool VectorForm::needed(const AM_ViewControl& control, std::initializer_list<int32_t> slots, bool otherwiseDrawn) {
    const AM_Graphic* failed = nullptr;
    for (const int32_t slot : slots) {
        const AM_Graphic* graphic = control.getGraphic(slot);
        if (isUsableGraphic(graphic))
            return false;
        if (graphic != nullptr && failed == nullptr)
            failed = graphic;
    }
    if (otherwiseDrawn)
        return false;
    if (!logged_) {
        logged_ = true;
        if (failed != nullptr)
            AM_STD::log("WARNING: %s %s: image %s could not be loaded, drawn as a plain form", control.getTypeName(),
                        control.getName(), failed->getName());
        else
            AM_STD::log("WARNING: %s %s: the skin gives no image, drawn as a plain form", control.getTypeName(), control.getName());
    }
    return true;
}

namespace {

const AM_Colour* skinOr(const AM_ViewControl& control, const AM_Colour* own, const char* name, const AM_Colour& fallback) {
    if (own != nullptr)
        return own;
    const AM_ViewMan* viewMan = control.getViewMan();
    if (const AM_Colour* skin = viewMan != nullptr ? viewMan->findColour(name) : nullptr)
        return skin;
    return &fallback;
}

}  // namespace

const AM_Colour* VectorForm::trackColour(const AM_ViewControl& control, const AM_Colour* own) {
    static const AM_Colour grey("plain form track", 0x5A606AFFu);
    return skinOr(control, own, "defaultBorder", grey);
}

const AM_Colour* VectorForm::valueColour(const AM_ViewControl& control, const AM_Colour* own) {
    static const AM_Colour light("plain form value", 0xE4E7ECFFu);
    return skinOr(control, own, "defaultText", light);
}

void VectorForm::drawDial(AM_Context& context, const AM_ViewControl& control, float fraction) {
    const AM_Rect& b = control.getBounds();
    const float size = std::min(b.width, b.height);
    if (!(size > 4.0f))
        return;
    const float width = std::max(2.0f, size * 0.08f);
    const float radius = size * 0.5f - width;
    const vec2 centre{b.x + b.width * 0.5f, b.y + b.height * 0.5f};
    const auto at = [&](float angle, float r) { return vec2{centre.x + std::sin(angle) * r, centre.y - std::cos(angle) * r}; };
    constexpr float kTwoPi = 6.28318530718f;
    constexpr float kStart = -150.0f / 360.0f * kTwoPi, kSweep = 300.0f / 360.0f * kTwoPi;
    constexpr int32_t kPoints = 61;
    vec2 arc[kPoints];
    const auto strokeArc = [&](float from, float to) {
        for (int32_t i = 0; i < kPoints; ++i)
            arc[i] = at(from + (to - from) * float(i) / float(kPoints - 1), radius);
        context.strokePolyline(arc, kPoints, width, false);
    };
    context.setPaintColour(trackColour(control, nullptr));
    strokeArc(kStart, kStart + kSweep);
    const float angle = kStart + kSweep * std::clamp(finiteOr(fraction, 0.0f), 0.0f, 1.0f);
    context.setPaintColour(valueColour(control, nullptr));
    if (angle > kStart + 0.01f)
        strokeArc(kStart, angle);
    context.drawLine(at(angle, radius * 0.25f), at(angle, radius - width * 0.5f), std::max(1.5f, width * 0.75f));
}

float frameFraction(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    if (!(std::fabs(range) > 0.0f) || !std::isfinite(range) || !std::isfinite(value))
        return 0.0f;
    const float f = (value - minimum) / range;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

void fillValueBar(AM_Context& context, const AM_Rect& inner, float value, float minimum, float maximum, bool vertical) {
    const float range = maximum - minimum;
    if (range == 0.0f || !std::isfinite(range) || !std::isfinite(value))
        return;
    const float v = std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
    const float e = std::fabs(v / range);
    AM_Rect bar = inner;
    if (vertical) {
        const float zero = inner.y + inner.height + inner.height * minimum / range;
        bar.height = e * inner.height;
        bar.y = v >= 0.0f ? zero - bar.height : zero;
    } else {
        const float zero = inner.x - inner.width * minimum / range;
        bar.width = e * inner.width;
        bar.x = v >= 0.0f ? zero : zero - bar.width;
    }
    context.saveClip();
    context.clipToRect(inner);
    context.fillRect(bar);
    context.restoreClip();
}

const ValueName* blendModeNames() {
    static ValueName names[AM_BlendMode::kCount] = {};
    static const bool filled = [] {
        for (int32_t i = 0; i < AM_BlendMode::kCount; ++i)
            std::snprintf(names[i], sizeof(names[i]), "%s", AM_BlendMode::name(i));
        return true;
    }();
    (void)filled;
    return names;
}

AM_View_Pane* findClientPane(const AM_ViewControl& control, const char* name) {
    AM_ViewMan* viewMan = control.getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    auto* pane = root != nullptr && name != nullptr ? dynamic_cast<AM_View_Pane*>(AM_GuiObject::findControl(root, name)) : nullptr;
    if (pane == nullptr)
        AM_STD::log("WOOOPS... %s wants clientpane %s, but it doesn't exist...", control.getName(), name != nullptr ? name : "");
    return pane;
}

AM_View_Interface* viewInterfaceOf(const AM_ViewControl& control) {
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
}

float currentValue(AM_ViewControl& control, int32_t port) {
    const AM_PortRecord* record = control.getPort(port);
    if (record == nullptr)
        return 0.0f;
    AM_View_Interface* vi = viewInterfaceOf(control);
    if (record->param != nullptr && vi != nullptr)
        if (const float* value = vi->getValuePointer(record->param->ParamID))
            return *value;
    return record->value;
}

void sendValue(AM_ViewControl& control, int32_t port, float value) { control.setNormalisedValue(port, &value); }

void showValueText(AM_ViewControl& control, int32_t port, const char* text) {
    const ParamInfo* info = control.getParamInfo(port);
    AM_ViewMan* viewMan = control.getViewMan();
    if (info == nullptr || viewMan == nullptr)
        return;
    AM_View_Interface* vi = viewMan->getViewInterface();
    AM_InfoLine& line = viewMan->getInfoLine(0);
    line.source = vi != nullptr ? vi->getModule(info->ownerIndex) : nullptr;
    const std::string_view longName = info->longNameText();
    std::snprintf(line.name, sizeof(line.name), "%.*s", int(std::min<size_t>(longName.size(), sizeof(line.name) - 1)), longName.data());
    std::snprintf(line.value, sizeof(line.value), "%s", text != nullptr ? text : "");
    viewMan->setInfoValue(0, line.flag);
}

std::string steppedValueText(const AM_ViewControl& control, int32_t port, float value, const std::vector<std::string>& names, float minimum) {
    const AM_PortRecord* record = control.getPort(port);
    AM_ViewMan* viewMan = control.getViewMan();
    char text[64] = {};
    if (record != nullptr && record->param != nullptr && record->formatter != nullptr && viewMan != nullptr) {
        record->formatter->valueToString(viewMan, record->param, &value, std::span<char>(text, sizeof(text)));
        return cutText(text, sizeof(text));
    }
    const float index = std::floor(value - minimum + 0.5f);
    if (std::isfinite(index) && index >= 0.0f && index < float(names.size()))
        return names[size_t(index)];
    if (!std::isfinite(value) || std::fabs(value) > 2e9f)
        return {};
    std::snprintf(text, sizeof(text), "%d", int32_t(std::lround(value)));
    return text;
}

bool buildOwnMenu(AM_ViewControl& control, vec2 point, bool topLevel, const std::function<void(AM_MenuBuilder&)>& fill) {
    AM_ViewMan* viewMan = control.getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel)
        control.beginContextMenu(point);
    fill(viewMan->getMenuBuilder());
    return topLevel ? viewMan->runMenu() : true;
}

void addLinkableChoice(AM_ViewControl& control, int32_t subMenu, const void* current) {
    AM_ViewMan* viewMan = control.getViewMan();
    if (viewMan == nullptr || (control.getEditFlags() & AM_ViewControl::kDisposing) != 0 || !viewMan->getMenuBuilder().isActive())
        return;
    const int32_t flags = AM_MenuFlags::kCheckable | (current == &control ? AM_MenuFlags::kChecked : 0);
    viewMan->getMenuBuilder().addMenuItem(subMenu, AM_MenuCommand::make(AM_ViewMessage::kObjectChoice, subMenu), control.getName(), &control, flags,
                                          &control);
}

void addValueToStringMenu(AM_ViewControl& control, AM_MenuBuilder& menu, int32_t port) {
    AM_PortRecord* record = control.getPort(port);
    if (record == nullptr || !menu.isActive())
        return;
    const int32_t formatters = menu.addSubMenu(0, "Value To String", &control);
    AM_ValueToStringObject* generic = AM_View_ControlsRegistrar::get().findValueToString("generic");
    if (record->formatter == nullptr) {
        if (generic == nullptr)
            AM_STD::log("WARNING: NO SUCH VALUE TO STRING OBJECT KNOWN: %s", "generic");
        record->formatter = generic;
    }
    if (formatters <= 0 || generic == nullptr)
        return;
    // Depth first through the formatter tree: a formatter, its children, then its later siblings.
    std::vector<AM_Tree*> pending{generic->getRoot()};
    while (!pending.empty()) {
        AM_Tree* node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        pending.push_back(node->getNextSibling());
        pending.push_back(node->getFirstChild());
        if (auto* formatter = dynamic_cast<AM_ValueToStringObject*>(node))
            menu.addMenuItem(formatters, AM_MenuCommand::make(kFormatterCommand, 0), formatter->getName(), formatter,
                             AM_MenuFlags::kCheckable | (formatter == record->formatter ? AM_MenuFlags::kChecked : 0), formatter);
    }
}

bool chooseFormatter(AM_ViewControl& control, int32_t port, const AM_MenuItem& item) {
    AM_PortRecord* record = control.getPort(port);
    if (AM_MenuCommand::kind(item.command) != kFormatterCommand || record == nullptr || item.object == nullptr)
        return false;
    record->formatter = static_cast<AM_ValueToStringObject*>(item.object);
    control.invalidate();
    return true;
}

std::optional<AM_Menu::Menu> takePendingMenu(AM_ViewControl& control, int32_t port) {
    AM_View_Interface* vi = viewInterfaceOf(control);
    const ParamInfo* info = control.getParamInfo(port);
    if (vi == nullptr || info == nullptr)
        return std::nullopt;
    return AM_Menu::takePendingMenu(vi->getPendingMenuRecord(info));
}

bool popupActionMenu(AM_ViewControl& control, vec2 point, const AM_Menu::Menu& menu) {
    if (AM_MenuPresenter* presenter = AM_ControlHooks::get().menus)
        return AM_Menu::popup(*presenter, point, 0, menu);
    AM_ViewMan* viewMan = control.getViewMan();
    return viewMan != nullptr && viewMan->popupMenuAt(&control, point, 0, menu);
}

void addAlignmentEntries(AM_MenuBuilder& menu, AM_FontControl& control) {
    const char* const names[] = {"align left", "align center", "align right"};
    for (int32_t a = 0; a < 3; ++a)
        menu.addMenuItem(0, AM_MenuCommand::make(kMenuAlign, a), names[a], &control,
                         AM_MenuFlags::kCheckable | (control.getFontAlignment() == a ? AM_MenuFlags::kChecked : 0), nullptr);
}

bool handleAlignmentEntry(const AM_MenuItem& item, AM_FontControl& control) {
    if (AM_MenuCommand::kind(item.command) != kMenuAlign)
        return false;
    control.setFontAlignment(std::clamp(AM_MenuCommand::argument(item.command), int32_t(0), int32_t(2)));
    return true;
}

bool runBuiltMenu(AM_ViewMan& viewMan) {
    AM_MenuBuilder& builder = viewMan.getMenuBuilder();
    bool choosable = false;
    for (int32_t i = 0; i < builder.getItemCount() && !choosable; ++i)
        if (const AM_MenuItem* item = builder.getItem(i))
            choosable = (item->flags & (AM_MenuFlags::kSeparator | AM_MenuFlags::kSubMenu | AM_MenuFlags::kGreyed)) == 0;
    if (!choosable) {
        builder.clear();
        return false;
    }
    return viewMan.runMenu();
}

void appendActions(AM_MenuBuilder& builder, int32_t subMenu, const AM_Menu::Menu& menu) {
    for (int32_t i = 0; i < menu.getItemCount(); ++i) {
        AM_Menu::Item* item = menu.getItem(i);
        if (item == nullptr)
            continue;
        if (const AM_Menu::Menu* inner = item->getSubMenu()) {
            const int32_t index = builder.addSubMenu(subMenu, item->getText().c_str(), nullptr);
            if (index > 0)
                appendActions(builder, index, *inner);
            continue;
        }
        auto* action = dynamic_cast<AM_Menu::Action*>(item);
        builder.addMenuItem(subMenu, action != nullptr ? AM_MenuCommand::make(kActionCommand, 0) : 0, item->getText().c_str(), nullptr,
                            item->getFlags(), action);
    }
}

bool triggerAction(const AM_MenuItem& item) {
    if (AM_MenuCommand::kind(item.command) != kActionCommand || item.data == nullptr)
        return false;
    static_cast<const AM_Menu::Action*>(item.data)->trigger();
    return true;
}

std::string cutText(const char* text, size_t capacity) {
    if (text == nullptr || capacity == 0)
        return {};
    size_t n = strnlen(text, capacity - 1);
    if (n == capacity - 1 && text[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::string(text, n);
}

}  // namespace AM_ControlSupport
