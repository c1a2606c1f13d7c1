#pragma once
// The editor the control tests run against: a fake engine with a few modules and parameters
// behind a view interface that records what the controls set, a view manager with a root pane,
// the framework's control types and those of src/controls, and an off-screen context that draws
// text. The same types run in the whole editor through EditorHarness (Options::controlTypes).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_Controls.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_PNGCodec.h"

namespace vexa_test {

class FakeEngine : public AM_IParameterProvider {
public:
    int32_t addModule(const char* shortName);
    // Answers the parameter's id.
    int32_t addParameter(int32_t module, const char* shortName, uint32_t type, float minimum, float maximum, float value);

    const ParamInfo* getParamInfo(int32_t index, bool) override {
        return index >= 0 && size_t(index) < params.size() ? &params[size_t(index)] : nullptr;
    }
    int32_t getNumParameters(bool) override { return int32_t(params.size()); }
    int32_t getNumAllParameters() override { return int32_t(params.size()); }
    int32_t getNumModules() override { return int32_t(modules.size()); }
    const AM_ModuleEntry* findModule(const char* name) override;
    const AM_ModuleEntry* getModule(int32_t objectIndex) override {
        return objectIndex >= 0 && size_t(objectIndex) < modules.size() ? &modules[size_t(objectIndex)] : nullptr;
    }
    float getParameterValue(int32_t index, bool) override {
        return index >= 0 && size_t(index) < values.size() ? values[size_t(index)] : 0.0f;
    }
    void setParameterValue(int32_t index, float value, int32_t) override {
        if (index >= 0 && size_t(index) < values.size())
            values[size_t(index)] = value;
        sets.emplace_back(index, value);
    }

    std::vector<ParamInfo> params;
    std::vector<AM_ModuleEntry> modules;
    std::vector<float> values;
    std::vector<std::pair<int32_t, float>> sets;  // every value the editor set
};

// The view interface of an adapter: a control's value reaches the engine, then the base tells the
// other connected ports; what the controls set and the edit gestures are recorded.
class RecordingViewInterface : public AM_View_Interface {
public:
    explicit RecordingViewInterface(FakeEngine& engine) : AM_View_Interface(&engine), engine_(engine) {}
    void view_setParameter(int32_t id, const float* value) override {
        const ParamInfo* info = getParamInfo(id, false);
        // A complex parameter's value is its record, not a number.
        if (value != nullptr && info != nullptr && info->kind() != AM_ParamType::kComplex) {
            sent.emplace_back(id, *value);
            engine_.setParameterValue(id, *value, 0);
        } else if (value != nullptr && info != nullptr && info->type != AM_ParamType::kComplexText && info->maxValue > 0.0f) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(value);
            blocks.emplace_back(id, std::vector<uint8_t>(bytes, bytes + size_t(info->maxValue)));
            // The engine keeps the record it was sent, as far as its record reaches.
            if (const auto record = records.find(id); record != records.end())
                std::copy_n(bytes, std::min(record->second.size(), size_t(info->maxValue)), record->second.begin());
        }
        AM_View_Interface::view_setParameter(id, value);
    }
    void setStringParameter(const ParamInfo* info, const char* text) override {
        if (onStringParameter)
            onStringParameter(info, text);
        AM_View_Interface::setStringParameter(info, text);
    }
    void setGesture(int32_t id, int32_t begin) override { gestures.emplace_back(id, begin); }
    // The product the engine describes itself as (none: no processing description).
    bool copyProcessDescription(ProcessDescription* target) override;
    std::string productName;
    std::function<void(const ParamInfo*, const char*)> onStringParameter;
    // Value records of parameters, as the engine holds them for complex parameters: handed out
    // by getValueRecord (writable: the pending menus) and read as texts.
    std::map<int32_t, std::vector<uint8_t>> records;
    void* getValueRecord(int32_t id, size_t& size) override;
    std::string getTextParameter(int32_t id, size_t maximum) override;
    // Value names of stepped parameters, from the minimum on.
    void getParameterText(int32_t id, const float* value, char (&text)[32]) override;
    std::map<int32_t, std::vector<std::string>> valueNames;

    std::vector<std::pair<int32_t, float>> sent;        // every view_setParameter of a number
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> blocks;  // every raw block set (its bytes)
    std::vector<std::pair<int32_t, int32_t>> gestures;  // (id, 1 begin / 0 end)

private:
    FakeEngine& engine_;
};

// A fixture editor; add modules and parameters to `engine` before calling start().
struct Editor {
    Editor();
    ~Editor();
    void start(float width = 400, float height = 300);

    // A control of the type under the root (or the parent), bounds relative to the root.
    AM_ViewControl* add(const char* type, const AM_Rect& bounds, AM_ViewControl* parent = nullptr);
    template <class T>
    T* addAs(const char* type, const AM_Rect& bounds, AM_ViewControl* parent = nullptr) {
        return dynamic_cast<T*>(add(type, bounds, parent));
    }
    AM_Colour* colour(const char* name) { return viewMan->findColour(name); }
    // A context of the editor's size that draws text with the system fonts.
    std::unique_ptr<AM_Context> context(int32_t width = 400, int32_t height = 300, float scale = 1.0f);
    // 0xAARRGGBB of one device pixel.
    static uint32_t pixel(const AM_Context& context, int32_t x, int32_t y);
    // The first and last device column in [x0, x1) of row band [y0, y1) whose alpha is above the
    // threshold; (-1, -1) when there is none.
    static std::pair<int32_t, int32_t> inkColumns(const AM_Context& context, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    // Writes the context as a PNG into the test output folder and answers the path.
    static std::filesystem::path savePng(const AM_Context& context, const std::string& name);

    FakeEngine engine;
    std::unique_ptr<RecordingViewInterface> viewInterface;
    std::unique_ptr<AM_ViewMan> viewMan;
    AM_ViewControl* root = nullptr;
    AM_FontRegistry fonts;
    AM_FontEngine fontEngine{fonts};
};

// A right click on the control answered by choosing the entry at the path ("Attach Pane/Two");
// answers the menu that was shown.
const AM_MenuModel& chooseFromMenu(Editor& editor, AM_ViewControl& control, vec2 point, const char* path);
// The texts of one level of a shown menu (separators as "-").
std::vector<std::string> menuTexts(const std::vector<AM_MenuModel::Node>& nodes);
// The entry of that text on one level, or null.
const AM_MenuModel::Node* findMenuEntry(const std::vector<AM_MenuModel::Node>& nodes, const std::string& text);
inline bool isChecked(const AM_MenuModel::Node* node) { return node != nullptr && (node->flags & AM_MenuFlags::kChecked) != 0; }

// A 4 x 4 opaque image of one colour.
AM_Image solidImage(uint8_t r, uint8_t g, uint8_t b);

// Registers the framework's types and those of src/controls once per program.
void registerControlTypesOnce();

}  // namespace vexa_test
