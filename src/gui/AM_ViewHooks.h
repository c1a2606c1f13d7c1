#pragma once
// The hooks through which the framework reaches code of the folders above it. Each higher
// library installs its implementations once, on the GUI thread, before the first editor opens;
// the view managers only read them. Until one is installed the framework does without it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AM_View_Interface;
class AM_View_IModalMessageBox;
class AM_ViewMan;
class ModMatrixFinder;
class ModulePresetList;
class View_AbstractButtonActionProvider;
struct ParamInfo;
struct AM_PreferenceDefinition;
namespace AM_DragDrop {
class Receiver;
}

// Caption labels of controls: a "Label" control that implements this is kept as a caption.
class AM_CaptionLabel {
public:
    virtual ~AM_CaptionLabel() = default;
    virtual void setLabelText(const char* text) = 0;
    virtual const char* getLabelText() const = 0;
    virtual void setParentLabel(bool parentLabel) = 0;
};

// The framework's own notices.
class AM_NoticeBoxFactory {
public:
    enum Kind : int32_t { kSimple = 0, kBaseLatencyEmergency = 1, kWavetableMissing = 2 };
    virtual ~AM_NoticeBoxFactory() = default;
    virtual AM_View_IModalMessageBox* create(Kind kind, AM_ViewMan* viewMan, const char* headline, const char* message) = 0;
};

class AM_ModMatrixFinderFactory {
public:
    virtual ~AM_ModMatrixFinderFactory() = default;
    virtual ModMatrixFinder* create(AM_View_Interface* viewInterface) = 0;
    virtual void destroy(ModMatrixFinder* finder) = 0;
};

// The preset lists of module presets, as the editor uses them.
class AM_PresetListHooks {
public:
    virtual ~AM_PresetListHooks() = default;
    // A list of the preset type (a module's long name) for the module of that short name: kind
    // 0 instrument presets, 2 module presets, 4 tunings; names of at most nameLimit characters;
    // a tuning list is linked to its parameter (null otherwise). Null when none can be made.
    virtual ModulePresetList* createList(AM_View_Interface* viewInterface, const char* typeName, const char* moduleShortName,
                                         int32_t kind, uint32_t nameLimit, const ParamInfo* linked) = 0;
    virtual void destroyList(ModulePresetList* list) = 0;
    virtual std::string getCurrentPresetName(ModulePresetList* list) = 0;
    virtual std::string getPresetExtension(ModulePresetList* list) = 0;
    virtual void setCurrentPreset(ModulePresetList* list, const char* name) = 0;
    // From any thread: the preset of that name and extension became current outside the editor
    // (the host loaded a state, a program changed); the list shows it with the editor's next tick.
    virtual void postPresetChanged(ModulePresetList* /*list*/, const char* /*name*/, const char* /*extension*/) {}
    // The state of the list's preset database (6: ready); -1 when the list has none.
    virtual int32_t getDatabaseState(ModulePresetList* list) = 0;
    virtual void stepPreset(ModulePresetList* list, int32_t direction) = 0;
    virtual bool savePreset(ModulePresetList* list, const char* name) = 0;
    // Escape while the list runs a command over many presets (consolidation, conversion): it
    // stops after its current preset; false when none runs (the key goes on to the controls).
    virtual bool cancelRunningCommand(ModulePresetList* /*list*/) { return false; }
};

// The receiver of dropped sound-set archives; the object is also a timer client.
class AM_ArchiveReceiverHooks {
public:
    virtual ~AM_ArchiveReceiverHooks() = default;
    virtual AM_DragDrop::Receiver* create(AM_ViewMan* viewMan) = 0;
    virtual bool hasRunningWorker(AM_DragDrop::Receiver* receiver) = 0;
    // Escape while the receiver's operation runs: asks it to stop after its current item; false
    // when there is nothing to stop (the key goes on to the controls).
    virtual bool cancelRunningWorker(AM_DragDrop::Receiver*) { return false; }
};

using AM_PreferenceOffer = std::function<void(std::vector<const AM_PreferenceDefinition*>&)>;

struct AM_ViewHooks {
    AM_NoticeBoxFactory* noticeBoxes = nullptr;
    AM_ModMatrixFinderFactory* modMatrixFinders = nullptr;
    AM_PresetListHooks* presetLists = nullptr;
    AM_ArchiveReceiverHooks* archiveReceivers = nullptr;
    std::vector<AM_PreferenceOffer> preferenceOffers;

    static AM_ViewHooks& get();
    static void resetForTesting();
};
