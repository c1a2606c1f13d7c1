#pragma once
// What the browser's panes share: the instrument's "Presets" list (registered by the first pane
// that asks for it), the library states in which the panes read and change the library, the
// input they keep while it is busy, and the short module names the lists are registered under.
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AM_Log.h"

class AM_LayoutWriter;
class AM_View_ControlsRegistrar;
class AM_ViewControl;
class ModulePresetList;
struct ParamInfo;

namespace AM_BrowserPanes {

inline constexpr const char* kMainList = "Presets";
// Name length of the instrument's presets when the engine has no "PFile" text.
inline constexpr uint32_t kMainNameLimit = 64;
// Popup-menu commands of the panes carry their tag in the upper 16 bits and this in the lower.
inline constexpr int32_t kPaneCommand = 5;

// The list registered under the name; for "Presets" one is registered (instrument presets, the
// engine's "PFile" capacity as the name limit) when the editor has none yet.
ModulePresetList* findList(AM_ViewControl& control, const std::string& moduleName);
// The library may be read (states 2, 3, 6) or the list has no library.
bool isUsable(const ModulePresetList* list);
// The library may be changed (state 6) or the list has no library.
bool isReady(const ModulePresetList* list);
// The list exists and has a library in state 6.
bool hasReadyLibrary(const ModulePresetList* list);
// A short name without its trailing digits and blanks ("OSC1" gives "OSC").
std::string trimModuleNumber(const std::string& shortName);
// The module preset list of the parameter's module: registered unless one is registered under
// its long name; answers the long name, or empty without a module.
std::string connectModuleList(AM_ViewControl& control, const ParamInfo* param);

// The label text and the row text settings that the folder pane and the preset list keep, with
// the layout-script lines that store them. The two panes name the settings differently in their
// scripts, and stored scripts use those names, so each pane gives its own.
struct LabelProperties {
    struct Names {
        const char* alignment;
        const char* vAlignment;
        const char* size;
        const char* vOffset;
    };
    static constexpr Names kFolderPaneNames{"labelTextAlignment", "labelTextVAlignment", "labelTextSize", "labelTextVOffset"};
    static constexpr Names kPresetListNames{"mLabelTextAlignment", "mLabelTextVAlignment", "mLabelTextSize", "mLabelTextVOffset"};

    LabelProperties(const Names& names, size_t textLimit) : names_(names), textLimit_(textLimit) {}

    // The text, cut to the limit (0: no limit).
    void setText(const std::string& value) { text = textLimit_ > 0 && value.size() > textLimit_ ? value.substr(0, textLimit_) : value; }
    // The lines "labeltext" and the four settings after the control's own lines.
    void write(AM_LayoutWriter& writer, const AM_ViewControl& control) const;
    // Reads one of the five properties: false when the name is none of them; taken says whether
    // the value could be read (a value that cannot leaves the setting as it was).
    bool read(const char* name, const char* value, bool& taken);
    // What a clone copies: the settings without the text.
    void copySettingsTo(LabelProperties& other) const {
        other.alignment = alignment;
        other.vAlignment = vAlignment;
        other.size = size;
        other.vOffset = vOffset;
    }

    std::string text;
    int32_t alignment = 0, vAlignment = 1;
    float size = 11.0f, vOffset = -2.0f;

private:
    Names names_;
    size_t textLimit_;
};

// Clicks and keys a pane keeps while the library cannot be read, in their order, for its timer
// to carry out once it can: at most kMost of one busy spell, the rest refused with a log line.
template <typename Input>
class DeferredInputs {
public:
    static constexpr size_t kMost = 16;
    bool keep(Input input, const char* pane, const char* what) {
        if (inputs_.size() >= kMost) {
            AM_STD::log("%s: the library is updating; the %s is not carried out", pane, what);
            return false;
        }
        inputs_.push_back(std::move(input));
        return true;
    }
    // Hands the inputs to `each` in their order while the list can be read; when it cannot any
    // more, the rest wait for the next run, before inputs kept meanwhile.
    template <typename Each>
    void run(const ModulePresetList* list, Each&& each) {
        std::vector<Input> inputs;
        inputs.swap(inputs_);
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!isUsable(list)) {
                inputs.erase(inputs.begin(), inputs.begin() + std::ptrdiff_t(i));
                for (Input& later : inputs_)
                    inputs.push_back(std::move(later));
                inputs_.swap(inputs);
                return;
            }
            each(inputs[i]);
        }
    }
    bool empty() const { return inputs_.empty(); }
    size_t size() const { return inputs_.size(); }

private:
    std::vector<Input> inputs_;
};

// Registers "PresetManager", "PresetSelector" and "PresetSaver" (part of the browser's registration).
void registerPaneTypes(AM_View_ControlsRegistrar& registrar);

}  // namespace AM_BrowserPanes
