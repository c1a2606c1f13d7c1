#pragma once
// The view interface of the VST 3 editor: copies of the engine's module and parameter tables,
// made when the view manager is attached, from which the editor reads its parameters; published
// indices map to internal ones through a table of its own. The resize request, the gesture, the
// host window and the state load are the editor's. GUI thread only.
#include <cstdint>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_Interface.h"

class AM_AudioMan;
class AM_ViewChangeMarks;

class AM_Base_View_Interface : public AM_View_Interface {
public:
    explicit AM_Base_View_Interface(AM_AudioMan* engine);
    ~AM_Base_View_Interface() override;

    const ParamInfo* getParamInfo(int32_t index, bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    const AM_ModuleEntry* getModule(int32_t index) override;
    // Copies the tables (every module copy carries the module flag), then the base's attach.
    void attachViewMan(AM_ViewMan* viewMan) override;
    bool hasCopies() const { return !parameterCopies_.empty(); }
    // The internal index of a published one; -1 when there is none.
    int32_t internalOfPublished(int32_t published) const;
    int32_t getPublishedCount() const { return int32_t(publishedToInternal_.size()); }
    // What a host or an editor shows: a value the host posted and the engine has not applied yet,
    // else the engine's current one.
    float getParameterValue(int32_t index, bool published) override;
    // Values reach the controls only while the editor shows them (from attachViewMan until
    // viewClosed); before and after, a call does nothing and logs nothing.
    void extern_setParameter(int32_t id, const float* value, bool published) override;
    void viewClosed() { showing_ = false; }
    // The editor's tick: the controls of every parameter marked since the last tick show its
    // value now (every control after a load).
    void showExternalChanges(AM_ViewChangeMarks& marks);

    // The preset the engine loaded (PCore "PFile", a name and an extension after its last dot)
    // becomes the current one of the "Presets" list; a text of 4 characters or fewer is not one.
    void presentPresetChanged() override;
    // A program name the host or the user gave: the "Presets" list's current preset when it
    // differs, and the editor shows it.
    virtual void externSetPresetName(const char* name);
    // The current state as a VST 2 program file with an opaque chunk (big-endian header of 60
    // bytes, then the engine's state text); false and empty when the engine gives no state.
    bool getFxpImage(std::vector<uint8_t>& image) override;
    static constexpr size_t kFxpHeaderSize = 60;

protected:
    // Sets the engine's value of a parameter a control changed (a complex one as its data) and
    // answers its descriptor when the host is to hear of it (a published parameter), else null.
    const ParamInfo* setEngineValue(int32_t id, const float* value);
    // The descriptor of a published parameter, else null.
    const ParamInfo* publishedParameter(int32_t id);
    // The value as the host's 0..1 (0 for an empty range).
    static float normalizedValue(const ParamInfo& info, float value);
    // The class name the preset-name log lines carry.
    virtual const char* logName() const { return "AM_Base_View_Interface"; }

    AM_AudioMan* engineOfView_;
    std::vector<ParamInfo> parameterCopies_;
    std::vector<AM_ModuleEntry> moduleCopies_;
    std::vector<int32_t> publishedToInternal_;
    bool showing_ = false;
};
