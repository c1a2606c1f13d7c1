#pragma once
// The save bar of one preset type (type "PresetSaver"): the instrument's presets, one module's
// presets or the tuning tables. It shows the current preset's name; the instrument bar opens
// the save dialog, saves over the current preset with Alt (and steps with Control or Shift)
// and offers the save formats in its menu; a module bar opens the browser panes for its module
// or a menu with copy and paste of the module's settings, its save, reveal and its presets.
// Preset and tuning files dropped onto it are loaded. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "gui/AM_ViewControl.h"

class ModulePresetList;

class AM_View_PresetSaver : public AM_ViewControl, public AM_DragDrop::Receiver {
public:
    enum Port : int32_t { kPresetPort = 0, kFormatPort = 1, kLockablePort = 2 };
    enum Colour : int32_t { kBackground = 0, kBorder = 1, kText = 2, kBackgroundHilite = 3, kTextHilite = 4 };
    enum Tag : int32_t {
        kSaveSettings = 1,
        kShowInExplorer = 2,
        kLoadRow = 3,
        kCopy = 4,
        kPaste = 5,
        kTagPatch = 6,
        kCloseTags = 7,
        kFirstFormat = 20
    };
    // The kinds of the lists it works with.
    static constexpr int32_t kInstrumentKind = 0, kModuleKind = 2, kTuningKind = 4;

    // One copied module setting, shared by every saver of the process.
    struct SettingsClipboard {
        std::string typeName;
        std::string presetName;
        std::vector<uint8_t> bytes;
    };
    static std::shared_ptr<SettingsClipboard>& settingsClipboard();

    AM_View_PresetSaver(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool standAlone) override;
    void draw(AM_Context& context) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    void getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) override;
    bool acceptDrop(AM_DragDrop::Session& session) override;

    // 0 instrument presets, 4 tunings, 2 module presets.
    virtual int32_t getPresetKind() const;
    virtual void copy();
    virtual bool canPaste() const;
    virtual void paste();
    // Shows the name (cut to the parameter's capacity less one byte) through port 0; the
    // instrument bar, which has no parameter there, shows it directly. False without either.
    bool setPresetName(const std::string& name);

    const std::string& getPresetType() const { return presetType_; }
    const std::string& getModuleName() const { return moduleName_; }
    const std::string& getDisplayName() const { return displayName_; }
    int32_t getFormatIndex() const { return formatIndex_; }
    AM_ViewControl* getClientPane() const { return clientPane_; }
    void setClientPane(AM_ViewControl* pane) { clientPane_ = pane; }
    // The list the bar works with (the one registered for its preset type), or null.
    ModulePresetList* presetList();

private:
    bool instrumentMouseDown(vec2 point, uint32_t modifiers);
    bool moduleMouseDown(vec2 point, uint32_t modifiers);
    void openBrowserPanes(const std::string& label);
    void saveModuleSettings();
    void showInExplorer();
    void chooseFormat(int32_t n);
    void showTagPane(bool visible);
    // The wanted item kind of the list, or -1 (throws for a list kind the bar does not know).
    int32_t wantedItemKind(const ModulePresetList& list) const;
    const AM_Clipboard::Item* findDroppedItem(const AM_DragDrop::Session& session, int32_t wanted) const;

    AM_ViewControl* clientPane_ = nullptr;
    std::string presetType_ = "Presets";
    std::string moduleName_;
    std::string displayName_ = ".!.";
    int32_t textAlignment_ = 1, textVAlignment_ = 1;
    float textSize_ = 9.0f, textVOffset_ = -2.0f;
    int32_t formatIndex_ = 1;
    bool openBrowserOption_ = true;
    bool canCopyPaste_ = true;
    bool canSave_ = true;
    std::vector<std::string> rowPaths_;  // the rows offered by the last module menu
};
