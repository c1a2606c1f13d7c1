/*
 * Runs the editor of one AAX plug-in instance: an editor object builds a view manager and a window
 * in the host's container, and a view interface connects the views to the data model. The
 * interface works from copies of the module and parameter tables, taken when the view manager
 * attaches. Published parameters travel as normalised values under their host identifiers; other
 * parameters, states and texts travel as numbered custom-data blocks. The parts are made in the
 * order interface, view manager, window and removed in reverse, since each is given a pointer to
 * the one before.
 */
#include "plugin/aax/AM_AAX_EffectGUI_Win.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_WindowsWindow.h"
#include "plugin/AM_PluginGui.h"

using namespace AM_AAX_Custom;

namespace {

// A raw-data parameter keeps its size in bytes in maxValue, so 256.0 means 256 bytes. NaN, an
// infinity, zero or a negative number gives 0, and anything larger is cut to 1048576 to bound the
// buffer made from it.
uint32_t byteCount(const ParamInfo& info) {
    return std::isfinite(info.maxValue) && info.maxValue > 0.0f ? uint32_t(std::min(info.maxValue, 1048576.0f)) : 0u;
}

}  // namespace

// ---- the view interface

AM_AAX_ViewInterface::AM_AAX_ViewInterface(AAX_CEffectParameters* effectParameters, AM_AAX_EffectGUI_Win* gui,
                                           void* nativeWindow)
    : AM_View_Interface(nullptr), effectParameters_(effectParameters), gui_(gui), nativeWindow_(nativeWindow) {
    setPresetSuffix("tfx");
}

// Removes the registration, so the data model does not keep a pointer to a deleted editor.
AM_AAX_ViewInterface::~AM_AAX_ViewInterface() { detachViewMan(); }

// The byte count that GetCustomData reports is dropped: a caller learns whether the call
// succeeded, not how much was filled, and so has to ask for the right size beforehand.
AAX_Result AM_AAX_ViewInterface::customData(AAX_CTypeID block, uint32_t size, void* data) {
    if (effectParameters_ == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    uint32_t written = 0;
    return effectParameters_->GetCustomData(block, size, data, &written);
}

bool AM_AAX_ViewInterface::blockSize(AAX_CTypeID block, uint32_t& size) {
    // The size query carries the block asked for and answers its size in the same word.
    uint32_t word = block;
    const AAX_Result result = customData(k_PropertySize, sizeof(word), &word);
    // After a failure the word may still hold the block number, which must not pass for a size.
    size = result == AAX_SUCCESS ? word : 0;
    return result == AAX_SUCCESS;
}

// Takes an internal index or, with published set, a published one that is first translated. A
// published number that no parameter uses is stored as -1, fails the last range check and gives
// null. The pointer leads into paramCopies_, so the next attach or detach makes it invalid.
const ParamInfo* AM_AAX_ViewInterface::getParamInfo(int32_t index, bool published) {
    if (paramCopies_.empty())
        return nullptr;
    if (published) {
        if (index < 0 || size_t(index) >= publishedToInternal_.size())
            return nullptr;
        index = publishedToInternal_[size_t(index)];
    }
    return index >= 0 && size_t(index) < paramCopies_.size() ? &paramCopies_[size_t(index)] : nullptr;
}

int32_t AM_AAX_ViewInterface::getNumParameters(bool published) {
    return published ? int32_t(publishedToInternal_.size()) : getNumAllParameters();
}

int32_t AM_AAX_ViewInterface::getNumAllParameters() { return int32_t(paramCopies_.size()); }

int32_t AM_AAX_ViewInterface::getNumModules() { return int32_t(moduleCopies_.size()); }

// Tries the entry at that position first and searches only when its objectIndex differs. With the
// object indices 0, 1 and 3, asking for 3 misses by position and is found by the search at
// position 2.
const AM_ModuleEntry* AM_AAX_ViewInterface::getModule(int32_t index) {
    if (index >= 0 && size_t(index) < moduleCopies_.size() && moduleCopies_[size_t(index)].objectIndex == index)
        return &moduleCopies_[size_t(index)];
    for (const AM_ModuleEntry& entry : moduleCopies_)
        if (entry.objectIndex == index)
            return &entry;
    return nullptr;
}

const AM_ModuleEntry* AM_AAX_ViewInterface::findModule(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const AM_ModuleEntry& entry : moduleCopies_)
        if (entry.matchesName(name))
            return &entry;
    return nullptr;
}

// The table size counts as well, so before an attach and after a detach no parameter is published.
bool AM_AAX_ViewInterface::isPublished(const ParamInfo& info) const {
    return (info.flags & AM_ParamFlag::kAutomatable) != 0 && info.publishedIndex >= 0 &&
           size_t(info.publishedIndex) < publishedToInternal_.size();
}

// Empty for an unpublished parameter, which has no host identifier; the callers that pass the text
// to the host test isPublished first.
std::string AM_AAX_ViewInterface::identifierOf(const ParamInfo& info) const {
    if (!isPublished(info))
        return {};
    char id[16];
    AM_AAX_identifierOf(info.publishedIndex, id, sizeof id);
    return id;
}

// Copies the module and parameter tables, builds the map from published to internal indices, and
// then registers with the data model. A failed size query ends the attach before the registration;
// a failed read of a table leaves that table empty and goes on.
void AM_AAX_ViewInterface::attachViewMan(AM_ViewMan* viewMan) {
    if (viewMan == nullptr) {  // the view manager goes
        detachViewMan();
        AM_View_Interface::attachViewMan(nullptr);
        return;
    }
    uint32_t size = 0;
    moduleCopies_.clear();
    paramCopies_.clear();
    publishedToInternal_.clear();
    // The module table.
    if (!blockSize(k_ModuleList, size)) {
        AM_STD::log("well... AudioUnitGetProperty( editAU, 100002, 0, 0, NULL, &numModules ) says %d", int32_t(size));
        return;
    }
    // The division counts whole entries and drops an incomplete one at the end.
    if (size / sizeof(AM_ModuleEntry) > 0) {
        moduleCopies_.resize(size / sizeof(AM_ModuleEntry));
        if (const AAX_Result r = customData(k_ModuleList, uint32_t(moduleCopies_.size() * sizeof(AM_ModuleEntry)),
                                            moduleCopies_.data());
            r != AAX_SUCCESS) {
            AM_STD::log("well... AudioUnitGetProperty( editAU, 100002, 0, 0, &ModuleInfo, &size ) says %d", r);
            moduleCopies_.clear();
        }
        // The flag is set in this editor's copies; the table in the data model keeps its tags.
        for (AM_ModuleEntry& entry : moduleCopies_)
            entry.moduleTag |= kModuleFlag;
    }
    // The parameters.
    if (!blockSize(k_ParamInfoList, size)) {
        AM_STD::log("well... AudioUnitGetProperty( editAU, 100001, 0, 0, NULL, &numParams ) says %d", int32_t(size));
        return;
    }
    if (size / sizeof(ParamInfo) > 0) {
        paramCopies_.resize(size / sizeof(ParamInfo));
        if (customData(k_ParamInfoList, uint32_t(paramCopies_.size() * sizeof(ParamInfo)), paramCopies_.data()) !=
            AAX_SUCCESS) {
            AM_STD::logString("AM_AAX_ViewInterface: the parameter list could not be read");
            paramCopies_.clear();
        }
    }
    // Published parameters (not raw data) and the widest modulation-source selector, the last of
    // equal ranges.
    int32_t published = 0;
    // Points into paramCopies_, so the vector must not change size until createModulatorList has
    // used it.
    const ParamInfo* selector = nullptr;
    for (const ParamInfo& info : paramCopies_) {
        if (info.kind() == AM_ParamType::kComplex)
            continue;
        // The highest index plus one, not a count: the published indices 0, 1 and 5 give 6, and
        // the map keeps -1 at 2, 3 and 4.
        if ((info.flags & AM_ParamFlag::kAutomatable) != 0 && info.publishedIndex >= 0)
            published = std::max(published, info.publishedIndex + 1);
        // A later selector replaces the one found when its range covers it: after 0..10, the range
        // 0..20 is taken and 5..30 is not.
        if (info.kind() == AM_ParamType::kStepped && (info.flags & 0x10) != 0 &&
            (selector == nullptr || (info.minValue <= selector->minValue && info.maxValue >= selector->maxValue)))
            selector = &info;
    }
    if (published > 0) {
        AM_STD::log("numAutomatable %d - numParams %d", published, int32_t(paramCopies_.size()));
        publishedToInternal_.assign(size_t(published), -1);
        // The map stores ParamID, and getParamInfo uses it as a position in paramCopies_, so the
        // two must be equal. If two parameters share a published index, the later one wins.
        for (const ParamInfo& info : paramCopies_)
            if (info.kind() != AM_ParamType::kComplex && (info.flags & AM_ParamFlag::kAutomatable) != 0 &&
                info.publishedIndex >= 0 && info.publishedIndex < published)
                publishedToInternal_[size_t(info.publishedIndex)] = info.ParamID;
    }
    // Called after the copies are filled, so the tables are ready for whatever the base class asks
    // of this object.
    AM_View_Interface::attachViewMan(viewMan);
    if (selector != nullptr)
        createModulatorList(selector);

    // Registered: the data model tells this editor of what the host does not report.
    if (effectParameters_ != nullptr &&
        effectParameters_->SetCustomData(k_ViewInterface, 4, static_cast<AM_AAX_EditorLink*>(this)) == AAX_SUCCESS)
        registered_ = true;
    // The engine itself only when the data model runs in this process.
    int32_t process[2] = {0, 0};
    // A pointer means something only in the process that made it, so the engine is asked for after
    // the process ids have matched.
    AM_AudioMan* engine = nullptr;
    if (customData(k_ProcessID, sizeof(process), process) == AAX_SUCCESS && process[0] == int32_t(::getpid()) &&
        process[1] == 0 && customData(k_AudioMan, sizeof(engine), &engine) == AAX_SUCCESS)
        audioMan_ = engine;
    else
        AM_STD::logString("Failed to fetch AM_AudioMan");
}

// Run for a null view manager and again by the destructor; the second run does nothing to the data
// model because registered_ is false by then. For k_ViewInterface the size is the command: 4
// registers the given editor, 0 removes it.
void AM_AAX_ViewInterface::detachViewMan() {
    // Only this editor's registration goes: another editor of the instance may have registered since.
    if (registered_ && effectParameters_ != nullptr)
        effectParameters_->SetCustomData(k_ViewInterface, 0, static_cast<AM_AAX_EditorLink*>(this));
    registered_ = false;
    paramCopies_.clear();
    moduleCopies_.clear();
    publishedToInternal_.clear();
    rawBuffer_.clear();
    // clear alone would keep the memory, which can be as much as a megabyte.
    rawBuffer_.shrink_to_fit();
    audioMan_ = nullptr;
}

// Gives the value in the parameter's own units. A published value comes normalised and is scaled:
// with a range of -12..12, 0.75 gives -12 + 24 * 0.75 = 6. If it cannot be read, the minimum is
// returned. An unknown or raw-data parameter gives 0.
float AM_AAX_ViewInterface::getParameterValue(int32_t index, bool published) {
    const ParamInfo* info = getParamInfo(index, published);
    if (info == nullptr || info->kind() == AM_ParamType::kComplex)
        return 0.0f;
    if (effectParameters_ == nullptr)
        return 0.0f;
    if (isPublished(*info)) {
        double n = 0.0;
        if (effectParameters_->GetParameterNormalizedValue(identifierOf(*info).c_str(), &n) != AAX_SUCCESS || !std::isfinite(n))
            return info->minValue;
        return info->maxValue == info->minValue ? info->minValue
                                                : info->minValue + (info->maxValue - info->minValue) * float(n);
    }
    // Unpublished parameters are read in their own units, without scaling; the 0 stands if the
    // read fails without writing.
    float value = 0.0f;
    customData(AAX_CTypeID(info->ParamID), sizeof(value), &value);
    return value;
}

// All raw-data parameters share rawBuffer_, so the pointer returned for one holds its data only
// until the next is read or the view manager detaches. Copy what has to last longer. The other
// kinds go to the base class.
const float* AM_AAX_ViewInterface::getValuePointer(int32_t id) {
    const ParamInfo* info = getParamInfo(id, false);
    if (info == nullptr)
        return nullptr;
    if (info->kind() != AM_ParamType::kComplex)
        return AM_View_Interface::getValuePointer(id);
    const uint32_t bytes = byteCount(*info);
    if (bytes == 0)
        return nullptr;
    if (rawBuffer_.size() < bytes)
        rawBuffer_.resize(bytes);
    // Zeros on failure, so the caller does not get the bytes of the parameter read before.
    if (customData(AAX_CTypeID(id), uint32_t(rawBuffer_.size()), rawBuffer_.data()) != AAX_SUCCESS)
        std::fill(rawBuffer_.begin(), rawBuffer_.end(), uint8_t(0));
    return reinterpret_cast<const float*>(rawBuffer_.data());
}

// A change takes one of three ways: raw data as a block of byteCount bytes, a published value
// normalised through the host's parameter, and any other value as a plain float. The base class is
// called in every case, also for an unknown id or a null value.
void AM_AAX_ViewInterface::view_setParameter(int32_t id, const float* value) {
    const ParamInfo* info = getParamInfo(id, false);
    if (info != nullptr && value != nullptr && effectParameters_ != nullptr) {
        if (info->kind() == AM_ParamType::kComplex) {
            effectParameters_->SetCustomData(AAX_CTypeID(id), byteCount(*info), value);
        } else if (isPublished(*info)) {
            // The host records it as automation and hands it back to the data model.
            const float range = info->maxValue - info->minValue;
            // For a range of 20..220, the value 70 gives 50 / 200 = 0.25. An empty range or a
            // value that is not finite gives 0, which avoids a division by zero and keeps NaN from
            // the host.
            double n = range != 0.0f && std::isfinite(*value) ? double((*value - info->minValue) / range) : 0.0;
            n = n > 1.0 ? 1.0 : n < 0.0 ? 0.0 : n;
            effectParameters_->SetParameterNormalizedValue(identifierOf(*info).c_str(), n);
        } else {
            effectParameters_->SetCustomData(AAX_CTypeID(id), sizeof(float), value);
        }
    }
    AM_View_Interface::view_setParameter(id, value);
}

// Passes a click to the host when the modifiers are exactly kHostClickModifiers and the parameter
// is published. False means the host did not get it and the caller has to handle the click.
bool AM_AAX_ViewInterface::parameterMouseDown(int32_t id, uint32_t modifiers) {
    const ParamInfo* info = getParamInfo(id, false);
    AAX_IViewContainer* container = gui_ != nullptr ? gui_->GetViewContainer() : nullptr;
    if (modifiers != kHostClickModifiers || info == nullptr || !isPublished(*info) || container == nullptr)
        return false;
    // The container supplies the modifiers in the host's own encoding; the ones passed in serve
    // for the comparison above.
    uint32_t hostModifiers = 0;
    container->GetModifiers(&hostModifiers);
    container->HandleParameterMouseDown(identifierOf(*info).c_str(), hostModifiers);
    return true;
}

// Touch and release enclose a change by hand for the host's automation, so each begin needs its
// end. Unpublished parameters are skipped because they have no identifier to name them by.
void AM_AAX_ViewInterface::setGesture(int32_t id, int32_t begin) {
    const ParamInfo* info = getParamInfo(id, false);
    if (info == nullptr || !isPublished(*info) || effectParameters_ == nullptr)
        return;
    const std::string identifier = identifierOf(*info);
    if (begin != 0)
        effectParameters_->TouchParameter(identifier.c_str());
    else
        effectParameters_->ReleaseParameter(identifier.c_str());
}

// The data model words the values of stepped parameters, the base class those of all other kinds.
// The request and the answer share one buffer: the id in bytes 0 to 3, the value in bytes 4 to 7,
// and the text from kValueStringTextOffset on.
void AM_AAX_ViewInterface::getParameterText(int32_t id, const float* value, char (&text)[32]) {
    const ParamInfo* info = getParamInfo(id, false);
    if (info == nullptr || info->kind() != AM_ParamType::kStepped) {
        AM_View_Interface::getParameterText(id, value, text);
        return;
    }
    if (value == nullptr)
        value = getValuePointer(id);
    uint8_t request[kValueStringSize] = {};
    const float v = value != nullptr ? *value : 0.0f;
    // Copied bytewise because a byte array need not be aligned for an int32_t or a float.
    std::memcpy(request, &id, 4);
    std::memcpy(request + 4, &v, 4);
    if (const AAX_Result r = customData(k_ValueString, kValueStringSize, request); r != AAX_SUCCESS) {
        std::snprintf(text, sizeof text, "err %d", r);
        return;
    }
    // The precision stops the read after 31 characters, so an answer without a closing zero cannot
    // run on.
    std::snprintf(text, sizeof text, "%.*s", int(sizeof text - 1), reinterpret_cast<const char*>(request + kValueStringTextOffset));
}

bool AM_AAX_ViewInterface::copyProcessDescription(ProcessDescription* target) {
    if (target == nullptr)
        return false;
    if (customData(k_ProcessDescription, sizeof(ProcessDescription), target) != AAX_SUCCESS) {
        AM_STD::logString("unable to retrieve plugin info...");
        return false;
    }
    return true;
}

// A size outside 1..16384 in either direction is refused as a whole, not clamped, and SetViewSize
// is not called.
void AM_AAX_ViewInterface::setEditorSize(int32_t width, int32_t height) {
    AAX_IViewContainer* container = gui_ != nullptr ? gui_->GetViewContainer() : nullptr;
    if (container == nullptr)
        return;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        AM_STD::log("AM_AAX_ViewInterface::setEditorSize %d x %d refused", width, height);
        return;
    }
    AAX_Point size;
    size.vert = float(height);
    size.horz = float(width);
    container->SetViewSize(size);
}

// Reads the preset file name from the raw parameter PFile and posts it to the list "Presets",
// split into name and extension. Without the hooks, the parameter or the list, nothing is posted.
void AM_AAX_ViewInterface::presentPresetChanged() {
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    const ParamInfo* file = findParameter("PCore", "PFile");
    ModulePresetList* list = findPresetListener("Presets");
    if (hooks == nullptr || file == nullptr || list == nullptr)
        return;
    const char* raw = reinterpret_cast<const char*>(getValuePointer(file->ParamID));
    if (raw == nullptr)
        return;
    // The block need not end in a zero, so the search stops at its size or at 255 characters. The
    // text is copied because the pointer leads into the shared raw buffer.
    const std::string text(raw, strnlen(raw, std::min<size_t>(255, byteCount(*file))));
    AM_STD::log("AM_AAX_ViewInterface::presentPresetChanged() 1 %s", text.c_str());
    // A bare ".tfx" has four characters and is dropped; "a.tfx" is long enough.
    if (text.size() <= 4)
        return;
    // The last dot splits, so "My.Bass.tfx" gives "My.Bass" and "tfx". A dot in first place does
    // not count, and such a name is posted whole.
    const size_t dot = text.rfind('.');
    const bool split = dot != std::string::npos && dot >= 1;
    hooks->postPresetChanged(list, (split ? text.substr(0, dot) : text).c_str(), split ? text.c_str() + dot + 1 : "");
}

// Writes the module's objectIndex to SelMod, so that the state block exchanged next concerns that
// module. True obliges the caller to call deselectModule afterwards; false means that nothing was
// selected.
bool AM_AAX_ViewInterface::selectModuleOf(const char* listName) {
    ModulePresetList* list = findPresetListener(listName);
    if (list == nullptr || getPresetListKind(list) != kModulePresets)
        return false;
    const AM_ModuleEntry* module = findModuleByName(listName);
    const ParamInfo* selector = findParameter("PCore", "SelMod");
    if (module == nullptr) {
        AM_STD::log("getStateInfo Module not found: %s", listName);
        return false;
    }
    if (selector == nullptr) {
        AM_STD::logString("findParameter ( PCore, SelMod ) FAILED");
        return false;
    }
    const float index = float(module->objectIndex);
    view_setParameter(selector->ParamID, &index);
    return true;
}

void AM_AAX_ViewInterface::deselectModule() {
    if (const ParamInfo* selector = findParameter("PCore", "SelMod")) {
        const float none = 0.0f;
        view_setParameter(selector->ParamID, &none);
    }
}

// The module stays selected over both the size query and the read, so the two speak of the same
// state. With no list name, or one that is not a module list, the state is read without a
// selection. An empty vector means that no state could be had.
std::vector<uint8_t> AM_AAX_ViewInterface::getStateInfo(const char* listName) {
    const bool selected = listName != nullptr && selectModuleOf(listName);
    std::vector<uint8_t> state;
    uint32_t size = 0;
    if (blockSize(k_State, size) && size > 0) {
        AM_STD::log("State size %d", int32_t(size));
        state.resize(size);
        if (customData(k_State, size, state.data()) != AAX_SUCCESS)
            state.clear();
    }
    // Also reached after a failed read, so the selection does not outlast the call.
    if (selected)
        deselectModule();
    return state;
}

// Loads a state, for one module when the list name selects one, and then brings the controls up to
// date. False leaves the controls untouched.
bool AM_AAX_ViewInterface::setStateInfo(const char* text, int32_t size, const char* listName, int32_t) {
    if (text == nullptr || size <= 0 || effectParameters_ == nullptr)
        return false;
    const bool selected = listName != nullptr && selectModuleOf(listName);
    const bool loaded = effectParameters_->SetCustomData(k_State, uint32_t(size), text) == AAX_SUCCESS;
    // Comes before the test of the result, so a refused state does not leave the module selected.
    if (selected)
        deselectModule();
    if (!loaded)
        return false;
    // The state went straight to the data model, so the controls still show the old values and are
    // told the new ones here. Meters and parameters with either of the two flags are left out.
    for (int32_t id = 0; id < getNumAllParameters(); ++id) {
        const ParamInfo& info = paramCopies_[size_t(id)];
        if (info.kind() == AM_ParamType::kMeter || (info.flags & (AM_ParamFlag::kPresetOnly | AM_ParamFlag::kNoLearnNoRandom)) != 0)
            continue;
        if (const float* value = getValuePointer(id))
            extern_setParameter(id, value, false);
    }
    return true;
}

bool AM_AAX_ViewInterface::getFxpImage(std::vector<uint8_t>& image) {
    image.clear();  // AAX has no program-file image
    return false;
}

void AM_AAX_ViewInterface::extern_setParameter(int32_t index, const float* value, int32_t flags) {
    AM_View_Interface::extern_setParameter(index, value, flags != 0);
}

// ---- the editor

AM_AAX_EffectGUI_Win::AM_AAX_EffectGUI_Win() = default;

// Covers a host that deletes the editor without calling DeleteViewContainer first.
AM_AAX_EffectGUI_Win::~AM_AAX_EffectGUI_Win() {
    AM_STD::logString("~AM_AAX_EffectGUI_Win");
    teardown();
}

AAX_Result AM_AAX_EffectGUI_Win::GetViewSize(AAX_Point* size) const {
    AM_STD::logString("AM_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    size->vert = height_;
    size->horz = width_;
    return AAX_SUCCESS;
}

// Called with a host identifier, which is parsed to a published index; the new value is then read
// back and given to the controls. An identifier that leads to no parameter is ignored and still
// reported as success.
AAX_Result AM_AAX_EffectGUI_Win::ParameterUpdated(AAX_CParamID identifier) {
    if (viewInterface_ == nullptr || identifier == nullptr)
        return AAX_SUCCESS;
    const ParamInfo* info = viewInterface_->getParamInfo(AM_AAX_parseIdentifier(identifier), true);
    if (info == nullptr || info->kind() == AM_ParamType::kMeter || (info->flags & AM_ParamFlag::kPresetOnly) != 0)
        return AAX_SUCCESS;
    if (const float* value = viewInterface_->getValuePointer(info->ParamID))
        viewInterface_->extern_setParameter(info->ParamID, value, false);
    return AAX_SUCCESS;
}

// Builds nothing; the views are made in CreateViewContainer.
void AM_AAX_EffectGUI_Win::CreateViewContents() { AM_STD::logString("Hello CreateViewContents"); }

// Builds the whole editor in the host's container. Without a data model it stops after clearing
// the old editor, and every method that uses the missing parts has to test for null.
void AM_AAX_EffectGUI_Win::CreateViewContainer() {
    // A second call without a deletion in between would otherwise replace objects that still point
    // to each other.
    teardown();
    AAX_CEffectParameters* parameters = GetEffectParameters();
    if (parameters == nullptr) {
        AM_STD::logString("AM_AAX_EffectGUI_Win::CreateViewContainer without a data model - no editor");
        return;
    }
    // The control types have to be known before the view manager sets up its views.
    AM_PluginGui::prepare();
    void* parent = GetViewContainerPtr();
    viewInterface_ = std::make_unique<AM_AAX_ViewInterface>(parameters, this, parent);
    viewMan_ = std::make_unique<AM_AGG_ViewMan>(viewInterface_.get(), nullptr, nullptr, parent);
    // The folders go in before initialize, which then has them at hand.
    AM_PluginGui::setUpViewMan(*viewMan_, *viewInterface_);
    // The starting size; it is read again after initialize, so a size set there reaches the window
    // and the host.
    AM_Rect rect{0, 0, 760, 512};
    viewMan_->initialize(rect);
    width_ = rect.width;
    height_ = rect.height;
    window_ = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), parent, viewMan_.get());
    viewInterface_->setEditorSize(int32_t(rect.width), int32_t(rect.height));
    // Follows initialize because it returns without effect while no list "Presets" is registered.
    viewInterface_->presentPresetChanged();
    viewMan_->refreshPresetName();
    // One tick at once, so the first update does not wait for idle.
    viewMan_->onTimer();
}

void AM_AAX_EffectGUI_Win::DeleteViewContainer() {
    AM_STD::logString("/AM_AAX_EffectGUI_Win::DeleteViewContainer");
    teardown();
    AM_STD::logString("/AM_AAX_EffectGUI_Win::DeleteViewContainer");
}

// The window goes first because it points to the view manager, and the interface last because the
// view manager points to it. The preset listeners are released while both still exist. Each step
// allows for a part that is already gone, so repeated calls do no harm.
void AM_AAX_EffectGUI_Win::teardown() {
    window_.reset();
    if (viewMan_ != nullptr) {
        if (viewInterface_ != nullptr)
            viewInterface_->releasePresetListeners();
        viewMan_->beforeDelete();
        viewMan_.reset();
    }
    viewInterface_.reset();  // unregisters from the data model
    width_ = height_ = kDefaultViewSize;
}

// Window events come before the tick, so the tick already sees their effect. viewMan_ is tested
// after the events have run, and both tests also cover an editor that is not built or is already
// torn down.
void AM_AAX_EffectGUI_Win::idle() {
    if (window_ != nullptr)
        window_->processPendingEvents();
    if (viewMan_ != nullptr)
        viewMan_->onTimer();
}
