#include "controls/AM_Controls.h"

#include <cstring>

#include "controls/AM_StateButton.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_ControlLink.h"
#include "controls/AM_View_Display.h"
#include "controls/AM_View_GSwitch.h"
#include "controls/AM_View_InfoDisplay.h"
#include "controls/AM_View_Knob.h"
#include "controls/AM_View_Keyboard.h"
#include "controls/AM_View_KnobInt.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_LayerSelector.h"
#include "controls/AM_View_Meter.h"
#include "controls/AM_View_MultiOrder.h"
#include "controls/AM_View_NodeView.h"
#include "controls/AM_View_RangeSlider.h"
#include "controls/AM_View_RadiusDial.h"
#include "controls/AM_View_RecKnob.h"
#include "controls/AM_View_Scale4.h"
#include "controls/AM_View_SnapshotDial.h"
#include "controls/AM_View_Sticker.h"
#include "controls/AM_View_PreferencesMenu.h"
#include "controls/AM_View_Slider.h"
#include "controls/AM_View_ModalMessageBox.h"
#include "controls/AM_View_TextInput.h"
#include "controls/AM_View_ValueDisplay.h"
#include "controls/AM_View_XY.h"
#include "controls/ModMatrixFinder.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "platform/AM_Desktop.h"

AM_ControlHooks& AM_ControlHooks::get() {
    static AM_ControlHooks hooks;
    return hooks;
}

void AM_ControlHooks::resetForTesting() { get() = AM_ControlHooks{}; }

namespace AM_Controls {

namespace {

class NoticeBoxes : public AM_NoticeBoxFactory {
public:
    AM_View_IModalMessageBox* create(Kind kind, AM_ViewMan* viewMan, const char* headline, const char* message) override {
        switch (kind) {
        case kBaseLatencyEmergency:
            return new AM_View_BaseLatencyEmergencyMessageBox(viewMan, headline, message);
        case kWavetableMissing:
            return new AM_View_WavetableFileMissingMessageBox(viewMan, headline, message);
        default:
            return new AM_View_SimpleMessageBox(viewMan, headline, message);
        }
    }
};

}  // namespace

void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerType(AM_ControlTypeRecord::make("Label", 64, 12, 0, AM_makeControl<AM_View_Label>));
    registrar.registerType(AM_ControlTypeRecord::make("ValueDisplay", 64, 12, 0x1100, AM_makeControl<AM_View_ValueDisplay>));
    registrar.registerType(AM_ControlTypeRecord::make("Button On-Off", 26, 12, 0x1700, AM_makeControl<AM_View_Button>));
    registrar.registerType(AM_ControlTypeRecord::make("Radio/Buttongroup", 30, 100, 0x1700, AM_makeControl<AM_View_Radio>));
    registrar.registerType(AM_ControlTypeRecord::make("StateButton", 26, 12, 0, AM_makeControl<AM_StateButton::Control>));
    registrar.registerType(AM_ControlTypeRecord::make("TextInput", 64, 12, 0, AM_makeControl<AM_View_TextInput>));
    registrar.registerType(AM_ControlTypeRecord::make("Header", 64, 12, 0, AM_makeControl<AM_View_Header>));
    registrar.registerType(AM_ControlTypeRecord::make("Knob", 48, 48, 0x1700, AM_makeControl<AM_View_Knob>));
    registrar.registerType(AM_ControlTypeRecord::make("Meter", 103, 16, 0x1700, AM_makeControl<AM_View_Meter>));
    registrar.registerType(AM_ControlTypeRecord::make("LayerSelector", 200, 16, 0, AM_makeControl<AM_View_LayerSelector>));
    registrar.registerType(AM_ControlTypeRecord::make("Rotary Switch", 28, 28, 0x1700, AM_makeControl<AM_View_KnobInt>));
    registrar.registerType(AM_ControlTypeRecord::make("Slider", 24, 103, 0x1700, AM_makeControl<AM_View_Slider>));
    registrar.registerType(AM_ControlTypeRecord::make("FaderBox16", 161, 103, 0x1700, AM_makeControl<AM_View_FaderBox>));
    registrar.registerType(AM_ControlTypeRecord::make("ControlLink", 28, 28, 0x1700, AM_makeControl<AM_View_ControlLink>));
    // XY pads, meta controls and the curve editors' tools.
    registrar.registerType(AM_ControlTypeRecord::make("RangeSlider", 24, 103, 0x1700, AM_makeControl<AM_View_RangeSlider>));
    registrar.registerType(AM_ControlTypeRecord::make("XY", 167, 167, 0x1700, AM_makeControl<AM_View_XY>));
    registrar.registerType(AM_ControlTypeRecord::make("MetaRange", 167, 167, 0x1700, AM_makeControl<AM_View_MetaRange>));
    registrar.registerType(AM_ControlTypeRecord::make("MetaXY", 28, 28, 0x1700, AM_makeControl<AM_View_MetaXY>));
    registrar.registerType(AM_ControlTypeRecord::make("MultiXY", 128, 128, 0x1100, AM_makeControl<AM_View_MultiXY>));
    registrar.registerType(AM_ControlTypeRecord::make("MultiOrder", 200, 16, 0x1700, AM_makeControl<AM_View_MultiOrder>));
    registrar.registerType(AM_ControlTypeRecord::make("NodeView", 240, 240, 0x1700, AM_makeControl<AM_View_NodeView>));
    registrar.registerType(AM_ControlTypeRecord::make("TreeGraph", 24, 24, 0x1700, AM_makeControl<AM_View_TreeGraph>));
    // Playing and decorating controls.
    registrar.registerType(AM_ControlTypeRecord::make("Keyboard", 720, 108, 0x1700, AM_makeControl<AM_View_Keyboard>));
    registrar.registerType(AM_ControlTypeRecord::make("KeyboardV2", 720, 108, 0x1700, AM_makeControl<AM_View_KeyboardV2>));
    registrar.registerType(AM_ControlTypeRecord::make("Rec_Knob", 28, 28, 0x1700, AM_makeControl<AM_View_Rec_Knob>));
    registrar.registerType(AM_ControlTypeRecord::make("MultiKnob", 96, 96, 0x1700, AM_makeControl<AM_View_MultiKnob>));
    registrar.registerType(AM_ControlTypeRecord::make("EncoderRGB", 64, 64, 0x1700, AM_makeControl<AM_View_EncoderRGB>));
    registrar.registerType(AM_ControlTypeRecord::make("SnapshotDial", 129, 129, 0x1700, AM_makeControl<AM_View_SnapshotDial>));
    registrar.registerType(AM_ControlTypeRecord::make("RadiusDial", 64, 64, 0x1700, AM_makeControl<AM_View_RadiusDial>));
    registrar.registerType(AM_ControlTypeRecord::make("CompositeView", 128, 128, 0x0, AM_makeControl<AM_CompositeView>));
    registrar.registerType(AM_ControlTypeRecord::make("Sticker", 64, 12, 0, AM_makeControl<AM_View_Sticker>));
    registrar.registerType(AM_ControlTypeRecord::make("Scale4", 132, 68, 0x1700, AM_makeControl<AM_View_Scale4>));
    // Displays and editor settings.
    registrar.registerType(AM_ControlTypeRecord::make("Display", 64, 12, 0x1100, AM_makeControl<AM_View_Display>));
    registrar.registerType(AM_ControlTypeRecord::make("InfoDisplay", 200, 24, 0, AM_makeControl<AM_View_InfoDisplay>));
    registrar.registerType(AM_ControlTypeRecord::make("PreferencesMenu", 430, 12, 0x1100, AM_makeControl<AM_View_PreferencesMenu>));
    registrar.registerType(AM_ControlTypeRecord::make("GSwitch", 16, 16, 0x1100, AM_makeControl<AM_View_GSwitch>));
    registrar.registerType(AM_ControlTypeRecord::make("Hotspot", 24, 24, 0x1700, AM_makeControl<AM_View_Hotspot>));
    static NoticeBoxes notices;
    AM_ViewHooks::get().noticeBoxes = &notices;
    static ModMatrixFinderFactory finders;
    AM_ViewHooks::get().modMatrixFinders = &finders;
}

bool isWebAddress(const char* text) {
    return text != nullptr && strnlen(text, size_t(kMaximumAddressLength) + 1) <= size_t(kMaximumAddressLength) &&
           AM_Platform::isWebAddress(text);
}

bool openWebAddress(const char* address) {
    if (!isWebAddress(address)) {
        const std::string shown = address != nullptr ? std::string(address).substr(0, 64) : std::string();
        AM_STD::log("not opening '%s': not an http or https address", shown.c_str());
        return false;
    }
    std::string error;
    if (!AM_Platform::openWebAddress(address, error)) {
        AM_STD::log("could not open %s: %s", address, error.c_str());
        return false;
    }
    return true;
}

bool openItem(const std::filesystem::path& item) {
    std::string error;
    if (!AM_Platform::openWithDesktop(item, error)) {
        AM_STD::log("could not open %s: %s", item.string().c_str(), error.c_str());
        return false;
    }
    return true;
}

void executeCommand(AM_ViewMan* viewMan, uint32_t code, const char* text) {
    if (AM_CommandDispatcher* dispatcher = AM_ControlHooks::get().commands) {
        dispatcher->executeCommand(viewMan, code, text);
        return;
    }
    if (code == kCommandWeb || code == kCommandLink) {
        // No address: the maker's page; an address that is not a web address is refused.
        openWebAddress(text != nullptr && text[0] != '\0' ? text : kMakerSupportAddress);
        return;
    }
    if (viewMan == nullptr || !viewMan->executeCommand(int32_t(code), text))
        AM_STD::log("command %X has no dispatcher", unsigned(code));
}

bool beginTextInput(AM_ViewControl* control, char* buffer, int32_t capacity, bool multiLine) {
    const auto& hook = AM_ControlHooks::get().beginTextInput;
    if (hook)
        return hook(control, buffer, capacity, multiLine);
    AM_ViewMan* viewMan = control != nullptr ? control->getViewMan() : nullptr;
    if (viewMan == nullptr)
        return false;
    return multiLine ? viewMan->openTextInput(control, capacity, buffer, nullptr, true)
                     : viewMan->beginTextInput(control, capacity, buffer, nullptr);
}

std::optional<std::filesystem::path> documentationFolder() {
    const AM_ControlHooks& hooks = AM_ControlHooks::get();
    if (hooks.documentationFolder)
        return hooks.documentationFolder();
    const AM_ProductNames names{"Ovra", hooks.productName, hooks.productName};
    return AM_STD::getProductFolder(kDirDocumentation, kDomainUser, &names, kOnlyIfExisting);
}

}  // namespace AM_Controls
