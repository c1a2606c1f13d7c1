#pragma once
// The editor's window on the engine: parameters and modules by index and name, the value of a
// parameter, and the table of control ports connected to each parameter (at most eight), through
// which values that change outside the editor reach the controls. The plug-in adapters derive
// their view interfaces from it; without a replacement every query answers from the engine given
// at construction. GUI thread only.
#include <cstdint>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/params/AM_IParameterProvider.h"

class AM_AudioMan;
class AM_InterComObject;
class AM_ViewMan;
class AM_ModMatrixFinderFactory;
class AM_PresetListHooks;
class ModMatrixFinder;
class ModulePresetList;
struct AM_PendingMenuRecord;
struct AM_PortRecord;
struct ProcessDescription;

class AM_View_Interface : public AM_IParameterProvider {
public:
    static constexpr int32_t kConnectionsPerParameter = 8;
    static constexpr int32_t kModuleFlag = 0x100;

    explicit AM_View_Interface(AM_IParameterProvider* engine = nullptr) : engine_(engine) {}
    ~AM_View_Interface() override;
    AM_View_Interface(const AM_View_Interface&) = delete;
    AM_View_Interface& operator=(const AM_View_Interface&) = delete;

    // ---- slots the plug-in adapters replace; the bases do what a view without a host can
    // The editor asks its host for another size; nothing here.
    virtual void setEditorSize(int32_t width, int32_t height);
    // The engine of the view: the one given at construction when it is an audio manager.
    virtual AM_AudioMan* getAudioMan();
    // A control set the parameter (internal id): the other connected ports show the value, the
    // parameter becomes the most recent one. The adapters set the engine and tell the host first,
    // then call this base.
    virtual void view_setParameter(int32_t id, const float* value);
    // The host hears that an edit gesture on the parameter begins (1) or ends (0); nothing here.
    virtual void setGesture(int32_t id, int32_t state);
    // Copies the engine's processing description; false without an engine.
    virtual bool copyProcessDescription(ProcessDescription* target);
    bool getProcessDescription(ProcessDescription* target) { return copyProcessDescription(target); }
    // The host's window of the editor, or null.
    virtual void* getHostWindow();
    // The host loaded a preset of its own format; the base tells the GUI as presentPresetChanged.
    virtual void nativePresetChanged(const char* name);
    // The current preset changed; nothing here.
    virtual void presentPresetChanged();
    // Loads a state text (flag 0 a preset file, 1 a complete state) into the engine; for a list
    // of module presets only into that module (selected through PCore "SelMod" and reset). Then
    // every control shows the loaded values. False when the engine refused it.
    virtual bool setStateInfo(const char* text, int32_t size, const char* listName, int32_t flag);
    // The engine's state text: of the list's module alone for a list of module presets, else of
    // the whole instrument; empty when the engine gives none.
    virtual std::vector<uint8_t> getStateInfo(const char* listName);
    // The current state as a host preset file; false here.
    virtual bool getFxpImage(std::vector<uint8_t>& image);
    bool getNativePresetState(std::vector<uint8_t>& image) { return getFxpImage(image); }

    // ---- parameter provider, answered from the engine
    const ParamInfo* getParamInfo(int32_t index, bool published) override;
    int32_t getNumParameters(bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    const AM_ModuleEntry* findModule(const char* name) override;
    const AM_ModuleEntry* getModule(int32_t objectIndex) override;
    float getParameterValue(int32_t index, bool published) override;
    void setParameterValue(int32_t index, float value, int32_t published) override;

    // Stores the view manager and prepares eight empty connection slots per parameter.
    virtual void attachViewMan(AM_ViewMan* viewMan);
    AM_ViewMan* getViewMan() const { return viewMan_; }

    const ParamInfo* getParameterInfo(int32_t index, bool published = false) { return getParamInfo(index, published); }
    const AM_ModuleEntry* getModuleEntry(int32_t objectIndex) { return getModule(objectIndex); }
    // The entry whose long name equals the text before its first "/".
    const AM_ModuleEntry* findModuleByName(const char* text);
    // Whether the module of that short name carries the module flag 0x100 (its entry's tag, or
    // what was set by name here).
    bool isModuleFlagged(const char* shortName);
    void setModuleFlag(const char* shortName, bool flagged);
    // The module by short name (alias lists included), then its parameter by short name.
    const ParamInfo* findParameter(const char* moduleName, const char* parameterName);
    // Where the parameter's current value can be read; null outside the range.
    virtual const float* getValuePointer(int32_t id);
    // The text of the value (null: the current value): the value name for stepped parameters
    // with names, else "%d" or "%.2f"; "void" without a value.
    virtual void getParameterText(int32_t id, const float* value, char (&text)[32]);
    // The text a text parameter (internal id) holds, stopped at its first NUL, at the
    // parameter's size and at `maximum` bytes; empty for other parameters and without an engine
    // that holds texts.
    virtual std::string getTextParameter(int32_t id, size_t maximum);

    // ---- value records and the menus waiting in them
    // The engine's value record of a complex parameter that is not a text (its bytes, `size`
    // of them), or null: other parameters, and an engine that holds no records.
    virtual void* getValueRecord(int32_t id, size_t& size);
    // The pending-menu record of a parameter whose flags have 0x800 or 0x4, when its value
    // record can hold one; null otherwise.
    AM_PendingMenuRecord* getPendingMenuRecord(const ParamInfo* info);

    // Adds (on) or removes the port of the parameter's slots; (-1, off) removes it everywhere.
    // A ninth port of one parameter is refused with a log line.
    bool connect(AM_PortRecord* port, int32_t id, bool on);
    bool hasConnection(int32_t index) const;
    // Passes a value that changed outside the editor to every connected port.
    virtual void extern_setParameter(int32_t id, const float* value, bool published);
    // Sends every connected parameter's current value to its controls (not meters, raw blocks
    // or hidden parameters), then message 70 to the tree.
    void refreshControls();
    // The same for the parameters of one module (object index), without message 70.
    void refreshModuleControls(int32_t moduleIndex);
    // While a refresh runs, controls do not publish value info.
    bool isRefreshing() const { return refreshing_; }

    // ---- the value road from the editor
    // A text parameter: the text cut to the parameter's size, terminated, sent.
    virtual void setStringParameter(const ParamInfo* info, const char* text);
    // Asked before a press on a control whose port 0 has a published parameter; true ends the
    // press.
    virtual bool parameterMouseDown(int32_t id, uint32_t modifiers);
    // The parameters set most recently, k = 0 the newest (up to 9); -1 when there is none.
    int32_t getRecent(int32_t k) const;
    // The engine's message channel, or null.
    virtual AM_InterComObject* getInterComObject();
    // The whole instrument state as bytes and back (the state undo); empty without an engine
    // that offers it.
    virtual std::vector<uint8_t> getStateBytes();
    virtual bool setStateBytes(const std::vector<uint8_t>& state);
    // The port whose control is sending the value now (not told again).
    void setSendingPort(const AM_PortRecord* port) { sendingPort_ = port; }

    // The editor's modulation-matrix finder, made on first use by the installed factory and kept
    // for the life of the view interface; null without a factory.
    ModMatrixFinder* getModMatrixFinder();

    // ---- saving a preset: the list (a preset type or a list's caption) and the name limit
    void setSaveTarget(const std::string& target, int32_t limit) {
        saveTarget_ = target;
        saveLimit_ = limit;
    }
    const std::string& getSaveTarget() const { return saveTarget_; }
    int32_t getSaveLimit() const { return saveLimit_; }
    // The first preset list registered under that name, or null.
    virtual ModulePresetList* findPresetListener(const char* name);

    // ---- lock, value names, modulation sources and meta slots
    // Lock 1 on an unlocked parameter sets flag 0x800 and posts "lock Parameter" with the id
    // ("%d") to "PCore,GC1"; lock 0 on a locked one clears it and posts "unlock Parameter";
    // anything else changes nothing.
    void setParameterLock(const ParamInfo* info, int32_t lock);
    // The value texts of the parameter from its minimum to its maximum in steps of 1 (at most
    // 1024), as 32-byte entries ended by an empty one, from the tracking allocator (the caller
    // frees it with AM_FREE); null without a parameter or a finite range.
    AM_ValueName* buildValueNameList(const ParamInfo* info);
    // The modulation-source names, ended by an empty one, and their count; made from the
    // engine's sources on first use unless createModulatorList made them.
    const AM_ValueName* getModulatorNames(int32_t* count);
    // The modulation-source list becomes the value texts of a source-selector parameter.
    void createModulatorList(const ParamInfo* selector);
    // The source index of the name, or the given index when it names a source; else -1.
    int32_t moduleNameToIndex(const char* name, int32_t index = -1);
    // Meta slots: controllers that can be pointed at a parameter. None here; an adapter or a
    // product with meta controllers answers its own.
    virtual int32_t getNumMetaSlots();
    virtual const char* getMetaSlotName(int32_t slot);
    // The parameter (internal id) the slot targets, or -1.
    virtual int32_t getMetaSlotTarget(int32_t slot);
    virtual bool assignMetaSlot(int32_t slot, int32_t id);

    // ---- preset lists, pages and presets of the editor (made through the preset-list hooks)
    // Makes a list of the preset type (a module's long name) and registers it under that name,
    // whether or not one is registered already; null (logged) when none can be made.
    ModulePresetList* addPresetListener(const char* typeName, const char* moduleShortName, int32_t kind, uint32_t nameLimit);
    // The kind a registered list was made with, -1 for a list not registered here.
    int32_t getPresetListKind(const ModulePresetList* list) const;
    // Destroys every registered list (the editor closes; the destructor does it too).
    void releasePresetListeners();
    // The name of the tuning list (kind 4); when none is registered one is made for the
    // parameter (names up to its maximum) under "Tuning". "not applicable" when none can be made.
    std::string getTuningPresetType(const ParamInfo* info);
    static constexpr int32_t kModulePresets = 2, kTuningPresets = 4;

    // A value of PCore "PAGE" while PCore "PagesOn" is 1 selects the page "#page%d" (the
    // selection name); other parameters change nothing.
    void pageParameterChanged(int32_t id, const float* value);
    // A modulation-source selector (stepped, flag 0x10) or a parameter with flag 0x40: a change
    // from outside the editor asks the view manager for a new layout.
    bool isSpecialParameter(const ParamInfo* info) const;
    static constexpr uint32_t kRelayoutFlag = 0x40;

    // How the preset saver writes a preset: 0 the adapter's own program file (its suffix), 1
    // ".h2p", 3 NKS, 45 ".repatch"; and the format chosen for instrument presets.
    int32_t getPresetSaveKind() const { return presetSaveKind_; }
    void setPresetSaveKind(int32_t kind) { presetSaveKind_ = kind; }
    int32_t getPresetFormat() const { return presetFormat_; }
    void setPresetFormat(int32_t format) { presetFormat_ = format; }
    const char* getPresetSuffix() const { return presetSuffix_.c_str(); }
    void setPresetSuffix(const char* suffix) { presetSuffix_ = suffix != nullptr ? suffix : ""; }
    // The rack-extension patch text of the current state; empty here.
    virtual std::vector<uint8_t> writeRackPatchXml();
    // Loads a preset text (length with its terminating zero) for the preset list of that module
    // name, as setStateInfo does.
    virtual bool loadPresetText(const char* text, int32_t length, const char* presetModule, int32_t flag);

private:
    struct PresetListEntry {
        std::string name;
        ModulePresetList* list;
        int32_t kind;
        AM_PresetListHooks* hooks;  // the ones that made it
    };
    ModulePresetList* addPresetList(const char* typeName, const char* moduleShortName, int32_t kind, uint32_t nameLimit,
                                    const ParamInfo* linked);
    int32_t pageId_ = -1, pagesOnId_ = -1;  // PCore "PAGE" and "PagesOn"
    std::vector<PresetListEntry> presetLists_;
    int32_t presetSaveKind_ = 0;
    int32_t presetFormat_ = 0;
    std::string presetSuffix_;
    // PCore "SelMod" set to the module of a list of module presets (-1: not one); answers the
    // value to set back, or -1 when nothing was selected.
    int32_t selectPresetModule(const char* listName, bool announce);
    void deselectPresetModule(int32_t selected);

    std::string saveTarget_;
    int32_t saveLimit_ = 0;
    AM_IParameterProvider* engine_;
    AM_ViewMan* viewMan_ = nullptr;
    std::vector<AM_PortRecord*> connections_;  // kConnectionsPerParameter per parameter
    std::vector<float> values_;                // what getValuePointer hands out
    std::map<std::string, bool> moduleFlags_;  // set by name
    bool refreshing_ = false;
    ModMatrixFinder* modMatrixFinder_ = nullptr;
    AM_ModMatrixFinderFactory* modMatrixFinderFactory_ = nullptr;  // the one that made it

    void refreshParameter(int32_t id);
    std::vector<std::array<char, 32>> modulatorNames_;  // ended by an empty name once made
    const AM_PortRecord* sendingPort_ = nullptr;
    std::vector<int32_t> recent_;              // newest first, at most 10
};
