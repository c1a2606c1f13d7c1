/*
 * Builds a small editor over in-memory data and reads back what its controls drew, set or offered
 * in menus. FakeEngine keeps modules and parameters in vectors whose positions serve as ids, and
 * RecordingViewInterface answers from maps a test fills, turning to its base class where they hold
 * nothing. Editor::start links engine, interface and view manager and creates the root pane, so it
 * has to run before add or chooseFromMenu. The image helpers work in device pixels, which are
 * editor units times the context's scale.
 */
#include "guisupport/ControlsFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_Gui.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_PNGCodec.h"

namespace vexa_test {

// The registrar is reached through get() and shared by every fixture in the program, so the once
// flag turns later calls into no-ops. Each Editor constructor can therefore call this freely.
void registerControlTypesOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
        AM_Gui::registerControlTypes(registrar);
        AM_Controls::registerControlTypes(registrar);
    });
}

// The index is the position the entry is about to take, so the first module gets 0 and getModule
// can use it directly. Names too long for the entry's fields are cut by snprintf.
int32_t FakeEngine::addModule(const char* shortName) {
    AM_ModuleEntry entry;
    std::snprintf(entry.shortName, sizeof(entry.shortName), "%s", shortName);
    std::snprintf(entry.longName, sizeof(entry.longName), "%s", shortName);
    entry.objectIndex = int32_t(modules.size());
    modules.push_back(entry);
    return entry.objectIndex;
}

// Appends to params and values together, because one id indexes both: the third parameter gets id
// 2 and its value is values[2]. Adding to only one of the vectors would shift every later value.
// The start value is stored without being clamped to the range.
int32_t FakeEngine::addParameter(int32_t module, const char* shortName, uint32_t type, float minimum, float maximum, float value) {
    ParamInfo info(shortName, shortName, type, minimum, maximum, value, "");
    info.ParamID = int32_t(params.size());
    info.ownerIndex = module;
    params.push_back(info);
    values.push_back(value);
    return info.ParamID;
}


bool RecordingViewInterface::copyProcessDescription(ProcessDescription* target) {
    // Without a product name the base class answers, and it also gets the null target, so the code
    // below can write through the pointer.
    if (productName.empty() || target == nullptr)
        return AM_View_Interface::copyProcessDescription(target);
    *target = ProcessDescription{};
    std::snprintf(target->productName, sizeof(target->productName), "%s", productName.c_str());
    return true;
}

// The pointer leads into the vector held in records, so writes through it change the stored
// record, and resizing or erasing that record makes it invalid. A missing record and an empty one
// both answer null with size 0.
void* RecordingViewInterface::getValueRecord(int32_t id, size_t& size) {
    const auto record = records.find(id);
    size = record != records.end() ? record->second.size() : 0;
    return size > 0 ? record->second.data() : nullptr;
}

std::string RecordingViewInterface::getTextParameter(int32_t id, size_t maximum) {
    const auto record = records.find(id);
    if (record == records.end())
        return AM_View_Interface::getTextParameter(id, maximum);
    const auto* text = reinterpret_cast<const char*>(record->second.data());
    // The text ends at the first zero byte, the end of the record or the maximum, whichever comes
    // first, so a record needs no terminator. A record holding "Pad" and a zero gives "Pa" for a
    // maximum of 2.
    return std::string(text, strnlen(text, std::min(record->second.size(), maximum)));
}

void RecordingViewInterface::getParameterText(int32_t id, const float* value, char (&text)[32]) {
    const auto names = valueNames.find(id);
    const ParamInfo* info = getParamInfo(id, false);
    if (names != valueNames.end() && info != nullptr && value != nullptr) {
        // Names count from the minimum: with minimum 1, a value of 2.4 rounds to index 1 and shows
        // the second name.
        const float index = std::round(*value - info->minValue);
        // The range is checked while the index is still a float, since converting a negative float
        // to size_t is undefined. A value outside the names falls through to the base class's
        // text.
        if (index >= 0.0f && index < float(names->second.size())) {
            std::snprintf(text, sizeof(text), "%s", names->second[size_t(index)].c_str());
            return;
        }
    }
    AM_View_Interface::getParameterText(id, value, text);
}

// The first match in the order of adding wins. The pointer leads into the modules vector, so a
// later addModule may invalidate it.
const AM_ModuleEntry* FakeEngine::findModule(const char* name) {
    for (const AM_ModuleEntry& m : modules)
        if (m.matchesName(name))
            return &m;
    return nullptr;
}

// Registration comes first because start creates its root by the type name "Pane".
Editor::Editor() { registerControlTypesOnce(); }

// Members are destroyed only after this body, so the explicit reset is what makes the view manager
// go before the control hooks are cleared.
Editor::~Editor() {
    viewMan.reset();
    AM_ControlHooks::resetForTesting();
}

void Editor::start(float width, float height) {
    viewInterface = std::make_unique<RecordingViewInterface>(engine);
    viewMan = std::make_unique<AM_ViewMan>(viewInterface.get());
    // The manager needs the interface in its constructor, so the link back can only be made once
    // both exist.
    viewInterface->attachViewMan(viewMan.get());
    const AM_Rect bounds{0, 0, width, height};
    root = AM_View_ControlsRegistrar::get().createControl("Pane", viewMan.get(), &bounds);
    root->setName("Root");
    viewMan->setRootControl(root);
}

// Without a parent the control goes under root, which is null until start has run. A null from the
// registrar is passed on to the caller, and addAs then also answers null.
AM_ViewControl* Editor::add(const char* type, const AM_Rect& bounds, AM_ViewControl* parent) {
    AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(type, viewMan.get(), &bounds);
    if (control != nullptr)
        (parent != nullptr ? parent : root)->addChild(control, 1, false);
    return control;
}

// Width and height are in editor units: 400 x 300 at scale 1.5 makes 600 x 450 device pixels. The
// context is given a pointer to this Editor's font engine, so the Editor has to stay alive while
// the context draws text.
std::unique_ptr<AM_Context> Editor::context(int32_t width, int32_t height, float scale) {
    auto c = AM_makeOffscreenContext(int32_t(float(width) * scale), int32_t(float(height) * scale), scale);
    c->setFontEngine(&fontEngine);
    return c;
}

// A point outside the image answers 0, the same as a fully transparent pixel. Each call copies the
// whole image, so scanning many pixels is better done as inkColumns does, with one read.
uint32_t Editor::pixel(const AM_Context& context, int32_t x, int32_t y) {
    const vec2 size = context.getSize();
    const float scale = context.getScale();
    // Adding 0.5 rounds to the nearest pixel. A product such as 599.99997 would otherwise be cut
    // to 599 and lose a column.
    const int32_t w = int32_t(size.x * scale + 0.5f), h = int32_t(size.y * scale + 0.5f);
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    std::vector<uint32_t> all(size_t(w) * size_t(h));
    context.readPixels(all.data(), w, h);
    return all[size_t(y) * size_t(w) + size_t(x)];
}

// The limits are clamped to the image, so a band may reach past its edges. Gaps don't show in the
// answer: ink in columns 5, 6 and 9 gives (5, 9).
std::pair<int32_t, int32_t> Editor::inkColumns(const AM_Context& context, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const vec2 size = context.getSize();
    const float scale = context.getScale();
    const int32_t w = int32_t(size.x * scale + 0.5f), h = int32_t(size.y * scale + 0.5f);
    std::vector<uint32_t> all(size_t(w) * size_t(h));
    context.readPixels(all.data(), w, h);
    int32_t first = -1, last = -1;
    for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x)
        for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
            if ((all[size_t(y) * size_t(w) + size_t(x)] >> 24) > 16) {
                if (first < 0)
                    first = x;
                last = x;
                // One pixel with alpha above 16 is enough for a column, so only the row loop ends
                // here and the search goes on with the next column.
                break;
            }
    return {first, last};
}

std::filesystem::path Editor::savePng(const AM_Context& context, const std::string& name) {
    const vec2 size = context.getSize();
    const float scale = context.getScale();
    AM_Image image;
    image.width = int32_t(size.x * scale + 0.5f);
    image.height = int32_t(size.y * scale + 0.5f);
    std::vector<uint32_t> argb(size_t(image.width) * size_t(image.height));
    context.readPixels(argb.data(), image.width, image.height);
    image.rgba.resize(argb.size() * 4);
    // Splits each word into the byte order the image wants: 0xFF102030 becomes 10 20 30 FF.
    for (size_t i = 0; i < argb.size(); ++i) {
        image.rgba[i * 4 + 0] = uint8_t(argb[i] >> 16);
        image.rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
        image.rgba[i * 4 + 2] = uint8_t(argb[i]);
        image.rgba[i * 4 + 3] = uint8_t(argb[i] >> 24);
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexa-controls-png";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    AM_PNGCodec::write(path, image);
    return path;
}

// The answer is queued before the press, so it is waiting whichever of the two mouse calls opens
// the menu. A null path cancels the menu instead of choosing from it.
const AM_MenuModel& chooseFromMenu(Editor& editor, AM_ViewControl& control, vec2 point, const char* path) {
    AM_HeadlessMenuAnswers& answers = editor.viewMan->getHeadlessMenuAnswers();
    if (path != nullptr)
        answers.queueChoice(std::string(path));
    else
        answers.queueCancel();
    control.handleMouseDown(point, AM_ViewControl::kRightButton);
    control.handleMouseUp(point, AM_ViewControl::kRightButton);
    return answers.lastModel();
}

std::vector<std::string> menuTexts(const std::vector<AM_MenuModel::Node>& nodes) {
    std::vector<std::string> out;
    for (const AM_MenuModel::Node& node : nodes)
        out.push_back(node.text);
    return out;
}

// Only the given level is searched, not submenus, and the first of several equal texts wins. The
// pointer leads into the caller's nodes and lasts no longer than they do.
const AM_MenuModel::Node* findMenuEntry(const std::vector<AM_MenuModel::Node>& nodes, const std::string& text) {
    for (const AM_MenuModel::Node& node : nodes)
        if (node.text == text)
            return &node;
    return nullptr;
}

AM_Image solidImage(uint8_t r, uint8_t g, uint8_t b) {
    AM_Image image;
    image.width = image.height = 4;
    image.rgba.resize(4 * 4 * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = 255;
    }
    return image;
}

}  // namespace vexa_test
