/*
 * Two controls share this code: one opens a menu that changes how the whole editor looks, the
 * other writes an HTML help page for the editor to the log. In the first, a press builds the menu
 * from the view manager's current state, and each item carries a command made of a kind and an
 * argument. The chosen item comes back through the command handler, which takes the two apart
 * again and applies the change through the view manager. In the second, a press logs the page's
 * frame and sends the same message to the hotspots in three passes, and each hotspot logs its own
 * fragment of the part asked for.
 */
#include "controls/AM_View_GSwitch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/AM_ControlSupport.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The port numbers must agree with kFilePort and kScalePort, which the constructor and the command
// handler use to reach these entries.
const AM_PortDescriptor kSwitchPorts[] = {
    {0, "File", 2, {AM_ParamType::kComplexText, AM_ParamType::kComplex}},
    {1, "Scale", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
const char* const kSwitchColours[] = {"Background", "Border"};
const char* const kSwitchGraphics[] = {"GSwitchBackground"};
const char* const kHotspotGraphics[] = {"HotSpotBackground"};

// Indexed in step with AM_GuiScale::kScales: the size menu loops over the scales and reads the
// label at the same index, so a scale added there needs a label here at the same position.
const char* const kSizeNames[] = {"70%", "80%", "90%", "100%", "110%", "120%", "130%",
                                  "140%", "150%", "160%", "170%", "180%", "190%", "200%"};

// Where the exported page finds its pictures.
constexpr const char* kImageFolderAddress = "https://www.vexakt.example/help/images/";
constexpr const char* kHotspotImageAddress = "https://www.vexakt.example/help/images/hotspot.png";

// A preference that was never set counts as on; once set, only the exact text "YES" does.
bool antialiasingOn(AM_ViewMan& viewMan) {
    const char* value = viewMan.getPreferenceValue("AllViews", "Text Antialiasing", 0);
    return value == nullptr || std::strcmp(value, "YES") == 0;
}

// Decides which skin item gets the check mark. With no current skin, none does.
bool isCurrentSkin(const AM_ViewMan& viewMan, const AM_SkinListEntry& skin, int32_t index) {
    const AM_SkinListEntry* current = viewMan.getSkin(viewMan.getCurrentSkin());
    if (current == nullptr)
        return false;
    // As soon as one of the two entries holds a complete path, only equal paths match; the index
    // and the bare file name no longer count.
    if (skin.completePath || current->completePath)
        return skin.path == current->path;
    // Otherwise the same index or the same file name is enough, so "a/one.xml" and "b/one.xml"
    // count as the same skin.
    return index == viewMan.getCurrentSkin() || skin.path.filename() == current->path.filename();
}

}  // namespace

// ---- AM_View_GSwitch

AM_View_GSwitch::AM_View_GSwitch(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0x1100, 2, kSwitchPorts, 0, nullptr, 2, kSwitchColours, 1, kSwitchGraphics, false);
    setTypeName("GSwitch");
    // Without an interface or without these parameters the ports stay unconnected. The menu still
    // works then, because the command handler checks for each parameter before it writes to it.
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    if (vi == nullptr)
        return;
    if (const ParamInfo* file = vi->findParameter("PCore", "GFile"))
        connectParameterPort(kFilePort, file);
    if (const ParamInfo* scale = vi->findParameter("PCore", "GScale"))
        connectParameterPort(kScalePort, scale);
}

// Items go to the menu opened by beginMenu until runMenu shows it, so everything has to be added
// in between. Check marks are worked out afresh on each press, and no menu state is kept in the
// control.
bool AM_View_GSwitch::mouseDown(vec2 point, uint32_t) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    viewMan->beginMenu(this, point, 0);
    const int32_t checkable = AM_MenuFlags::kCheckable, checked = AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked;
    // A single skin offers no choice: it is not listed.
    const int32_t skins = viewMan->getNumSkins() >= 2 ? viewMan->getNumSkins() : 0;
    for (int32_t i = 0; i < skins; ++i)
        if (const AM_SkinListEntry* skin = viewMan->getSkin(i))
            viewMan->addMenuItem(0, AM_MenuCommand::make(kSkinCommand, i), skin->name.c_str(),
                             isCurrentSkin(*viewMan, *skin, i) ? checked : checkable, nullptr);
    if (skins > 0) {
        viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        viewMan->addMenuItem(0, AM_MenuCommand::make(kMakeDefaultCommand, 0), "make default", 0, nullptr);
        viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    }
    // The sizes are the root control's bounds times each factor, cut to whole pixels: a width of
    // 805 at factor 1.1 gives 885.5 and is listed as 885. Without a root control they read 0 x 0.
    const AM_ViewControl* root = viewMan->getRootControl();
    const float width = root != nullptr ? root->getBounds().width : 0.0f;
    const float height = root != nullptr ? root->getBounds().height : 0.0f;
    for (int32_t i = 0; i < int32_t(AM_GuiScale::kScales.size()); ++i) {
        const float factor = AM_GuiScale::kScales[size_t(i)];
        char text[64];
        std::snprintf(text, sizeof(text), "%s - %d x %d", kSizeNames[i], int32_t(width * factor), int32_t(height * factor));
        viewMan->addMenuItem(0, AM_MenuCommand::make(kSizeCommand, i), text, i == viewMan->getGuiScaleIndex() ? checked : checkable,
                             nullptr);
    }
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    viewMan->addMenuItem(0, AM_MenuCommand::make(kAntialiasCommand, 0), "Text Antialiasing", antialiasingOn(*viewMan) ? checked : checkable,
                         nullptr);
    const int32_t gamma = viewMan->addSubMenu(0, "Gamma", nullptr);
    for (int32_t i = 0; i < int32_t(AM_GraphicsGamma::kNames.size()); ++i) {
        const std::string name(AM_GraphicsGamma::kNames[size_t(i)]);
        viewMan->addMenuItem(gamma, AM_MenuCommand::make(kGammaCommand, i), name.c_str(),
                             i == viewMan->getGraphicsGamma() ? checked : checkable, nullptr);
    }
    return viewMan->runMenu(0, 0);
}

// Only tag 0 is handled here; other tags and unknown kinds go to the base class. An item reported
// without being chosen is answered with true and changes nothing.
bool AM_View_GSwitch::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    AM_ViewMan* viewMan = getViewMan();
    if (tag != 0 || viewMan == nullptr)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    if (!chosen)
        return true;
    const int32_t argument = AM_MenuCommand::argument(item.command);
    switch (AM_MenuCommand::kind(item.command)) {
    case kSkinCommand:
        if (const AM_SkinListEntry* skin = viewMan->getSkin(argument)) {
            // The skin's name is written to the file parameter before the switch is requested,
            // while this control and its port still exist. An unconnected port skips only this
            // write, not the switch.
            AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
            if (const ParamInfo* file = getParamInfo(kFilePort); vi != nullptr && file != nullptr)
                vi->setStringParameter(file, skin->name.c_str());
            // The switch deletes this control: it is made once the press is over.
            AM_ControlSupport::selectSkinLater(*viewMan, argument);
        }
        return true;
    case kMakeDefaultCommand:
        viewMan->makeDefaultTheme();
        return true;
    case kSizeCommand:
        if (argument >= 0 && argument < int32_t(AM_GuiScale::kScales.size())) {
            // One index feeds two values: the parameter receives gScaleOf(argument), the view
            // manager the factor from kScales. The view is scaled even when no parameter is
            // connected.
            if (getParamInfo(kScalePort) != nullptr)
                AM_ControlSupport::sendValue(*this, kScalePort, AM_GuiScale::gScaleOf(argument));
            viewMan->setGuiScale(AM_GuiScale::kScales[size_t(argument)]);
        }
        return true;
    case kAntialiasCommand:
        // Writes the opposite of the current state. As a missing preference counts as on, the
        // first use of this item stores "NO".
        viewMan->setPreference("AllViews", "Text Antialiasing", antialiasingOn(*viewMan) ? "NO" : "YES", 0, AM_PreferenceType::kGui, true);
        viewMan->redrawAll();
        return true;
    case kGammaCommand:
        viewMan->setGraphicsGamma(argument);
        return true;
    default:
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
}

void AM_View_GSwitch::draw(AM_Context& context) {
    // Painted from back to front: the background colour lies over the graphic, so an opaque colour
    // hides it, and the border comes last to stay visible.
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
}

// ---- AM_View_Hotspot

AM_View_Hotspot::AM_View_Hotspot(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0x1700, 0, nullptr, 0, nullptr, 0, nullptr, 1, kHotspotGraphics, false);
    setTypeName("Hotspot");
}

// Answers one export pass by logging this hotspot's fragment for the part named in the argument;
// an unknown part logs nothing. The control's name builds the ids that tie the fragments together,
// so it should be unique among the exported hotspots.
void AM_View_Hotspot::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message != AM_ViewMessage::kHotspotExport) {
        AM_ViewControl::receiveMessage(sender, message, argument, record);
        return;
    }
    const AM_ViewControl* parent = getParentControl();
    // Positions are relative to the parent, since the page places hotspots inside the picture's
    // DIV: a hotspot at x 130 in a parent at x 100 gets left: 30px. Without a parent the offset is
    // 0.
    const float px = parent != nullptr ? parent->getBounds().x : 0.0f, py = parent != nullptr ? parent->getBounds().y : 0.0f;
    const char* name = getName();
    switch (argument) {
    case kStyleRule:
        AM_STD::log("#hotspot_%s { display:block; left: %dpx; top: %dpx; width: %dpx; height: %dpx; padding-top:2px; overflow:hidden; "
                    "position:absolute;}",
                    name, int32_t(bounds_.x - px), int32_t(bounds_.y - py), int32_t(bounds_.width), int32_t(bounds_.height));
        break;
    case kAnchor:
        // The id must match the selector of the style rule, and the name in rel the id of the tip
        // container; changing one format string means changing its partner.
        AM_STD::log("\t<DIV id=\"hotspot_%s\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_%s',position:-1}\"></a></DIV>", name, name);
        break;
    case kTipContainer:
        AM_STD::log("\t<DIV id=\"tipContainer_%s\" class=\"tipContainer\">", name);
        AM_STD::log("\t\t<H3>%s</H3>", name);
        AM_STD::log("\t\tsome text about %s", name);
        AM_STD::logString("\t</DIV>");
        break;
    default:
        break;
    }
}

bool AM_View_Hotspot::mouseDown(vec2, uint32_t) {
    AM_ViewControl* parent = getParentControl();
    // The picture takes its size and file name from the parent. Without a parent this control's
    // own size is used, and without a parent graphic a placeholder name the user can replace in
    // the page.
    const AM_ViewControl& frame = parent != nullptr ? *parent : *this;
    const AM_Graphic* background = parent != nullptr && parent->getNumGraphics() > 0 ? parent->getGraphic(0) : nullptr;
    const std::string graphicName = background != nullptr ? std::string(background->getName()) : "bg_graphicname";
    AM_STD::logString("<HTML><HEAD></HEAD><BODY>");
    AM_STD::logString("<style type=\"text/css\">");
    AM_STD::log("DIV.image_map {display:block; width:%dpx; height:%dpx; background:url(%s%s.jpg); position:relative; margin:2px auto 2px "
                "auto;}",
                int32_t(frame.getBounds().width), int32_t(frame.getBounds().height), kImageFolderAddress, graphicName.c_str());
    AM_STD::log("a.HotSpot {display:block; width:24px; height:24px; background:url(%s) no-repeat; padding-top:2px; overflow:visible;}",
                kHotspotImageAddress);
    // Every hotspot of the editor answers, in the order of the control tree.
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    // Sends one part to the hotspots under the root, this one included when it is in the tree.
    // Without a root only this hotspot answers, so the page still gets its fragments.
    const auto broadcast = [&](int32_t part) {
        if (root == nullptr) {
            receiveMessage(this, AM_ViewMessage::kHotspotExport, part, nullptr);
            return;
        }
        root->forEachControl([&](AM_GuiObject& object) {
            if (auto* hotspot = dynamic_cast<AM_View_Hotspot*>(&object))
                hotspot->receiveMessage(this, AM_ViewMessage::kHotspotExport, part, nullptr);
        });
    };
    // Three separate passes are needed because the page groups its fragments by part: the rules
    // must fall inside the style element, the anchors inside the picture's DIV and the tip
    // containers after it.
    broadcast(kStyleRule);
    AM_STD::logString("</style>");
    AM_STD::logString("<DIV class=\"image_map\">");
    broadcast(kAnchor);
    AM_STD::logString("</DIV>");
    broadcast(kTipContainer);
    return true;
}

void AM_View_Hotspot::draw(AM_Context& context) { AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f); }
